#pragma once

#include <QByteArray>
#include <QByteArrayView>

// A JPEG cut down to what its pixels are decoded from, so a second decode reports only what it
// finds in the compressed data: libjpeg reports just its first warning, and a harmless one from
// a header field would otherwise hide damage found after it.
class JpegPictureCopy {
public:
    // The frame header, tables and scans of `jpeg` between a start and an end marker; no
    // application segments (JFIF, EXIF, ICC, Adobe) or comments, and sequential scans with the
    // only parameters their process allows. Expects bytes PhotoAcceptance has accepted; it stops
    // at the first thing that does not fit and returns what it has.
    static QByteArray of(QByteArrayView jpeg);
};
