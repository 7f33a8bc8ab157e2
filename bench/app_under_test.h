#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class MyApp;

// The real application in this process, built as its main() builds it but pointed at the
// loopback peers: the service registry, the root window at the product's size, both HTTP
// clients, and a product of four photos opened on the capture screen. Drives that screen as an
// operator does, through its widgets found by object name, and notes when each step shows.
// One per process: the service registry is filled once.
class AppUnderTest : public QObject {
    Q_OBJECT
public:
    struct Peers {
        quint16 capturePort = 0;
        quint16 storagePort = 0;
        QString caFile;
    };
    // The moments of one photo on the monotonic clock (BenchClock).
    struct Photo {
        bool ok = false;
        QString error;
        qint64 tapNs = 0;      // the capture area is clicked
        qint64 paintedNs = 0;  // the review panel has painted the photo
        qint64 weiterNs = 0;   // "Weiter" is clicked
        qint64 answeredNs = 0; // the upload's answer has been handled: the next screen is up
        // The window's thread's CPU time (BenchClock::threadCpuNs) at "Weiter" and at the answer.
        qint64 weiterCpuNs = 0;
        qint64 answeredCpuNs = 0;
        qint64 settledNs = 0; // the slide to the next screen has ended
        QImage image;         // what the review panel showed, when asked for
    };

    explicit AppUnderTest(const Peers& peers);
    ~AppUnderTest() override;

    // Shows the window and opens the capture screen; returns the reason when that fails.
    QString start();
    // Takes one photo, looks at it for `review`, and uploads it with "Weiter"; keeps the image
    // the panel showed when asked (it would otherwise be freed with the screen).
    Photo takePhoto(std::chrono::milliseconds review, bool keepImage = false);
    // The review panel's size in device pixels, once it has shown a photo.
    QSize reviewPixelSize() const { return m_reviewPixels; }
    // One upload of `jpeg` straight through the storage provider, with no screen shown or
    // replaced: its connection opened ahead as the review does, then the upload as "Weiter"
    // starts it. What each costs the window's thread.
    struct Upload {
        bool ok = false;
        QString error;
        qint64 wallNs = 0;       // the upload, start to answer
        qint64 prepareCpuNs = 0; // opening the connection ahead (TCP and TLS handshakes)
        qint64 windowCpuNs = 0;  // the upload
    };
    Upload uploadAlone(const QByteArray& jpeg);
    // Lets the event loop run for `duration`.
    static void settle(std::chrono::milliseconds duration);
    // Runs the event loop until `done` holds; false when `timeout` passes first.
    static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    // The current capture screen; a new product is opened when the last one has ended on Home.
    QWidget* captureScreen(QString* error);

    std::unique_ptr<MyApp> m_app;
    QSize m_reviewPixels;
};
