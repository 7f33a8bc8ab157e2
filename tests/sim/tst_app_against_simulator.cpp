// The application's own repository and state objects against the service simulator: every
// contract the workflow relies on, and each injected fault arriving as its failure path.
#include "app/my_app.h"
#include "app/setup_dependencies.h"
#include "media/base64_codec.h"
#include "platform/http/http_failure.h"
#include "platform/messages/messenger_host.h"
#include "platform/registry/service_registry.h"
#include "providers/app_provider.h"
#include "providers/auth_provider.h"
#include "providers/get_camera_provider.h"
#include "providers/home_provider.h"
#include "providers/support_provider.h"
#include "repositories/local_repository.h"
#include "repositories/network_repository.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "support/future_outcome.h"
#include "support/simulator_process.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// Runs the real services and providers against a simulator process that is started once for the
// whole class. initTestCase() points the configuration at the simulator's ports and builds the
// providers over one service registry; init() then removes old faults and the session token before
// each row. Tests that need a session call signIn(), which rebuilds the clients with the new
// token. Faults, scans and session expiry are set through the simulator's control interface, and
// their effect is read from what the providers return.
class TestAppAgainstSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void signInFetchCaptureUploadAndReport();
    void wrongPasswordIsRefused();
    void noProductWaiting();
    void injectedFaults_data();
    void injectedFaults();
    void expiredSessionEndsAtTheLoginScreen();

private:
    // Waits up to 30 seconds for the future and returns its value. A future that times out, fails
    // or is cancelled has no value and leads to an exception, because QVERIFY contains a plain
    // return and cannot be used in a function that returns T. Tests that expect a failure use
    // watchFuture() directly.
    template <typename T> T value(QFuture<T> future)
    {
        auto outcome = watchFuture(std::move(future), this);
        if (!QTest::qWaitFor([&] { return outcome->ended; }, 30000) || !outcome->value)
            throw std::runtime_error("the future did not end with a value");
        return *outcome->value;
    }
    void signIn();
    // Replaces the clients' session token; an empty optional means signed out. The wait matters
    // because requests sent before the future finishes might still use the old setup.
    void buildClients(const std::optional<QString>& token)
    {
        QFuture<void> built = m_appProvider->initDioClient(token);
        QVERIFY(QTest::qWaitFor([&] { return built.isFinished(); }, 5000));
    }

    std::unique_ptr<SimulatorProcess> m_sim;
    // Serves as the configuration directory for the run and is deleted with the test object, so a
    // stored login does not outlive it.
    QTemporaryDir m_configHome;
    // Declared ahead of the providers, which are built from its services. Members are destroyed in
    // reverse order, so the providers go first.
    ServiceRegistry m_services;
    std::unique_ptr<AppProvider> m_appProvider;
    std::unique_ptr<AuthProvider> m_auth;
    std::unique_ptr<HomeProvider> m_homeProvider;
    std::unique_ptr<GetCameraProvider> m_cameraProvider;
    std::unique_ptr<SupportProvider> m_supportProvider;
};

void TestAppAgainstSimulator::initTestCase()
{
    // Skipping here skips the test functions as well, so a build without the simulator does not
    // report failures.
    if (qEnvironmentVariableIsEmpty("KORVANE_SIM_BINARY"))
        QSKIP("KORVANE_SIM_BINARY is not set: the simulator was not built");
    // Must be set before the services are built, so that whatever they store under this variable
    // goes to the temporary directory.
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toLocal8Bit());
    // A sign-in at the product's work factor costs seconds of CPU on a loaded machine; this test
    // checks the workflow, not the hashing.
    m_sim = std::make_unique<SimulatorProcess>(
        QStringList{QStringLiteral("--megapixels"), QStringLiteral("1"),
                    QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")});
    // The ports, key and certificate path used below are read from the running process, so it has
    // to be ready first.
    QVERIFY2(m_sim->isReady(), qPrintable(m_sim->errorString()));

    AppConfig config;
    config.extraCaFile = m_sim->caPath(); // as an installation names it
    config.backendHost = QStringLiteral("localhost:%1").arg(m_sim->port("backend"));
    // Storage and upload are separate settings, but one simulated service answers for both.
    config.storageHost = config.uploadHost =
        QStringLiteral("localhost:%1").arg(m_sim->port("storage"));
    config.supportHost = QStringLiteral("127.0.0.1:%1").arg(m_sim->port("support"));
    config.captureRoot = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_sim->port("capture")));
    config.storageApiKey = m_sim->apiKey();
    // Far above what any answer needs on a busy machine; the slow-upload row waits past them.
    setupDependencies(m_services, config, HttpTimeouts{10000ms, 10000ms, 10000ms});
    // The providers take their clients from the same registry, so a token set through
    // m_appProvider also applies to the requests of the others.
    m_auth = std::make_unique<AuthProvider>(m_services.get<DioClientNetwork>(),
                                            m_services.get<LocalRepository>());
    m_appProvider = std::make_unique<AppProvider>(m_services.get<DioClientNetwork>(),
                                                  m_services.get<DioStorageBoxClientNetwork>());
    NetworkRepository& repository = m_services.get<NetworkRepository>();
    m_homeProvider = std::make_unique<HomeProvider>(repository);
    m_cameraProvider = std::make_unique<GetCameraProvider>(repository);
    m_supportProvider = std::make_unique<SupportProvider>(repository);
}

void TestAppAgainstSimulator::init()
{
    // A fault with a count can outlast its row. It is cleared before anything else is sent, so it
    // cannot hit the next row's sign-in.
    QCOMPARE(m_sim->control("DELETE", "/control/fault", {}), 200);
    buildClients(std::nullopt);
}

void TestAppAgainstSimulator::signIn()
{
    const auto login = value(m_auth->loginProvider(m_sim->demoPassword(), m_sim->demoUser()));
    // The answer, its success flag and its data are checked in turn because the next lines
    // dereference them.
    QVERIFY(login && login->success && login->data);
    QVERIFY(value(m_auth->saveLoginObjProvider(*login->data)));
    // Until this point the clients carry no token; requests made after it belong to the new
    // session.
    buildClients(login->data->token);
}

// Follows one product through the workflow: scan, image check, capture, upload and support
// message. Each step uses what the step before it returned, so a contract broken early stops the
// test there.
void TestAppAgainstSimulator::signInFetchCaptureUploadAndReport()
{
    signIn();
    // Queues a product for the demo user with values that can be recognised again further down.
    QCOMPARE(
        m_sim->control("/control/scan",
                       R"({"user":")" + m_sim->demoUser().toUtf8() +
                           R"(","ovp":"No","article":"A-7","brand":"Nordlicht","lager":"LG-7_8"})"),
        200);
    // The seeded samples come first; take products until ours arrives.
    std::optional<ImgCheckResponseWrapper> product;
    // Stops at article A-7 or after ten products. The loop body runs at least once and requires
    // data, so product is set afterwards; if A-7 did not come, the comparisons below have the last
    // sample to fail on.
    for (int i = 0; i < 10 && !(product && product->articleNumber == QLatin1String("A-7")); ++i) {
        const auto check = value(m_homeProvider->getImgCheckResponse(QStringLiteral("1001")));
        QVERIFY(check && check->success && check->data);
        product = check->data;
    }
    QCOMPARE(product->ovp, QStringLiteral("No"));
    QCOMPARE(product->lagerNumber, QStringLiteral("LG-7_8"));

    const GetCameraImgResWrapper shot = value(m_cameraProvider->getCameraImageApiProvider());
    QCOMPARE(shot.success, std::optional<bool>(true));
    QVERIFY(shot.path);
    // Despite its name, path holds the picture itself as Base64 text, not a file name.
    const auto jpeg = Base64Codec::decodeStrict(*shot.path);
    QVERIFY(jpeg);
    // Valid Base64 could still hold anything, so the bytes must also decode as a JPEG.
    QVERIFY(!QImage::fromData(*jpeg, "JPEG").isNull());

    QCOMPARE(value(m_cameraProvider->uploadJpegProvider(*jpeg, product->lagerNumber,
                                                        QStringLiteral("P2"))),
             200);
    // The simulator files the upload under the storage number and picture name: LG-7_8 and P2 give
    // LG-7_8/P2.jpg.
    QFile stored(m_sim->outputDir() + QStringLiteral("/LG-7_8/P2.jpg"));
    QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(stored.fileName()));
    // The comparison is byte for byte, so re-encoding the picture on the way would be noticed.
    QCOMPARE(stored.readAll(), *jpeg);

    const SupportResponseWrapper report = value(m_supportProvider->supportProvider(
        QStringLiteral("Kamera hängt"), QStringLiteral("Titel")));
    QCOMPARE(report.success, std::optional<bool>(true));
    QVERIFY(report.message && !report.message->isEmpty());
}

void TestAppAgainstSimulator::wrongPasswordIsRefused()
{
    const auto login = value(m_auth->loginProvider(QStringLiteral("wrong"), m_sim->demoUser()));
    // A refusal may arrive as no login object at all or as one without success; both count.
    QVERIFY(!login || !login->success);
}

// Takes products until the queue is empty, since the number of seeded samples is not fixed here.
// The empty queue must answer with an object that has neither success nor data, not with a missing
// result.
void TestAppAgainstSimulator::noProductWaiting()
{
    signIn();
    std::optional<ImgCheckResponseWrapper> last;
    for (int i = 0; i < 20; ++i) {
        const auto check = value(m_homeProvider->getImgCheckResponse(QStringLiteral("1001")));
        QVERIFY(check);
        if (!check->success) {
            QVERIFY(!check->data);
            return;
        }
    }
    // Reached only when twenty checks in a row each returned a product.
    QFAIL("the product queue never ran empty");
}

void TestAppAgainstSimulator::injectedFaults_data()
{
    // A row names the fault for the simulator, the provider call to make and a short label for the
    // outcome. The labels are formed in injectedFaults(), so both places must use the same words.
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");

    QTest::newRow("capture 500") << QByteArray(R"({"service":"capture","status":500})")
                                 << QStringLiteral("capture") << QStringLiteral("no photo");
    // Unlike a 500, which gives a result without a photo, a successful answer that is not JSON
    // makes the future fail.
    QTest::newRow("capture not JSON")
        << QByteArray(R"({"service":"capture","body":"<html>","contentType":"text/html"})")
        << QStringLiteral("capture") << QStringLiteral("fails");
    // Qt resends a request (up to twice) when a kept-alive connection closes without an
    // answer, so the drop must hit three times to reach the application; init() clears any
    // left over.
    QTest::newRow("capture dropped") << QByteArray(R"({"service":"capture","drop":true,"count":3})")
                                     << QStringLiteral("capture") << QStringLiteral("no photo");
    QTest::newRow("upload 500") << QByteArray(R"({"service":"storage","status":500})")
                                << QStringLiteral("upload") << QStringLiteral("fails");
    // Another 2xx status is no fault to the application: the number itself is returned.
    QTest::newRow("upload 201") << QByteArray(R"({"service":"storage","status":201})")
                                << QStringLiteral("upload") << QStringLiteral("201");
    QTest::newRow("upload 403") << QByteArray(R"({"service":"storage","status":403})")
                                << QStringLiteral("upload") << QStringLiteral("fails");
    // The delay of 15 s exceeds the receive time-out of 10 s, so the client gives up first, and
    // both stay under the 30 s the test waits.
    QTest::newRow("upload slower than the receive time-out")
        << QByteArray(R"({"service":"storage","delayMs":15000})") << QStringLiteral("upload")
        << QStringLiteral("fails");
    QTest::newRow("image check 500") << QByteArray(R"({"service":"backend","status":500})")
                                     << QStringLiteral("check") << QStringLiteral("no product");
    // The body is the unfinished text {"data": and cannot be parsed; the check still ends with a
    // value, just not a successful one.
    QTest::newRow("image check malformed")
        << QByteArray(R"({"service":"backend","body":"{\"data\":"})") << QStringLiteral("check")
        << QStringLiteral("no product");
    // The expected text is the message of the error result for status 503, passed through to the
    // report.
    QTest::newRow("support 503") << QByteArray(R"({"service":"support","status":503})")
                                 << QStringLiteral("support")
                                 << QStringLiteral("Service unavailable");
}

void TestAppAgainstSimulator::injectedFaults()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, request);
    QFETCH(QString, expected);
    // Signing in comes before the fault is set, so that the fault meets the request under test and
    // not the login.
    signIn();
    QCOMPARE(m_sim->control("/control/fault", fault), 200);

    QString outcome;
    if (request == QLatin1String("capture")) {
        // Watched directly because failing is one of the expected outcomes; value() would throw
        // and lose the distinction.
        auto shot = watchFuture(m_cameraProvider->getCameraImageApiProvider(), this);
        QTRY_VERIFY_WITH_TIMEOUT(shot->ended, 20000);
        outcome = shot->error
                      ? QStringLiteral("fails")
                      : (shot->value->path ? QStringLiteral("photo") : QStringLiteral("no photo"));
    } else if (request == QLatin1String("upload")) {
        auto upload = watchFuture(
            m_cameraProvider->uploadJpegProvider("ABC", QStringLiteral("L1"), QStringLiteral("P1")),
            this);
        QTRY_VERIFY_WITH_TIMEOUT(upload->ended, 30000);
        outcome = upload->error ? QStringLiteral("fails") : QString::number(*upload->value);
    } else if (request == QLatin1String("check")) {
        // This request must deliver a value even under a fault, so value() is right here: a failed
        // future would end the test.
        const auto check = value(m_homeProvider->getImgCheckResponse(QStringLiteral("1001")));
        outcome =
            check && check->success ? QStringLiteral("product") : QStringLiteral("no product");
    } else {
        const auto report =
            value(m_supportProvider->supportProvider(QStringLiteral("d"), QStringLiteral("t")));
        // An unset success flag does not compare equal to true, so it counts as not sent, and the
        // message, or an empty text, becomes the outcome.
        outcome =
            report.success == true ? QStringLiteral("sent") : report.message.value_or(QString());
    }
    QCOMPARE(outcome, expected);
}

void TestAppAgainstSimulator::expiredSessionEndsAtTheLoginScreen()
{
    // No splash delay is wanted, so the first timing is zero.
    MyApp root(m_services, MyApp::Timings{0ms, SplashScreen::loginDelay});
    // Clears the stack down to one login route, which gives the check at the end a known starting
    // point.
    root.navigator()->pushNamedAndRemoveUntil(QStringLiteral("login"), {},
                                              NavigationStack::removeAll());
    signIn();
    // The session has to exist before it can expire: the client still holds a token that the
    // simulator no longer accepts.
    QCOMPARE(m_sim->control("/control/sessions/expire", "{}"), 200);
    auto check = watchFuture(m_homeProvider->getImgCheckResponse(QStringLiteral("1001")), this);
    // The bar appears some time after the request, so the text is polled; the empty MessageBar
    // stands in while none is shown.
    QTRY_COMPARE(root.messenger()->currentBar().value_or(MessageBar()).text,
                 QStringLiteral("Anmeldesitzung abgelaufen, bitte erneut anmelden"));
    // Exactly one login route must remain, so returning to the login screen may not stack a second
    // one on top.
    QCOMPARE(root.navigator()->routeNames(), QStringList{QStringLiteral("login")});
    QTRY_VERIFY(check->ended);
    // The pending request ends as cancelled, not as an error, so its caller has no failure to
    // report on top of the session message.
    QVERIFY(check->cancelled);
}

QTEST_MAIN(TestAppAgainstSimulator)
#include "tst_app_against_simulator.moc"
