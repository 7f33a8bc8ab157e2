// Uploads to a peer that reads its body slowly and steadily, or stops: the kernels' buffers
// hold seconds of such a body, so what was handed to the kernel says little about what the
// peer has. A steady reader must get the whole body, one that stops must fail the upload as
// stalled.
#include "peers/slow_reading_peer.h"
#include "platform/http/http_client.h"
#include "support/future_outcome.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace std::chrono_literals;

class TestHttpSlowLink : public QObject {
    Q_OBJECT

private slots:
    void uploadOverASlowLink_data();
    void uploadOverASlowLink();
};

void TestHttpSlowLink::uploadOverASlowLink_data()
{
    QTest::addColumn<bool>("ownConnection");
    QTest::addColumn<qint64>("stopAfter"); // -1: reads the whole body
    QTest::addColumn<int>("receiveMs");

    // A 4 MB photo read at 400 KB/s through a small receive buffer, as a slow link shows itself
    // to the sender: its kernel still holds seconds of the body once it has taken the last
    // byte. On its own connection the reply waits for the peer's acknowledgements before the
    // answer's limit starts, so that limit can be short.
    QTest::newRow("steady reader, own connection") << true << qint64(-1) << 2000;
    // The network manager cannot see past its socket: the answer's limit must cover what the
    // kernel still holds.
    QTest::newRow("steady reader, network manager") << false << qint64(-1) << 30000;
    QTest::newRow("reader stops, own connection") << true << qint64(1'000'000) << 2000;
    QTest::newRow("reader stops, network manager") << false << qint64(1'000'000) << 30000;
}

void TestHttpSlowLink::uploadOverASlowLink()
{
    QFETCH(bool, ownConnection);
    QFETCH(qint64, stopAfter);
    QFETCH(int, receiveMs);

#ifndef Q_OS_LINUX
    // Only Linux tells what the peer acknowledged; elsewhere the reply counts what the kernel
    // took, as the network manager does.
    if (ownConnection && stopAfter < 0)
        QSKIP("This system does not tell what the peer has acknowledged");
#endif
    SlowReadingPeer::Pace pace;
    pace.bytesPerTick = 40 * 1024;
    pace.tick = 100ms;
    pace.receiveBufferBytes = 64 * 1024;
    if (stopAfter >= 0)
        pace.stopAfterBodyBytes = stopAfter;
    SlowReadingPeer peer(pace);
    QVERIFY(peer.isListening());

    QNetworkAccessManager network;
    HttpClient client(&network);
    client.options().uploadOnOwnConnection = ownConnection;
    // Several times the longest pause between the peer's acknowledgements at this pace.
    client.options().sendTimeout = 2000ms;
    client.options().receiveTimeout = std::chrono::milliseconds(receiveMs);
    client.options().deadline = 120000ms;
    // More than the sender's kernel takes (its send buffer grows to 4 MB at most on Debian's
    // defaults), so a stopped reader backs the network manager's writes up too.
    const int bodySize = stopAfter < 0 ? 4'000'000 : 8'000'000;
    HttpBody body = HttpRawBody{QByteArray(bodySize, 'p'), QStringLiteral("image/jpeg")};
    const auto outcome =
        watchFuture(client.post(peer.url("/upload?lager=L-1"), std::move(body)), this);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 120000);

    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    if (stopAfter < 0) {
        QVERIFY2(outcome->value, failure ? qPrintable(failure->message()) : "no answer");
        QCOMPARE(outcome->value->statusCode, 200);
        QCOMPARE(peer.bodyBytesRead(), qint64(bodySize));
        return;
    }
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::SendTimeout);
    QVERIFY(!peer.bodyComplete());
}

QTEST_MAIN(TestHttpSlowLink)
#include "tst_http_slow_link.moc"
