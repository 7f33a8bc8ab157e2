// korvane-capture-bench: the service's photo path in two tables.
//
// Encode: the service's way from camera pixels to JPEG bytes against the lower bound, one bare
// tjCompress2 call on encoder-ready pixels into an output buffer allocated and touched before
// the clock starts, at the same quality, subsampling and flags (the JPEGs must be byte for byte
// the same, or the run fails). ratio = ours / that bound: what our wrapper, buffer handling and
// pass-through conversions add; it cannot come out below 1 by construction of the reference.
//
// Demosaic: the service's Bayer conversion against OpenCV's bilinear, edge-aware and VNG ones
// and a nearest-neighbour floor, on a product-like chart mosaiced into each Bayer pattern:
// medians over patterns and runs, every ratio against OpenCV's bilinear in the same run, and
// the error against the chart (whole frame, near strong edges, false colour on grey edges).
//
// --smoke runs small frames twice and checks that every path yields its output.
#include "capture_answer.h"
#include "chart_scorer.h"
#include "frame_converter.h"
#include "jpeg_encoder.h"
#include "test_chart.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double timeMs(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string load()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Smooth shading with fine grain, closer to a product photo than noise or a flat field.
std::vector<std::uint8_t> syntheticFrame(int width, int height, int channels)
{
    std::vector<std::uint8_t> frame(std::size_t(width) * height * channels);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double shade = 128 + 70 * std::sin(x / (37.0 + 9 * c)) * std::cos(y / 53.0);
                const int value = int(shade) + int(seed >> 29) - 4;
                frame[(std::size_t(y) * width + x) * channels + c] =
                    std::uint8_t(std::clamp(value, 0, 255));
            }
        }
    }
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Encode

// One tjCompress2 call with nothing around it: the least any TurboJPEG encode of these pixels
// costs. The output buffer is the worst case, allocated and touched once, never reallocated.
class LowerBoundEncoder {
public:
    LowerBoundEncoder() : m_handle(tjInitCompress()) {}
    ~LowerBoundEncoder()
    {
        tjDestroy(m_handle);
        tjFree(m_output);
    }
    LowerBoundEncoder(const LowerBoundEncoder&) = delete;
    LowerBoundEncoder& operator=(const LowerBoundEncoder&) = delete;

    void prepare(const EncodableImage& image)
    {
        const unsigned long size = tjBufSize(image.width, image.height, subsamplingOf(image));
        if (size > m_capacity) {
            tjFree(m_output);
            m_output = tjAlloc(int(size));
            m_capacity = size;
            std::memset(m_output, 0, size);
        }
    }

    // prepare() first, outside the clock.
    std::span<const std::uint8_t> encode(const EncodableImage& image, int quality)
    {
        const int format = image.layout == EncodableImage::Layout::Gray  ? TJPF_GRAY
                           : image.layout == EncodableImage::Layout::Rgb ? TJPF_RGB
                                                                         : TJPF_BGR;
        unsigned long size = m_capacity;
        if (tjCompress2(m_handle, image.pixels, image.width, image.width * image.bytesPerPixel(),
                        image.height, format, &m_output, &size, subsamplingOf(image), quality,
                        TJFLAG_NOREALLOC) != 0)
            return {};
        return {m_output, size};
    }

private:
    static int subsamplingOf(const EncodableImage& image)
    {
        return image.layout == EncodableImage::Layout::Gray ? TJSAMP_GRAY : TJSAMP_420;
    }

    tjhandle m_handle;
    unsigned char* m_output = nullptr;
    unsigned long m_capacity = 0;
};

bool decodesAs(tjhandle decoder, std::span<const std::uint8_t> jpeg, int width, int height)
{
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    return !jpeg.empty() &&
           tjDecompressHeader3(decoder, jpeg.data(), (unsigned long)jpeg.size(), &w, &h,
                               &subsampling, &colorspace) == 0 &&
           w == width && h == height;
}

struct EncodeCase {
    const char* name;
    FrameFormat format;
    int width;
    int height;
};

struct EncodeSummary {
    double worstRatio = 0;
    bool ok = true;
};

EncodeSummary encodeTable(const std::vector<EncodeCase>& cases, int runs, int quality)
{
    FrameConverter converter;
    JpegEncoder encoder;
    LowerBoundEncoder bound;
    tjhandle decoder = tjInitDecompress();
    EncodeSummary summary;

    std::printf("%-28s %10s %10s %10s %8s %10s %10s %8s\n", "encode (quality 92)", "convert",
                "encode", "bound", "ratio", "answer", "total", "JPEG");
    for (const EncodeCase& c : cases) {
        const int bytes = FrameFormats::bytesPerPixel(c.format);
        const std::vector<std::uint8_t> pixels =
            syntheticFrame(c.width * (bytes == 2 ? 2 : 1), c.height, bytes == 2 ? 1 : bytes);
        const RawFrame frame{pixels.data(), pixels.size(), c.width, c.height, c.format};
        const bool bayer = FrameFormats::isBayer(c.format);
        // The bound's input: what the encoder takes, prepared outside the clock (a copy, so a
        // conversion of ours that writes in place could not help the bound).
        FrameConverter prepare;
        const EncodableImage ready = prepare.convert(frame);
        const std::vector<std::uint8_t> readyPixels(
            ready.pixels, ready.pixels + std::size_t(ready.width) * ready.height *
                                             std::size_t(ready.bytesPerPixel()));
        const EncodableImage readyImage{readyPixels.data(), ready.width, ready.height,
                                        ready.layout};
        bound.prepare(readyImage);
        std::vector<double> convert, encode, lower, answer;
        std::size_t jpegBytes = 0;
        // One untimed round first: buffers allocated and touched, as in a running service.
        for (int run = -1; run < runs; ++run) {
            EncodableImage image;
            std::span<const std::uint8_t> ours, theirs;
            QByteArray body;
            double tConvert = 0, tEncode = 0, tBound = 0;
            auto timeOurs = [&] {
                tConvert = timeMs([&] { image = converter.convert(frame); });
                tEncode = timeMs([&] { ours = encoder.encode(image, quality); });
            };
            auto timeBound = [&] {
                tBound = timeMs([&] { theirs = bound.encode(readyImage, quality); });
            };
            // Turns alternate, so neither side always runs with the caches the other left.
            if (run % 2 == 0) {
                timeBound();
                timeOurs();
            } else {
                timeOurs();
                timeBound();
            }
            summary.ok &= decodesAs(decoder, ours, c.width, c.height) &&
                          decodesAs(decoder, theirs, c.width, c.height);
            // Same library, same settings: anything but the same bytes means the two sides
            // do not encode the same thing, and the ratio would be meaningless.
            summary.ok &= std::equal(ours.begin(), ours.end(), theirs.begin(), theirs.end());
            const double tAnswer = timeMs([&] { body = CaptureAnswer::success(ours); });
            jpegBytes = ours.size();
            if (run < 0)
                continue;
            convert.push_back(tConvert);
            encode.push_back(tEncode);
            lower.push_back(tBound);
            answer.push_back(tAnswer);
        }
        // The demosaic is not the encoder's business: it has its own table below.
        const double oursMs = median(encode) + (bayer ? 0 : median(convert));
        const double ratio = oursMs / median(lower);
        summary.worstRatio = std::max(summary.worstRatio, ratio);
        std::printf("%-28s %8.1fms %8.1fms %8.1fms %8.2f %8.1fms %8.1fms %6.1fMB\n", c.name,
                    median(convert), median(encode), median(lower), ratio, median(answer),
                    median(convert) + median(encode) + median(answer), double(jpegBytes) / 1e6);
    }
    std::printf("medians of %d runs; bound = bare tjCompress2 into a ready buffer; ratio = "
                "(encode + convert unless Bayer) / bound; answer = base64 into the JSON body\n\n",
                runs);
    tjDestroy(decoder);
    return summary;
}

// ---------------------------------------------------------------------------------------------
// Demosaic

int openCvCode(FrameFormat bayer, int kind)
{
    // kind: 0 bilinear, 1 edge-aware, 2 VNG; output RGB.
    static constexpr std::array<std::array<int, 3>, 4> kCodes{{
        {cv::COLOR_BayerRGGB2RGB, cv::COLOR_BayerRGGB2RGB_EA, cv::COLOR_BayerRGGB2RGB_VNG},
        {cv::COLOR_BayerGRBG2RGB, cv::COLOR_BayerGRBG2RGB_EA, cv::COLOR_BayerGRBG2RGB_VNG},
        {cv::COLOR_BayerGBRG2RGB, cv::COLOR_BayerGBRG2RGB_EA, cv::COLOR_BayerGBRG2RGB_VNG},
        {cv::COLOR_BayerBGGR2RGB, cv::COLOR_BayerBGGR2RGB_EA, cv::COLOR_BayerBGGR2RGB_VNG},
    }};
    const std::size_t pattern = bayer == FrameFormat::BayerRG8   ? 0
                                : bayer == FrameFormat::BayerGR8 ? 1
                                : bayer == FrameFormat::BayerGB8 ? 2
                                                                 : 3;
    return kCodes[pattern][std::size_t(kind)];
}

// The floor any demosaic must beat: every pixel of a 2×2 tile gets the tile's red, blue and
// the mean of its greens.
void nearestNeighbour(const RawFrame& frame, std::vector<std::uint8_t>& out)
{
    std::array<int, 4> site{0, 1, 1, 2};
    if (frame.format == FrameFormat::BayerGR8)
        site = {1, 0, 2, 1};
    else if (frame.format == FrameFormat::BayerGB8)
        site = {1, 2, 0, 1};
    else if (frame.format == FrameFormat::BayerBG8)
        site = {2, 1, 1, 0};
    out.resize(std::size_t(frame.width) * frame.height * 3);
    for (int y = 0; y < frame.height; ++y) {
        const int top = std::min(y & ~1, frame.height - 2);
        for (int x = 0; x < frame.width; ++x) {
            const int left = std::min(x & ~1, frame.width - 2);
            std::array<int, 3> sum{}, count{};
            for (int i = 0; i < 4; ++i) {
                const int c = site[std::size_t(i)];
                sum[std::size_t(c)] +=
                    frame.data[std::size_t(top + i / 2) * frame.width + left + i % 2];
                ++count[std::size_t(c)];
            }
            for (std::size_t c = 0; c < 3; ++c)
                out[(std::size_t(y) * frame.width + x) * 3 + c] =
                    std::uint8_t((sum[c] + count[c] / 2) / count[c]);
        }
    }
}

struct Conversion {
    Conversion(std::string name, std::function<EncodableImage(const RawFrame&)> convert,
               int threads, bool timed = true, int rowShift = 0)
        : name(std::move(name)), convert(std::move(convert)), threads(threads), timed(timed),
          rowShift(rowShift)
    {
    }

    std::string name;
    // Converts into the conversion's own buffer; returns that buffer's RGB or BGR pixels.
    std::function<EncodableImage(const RawFrame&)> convert;
    int threads; // 1: single-threaded; 0: OpenCV's default thread count
    bool timed = true;
    int rowShift = 0; // scored this many rows off (see ChartScorer::score)
    std::vector<double> ms, ratio;
    std::vector<DemosaicQuality> quality;
};

struct DemosaicSummary {
    bool ok = true;
};

DemosaicSummary demosaicTable(int width, int height, int runs)
{
    const TestChart chart(width, height);
    const ChartScorer scorer(chart);
    const int defaultThreads = cv::getNumThreads();
    FrameConverter service;
    std::array<cv::Mat, 7> openCvOut;
    std::vector<std::uint8_t> nearestOut;
    auto openCv = [&](int kind, cv::Mat& out) {
        return [kind, &out](const RawFrame& frame) {
            const cv::Mat in(frame.height, frame.width, CV_8UC1, const_cast<uchar*>(frame.data));
            cv::cvtColor(in, out, openCvCode(frame.format, kind));
            return EncodableImage{out.data, out.cols, out.rows, EncodableImage::Layout::Rgb};
        };
    };
    std::vector<Conversion> conversions;
    // The service's conversion as it runs there: it leaves OpenCV's thread count alone.
    conversions.push_back({"service", [&](const RawFrame& f) { return service.convert(f); }, 0});
    conversions.push_back({"opencv-bilinear", openCv(0, openCvOut[0]), 1});
    conversions.push_back({"opencv-ea", openCv(1, openCvOut[1]), 1});
    conversions.push_back({"opencv-vng", openCv(2, openCvOut[2]), 1});
    conversions.push_back({"opencv-bilinear", openCv(0, openCvOut[3]), 0});
    conversions.push_back({"opencv-ea", openCv(1, openCvOut[4]), 0});
    conversions.push_back({"opencv-vng", openCv(2, openCvOut[5]), 0});
    conversions.push_back({"nearest-neighbour",
                           [&](const RawFrame& f) {
                               nearestNeighbour(f, nearestOut);
                               return EncodableImage{nearestOut.data(), f.width, f.height,
                                                     EncodableImage::Layout::Rgb};
                           },
                           1, false});
    // OpenCV 4.6's VNG returns the picture two rows up (a flat field hides it; the chart does
    // not): scored as returned above, and once more moved back, for what VNG itself is worth.
    conversions.push_back({"opencv-vng moved back", openCv(2, openCvOut[6]), 1, false, -2});
    const std::size_t reference = 1; // OpenCV bilinear, one thread

    std::printf("demosaic %dx%d chart (%zu edge pixels, %zu of them grey), 1 thread unless "
                "marked; OpenCV's default is %d threads\n",
                width, height, scorer.edgePixels(), scorer.greyEdgePixels(), defaultThreads);
    std::printf("%-10s %-26s %9s %8s %8s %8s %8s %8s %6s %7s %7s\n", "pattern", "conversion",
                "time", "ratio", "PSNR", "MAE", "edgePSNR", "edgeMAE", "p99", "zipper", "fringe");
    const std::array<FrameFormat, 4> patterns{FrameFormat::BayerRG8, FrameFormat::BayerGR8,
                                              FrameFormat::BayerGB8, FrameFormat::BayerBG8};
    for (FrameFormat pattern : patterns) {
        const std::vector<std::uint8_t> raw = chart.mosaic(pattern);
        const RawFrame frame{raw.data(), raw.size(), width, height, pattern};
        std::vector<std::vector<double>> times(conversions.size());
        // One untimed round first: buffers allocated and touched, OpenCV's threads started.
        for (int run = -1; run < runs; ++run) {
            std::vector<double> thisRun(conversions.size(), 0);
            // The single-threaded ones, then the threaded ones: OpenCV's thread count changes
            // twice per run. Within each group a different conversion goes first in each run,
            // so none always inherits the caches of the same neighbour.
            for (const int threads : {1, 0}) {
                cv::setNumThreads(threads == 0 ? defaultThreads : 1);
                std::vector<std::size_t> group;
                for (std::size_t k = 0; k < conversions.size(); ++k) {
                    if (conversions[k].threads == threads)
                        group.push_back(k);
                }
                std::rotate(group.begin(), group.begin() + std::size_t(run + 1) % group.size(),
                            group.end());
                for (const std::size_t k : group) {
                    Conversion& c = conversions[k];
                    if (!c.timed && run >= 0)
                        continue;
                    EncodableImage image;
                    thisRun[k] = timeMs([&] { image = c.convert(frame); });
                    if (run < 0) {
                        c.quality.push_back(scorer.score(
                            image.pixels, image.layout == EncodableImage::Layout::Bgr, c.rowShift));
                    }
                }
            }
            if (run < 0)
                continue;
            for (std::size_t k = 0; k < conversions.size(); ++k) {
                if (!conversions[k].timed)
                    continue;
                conversions[k].ms.push_back(thisRun[k]);
                conversions[k].ratio.push_back(thisRun[k] / thisRun[reference]);
                times[k].push_back(thisRun[k]);
            }
        }
        cv::setNumThreads(defaultThreads);
        for (std::size_t k = 0; k < conversions.size(); ++k) {
            const Conversion& c = conversions[k];
            const DemosaicQuality& q = c.quality.back();
            const std::string label = c.name + (c.threads == 0 ? " (threads)" : "");
            char time[32] = "-", ratio[32] = "-";
            if (c.timed) {
                std::snprintf(time, sizeof time, "%.1fms", median(times[k]));
                std::snprintf(ratio, sizeof ratio, "%.2f",
                              median(times[k]) / median(times[reference]));
            }
            std::printf("%-10s %-26s %9s %8s %8.2f %8.2f %8.2f %8.2f %6d %7.2f %7.2f\n",
                        qPrintable(FrameFormats::name(pattern)), label.c_str(), time, ratio, q.psnr,
                        q.mae, q.edgePsnr, q.edgeMae, q.edgeP99, q.zipper, q.fringe);
        }
    }

    DemosaicSummary summary;
    std::printf("\nsummary, %dx%d, medians over 4 patterns x %d runs, ratio = median of "
                "time / OpenCV bilinear (1 thread) in the same run; quality: the worst "
                "pattern; load %s\n",
                width, height, runs, load().c_str());
    for (const Conversion& c : conversions) {
        DemosaicQuality worst = c.quality.front();
        for (const DemosaicQuality& q : c.quality) {
            worst.psnr = std::min(worst.psnr, q.psnr);
            worst.mae = std::max(worst.mae, q.mae);
            worst.edgePsnr = std::min(worst.edgePsnr, q.edgePsnr);
            worst.edgeMae = std::max(worst.edgeMae, q.edgeMae);
            worst.edgeP99 = std::max(worst.edgeP99, q.edgeP99);
            worst.fringe = std::max(worst.fringe, q.fringe);
            worst.zipper = std::max(worst.zipper, q.zipper);
        }
        // Output at all, not garbage: the quality bound is the tests' business.
        summary.ok &= worst.psnr > 10;
        const std::string label = c.name + (c.threads == 0 ? " (threads)" : "");
        char timing[64] = "not timed";
        if (c.timed)
            std::snprintf(timing, sizeof timing, "%.1f ms x%.2f", median(c.ms), median(c.ratio));
        std::printf("demosaic %-26s %-16s  PSNR %.2f dB  MAE %.2f  edges: PSNR %.2f dB "
                    "MAE %.2f p99 %d  zipper %.2f  fringe %.2f\n",
                    label.c_str(), timing, worst.psnr, worst.mae, worst.edgePsnr, worst.edgeMae,
                    worst.edgeP99, worst.zipper, worst.fringe);
    }
    return summary;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int quality = 92;
    std::printf("load at start: %s\n", load().c_str());
    std::vector<EncodeCase> cases;
    if (smoke) {
        cases = {{"Mono8 640x480", FrameFormat::Mono8, 640, 480},
                 {"BayerRG8 640x480", FrameFormat::BayerRG8, 640, 480},
                 {"Mono16 640x480", FrameFormat::Mono16, 640, 480},
                 {"BGR8 640x480", FrameFormat::BGR8, 640, 480}};
    } else {
        cases = {{"Mono8 2448x2048 (5 MP)", FrameFormat::Mono8, 2448, 2048},
                 {"BayerRG8 2448x2048 (5 MP)", FrameFormat::BayerRG8, 2448, 2048},
                 {"Mono8 6000x4000 (24 MP)", FrameFormat::Mono8, 6000, 4000},
                 {"Mono16 6000x4000 (24 MP)", FrameFormat::Mono16, 6000, 4000},
                 {"BayerRG8 6000x4000 (24 MP)", FrameFormat::BayerRG8, 6000, 4000},
                 {"RGB8 6000x4000 (24 MP)", FrameFormat::RGB8, 6000, 4000}};
    }
    const EncodeSummary encode = encodeTable(cases, smoke ? 2 : 9, quality);
    const DemosaicSummary demosaic =
        smoke ? demosaicTable(384, 256, 2) : demosaicTable(6000, 4000, 5);
    std::printf("summary encode: worst ratio %.2f (budget 1.20); load at end: %s\n",
                encode.worstRatio, load().c_str());
    if (!encode.ok) {
        std::fprintf(stderr, "capture-bench: a JPEG did not decode at its frame's size, or ours "
                             "differs from TurboJPEG's own\n");
        return 1;
    }
    if (!demosaic.ok) {
        std::fprintf(stderr, "capture-bench: a conversion is far off the chart\n");
        return 1;
    }
    if (!smoke && encode.worstRatio > 1.2)
        std::printf("capture-bench: encode is over 1.2 x its lower bound for at least one frame\n");
    return 0;
}
