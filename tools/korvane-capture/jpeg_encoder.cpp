/*
 * Turns a converted image into JPEG bytes in a buffer the encoder owns and reuses. Each call picks
 * the subsampling, makes sure the buffer holds the worst case for it, then compresses into that
 * buffer. Failures leave as a CaptureError with a fixed German message and the technical cause.
 */
#include "jpeg_encoder.h"

#include "capture_error.h"

#include <turbojpeg.h>

namespace {

// A new layout needs its own case here, as an unlisted one is read as grey.
int pixelFormatOf(EncodableImage::Layout layout)
{
    switch (layout) {
    case EncodableImage::Layout::Rgb:
        return TJPF_RGB;
    case EncodableImage::Layout::Bgr:
        return TJPF_BGR;
    default:
        return TJPF_GRAY;
    }
}

CaptureError encoderError(const QString& cause)
{
    return CaptureError(QStringLiteral("Das Bild konnte nicht als JPEG gespeichert werden."),
                        cause);
}

} // namespace

JpegEncoder::JpegEncoder() : m_handle(tjInitCompress()) {}

JpegEncoder::~JpegEncoder()
{
    if (m_handle)
        tjDestroy(m_handle);
    tjFree(m_output);
}

std::span<const std::uint8_t> JpegEncoder::encode(const EncodableImage& image, int quality)
{
    if (!m_handle)
        throw encoderError(QStringLiteral("TurboJPEG compressor could not be created"));
    const int subsampling = image.layout == EncodableImage::Layout::Gray ? TJSAMP_GRAY : TJSAMP_420;
    const unsigned long worstCase = tjBufSize(image.width, image.height, subsampling);
    // tjBufSize() reports bad dimensions as -1 cast to unsigned long, and tjAlloc() takes an int,
    // so larger sizes must stop here.
    if (worstCase == static_cast<unsigned long>(-1) || worstCase > 0x7fffffffUL)
        throw encoderError(
            QStringLiteral("TurboJPEG cannot encode %1x%2").arg(image.width).arg(image.height));
    // The worst case is allocated once, so TurboJPEG never reallocates mid-photo.
    if (m_capacity < worstCase) {
        tjFree(m_output);
        m_output = tjAlloc(int(worstCase));
        // A failed allocation resets the capacity to 0, so the next call allocates again instead
        // of writing through a null buffer.
        m_capacity = m_output ? worstCase : 0;
        if (!m_output)
            throw encoderError(QStringLiteral("no memory for a %1-byte JPEG").arg(worstCase));
    }
    // Goes in as the buffer's capacity and comes back as the JPEG's length.
    unsigned long size = m_capacity;
    const int pitch = image.width * image.bytesPerPixel();
    if (tjCompress2(m_handle, image.pixels, image.width, pitch, image.height,
                    pixelFormatOf(image.layout), &m_output, &size, subsampling, quality,
                    TJFLAG_NOREALLOC) != 0)
        throw encoderError(
            QStringLiteral("TurboJPEG: %1").arg(QString::fromUtf8(tjGetErrorStr2(m_handle))));
    return {m_output, size};
}
