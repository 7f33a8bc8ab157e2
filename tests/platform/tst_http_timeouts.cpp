// The three time-outs and the failures of the transport, against loopback peers that hang,
// stall or go away.

#include "peers/hanging_connect_server.h"
#include "peers/scripted_http_server.h"
#include "platform/errors/socket_exception.h"
#include "platform/http/http_client.h"
#include "support/future_outcome.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;
using Behaviour = ScriptedAnswer::Behaviour;

class TestHttpTimeouts : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void timeouts_data();
    void timeouts();
    void connectTimeoutOnAConnectThatHangs();
    void deadlineEndsAnAnswerThatDripsIn();
    void transportFailures_data();
    void transportFailures();

private:
    QNetworkAccessManager* m_network = nullptr;
};

void TestHttpTimeouts::init()
{
    m_network = new QNetworkAccessManager(this);
}

void TestHttpTimeouts::cleanup()
{
    delete m_network;
}

void TestHttpTimeouts::timeouts_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("sendMs");
    QTest::addColumn<int>("receiveMs");
    QTest::addColumn<QString>("expected");

    // Each phase's timer must stop when its phase ends: a slow answer is not a slow connect,
    // and a body that was sent does not run into the send time-out.
    QTest::newRow("answer slower than the connect time-out")
        << int(Behaviour::Answer) << 600 << 10 << 200 << 200 << 5000 << "ok";
    QTest::newRow("answer slower than the send time-out, with a body")
        << int(Behaviour::Answer) << 600 << 200000 << 200 << 200 << 5000 << "ok";
    QTest::newRow("answer within the receive time-out")
        << int(Behaviour::Answer) << 100 << 0 << 5000 << 5000 << 2000 << "ok";
    QTest::newRow("no answer") << int(Behaviour::NeverAnswer) << 0 << 10 << 5000 << 5000 << 300
                               << "receive timeout";
    // Over plain HTTP nothing tells when the connection of a request without a body opened:
    // the connect time-out runs until the answer begins.
    QTest::newRow("no answer to a request without a body")
        << int(Behaviour::NeverAnswer) << 0 << 0 << 300 << 5000 << 5000 << "connection timeout";
    QTest::newRow("no answer after a body")
        << int(Behaviour::NeverAnswer) << 0 << 1000 << 5000 << 5000 << 300 << "receive timeout";
    QTest::newRow("answer stalls in its body")
        << int(Behaviour::StallBody) << 0 << 0 << 5000 << 5000 << 300 << "receive timeout";
    QTest::newRow("body never read") << int(Behaviour::NeverReadBody) << 0 << 32 * 1024 * 1024
                                     << 5000 << 300 << 5000 << "send timeout";
}

void TestHttpTimeouts::timeouts()
{
    QFETCH(int, behaviour);
    QFETCH(int, delayMs);
    QFETCH(int, bodySize);
    QFETCH(int, connectMs);
    QFETCH(int, sendMs);
    QFETCH(int, receiveMs);
    QFETCH(QString, expected);

    ScriptedHttpServer server;
    ScriptedAnswer answer = ScriptedAnswer::json("{\"n\":\"" + QByteArray(1000, 'n') + "\"}");
    answer.behaviour = Behaviour(behaviour);
    answer.delay = std::chrono::milliseconds(delayMs);
    answer.stallAfterBodyBytes = 10;
    server.setAnswer("/t", answer);

    HttpClient client(m_network);
    client.options().connectTimeout = std::chrono::milliseconds(connectMs);
    client.options().sendTimeout = std::chrono::milliseconds(sendMs);
    client.options().receiveTimeout = std::chrono::milliseconds(receiveMs);
    HttpBody body;
    if (bodySize > 0)
        body = HttpRawBody{QByteArray(bodySize, 'b'), QStringLiteral("application/octet-stream")};

    const auto outcome = watchFuture(client.post(server.url("/t"), std::move(body)), this);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 15000);
    if (Behaviour(behaviour) == Behaviour::NeverReadBody) {
        // The send time-out is only proven if the server really left the body unread.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(!server.lastRequest().bodyComplete);
    }

    if (expected == QLatin1String("ok")) {
        QVERIFY(outcome->value);
        QCOMPARE(outcome->value->statusCode, 200);
        return;
    }
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(httpFailureKindName(failure->kind()), expected);
    QVERIFY(!failure->response());
}

// Every byte restarts the receive time-out; the deadline bounds the request as a whole.
void TestHttpTimeouts::deadlineEndsAnAnswerThatDripsIn()
{
    ScriptedHttpServer server;
    ScriptedAnswer answer = ScriptedAnswer::json("{\"n\":\"" + QByteArray(1000, 'n') + "\"}");
    answer.behaviour = Behaviour::Drip;
    answer.dripInterval = 50ms;
    server.setAnswer("/drip", answer);

    HttpClient client(m_network);
    client.options().receiveTimeout = 2000ms;
    client.options().deadline = 500ms;
    const auto outcome = watchFuture(client.post(server.url("/drip")), this);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 30000);
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::ReceiveTimeout);
    QVERIFY2(failure->message().contains(QStringLiteral("did not end within")),
             qPrintable(failure->message()));
}

void TestHttpTimeouts::connectTimeoutOnAConnectThatHangs()
{
    HangingConnectServer hanging;
    QVERIFY(hanging.isReady());
    HttpClient client(m_network);
    client.options().connectTimeout = 300ms;

    QElapsedTimer clock;
    clock.start();
    const auto outcome = watchFuture(client.post(hanging.url()), this);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 10000);
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::ConnectionTimeout);
    QVERIFY(!failure->response());
    QVERIFY(clock.elapsed() >= 300);
}

void TestHttpTimeouts::transportFailures_data()
{
    QTest::addColumn<QString>("peer");

    QTest::newRow("connection refused") << "refused";
    QTest::newRow("connection dropped instead of an answer") << "dropped";
}

void TestHttpTimeouts::transportFailures()
{
    QFETCH(QString, peer);

    ScriptedHttpServer server;
    server.setAnswer("/drop", ScriptedAnswer::misbehave(Behaviour::DropConnection));
    QUrl url = server.url("/drop");
    if (peer == QLatin1String("refused")) {
        // A port that was just free: nothing listens there any more.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        url.setPort(probe.serverPort());
        probe.close();
    }
    HttpClient client(m_network);
    const auto outcome = watchFuture(client.post(url), this);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 10000);
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::ConnectionError);
    QVERIFY(!failure->response());
    bool causeIsSocketFailure = false;
    try {
        std::rethrow_exception(failure->cause());
    } catch (const SocketException&) {
        causeIsSocketFailure = true;
    } catch (...) {
    }
    QVERIFY(causeIsSocketFailure);
}

QTEST_MAIN(TestHttpTimeouts)
#include "tst_http_timeouts.moc"
