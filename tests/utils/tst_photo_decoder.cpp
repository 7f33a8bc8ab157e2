// Photo decoding off the UI thread: fitting into the panel, EXIF orientation, failures, the text.
#include "platform/async/future_binding.h"
#include "platform/errors/format_exception.h"
#include "utils/photo_decoder.h"

#include <QBuffer>
#include <QPainter>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A photo whose left half is red and right half blue, so a rotation shows in the pixels.
QByteArray encodedImage(QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), Qt::blue);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// Puts an EXIF segment with the given orientation right after the JPEG's start marker.
QByteArray withExifOrientation(const QByteArray& jpeg, quint8 orientation)
{
    const QByteArray tiff = QByteArray("MM\x00\x2A\x00\x00\x00\x08", 8) // big-endian, IFD at 8
                            + QByteArray("\x00\x01", 2)                 // one entry
                            + QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8) // Orientation
                            + QByteArray(1, '\x00') + QByteArray(1, char(orientation)) +
                            QByteArray(2, '\x00') + QByteArray(4, '\x00'); // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const int length = payload.size() + 2;
    const QByteArray segment =
        QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

bool isReddish(QRgb pixel)
{
    return qRed(pixel) > 200 && qBlue(pixel) < 60;
}

// Waits for the future and returns the FormatException's text, or a note of what came instead.
QString failureOf(QFuture<DecodedPhoto> future)
{
    try {
        future.waitForFinished(); // rethrows what the decode failed with
    } catch (const FormatException& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("<other exception>");
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class TestPhotoDecoder : public QObject {
    Q_OBJECT

private slots:
    void fitsTheTargetKeepingAspectRatio_data();
    void fitsTheTargetKeepingAspectRatio();
    void appliesExifOrientationBeforeFitting();
    void failsWithFormatException_data();
    void failsWithFormatException();
    void decodesOffTheCallingThreadAndKeepsTheText();
    void failureReachesAContinuationAsFormatException();
    void fittedSizeNeverReachesZero();
};

void TestPhotoDecoder::fitsTheTargetKeepingAspectRatio_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("landscape, width limits")
        << QByteArray("jpeg") << QSize(1200, 800) << QSize(300, 300) << QSize(300, 200);
    QTest::newRow("portrait, height limits")
        << QByteArray("jpeg") << QSize(800, 1200) << QSize(300, 300) << QSize(200, 300);
    QTest::newRow("panel wider than photo")
        << QByteArray("jpeg") << QSize(1200, 800) << QSize(1000, 350) << QSize(525, 350);
    QTest::newRow("smaller photo not enlarged")
        << QByteArray("jpeg") << QSize(200, 100) << QSize(300, 300) << QSize(200, 100);
    QTest::newRow("invalid target keeps full size")
        << QByteArray("jpeg") << QSize(640, 480) << QSize() << QSize(640, 480);
    QTest::newRow("png scaled too")
        << QByteArray("png") << QSize(400, 200) << QSize(100, 100) << QSize(100, 50);
}

void TestPhotoDecoder::fitsTheTargetKeepingAspectRatio()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, imageSize);
    QFETCH(QSize, target);
    QFETCH(QSize, expected);

    const QByteArray text = encodedImage(imageSize, format).toBase64();
    const DecodedPhoto photo = PhotoDecoder::decode(text, target).result();

    QCOMPARE(photo.image.size(), expected);
    QVERIFY(isReddish(photo.image.pixel(2, expected.height() / 2)));
    QVERIFY(!isReddish(photo.image.pixel(expected.width() - 3, expected.height() / 2)));
}

// Orientation 6 stores the photo turned left: shown, the stored left edge (red) is on top, and
// the shown (portrait) size is what must fit the landscape panel.
void TestPhotoDecoder::appliesExifOrientationBeforeFitting()
{
    const QByteArray jpeg = withExifOrientation(encodedImage(QSize(1200, 800), "jpeg"), 6);

    const DecodedPhoto photo = PhotoDecoder::decode(jpeg.toBase64(), QSize(300, 240)).result();

    QCOMPARE(photo.image.size(), QSize(160, 240));
    QVERIFY(isReddish(photo.image.pixel(80, 5)));
    QVERIFY(!isReddish(photo.image.pixel(80, 234)));
}

void TestPhotoDecoder::failsWithFormatException_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("messageStart");

    const QString badBase64 = QStringLiteral("FormatException: Invalid base64");
    const QString unreadable = QStringLiteral("FormatException: Unreadable image");
    const QByteArray jpeg = encodedImage(QSize(64, 48), "jpeg");

    QTest::newRow("invalid base64") << QByteArray("/9j/4AAQ!") << badBase64;
    QTest::newRow("valid photo with a line break") << jpeg.toBase64().insert(76, '\n') << badBase64;
    QTest::newRow("empty text") << QByteArray() << unreadable;
    QTest::newRow("plain text bytes") << QByteArray("hello, camera").toBase64() << unreadable;
    QTest::newRow("gif signature") << QByteArray("GIF89a\x01\x00\x01\x00").toBase64() << unreadable;
    QTest::newRow("truncated jpeg") << jpeg.left(40).toBase64() << unreadable;
    QTest::newRow("jpeg signature only") << QByteArray("\xFF\xD8\xFF").toBase64() << unreadable;
}

void TestPhotoDecoder::failsWithFormatException()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, messageStart);

    const QString message = failureOf(PhotoDecoder::decode(text, QSize(100, 100)));
    QVERIFY2(message.startsWith(messageStart), qPrintable(message));
}

// One pool thread kept busy proves the call returns before decoding; the continuation
// without a context runs where the decode finished.
void TestPhotoDecoder::decodesOffTheCallingThreadAndKeepsTheText()
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore release;
    QFuture<void> blocker = QtConcurrent::run(&pool, [&release] { release.acquire(); });

    const QByteArray text = encodedImage(QSize(320, 240), "jpeg").toBase64();
    QFuture<DecodedPhoto> future = PhotoDecoder::decode(text, QSize(160, 160), &pool);
    QVERIFY(!future.isFinished());

    // Attached before the pool may run the decode: a continuation attached to a finished
    // future would run right here instead.
    QThread* decodingThread = nullptr;
    DecodedPhoto photo;
    QFuture<void> done = future.then([&](DecodedPhoto result) {
        decodingThread = QThread::currentThread();
        photo = std::move(result);
    });
    release.release();
    done.waitForFinished();
    blocker.waitForFinished();

    QVERIFY(decodingThread != nullptr);
    QVERIFY(decodingThread != QThread::currentThread());
    QCOMPARE(photo.image.size(), QSize(160, 120));
    QCOMPARE(photo.base64Text, text);
    QCOMPARE(photo.base64Text.constData(), text.constData()); // shared, not copied
}

// The way the capture screen consumes it: bound to the screen, the failure rethrown in onError.
void TestPhotoDecoder::failureReachesAContinuationAsFormatException()
{
    QObject context;
    bool gotImage = false;
    QString failure;
    FutureBinding::whenDone(
        PhotoDecoder::decode(QByteArray("not base64"), QSize(100, 100)), &context,
        [&](const DecodedPhoto&) { gotImage = true; },
        [&] {
            try {
                throw;
            } catch (const FormatException& error) {
                failure = QString::fromStdString(error.what());
            } catch (...) {
                failure = QStringLiteral("<other exception>");
            }
        });

    QTRY_VERIFY(!failure.isEmpty());
    QVERIFY(!gotImage);
    QVERIFY2(failure.startsWith(QStringLiteral("FormatException: Invalid base64")),
             qPrintable(failure));
}

void TestPhotoDecoder::fittedSizeNeverReachesZero()
{
    QCOMPARE(PhotoDecoder::fittedSize(QSize(10000, 10), QSize(100, 100)), QSize(100, 1));
    QCOMPARE(PhotoDecoder::fittedSize(QSize(10, 10000), QSize(100, 100)), QSize(1, 100));
}

QTEST_MAIN(TestPhotoDecoder)
#include "tst_photo_decoder.moc"
