#pragma once

#include "encodable_image.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Compresses converted frames with TurboJPEG: grey stays grey, colour is 4:2:0. One compressor
// and one output buffer live as long as the encoder, so a photo costs the compression alone.
// Not thread-safe: one encoder per capture thread.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The JPEG, valid until the next call. Throws CaptureError when TurboJPEG fails.
    std::span<const std::uint8_t> encode(const EncodableImage& image, int quality);

private:
    void* m_handle = nullptr;
    unsigned char* m_output = nullptr;
    unsigned long m_capacity = 0;
};
