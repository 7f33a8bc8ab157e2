// The order and bounds of photo requests: one shot at a time in arrival order, a bounded number
// waiting, a bounded wait, each answered exactly once.
#include "capture_queue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;

class TestCaptureQueue : public QObject {
    Q_OBJECT

private slots:
    void oneShotAtATimeInOrder();
    void fullQueueAndLongWaitAnswerBusy();
};

namespace {

bool isBusy(const QByteArray& body)
{
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    return !answer.value(QStringLiteral("success")).toBool(true) &&
           answer.value(QStringLiteral("message"))
               .toString()
               .contains(QStringLiteral("beschäftigt"));
}

} // namespace

void TestCaptureQueue::oneShotAtATimeInOrder()
{
    CaptureQueue queue(4, 60s);
    QList<quint64> started;
    connect(&queue, &CaptureQueue::captureRequested, this, [&](quint64 id) { started << id; });
    QList<QByteArray> answers;
    for (int i = 0; i < 3; ++i)
        queue.submit(
            [&answers, i](const QByteArray& body) { answers << QByteArray::number(i) + body; });
    QCOMPARE(started.size(), 1);
    QCOMPARE(queue.waiting(), 2);
    queue.finished(started.last() + 100, "stray"); // not the running shot: ignored
    QVERIFY(answers.isEmpty());
    queue.finished(started.last(), "a");
    QCOMPARE(started.size(), 2);
    queue.finished(started.last(), "b");
    queue.finished(started.last(), "c");
    QCOMPARE(answers, (QList<QByteArray>{"0a", "1b", "2c"}));
    QVERIFY(!queue.busy());
}

void TestCaptureQueue::fullQueueAndLongWaitAnswerBusy()
{
    CaptureQueue queue(1, 50ms);
    quint64 running = 0;
    connect(&queue, &CaptureQueue::captureRequested, this, [&](quint64 id) { running = id; });
    QList<QByteArray> answers(3);
    for (int i = 0; i < 3; ++i)
        queue.submit([&answers, i](const QByteArray& body) { answers[i] = body; });
    QVERIFY(isBusy(answers[2])); // one is running, one waits: the third is turned away at once
    QVERIFY(answers[1].isEmpty());
    QTRY_VERIFY(isBusy(answers[1])); // its turn did not come within the wait
    QVERIFY(answers[0].isEmpty());   // the running shot is bounded by the camera, not the queue
    queue.finished(running, "photo");
    QCOMPARE(answers[0], QByteArray("photo"));
}

QTEST_GUILESS_MAIN(TestCaptureQueue)
#include "tst_capture_queue.moc"
