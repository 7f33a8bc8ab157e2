/*
 * Brings a camera frame into a layout the JPEG encoder takes. convert() checks the frame's size
 * once, then either points straight at the camera's pixels or has a helper write new ones into the
 * shared buffer. A result therefore lasts only as long as the camera's buffer or until the next
 * conversion, and the worker encodes it inside its frame callback.
 */
#include "frame_converter.h"

#include "capture_error.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// OpenCV's edge-aware demosaic, to RGB. Its names give the 2×2 tile row by row, as GenICam's do.
int edgeAwareCode(FrameFormat format)
{
    switch (format) {
    case FrameFormat::BayerGR8:
        return cv::COLOR_BayerGRBG2RGB_EA;
    case FrameFormat::BayerGB8:
        return cv::COLOR_BayerGBRG2RGB_EA;
    case FrameFormat::BayerBG8:
        return cv::COLOR_BayerBGGR2RGB_EA;
    // Stands for BayerRG8: convert() handles the four formats that are not Bayer itself, so none
    // of them gets here.
    default:
        return cv::COLOR_BayerRGGB2RGB_EA;
    }
}

} // namespace

// Grows but never shrinks, and growing may move the storage, which ends earlier results. Old bytes
// stay in it, so a caller must write all of the size it asked for.
std::uint8_t* FrameConverter::buffer(std::size_t size)
{
    if (m_buffer.size() < size)
        m_buffer.resize(size);
    return m_buffer.data();
}

EncodableImage FrameConverter::convert(const RawFrame& frame)
{
    // Sizes must be positive before the helpers turn them into std::size_t, where -1 would become
    // a huge count. A frame longer than expected passes, and its tail is ignored.
    if (frame.width <= 0 || frame.height <= 0 || !frame.data || frame.size < frame.expectedSize())
        throw CaptureError(QStringLiteral("Das Bild der Kamera ist unvollständig."),
                           QStringLiteral("frame of %1 bytes is too short for %2x%3 %4")
                               .arg(frame.size)
                               .arg(frame.width)
                               .arg(frame.height)
                               .arg(FrameFormats::name(frame.format)));
    switch (frame.format) {
    case FrameFormat::Mono8:
        return {frame.data, frame.width, frame.height, EncodableImage::Layout::Gray};
    case FrameFormat::RGB8:
        return {frame.data, frame.width, frame.height, EncodableImage::Layout::Rgb};
    case FrameFormat::BGR8:
        return {frame.data, frame.width, frame.height, EncodableImage::Layout::Bgr};
    case FrameFormat::Mono16:
        return narrowMono16(frame);
    default:
        return demosaic(frame);
    }
}

EncodableImage FrameConverter::narrowMono16(const RawFrame& frame)
{
    const std::size_t count = std::size_t(frame.width) * std::size_t(frame.height);
    std::uint8_t* out = buffer(count);
    // Little-endian samples, as GenICam transports them: the high byte is the odd one.
    const std::uint8_t* in = frame.data;
    // A sample of 46000 is 0xB3B0 and arrives as B0 B3, so 0xB3, or 179, is kept.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = in[2 * i + 1];
    return {out, frame.width, frame.height, EncodableImage::Layout::Gray};
}

EncodableImage FrameConverter::demosaic(const RawFrame& frame)
{
    // Below 3×3 the edge-aware demosaic returns black without an error.
    if (frame.width < 3 || frame.height < 3)
        throw CaptureError(QStringLiteral("Das Bild der Kamera ist zu klein."),
                           QStringLiteral("a Bayer frame of %1x%2 is too small to demosaic")
                               .arg(frame.width)
                               .arg(frame.height));
    std::uint8_t* out = buffer(std::size_t(frame.width) * std::size_t(frame.height) * 3);
    try {
        // Wraps the frame without a copy, taking its rows as packed without padding. The cast is
        // needed because cv::Mat takes no const pointer; the source is only read.
        const cv::Mat mosaic(frame.height, frame.width, CV_8UC1,
                             const_cast<std::uint8_t*>(frame.data));
        // The destination is our buffer: OpenCV writes into a matrix of the right size and
        // type in place, so the buffer is reused from photo to photo.
        cv::Mat rgb(frame.height, frame.width, CV_8UC3, out);
        cv::cvtColor(mosaic, rgb, edgeAwareCode(frame.format));
        // Had OpenCV allocated a matrix of its own, out would hold stale bytes.
        if (rgb.data != out)
            throw CaptureError(
                QStringLiteral("Das Bild der Kamera konnte nicht umgewandelt werden."),
                QStringLiteral("the demosaic did not write into its buffer"));
    } catch (const cv::Exception& error) {
        // Otherwise the worker's handler for other exceptions would put OpenCV's own text into the
        // answer.
        throw CaptureError(
            QStringLiteral("Das Bild der Kamera konnte nicht umgewandelt werden."),
            QStringLiteral("demosaic failed: %1").arg(QString::fromStdString(error.msg)));
    }
    return {out, frame.width, frame.height, EncodableImage::Layout::Rgb};
}
