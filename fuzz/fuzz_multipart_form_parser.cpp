// Any bytes as a multipart upload: the first line is the Content-Type, the rest the body, read
// with both framings (the simulator's storage service takes the tolerant one, the tests' checks
// the exact one). The strict reader never reads outside the body, gives a reason for every
// refusal, takes nothing in the exact framing that the tolerant one refuses, and every part it
// returns holds bytes of the body.
#include "peers/multipart_form_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* message)
{
    if (!condition) {
        std::fprintf(stderr, "%s\n", message);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? input : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    bool exactOk = false;
    for (const auto framing :
         {MultipartFormReader::Framing::Exact, MultipartFormReader::Framing::Tolerant}) {
        const MultipartFormReader::Result form =
            MultipartFormReader::read(contentType, body, framing);
        check(form.ok || !form.error.isEmpty(), "refused without a reason");
        check(!form.ok || form.error.isEmpty(), "taken with a reason to refuse");
        for (const FormPart& part : form.parts)
            check(body.contains(part.content), "a part's content is not in the body");
        if (framing == MultipartFormReader::Framing::Exact)
            exactOk = form.ok;
        else
            check(form.ok || !exactOk, "the tolerant framing refuses what the exact one takes");
    }
    return 0;
}
