#include "platform/memory/large_buffer.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <thread>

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

void LargeBuffer::reserveFaultedAhead(QByteArray& buffer, qsizetype size)
{
    const bool fresh = buffer.capacity() < size;
    reserve(buffer, size);
    if (fresh && size >= kAdviseFrom)
        faultInAhead(buffer);
}

void LargeBuffer::resizeFaultedAhead(QByteArray& buffer, qsizetype size)
{
    const bool fresh = buffer.capacity() < size || !buffer.isDetached();
    resize(buffer, size);
    if (fresh && size >= kAdviseFrom)
        faultInAhead(buffer);
}

void LargeBuffer::faultInAhead([[maybe_unused]] QByteArray& buffer)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    const std::pair<quintptr, quintptr> pages = wholePages(buffer);
    if (pages.second == 0)
        return;
    // Faulting in writes no data: a page the caller has filled already stays as it is, and
    // should the buffer be freed meanwhile, the call only fails or maps pages the process
    // would map anyway. On a thread of its own: the shared pool may still be busy with the
    // start-up's warm-ups when the first photo comes, and its turn came up to 8 ms late.
    std::thread([pages] {
        madvise(reinterpret_cast<void*>(pages.first), pages.second, MADV_POPULATE_WRITE);
    }).detach();
#endif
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
    // The advice is a hint, so a refusal (huge pages off, an old kernel) changes nothing.
    const auto [first, length] = wholePages(buffer);
    if (length > 0)
        madvise(reinterpret_cast<void*>(first), length, MADV_HUGEPAGE);
#endif
}

#ifdef Q_OS_LINUX
std::pair<quintptr, quintptr> LargeBuffer::wholePages(QByteArray& buffer)
{
    // madvise() takes whole pages only, and none outside the allocation.
    const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const auto begin = quintptr(buffer.data());
    const quintptr first = (begin + page - 1) & ~(page - 1);
    const quintptr end = (begin + quintptr(buffer.capacity())) & ~(page - 1);
    return {first, end > first ? end - first : 0};
}
#endif
