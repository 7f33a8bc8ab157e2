#pragma once

#include <QString>

#include <optional>

// Where an upload may be stored: one folder per storage number, one file per name, always
// inside the output folder whatever a client sends.
class StoragePath {
public:
    // A single plain path segment: not empty, not "." or "..", no slash, backslash, colon, NUL
    // or other control character, at most 255 bytes of UTF-8.
    static bool isSafeSegment(const QString& segment);

    // Creates <output>/<folder> if needed and returns its canonical path, or nothing when it is
    // not a real folder directly inside the output folder (a symlink pointing out, say).
    static std::optional<QString> folderInside(const QString& outputDir, const QString& folder);
};
