// The API client, the request service and the repository against scripted peers on
// 127.0.0.1: nothing before the splash builds the client, its headers before and after sign-in,
// the token kept to the backend, unset hosts, a rebuild during a request, the sign-in request,
// a 403 ending the session, and a debug log without secrets.
#include "backend_access_fixture.h"
#include "platform/errors/state_error.h"
#include "platform/log/debug_print.h"
#include "platform/messages/messenger_host.h"
#include "platform/navigation/navigation_stack.h"
#include "providers/auth_provider.h"
#include "repositories/local_repository.h"
#include "repositories/network_repository.h"
#include "services/networks/dio_api_services.h"
#include "support/console_capture.h"
#include "support/future_outcome.h"

#include <QtTest>

using namespace std::chrono_literals;

// QObject has to be the first base for moc; the fixture adds the harness, service() and
// buildClients(). The harness is created once, so clients built by one function are still there in
// the next. That is why the check for missing clients comes first and the later functions build
// the clients they need, with or without a token.
class TestApiClient : public QObject, private BackendAccessFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void clientsHoldNothingBeforeTheSplashBuildsThem();
    void apiHeadersBeforeAndAfterSignIn();
    void tokenStaysWithTheBackend();
    void unsetHostsSendNothing();
    void forbiddenOnTheApiClientEndsTheSession();
    void rebuildDoesNotDisturbARunningRequest();
    void loginRequest();
    void debugLogShowsNoSecret();
};

void TestApiClient::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestApiClient::init()
{
    // Resets recorded requests and scripted answers only; the HTTP clients are not rebuilt here.
    m_harness->resetPeers();
}

// Runs first (alphabetical slot order is not used by QtTest; declaration order is).
void TestApiClient::clientsHoldNothingBeforeTheSplashBuildsThem()
{
    QVERIFY(!service<DioClientNetwork>().client);
    QVERIFY(!service<DioStorageBoxClientNetwork>().client);
    // A request before the client exists becomes the error result, not a crash.
    auto outcome =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("7")), this);
    QTRY_VERIFY(outcome->ended);
    // Compared as text, which also fixes the order of the keys, since Boost.JSON keeps the order
    // of insertion.
    QCOMPARE(
        resultText(*outcome->value),
        QStringLiteral(R"({"success":false,"message":"Unexpected error occurred","code":500})"));
    // Shows that the error result was made on this side and did not come from the peer.
    QVERIFY(m_harness->backend->requests().isEmpty());
}

void TestApiClient::apiHeadersBeforeAndAfterSignIn()
{
    // No token means that the header is absent, not that it is sent empty.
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
    // The length counts bytes: the body {"user_id":"7"} has 15.
    QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));

    // Building again replaces the headers of the first round, so the token appears and
    // Content-Type is still sent only once.
    buildClients(QStringLiteral("session-abc"));
    auto after =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("7")), this);
    QTRY_VERIFY(after->ended);
    request = m_harness->backend->lastRequest();
    QCOMPARE(request.header("token"), QByteArray("session-abc"));
    QCOMPARE(request.headerCount("Content-Type"), 1);
    QVERIFY(!request.hasHeader("Authorization"));
}

void TestApiClient::tokenStaysWithTheBackend()
{
    buildClients(QStringLiteral("session-abc"));
    // Both requests run at the same time and go to different peers, neither of which is the
    // backend. The clients hold a token by now, so its absence there is a real result.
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
    // The description is the first argument and the title the second: "d" arrives as "text" and
    // "t" as "subject".
    QCOMPARE(supportRequest.body, QByteArray(R"({"subject":"t","text":"d"})"));
    QCOMPARE(support->value->message, std::optional<QString>(QStringLiteral("Danke, gesendet.")));
}

// An unset host must not fall back to the client's base address (the backend's), where the
// request and the session token would go to the wrong server.
void TestApiClient::unsetHostsSendNothing()
{
    buildClients(QStringLiteral("session-abc"));
    // A copy, so the harness keeps its hosts for the tests that follow. The repository below uses
    // the changed copy with the same shared clients, which still hold the token.
    AppConfig config = m_harness->config;
    config.backendHost.clear();
    config.supportHost.clear();
    config.uploadHost.clear();
    NetworkRepository repository(config, service<DioApiServices>(),
                                 service<DioStorageBoxClientNetwork>());

    auto check = watchFuture(repository.imgCheckStatus(QStringLiteral("7")), this);
    auto support = watchFuture(
        repository.sendHelpAndSupportApi(QStringLiteral("d"), QStringLiteral("t")), this);
    auto upload = watchFuture(
        repository.uploadJpeg(QByteArray(3, '\0'), QStringLiteral("L-1"), QStringLiteral("P1")),
        this);
    QTRY_VERIFY(check->ended && support->ended && upload->ended);

    QVERIFY(check->value);
    QCOMPARE(resultText(*check->value),
             QStringLiteral(R"({"success":false,"message":"Unexpected error occurred",)"
                            R"("code":500})"));
    QVERIFY(support->value);
    QCOMPARE(support->value->message,
             std::optional<QString>(QStringLiteral("Unexpected error occurred")));
    // Accepts both an absent flag and false; only a reported success would be wrong.
    QVERIFY(support->value->success != true);
    // The three calls report the same condition differently: the image check gives an error body,
    // the support call a message, and the upload ends with an exception.
    QVERIFY(upload->errorAs<StateError>());
    QVERIFY(m_harness->backend->requests().isEmpty());
    QVERIFY(m_harness->storage->requests().isEmpty());
    QVERIFY(m_harness->support->requests().isEmpty());
}

void TestApiClient::forbiddenOnTheApiClientEndsTheSession()
{
    auto app = m_harness->startApp();
    // Puts a second page above the login. With the login alone, the route names would be the same
    // before and after the session ends.
    app->navigator()->pushNamed(QStringLiteral("support"));
    QCOMPARE(app->navigator()->routeCount(), 2);
    buildClients(QStringLiteral("session-abc"));
    m_harness->backend->setAnswer("/app/image_check_desktop", ScriptedAnswer::json("{}", 403));

    // Connected before the request, so the bar cannot appear unnoticed. Exactly one is expected.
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
    // The future ends by cancellation, with neither value nor error, so the caller has no outcome
    // to act on after the session has ended.
    QVERIFY(result->cancelled);
    QVERIFY(!result->value && !result->error);
}

void TestApiClient::rebuildDoesNotDisturbARunningRequest()
{
    buildClients(QStringLiteral("first"));
    ScriptedAnswer slow = ScriptedAnswer::json(R"({"ok":true})");
    // Holds the first request open while the clients are built again.
    slow.delay = 300ms;
    m_harness->backend->setAnswer("/app/image_check_desktop", slow);
    // Kept for comparing addresses only and never dereferenced, since the rebuild replaces the
    // client.
    const auto* firstClient = service<DioClientNetwork>().client.get();
    auto running =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("1")), this);
    buildClients(QStringLiteral("second"));
    QVERIFY(service<DioClientNetwork>().client.get() != firstClient);
    QTRY_VERIFY(running->ended);
    QCOMPARE(resultText(*running->value), QStringLiteral(R"({"ok":true})"));
    // The request keeps the token it was started with and is not sent again with the new one.
    QCOMPARE(m_harness->backend->lastRequest().header("token"), QByteArray("first"));
}

void TestApiClient::loginRequest()
{
    buildClients(std::nullopt);
    AuthProvider auth(service<DioClientNetwork>(), service<LocalRepository>());
    // The password is the first argument and the user name the second.
    auto ok =
        watchFuture(auth.loginProvider(QStringLiteral("pä:ss"), QStringLiteral("jörg")), this);
    QTRY_VERIFY(ok->ended);
    QVERIFY(ok->value && *ok->value);
    // Two levels: the outer value says that the future delivered something, the inner one that the
    // sign-in gave a record.
    QCOMPARE((*ok->value)->data->userId, 42);
    const RecordedRequest request = m_harness->backend->lastRequest();
    QCOMPARE(request.target, QByteArray("/app/login_auth"));
    QVERIFY(request.body.isEmpty());
    // User and password are joined by a colon and encoded as UTF-8 before Base64. In Basic
    // authentication the first colon separates them, so the colon inside the password stays part
    // of it.
    QCOMPARE(request.header("Authorization"),
             "Basic " + QStringLiteral("jörg:pä:ss").toUtf8().toBase64());

    // A failed sign-in yields no result; the next request carries no credentials.
    m_harness->backend->setAnswer("/app/login_auth", ScriptedAnswer::json("{}", 401));
    ConsoleCapture console;
    auto refused = watchFuture(auth.loginProvider(QString(), QString()), this);
    QTRY_VERIFY(refused->ended);
    // A refused sign-in ends normally with an empty result, not with an exception for the caller.
    QVERIFY(refused->value && !*refused->value);
    // Even empty inputs produce the header: a lone colon, encoded as "Og==".
    QCOMPARE(m_harness->backend->lastRequest().header("Authorization"),
             "Basic " + QByteArray(":").toBase64());
    QVERIFY(console.text().contains(QStringLiteral("Exception caught: ")));
    auto next = watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("1")), this);
    QTRY_VERIFY(next->ended);
    // Sent through the same client as the sign-in, so credentials must belong to that one request
    // and not to the client's default headers.
    QVERIFY(!m_harness->backend->lastRequest().hasHeader("Authorization"));
}

void TestApiClient::debugLogShowsNoSecret()
{
    const QString password = QStringLiteral("geheim12345");
    const QByteArray token = "tok-9f8e7d6c5b4a";
    m_harness->backend->setAnswer("/app/login_auth",
                                  ScriptedAnswer::json(AppHarness::loginAnswer(42, token)));
    // Starts before the clients are built, so that sign-in, image check and upload all fall into
    // the captured text.
    ConsoleCapture console;
    buildClients(std::nullopt);
    AuthProvider auth(service<DioClientNetwork>(), service<LocalRepository>());
    auto login = watchFuture(auth.loginProvider(password, QStringLiteral("demo_op1")), this);
    QTRY_VERIFY(login->ended);
    // The test passes the token on itself, so that the later requests carry it and could show it
    // in the log.
    buildClients(QString::fromUtf8(token));
    auto check =
        watchFuture(service<NetworkRepository>().imgCheckStatus(QStringLiteral("42")), this);
    auto upload = watchFuture(
        service<NetworkRepository>().uploadJpeg("ABC", QStringLiteral("L"), QStringLiteral("P1")),
        this);
    QTRY_VERIFY(check->ended && upload->ended);

    const QString log = console.text();
    // Base64 can be reversed, so the encoded credentials must be as absent from the log as the
    // password.
    const QString credentials =
        QString::fromLatin1((QStringLiteral("demo_op1:") + password).toUtf8().toBase64());
    for (const QString& secret :
         {password, credentials, QString::fromUtf8(token), m_harness->config.storageApiKey})
        QVERIFY2(!log.contains(secret),
                 qPrintable(QStringLiteral("log shows a secret: ") + secret));

    // The search for secrets above runs in both kinds of build; only the checks on the traffic
    // lines differ.
    if (!DebugPrint::enabled()) {
        // Builds without debug logging print no traffic at all.
        for (const char* trafficLine : {"*** Request ***", "*** Response ***",
                                        "*** HttpFailure ***", "/app/login_auth", "/upload"})
            QVERIFY2(!log.contains(QLatin1String(trafficLine)), trafficLine);
        // Ends the function here and reports it as skipped, after the checks that apply to such a
        // build have passed.
        QSKIP("The traffic log exists only in builds with debug logging");
    }
    // Guards the check above: the requests were logged, only without their secrets.
    QVERIFY2(log.contains(QStringLiteral("/app/login_auth")), "the traffic log is empty");
    QVERIFY2(log.contains(QStringLiteral("/upload")), "the upload is not logged");
}

QTEST_MAIN(TestApiClient)
#include "tst_api_client.moc"
