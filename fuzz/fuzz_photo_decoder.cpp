// Any bytes as the JPEG of a capture answer, through the whole decode the capture screen uses:
// it fails only with FormatException, and a photo it gives fits the panel. With
// KORVANE_FUZZ_VERBOSE set, each refusal is printed (to see what a corpus reaches).
#include "media/photo_decoder.h"
#include "platform/errors/format_exception.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QSize kPanel(160, 120);

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Image plugins are found through the application object; no display is needed.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray jpeg(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const DecodedPhoto photo = PhotoDecoder::decodeSync(jpeg.toBase64(), kPanel);
        if (photo.image.isNull() || photo.image.width() > kPanel.width() ||
            photo.image.height() > kPanel.height()) {
            std::fprintf(stderr, "decoded a photo of %dx%d\n", photo.image.width(),
                         photo.image.height());
            std::abort();
        }
    } catch (const FormatException& error) {
        if (std::getenv("KORVANE_FUZZ_VERBOSE"))
            std::fprintf(stderr, "%s\n", error.what());
    }
    return 0;
}
