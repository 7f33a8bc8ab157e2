#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// The benchmark's test photos: camera-like JPEGs (smooth light and colour, objects with hard
// edges, texture at several scales, sensor noise) made with TurboJPEG the first time a size is
// asked for, then kept in a folder so that later runs reuse them. The content is fixed by the
// size, so a cached file is the same photo a fresh run would make.
class PhotoCache {
public:
    // The JPEG file for `size` in `directory`, made now if missing (then *made is true).
    // Returns an empty path and sets *error on failure.
    static QString ensure(QSize size, const QString& directory, bool* made, QString* error);

    // Renders and encodes one photo.
    static QByteArray render(QSize size, QString* error);
};
