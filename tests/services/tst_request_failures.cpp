// How the request service turns failed requests into error results, against scripted peers on
// 127.0.0.1: statuses and bodies, connect, send and receive time-outs, a refused connection,
// and a server certificate that is not trusted.
#include "backend_access_fixture.h"
#include "peers/hanging_connect_server.h"
#include "platform/http/http_failure.h"
#include "repositories/network_repository.h"
#include "services/networks/dio_api_services.h"
#include "support/console_capture.h"
#include "support/future_outcome.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

using Behaviour = ScriptedAnswer::Behaviour;

// Sends requests through the real repository and clients to local servers that answer, stall or
// refuse as scripted, then compares the text form of what the future delivers. Here a failed
// request normally still ends with a value, the error object; the storage client's own post() is
// the exception and ends with HttpFailure. The harness is built once and its peers are reset
// before each row, so a row must script its answer before it sends.
class TestRequestFailures : public QObject, private BackendAccessFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void errorResults_data();
    void errorResults();
    void timeoutsThroughTheRequestService_data();
    void timeoutsThroughTheRequestService();
    void untrustedCertificateIsRefused();
};

void TestRequestFailures::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    // The HTTPS peers depend on this certificate authority. A failure here makes QTest skip the
    // test functions, instead of letting each one fail on its handshake.
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestRequestFailures::init()
{
    // QTest calls init() before each data row too, so an answer scripted for one row cannot leak
    // into the next.
    m_harness->resetPeers();
}

void TestRequestFailures::errorResults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QByteArray json = "application/json";
    // Builds the expected error text: error("Not found", 404) gives
    // {"success":false,"message":"Not found","code":404}.
    auto error = [](const char* message, int code) {
        return QStringLiteral(R"({"success":false,"message":"%1","code":%2})")
            .arg(QLatin1String(message))
            .arg(code);
    };
    QTest::newRow("2xx object") << 200 << json << QByteArray(R"({"a":1})")
                                << QStringLiteral(R"({"a":1})");
    // The "text:" prefix marks a body delivered as a string, which keeps it apart from parsed JSON
    // in the comparison.
    QTest::newRow("2xx text") << 200 << QByteArray("text/plain") << QByteArray("hallo")
                              << QStringLiteral("text:hallo");
    // An empty body is not a parse error, even with a JSON content type: the result is simply
    // absent.
    QTest::newRow("2xx empty JSON") << 200 << json << QByteArray() << QStringLiteral("<absent>");
    // A type ending in +json is parsed like application/json, and the top level may be an array.
    QTest::newRow("2xx vendor JSON type") << 200 << QByteArray("application/problem+json")
                                          << QByteArray("[1]") << QStringLiteral("[1]");
    QTest::newRow("400") << 400 << json << QByteArray("{}") << error("Unauthorised request", 400);
    QTest::newRow("401") << 401 << json << QByteArray("{}") << error("Unauthorised request", 401);
    QTest::newRow("404") << 404 << json << QByteArray("{}") << error("Not found", 404);
    QTest::newRow("408") << 408 << json << QByteArray("{}")
                         << error("Connection request timeout", 408);
    QTest::newRow("409") << 409 << json << QByteArray("{}")
                         << error("Error due to a conflict", 409);
    QTest::newRow("500") << 500 << json << QByteArray("{}") << error("Internal Server Error", 500);
    QTest::newRow("503") << 503 << json << QByteArray("{}") << error("Service unavailable", 503);
    // 402 has no wording of its own and gets the generic text with the number filled in.
    QTest::newRow("402") << 402 << json << QByteArray("{}")
                         << error("Received invalid status code: 402", 402);
    // The HTML body plays no part in the result; the status alone decides it.
    QTest::newRow("502 with a text body")
        << 502 << QByteArray("text/html") << QByteArray("<html>bad gateway</html>")
        << error("Received invalid status code: 502", 502);
}

void TestRequestFailures::errorResults()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    buildClients(QStringLiteral("session-abc"));
    ScriptedAnswer answer;
    answer.status = status;
    answer.contentType = contentType;
    answer.body = body;
    m_harness->backend->setAnswer("/app/image_check_desktop", answer);
    auto result =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("7")), this);
    QTRY_VERIFY(result->ended);
    // A future can end without a value, so this check must stand before the dereference below.
    QVERIFY(result->value);
    // QTEST reads the "expected" column itself, which is why that column is not fetched above.
    QTEST(resultText(*result->value), "expected");
}

void TestRequestFailures::timeoutsThroughTheRequestService_data()
{
    QTest::addColumn<QString>("phase");
    // The four phases give the same error result, so the console line is what tells a connect
    // time-out from the others.
    QTest::addColumn<bool>("printsConnectionTimeout");
    QTest::newRow("connect") << QStringLiteral("connect") << true;
    QTest::newRow("send") << QStringLiteral("send") << false;
    QTest::newRow("receive") << QStringLiteral("receive") << false;
    QTest::newRow("refused") << QStringLiteral("refused") << false;
}

void TestRequestFailures::timeoutsThroughTheRequestService()
{
    QFETCH(QString, phase);
    QFETCH(bool, printsConnectionTimeout);
    buildClients(std::nullopt);

    // Both peers live until the function returns, so neither disappears while the request is still
    // waiting on it.
    HangingConnectServer hanging;
    ScriptedHttpServer peer;
    std::optional<boost::json::object> data;
    QUrl url = peer.url(QStringLiteral("/slow"));
    if (phase == QLatin1String("connect")) {
        QVERIFY(hanging.isReady());
        url = hanging.url(QStringLiteral("http"), QStringLiteral("/slow"));
    } else if (phase == QLatin1String("send")) {
        peer.setAnswer("/slow", ScriptedAnswer::misbehave(Behaviour::NeverReadBody));
        // At 32 MiB the body is meant to exceed what the socket buffers take in. A small body
        // would count as sent even though the peer never reads it, and the row would then test the
        // receive phase.
        data = boost::json::object{{"blob", std::string(32 * 1024 * 1024, 'x')}};
    } else if (phase == QLatin1String("receive")) {
        peer.setAnswer("/slow", ScriptedAnswer::misbehave(Behaviour::NeverAnswer));
        // A body shows the connection open; without one, plain HTTP gives no sign of it.
        data = boost::json::object{{"user_id", "7"}};
    } else {
        // Listening obtains a free port number. The server is destroyed at the end of this block,
        // so nothing accepts connections there when the request goes out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(closed.serverPort()));
    }

    // Capturing has to begin before the request does, or an early line would be missed.
    ConsoleCapture console;
    auto result = watchFuture(service<DioApiServices>().postRequest(url, data), this);
    QTRY_VERIFY_WITH_TIMEOUT(result->ended, 15000);
    QCOMPARE(
        resultText(*result->value),
        QStringLiteral(
            R"({"success":false,"message":"Send timeout in connection with API server","code":500})"));
    QCOMPARE(console.lines().contains(QStringLiteral("Connection Timeout")),
             printsConnectionTimeout);
}

void TestRequestFailures::untrustedCertificateIsRefused()
{
    buildClients(std::nullopt);
    ScriptedHttpServer untrusted(m_harness->ca.untrustedServerConfiguration());
    // If the certificate were accepted, the upload would get a good answer and the checks below
    // would fail.
    untrusted.setAnswer("/upload", ScriptedAnswer::json("{}"));
    const QUrl url = untrusted.url(QStringLiteral("/upload"), QStringLiteral("localhost"));

    auto viaApi = watchFuture(service<DioApiServices>().postRequest(url), this);
    QTRY_VERIFY(viaApi->ended);
    QCOMPARE(
        resultText(*viaApi->value),
        QStringLiteral(
            R"({"success":false,"message":"Send timeout in connection with API server","code":500})"));

    // The same refusal through the storage client arrives as an exception with its kind, not as an
    // error object.
    auto viaStorage =
        watchFuture(service<DioStorageBoxClientNetwork>().currentClient().post(url), this);
    QTRY_VERIFY(viaStorage->ended);
    const auto failure = viaStorage->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::Other);
    // The connection has to be given up before any HTTP request reaches the server.
    QVERIFY(untrusted.requests().isEmpty());
    // OpenSSL refuses the certificate within the handshake; Schannel checks it once the handshake
    // is through, so there the server sees a connection closed unused.
    if (QSslSocket::activeBackend() == QLatin1String("schannel"))
        QTRY_VERIFY(untrusted.connectionCount() > 0);
    else
        QTRY_VERIFY(untrusted.failedHandshakeCount() > 0);
}

QTEST_MAIN(TestRequestFailures)
#include "tst_request_failures.moc"
