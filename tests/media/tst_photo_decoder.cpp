// Photo decoding off the UI thread: fitting, EXIF orientation, refusals and failures, the text.
#include "media/photo_acceptance.h"
#include "media/photo_decoder.h"
#include "platform/async/future_binding.h"
#include "platform/errors/format_exception.h"

#include <QBuffer>
#include <QImageWriter>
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

// A photo with detail everywhere, so its compressed data spreads over the whole file and a cut
// anywhere loses part of the picture.
QByteArray detailedJpeg(QSize size, bool progressive = false)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) ^ y, y * 3, x));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// The JPEG with another size written into its frame header; the compressed data stays as it is.
QByteArray withStoredSize(QByteArray jpeg, QSize size)
{
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    Q_ASSERT(frame > 0);
    jpeg[frame + 5] = char(size.height() >> 8);
    jpeg[frame + 6] = char(size.height() & 0xFF);
    jpeg[frame + 7] = char(size.width() >> 8);
    jpeg[frame + 8] = char(size.width() & 0xFF);
    return jpeg;
}

// `count` bytes of zeros at the end of the last scan: compressed data of a bigger picture, as far
// as the acceptance walk can tell.
QByteArray withScanBytes(const QByteArray& jpeg, qsizetype count)
{
    return jpeg.chopped(2) + QByteArray(count, '\0') + jpeg.right(2);
}

// `total` bytes of comment segments placed right after the start marker.
QByteArray withComments(const QByteArray& jpeg, qsizetype total)
{
    QByteArray comments;
    const QByteArray full = QByteArray("\xFF\xFE\xFF\xFF", 4) + QByteArray(0xFFFD, 'x');
    while (comments.size() + full.size() <= total)
        comments += full;
    return jpeg.left(2) + comments + jpeg.mid(2);
}

QByteArray blankPng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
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
    void acceptsUpToTheLimits_data();
    void acceptsUpToTheLimits();
    void decodesOffTheCallingThreadAndKeepsTheJpeg();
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
    const QString notJpeg = QStringLiteral("FormatException: Refused photo: not a JPEG");
    const QString truncated = QStringLiteral("FormatException: Refused photo: truncated JPEG");
    const QString damaged = QStringLiteral("FormatException: Refused photo: damaged JPEG data");
    const QString tooLarge = QStringLiteral("FormatException: Refused photo: %1 pixels, more than");
    const QString padded = QStringLiteral("FormatException: Refused photo: padded JPEG");
    const QByteArray jpeg = encodedImage(QSize(64, 48), "jpeg");
    const QByteArray detailed = detailedJpeg(QSize(640, 480));
    const QByteArray progressive = detailedJpeg(QSize(640, 480), true);
    const QByteArray endMarker("\xFF\xD9", 2);

    QTest::newRow("invalid base64") << QByteArray("/9j/4AAQ!") << badBase64;
    QTest::newRow("valid photo with a line break") << jpeg.toBase64().insert(76, '\n') << badBase64;
    QTest::newRow("empty text") << QByteArray() << notJpeg;
    QTest::newRow("plain text bytes") << QByteArray("hello, camera").toBase64() << notJpeg;
    QTest::newRow("gif signature") << QByteArray("GIF89a\x01\x00\x01\x00").toBase64() << notJpeg;
    // Stored as a .jpg file whatever it holds, so only a JPEG is a photo.
    QTest::newRow("blank 7000x7000 png") << blankPng(QSize(7000, 7000)).toBase64() << notJpeg;
    QTest::newRow("jpeg signature only") << QByteArray("\xFF\xD8\xFF").toBase64() << truncated;
    QTest::newRow("cut in the header") << jpeg.left(40).toBase64() << truncated;
    QTest::newRow("cut halfway") << detailed.left(detailed.size() / 2).toBase64() << truncated;
    QTest::newRow("progressive, cut halfway")
        << progressive.left(progressive.size() / 2).toBase64() << truncated;
    // The walk finds an end marker; libjpeg still sees the picture stop short.
    QTest::newRow("cut halfway, end marker appended")
        << (detailed.left(detailed.size() / 2) + endMarker).toBase64() << damaged;
    // libjpeg reports only its first warning: a harmless one must not hide the damage.
    QByteArray oddRevision = detailed;
    oddRevision[oddRevision.indexOf("JFIF") + 5] = 2;
    QTest::newRow("unknown JFIF revision, cut halfway, end marker appended")
        << (oddRevision.left(oddRevision.size() / 2) + endMarker).toBase64()
        << damaged + QStringLiteral(" (Warning: unknown JFIF revision");
    QTest::newRow("junk before the end marker")
        << (detailed.chopped(2) + QByteArray(100, 'x') + endMarker).toBase64() << damaged;
    QTest::newRow("header claims 30000x30000")
        << withStoredSize(detailed, QSize(30000, 30000)).toBase64() << tooLarge.arg("30000x30000");
    QTest::newRow("16385 pixels wide")
        << withStoredSize(detailed, QSize(16385, 100)).toBase64() << tooLarge.arg("16385x100");
    QTest::newRow("over 100 megapixels")
        << withStoredSize(detailed, QSize(10000, 10001)).toBase64() << tooLarge.arg("10000x10001");
    QTest::newRow("padded after the end marker")
        << (detailed + QByteArray(PhotoAcceptance::kMaxNonImageBytes, '\0')).toBase64() << padded;
    QTest::newRow("padded with comment segments")
        << withComments(detailed, PhotoAcceptance::kMaxNonImageBytes + 0x10000).toBase64()
        << padded;
    // Passes the walk, but libjpeg cannot decode lossless JPEG.
    QByteArray lossless = jpeg;
    lossless[lossless.indexOf("\xFF\xC0") + 1] = '\xC3';
    QTest::newRow("lossless process") << lossless.toBase64() << unreadable;
}

void TestPhotoDecoder::failsWithFormatException()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, messageStart);

    const QString message = failureOf(PhotoDecoder::decode(text, QSize(100, 100)));
    QVERIFY2(message.startsWith(messageStart), qPrintable(message));
}

// The limits on the stored size, the data, the bytes besides the image and the scans, checked on
// the bytes alone: decoding photos of 100 megapixels would make the suite slow.
void TestPhotoDecoder::acceptsUpToTheLimits_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QString>("refusalStart"); // empty: accepted

    const QByteArray detailed = detailedJpeg(QSize(64, 48));
    // At least one bit per 8x8 block of its three components, subsampled or not.
    const auto bigger = [&detailed](QSize size) {
        return withScanBytes(withStoredSize(detailed, size),
                             qsizetype(size.width()) * size.height() * 3 / 64 / 8);
    };
    QTest::newRow("100 megapixels") << bigger(QSize(10000, 10000)) << QString();
    QTest::newRow("16384 a side") << bigger(QSize(16384, 6103)) << QString();
    QTest::newRow("16385 a side") << bigger(QSize(6103, 16385))
                                  << QStringLiteral("6103x16385 pixels");
    QTest::newRow("too little data for its size")
        << withStoredSize(detailed, QSize(4000, 3000)) << QStringLiteral("truncated JPEG (");
    // Like a camera's EXIF, ICC profile and a preview after the end marker, only bigger.
    const qsizetype metadataRoom = PhotoAcceptance::kMaxNonImageBytes;
    QTest::newRow("metadata and trailer within the limit")
        << withComments(detailed, metadataRoom / 2) + QByteArray(metadataRoom / 2 - 4096, '\0')
        << QString();
    QTest::newRow("stored size zero")
        << withStoredSize(detailed, QSize(64, 0)) << QStringLiteral("JPEG without a stored size");
    QTest::newRow("no scan") << detailed.left(detailed.indexOf("\xFF\xDA")) + "\xFF\xD9"
                             << QStringLiteral("JPEG without image data");
    // Every scan costs a pass over the whole picture.
    const QByteArray progressive = detailedJpeg(QSize(64, 48), true);
    const qsizetype lastScan = progressive.lastIndexOf("\xFF\xDA");
    const QByteArray scan = progressive.mid(lastScan, progressive.size() - 2 - lastScan);
    const int scans = int(progressive.count("\xFF\xDA"));
    QTest::newRow("100 scans") << progressive.chopped(2) +
                                      scan.repeated(PhotoAcceptance::kMaxScans - scans) + "\xFF\xD9"
                               << QString();
    QTest::newRow("101 scans") << progressive.chopped(2) +
                                      scan.repeated(PhotoAcceptance::kMaxScans + 1 - scans) +
                                      "\xFF\xD9"
                               << QStringLiteral("JPEG of more than 100 scans");
}

void TestPhotoDecoder::acceptsUpToTheLimits()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QString, refusalStart);

    const QString refusal = PhotoAcceptance::refusalOf(jpeg);
    if (refusalStart.isEmpty())
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    else
        QVERIFY2(refusal.startsWith(refusalStart), qPrintable(refusal));
}

// One pool thread kept busy proves the call returns before decoding; the continuation
// without a context runs where the decode finished.
void TestPhotoDecoder::decodesOffTheCallingThreadAndKeepsTheJpeg()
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
    QCOMPARE(photo.jpeg, QByteArray::fromBase64(text));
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
