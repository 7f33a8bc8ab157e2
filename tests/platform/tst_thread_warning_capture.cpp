// Warnings captured per thread and category while a capture lives; everything else goes on.
#include "platform/log/thread_warning_capture.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

Q_LOGGING_CATEGORY(lcCodec, "test.codec")
Q_LOGGING_CATEGORY(lcOther, "test.other")

namespace {

// Qt calls the message handler on whichever thread logs, so appends can come from the test thread
// and from a worker.
QMutex passedOnMutex;
QStringList passedOn;

void recordPassedOn(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&passedOnMutex);
    passedOn.append(message);
}

// Blocks until `work` has returned. The wait is needed twice over: destroying a QThread that still
// runs aborts the program, and `work` may write to the caller's locals by reference.
void runOnOtherThread(const std::function<void()>& work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

} // namespace

class TestThreadWarningCapture : public QObject {
    Q_OBJECT

private slots:
    void capturesOnlyItsOwnThreadAndCategory();
};

void TestThreadWarningCapture::capturesOnlyItsOwnThreadAndCategory()
{
    // Installed before the capture, so a message the capture passes on ends up in passedOn.
    const QtMessageHandler testHandler = qInstallMessageHandler(&recordPassedOn);
    QStringList otherCaptured;
    {
        ThreadWarningCapture capture("test.codec");
        qCWarning(lcCodec, "damaged");
        qCWarning(lcOther, "other category");
        qCInfo(lcCodec, "not a warning");
        // A capture of its own on another thread meanwhile, and a thread without one.
        runOnOtherThread([&otherCaptured] {
            ThreadWarningCapture own("test.codec");
            qCWarning(lcCodec, "other thread, captured there");
            otherCaptured = own.warnings();
        });
        runOnOtherThread([] { qCWarning(lcCodec, "other thread, no capture"); });
        {
            ThreadWarningCapture nested("test.other");
            qCWarning(lcOther, "nested");
            qCWarning(lcCodec, "through the nested one");
            QCOMPARE(nested.warnings(), QStringList{"nested"});
        }
        QCOMPARE(capture.warnings(), (QStringList{"damaged", "through the nested one"}));
    }
    qCWarning(lcCodec, "after the capture");
    qInstallMessageHandler(testHandler);

    QCOMPARE(otherCaptured, QStringList{"other thread, captured there"});
    // Of the eight messages, four were captured: one by the worker's own capture, one by the
    // nested one and two by the outer. The other four arrive here in logging order. No lock is
    // needed because both workers have ended.
    QCOMPARE(passedOn, (QStringList{"other category", "not a warning", "other thread, no capture",
                                    "after the capture"}));
}

QTEST_GUILESS_MAIN(TestThreadWarningCapture)
#include "tst_thread_warning_capture.moc"
