#pragma once

#include <QByteArray>
#include <QImage>

// A captured photo ready for review: the image scaled for the panel, and the JPEG bytes decoded
// once from the capture service's base64 text, which is what gets uploaded.
struct DecodedPhoto {
    QImage image;
    QByteArray jpeg;
};
