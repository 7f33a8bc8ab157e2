/*
 * Fetches a photo over a kept loopback connection and turns it into an image in stages. exchange()
 * leaves the answer's body in m_body, decodeBase64() turns the text inside it into JPEG bytes in
 * m_jpeg, and decodeJpeg() decodes those into m_decoded, which fit() brings to the shown size. The
 * stages hand on little more than lengths and pointers into these buffers, so they must run in
 * this order. Failures travel as exceptions up to capture(), which turns them into the outcome's
 * error text.
 */
#include "reference_pipeline.h"

#include <QPainter>

#include <turbojpeg.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

std::runtime_error failure(const std::string& what)
{
    return std::runtime_error("reference pipeline: " + what);
}

constexpr std::array<signed char, 256> base64Table()
{
    std::array<signed char, 256> table{};
    // -1 marks bytes outside the alphabet, '=' among them, which is why decodeBase64() strips the
    // padding first.
    table.fill(-1);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr std::array<signed char, 256> kBase64 = base64Table();

} // namespace

// Growing drops the old contents and invalidates earlier pointers, so callers reserve before they
// write.
unsigned char* ReferencePipeline::Buffer::reserve(std::size_t size)
{
    if (size > capacity) {
        data.reset(new unsigned char[size]); // left uninitialised: no page is touched in vain
        capacity = size;
    }
    return data.get();
}

ReferencePipeline::ReferencePipeline(quint16 capturePort, QSize shownSize)
    : m_port(capturePort), m_shownSize(shownSize.expandedTo(QSize(1, 1)))
{
}

ReferencePipeline::~ReferencePipeline()
{
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_decoder)
        tjDestroy(m_decoder);
}

ReferencePipeline::Outcome ReferencePipeline::capture()
{
    try {
        return Outcome{run(), {}};
    } catch (const std::exception& error) {
        return Outcome{{}, QString::fromLocal8Bit(error.what())};
    }
}

QImage ReferencePipeline::run()
{
    std::size_t length = 0;
    try {
        length = exchange();
    } catch (const std::runtime_error&) {
        // The peer may have closed the kept connection: one fresh try.
        if (m_socket >= 0)
            ::close(m_socket);
        // Makes exchange() connect anew. Closing the old socket also discards unread remains of
        // its answer, which would otherwise be taken for the next head.
        m_socket = -1;
        length = exchange();
    }
    constexpr std::string_view key = "\"path\"";
    // Taken only after exchange(), which may have replaced the block with a larger one.
    const unsigned char* body = m_body.data.get();
    const auto* found =
        static_cast<const unsigned char*>(memmem(body, length, key.data(), key.size()));
    if (!found)
        throw failure("no \"path\" in the answer");
    // The search starts behind the key's own closing quote, so the next quote opens the value:
    // "path":"QUJD" yields the four characters QUJD.
    const auto* open = static_cast<const unsigned char*>(
        std::memchr(found + key.size(), '"', length - std::size_t(found + key.size() - body)));
    if (!open)
        throw failure("\"path\" has no text");
    const auto* close = static_cast<const unsigned char*>(
        std::memchr(open + 1, '"', length - std::size_t(open + 1 - body)));
    if (!close)
        throw failure("\"path\" text does not end");
    return decodeJpeg(decodeBase64(open + 1, std::size_t(close - open - 1)));
}

void ReferencePipeline::connectSocket()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        throw failure("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw failure("cannot connect to the capture peer");
}

std::size_t ReferencePipeline::exchange()
{
    if (m_socket < 0)
        connectSocket();
    const std::string request =
        "POST /CaptureImage HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
        "\r\nContent-Length: 0\r\n\r\n";
    // MSG_NOSIGNAL makes a connection closed by the peer an error return in place of a SIGPIPE
    // that would end the process; run() relies on that for its second try.
    if (::send(m_socket, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        throw failure("cannot send the request");

    // The head, then the body straight into its buffer.
    std::string head;
    char chunk[16384];
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (got <= 0)
            throw failure("the connection ended before the answer's head");
        head.append(chunk, std::size_t(got));
        headEnd = head.find("\r\n\r\n");
    }
    // Header names may come in any case, so the search runs on a lowercase copy, cut at the head's
    // end to keep body bytes out of it.
    std::string lower = head.substr(0, headEnd);
    for (char& ch : lower)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.compare(0, 12, "http/1.1 200") != 0)
        throw failure("the answer is not 200 OK");
    const std::size_t field = lower.find("\r\ncontent-length:");
    if (field == std::string::npos)
        throw failure("the answer has no Content-Length");
    // 17 is the length of the searched text, line break and colon included; stoull skips the
    // blanks after it and stops at the line's end.
    const std::size_t length = std::stoull(lower.substr(field + 17));
    unsigned char* body = m_body.reserve(length);
    // The last chunk may reach into the body. With headEnd at 150 and 16384 bytes received, 16384
    // - 154 = 16230 body bytes are here already.
    std::size_t have = std::min(length, head.size() - (headEnd + 4));
    std::memcpy(body, head.data() + headEnd + 4, have);
    while (have < length) {
        // Asks for no more than the rest of this body, so bytes of a later answer stay in the
        // socket.
        const ssize_t got = ::recv(m_socket, body + have, length - have, 0);
        if (got <= 0)
            throw failure("the connection ended inside the answer");
        have += std::size_t(got);
    }
    return length;
}

std::size_t ReferencePipeline::decodeBase64(const unsigned char* text, std::size_t length)
{
    while (length > 0 && text[length - 1] == '=')
        --length;
    // Room for every whole group plus a partial one: 10 characters reserve 9 bytes and fill 7.
    unsigned char* out = m_jpeg.reserve(length / 4 * 3 + 3);
    std::size_t written = 0;
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        const int a = kBase64[text[i]], b = kBase64[text[i + 1]], c = kBase64[text[i + 2]],
                  d = kBase64[text[i + 3]];
        // A single -1 makes the combined value negative, so one test covers all four characters.
        if ((a | b | c | d) < 0)
            throw failure("the photo is not base64");
        // Four 6-bit values make three bytes: QUJD is 16, 20, 9, 3, which gives 0x414243, or
        // "ABC".
        const quint32 bits = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        out[written++] = static_cast<unsigned char>(bits >> 16);
        out[written++] = static_cast<unsigned char>(bits >> 8);
        out[written++] = static_cast<unsigned char>(bits);
    }
    const std::size_t rest = length - i;
    // One character left over carries 6 bits, too few for a byte. Two carry one byte, three carry
    // two.
    if (rest == 1)
        throw failure("the photo's base64 text is cut short");
    if (rest > 1) {
        quint32 bits = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            const int value = kBase64[text[i + k]];
            if (value < 0)
                throw failure("the photo is not base64");
            bits |= quint32(value) << (18 - 6 * k);
        }
        out[written++] = static_cast<unsigned char>(bits >> 16);
        if (rest == 3)
            out[written++] = static_cast<unsigned char>(bits >> 8);
    }
    return written;
}

QImage ReferencePipeline::decodeJpeg(std::size_t length)
{
    if (!m_decoder && !(m_decoder = tjInitDecompress()))
        throw failure("no TurboJPEG decoder");
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(m_decoder, m_jpeg.data.get(), static_cast<unsigned long>(length),
                            &width, &height, &subsampling, &colourspace) != 0)
        throw failure(std::string("not a JPEG: ") + tjGetErrorStr2(m_decoder));

    // The smallest of TurboJPEG's scales that still covers the shown size.
    const QSize fitted = m_shownSize;
    int factorCount = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
    // Starting from full size rules out enlarging scales, and a photo smaller than the shown size
    // is decoded whole and enlarged in fit(). For 6000x4000 shown at 1400x900, 1/4 gives 1500x1000
    // and wins, while 1/8 gives 750x500 and does not cover.
    QSize decoded(width, height);
    for (int i = 0; i < factorCount; ++i) {
        const QSize scaled(TJSCALED(width, factors[i]), TJSCALED(height, factors[i]));
        if (scaled.width() >= fitted.width() && scaled.height() >= fitted.height() &&
            scaled.width() < decoded.width())
            decoded = scaled;
    }
    if (m_decoded.size() != decoded)
        m_decoded = QImage(decoded, QImage::Format_RGB32);
    // Format_RGB32 is a 32-bit word with blue in the lowest byte, so the byte order in memory
    // depends on the machine.
    const int format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB;
    // A nonzero result can be a mere warning with a usable picture; only a fatal error counts as
    // failure. bits() copies the pixels first if an earlier returned image still shares them.
    if (tjDecompress2(m_decoder, m_jpeg.data.get(), static_cast<unsigned long>(length),
                      m_decoded.bits(), decoded.width(), int(m_decoded.bytesPerLine()),
                      decoded.height(), format, 0) != 0 &&
        tjGetErrorCode(m_decoder) == TJERR_FATAL)
        throw failure(std::string("JPEG decoding failed: ") + tjGetErrorStr2(m_decoder));
    return fit(m_decoded, fitted);
}

QImage ReferencePipeline::fit(const QImage& decoded, QSize size)
{
    if (decoded.size() == size)
        return decoded;
    if (m_shown.size() != size)
        m_shown = QImage(size, QImage::Format_RGB32);
    // Bilinear, the cheapest filter that does not alias at these small reductions (at most
    // 2:1, TurboJPEG's scales being that close together).
    QPainter painter(&m_shown);
    // Replaces the previous photo's pixels outright, without blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), decoded);
    // Copying a QImage that is still being painted on makes a deep copy, so painting ends before
    // the return.
    painter.end();
    return m_shown;
}
