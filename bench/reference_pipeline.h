#pragma once

#include <QFuture>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <memory>

// The yardstick for the application's capture path, as simple as it can reasonably be: the
// capture answer read over loopback HTTP with a plain socket kept open, the "path" string found
// by searching, a table base64 decoder and a TurboJPEG decode scaled to about the panel size,
// all on one worker thread that keeps its buffers from photo to photo.
class ReferencePipeline {
public:
    ReferencePipeline(quint16 capturePort, QSize panelPixels);
    ~ReferencePipeline();

    struct Outcome {
        QImage image;
        QString error; // empty on success
    };

    // Fetches and decodes one photo on the pipeline's thread.
    QFuture<Outcome> capture();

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

    quint16 m_port;
    QSize m_panel;
    int m_socket = -1;
    void* m_decoder = nullptr;
    Buffer m_body;
    Buffer m_jpeg;
    QThreadPool m_pool;
};
