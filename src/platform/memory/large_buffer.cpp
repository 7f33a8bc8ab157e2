#include "platform/memory/large_buffer.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

void LargeBuffer::reserve(QByteArray& buffer, qsizetype size)
{
    const bool fresh = buffer.capacity() < size;
    buffer.reserve(size);
    if (fresh && size >= kAdviseFrom)
        adviseHugePages(buffer);
}

void LargeBuffer::resize(QByteArray& buffer, qsizetype size)
{
    const bool fresh = buffer.capacity() < size || !buffer.isDetached();
    buffer.resize(size);
    if (fresh && size >= kAdviseFrom)
        adviseHugePages(buffer);
}

void LargeBuffer::adviseHugePages([[maybe_unused]] QByteArray& buffer)
{
#ifdef Q_OS_LINUX
    // Only whole pages inside the allocation; the advice is a hint, so a refusal (huge pages
    // off, an old kernel) changes nothing.
    const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const auto begin = quintptr(buffer.data());
    const quintptr first = (begin + page - 1) & ~(page - 1);
    const quintptr end = (begin + quintptr(buffer.capacity())) & ~(page - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}
