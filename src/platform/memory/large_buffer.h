#pragma once

#include <QByteArray>

#include <utility>

// Room for a photo-sized buffer (the capture answer, the JPEG decoded from it). A fresh buffer
// of tens of megabytes is faulted in page by page as it is first written; on Linux, where
// transparent huge pages are usually granted on request, it asks for them, which turns the
// ~6,000 faults of a 25 MB buffer into a dozen. Elsewhere, and for small sizes, it only
// reserves or resizes.
class LargeBuffer {
public:
    // Below this, faults cost too little to matter.
    static constexpr qsizetype kAdviseFrom = 4 * 1024 * 1024;

    static void reserve(QByteArray& buffer, qsizetype size);
    // Reserves, then faults the room in on a thread of its own while the caller fills it from the
    // front: the pages are zeroed there, not one fault at a time on the caller's thread.
    // Only Linux; elsewhere the same as reserve().
    static void reserveFaultedAhead(QByteArray& buffer, qsizetype size);
    // Resizes without writing the new bytes, so they can be faulted in as huge pages.
    static void resize(QByteArray& buffer, qsizetype size);
    // Resizes as resize() does, then faults the new room in ahead of the caller as
    // reserveFaultedAhead() does.
    static void resizeFaultedAhead(QByteArray& buffer, qsizetype size);

private:
    static void adviseHugePages(QByteArray& buffer);
    static void faultInAhead(QByteArray& buffer);
#ifdef Q_OS_LINUX
    // The first whole page of the buffer's room and the length of the whole pages in it.
    static std::pair<quintptr, quintptr> wholePages(QByteArray& buffer);
#endif
};
