#include "media/base64_codec.h"

#include "platform/memory/large_buffer.h"

#include <cstdint>

namespace {

// Set in a table entry for a byte outside the alphabet; lies above the 24 bits of a group.
constexpr std::uint32_t kInvalid = 0x01000000u;

constexpr int sextetOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// One table per position in a group of four characters, each entry already shifted into its
// place in the 24-bit group, so a group costs four loads, three ORs and one test.
// Plain arrays rather than std::array keep debug builds (no inlining) fast enough too.
struct DecodeTables {
    std::uint32_t shifted[4][256]{};
};

constexpr DecodeTables makeDecodeTables()
{
    DecodeTables tables;
    for (int position = 0; position < 4; ++position) {
        const int shift = 18 - 6 * position;
        for (int c = 0; c < 256; ++c) {
            const int sextet = sextetOf(static_cast<unsigned char>(c));
            tables.shifted[position][c] =
                sextet < 0 ? kInvalid : static_cast<std::uint32_t>(sextet) << shift;
        }
    }
    return tables;
}

constexpr DecodeTables kTables = makeDecodeTables();

inline std::uint32_t group(const unsigned char* in)
{
    return kTables.shifted[0][in[0]] | kTables.shifted[1][in[1]] | kTables.shifted[2][in[2]] |
           kTables.shifted[3][in[3]];
}

// Number of '=' at the end of a text whose length is a positive multiple of 4.
inline int paddingOf(const unsigned char* in, qsizetype length)
{
    if (in[length - 1] != '=')
        return 0;
    return in[length - 2] == '=' ? 2 : 1;
}

qsizetype decodedSize(qsizetype length, int padding)
{
    return length / 4 * 3 - padding;
}

// Walks the text once; with Write it also stores the bytes at `out`, which must hold
// decodedSize() bytes. Every '=' the main loop meets is invalid, because '=' is not in the
// tables; only the last group is read with its padding.
template <bool Write>
bool decodeCanonical(const unsigned char* in, qsizetype length, int padding, unsigned char* out)
{
    const unsigned char* const fullGroupsEnd = in + length - (padding > 0 ? 4 : 0);
    for (; in != fullGroupsEnd; in += 4) {
        const std::uint32_t bits = group(in);
        if (bits & kInvalid)
            return false;
        if constexpr (Write) {
            out[0] = static_cast<unsigned char>(bits >> 16);
            out[1] = static_cast<unsigned char>(bits >> 8);
            out[2] = static_cast<unsigned char>(bits);
            out += 3;
        }
    }
    if (padding == 0)
        return true;

    // "xx==" carries 8 bits, "xxx=" 16; the bits below them must be zero for the text to be
    // the one canonical encoding of those bytes.
    const std::uint32_t bits = kTables.shifted[0][in[0]] | kTables.shifted[1][in[1]] |
                               (padding == 1 ? kTables.shifted[2][in[2]] : 0);
    const std::uint32_t unusedBits = padding == 2 ? 0xFFFFu : 0xFFu;
    if ((bits & kInvalid) || (bits & unusedBits))
        return false;
    if constexpr (Write) {
        out[0] = static_cast<unsigned char>(bits >> 16);
        if (padding == 1)
            out[1] = static_cast<unsigned char>(bits >> 8);
    }
    return true;
}

} // namespace

std::optional<QByteArray> Base64Codec::decodeStrict(QByteArrayView text)
{
    QByteArray out;
    if (!decodeStrictInto(text, out))
        return std::nullopt;
    return out;
}

bool Base64Codec::decodeStrictInto(QByteArrayView text, QByteArray& out)
{
    const qsizetype length = text.size();
    if (length % 4 != 0) {
        out.resize(0);
        return false;
    }
    if (length == 0) {
        out.resize(0);
        return true;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const int padding = paddingOf(in, length);
    LargeBuffer::resizeFaultedAhead(out, decodedSize(length, padding));
    if (!decodeCanonical<true>(in, length, padding, reinterpret_cast<unsigned char*>(out.data()))) {
        out.resize(0);
        return false;
    }
    return true;
}

bool Base64Codec::isValid(QByteArrayView text)
{
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return false;
    if (length == 0)
        return true;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    return decodeCanonical<false>(in, length, paddingOf(in, length), nullptr);
}
