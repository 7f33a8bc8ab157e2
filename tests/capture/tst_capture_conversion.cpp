// The capture service's pixel path: each camera layout turned into encoder input, the JPEG
// decoding at the frame's size, and the answer body carrying it as standard base64.
#include "capture_answer.h"
#include "capture_error.h"
#include "frame_converter.h"
#include "jpeg_encoder.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <array>
#include <vector>

class TestCaptureConversion : public QObject {
    Q_OBJECT

private slots:
    void bayerOfOneColourDemosaicsToThatColour_data();
    void bayerOfOneColourDemosaicsToThatColour();
    void passThroughAndNarrowing();
    void shortFrameIsRefused();
    void encodedFramesDecodeAtTheirSize_data();
    void encodedFramesDecodeAtTheirSize();
    void answerCarriesStandardBase64();
};

void TestCaptureConversion::bayerOfOneColourDemosaicsToThatColour_data()
{
    QTest::addColumn<int>("format");
    // Colour of the 2×2 tile: top-left, top-right, bottom-left, bottom-right (0 R, 1 G, 2 B).
    QTest::addColumn<QList<int>>("tile");
    QTest::newRow("RG") << int(FrameFormat::BayerRG8) << QList<int>{0, 1, 1, 2};
    QTest::newRow("GR") << int(FrameFormat::BayerGR8) << QList<int>{1, 0, 2, 1};
    QTest::newRow("GB") << int(FrameFormat::BayerGB8) << QList<int>{1, 2, 0, 1};
    QTest::newRow("BG") << int(FrameFormat::BayerBG8) << QList<int>{2, 1, 1, 0};
}

void TestCaptureConversion::bayerOfOneColourDemosaicsToThatColour()
{
    // A flat colour seen through the mosaic must come back flat, edges and odd sizes included:
    // a phase mix-up swaps red and blue, an edge slip shows as a coloured border.
    QFETCH(int, format);
    QFETCH(QList<int>, tile);
    const std::array<std::uint8_t, 3> colour{200, 110, 40};
    const int width = 7;
    const int height = 5;
    std::vector<std::uint8_t> mosaic(std::size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mosaic[std::size_t(y * width + x)] = colour[std::size_t(tile[(y % 2) * 2 + x % 2])];
    FrameConverter converter;
    const EncodableImage image =
        converter.convert({mosaic.data(), mosaic.size(), width, height, FrameFormat(format)});
    QCOMPARE(int(image.layout), int(EncodableImage::Layout::Rgb));
    for (int i = 0; i < width * height; ++i) {
        const std::uint8_t* pixel = image.pixels + 3 * i;
        QVERIFY2(pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2],
                 qPrintable(QStringLiteral("pixel %1: %2 %3 %4")
                                .arg(i)
                                .arg(pixel[0])
                                .arg(pixel[1])
                                .arg(pixel[2])));
    }
}

void TestCaptureConversion::passThroughAndNarrowing()
{
    FrameConverter converter;
    const std::vector<std::uint8_t> bgr{1, 2, 3, 4, 5, 6};
    const EncodableImage colour =
        converter.convert({bgr.data(), bgr.size(), 2, 1, FrameFormat::BGR8});
    QCOMPARE(colour.pixels, bgr.data()); // no copy of the camera's pixels
    QCOMPARE(int(colour.layout), int(EncodableImage::Layout::Bgr));

    // Little-endian 16-bit samples keep their high byte.
    const std::vector<std::uint8_t> mono16{0x34, 0x12, 0xff, 0xab, 0x00, 0x01};
    const EncodableImage grey =
        converter.convert({mono16.data(), mono16.size(), 3, 1, FrameFormat::Mono16});
    QCOMPARE(int(grey.layout), int(EncodableImage::Layout::Gray));
    QCOMPARE(std::vector<std::uint8_t>(grey.pixels, grey.pixels + 3),
             (std::vector<std::uint8_t>{0x12, 0xab, 0x01}));
}

void TestCaptureConversion::shortFrameIsRefused()
{
    FrameConverter converter;
    const std::vector<std::uint8_t> pixels(11);
    QVERIFY_THROWS_EXCEPTION(
        CaptureError, converter.convert({pixels.data(), pixels.size(), 4, 3, FrameFormat::Mono8}));
    QVERIFY_THROWS_EXCEPTION(CaptureError, converter.convert({pixels.data(), pixels.size(), 11, 1,
                                                              FrameFormat::BayerRG8}));
}

void TestCaptureConversion::encodedFramesDecodeAtTheirSize_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("grey");
    QTest::newRow("Mono8") << int(FrameFormat::Mono8) << true;
    QTest::newRow("Mono16") << int(FrameFormat::Mono16) << true;
    QTest::newRow("BayerGB8") << int(FrameFormat::BayerGB8) << false;
    QTest::newRow("RGB8") << int(FrameFormat::RGB8) << false;
}

void TestCaptureConversion::encodedFramesDecodeAtTheirSize()
{
    QFETCH(int, format);
    QFETCH(bool, grey);
    const int width = 123;
    const int height = 45;
    RawFrame frame{nullptr, 0, width, height, FrameFormat(format)};
    std::vector<std::uint8_t> pixels(frame.expectedSize());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t(i * 7);
    frame.data = pixels.data();
    frame.size = pixels.size();
    FrameConverter converter;
    JpegEncoder encoder;
    // Twice through the same encoder: its reused buffer must hold a whole new photo.
    for (int round = 0; round < 2; ++round) {
        const auto jpeg = encoder.encode(converter.convert(frame), 92);
        const QImage decoded =
            QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()),
                                                     qsizetype(jpeg.size())),
                             "JPEG");
        QCOMPARE(decoded.size(), QSize(width, height));
        QCOMPARE(decoded.isGrayscale(), grey);
    }
}

void TestCaptureConversion::answerCarriesStandardBase64()
{
    // Every remainder of the three-byte groups, padding included.
    for (int size = 0; size < 7; ++size) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < size; ++i)
            bytes.push_back(std::uint8_t(250 - 37 * i));
        const QJsonObject answer = QJsonDocument::fromJson(CaptureAnswer::success(bytes)).object();
        QCOMPARE(answer.value(QStringLiteral("success")).toBool(), true);
        QCOMPARE(answer.value(QStringLiteral("path")).toString().toLatin1(),
                 QByteArray(reinterpret_cast<const char*>(bytes.data()), size).toBase64());
    }
    const QJsonObject failure =
        QJsonDocument::fromJson(CaptureAnswer::failure(QStringLiteral("Kamera \"weg\" (cause)")))
            .object();
    QCOMPARE(failure.value(QStringLiteral("success")).toBool(true), false);
    QCOMPARE(failure.value(QStringLiteral("message")).toString(),
             QStringLiteral("Kamera \"weg\" (cause)"));
}

QTEST_GUILESS_MAIN(TestCaptureConversion)
#include "tst_capture_conversion.moc"
