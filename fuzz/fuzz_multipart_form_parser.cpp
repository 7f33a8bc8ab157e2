// Any bytes as an upload to the simulator's storage service: the first line is the
// Content-Type, the rest the body. The strict reader never reads outside the body, gives a
// reason for every refusal, and every part it returns holds bytes of the body.
#include "multipart_form_parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? input : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    QString error;
    const std::optional<QList<FormPart>> parts =
        MultipartFormParser::parse(contentType, body, &error);
    if (!parts && error.isEmpty()) {
        std::fprintf(stderr, "refused without a reason\n");
        std::abort();
    }
    if (parts) {
        for (const FormPart& part : *parts) {
            if (!body.contains(part.content)) {
                std::fprintf(stderr, "a part's content is not in the body\n");
                std::abort();
            }
        }
    }
    return 0;
}
