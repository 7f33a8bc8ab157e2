#pragma once

#include "media/decoded_photo.h"

#include <QByteArray>
#include <QFuture>
#include <QSize>

class QThreadPool;

// Turns the capture service's base64 photo into an image sized for the review panel, off the
// user-interface thread: a 24-megapixel JPEG takes far too long to decode at full size there.
class PhotoDecoder {
public:
    // Decodes on `pool` (the global pool when null; a photo is better decoded on a pool of its
    // own, since Qt's image scaling for painting waits on the global one). The image fits within
    // `targetSize` (device pixels) with its aspect ratio kept and EXIF orientation applied, and is
    // never enlarged; an invalid or empty target keeps the full size. The future fails with
    // FormatException when the text is not strict base64, when PhotoAcceptance refuses the
    // bytes, when they are no readable JPEG, or when the JPEG codec reports truncated or damaged
    // compressed data (its warnings about header fields it reads the usual way pass).
    static QFuture<DecodedPhoto> decode(QByteArray base64Text, QSize targetSize,
                                        QThreadPool* pool = nullptr);

    // The same work on the calling thread; throws FormatException.
    static DecodedPhoto decodeSync(const QByteArray& base64Text, QSize targetSize);

    // Loads the JPEG codec on `pool` (the global pool when null), so the first photo of a
    // process does not also pay for finding and loading it.
    static QFuture<void> warmUp(QThreadPool* pool = nullptr);

    // The largest size within `targetSize` with the aspect ratio of `imageSize`, or
    // `imageSize` itself when it already fits or the target is invalid or empty.
    static QSize fittedSize(QSize imageSize, QSize targetSize);
};
