#pragma once

#include <QByteArray>
#include <QImage>

// A captured photo ready for review: the image scaled for the panel, and the base64 text it
// came from, unchanged (implicitly shared, not copied), which is what gets uploaded.
struct DecodedPhoto {
    QImage image;
    QByteArray base64Text;
};
