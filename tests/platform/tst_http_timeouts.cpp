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
    void answerThatDripsInKeepsTheReceiveTimeoutAlive_data();
    void answerThatDripsInKeepsTheReceiveTimeoutAlive();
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
    QTest::addColumn<bool>("ownConnection");

    // Each phase's timer must stop when its phase ends: a slow answer is not a slow connect,
    // and a body that was sent does not run into the send time-out. Every request runs twice:
    // through the network manager and on a connection of its own, whose thread gathers the
    // answer (`ownExpected` where the two tell apart).
    auto row = [](const char* name, Behaviour behaviour, int delayMs, int bodySize, int connectMs,
                  int sendMs, int receiveMs, const char* expected,
                  const char* ownExpected = nullptr) {
        QTest::newRow(name) << int(behaviour) << delayMs << bodySize << connectMs << sendMs
                            << receiveMs << QString::fromLatin1(expected) << false;
        QTest::addRow("%s, own connection", name)
            << int(behaviour) << delayMs << bodySize << connectMs << sendMs << receiveMs
            << QString::fromLatin1(ownExpected ? ownExpected : expected) << true;
    };
    row("answer slower than the connect time-out", Behaviour::Answer, 600, 10, 200, 200, 5000,
        "ok");
    row("answer slower than the send time-out, with a body", Behaviour::Answer, 600, 200000, 200,
        200, 5000, "ok");
    row("answer within the receive time-out", Behaviour::Answer, 100, 0, 5000, 5000, 2000, "ok");
    row("no answer", Behaviour::NeverAnswer, 0, 10, 5000, 5000, 300, "receive timeout");
    // Over plain HTTP the network manager never tells when the connection of a request without
    // a body opened: the connect time-out runs until the answer begins. A connection of its own
    // knows when it has sent the request.
    row("no answer to a request without a body", Behaviour::NeverAnswer, 0, 0, 300, 5000, 1000,
        "connection timeout", "receive timeout");
    row("no answer after a body", Behaviour::NeverAnswer, 0, 1000, 5000, 5000, 300,
        "receive timeout");
    row("answer stalls in its body", Behaviour::StallBody, 0, 0, 5000, 5000, 300,
        "receive timeout");
    row("body never read", Behaviour::NeverReadBody, 0, 32 * 1024 * 1024, 5000, 300, 5000,
        "send timeout");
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
    QFETCH(bool, ownConnection);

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
    client.options().uploadOnOwnConnection = ownConnection;
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/t");
    // A request without a body takes a connection of its own only when it asks for one.
    request.ownConnection = ownConnection && bodySize == 0;
    if (bodySize > 0)
        request.body =
            HttpRawBody{QByteArray(bodySize, 'b'), QStringLiteral("application/octet-stream")};

    const auto outcome = watchFuture(client.send(std::move(request)), this);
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

void TestHttpTimeouts::answerThatDripsInKeepsTheReceiveTimeoutAlive_data()
{
    QTest::addColumn<bool>("ownConnection");
    QTest::newRow("network manager") << false;
    // Its answer crosses to this thread only once complete; meanwhile its progress must count.
    QTest::newRow("own connection") << true;
}

// Every byte restarts the receive time-out: a body that takes four time-outs to arrive, a byte
// at a time, is still an answer.
void TestHttpTimeouts::answerThatDripsInKeepsTheReceiveTimeoutAlive()
{
    QFETCH(bool, ownConnection);
    ScriptedHttpServer server;
    ScriptedAnswer answer = ScriptedAnswer::json("{\"n\":\"nnnnnnnnnnnnnn\"}");
    answer.behaviour = Behaviour::Drip;
    answer.dripInterval = 100ms;
    server.setAnswer("/drip", answer);

    HttpClient client(m_network);
    client.options().receiveTimeout = 500ms;
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/drip");
    request.ownConnection = ownConnection;
    const auto outcome = watchFuture(client.send(std::move(request)), this);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 15000);
    const std::optional<HttpFailure> failure = outcome->errorAs<HttpFailure>();
    QVERIFY2(outcome->value, failure ? qPrintable(failure->message()) : "no answer");
    QCOMPARE(outcome->value->statusCode, 200);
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
    QTest::addColumn<bool>("ownConnection");

    QTest::newRow("connection refused") << "refused" << false;
    QTest::newRow("connection dropped instead of an answer") << "dropped" << false;
    QTest::newRow("connection refused, own connection") << "refused" << true;
    QTest::newRow("connection dropped instead of an answer, own connection") << "dropped" << true;
}

void TestHttpTimeouts::transportFailures()
{
    QFETCH(QString, peer);
    QFETCH(bool, ownConnection);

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
    client.options().uploadOnOwnConnection = ownConnection;
    // Only a request with a body takes the connection of its own.
    HttpBody body = HttpRawBody{QByteArray(5000, 'b'), QStringLiteral("application/octet-stream")};
    const auto outcome = watchFuture(client.post(url, std::move(body)), this);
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
