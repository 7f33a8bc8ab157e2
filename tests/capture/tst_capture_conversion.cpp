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
#include <cmath>
#include <vector>

class TestCaptureConversion : public QObject {
    Q_OBJECT

private slots:
    void bayerOfOneColourDemosaicsToThatColour_data();
    void bayerOfOneColourDemosaicsToThatColour();
    void demosaicKeepsEdgesClean_data();
    void demosaicKeepsEdgesClean();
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
    // The smallest frame it takes (3×3) too.
    QFETCH(int, format);
    QFETCH(QList<int>, tile);
    const std::array<std::uint8_t, 3> colour{200, 110, 40};
    for (const QSize size : {QSize(7, 5), QSize(3, 3)}) {
        const int width = size.width();
        const int height = size.height();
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
                     qPrintable(QStringLiteral("%1x%2, pixel %3: %4 %5 %6")
                                    .arg(width)
                                    .arg(height)
                                    .arg(i)
                                    .arg(pixel[0])
                                    .arg(pixel[1])
                                    .arg(pixel[2])));
        }
    }
}

namespace {

constexpr int kChartWidth = 96;
constexpr int kChartHeight = 64;

// A tiny product shot: a dark box tilted by 7° on white (long, nearly straight outlines, where
// a bilinear demosaic zips) and a red disc on a blue panel (coloured edges), each pixel the
// mean of a 4×4 supersample, as a sharp lens draws it.
std::vector<std::uint8_t> edgeChart()
{
    auto colourAt = [](float x, float y) -> std::array<float, 3> {
        if ((x - 75) * (x - 75) + (y - 32) * (y - 32) < 100)
            return {220, 30, 30};
        if (x > 60 && x < 90 && y > 8 && y < 56)
            return {30, 50, 200};
        const float angle = 0.12f;
        const float u = std::cos(angle) * (x - 30) + std::sin(angle) * (y - 32);
        const float v = -std::sin(angle) * (x - 30) + std::cos(angle) * (y - 32);
        if (std::abs(u) < 18 && std::abs(v) < 18)
            return {20, 20, 20};
        return {240, 240, 240};
    };
    std::vector<std::uint8_t> rgb(std::size_t(kChartWidth * kChartHeight * 3));
    for (int y = 0; y < kChartHeight; ++y) {
        for (int x = 0; x < kChartWidth; ++x) {
            std::array<float, 3> sum{};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const auto c = colourAt(x + (i + 0.5f) / 4, y + (j + 0.5f) / 4);
                    for (std::size_t k = 0; k < 3; ++k)
                        sum[k] += c[k];
                }
            for (std::size_t k = 0; k < 3; ++k)
                rgb[std::size_t(y * kChartWidth + x) * 3 + k] =
                    std::uint8_t(std::lround(sum[k] / 16));
        }
    }
    return rgb;
}

// The naive floor: each pixel takes its 2×2 tile's red and blue and the mean of its greens.
std::vector<std::uint8_t> nearestNeighbour(const std::vector<std::uint8_t>& mosaic,
                                           const QList<int>& tile)
{
    std::vector<std::uint8_t> rgb(mosaic.size() * 3);
    for (int y = 0; y < kChartHeight; ++y) {
        for (int x = 0; x < kChartWidth; ++x) {
            std::array<int, 3> sum{}, count{};
            for (int i = 0; i < 4; ++i) {
                const std::size_t c = std::size_t(tile[i]);
                sum[c] += mosaic[std::size_t(((y & ~1) + i / 2) * kChartWidth + (x & ~1) + i % 2)];
                ++count[c];
            }
            for (std::size_t c = 0; c < 3; ++c)
                rgb[std::size_t(y * kChartWidth + x) * 3 + c] =
                    std::uint8_t((sum[c] + count[c] / 2) / count[c]);
        }
    }
    return rgb;
}

struct EdgeError {
    double rms = 0;    // over pixels within one of a strong step of the chart
    double zipper = 0; // how much that error alternates along the edge, pixel to pixel
};

EdgeError edgeError(const std::vector<std::uint8_t>& chart, const std::uint8_t* rgb)
{
    auto value = [&](int x, int y, int c) {
        return int(chart[std::size_t(y * kChartWidth + x) * 3 + std::size_t(c)]);
    };
    auto error = [&](int x, int y, int c) {
        return int(rgb[std::size_t(y * kChartWidth + x) * 3 + std::size_t(c)]) - value(x, y, c);
    };
    auto isStep = [&](int x, int y) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(value(x + 1, y, c) - value(x - 1, y, c)) >= 64 ||
                std::abs(value(x, y + 1, c) - value(x, y - 1, c)) >= 64)
                return true;
        }
        return false;
    };
    double squared = 0, zipper = 0;
    int near = 0, steps = 0;
    // Two pixels of margin: at the frame's border every conversion only guesses.
    for (int y = 2; y < kChartHeight - 2; ++y) {
        for (int x = 2; x < kChartWidth - 2; ++x) {
            if (isStep(x, y)) {
                // A ±a alternation along the edge scores a; the axis that crosses the edge
                // least is the one along it.
                int across = 0, down = 0;
                for (int c = 0; c < 3; ++c) {
                    across +=
                        std::abs(2 * error(x, y, c) - error(x - 1, y, c) - error(x + 1, y, c));
                    down += std::abs(2 * error(x, y, c) - error(x, y - 1, c) - error(x, y + 1, c));
                }
                zipper += std::min(across, down) / 12.0;
                ++steps;
            }
            bool nearStep = false;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    nearStep |= isStep(x + i, y + j);
            if (!nearStep)
                continue;
            for (int c = 0; c < 3; ++c)
                squared += error(x, y, c) * error(x, y, c);
            ++near;
        }
    }
    return {std::sqrt(squared / (3.0 * near)), zipper / steps};
}

} // namespace

void TestCaptureConversion::demosaicKeepsEdgesClean_data()
{
    bayerOfOneColourDemosaicsToThatColour_data();
}

void TestCaptureConversion::demosaicKeepsEdgesClean()
{
    // A shop shows a product's outlines. Measured on this chart (every pattern alike): the
    // nearest-neighbour floor has an edge error of 38.6 (zipper 3.3), a bilinear demosaic 31.6
    // (zipper 7.6), the edge-aware one 29.7 (zipper 2.6). The bounds keep the conversion well
    // clear of the floor and of bilinear's zipper; a phase slip or a swap of red and blue would
    // be far above both.
    QFETCH(int, format);
    QFETCH(QList<int>, tile);
    const std::vector<std::uint8_t> chart = edgeChart();
    std::vector<std::uint8_t> mosaic(std::size_t(kChartWidth * kChartHeight));
    for (int y = 0; y < kChartHeight; ++y)
        for (int x = 0; x < kChartWidth; ++x)
            mosaic[std::size_t(y * kChartWidth + x)] =
                chart[std::size_t(y * kChartWidth + x) * 3 +
                      std::size_t(tile[(y % 2) * 2 + x % 2])];
    FrameConverter converter;
    const EncodableImage image = converter.convert(
        {mosaic.data(), mosaic.size(), kChartWidth, kChartHeight, FrameFormat(format)});
    QCOMPARE(int(image.layout), int(EncodableImage::Layout::Rgb));
    const EdgeError ours = edgeError(chart, image.pixels);
    const EdgeError floor = edgeError(chart, nearestNeighbour(mosaic, tile).data());
    const QByteArray measured = QStringLiteral("edge error %1 (floor %2), zipper %3 (floor %4)")
                                    .arg(ours.rms)
                                    .arg(floor.rms)
                                    .arg(ours.zipper)
                                    .arg(floor.zipper)
                                    .toLatin1();
    QVERIFY2(ours.rms < 0.85 * floor.rms, measured.constData());
    QVERIFY2(ours.zipper < 4.0, measured.constData());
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
    // Long enough, but too narrow to demosaic: refused, not returned black.
    QVERIFY_THROWS_EXCEPTION(CaptureError, converter.convert({pixels.data(), pixels.size(), 2, 5,
                                                              FrameFormat::BayerGB8}));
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
