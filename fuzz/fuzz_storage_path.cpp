// Any bytes as a storage number or file name sent to the simulator's storage service: a
// folder it agrees to use is always a real folder directly inside the output folder.
#include "storage_path.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir* outputDir = nullptr;
QString canonicalRoot;

void fail(const QString& segment, const char* what)
{
    std::fprintf(stderr, "%s: \"%s\"\n", what, qPrintable(segment));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    outputDir = new QTemporaryDir(); // removed with its contents at exit
    canonicalRoot = QFileInfo(outputDir->path()).canonicalFilePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString segment = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool safe = StoragePath::isSafeSegment(segment);
    // Only the folder's own name may land in the joined path: nothing that climbs or splits.
    if (safe && QDir::cleanPath(canonicalRoot + u'/' + segment) != canonicalRoot + u'/' + segment)
        fail(segment, "a safe segment changes when the path is cleaned");

    const std::optional<QString> folder = StoragePath::folderInside(outputDir->path(), segment);
    if (!folder)
        return 0;
    if (!safe)
        fail(segment, "a folder for an unsafe segment");
    const QFileInfo info(*folder);
    if (!info.isDir() || info.path() != canonicalRoot)
        fail(segment, "a folder outside the output folder");
    QDir().rmdir(*folder); // keeps the output folder small over millions of runs
    return 0;
}
