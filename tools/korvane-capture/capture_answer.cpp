/*
 * Builds complete JSON bodies as byte arrays. The success body is sized exactly up front and
 * filled in one pass by a base64 writer, while the failure body goes through Qt's JSON writer,
 * which escapes the message text.
 */
#include "capture_answer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Needs room for (size + 2) / 3 * 4 characters at out and returns the position after the last one;
// no terminator is written.
char* writeBase64(const std::uint8_t* in, std::size_t size, char* out)
{
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v =
            (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = kAlphabet[v & 63];
        out += 4;
    }
    if (const std::size_t rest = size - i; rest > 0) {
        // Missing bytes count as zero bits. A lone 0x4D gives indices 19 and 16, hence "TQ==".
        const std::uint32_t v =
            (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

} // namespace

QByteArray CaptureAnswer::success(std::span<const std::uint8_t> jpeg)
{
    static constexpr char head[] = R"({"success":true,"path":")";
    static constexpr char tail[] = R"("})";
    const qsizetype encoded = qsizetype((jpeg.size() + 2) / 3 * 4);
    // The buffer starts uninitialised, so this length must match the three writes below exactly.
    QByteArray body(qsizetype(sizeof head - 1) + encoded + qsizetype(sizeof tail - 1),
                    Qt::Uninitialized);
    char* out = body.data();
    out = std::copy_n(head, sizeof head - 1, out);
    out = writeBase64(jpeg.data(), jpeg.size(), out);
    std::copy_n(tail, sizeof tail - 1, out);
    return body;
}

QByteArray CaptureAnswer::failure(const QString& message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("success"), false},
                                     {QStringLiteral("message"), message}})
        .toJson(QJsonDocument::Compact);
}
