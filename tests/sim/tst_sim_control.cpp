// The simulator's control endpoint, the simulator run as its own process: scans it refuses
// (also when given at start), its secret in an owner-only file, the callers it refuses, and
// injected faults.
#include "support/simulator_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

// Checks what the simulator's control endpoint accepts, refuses and changes. Requests go out
// through control(), or through raw() where the head itself is under test, and the effect is read
// back from the queue length or from /control/state. The test functions share one simulator, so
// they compare the queue with its earlier length and clear injected faults before the next row.
// The check of products given at start runs a second process with a state folder of its own.
class TestSimControl : public QObject, private SimulatorFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void scanRefusals_data();
    void scanRefusals();
    void productsGivenAtStartAreCheckedToo();
    void controlSecretIsKeptInAnOwnerOnlyFile();
    void controlRefusesOtherCallers_data();
    void controlRefusesOtherCallers();
    void faults_data();
    void faults();
};

void TestSimControl::initTestCase()
{
    // Without the binary the whole class is skipped, not failed.
    if (qEnvironmentVariableIsEmpty("KORVANE_SIM_BINARY"))
        QSKIP("KORVANE_SIM_BINARY is not set: the simulator was not built");
    startSimulatorAndReadAccount();
}

void TestSimControl::cleanupTestCase()
{
    // Also reached when initTestCase() skipped, with no simulator started.
    stopSimulatorIfRunning();
}

void TestSimControl::scanRefusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("status");

    QTest::newRow("storage number climbing out") << "lager"
                                                 << "../../x" << 400;
    QTest::newRow("storage number with a slash") << "lager"
                                                 << "a/b" << 400;
    // The rule for scans is narrower than the one for uploads: tst_sim_services.cpp stores an
    // upload under "LG 7&8", which a scan could not name.
    QTest::newRow("storage number with a space") << "lager"
                                                 << "LG 2" << 400;
    QTest::newRow("storage number with a dot") << "lager"
                                               << "LG.2" << 400;
    QTest::newRow("storage number of 65") << "lager" << QString(65, u'L') << 400;
    // Five characters and 59 zeros make 64, the longest number taken. The first five also show
    // that both cases, "-", "_" and digits are allowed.
    QTest::newRow("storage number of 64") << "lager"
                                          << "Lg-_9" + QString(59, u'0') << 200;
    QTest::newRow("brand of 201") << "brand" << QString(201, u'B') << 400;
    // In UTF-8 these 200 letters take 400 bytes, so the limit of 200 counts characters and not
    // bytes.
    QTest::newRow("brand of 200 with umlauts") << "brand" << QString(200, u'ü') << 200;
    QTest::newRow("brand with a line break") << "brand"
                                             << "Nord\nlicht" << 400;
    QTest::newRow("article of 201") << "article" << QString(201, u'7') << 400;
    // An escape character starts terminal commands; this sequence would clear the screen wherever
    // the article number is printed raw.
    QTest::newRow("article with a control character") << "article"
                                                      << "A\x1b[2J" << 400;
}

void TestSimControl::scanRefusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, status);
    // A scan that is valid as it stands. One field is replaced per row, so the status depends on
    // that field alone.
    boost::json::object scan{
        {"user", "demo_opr"}, {"ovp", "No"}, {"article", "A-1"}, {"brand", "B"}, {"lager", "L-1"}};
    // The string is handed over as UTF-8. serialize() then escapes line breaks and control
    // characters, so the request stays valid JSON and it is the value that gets refused.
    scan[field.toStdString()] = value.toStdString();
    // Nothing takes products out between the rows, so the queue grows with each accepted scan and
    // only the difference can be checked.
    const qsizetype before = queuedProducts();

    const Answer answer =
        control("POST", "/control/scan", QByteArray::fromStdString(boost::json::serialize(scan)));
    QCOMPARE(answer.status, status);
    QCOMPARE(queuedProducts(), before + (status == 200 ? 1 : 0));
}

void TestSimControl::productsGivenAtStartAreCheckedToo()
{
    // A folder of its own, apart from the running simulator's, so that whatever is in it
    // afterwards came from this process.
    QTemporaryDir state;
    QProcess refused;
    refused.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // The parts are split by "|" in the order ovp, article, brand and storage number; the last one
    // is the invalid value.
    refused.start(qEnvironmentVariable("KORVANE_SIM_BINARY"),
                  {"serve", "--state-dir", state.path(), "--product", "No|A-1|B|../../x"});
    // Had the product been accepted, the process would go on serving and this wait would run out
    // after 60 seconds. The exit code means something only once the process has finished.
    QVERIFY(refused.waitForFinished(60000));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(QDir(state.path()).isEmpty()); // it stopped before touching anything
}

void TestSimControl::controlSecretIsKeptInAnOwnerOnlyFile()
{
    // The start-up data names the file that holds the secret; the secret itself must not be in
    // there, as checked below.
    const QFileInfo file(
        QString::fromStdString(std::string(m_ready.at("controlSecretFile").as_string())));
    // The mask picks the read and write bits of group and others, so the comparison says nothing
    // about the owner's bits.
    QCOMPARE(file.permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(m_controlSecret.size() >= 32);
    // Announced by where it is, never by what it is.
    QVERIFY(!QByteArray::fromStdString(boost::json::serialize(m_ready)).contains(m_controlSecret));
}

void TestSimControl::controlRefusesOtherCallers_data()
{
    // "OWN" stands for the control endpoint's port.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("secret"); // "REAL" for the simulator's
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");

    // The Host a proper caller sends. controlRefusesOtherCallers() puts in the port, which is
    // known only once the simulator runs.
    const QByteArray own = "127.0.0.1:OWN";
    const QByteArray json = "application/json";
    // What a web page can send without asking: a "simple" cross-origin request.
    QTest::newRow("page's form post")
        << QByteArray("POST") << own << QByteArray() << QByteArray("text/plain") << 403;
    QTest::newRow("no secret") << QByteArray("POST") << own << QByteArray() << json << 403;
    QTest::newRow("wrong secret") << QByteArray("POST") << own << QByteArray("guessed-secret")
                                  << json << 403;
    // Reading the state needs the secret too, not just changing something.
    QTest::newRow("state without secret")
        << QByteArray("GET") << own << QByteArray() << QByteArray() << 403;
    // With host and secret right, the content type is what is left to refuse, as 415. The form
    // post above has the same type but no secret and gets 403, so the caller is checked first.
    QTest::newRow("secret, text/plain")
        << QByteArray("POST") << own << QByteArray("REAL") << QByteArray("text/plain") << 415;
    QTest::newRow("secret, form") << QByteArray("POST") << own << QByteArray("REAL")
                                  << QByteArray("application/x-www-form-urlencoded") << 415;
    QTest::newRow("secret, no content type")
        << QByteArray("POST") << own << QByteArray("REAL") << QByteArray() << 415;
    // A name rebound to 127.0.0.1 still arrives with its own Host.
    QTest::newRow("rebound name") << QByteArray("POST") << QByteArray("evil.example:OWN")
                                  << QByteArray("REAL") << json << 403;
    // The port is part of the check: the right address with another port, or with none as in the
    // next row, is refused even with the right secret.
    QTest::newRow("other port") << QByteArray("POST") << QByteArray("127.0.0.1:1")
                                << QByteArray("REAL") << json << 403;
    QTest::newRow("no port") << QByteArray("POST") << QByteArray("localhost") << QByteArray("REAL")
                             << json << 403;
    QTest::newRow("no host") << QByteArray("POST") << QByteArray() << QByteArray("REAL") << json
                             << 403;
    // Host names are compared without regard to case, and "localhost" counts as well as 127.0.0.1.
    QTest::newRow("localhost") << QByteArray("POST") << QByteArray("LocalHost:OWN")
                               << QByteArray("REAL") << json << 200;
    // A parameter after the media type does not matter.
    QTest::newRow("JSON with a charset") << QByteArray("POST") << own << QByteArray("REAL")
                                         << QByteArray("application/json; charset=utf-8") << 200;
}

void TestSimControl::controlRefusesOtherCallers()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    const QByteArray port = QByteArray::number(m_ready.at("control").as_int64());
    // The fault is aimed at the support service, so the state read afterwards shows whether the
    // request took effect.
    const QByteArray body = method == "POST" ? R"({"service":"support","status":500})" : "";
    // The head is put together by hand because a header may have to be missing altogether, or
    // carry a Host that an HTTP client would not send by itself.
    QByteArray request = method + (method == "POST" ? " /control/fault" : " /control/state") +
                         " HTTP/1.1\r\nConnection: close\r\n";
    // An empty column leaves the header out; it is not sent with an empty value.
    if (!host.isEmpty())
        request += "Host: " + QByteArray(host).replace("OWN", port) + "\r\n";
    if (!secret.isEmpty())
        request +=
            "X-Korvane-Control-Secret: " + (secret == "REAL" ? m_controlSecret : secret) + "\r\n";
    if (!contentType.isEmpty())
        request += "Content-Type: " + contentType + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;

    QCOMPARE(raw("control", request).status, status);
    const boost::json::object state = control("GET", "/control/state").json();
    // The status alone is not enough: a refused request must also leave no fault behind. An
    // accepted one leaves exactly one.
    QCOMPARE(state.at("faults").at("support").as_array().size(),
             size_t(status == 200 && method == "POST" ? 1 : 0));
    // Clears the fault of an accepted row, so the next row counts from zero again.
    QCOMPARE(control("DELETE", "/control/fault").status, 200);
}

void TestSimControl::faults_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("minimumMs");
    // Qt's client resends a request whose line closes before any answer, a varying number of
    // times: such a fault is given in plenty for one request and cleared after it.
    QTest::addColumn<bool>("clientRetries");

    QTest::newRow("capture answers 500")
        << QByteArray(R"({"service":"capture","status":500})") << 500
        << QNetworkReply::InternalServerError
        << QByteArray(R"({"success":false,"message":"Injected fault"})") << 0 << false;
    // With no "status" in the fault the answer keeps 200, and just its body and content type are
    // replaced.
    QTest::newRow("capture answers no JSON")
        << QByteArray(
               R"({"service":"capture","body":"<html>busy</html>","contentType":"text/html"})")
        << 200 << QNetworkReply::NoError << QByteArray("<html>busy</html>") << 0 << false;
    // No answer arrives, so there is no HTTP status and 0 is expected in its place.
    QTest::newRow("support drops the line")
        << QByteArray(R"({"service":"support","drop":true})") << 0
        << QNetworkReply::RemoteHostClosedError << QByteArray() << 0 << true;
    // Status and delay work together: the 403 must come, and no sooner than after 400 ms.
    QTest::newRow("backend answers late")
        << QByteArray(R"({"service":"backend","status":403,"delayMs":400})") << 403
        << QNetworkReply::ContentAccessDenied
        << QByteArray(R"({"success":false,"message":"Injected fault"})") << 400 << false;
    // The empty body column means that the body is not compared.
    QTest::newRow("storage answers 201 after storing")
        << QByteArray(R"({"service":"storage","status":201})") << 201 << QNetworkReply::NoError
        << QByteArray() << 0 << false;
}

void TestSimControl::faults()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, body);
    QFETCH(int, minimumMs);
    QFETCH(bool, clientRetries);

    boost::json::object request = boost::json::parse(fault.toStdString()).as_object();
    // Two rounds show that the count is followed: with a count of 2 both requests fail and the
    // third is normal. A dropped line allows one round only, since the client may use up several
    // faults for one request.
    const int rounds = clientRetries ? 1 : 2;
    request["count"] = clientRetries ? 10 : rounds;
    QCOMPARE(control("POST", "/control/fault",
                     QByteArray::fromStdString(boost::json::serialize(request)))
                 .status,
             200);
    const QString service = QString::fromStdString(std::string(request.at("service").as_string()));
    // Sends a request that the service answers with 200 when no fault is set, so the same call
    // serves for the faulty rounds and for the normal one after them. The four branches must
    // return the same type, as the lambda's return type is deduced.
    const auto exchange = [&] {
        if (service == "capture")
            return send("POST", url("capture", "/CaptureImage"), {});
        if (service == "support")
            return send("POST", url("support", "/camera_web_support"), {},
                        R"({"subject":"s","text":"t"})");
        // No credentials are needed: a refused sign-in is still answered with 200.
        if (service == "backend")
            return send("POST", url("backend", "/app/login_auth"), {});
        // Here the field and file names stand without quotes, which the multipart parser has to
        // take as well.
        return upload("LG-F", "multipart/form-data; boundary=q",
                      multipartBody("q",
                                    {"Content-Disposition: form-data; name=image; filename=P9.jpg"},
                                    "x"),
                      m_apiKey);
    };
    for (int round = 0; round < rounds; ++round) {
        const Answer answer = exchange();
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error, error);
        if (!body.isEmpty())
            QCOMPARE(answer.body, body);
        // A lower bound only, since a busy machine may take longer; for rows with 0 it holds by
        // itself.
        QVERIFY(answer.elapsedMs >= minimumMs);
    }
    // The count is used up (or the rest cleared): the service is itself again.
    if (clientRetries)
        QCOMPARE(control("DELETE", "/control/fault").status, 200);
    // One fault too many left in the simulator would show here.
    const Answer normal = exchange();
    QCOMPARE(normal.error, QNetworkReply::NoError);
    QCOMPARE(normal.status, 200);
    if (service == "storage")
        QVERIFY(QFile::exists(m_dir.filePath("out/LG-F/P9.jpg")));
}

QTEST_MAIN(TestSimControl)
#include "tst_sim_control.moc"
