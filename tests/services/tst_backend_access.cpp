// The two configured clients, the request service and the repository against scripted peers
// on 127.0.0.1: headers, session expiry, error results, time-outs, TLS trust and uploads.
#include "app/setup_dependencies.h"
#include "peers/hanging_connect_server.h"
#include "peers/multipart_form_reader.h"
#include "platform/errors/format_exception.h"
#include "platform/http/http_failure.h"
#include "platform/log/debug_print.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/registry/service_registry.h"
#include "providers/auth_provider.h"
#include "repositories/local_repository.h"
#include "repositories/network_repository.h"
#include "services/networks/dio_api_services.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "support/app_harness.h"
#include "support/console_capture.h"
#include "support/future_outcome.h"

#include "platform/errors/state_error.h"
#include "platform/messages/messenger_host.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;
using Behaviour = ScriptedAnswer::Behaviour;

namespace {

// Hands out the object held by the service registry by reference. The tests rely on getting the
// same object each time: buildClients sets up a client through one call, and later calls send
// through it or inspect it.
template <typename T> T& service()
{
    return serviceLocatorInstance().get<T>();
}

// Flattens the body variant into one string that QCOMPARE can compare and print. JSON is
// serialised compactly in the object's own key order, so the expected strings must list their keys
// in that order. The "text:" prefix keeps plain text apart from JSON: a JSON 1 gives "1", a text 1
// gives "text:1".
QString resultText(const HttpResponseBody& body)
{
    if (const auto* value = std::get_if<boost::json::value>(&body))
        return QString::fromStdString(boost::json::serialize(*value));
    if (const auto* text = std::get_if<QString>(&body))
        return QStringLiteral("text:") + *text;
    // Reached when the body holds neither JSON nor text, as for a 2xx answer with an empty JSON
    // body.
    return QStringLiteral("<absent>");
}

} // namespace

// Each test builds the two clients, scripts what the local peers answer, sends a request through
// the repository or a service, and then checks both the caller's outcome and what the peers
// recorded. The peers are reset before each test, but the clients live in the registry and stay
// from one test to the next, so a test that needs a certain token must call buildClients itself.
class TestBackendAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void clientsHoldNothingBeforeTheSplashBuildsThem();
    void apiHeadersBeforeAndAfterSignIn();
    void tokenStaysWithTheBackend();
    void unsetHostsSendNothing();
    void storageClientHeadersAndMultipartUpload();
    void uploadAddressPercentEncodesTheStorageNumber_data();
    void uploadAddressPercentEncodesTheStorageNumber();
    void uploadStatuses_data();
    void uploadStatuses();
    void errorResults_data();
    void errorResults();
    void timeoutsThroughTheRequestService_data();
    void timeoutsThroughTheRequestService();
    void uploadWithoutAnswerFailsAfterItsTimeout_data();
    void uploadWithoutAnswerFailsAfterItsTimeout();
    void untrustedCertificateIsRefused();
    void forbiddenOnTheApiClientEndsTheSession();
    void forbiddenOnTheStorageClientIsAnOrdinaryFailure();
    void rebuildDoesNotDisturbARunningRequest();
    void loginRequest();
    void debugLogShowsNoSecret();

private:
    void buildClients(const std::optional<QString>& token);

    // Created once in initTestCase and shared by all tests. Tests that need other hosts copy its
    // configuration instead of changing it.
    std::unique_ptr<AppHarness> m_harness;
};

// A failed check here makes QtTest skip all the test functions, so a broken certificate authority
// is reported once with its own error text and not as a row of unclear TLS failures.
void TestBackendAccess::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

// QtTest calls this before each test function and again before each data row. Checks such as an
// empty request list depend on it, because earlier tests send to the same peers.
void TestBackendAccess::init()
{
    m_harness->resetPeers();
}

// Replaces both registry clients. The token is fixed when the API client is built, so signing in
// or out means building again; std::nullopt gives a client that sends no token header. The storage
// client takes no token at all.
void TestBackendAccess::buildClients(const std::optional<QString>& token)
{
    service<DioClientNetwork>().initializeDioClientNetwork(token);
    service<DioStorageBoxClientNetwork>().initializeDioStorageBoxClientNetwork();
}

// Runs first (alphabetical slot order is not used by QtTest; declaration order is).
void TestBackendAccess::clientsHoldNothingBeforeTheSplashBuildsThem()
{
    // Both pointers are null only until some test calls buildClients, and each later test does.
    // This test must therefore stay the first slot declared in the class.
    QVERIFY(!service<DioClientNetwork>().client);
    QVERIFY(!service<DioStorageBoxClientNetwork>().client);
    // A request before the client exists becomes the error result, not a crash.
    auto outcome =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("7")), this);
    // The answer arrives through the event loop, which this macro keeps running while it polls.
    // The outcome's value may only be read once ended is true.
    QTRY_VERIFY(outcome->ended);
    QCOMPARE(
        resultText(*outcome->value),
        QStringLiteral(R"({"success":false,"message":"Unexpected error occurred","code":500})"));
    // No recorded request shows that the code 500 was made up locally and did not come from the
    // backend.
    QVERIFY(m_harness->backend->requests().isEmpty());
}

// Sends the same request twice with a rebuild in between, so that the token is the only difference
// between the two clients.
void TestBackendAccess::apiHeadersBeforeAndAfterSignIn()
{
    buildClients(std::nullopt);
    auto before =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("7")), this);
    QTRY_VERIFY(before->ended);
    RecordedRequest request = m_harness->backend->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/app/image_check_desktop"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(!request.hasHeader("token"));
    QCOMPARE(request.body, QByteArray(R"({"user_id":"7"})"));
    // The length counts the bytes of the serialised body: {"user_id":"7"} gives 15.
    QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));

    buildClients(QStringLiteral("session-abc"));
    auto after =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("7")), this);
    QTRY_VERIFY(after->ended);
    request = m_harness->backend->lastRequest();
    QCOMPARE(request.header("token"), QByteArray("session-abc"));
    // A header sent twice could still pass a check of its value, so the number of occurrences is
    // checked as well.
    QCOMPARE(request.headerCount("Content-Type"), 1);
    QVERIFY(!request.hasHeader("Authorization"));
}

// Capture and support requests leave through the client that carries the session token but go to
// other hosts. Each peer keeps its own recording, so the two requests can run side by side and
// finish in either order.
void TestBackendAccess::tokenStaysWithTheBackend()
{
    buildClients(QStringLiteral("session-abc"));
    auto capture = watchFuture(service<NetworkRepository>().getCameraImageApi(), this);
    auto support = watchFuture(service<NetworkRepository>().sendHelpAndSupportApi(
                                   QStringLiteral("d"), QStringLiteral("t")),
                               this);
    QTRY_VERIFY(capture->ended && support->ended);
    QVERIFY(capture->value && capture->value->success == true);
    QVERIFY(!m_harness->capture->lastRequest().hasHeader("token"));
    QVERIFY(m_harness->capture->lastRequest().body.isEmpty());
    const RecordedRequest supportRequest = m_harness->support->lastRequest();
    QVERIFY(!supportRequest.hasHeader("token"));
    // The arguments are the text first and the subject second: the call with "d" and "t" arrives
    // as subject "t" and text "d". Swapping them compiles without a warning, as both are strings.
    QCOMPARE(supportRequest.body, QByteArray(R"({"subject":"t","text":"d"})"));
    QCOMPARE(support->value->message, std::optional<QString>(QStringLiteral("Danke, gesendet.")));
}

// An unset host must not fall back to the client's base address (the backend's), where the
// request and the session token would go to the wrong server.
void TestBackendAccess::unsetHostsSendNothing()
{
    buildClients(QStringLiteral("session-abc"));
    // A copy, so that clearing the hosts does not reach the harness configuration used by the
    // other tests.
    AppConfig config = m_harness->config;
    config.backendHost.clear();
    config.supportHost.clear();
    config.uploadHost.clear();
    // A separate repository sees the emptied hosts, while the request service and the storage
    // client stay those of the registry, with the session token still set on the API client. Only
    // the host is different from a normal call.
    NetworkRepository repository(config, service<DioApiServices>(),
                                 service<DioStorageBoxClientNetwork>());

    auto check = watchFuture(repository.imgCheckStatus(QStringLiteral("7")), this);
    auto support = watchFuture(
        repository.sendHelpAndSupportApi(QStringLiteral("d"), QStringLiteral("t")), this);
    auto upload = watchFuture(
        repository.uploadImageDio(QByteArray("AAAA"), QStringLiteral("L-1"), QStringLiteral("P1")),
        this);
    // All three calls must end by themselves. A call that waited for a host would make this check
    // time out.
    QTRY_VERIFY(check->ended && support->ended && upload->ended);

    QVERIFY(check->value);
    QCOMPARE(resultText(*check->value),
             QStringLiteral(R"({"success":false,"message":"Unexpected error occurred",)"
                            R"("code":500})"));
    QVERIFY(support->value);
    QCOMPARE(support->value->message,
             std::optional<QString>(QStringLiteral("Unexpected error occurred")));
    QVERIFY(support->value->success != true);
    // The upload's result is a bare status number with no room for a message, so the failure
    // reaches the caller as an exception, while the two calls above return an error result.
    QVERIFY(upload->errorAs<StateError>());
    QVERIFY(m_harness->backend->requests().isEmpty());
    QVERIFY(m_harness->storage->requests().isEmpty());
    QVERIFY(m_harness->support->requests().isEmpty());
}

// Uploads the same image twice, because only a second request can show that the multipart boundary
// is new each time.
void TestBackendAccess::storageClientHeadersAndMultipartUpload()
{
    buildClients(QStringLiteral("session-abc"));
    QByteArray jpeg;
    // The JPEG bytes come back through the pointer argument. They are passed to the upload as
    // base64, and the part that arrives must hold the decoded bytes again.
    const QByteArray answer = AppHarness::captureAnswer(&jpeg);
    const QByteArray base64 = jpeg.toBase64();

    QByteArrayList boundaries;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto upload = watchFuture(service<NetworkRepository>().uploadImageDio(
                                      base64, QStringLiteral("L-100"), QStringLiteral("P3")),
                                  this);
        QTRY_VERIFY(upload->ended);
        QCOMPARE(upload->value, std::optional<int>(200));
        const RecordedRequest request = m_harness->storage->lastRequest();
        QCOMPARE(request.target, QByteArray("/upload?lager=L-100"));
        QCOMPARE(request.header("x-api-key"), m_harness->config.storageApiKey.toUtf8());
        QCOMPARE(request.header("Accept"), QByteArray("*/*"));
        QVERIFY(!request.hasHeader("token"));
        QCOMPARE(request.headerCount("Content-Type"), 1);
        // The length has to cover the whole multipart body, with boundary lines and part headers,
        // and not just the image.
        QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));
        const auto parsed = MultipartFormReader::read(request.header("Content-Type"), request.body);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        // This must come before the checks on parts[0]: a failed QCOMPARE leaves the function, so
        // the index below is never out of range.
        QCOMPARE(parsed.parts.size(), 1);
        QCOMPARE(parsed.parts[0].name, QStringLiteral("image"));
        // The file name is the third upload argument with ".jpg" added, so "P3" becomes "P3.jpg".
        QCOMPARE(parsed.parts[0].fileName, std::optional<QString>("P3.jpg"));
        QCOMPARE(parsed.parts[0].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parsed.parts[0].content, jpeg);
        boundaries << parsed.boundary;
    }
    QVERIFY(boundaries[0] != boundaries[1]);

    // Text that is not base64 never reaches the network.
    const int sent = m_harness->storage->requests().size();
    auto bad = watchFuture(service<NetworkRepository>().uploadImageDio(
                               "not base64!", QStringLiteral("L"), QStringLiteral("P1")),
                           this);
    QTRY_VERIFY(bad->ended);
    QVERIFY(bad->errorAs<FormatException>());
    // The two uploads above are already recorded, so the count before and after is compared
    // instead of expecting an empty list.
    QCOMPARE(m_harness->storage->requests().size(), sent);
}

void TestBackendAccess::uploadAddressPercentEncodesTheStorageNumber_data()
{
    QTest::addColumn<QString>("lager");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("letters and digits")
        << QStringLiteral("AB12") << QByteArray("/upload?lager=AB12");
    // A raw ampersand would end the parameter, and the server would read the number as "A 1"
    // followed by a second parameter "B". Encoded, the space becomes %20 and the ampersand %26.
    QTest::newRow("space and ampersand")
        << QStringLiteral("A 1&B") << QByteArray("/upload?lager=A%201%26B");
    // Each of these characters has a meaning in an address: a raw # would cut off the rest as a
    // fragment, and many servers read a raw + as a space.
    QTest::newRow("query specials")
        << QStringLiteral("x=1+2#3?") << QByteArray("/upload?lager=x%3D1%2B2%233%3F");
    // Encoding works on the UTF-8 bytes, so the single letter ä turns into the two escapes %C3 and
    // %A4.
    QTest::newRow("umlaut") << QStringLiteral("Lä") << QByteArray("/upload?lager=L%C3%A4");
}

void TestBackendAccess::uploadAddressPercentEncodesTheStorageNumber()
{
    QFETCH(QString, lager);
    buildClients(std::nullopt);
    // The image text has to be valid base64, or the upload would fail before sending and leave no
    // target to compare. "QUJD" decodes to the three bytes "ABC".
    auto upload = watchFuture(
        service<NetworkRepository>().uploadImageDio("QUJD", lager, QStringLiteral("P1")), this);
    QTRY_VERIFY(upload->ended);
    QTEST(m_harness->storage->lastRequest().target, "target");
}

void TestBackendAccess::uploadStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("200") << 200 << true;
    // The caller gets the actual status, not a fixed 200 for every success.
    QTest::newRow("201 is returned") << 201 << true;
    QTest::newRow("403 is an ordinary failure") << 403 << false;
    QTest::newRow("500 fails") << 500 << false;
}

void TestBackendAccess::uploadStatuses()
{
    QFETCH(int, status);
    QFETCH(bool, succeeds);
    buildClients(std::nullopt);
    m_harness->storage->setAnswer("/upload", ScriptedAnswer::json("{}", status));
    auto upload = watchFuture(service<NetworkRepository>().uploadImageDio(
                                  "QUJD", QStringLiteral("L"), QStringLiteral("P1")),
                              this);
    QTRY_VERIFY(upload->ended);
    // Matters most for the 403 row: on the API client that status cancels the caller's future,
    // while here the caller must get an ordinary failure.
    QCOMPARE(upload->cancelled, false);
    if (succeeds) {
        QCOMPARE(upload->value, std::optional<int>(status));
    } else {
        // An answer with an error status is a BadResponse and carries that status. Uploads that
        // get no answer at all end with kind Other and no status.
        const auto failure = upload->errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpFailureKind::BadResponse);
        QCOMPARE(failure->statusCode(), std::optional<int>(status));
    }
}

// The rows cover how a body is decoded on success and which message each error status gets. There
// is no row for 403, because on this client it ends the session and the caller gets no result to
// compare.
void TestBackendAccess::errorResults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QByteArray json = "application/json";
    // Builds the expected error text, so that error("Not found", 404) gives
    // {"success":false,"message":"Not found","code":404}.
    auto error = [](const char* message, int code) {
        return QStringLiteral(R"({"success":false,"message":"%1","code":%2})")
            .arg(QLatin1String(message))
            .arg(code);
    };
    QTest::newRow("2xx object") << 200 << json << QByteArray(R"({"a":1})")
                                << QStringLiteral(R"({"a":1})");
    QTest::newRow("2xx text") << 200 << QByteArray("text/plain") << QByteArray("hallo")
                              << QStringLiteral("text:hallo");
    // An empty body counts as no data, even though it is not valid JSON, and does not become an
    // error result.
    QTest::newRow("2xx empty JSON") << 200 << json << QByteArray() << QStringLiteral("<absent>");
    // A type ending in +json is decoded like application/json. Treated as text, the result would
    // be "text:[1]".
    QTest::newRow("2xx vendor JSON type") << 200 << QByteArray("application/problem+json")
                                          << QByteArray("[1]") << QStringLiteral("[1]");
    // 400 and 401 share one message, so only the code tells them apart.
    QTest::newRow("400") << 400 << json << QByteArray("{}") << error("Unauthorised request", 400);
    QTest::newRow("401") << 401 << json << QByteArray("{}") << error("Unauthorised request", 401);
    QTest::newRow("404") << 404 << json << QByteArray("{}") << error("Not found", 404);
    QTest::newRow("408") << 408 << json << QByteArray("{}")
                         << error("Connection request timeout", 408);
    QTest::newRow("409") << 409 << json << QByteArray("{}")
                         << error("Error due to a conflict", 409);
    QTest::newRow("500") << 500 << json << QByteArray("{}") << error("Internal Server Error", 500);
    QTest::newRow("503") << 503 << json << QByteArray("{}") << error("Service unavailable", 503);
    // Statuses without a message of their own get the general text with the number put in.
    QTest::newRow("402") << 402 << json << QByteArray("{}")
                         << error("Received invalid status code: 402", 402);
    // The HTML body leaves no trace in the result: for an error status the message depends on the
    // status alone.
    QTest::newRow("502 with a text body")
        << 502 << QByteArray("text/html") << QByteArray("<html>bad gateway</html>")
        << error("Received invalid status code: 502", 502);
}

void TestBackendAccess::errorResults()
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
    QVERIFY(result->value);
    QTEST(resultText(*result->value), "expected");
}

// All four rows expect the same error result, so the console line is the only outward sign that
// tells a connect time-out from the other failures.
void TestBackendAccess::timeoutsThroughTheRequestService_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("printsConnectionTimeout");
    QTest::newRow("connect") << QStringLiteral("connect") << true;
    QTest::newRow("send") << QStringLiteral("send") << false;
    QTest::newRow("receive") << QStringLiteral("receive") << false;
    QTest::newRow("refused") << QStringLiteral("refused") << false;
}

void TestBackendAccess::timeoutsThroughTheRequestService()
{
    QFETCH(QString, phase);
    QFETCH(bool, printsConnectionTimeout);
    buildClients(std::nullopt);

    // Both servers are locals of the test function, so they stay up until the request has ended.
    // The address points to the scripted peer unless the connect or refused branch replaces it.
    HangingConnectServer hanging;
    ScriptedHttpServer peer;
    std::optional<boost::json::object> data;
    QUrl url = peer.url(QStringLiteral("/slow"));
    if (phase == QLatin1String("connect")) {
        QVERIFY(hanging.isReady());
        url = hanging.url(QStringLiteral("http"), QStringLiteral("/slow"));
    } else if (phase == QLatin1String("send")) {
        peer.setAnswer("/slow", ScriptedAnswer::misbehave(Behaviour::NeverReadBody));
        // 32 MiB is far more than the socket buffers take. A small body would fit into them and
        // count as sent although the peer never reads, and the send time-out would not be reached.
        data = boost::json::object{{"blob", std::string(32 * 1024 * 1024, 'x')}};
    } else if (phase == QLatin1String("receive")) {
        peer.setAnswer("/slow", ScriptedAnswer::misbehave(Behaviour::NeverAnswer));
        // A body shows the connection open; without one, plain HTTP gives no sign of it.
        data = boost::json::object{{"user_id", "7"}};
    } else {
        // Listening without a port number makes the system pick a free one. The server is
        // destroyed at the end of this block, so nothing listens there when the request goes out
        // and the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(closed.serverPort()));
    }

    // Must exist before the request starts, so that no line printed along the way is missed.
    ConsoleCapture console;
    auto result = watchFuture(service<DioApiServices>().postRequest(url, data), this);
    // The macro's default wait of five seconds is raised to leave room for the clients' own
    // time-outs.
    QTRY_VERIFY_WITH_TIMEOUT(result->ended, 15000);
    QCOMPARE(
        resultText(*result->value),
        QStringLiteral(
            R"({"success":false,"message":"Send timeout in connection with API server","code":500})"));
    // Compares both ways: the line must appear in the connect row and must be missing in the
    // others.
    QCOMPARE(console.lines().contains(QStringLiteral("Connection Timeout")),
             printsConnectionTimeout);
}

void TestBackendAccess::uploadWithoutAnswerFailsAfterItsTimeout_data()
{
    QTest::addColumn<QString>("phase");
    QTest::newRow("connect") << QStringLiteral("connect");
    QTest::newRow("receive") << QStringLiteral("receive");
}

// The operator's progress dialog waits on this future: it must end, as a failure without an
// answer, once the storage client's time-out has passed.
void TestBackendAccess::uploadWithoutAnswerFailsAfterItsTimeout()
{
    QFETCH(QString, phase);
    buildClients(std::nullopt);
    HangingConnectServer hanging;
    AppConfig config = m_harness->config;
    if (phase == QLatin1String("connect")) {
        QVERIFY(hanging.isReady());
        // The upload host is given as host and port without a scheme. Only this copy points to the
        // hanging server; the storage client is still the one from the registry.
        config.uploadHost = QStringLiteral("127.0.0.1:%1").arg(hanging.port());
    } else {
        m_harness->storage->setAnswer("/upload", ScriptedAnswer::misbehave(Behaviour::NeverAnswer));
    }
    NetworkRepository repository(config, service<DioApiServices>(),
                                 service<DioStorageBoxClientNetwork>());

    ConsoleCapture console;
    QElapsedTimer clock;
    clock.start();
    auto upload = watchFuture(
        repository.uploadImageDio(QByteArray("AAAA"), QStringLiteral("L-1"), QStringLiteral("P1")),
        this);
    QTRY_VERIFY_WITH_TIMEOUT(upload->ended, 15000);
    // A lower bound proves that the upload really waited and did not fail at once for some other
    // reason. The 100 ms are slack for coarse timers: with a time-out of 1000 ms, anything from
    // 900 ms on passes.
    QVERIFY(clock.elapsed() >= AppHarness::shortTimeouts().receive.count() - 100);
    const auto failure = upload->errorAs<HttpFailure>();
    QVERIFY(failure);
    // Without an answer there is no status to report, which is how a caller can tell this from a
    // refused upload.
    QCOMPARE(failure->kind(), HttpFailureKind::Other);
    QVERIFY(!failure->statusCode());
    QCOMPARE(console.lines().contains(QStringLiteral("Connection Timeout")),
             phase == QLatin1String("connect"));
}

// Tries both clients against the same server, because each is set up on its own and could treat
// certificates differently. The request service turns the failure into an error result, while the
// bare storage client passes it on as an exception.
void TestBackendAccess::untrustedCertificateIsRefused()
{
    buildClients(std::nullopt);
    ScriptedHttpServer untrusted(m_harness->ca.untrustedServerConfiguration());
    untrusted.setAnswer("/upload", ScriptedAnswer::json("{}"));
    const QUrl url = untrusted.url(QStringLiteral("/upload"), QStringLiteral("localhost"));

    auto viaApi = watchFuture(service<DioApiServices>().postRequest(url), this);
    QTRY_VERIFY(viaApi->ended);
    QCOMPARE(
        resultText(*viaApi->value),
        QStringLiteral(
            R"({"success":false,"message":"Send timeout in connection with API server","code":500})"));

    auto viaStorage =
        watchFuture(service<DioStorageBoxClientNetwork>().currentClient().post(url), this);
    QTRY_VERIFY(viaStorage->ended);
    const auto failure = viaStorage->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::Other);
    QVERIFY(untrusted.requests().isEmpty());
    // An empty request list alone would also fit a client that never connected. The failed
    // handshake shows that the connection was opened and then broken off during TLS.
    QVERIFY(untrusted.failedHandshakeCount() > 0);
}

void TestBackendAccess::forbiddenOnTheApiClientEndsTheSession()
{
    auto app = m_harness->startApp();
    // The app starts with just the login route. With a second route on top, the later check can
    // only pass if the whole stack is replaced; without it, the stack would already look right
    // before the request.
    app->navigator()->pushNamed(QStringLiteral("support"));
    QCOMPARE(app->navigator()->routeCount(), 2);
    buildClients(QStringLiteral("session-abc"));
    m_harness->backend->setAnswer("/app/image_check_desktop", ScriptedAnswer::json("{}", 403));

    // The spy records only what is emitted after it is created, so it has to be set up before the
    // request.
    QSignalSpy bars(app->messenger(), &MessengerHost::barShown);
    auto result =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("7")), this);
    QTRY_COMPARE(app->navigator()->routeNames(), QStringList{QStringLiteral("login")});
    QTRY_COMPARE(bars.size(), 1);
    QCOMPARE(bars[0][0].toString(),
             QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden"));
    QCOMPARE(app->messenger()->currentBar()->duration, 5000ms);
    QVERIFY(!app->messenger()->currentBar()->floating);
    // The caller is never resumed with a value or an error.
    QTRY_VERIFY(result->ended);
    // The future ends as cancelled, so code waiting on it simply stops and cannot show an error of
    // its own next to the session message.
    QVERIFY(result->cancelled);
    QVERIFY(!result->value && !result->error);
}

void TestBackendAccess::forbiddenOnTheStorageClientIsAnOrdinaryFailure()
{
    auto app = m_harness->startApp();
    buildClients(std::nullopt);
    m_harness->storage->setAnswer("/upload", ScriptedAnswer::json("{}", 403));
    QSignalSpy bars(app->messenger(), &MessengerHost::barShown);
    auto upload = watchFuture(service<NetworkRepository>().uploadImageDio(
                                  "QUJD", QStringLiteral("L"), QStringLiteral("P1")),
                              this);
    QTRY_VERIFY(upload->ended);
    QVERIFY(upload->errorAs<HttpFailure>());
    // This is the check that tells: the route stack is just login from the start, so it would look
    // the same after a session end, but the message bar would have appeared.
    QCOMPARE(bars.size(), 0);
    QCOMPARE(app->navigator()->routeNames(), QStringList{QStringLiteral("login")});
}

void TestBackendAccess::rebuildDoesNotDisturbARunningRequest()
{
    buildClients(QStringLiteral("first"));
    ScriptedAnswer slow = ScriptedAnswer::json(R"({"ok":true})");
    // Keeps the first request unanswered long enough for the second client to be built while it is
    // still running.
    slow.delay = 300ms;
    m_harness->backend->setAnswer("/app/image_check_desktop", slow);
    // Kept only to compare addresses. It must not be dereferenced after the rebuild, when the
    // object behind it may be gone.
    const auto* firstClient = service<DioClientNetwork>().client.get();
    auto running =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("1")), this);
    buildClients(QStringLiteral("second"));
    QVERIFY(service<DioClientNetwork>().client.get() != firstClient);
    QTRY_VERIFY(running->ended);
    QCOMPARE(resultText(*running->value), QStringLiteral(R"({"ok":true})"));
    // The running request keeps the token it was started with, even though the registry already
    // holds the client for the second one.
    QCOMPARE(m_harness->backend->lastRequest().header("token"), QByteArray("first"));
}

void TestBackendAccess::loginRequest()
{
    buildClients(std::nullopt);
    AuthProvider auth(service<DioClientNetwork>(), service<LocalRepository>());
    // The password is the first argument and the user name the second, the reverse of their order
    // in the Authorization header.
    auto ok =
        watchFuture(auth.loginProvider(QStringLiteral("pä:ss"), QStringLiteral("jörg")), this);
    QTRY_VERIFY(ok->ended);
    // Two levels are checked: the future must have delivered a value, and that value must hold a
    // login result. A refused sign-in passes the first check and fails the second.
    QVERIFY(ok->value && *ok->value);
    QCOMPARE((*ok->value)->data->userId, 42);
    const RecordedRequest request = m_harness->backend->lastRequest();
    QCOMPARE(request.target, QByteArray("/app/login_auth"));
    QVERIFY(request.body.isEmpty());
    // Name and password are joined by a colon and turned into UTF-8 before base64. The colon
    // inside the password does no harm, since the name ends at the first one.
    QCOMPARE(request.header("Authorization"),
             "Basic " + QStringLiteral("jörg:pä:ss").toUtf8().toBase64());

    // A failed sign-in yields no result; the next request carries no credentials.
    m_harness->backend->setAnswer("/app/login_auth", ScriptedAnswer::json("{}", 401));
    ConsoleCapture console;
    auto refused = watchFuture(auth.loginProvider(QString(), QString()), this);
    QTRY_VERIFY(refused->ended);
    QVERIFY(refused->value && !*refused->value);
    QCOMPARE(m_harness->backend->lastRequest().header("Authorization"),
             "Basic " + QByteArray(":").toBase64());
    QVERIFY(console.text().contains(QStringLiteral("Exception caught: ")));
    auto next = watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("1")), this);
    QTRY_VERIFY(next->ended);
    // Shows that the credentials belong to the login request alone and are not left behind as a
    // default header on the shared client.
    QVERIFY(!m_harness->backend->lastRequest().hasHeader("Authorization"));
}

// Runs a login, a status check and an upload, so that the password, the session token and the
// storage key have each been in use before the console text is searched for them.
void TestBackendAccess::debugLogShowsNoSecret()
{
    const QString password = QStringLiteral("geheim12345");
    const QByteArray token = "tok-9f8e7d6c5b4a";
    m_harness->backend->setAnswer("/app/login_auth",
                                  ScriptedAnswer::json(AppHarness::loginAnswer(42, token)));
    // Starts before the clients are built, so anything printed during their setup is searched too.
    ConsoleCapture console;
    buildClients(std::nullopt);
    AuthProvider auth(service<DioClientNetwork>(), service<LocalRepository>());
    auto login = watchFuture(auth.loginProvider(password, QStringLiteral("demo_op1")), this);
    QTRY_VERIFY(login->ended);
    buildClients(QString::fromUtf8(token));
    auto check =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("42")), this);
    auto upload = watchFuture(service<NetworkRepository>().uploadImageDio(
                                  "QUJD", QStringLiteral("L"), QStringLiteral("P1")),
                              this);
    QTRY_VERIFY(check->ended && upload->ended);

    const QString log = console.text();
    // The Authorization header carries the password only in base64, where a search for the plain
    // word would miss it. The encoded form is therefore looked for separately.
    const QString credentials =
        QString::fromLatin1((QStringLiteral("demo_op1:") + password).toUtf8().toBase64());
    for (const QString& secret :
         {password, credentials, QString::fromUtf8(token), m_harness->config.storageApiKey})
        QVERIFY2(!log.contains(secret),
                 qPrintable(QStringLiteral("log shows a secret: ") + secret));

    if (!DebugPrint::enabled()) {
        // Builds without debug logging print no traffic at all.
        for (const char* trafficLine : {"*** Request ***", "*** Response ***",
                                        "*** HttpFailure ***", "/app/login_auth", "/upload"})
            QVERIFY2(!log.contains(QLatin1String(trafficLine)), trafficLine);
        // QSKIP leaves the function, so the checks below run only with debug logging on. The
        // search for secrets above has already been done in both kinds of build.
        QSKIP("The traffic log exists only in builds with debug logging");
    }
    // Guards the check above: the requests were logged, only without their secrets.
    QVERIFY2(log.contains(QStringLiteral("/app/login_auth")), "the traffic log is empty");
    QVERIFY2(log.contains(QStringLiteral("/upload")), "the upload is not logged");
}

// Supplies main with the application object whose event loop the futures need. The moc include
// after it is required because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(TestBackendAccess)
#include "tst_backend_access.moc"
