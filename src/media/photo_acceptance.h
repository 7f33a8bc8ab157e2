#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// Decides from the bytes alone whether a capture answer's photo may be reviewed and uploaded:
// one complete JPEG (it is stored as a .jpg file), of a size the workstation can handle, and
// without a bulk of bytes that hold no picture. Needs no pixels and no widgets, so any decoder
// can run it first.
class PhotoAcceptance {
public:
    static constexpr qint64 kMaxPixels = 100'000'000;
    static constexpr int kMaxSide = 16384;
    // Room for real metadata (EXIF with its thumbnail, an ICC profile, XMP, a preview that some
    // cameras append after the picture), far below padding that only inflates the upload.
    static constexpr qsizetype kMaxNonImageBytes = 16 * 1024 * 1024;
    // Each scan is a pass over the whole picture; encoders write about ten, and a few hundred
    // tiny ones would keep the decoder busy for many seconds.
    static constexpr int kMaxScans = 100;

    // Why the bytes are refused, or an empty text when they are accepted. Walks the JPEG's
    // segments and compressed data up to its end marker without decoding them, so damage
    // inside the compressed data is for the decoder to report; a file far too short for the
    // size it claims is refused here, before the decoder spends time and memory on it.
    static QString refusalOf(QByteArrayView bytes);
};
