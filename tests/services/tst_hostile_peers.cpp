// The five requests of the workflow against peers that misbehave on purpose: redirects, a
// connection closed before the answer, oversized answers and answers that drip in. Whatever
// a peer answers, nothing is sent twice or elsewhere, and every request ends as a failure of
// its kind that the screens already handle.
#include "platform/http/http_failure.h"
#include "platform/registry/service_registry.h"
#include "providers/auth_provider.h"
#include "repositories/local_repository.h"
#include "repositories/network_repository.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "support/app_harness.h"
#include "support/future_outcome.h"

#include "app/setup_dependencies.h"

#include <QtTest>

#include <functional>

using namespace std::chrono_literals;
using Behaviour = ScriptedAnswer::Behaviour;

namespace {

// Empty while the request runs; then whether its caller saw success.
using Ending = std::function<std::optional<bool>()>;

template <typename T>
Ending watchEnding(QFuture<T> future, QObject* context, std::function<bool(const T&)> isSuccess)
{
    auto outcome = watchFuture(std::move(future), context);
    return [outcome, isSuccess]() -> std::optional<bool> {
        if (!outcome->ended)
            return std::nullopt;
        return outcome->value && isSuccess(*outcome->value);
    };
}

bool successFlag(const HttpResponseBody& body)
{
    const auto* value = std::get_if<boost::json::value>(&body);
    if (!value || !value->is_object())
        return false;
    const auto* success = value->as_object().if_contains("success");
    return success && success->is_bool() && success->as_bool();
}

// The requests by name, each with the peer and path that serve it.
struct Target {
    ScriptedHttpServer* peer;
    QByteArray path;
};

} // namespace

class TestHostilePeers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();
    void aRequestIsSentAtMostOnce_data();
    void aRequestIsSentAtMostOnce();
    void oversizedAnswersFail_data();
    void oversizedAnswersFail();
    void aPhotoAnswerMayBeLargerThanOtherAnswers();
    void answersThatDripInEndAtTheDeadline_data();
    void answersThatDripInEndAtTheDeadline();

private:
    void addRequestColumn();
    Target target(const QString& request) const;
    Ending start(const QString& request);
    template <typename T> T& service() { return m_harness->services.get<T>(); }

    std::unique_ptr<AppHarness> m_harness;
    std::unique_ptr<AuthProvider> m_auth;
};

void TestHostilePeers::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
    m_auth =
        std::make_unique<AuthProvider>(service<DioClientNetwork>(), service<LocalRepository>());
}

void TestHostilePeers::init()
{
    m_harness->resetPeers();
    // Fresh clients: no connection is kept from the previous case.
    service<DioClientNetwork>().initializeDioClientNetwork(QStringLiteral("session-abc"));
    service<DioStorageBoxClientNetwork>().initializeDioStorageBoxClientNetwork();
}

void TestHostilePeers::addRequestColumn()
{
    QTest::addColumn<QString>("request");
}

Target TestHostilePeers::target(const QString& request) const
{
    if (request == QLatin1String("login"))
        return {m_harness->backend.get(), "/app/login_auth"};
    if (request == QLatin1String("imageCheck"))
        return {m_harness->backend.get(), "/app/image_check_desktop"};
    if (request == QLatin1String("capture"))
        return {m_harness->capture.get(), "/CaptureImage"};
    if (request == QLatin1String("upload"))
        return {m_harness->storage.get(), "/upload"};
    return {m_harness->support.get(), "/camera_web_support"};
}

Ending TestHostilePeers::start(const QString& request)
{
    NetworkRepository& repository = service<NetworkRepository>();
    if (request == QLatin1String("login"))
        return watchEnding<AuthProvider::LoginResult>(
            m_auth->loginProvider(QStringLiteral("secret"), QStringLiteral("op")), this,
            [](const AuthProvider::LoginResult& result) { return result && result->success; });
    if (request == QLatin1String("imageCheck"))
        return watchEnding<HttpResponseBody>(repository.imgCheckStatus(QStringLiteral("7")), this,
                                             successFlag);
    if (request == QLatin1String("capture"))
        return watchEnding<GetCameraImgResWrapper>(
            repository.getCameraImageApi(), this,
            [](const GetCameraImgResWrapper& answer) { return answer.success == true; });
    if (request == QLatin1String("upload"))
        return watchEnding<int>(
            repository.uploadJpeg("ABC", QStringLiteral("L-1"), QStringLiteral("P1")), this,
            [](const int& status) { return status == 200; });
    return watchEnding<SupportResponseWrapper>(
        repository.sendHelpAndSupportApi(QStringLiteral("Kamera"), QStringLiteral("Hilfe")), this,
        [](const SupportResponseWrapper& answer) { return answer.success == true; });
}

static const char* const kRequests[] = {"login", "imageCheck", "capture", "upload", "support"};

void TestHostilePeers::redirectsAreNotFollowed_data()
{
    addRequestColumn();
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sameOrigin");
    for (const char* request : kRequests) {
        for (int status : {301, 302, 303, 307, 308}) {
            for (bool sameOrigin : {true, false}) {
                QTest::addRow("%s %d %s", request, status, sameOrigin ? "same origin" : "elsewhere")
                    << QString::fromLatin1(request) << status << sameOrigin;
            }
        }
    }
}

// A redirect would carry the credentials, the session token or the storage key, and the
// photo wherever the answer points; a 302 would even turn the upload into a GET whose 200
// looked like success.
void TestHostilePeers::redirectsAreNotFollowed()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(bool, sameOrigin);
    const Target served = target(request);
    const bool tls = served.peer->url().scheme() == QLatin1String("https");
    auto elsewhere = tls ? std::make_unique<ScriptedHttpServer>(m_harness->ca.serverConfiguration())
                         : std::make_unique<ScriptedHttpServer>();
    elsewhere->setDefaultAnswer(ScriptedAnswer::json(R"({"success":true})"));
    served.peer->setAnswer("/moved", ScriptedAnswer::json(R"({"success":true})"));
    const QUrl location = (sameOrigin ? served.peer : elsewhere.get())
                              ->url(QStringLiteral("/moved"), QStringLiteral("localhost"));
    ScriptedAnswer redirect = ScriptedAnswer::json(R"({"success":true})", status);
    redirect.headers = {{"Location", location.toEncoded()}};
    served.peer->setAnswer(served.path, redirect);

    const Ending ending = start(request);
    QTRY_VERIFY(ending());
    QVERIFY(!*ending());
    QCOMPARE(served.peer->requests().size(), 1);
    QCOMPARE(served.peer->lastRequest().path(), served.path);
    QVERIFY(elsewhere->requests().isEmpty());
}

void TestHostilePeers::aRequestIsSentAtMostOnce_data()
{
    addRequestColumn();
    QTest::addColumn<bool>("reusedConnection");
    for (const char* request : kRequests) {
        for (bool reused : {false, true})
            QTest::addRow("%s %s", request, reused ? "reused connection" : "fresh connection")
                << QString::fromLatin1(request) << reused;
    }
}

// The backend hands each scanned product out once and the camera fires on every request: a
// request resent behind the caller's back would skip a product or take a second photo.
void TestHostilePeers::aRequestIsSentAtMostOnce()
{
    QFETCH(QString, request);
    QFETCH(bool, reusedConnection);
    const Target served = target(request);
    if (reusedConnection) {
        const Ending first = start(request);
        QTRY_VERIFY(first());
        QVERIFY(*first());
        served.peer->clearRequests();
    }
    served.peer->setAnswer(served.path, ScriptedAnswer::misbehave(Behaviour::DropConnection));

    const Ending ending = start(request);
    QTRY_VERIFY(ending());
    QVERIFY(!*ending());
    QCOMPARE(served.peer->requests().size(), 1);
    // A resend would arrive right after the drop; give it the chance to show.
    QTest::qWait(200);
    QCOMPARE(served.peer->requests().size(), 1);
}

void TestHostilePeers::oversizedAnswersFail_data()
{
    addRequestColumn();
    // The photo answer has room for 96 MiB: aPhotoAnswerMayBeLargerThanOtherAnswers. How a
    // declared length fails at once is the client's own test.
    for (const char* request : {"login", "imageCheck", "upload", "support"})
        QTest::newRow(request) << QString::fromLatin1(request);
}

// A peer cannot make the application hold an answer of any size, even a valid one.
void TestHostilePeers::oversizedAnswersFail()
{
    QFETCH(QString, request);
    const Target served = target(request);
    ScriptedAnswer answer =
        ScriptedAnswer::json(R"({"success":true,"pad":")" + QByteArray(1 << 20, 'x') + R"("})");
    answer.declareLength = false;
    served.peer->setAnswer(served.path, answer);

    const Ending ending = start(request);
    QTRY_VERIFY_WITH_TIMEOUT(ending(), 20000);
    QVERIFY(!*ending());
}

void TestHostilePeers::aPhotoAnswerMayBeLargerThanOtherAnswers()
{
    QByteArray jpeg;
    QByteArray answer = AppHarness::captureAnswer(&jpeg);
    // Padding after the record keeps it valid JSON of more than 1 MiB.
    answer += QByteArray(2 << 20, ' ');
    m_harness->capture->setAnswer("/CaptureImage", ScriptedAnswer::json(answer));
    const Ending ending = start(QStringLiteral("capture"));
    QTRY_VERIFY(ending());
    QVERIFY(*ending());
}

void TestHostilePeers::answersThatDripInEndAtTheDeadline_data()
{
    addRequestColumn();
    for (const char* request : kRequests)
        QTest::newRow(request) << QString::fromLatin1(request);
}

// Each byte resets the receive time-out, so only the overall deadline ends such an answer.
void TestHostilePeers::answersThatDripInEndAtTheDeadline()
{
    QFETCH(QString, request);
    const Target served = target(request);
    ScriptedAnswer answer =
        ScriptedAnswer::json(R"({"success":true,"pad":")" + QByteArray(4000, 'x') + R"("})");
    answer.behaviour = Behaviour::Drip;
    answer.dripInterval = 100ms;
    served.peer->setAnswer(served.path, answer);

    const Ending ending = start(request);
    QTRY_VERIFY_WITH_TIMEOUT(ending(), 60000);
    QVERIFY(!*ending());
}

QTEST_MAIN(TestHostilePeers)
#include "tst_hostile_peers.moc"
