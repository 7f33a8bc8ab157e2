// Any bytes as base64 text, and as bytes to encode: the strict decoder agrees with its own
// validity check and with Qt's decoder, and accepts exactly the canonical encodings.
#include "media/base64_codec.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "base64: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    const std::optional<QByteArray> decoded = Base64Codec::decodeStrict(input);
    if (decoded.has_value() != Base64Codec::isValid(input))
        fail("decodeStrict and isValid disagree");
    // A reused buffer, larger than needed, gives the same bytes or is left empty.
    QByteArray reused(64, 'x');
    if (Base64Codec::decodeStrictInto(input, reused) != decoded.has_value() ||
        reused != decoded.value_or(QByteArray()))
        fail("decodeStrictInto differs from decodeStrict");
    if (decoded) {
        if (decoded->toBase64() != input)
            fail("accepted a text that is not the canonical encoding");
        const auto qt =
            QByteArray::fromBase64Encoding(input, QByteArray::AbortOnBase64DecodingErrors);
        if (!qt || *qt != *decoded)
            fail("Qt decodes an accepted text differently");
    }

    if (Base64Codec::decodeStrict(input.toBase64()) != input)
        fail("an encoding did not decode back");
    return 0;
}
