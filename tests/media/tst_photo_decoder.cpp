// Photo decoding off the UI thread: fitting, EXIF orientation, the JPEGs cameras write, refusals
// and failures, the text.
#include "media/photo_acceptance.h"
#include "media/photo_decoder.h"
#include "platform/async/future_binding.h"
#include "platform/errors/format_exception.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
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

// One marker segment of a JPEG, from its 0xFF to its end; a scan's end is that of its data.
struct Segment {
    unsigned char marker;
    qsizetype start;
    qsizetype end;
};

// The segments after the start marker, up to the end marker (included).
QList<Segment> segmentsOf(const QByteArray& jpeg)
{
    const auto byte = [&jpeg](qsizetype i) { return quint8(jpeg.at(i)); };
    QList<Segment> segments;
    qsizetype pos = 2;
    while (pos + 1 < jpeg.size()) {
        const quint8 marker = byte(pos + 1);
        if (marker == 0xD9) {
            segments.append({marker, pos, pos + 2});
            break;
        }
        qsizetype end = pos + 2 + (byte(pos + 2) << 8) + byte(pos + 3);
        if (marker == 0xDA) {
            // Up to the first marker that is no escaped 0xFF, fill or restart marker.
            while (end + 1 < jpeg.size() &&
                   !(byte(end) == 0xFF && byte(end + 1) != 0 && byte(end + 1) != 0xFF &&
                     (byte(end + 1) & 0xF8) != 0xD0))
                ++end;
        }
        segments.append({marker, pos, end});
        pos = end;
    }
    return segments;
}

Segment firstSegment(const QByteArray& jpeg, quint8 marker)
{
    for (const Segment& segment : segmentsOf(jpeg)) {
        if (segment.marker == marker)
            return segment;
    }
    return {0, -1, -1};
}

// The JPEG with another size written into its frame header; the compressed data stays as it is.
QByteArray withStoredSize(QByteArray jpeg, QSize size)
{
    if (jpeg.isEmpty())
        return {};
    qsizetype frame = -1;
    for (const Segment& segment : segmentsOf(jpeg)) {
        if (frame < 0 && segment.marker >= 0xC0 && segment.marker <= 0xC2)
            frame = segment.start;
    }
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

// 0xFF fill before every marker, in the headers and between the restart intervals: allowed,
// and written by some encoders to align their segments.
QByteArray withFillBytes(const QByteArray& jpeg)
{
    if (jpeg.isEmpty())
        return {};
    QByteArray filled = jpeg.left(2);
    for (const Segment& segment : segmentsOf(jpeg)) {
        QByteArray bytes = jpeg.mid(segment.start, segment.end - segment.start);
        if (segment.marker == 0xDA) {
            for (qsizetype i = bytes.size() - 2; i > 0; --i) {
                if (quint8(bytes[i]) == 0xFF && (quint8(bytes[i + 1]) & 0xF8) == 0xD0)
                    bytes.insert(i, "\xFF\xFF\xFF", 3);
            }
        }
        filled += "\xFF\xFF" + bytes;
    }
    return filled;
}

// 64 one-bits (stuffed 0xFF bytes) in place of compressed data in the middle of the last scan.
// Huffman tables give the all-ones code no meaning: the decoder loses its way there and runs out
// of data before the picture ends.
QByteArray withOnesInScan(QByteArray jpeg)
{
    if (jpeg.isEmpty())
        return {};
    Segment scan{0, -1, -1};
    for (const Segment& segment : segmentsOf(jpeg)) {
        if (segment.marker == 0xDA)
            scan = segment;
    }
    qsizetype pos = (scan.start + scan.end) / 2;
    while (quint8(jpeg[pos - 1]) == 0xFF || quint8(jpeg[pos]) == 0xFF)
        ++pos;
    return jpeg.replace(pos, 16, QByteArray("\xFF\x00", 2).repeated(8));
}

// The first scan header's last byte pair (spectral selection end, approximation) set to values a
// sequential scan must not have; libjpeg warns and reads the scan as usual.
QByteArray withOddScanParameters(QByteArray jpeg)
{
    const Segment sos = firstSegment(jpeg, 0xDA);
    if (sos.start < 0)
        return {};
    const qsizetype length = (quint8(jpeg[sos.start + 2]) << 8) | quint8(jpeg[sos.start + 3]);
    jpeg[sos.start + 2 + length - 2] = '\x00';
    return jpeg;
}

// The fourth restart marker of the first scan (RST3) written as RST5.
QByteArray withRestartMarkerSwapped(QByteArray jpeg)
{
    const Segment scan = firstSegment(jpeg, 0xDA);
    if (scan.start < 0)
        return {};
    jpeg[jpeg.indexOf("\xFF\xD3", scan.start) + 1] = '\xD5';
    return jpeg;
}

QByteArray withJfifMajorRevision(QByteArray jpeg, int major)
{
    const qsizetype jfif = jpeg.indexOf(QByteArray("JFIF\0", 5));
    if (jfif < 0)
        return {};
    jpeg[jfif + 5] = char(major);
    return jpeg;
}

// An Adobe segment with an unknown colour transform in place of the JFIF one.
QByteArray withUnknownAdobeTransform(const QByteArray& jpeg)
{
    const Segment jfif = firstSegment(jpeg, 0xE0);
    if (jfif.start < 0)
        return {};
    const QByteArray adobe("\xFF\xEE\x00\x0E"
                           "Adobe\x00\x64\x00\x00\x00\x00\x07",
                           16);
    return jpeg.left(2) + adobe + jpeg.mid(jfif.end);
}

// A multi-picture file as cameras write it: an APP2 "MPF" index after the EXIF segment, and the
// second picture (a preview) right after the first one's end marker.
QByteArray withSecondPicture(const QByteArray& jpeg, const QByteArray& second)
{
    if (jpeg.isEmpty() || second.isEmpty())
        return {};
    const auto be16 = [](quint32 v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); };
    const auto be32 = [&be16](quint32 v) { return be16(v >> 16) + be16(v & 0xFFFF); };
    const Segment exif = firstSegment(jpeg, 0xE1);
    const qsizetype at = exif.start > 0 ? exif.end : 2;
    constexpr int kIndexSize = 8 + 2 + 3 * 12 + 4; // TIFF header, three entries, next IFD
    constexpr int kSegmentSize = 4 + 4 + kIndexSize + 2 * 16;
    const qsizetype firstSize = jpeg.size() + kSegmentSize;
    const qsizetype tiffStart = at + 8; // offsets count from the TIFF header
    QByteArray index = QByteArray("MM\x00\x2A\x00\x00\x00\x08", 8) + be16(3);
    index += be16(0xB000) + be16(7) + be32(4) + "0100";                      // version
    index += be16(0xB001) + be16(4) + be32(1) + be32(2);                     // two pictures
    index += be16(0xB002) + be16(7) + be32(32) + be32(kIndexSize) + be32(0); // entries, no next
    index += be32(0x20030000) + be32(firstSize) + be32(0) + be32(0);         // primary picture
    index += be32(0x00010001) + be32(second.size()) + be32(firstSize - tiffStart) + be32(0);
    const QByteArray segment =
        QByteArray("\xFF\xE2", 2) + be16(kSegmentSize - 2) + QByteArray("MPF\0", 4) + index;
    Q_ASSERT(segment.size() == kSegmentSize);
    return jpeg.left(at) + segment + jpeg.mid(at) + second;
}

// Debian's JPEG tools (libjpeg-turbo-progs, libimage-exiftool-perl) run on a picture with colour
// and edges everywhere, so each camera-like variant is made the way real encoders make it.
class JpegTools {
public:
    static constexpr QSize kSize{640, 480};

    // Colour gradients under a chequerboard of 40-pixel squares.
    static QImage scene()
    {
        QImage image(kSize, QImage::Format_RGB32);
        for (int y = 0; y < kSize.height(); ++y)
            for (int x = 0; x < kSize.width(); ++x)
                image.setPixel(x, y,
                               qRgb(x * 255 / kSize.width(), y * 255 / kSize.height(),
                                    (x / 40 + y / 40) % 2 ? 220 : 40));
        return image;
    }

    JpegTools()
    {
        const QImage source = scene();
        source.save(m_dir.filePath("source.ppm"));
        source.scaled(160, 120).save(m_dir.filePath("thumbnail.ppm"));
    }

    // The tools that were needed and are not installed.
    QString missing() const { return m_missing; }

    QByteArray cjpeg(const QStringList& options, const QString& input = "source.ppm")
    {
        return run("cjpeg", options + QStringList{m_dir.filePath(input)});
    }
    QByteArray jpegtran(const QByteArray& jpeg, const QStringList& options)
    {
        return jpeg.isEmpty() ? QByteArray() : run("jpegtran", options, jpeg);
    }
    // EXIF as a camera writes it: make, model, date, a thumbnail and maker notes.
    QByteArray withCameraExif(const QByteArray& jpeg)
    {
        if (jpeg.isEmpty())
            return {};
        QFile thumbnail(m_dir.filePath("thumbnail.jpg"));
        if (!thumbnail.open(QIODevice::WriteOnly) ||
            thumbnail.write(cjpeg({"-quality", "70"}, "thumbnail.ppm")) <= 0)
            return {};
        thumbnail.close();
        return run("exiftool",
                   {"-Make=Testwerk", "-Model=Prüfkamera 1",
                    "-DateTimeOriginal=2024:05:01 10:00:00", "-Orientation#=1",
                    "-ThumbnailImage<=" + thumbnail.fileName(),
                    "-MakerNoteUnknownText=Werksdaten 0123456789 Objektiv 12 mm", "-o", "-", "-"},
                   jpeg);
    }

private:
    QByteArray run(const QString& tool, const QStringList& arguments, const QByteArray& input = {})
    {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            const QString package =
                tool == "exiftool" ? "libimage-exiftool-perl" : "libjpeg-turbo-progs";
            const QString note = QStringLiteral("%1 (Debian: %2)").arg(tool, package);
            if (!m_missing.contains(note))
                m_missing += (m_missing.isEmpty() ? "" : ", ") + note;
            return {};
        }
        QProcess process;
        process.start(tool, arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            qWarning() << tool << arguments << "failed:" << process.readAllStandardError();
            return {};
        }
        return process.readAllStandardOutput();
    }

    QTemporaryDir m_dir;
    QString m_missing;
};

// How far two pictures of the same size differ in brightness (libjpeg's luma), on average over
// their pixels.
double meanLumaDifference(const QImage& a, const QImage& b)
{
    const auto luma = [](QRgb pixel) {
        return 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
    };
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += qAbs(luma(a.pixel(x, y)) - luma(b.pixel(x, y)));
    return sum / (a.width() * a.height());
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
    void decodesWhatCamerasWrite_data();
    void decodesWhatCamerasWrite();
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

// The JPEGs cameras and capture services write pass, whatever libjpeg says about their header
// fields; damaged compressed data is refused, also behind such a harmless warning.
void TestPhotoDecoder::decodesWhatCamerasWrite_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QString>("missingTool");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    JpegTools tools;
    const QByteArray baseline = tools.cjpeg({"-quality", "90"});
    const QByteArray restarts = tools.cjpeg({"-quality", "90", "-restart", "1"});
    const QByteArray progressive = tools.cjpeg({"-quality", "90", "-progressive"});
    const QByteArray withExif = tools.withCameraExif(baseline);
    const QByteArray preview = tools.cjpeg({"-quality", "70"}, "thumbnail.ppm");
    const QByteArray endMarker("\xFF\xD9", 2);
    const auto row = [&tools](const char* name, const QByteArray& jpeg, const QString& refusal) {
        // A tool that is missing leaves the row without bytes.
        QTest::newRow(name) << jpeg << (jpeg.isEmpty() ? tools.missing() : QString()) << refusal;
    };
    const auto cut = [&endMarker](const QByteArray& jpeg) {
        return jpeg.isEmpty() ? jpeg : jpeg.left(jpeg.size() / 2) + endMarker;
    };
    const QString damaged = QStringLiteral("FormatException: Refused photo: damaged JPEG data (");

    row("baseline 4:2:0", baseline, {});
    row("4:2:2", tools.cjpeg({"-quality", "90", "-sample", "2x1"}), {});
    row("4:4:4", tools.cjpeg({"-quality", "90", "-sample", "1x1"}), {});
    row("greyscale", tools.cjpeg({"-quality", "90", "-grayscale"}), {});
    row("progressive", progressive, {});
    row("restart marker every row", restarts, {});
    row("progressive, optimised tables, restart every 2 blocks",
        tools.jpegtran(baseline, {"-optimize", "-progressive", "-restart", "2B"}), {});
    row("EXIF with thumbnail and maker notes", withExif, {});
    row("EXIF, MPF index, second picture after the end marker",
        withSecondPicture(withExif, preview), {});
    row("preview and zeros after the end marker",
        preview.isEmpty() ? preview : baseline + preview + QByteArray(4096, '\0'), {});
    row("fill bytes before every marker", withFillBytes(restarts), {});
    // Header fields libjpeg warns about, then reads the usual way.
    row("JFIF revision 2", withJfifMajorRevision(baseline, 2), {});
    row("sequential scan with odd parameters", withOddScanParameters(baseline), {});
    row("Adobe segment with an unknown colour transform", withUnknownAdobeTransform(baseline), {});

    row("cut halfway, end marker appended", cut(restarts), damaged + "Corrupt JPEG data");
    row("corrupt compressed data", withOnesInScan(baseline), damaged + "Corrupt JPEG data");
    row("progressive, corrupt compressed data", withOnesInScan(progressive), damaged);
    row("restart marker out of order", withRestartMarkerSwapped(restarts),
        damaged + "Corrupt JPEG data: found marker 0xd5 instead of RST3");
    // libjpeg reports only its first warning: the harmless one must not hide the damage.
    row("JFIF revision 2, corrupt compressed data",
        withOnesInScan(withJfifMajorRevision(baseline, 2)), damaged + "Corrupt JPEG data");
    row("sequential scan with odd parameters, cut halfway, end marker appended",
        cut(withOddScanParameters(baseline)), damaged + "Corrupt JPEG data");
    row("4:4:4 claiming 20000 pixels wide",
        withStoredSize(tools.cjpeg({"-quality", "90", "-sample", "1x1"}), QSize(20000, 480)),
        QStringLiteral("FormatException: Refused photo: 20000x480 pixels, more than"));
}

void TestPhotoDecoder::decodesWhatCamerasWrite()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QString, missingTool);
    QFETCH(QString, refusal);
    if (!missingTool.isEmpty())
        QSKIP(qPrintable("not installed: " + missingTool));
    QVERIFY(!jpeg.isEmpty());

    const QSize panel(160, 120);
    if (!refusal.isEmpty()) {
        const QString message = failureOf(PhotoDecoder::decode(jpeg.toBase64(), panel));
        QVERIFY2(message.startsWith(refusal), qPrintable(message));
        return;
    }
    DecodedPhoto photo;
    try {
        photo = PhotoDecoder::decodeSync(jpeg.toBase64(), panel);
    } catch (const FormatException& error) {
        QFAIL(error.what());
    }
    QCOMPARE(photo.image.size(), panel);
    QCOMPARE(photo.jpeg, jpeg);
    // The whole picture, not a grey rest after a part.
    const QImage expected =
        JpegTools::scene().scaled(panel, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = meanLumaDifference(photo.image, expected);
    QVERIFY2(difference < 3, qPrintable(QString::number(difference)));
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
        << damaged + QStringLiteral(" (Corrupt JPEG data");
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
