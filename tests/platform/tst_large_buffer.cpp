// Photo-sized buffers: the usual QByteArray results, and on Linux the huge-page advice really
// reaching the kernel (a wrong page range would make madvise() fail without a word).

#include "platform/memory/large_buffer.h"

#include <QFile>
#include <QtTest>

class TestLargeBuffer : public QObject {
    Q_OBJECT

private slots:
    void resizeDetachesAndKeepsThePrefix();
    void largeBufferIsAdvisedForHugePages();
};

void TestLargeBuffer::resizeDetachesAndKeepsThePrefix()
{
    const QByteArray original("photo");
    QByteArray copy = original;
    LargeBuffer::resize(copy, 6 * 1024 * 1024);
    QCOMPARE(copy.size(), 6 * 1024 * 1024);
    QVERIFY(copy.startsWith("photo"));
    QCOMPARE(original, QByteArray("photo"));

    QByteArray reserved;
    LargeBuffer::reserve(reserved, 5 * 1024 * 1024);
    QVERIFY(reserved.isEmpty());
    QVERIFY(reserved.capacity() >= 5 * 1024 * 1024);
}

void TestLargeBuffer::largeBufferIsAdvisedForHugePages()
{
#ifndef Q_OS_LINUX
    QSKIP("Huge pages are only asked for on Linux");
#else
    if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        QSKIP("This kernel has no transparent huge pages");
    QByteArray buffer;
    LargeBuffer::reserve(buffer, 16 * 1024 * 1024);
    const quintptr middle = quintptr(buffer.constData()) + 8 * 1024 * 1024;

    QFile maps(QStringLiteral("/proc/self/smaps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    bool inside = false;
    QByteArray flags;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && line.at(space - 1) != ':') {
            // "start-end perms offset dev inode path" opens each mapping
            const quintptr start = line.left(dash).toULongLong(nullptr, 16);
            const quintptr end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
            inside = start <= middle && middle < end;
        } else if (inside && line.startsWith("VmFlags:")) {
            flags = line;
            break;
        }
    }
    QVERIFY2(flags.contains(" hg"), flags.constData());
#endif
}

QTEST_MAIN(TestLargeBuffer)
#include "tst_large_buffer.moc"
