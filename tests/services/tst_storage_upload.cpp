// The storage client's uploads through the repository against a scripted storage service on
// 127.0.0.1: headers and the strict multipart body, the storage number in the address, the
// answer's status, an upload without an answer, and a 403 that is an ordinary failure.
#include "backend_access_fixture.h"
#include "peers/hanging_connect_server.h"
#include "peers/multipart_form_reader.h"
#include "platform/http/http_failure.h"
#include "platform/messages/messenger_host.h"
#include "platform/navigation/navigation_stack.h"
#include "repositories/network_repository.h"
#include "services/networks/dio_api_services.h"
#include "support/console_capture.h"
#include "support/future_outcome.h"

#include <QElapsedTimer>
#include <QtTest>

using Behaviour = ScriptedAnswer::Behaviour;

// Uploads pictures through NetworkRepository and checks both ends: the raw request recorded by the
// scripted storage server, and how the returned future finishes. A 2xx status comes back as the
// future's value; other statuses and missing answers end it with HttpFailure. The fixture supplies
// the clients, which buildClients() must set up before a test asks for a service. The time-out
// test builds its own repository so that it can change the upload host.
class TestStorageUpload : public QObject, private BackendAccessFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void storageClientHeadersAndMultipartUpload();
    void uploadAddressPercentEncodesTheStorageNumber_data();
    void uploadAddressPercentEncodesTheStorageNumber();
    void uploadStatuses_data();
    void uploadStatuses();
    void uploadWithoutAnswerFailsAfterItsTimeout_data();
    void uploadWithoutAnswerFailsAfterItsTimeout();
    void forbiddenOnTheStorageClientIsAnOrdinaryFailure();
};

void TestStorageUpload::initTestCase()
{
    m_harness = std::make_unique<AppHarness>();
    QVERIFY2(m_harness->ca.isValid(), qPrintable(m_harness->ca.errorString()));
}

void TestStorageUpload::init()
{
    m_harness->resetPeers();
}

void TestStorageUpload::storageClientHeadersAndMultipartUpload()
{
    // A session token is set on purpose, so that its absence from the storage request below means
    // something.
    buildClients(QStringLiteral("session-abc"));
    QByteArray jpeg;
    // The image bytes come back through the pointer argument and serve as the upload's content.
    const QByteArray answer = AppHarness::captureAnswer(&jpeg);

    QByteArrayList boundaries;
    // Two identical uploads are sent so that their multipart boundaries can be compared
    // afterwards.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto upload = watchFuture(service<NetworkRepository>().uploadJpeg(
                                      jpeg, QStringLiteral("L-100"), QStringLiteral("P3")),
                                  this);
        QTRY_VERIFY(upload->ended);
        QCOMPARE(upload->value, std::optional<int>(200));
        const RecordedRequest request = m_harness->storage->lastRequest();
        // The storage number travels in the query, while the picture name appears only in the form
        // part, as its file name.
        QCOMPARE(request.target, QByteArray("/upload?lager=L-100"));
        QCOMPARE(request.header("x-api-key"), m_harness->config.storageApiKey.toUtf8());
        QCOMPARE(request.header("Accept"), QByteArray("*/*"));
        // The storage service is addressed with its own key; the backend's session token must not
        // be sent to it.
        QVERIFY(!request.hasHeader("token"));
        // A second Content-Type header could contradict the one that names the boundary, and the
        // server could then not split the body.
        QCOMPARE(request.headerCount("Content-Type"), 1);
        QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));
        // The reader takes the boundary from the header, so a header and body that disagree fail
        // here.
        const auto parsed = MultipartFormReader::read(request.header("Content-Type"), request.body);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(parsed.parts.size(), 1);
        QCOMPARE(parsed.parts[0].name, QStringLiteral("image"));
        // The repository adds the extension: P3 becomes P3.jpg.
        QCOMPARE(parsed.parts[0].fileName, std::optional<QString>("P3.jpg"));
        QCOMPARE(parsed.parts[0].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parsed.parts[0].content, jpeg);
        boundaries << parsed.boundary;
    }
    QVERIFY(boundaries[0] != boundaries[1]);
}

void TestStorageUpload::uploadAddressPercentEncodesTheStorageNumber_data()
{
    QTest::addColumn<QString>("lager");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("letters and digits")
        << QStringLiteral("AB12") << QByteArray("/upload?lager=AB12");
    // A raw ampersand would start a new query parameter and cut the number to "A 1"; the space
    // becomes %20 and the ampersand %26.
    QTest::newRow("space and ampersand")
        << QStringLiteral("A 1&B") << QByteArray("/upload?lager=A%201%26B");
    // An unescaped # would end the query, and many servers read + as a space, so both must be
    // encoded: + as %2B and # as %23.
    QTest::newRow("query specials")
        << QStringLiteral("x=1+2#3?") << QByteArray("/upload?lager=x%3D1%2B2%233%3F");
    // The letter is encoded as its two UTF-8 bytes, C3 and A4.
    QTest::newRow("umlaut") << QStringLiteral("Lä") << QByteArray("/upload?lager=L%C3%A4");
}

void TestStorageUpload::uploadAddressPercentEncodesTheStorageNumber()
{
    QFETCH(QString, lager);
    buildClients(std::nullopt);
    auto upload = watchFuture(
        service<NetworkRepository>().uploadJpeg("ABC", lager, QStringLiteral("P1")), this);
    QTRY_VERIFY(upload->ended);
    // The target is compared as the server recorded it, still encoded, so a decoding step cannot
    // hide a wrong escape.
    QTEST(m_harness->storage->lastRequest().target, "target");
}

void TestStorageUpload::uploadStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("200") << 200 << true;
    // The status is passed on as it came, not reduced to 200 or to a yes or no.
    QTest::newRow("201 is returned") << 201 << true;
    QTest::newRow("403 is an ordinary failure") << 403 << false;
    QTest::newRow("500 fails") << 500 << false;
}

void TestStorageUpload::uploadStatuses()
{
    QFETCH(int, status);
    QFETCH(bool, succeeds);
    buildClients(std::nullopt);
    m_harness->storage->setAnswer("/upload", ScriptedAnswer::json("{}", status));
    auto upload = watchFuture(
        service<NetworkRepository>().uploadJpeg("ABC", QStringLiteral("L"), QStringLiteral("P1")),
        this);
    QTRY_VERIFY(upload->ended);
    // Cancellation is a separate way for a future to end; even the 403 row must not take it.
    QCOMPARE(upload->cancelled, false);
    if (succeeds) {
        QCOMPARE(upload->value, std::optional<int>(status));
    } else {
        const auto failure = upload->errorAs<HttpFailure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpFailureKind::BadResponse);
        // The failure keeps the server's status, so a caller can still tell 403 from 500.
        QCOMPARE(failure->statusCode(), std::optional<int>(status));
    }
}

void TestStorageUpload::uploadWithoutAnswerFailsAfterItsTimeout_data()
{
    QTest::addColumn<QString>("phase");
    QTest::newRow("connect") << QStringLiteral("connect");
    QTest::newRow("receive") << QStringLiteral("receive");
}

// The operator's progress dialog waits on this future: it must end, as a failure without an
// answer, once the storage client's time-out has passed.
void TestStorageUpload::uploadWithoutAnswerFailsAfterItsTimeout()
{
    QFETCH(QString, phase);
    buildClients(std::nullopt);
    HangingConnectServer hanging;
    // The change is made on a copy, so the harness keeps its own configuration for later tests.
    AppConfig config = m_harness->config;
    if (phase == QLatin1String("connect")) {
        QVERIFY(hanging.isReady());
        config.uploadHost = QStringLiteral("127.0.0.1:%1").arg(hanging.port());
    } else {
        m_harness->storage->setAnswer("/upload", ScriptedAnswer::misbehave(Behaviour::NeverAnswer));
    }
    // The upload address comes from the configuration, so the connect row needs a repository of
    // its own; the two clients are the shared ones.
    NetworkRepository repository(config, service<DioApiServices>(),
                                 service<DioStorageBoxClientNetwork>());

    ConsoleCapture console;
    QElapsedTimer clock;
    clock.start();
    auto upload = watchFuture(
        repository.uploadJpeg(QByteArray(3, '\0'), QStringLiteral("L-1"), QStringLiteral("P1")),
        this);
    QTRY_VERIFY_WITH_TIMEOUT(upload->ended, 15000);
    // The lower bound shows that the upload really waited and did not fail at once. The 100 ms
    // leave room for timer inaccuracy. Both phases are measured against the receive time-out.
    QVERIFY(clock.elapsed() >= AppHarness::shortTimeouts().receive.count() - 100);
    const auto failure = upload->errorAs<HttpFailure>();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), HttpFailureKind::Other);
    // Without an answer there is no status, which sets this case apart from a rejected upload.
    QVERIFY(!failure->statusCode());
    QCOMPARE(console.lines().contains(QStringLiteral("Connection Timeout")),
             phase == QLatin1String("connect"));
}

void TestStorageUpload::forbiddenOnTheStorageClientIsAnOrdinaryFailure()
{
    // A running application is needed so that a wrong reaction, such as a message or a change of
    // screen, would have somewhere to show.
    auto app = m_harness->startApp();
    buildClients(std::nullopt);
    m_harness->storage->setAnswer("/upload", ScriptedAnswer::json("{}", 403));
    // The spy is connected before the upload starts, so a bar shown early is counted too.
    QSignalSpy bars(app->messenger(), &MessengerHost::barShown);
    auto upload = watchFuture(
        service<NetworkRepository>().uploadJpeg("ABC", QStringLiteral("L"), QStringLiteral("P1")),
        this);
    QTRY_VERIFY(upload->ended);
    QVERIFY(upload->errorAs<HttpFailure>());
    QCOMPARE(bars.size(), 0);
    // The stack must still hold the one login route; a second entry would mean that the 403 had
    // caused navigation.
    QCOMPARE(app->navigator()->routeNames(), QStringList{QStringLiteral("login")});
}

QTEST_MAIN(TestStorageUpload)
#include "tst_storage_upload.moc"
