// korvane-capture-bench: the service's photo path (convert, encode, answer body) against
// TurboJPEG alone on the same frames, as a table of medians and ratios. --smoke runs one small
// frame twice and checks only that every path yields a JPEG of the frame's size.
#include "capture_answer.h"
#include "frame_converter.h"
#include "jpeg_encoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double timeMs(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

// TurboJPEG's own call for the same pixels: a fresh compressor output, as its API suggests.
std::span<std::uint8_t> referenceEncode(tjhandle handle, const EncodableImage& image, int quality)
{
    const int format = image.layout == EncodableImage::Layout::Gray  ? TJPF_GRAY
                       : image.layout == EncodableImage::Layout::Rgb ? TJPF_RGB
                                                                     : TJPF_BGR;
    const int subsampling = image.layout == EncodableImage::Layout::Gray ? TJSAMP_GRAY : TJSAMP_420;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, image.pixels, image.width, image.width * image.bytesPerPixel(),
                image.height, format, &out, &size, subsampling, quality, 0);
    return {out, size}; // the caller frees it, after the clock has stopped
}

bool decodesAs(tjhandle decoder, const std::uint8_t* jpeg, std::size_t size, int width, int height)
{
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    return tjDecompressHeader3(decoder, jpeg, (unsigned long)size, &w, &h, &subsampling,
                               &colorspace) == 0 &&
           w == width && h == height;
}

struct Case {
    const char* name;
    FrameFormat format;
    int width;
    int height;
};

} // namespace

int main(int argc, char* argv[])
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int runs = smoke ? 2 : 9;
    const int quality = 92;
    std::vector<Case> cases;
    if (smoke) {
        cases = {{"Mono8 640x480", FrameFormat::Mono8, 640, 480},
                 {"BayerRG8 640x480", FrameFormat::BayerRG8, 640, 480},
                 {"Mono16 640x480", FrameFormat::Mono16, 640, 480},
                 {"BGR8 640x480", FrameFormat::BGR8, 640, 480}};
    } else {
        cases = {{"Mono8 2448x2048 (5 MP)", FrameFormat::Mono8, 2448, 2048},
                 {"BayerRG8 2448x2048 (5 MP)", FrameFormat::BayerRG8, 2448, 2048},
                 {"Mono8 6000x4000 (24 MP)", FrameFormat::Mono8, 6000, 4000},
                 {"BayerRG8 6000x4000 (24 MP)", FrameFormat::BayerRG8, 6000, 4000},
                 {"RGB8 6000x4000 (24 MP)", FrameFormat::RGB8, 6000, 4000}};
    }
    tjhandle reference = tjInitCompress();
    tjhandle decoder = tjInitDecompress();
    FrameConverter converter;
    JpegEncoder encoder;
    bool allDecoded = true;
    bool withinBudget = true;

    std::printf("%-28s %10s %10s %10s %8s %10s %10s %8s\n", "frame (quality 92)", "convert",
                "encode", "turbojpeg", "ratio", "answer", "total", "JPEG");
    for (const Case& c : cases) {
        const int bytes = FrameFormats::bytesPerPixel(c.format);
        const std::vector<std::uint8_t> pixels =
            syntheticFrame(c.width * (bytes == 2 ? 2 : 1), c.height, bytes == 2 ? 1 : bytes);
        const RawFrame frame{pixels.data(), pixels.size(), c.width, c.height, c.format};
        std::vector<double> convert, encode, ref, answer;
        std::size_t jpegBytes = 0;
        // One untimed round first: buffers allocated and touched, as in a running service.
        for (int run = -1; run < runs; ++run) {
            EncodableImage image;
            std::span<const std::uint8_t> jpeg;
            QByteArray body;
            std::span<std::uint8_t> own;
            const double tConvert = timeMs([&] { image = converter.convert(frame); });
            // Turns alternate, so neither side always runs with the caches the other left.
            double tRef = 0;
            if (run % 2 == 0)
                tRef = timeMs([&] { own = referenceEncode(reference, image, quality); });
            const double tEncode = timeMs([&] { jpeg = encoder.encode(image, quality); });
            if (run % 2 != 0)
                tRef = timeMs([&] { own = referenceEncode(reference, image, quality); });
            allDecoded &= decodesAs(decoder, jpeg.data(), jpeg.size(), c.width, c.height);
            allDecoded &= decodesAs(decoder, own.data(), own.size(), c.width, c.height);
            tjFree(own.data());
            const double tAnswer = timeMs([&] { body = CaptureAnswer::success(jpeg); });
            jpegBytes = jpeg.size();
            if (run < 0)
                continue;
            convert.push_back(tConvert);
            encode.push_back(tEncode);
            answer.push_back(tAnswer);
            ref.push_back(tRef);
        }
        const double ratio = median(encode) / median(ref);
        withinBudget &= ratio <= 1.2;
        std::printf("%-28s %8.1fms %8.1fms %8.1fms %8.2f %8.1fms %8.1fms %6.1fMB\n", c.name,
                    median(convert), median(encode), median(ref), ratio, median(answer),
                    median(convert) + median(encode) + median(answer), double(jpegBytes) / 1e6);
    }
    std::printf("medians of %d runs; ratio = encode / turbojpeg (budget 1.20); answer = base64 "
                "into the JSON body\n",
                runs);
    tjDestroy(reference);
    tjDestroy(decoder);
    if (!allDecoded) {
        std::fprintf(stderr, "capture-bench: a JPEG did not decode at its frame's size\n");
        return 1;
    }
    if (!smoke && !withinBudget)
        std::printf("capture-bench: encode is over 1.2 x TurboJPEG for at least one frame\n");
    return 0;
}
