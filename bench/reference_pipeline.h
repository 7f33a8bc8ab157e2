#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// The lower bound for the application's capture path: the capture answer read over loopback
// HTTP with a plain socket kept open, the "path" string found by searching, a table base64
// decoder, a TurboJPEG decode at the smallest of its scales that covers the size the application
// showed the photo at, and one bilinear pass to exactly that size. All of it on the calling
// thread, blocking, with no event loop or thread in between, and into buffers kept from photo
// to photo, so a photo like the last one touches no new memory.
class ReferencePipeline {
public:
    // `shownSize`: the size the application showed the same photo at. Taken as it is rather than
    // computed again from the panel, whose rounding can differ by a pixel.
    ReferencePipeline(quint16 capturePort, QSize shownSize);
    ~ReferencePipeline();

    struct Outcome {
        QImage image;  // at the shown size; shares the pipeline's buffer
        QString error; // empty on success
    };

    // Fetches and decodes one photo; the image stays valid until the next call.
    Outcome capture();

private:
    // Grows when needed and is never cleared, so a photo like the last one touches no new pages.
    struct Buffer {
        std::unique_ptr<unsigned char[]> data;
        std::size_t capacity = 0;
        unsigned char* reserve(std::size_t size);
    };

    // Throws std::runtime_error.
    QImage run();
    void connectSocket();
    // Sends the request and reads the answer's body into m_body; returns its length.
    std::size_t exchange();
    std::size_t decodeBase64(const unsigned char* text, std::size_t length);
    QImage decodeJpeg(std::size_t length);
    // `decoded` brought to `size` in m_shown, reused while the size stays.
    QImage fit(const QImage& decoded, QSize size);

    quint16 m_port;
    QSize m_shownSize;
    int m_socket = -1;
    void* m_decoder = nullptr;
    Buffer m_body;
    Buffer m_jpeg;
    QImage m_decoded;
    QImage m_shown;
};
