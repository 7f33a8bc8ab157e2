#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Strict, fast base64 decoding (RFC 4648 standard alphabet, padded) for multi-megabyte photos.
//
// Only the canonical form is accepted: a length that is a multiple of 4, '=' only as the last
// one or two characters, and zero bits in the unused low bits of the last group (RFC 4648
// section 3.5). Whitespace, line breaks, the URL-safe alphabet and any other byte are
// rejected, so exactly one text stands for each byte sequence. The empty text is valid.
class Base64Codec {
public:
    // The decoded bytes, or nullopt when the text is not canonical base64.
    static std::optional<QByteArray> decodeStrict(QByteArrayView text);

    // Decodes into `out`, reusing its allocation when it is large enough and not shared
    // (fresh memory is slow to touch on first use). On failure `out` is left empty, its
    // capacity kept, and false is returned.
    static bool decodeStrictInto(QByteArrayView text, QByteArray& out);

    // Whether decodeStrict would succeed, without writing any output.
    static bool isValid(QByteArrayView text);
};
