// The simulated backend API, the simulator run as its own process: its certificate, checked
// through the generated CA, the sign-in, and the image check handing out scanned products to
// the holder of an issued token.
#include "support/simulator_fixture.h"

#include <QProcess>
#include <QtTest>

// Sends requests to a running simulator and checks its TLS certificate, the sign-in and the
// handing out of products. Qt Test runs the slots in the order they are declared, and one
// simulator process with its state is shared between them. The certificate test clears the network
// cache, so that its failed handshake does not spoil later requests. The first image check test
// expires the sessions, so the second signs in for a token of its own before it reads the product
// queue.
class TestSimBackend : public QObject, private SimulatorFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void certificateIsCheckedAndTrustedThroughTheGeneratedCa();
    void login_data();
    void login();
    void imageCheckNeedsAnIssuedTokenOfThatUser();
    void imageCheckHandsOutScannedProductsInOrder();
};

void TestSimBackend::initTestCase()
{
    // A skip in initTestCase() skips the test functions too, so none of them runs without a
    // simulator.
    if (qEnvironmentVariableIsEmpty("KORVANE_SIM_BINARY"))
        QSKIP("KORVANE_SIM_BINARY is not set: the simulator was not built");
    startSimulatorAndReadAccount();
}

void TestSimBackend::cleanupTestCase()
{
    // Qt Test calls this even after a skip or failure in initTestCase(), when there may be no
    // process to stop.
    stopSimulatorIfRunning();
}

void TestSimBackend::certificateIsCheckedAndTrustedThroughTheGeneratedCa()
{
    const Answer untrusted = send("POST", url("backend", "/app/login_auth"), {}, {}, false);
    QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    // The connection cache would otherwise keep failing this host, whatever CA comes next.
    m_network.clearConnectionCache();
    // Both names the certificate is made for.
    for (const QString host : {"localhost", "127.0.0.1"}) {
        QUrl target = url("storage", "/upload");
        target.setHost(host);
        // Getting an HTTP status at all proves that the handshake passed for this host name; 403
        // is the answer to an upload without an API key.
        QCOMPARE(send("POST", target, {}).status, 403);
    }
}

void TestSimBackend::login_data()
{
    // Credentials are sent as HTTP Basic, "PASSWORD" replaced by the demo password; a raw
    // header is sent as it is.
    QTest::addColumn<QString>("credentials");
    QTest::addColumn<QByteArray>("rawHeader");
    QTest::addColumn<bool>("success");

    QTest::newRow("demo account") << "demo_opr:PASSWORD" << QByteArray() << true;
    // Becomes "x" followed by the demo password, so it is wrong whatever that password is.
    QTest::newRow("wrong password") << "demo_opr:xPASSWORD" << QByteArray() << false;
    QTest::newRow("unknown user") << "demo_op1:PASSWORD" << QByteArray() << false;
    // A header is sent here, holding an empty user and an empty password; the null string of the
    // next row sends none.
    QTest::newRow("empty credentials") << ":" << QByteArray() << false;
    QTest::newRow("no header") << QString() << QByteArray() << false;
    QTest::newRow("not base64") << QString() << QByteArray("Basic !!!") << false;
}

void TestSimBackend::login()
{
    QFETCH(QString, credentials);
    QFETCH(QByteArray, rawHeader);
    QFETCH(bool, success);
    QByteArray header = rawHeader;
    // Null, not empty, is what selects the raw header.
    if (!credentials.isNull())
        header =
            "Basic " + QString(credentials).replace("PASSWORD", m_password).toUtf8().toBase64();
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!header.isEmpty())
        headers.append(qMakePair(QByteArray("Authorization"), header));
    const Answer answer = send("POST", url("backend", "/app/login_auth"), headers);
    // A refused sign-in answers 200 as well; the outcome is in "success".
    QCOMPARE(answer.status, 200);
    const boost::json::object body = answer.json();
    QCOMPARE(body.at("success").as_bool(), success);
    const boost::json::object& data = body.at("data").as_object();
    if (!success) {
        QVERIFY(data.empty());
        return;
    }
    // The members the app reads, of the types it requires.
    QCOMPARE(data.at("user_id").as_int64(), 1001);
    QCOMPARE(data.at("app_version").as_string(), "2.0.0");
    QVERIFY(!data.at("warehouse_name").as_string().empty());
    QVERIFY(data.at("token").as_string().size() >= 32);
    QCOMPARE(data.at("userName").as_string(), "demo_opr");
    QVERIFY(body.at("message").is_string());
    // A second sign-in of the same user must give a different token.
    QVERIFY(signIn() != QString::fromStdString(std::string(data.at("token").as_string())));
}

void TestSimBackend::imageCheckNeedsAnIssuedTokenOfThatUser()
{
    const QUrl check = url("backend", "/app/image_check_desktop");
    const QByteArray body = R"({"user_id": "1001"})";
    QCOMPARE(send("POST", check, {}, body).status, 403);
    QCOMPARE(send("POST", check, {{"token", "made-up"}}, body).status, 403);
    const QByteArray token = signIn().toLatin1();
    // The token was issued to user 1001, so it does not open the check for another user.
    QCOMPARE(send("POST", check, {{"token", token}}, R"({"user_id": "999"})").status, 403);
    // The sign-in answer gives user_id as a number, but this request must carry it as a string: a
    // number is malformed, hence 400 and not 403.
    QCOMPARE(send("POST", check, {{"token", token}}, R"({"user_id": 1001})").status, 400);

    QCOMPARE(control("POST", "/control/sessions/expire").status, 200);
    QCOMPARE(send("POST", check, {{"token", token}}, body).status, 403);
}

void TestSimBackend::imageCheckHandsOutScannedProductsInOrder()
{
    const QUrl check = url("backend", "/app/image_check_desktop");
    const QList<QPair<QByteArray, QByteArray>> token{{"token", signIn().toLatin1()}};
    const QByteArray body = R"({"user_id": "1001"})";

    // The product given on the command line, then nothing.
    Answer answer = send("POST", check, token, body);
    QCOMPARE(answer.status, 200);
    // Comparing the serialized text also pins the order of the members and rules out extra ones.
    QCOMPARE(boost::json::serialize(answer.json()),
             R"({"data":{"OVP":"No","article_number":"ART-1","brand_name":"Marke Eins",)"
             R"("lager_number":"LG-1"},"message":"Next product","success":true})");
    // The first answer took the product off the queue. An empty queue is no error: status 200,
    // "success" false and an empty "data".
    answer = send("POST", check, token, body);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().at("success").as_bool(), false);
    QVERIFY(answer.json().at("data").as_object().empty());

    // Scanned through the control endpoint and through the command line, in that order.
    QCOMPARE(
        control("POST", "/control/scan",
                R"({"user":"demo_opr","ovp":"Yes","article":"ART-2","brand":"B","lager":"LG-2"})")
            .status,
        200);
    QCOMPARE(control("POST", "/control/scan",
                     R"({"user":"nobody_x","ovp":"Yes","article":"A","brand":"B","lager":"L"})")
                 .status,
             404);
    // A refused scan must not be queued: article "A" would otherwise turn up between ART-2 and
    // ART-3 below.
    QCOMPARE(control("POST", "/control/scan",
                     R"({"user":"demo_opr","ovp":"maybe","article":"A","brand":"B","lager":"L"})")
                 .status,
             400);
    // Runs the simulator's binary a second time as a client of the running one. execute() waits
    // for it and returns its exit code, or a negative value if it cannot start or crashes.
    QCOMPARE(QProcess::execute(qEnvironmentVariable("KORVANE_SIM_BINARY"),
                               {"scan", "--state-dir", m_dir.filePath("state"), "--control-port",
                                QString::number(m_ready.at("control").as_int64()), "--user",
                                "demo_opr", "--ovp", "No", "--article", "ART-3", "--brand",
                                "Marke Drei", "--lager", "LG-3"}),
             0);
    for (const char* article : {"ART-2", "ART-3"}) {
        answer = send("POST", check, token, body);
        QCOMPARE(answer.json().at("success").as_bool(), true);
        QCOMPARE(answer.json().at("data").at("article_number").as_string(), article);
    }
}

QTEST_MAIN(TestSimBackend)
#include "tst_sim_backend.moc"
