// Photo-sized buffers: the usual QByteArray results, and on Linux the kernel really taking the
// huge-page advice and the faulting ahead (a wrong page range would make madvise() fail without a
// word).

#include "platform/memory/large_buffer.h"

#include <QFile>
#include <QtTest>

#ifdef Q_OS_LINUX
namespace {

// The line starting with `field` in /proc/self/smaps for the mapping holding `address`.
QByteArray mappingField(const void* address, const QByteArray& field)
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const auto wanted = quintptr(address);
    bool inside = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && line.at(space - 1) != ':') {
            // "start-end perms offset dev inode path" opens each mapping
            const quintptr start = line.left(dash).toULongLong(nullptr, 16);
            const quintptr end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
            inside = start <= wanted && wanted < end;
        } else if (inside && line.startsWith(field)) {
            return line;
        }
    }
    return {};
}

bool hasHugePages()
{
    return QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
}

} // namespace
#endif

class TestLargeBuffer : public QObject {
    Q_OBJECT

private slots:
    void resizeDetachesAndKeepsThePrefix();
    void largeBufferIsAdvisedForHugePages();
    void roomFaultedAheadIsResident();
};

void TestLargeBuffer::resizeDetachesAndKeepsThePrefix()
{
    const QByteArray original("photo");
    QByteArray copy = original;
    LargeBuffer::resize(copy, 6 * 1024 * 1024);
    QCOMPARE(copy.size(), 6 * 1024 * 1024);
    QVERIFY(copy.startsWith("photo"));
    QCOMPARE(original, QByteArray("photo"));

    for (const bool ahead : {false, true}) {
        QByteArray reserved;
        if (ahead)
            LargeBuffer::reserveFaultedAhead(reserved, 5 * 1024 * 1024);
        else
            LargeBuffer::reserve(reserved, 5 * 1024 * 1024);
        QVERIFY(reserved.isEmpty());
        QVERIFY(reserved.capacity() >= 5 * 1024 * 1024);
    }
}

void TestLargeBuffer::largeBufferIsAdvisedForHugePages()
{
#ifndef Q_OS_LINUX
    QSKIP("Huge pages are only asked for on Linux");
#else
    if (!hasHugePages())
        QSKIP("This kernel has no transparent huge pages");
    QByteArray buffer;
    LargeBuffer::reserve(buffer, 16 * 1024 * 1024);
    const QByteArray flags = mappingField(buffer.constData() + 8 * 1024 * 1024, "VmFlags:");
    QVERIFY2(flags.contains(" hg"), flags.constData());
#endif
}

void TestLargeBuffer::roomFaultedAheadIsResident()
{
#ifndef Q_OS_LINUX
    QSKIP("Faulting ahead is done on Linux only");
#else
    constexpr qsizetype kSize = 16 * 1024 * 1024;
    QByteArray buffer;
    LargeBuffer::reserveFaultedAhead(buffer, kSize);
    // "Rss:   16388 kB"; never written, the room would not be resident at all. The faulting runs
    // on a thread of its own, so it is done a moment later.
    QByteArray rss;
    const auto residentKiB = [&rss, &buffer] {
        rss = mappingField(buffer.constData() + kSize / 2, "Rss:");
        return rss.mid(4).trimmed().split(' ').value(0).toLongLong();
    };
    QTRY_VERIFY2(residentKiB() >= kSize / 1024 - 4, rss.constData());
    QVERIFY(buffer.isEmpty());
#endif
}

QTEST_MAIN(TestLargeBuffer)
#include "tst_large_buffer.moc"
