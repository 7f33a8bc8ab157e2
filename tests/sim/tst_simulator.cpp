// The service simulator, run as its own process: the contracts of its four services, its
// control endpoint and its state folder, over real HTTP and HTTPS on 127.0.0.1.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPasswordDigestor>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <boost/json.hpp>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

// One exchange as a test sees it. The functions that build it as a list give the values by
// position, so the order of the members matters; repeatedFailedSignInsAreHeldBack() leaves out the
// last one, which then stays 0. A status of 0 means that no HTTP answer arrived, as after a failed
// handshake or a dropped line.
struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    // In send() the time from handing over the request to its end, connecting included; in raw()
    // it starts after the connection stands and the bytes are queued.
    qint64 elapsedMs = 0;

    // Gives an empty object for a body that is empty, broken or not a JSON object. A caller using
    // at() then gets an exception for the missing member, while if_contains() gives a null pointer
    // to test.
    boost::json::object json() const
    {
        boost::system::error_code code;
        // The overload with an error code reports bad JSON through it instead of throwing, so
        // bodies such as an HTML page can be handed in too.
        boost::json::value value =
            boost::json::parse({body.constData(), size_t(body.size())}, code);
        return !code && value.is_object() ? value.get_object() : boost::json::object();
    }
};

// Builds a multipart body in which the parts share the same content. The headers come without
// their last line break, which is added here with the blank line. With boundary "q", headers "H"
// and content "x" the result is --q, H, an empty line, x and --q--, each ended by CR LF.
QByteArray multipartBody(const QByteArray& boundary, const QList<QByteArray>& partHeaders,
                         const QByteArray& content)
{
    QByteArray body;
    for (const QByteArray& headers : partHeaders)
        body += "--" + boundary + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

} // namespace

// Qt Test runs the slots in the order declared here, and they share one simulator with its state
// folder, so the order is part of the tests: some need what an earlier one left behind, others
// need that nothing was left yet.
class TestSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void certificateIsCheckedAndTrustedThroughTheGeneratedCa();
    void login_data();
    void login();
    void imageCheckNeedsAnIssuedTokenOfThatUser();
    // Expects the product from the command line at the head of the queue, so it has to come before
    // scanRefusals(), whose accepted rows leave products waiting.
    void imageCheckHandsOutScannedProductsInOrder();
    void scanRefusals_data();
    void scanRefusals();
    void productsGivenAtStartAreCheckedToo();
    void controlSecretIsKeptInAnOwnerOnlyFile();
    void controlRefusesOtherCallers_data();
    void controlRefusesOtherCallers();
    void requestSizeLimits_data();
    void requestSizeLimits();
    // Fills m_photo, which uploadStoresTheExactBytes() and the restart test require to be
    // non-empty.
    void captureAnswersAJpegOfTheConfiguredSize();
    void uploadStoresTheExactBytes();
    void uploadRefusals_data();
    void uploadRefusals();
    // Expects exactly one stored report, so it has to run before faults(), whose exchange with the
    // support service stores a valid one as well.
    void supportReportIsStored();
    void faults_data();
    void faults();
    // From here on the tests stop the simulator and start it again with other options, which
    // changes its ports and its control secret for whatever follows.
    void restartKeepsAccountAndCertificatesAndServesAFolder();
    void passwordHashesOfOlderWorkFactorsAreRenewedAtSignIn();
    void repeatedFailedSignInsAreHeldBack();

private:
    // Returns once the simulator has announced itself, with m_ready and m_controlSecret renewed;
    // false when it did not get that far.
    bool startSimulator(const QStringList& extraArguments = {});
    bool stopSimulator();
    QUrl url(const char* service, const QString& path) const;
    Answer send(const QByteArray& method, const QUrl& url,
                const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body = {},
                bool trustCa = true);
    // Signs in as demo_opr with m_password and gives the token, or an empty string for a refused
    // or failed sign-in, so callers can test for both outcomes.
    QString signIn();
    Answer upload(const QString& lager, const QByteArray& contentType, const QByteArray& body,
                  const QByteArray& apiKey);
    Answer control(const QByteArray& method, const QString& path, const QByteArray& body = {});
    // Writes bytes as they are on a new connection (TLS for the HTTPS services) and reads the
    // answer; status 0 when none came within 10 s.
    Answer raw(const char* service, const QByteArray& bytes);
    // Sends a sign-in without waiting for it, for any user name and password; the reply may stay
    // open as long as the simulator holds it back.
    QNetworkReply* startSignIn(const QString& userName, const QString& password);
    int heldBackSignIns();
    qsizetype queuedProducts();

    // Holds the state folder, the output folder and the photo folder. It is declared before
    // m_process, so it is destroyed after it: the process is gone by the time its folders are
    // removed.
    QTemporaryDir m_dir;
    QProcess m_process;
    // What the simulator announced at its latest start: the port of each service under the
    // service's name, and the paths of its files. Ports are chosen anew at a start, so a URL built
    // before a restart is out of date after it.
    boost::json::object m_ready;
    QByteArray m_controlSecret;
    // Read from the account file at the first start. The test of older work factors puts another
    // one in its place, and signIn() uses whatever stands here.
    QString m_password;
    // Read once and used after the restarts as well, like m_trusting.
    QByteArray m_apiKey;
    // The default TLS settings plus the generated CA. They are loaded once, so they work after a
    // restart only because the simulator keeps its CA.
    QSslConfiguration m_trusting;
    QNetworkAccessManager m_network;
    QByteArray m_photo;
};

// The extra arguments follow the fixed ones. State and output folder are the same at each start,
// which is what lets a restarted simulator find the account, the certificates and the user file
// again.
bool TestSimulator::startSimulator(const QStringList& extraArguments)
{
    QStringList arguments{"serve", "--state-dir", m_dir.filePath("state"), "--output-dir",
                          m_dir.filePath("out")};
    // Port 0 lets the system pick a free one, so test runs side by side do not collide. The ports
    // really taken are read from the announcement.
    for (const char* port :
         {"--backend-port", "--capture-port", "--storage-port", "--support-port", "--control-port"})
        arguments << port << "0";
    // The product fields are in the order packaging answer, article, brand and storage number;
    // imageCheckHandsOutScannedProductsInOrder() expects exactly these values first.
    arguments +=
        QStringList{"--megapixels", "1", "--no-seed", "--product", "No|ART-1|Marke Eins|LG-1"};
    m_process.setProgram(qEnvironmentVariable("KORVANE_SIM_BINARY"));
    m_process.setArguments(arguments + extraArguments);
    // Standard output stays with QProcess, as the announcement is read from it; what the simulator
    // writes to standard error shows up in the test's own output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // Should this test crash, the simulator goes with it instead of living on.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_process.start();
    if (!m_process.waitForStarted())
        return false;
    QByteArray line;
    QElapsedTimer timer;
    timer.start();
    // readLine() may give a part of the line or nothing, so the pieces are joined until the line
    // break is there. Waiting one second at a time lets the loop notice a simulator that has
    // exited instead of sitting out the full 120 seconds.
    while (!line.endsWith('\n') && timer.elapsed() < 120000 &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(1000);
        line += m_process.readLine();
    }
    if (!line.startsWith("KORVANE-SIM READY "))
        return false;
    // The prefix "KORVANE-SIM READY " is 18 characters long; the JSON object follows it on the
    // same line.
    m_ready = boost::json::parse(line.mid(18).trimmed().toStdString()).as_object();
    // The announcement names the file, and the secret is read from there. It differs from start to
    // start, so control requests with the one from before a restart would be refused.
    QFile secret(QString::fromStdString(std::string(m_ready.at("controlSecretFile").as_string())));
    if (!secret.open(QIODevice::ReadOnly))
        return false;
    m_controlSecret = secret.readAll().trimmed();
    // An empty secret counts as a failed start, since the control requests of the tests depend on
    // it.
    return !m_controlSecret.isEmpty();
}

// Asks the process to end, on Unix with SIGTERM, and is true only if it exits by itself with code
// 0 within 60 seconds. A crash, an error code or a hang during shutdown therefore fails the test
// that stopped it.
bool TestSimulator::stopSimulator()
{
    m_process.terminate();
    return m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

// Skipping or failing here keeps the test functions from running at all, so they can rely on a
// running simulator and on the account read below.
void TestSimulator::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("KORVANE_SIM_BINARY"))
        QSKIP("KORVANE_SIM_BINARY is not set: the simulator was not built");
    QVERIFY(m_dir.isValid());
    QVERIFY(startSimulator());

    // The path comes from the announcement, so the simulator has to be up before the account can
    // be read.
    QSettings account(QString::fromStdString(std::string(m_ready.at("accountFile").as_string())),
                      QSettings::IniFormat);
    QCOMPARE(account.value("demo/user").toString(), QStringLiteral("demo_opr"));
    m_password = account.value("demo/password").toString();
    m_apiKey = account.value("storage/apiKey").toByteArray();
    // Ten characters from lower-case letters and digits: no colon that could be mistaken for the
    // one between name and password in HTTP Basic.
    QVERIFY(QRegularExpression("^[a-z0-9]{10}$").match(m_password).hasMatch());
    QVERIFY(
        QRegularExpression("^[A-Za-z0-9]{40}$").match(QString::fromLatin1(m_apiKey)).hasMatch());

    // The CA is added to the default ones in a copy; the default configuration itself stays
    // without it, which certificateIsCheckedAndTrustedThroughTheGeneratedCa() needs for its first
    // request.
    m_trusting = QSslConfiguration::defaultConfiguration();
    m_trusting.addCaCertificates(QSslCertificate::fromPath(
        QString::fromStdString(std::string(m_ready.at("ca").as_string()))));
}

void TestSimulator::cleanupTestCase()
{
    // Nothing runs when the tests were skipped or when one failed between a stop and the next
    // start. Otherwise the last shutdown is checked like the others.
    if (m_process.state() == QProcess::Running)
        QVERIFY(stopSimulator());
}

QUrl TestSimulator::url(const char* service, const QString& path) const
{
    const bool tls = qstrcmp(service, "backend") == 0 || qstrcmp(service, "storage") == 0;
    QUrl result(QStringLiteral("%1://localhost:%2")
                    .arg(tls ? "https" : "http")
                    .arg(m_ready.at(service).as_int64()));
    if (!tls)
        result.setHost(QStringLiteral("127.0.0.1"));
    // Without a question mark the index is -1, and left() with a negative length gives the whole
    // path.
    const qsizetype query = path.indexOf(u'?');
    result.setPath(path.left(query));
    if (query >= 0)
        result.setQuery(path.mid(query + 1), QUrl::StrictMode);
    return result;
}

// Sends one request and waits for its end in a nested event loop, so other requests of m_network,
// such as a sign-in being held back, go on meanwhile.
Answer TestSimulator::send(const QByteArray& method, const QUrl& url,
                           const QList<QPair<QByteArray, QByteArray>>& headers,
                           const QByteArray& body, bool trustCa)
{
    QNetworkRequest request(url);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(trustCa ? m_trusting
                                            : QSslConfiguration::defaultConfiguration());
    // Set before the caller's headers, so that a Content-Type among them replaces it, as upload()
    // does. Control requests keep this one, which their endpoint demands for a POST.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
    // The spy comes after the request was sent, but no event loop runs in between, so the signal
    // cannot be lost; a reply that is already finished is not waited for.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(60000);
    // After 60 seconds without an end the reply is read as it stands. Without an HTTP status the
    // attribute is empty and turns into 0.
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  reply->error(), reply->readAll(), timer.elapsed()};
    reply->deleteLater();
    return answer;
}

// A refused sign-in is answered with status 200 and an empty data object, so success is told by
// the token and not by the status. Each step down to it checks the type first, which makes a
// surprising answer give an empty string instead of an exception.
QString TestSimulator::signIn()
{
    const QByteArray credentials = ("demo_opr:" + m_password).toUtf8().toBase64();
    const Answer answer = send("POST", url("backend", "/app/login_auth"),
                               {{"Authorization", "Basic " + credentials}});
    const boost::json::object body = answer.json();
    const auto* data = body.if_contains("data");
    const auto* token =
        data && data->is_object() ? data->get_object().if_contains("token") : nullptr;
    return token && token->is_string() ? QString::fromStdString(std::string(token->get_string()))
                                       : QString();
}

// Sends the body as given, so that broken multipart data reaches the simulator unchanged.
Answer TestSimulator::upload(const QString& lager, const QByteArray& contentType,
                             const QByteArray& body, const QByteArray& apiKey)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", contentType}};
    // A null key leaves the header out altogether; an empty one that is not null would still be
    // sent as an empty header.
    if (!apiKey.isNull())
        headers.append({"x-api-key", apiKey});
    QUrl target = url("storage", "/upload");
    // The number is encoded by itself first: "LG 7&8" becomes LG%207%268. Left as it is, the
    // ampersand would end the parameter after "LG 7".
    target.setQuery("lager=" + QUrl::toPercentEncoding(lager));
    return send("POST", target, headers, body);
}

Answer TestSimulator::control(const QByteArray& method, const QString& path, const QByteArray& body)
{
    return send(method, url("control", path), {{"X-Korvane-Control-Secret", m_controlSecret}},
                body);
}

// For requests that QNetworkAccessManager would not send as they are: a missing or foreign Host,
// or a Content-Length larger than the body. Nothing is added to the bytes, so the caller has to
// supply the complete head with its blank line.
Answer TestSimulator::raw(const char* service, const QByteArray& bytes)
{
    const quint16 port = quint16(m_ready.at(service).as_int64());
    QSslSocket socket;
    if (qstrcmp(service, "backend") == 0 || qstrcmp(service, "storage") == 0) {
        socket.setSslConfiguration(m_trusting);
        // The name matters here, since the certificate is checked against it; the plain services
        // are reached by address.
        socket.connectToHostEncrypted(QStringLiteral("localhost"), port);
        if (!socket.waitForEncrypted(10000))
            return {};
    } else {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(10000))
            return {};
    }
    socket.write(bytes);
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    // The bytes so far are looked at first, then more are awaited for 200 ms at most. The loop
    // gives up early only when the connection has ended and nothing is left to read.
    while (timer.elapsed() < 10000) {
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            // The line break in front ties the match to the start of a header line. The head is
            // cut off before its blank line, so a number in the body cannot match.
            const QRegularExpression length(QStringLiteral("\r\nContent-Length: *(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
            const auto match = length.match(QString::fromLatin1(received.left(headEnd)));
            const qsizetype bodySize = match.hasMatch() ? match.captured(1).toLongLong() : 0;
            // The 4 stands for the blank line's CR LF CR LF. With the head ending at 100 and a
            // Content-Length of 20, the answer is complete at 124 bytes; without the header the
            // body is taken to be empty.
            if (received.size() >= headEnd + 4 + bodySize) {
                Answer answer;
                // "HTTP/1.1 " takes up the first 9 characters, and the three digits of the status
                // follow.
                answer.status = received.mid(9, 3).toInt();
                answer.body = received.mid(headEnd + 4, bodySize);
                answer.elapsedMs = timer.elapsed();
                return answer;
            }
        }
        // A refused request may be cut off while it is still being written: read on regardless.
        if (!socket.waitForReadyRead(200) && socket.state() != QAbstractSocket::ConnectedState &&
            socket.bytesAvailable() == 0)
            break;
        received += socket.readAll();
    }
    return {};
}

QNetworkReply* TestSimulator::startSignIn(const QString& userName, const QString& password)
{
    QNetworkRequest request(url("backend", "/app/login_auth"));
    request.setSslConfiguration(m_trusting);
    request.setRawHeader("Authorization",
                         "Basic " + (userName + u':' + password).toUtf8().toBase64());
    return m_network.post(request, QByteArray());
}

// Asks the control endpoint, and the sign-ins under way can finish while it waits. A failed
// request or a state without the number counts as 0, so a caller that polls simply asks again.
int TestSimulator::heldBackSignIns()
{
    const boost::json::object state = control("GET", "/control/state").json();
    const auto* signIns = state.if_contains("signIns");
    const auto* held =
        signIns && signIns->is_object() ? signIns->get_object().if_contains("heldBack") : nullptr;
    return held && held->is_int64() ? int(held->get_int64()) : 0;
}

// A user without a queue counts as having none waiting, while an answer without "queues" ends in
// an exception instead of passing for an empty queue.
qsizetype TestSimulator::queuedProducts()
{
    const boost::json::object state = control("GET", "/control/state").json();
    const auto* queue = state.at("queues").as_object().if_contains("demo_opr");
    return queue ? qsizetype(queue->as_array().size()) : 0;
}

void TestSimulator::certificateIsCheckedAndTrustedThroughTheGeneratedCa()
{
    // The same service is used by the other tests with the CA added; here the missing trust alone
    // has to stop the request, before any HTTP is spoken.
    const Answer untrusted = send("POST", url("backend", "/app/login_auth"), {}, {}, false);
    QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    // The connection cache would otherwise keep failing this host, whatever CA comes next.
    m_network.clearConnectionCache();
    // Both names the certificate is made for.
    for (const QString host : {"localhost", "127.0.0.1"}) {
        QUrl target = url("storage", "/upload");
        target.setHost(host);
        // The 403 comes from the missing API key. It shows that the handshake succeeded under this
        // name and that the request reached the service.
        QCOMPARE(send("POST", target, {}).status, 403);
    }
}

void TestSimulator::login_data()
{
    // Credentials are sent as HTTP Basic, "PASSWORD" replaced by the demo password; a raw
    // header is sent as it is.
    QTest::addColumn<QString>("credentials");
    // Used in the rows whose credentials are a null string. An empty one here as well means that
    // no Authorization header is sent.
    QTest::addColumn<QByteArray>("rawHeader");
    QTest::addColumn<bool>("success");

    QTest::newRow("demo account") << "demo_opr:PASSWORD" << QByteArray() << true;
    QTest::newRow("wrong password") << "demo_opr:xPASSWORD" << QByteArray() << false;
    QTest::newRow("unknown user") << "demo_op1:PASSWORD" << QByteArray() << false;
    // An empty name with an empty password, which is a well-formed header, unlike the two rows
    // below.
    QTest::newRow("empty credentials") << ":" << QByteArray() << false;
    QTest::newRow("no header") << QString() << QByteArray() << false;
    QTest::newRow("not base64") << QString() << QByteArray("Basic !!!") << false;
}

void TestSimulator::login()
{
    QFETCH(QString, credentials);
    QFETCH(QByteArray, rawHeader);
    QFETCH(bool, success);
    QByteArray header = rawHeader;
    // Null and not empty is asked for, since null marks the rows without credentials.
    // "demo_opr:xPASSWORD" becomes the real password with an x in front, so it is wrong whatever
    // password was generated.
    if (!credentials.isNull())
        header =
            "Basic " + QString(credentials).replace("PASSWORD", m_password).toUtf8().toBase64();
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!header.isEmpty())
        headers.append(qMakePair(QByteArray("Authorization"), header));
    const Answer answer = send("POST", url("backend", "/app/login_auth"), headers);
    // Wrong credentials are no HTTP error in this contract: the status is 200 either way, and
    // "success" in the body makes the difference.
    QCOMPARE(answer.status, 200);
    const boost::json::object body = answer.json();
    QCOMPARE(body.at("success").as_bool(), success);
    // Data has to be an object even in a refusal, where it is empty.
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
    // A second sign-in of the same user gets a token of its own.
    QVERIFY(signIn() != QString::fromStdString(std::string(data.at("token").as_string())));
}

// The token has to be an issued one, belong to the user named in the body and still be valid. None
// of these requests may take a product from the queue, as the next test expects the first one
// still there.
void TestSimulator::imageCheckNeedsAnIssuedTokenOfThatUser()
{
    const QUrl check = url("backend", "/app/image_check_desktop");
    const QByteArray body = R"({"user_id": "1001"})";
    QCOMPARE(send("POST", check, {}, body).status, 403);
    QCOMPARE(send("POST", check, {{"token", "made-up"}}, body).status, 403);
    const QByteArray token = signIn().toLatin1();
    // A token issued to user 1001, sent with another user's id.
    QCOMPARE(send("POST", check, {{"token", token}}, R"({"user_id": "999"})").status, 403);
    // The id has to be a string here, although the sign-in answer gives it as a number: with a
    // valid token and the right value, the wrong type alone leads to 400.
    QCOMPARE(send("POST", check, {{"token", token}}, R"({"user_id": 1001})").status, 400);

    // Expiring ends the sessions on the simulator's side, so the token that was good a moment ago
    // is now treated like a made-up one. Later tests have to sign in again.
    QCOMPARE(control("POST", "/control/sessions/expire").status, 200);
    QCOMPARE(send("POST", check, {{"token", token}}, body).status, 403);
}

void TestSimulator::imageCheckHandsOutScannedProductsInOrder()
{
    const QUrl check = url("backend", "/app/image_check_desktop");
    const QList<QPair<QByteArray, QByteArray>> token{{"token", signIn().toLatin1()}};
    const QByteArray body = R"({"user_id": "1001"})";

    // The product given on the command line, then nothing.
    Answer answer = send("POST", check, token, body);
    QCOMPARE(answer.status, 200);
    // Comparing the serialized text pins down the names, the values and the order of the members,
    // and lets no further member slip in.
    QCOMPARE(boost::json::serialize(answer.json()),
             R"({"data":{"OVP":"No","article_number":"ART-1","brand_name":"Marke Eins",)"
             R"("lager_number":"LG-1"},"message":"Next product","success":true})");
    // An empty queue is answered with status 200 too, with "success" false and no data. It also
    // shows that handing a product out removed it.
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
    QCOMPARE(control("POST", "/control/scan",
                     R"({"user":"demo_opr","ovp":"maybe","article":"A","brand":"B","lager":"L"})")
                 .status,
             400);
    // Runs the same program a second time as a client of the running simulator, which it finds by
    // the state folder and the control port. The result is its exit code, 0 for a scan that was
    // accepted.
    QCOMPARE(QProcess::execute(qEnvironmentVariable("KORVANE_SIM_BINARY"),
                               {"scan", "--state-dir", m_dir.filePath("state"), "--control-port",
                                QString::number(m_ready.at("control").as_int64()), "--user",
                                "demo_opr", "--ovp", "No", "--article", "ART-3", "--brand",
                                "Marke Drei", "--lager", "LG-3"}),
             0);
    // The two refused scans were sent between these two, so finding ART-3 right after ART-2 shows
    // that they put nothing in the queue.
    for (const char* article : {"ART-2", "ART-3"}) {
        answer = send("POST", check, token, body);
        QCOMPARE(answer.json().at("success").as_bool(), true);
        QCOMPARE(answer.json().at("data").at("article_number").as_string(), article);
    }
}

void TestSimulator::scanRefusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("status");

    QTest::newRow("storage number climbing out") << "lager"
                                                 << "../../x" << 400;
    QTest::newRow("storage number with a slash") << "lager"
                                                 << "a/b" << 400;
    QTest::newRow("storage number with a space") << "lager"
                                                 << "LG 2" << 400;
    QTest::newRow("storage number with a dot") << "lager"
                                               << "LG.2" << 400;
    // One character over the limit of 64; the row below sits exactly on it, with 5 characters and
    // 59 zeros, and uses the kinds of characters that are allowed.
    QTest::newRow("storage number of 65") << "lager" << QString(65, u'L') << 400;
    QTest::newRow("storage number of 64") << "lager"
                                          << "Lg-_9" + QString(59, u'0') << 200;
    QTest::newRow("brand of 201") << "brand" << QString(201, u'B') << 400;
    // 200 umlauts are 400 bytes in UTF-8, so the limit counts characters and not bytes.
    QTest::newRow("brand of 200 with umlauts") << "brand" << QString(200, u'ü') << 200;
    QTest::newRow("brand with a line break") << "brand"
                                             << "Nord\nlicht" << 400;
    QTest::newRow("article of 201") << "article" << QString(201, u'7') << 400;
    // The escape character starts a terminal command; the rest of the text would be acceptable by
    // itself.
    QTest::newRow("article with a control character") << "article"
                                                      << "A\x1b[2J" << 400;
}

void TestSimulator::scanRefusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, status);
    // A scan that is valid as it stands; the row replaces one field, so that field alone decides
    // the status.
    boost::json::object scan{
        {"user", "demo_opr"}, {"ovp", "No"}, {"article", "A-1"}, {"brand", "B"}, {"lager", "L-1"}};
    scan[field.toStdString()] = value.toStdString();
    // Compared with the count before, since the accepted rows leave their products in the queue.
    const qsizetype before = queuedProducts();

    const Answer answer =
        control("POST", "/control/scan", QByteArray::fromStdString(boost::json::serialize(scan)));
    QCOMPARE(answer.status, status);
    QCOMPARE(queuedProducts(), before + (status == 200 ? 1 : 0));
}

void TestSimulator::productsGivenAtStartAreCheckedToo()
{
    // A state folder of its own, so that the check for an empty folder is not about the simulator
    // already running.
    QTemporaryDir state;
    QProcess refused;
    // Only standard output is passed on; the message about the refused product stays in the
    // QProcess and does not clutter the test's error output.
    refused.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    refused.start(qEnvironmentVariable("KORVANE_SIM_BINARY"),
                  {"serve", "--state-dir", state.path(), "--product", "No|A-1|B|../../x"});
    QVERIFY(refused.waitForFinished(60000));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(QDir(state.path()).isEmpty()); // it stopped before touching anything
}

void TestSimulator::controlSecretIsKeptInAnOwnerOnlyFile()
{
    const QFileInfo file(
        QString::fromStdString(std::string(m_ready.at("controlSecretFile").as_string())));
    // Looks at the read and write rights of group and others, all of which have to be off; the
    // owner's own rights are not compared.
    QCOMPARE(file.permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(m_controlSecret.size() >= 32);
    // Announced by where it is, never by what it is.
    QVERIFY(!QByteArray::fromStdString(boost::json::serialize(m_ready)).contains(m_controlSecret));
}

void TestSimulator::controlRefusesOtherCallers_data()
{
    // "OWN" stands for the control endpoint's port.
    QTest::addColumn<QByteArray>("method");
    // An empty host, secret or content type means that the header is left out, not sent empty.
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("secret"); // "REAL" for the simulator's
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");

    const QByteArray own = "127.0.0.1:OWN";
    const QByteArray json = "application/json";
    // What a web page can send without asking: a "simple" cross-origin request.
    QTest::newRow("page's form post")
        << QByteArray("POST") << own << QByteArray() << QByteArray("text/plain") << 403;
    QTest::newRow("no secret") << QByteArray("POST") << own << QByteArray() << json << 403;
    QTest::newRow("wrong secret") << QByteArray("POST") << own << QByteArray("guessed-secret")
                                  << json << 403;
    QTest::newRow("state without secret")
        << QByteArray("GET") << own << QByteArray() << QByteArray() << 403;
    // With the secret right, the content type is what remains to refuse. The form post above has
    // the same type but no secret and gets 403, so the secret is judged first.
    QTest::newRow("secret, text/plain")
        << QByteArray("POST") << own << QByteArray("REAL") << QByteArray("text/plain") << 415;
    QTest::newRow("secret, form") << QByteArray("POST") << own << QByteArray("REAL")
                                  << QByteArray("application/x-www-form-urlencoded") << 415;
    QTest::newRow("secret, no content type")
        << QByteArray("POST") << own << QByteArray("REAL") << QByteArray() << 415;
    // A name rebound to 127.0.0.1 still arrives with its own Host.
    QTest::newRow("rebound name") << QByteArray("POST") << QByteArray("evil.example:OWN")
                                  << QByteArray("REAL") << json << 403;
    // The address is right but the port is not the control endpoint's: the whole Host value has to
    // match. The row below leaves the port out and fails for the same reason.
    QTest::newRow("other port") << QByteArray("POST") << QByteArray("127.0.0.1:1")
                                << QByteArray("REAL") << json << 403;
    QTest::newRow("no port") << QByteArray("POST") << QByteArray("localhost") << QByteArray("REAL")
                             << json << 403;
    QTest::newRow("no host") << QByteArray("POST") << QByteArray() << QByteArray("REAL") << json
                             << 403;
    // Host names are compared without regard to case.
    QTest::newRow("localhost") << QByteArray("POST") << QByteArray("LocalHost:OWN")
                               << QByteArray("REAL") << json << 200;
    // Parameters after the media type do not count against it.
    QTest::newRow("JSON with a charset") << QByteArray("POST") << own << QByteArray("REAL")
                                         << QByteArray("application/json; charset=utf-8") << 200;
}

void TestSimulator::controlRefusesOtherCallers()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    const QByteArray port = QByteArray::number(m_ready.at("control").as_int64());
    const QByteArray body = method == "POST" ? R"({"service":"support","status":500})" : "";
    // Written by hand and sent with raw(), because the Host header is itself under test.
    QByteArray request = method + (method == "POST" ? " /control/fault" : " /control/state") +
                         " HTTP/1.1\r\nConnection: close\r\n";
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
    // The fault in the body serves as the trace of an accepted request: one is listed after a POST
    // with status 200, none after a refusal.
    QCOMPARE(state.at("faults").at("support").as_array().size(),
             size_t(status == 200 && method == "POST" ? 1 : 0));
    // An accepted fault would otherwise hit the next request to the support service, which later
    // tests use. Clearing is also accepted when there is none.
    QCOMPARE(control("DELETE", "/control/fault").status, 200);
}

void TestSimulator::requestSizeLimits_data()
{
    // A request head, a declared body length and how much of that body is really sent: a
    // refusal that comes while nothing of a large body was sent is decided on the head alone.
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("declared");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<int>("status");

    const qint64 mib = 1024 * 1024;
    // The heads end with a complete header line but without the blank line, since
    // requestSizeLimits() still adds the Content-Length.
    const QByteArray upload = "POST /upload?lager=LG-1 HTTP/1.1\r\nHost: localhost\r\n"
                              "Content-Type: multipart/form-data; boundary=q\r\n";
    const QByteArray report = "POST /camera_web_support HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/json\r\n";
    // 96 MiB are 100663296 bytes; one more is declared and none is sent.
    QTest::newRow("upload over 96 MiB")
        << QByteArray("storage") << upload << 96 * mib + 1 << qint64(0) << 413;
    QTest::newRow("upload of 2 MiB") // over the default limit, refused for its missing key
        << QByteArray("storage") << upload << 2 * mib << 2 * mib << 403;
    QTest::newRow("support report of 50 MB")
        << QByteArray("support") << report << qint64(50000000) << qint64(0) << 413;
    QTest::newRow("support report over 1 MiB, sent")
        << QByteArray("support") << report << mib + 1 << mib + 1 << 413;
    QTest::newRow("support report of 1 MiB") // taken in, then refused as no JSON
        << QByteArray("support") << report << mib << mib << 400;
    QTest::newRow("sign-in of 800 MB")
        << QByteArray("backend")
        << QByteArray("POST /app/login_auth HTTP/1.1\r\nHost: localhost\r\n") << qint64(800000000)
        << qint64(0) << 413;
    QTest::newRow("photo request with 2 MiB")
        << QByteArray("capture") << QByteArray("POST /CaptureImage HTTP/1.1\r\nHost: x\r\n")
        << 2 * mib << qint64(0) << 413;
    QTest::newRow("control with 2 MiB")
        << QByteArray("control") << QByteArray("POST /control/scan HTTP/1.1\r\nHost: x\r\n")
        << 2 * mib << qint64(0) << 413;
    // %6F is the letter o, so this spells /upload in another way. The 413 for 2 MiB shows that the
    // spelling does not get the larger limit of the real path.
    QTest::newRow("unknown path with 2 MiB")
        << QByteArray("storage") << QByteArray("POST /upl%6Fad HTTP/1.1\r\nHost: localhost\r\n")
        << 2 * mib << qint64(0) << 413;
    // The -1 leaves the Content-Length out, so the length is not known in advance, and the request
    // is refused for that.
    QTest::newRow("chunked support report")
        << QByteArray("support") << report + "Transfer-Encoding: chunked\r\n"
        << qint64(-1) << qint64(0) << 411;
    // The filler header alone has 71680 bytes. The body is empty, so the size of the head is the
    // reason for the refusal.
    QTest::newRow("head of 70 KiB")
        << QByteArray("support") << report + "X-Filler: " + QByteArray(70 * 1024, 'f') + "\r\n"
        << qint64(0) << qint64(0) << 431;
}

void TestSimulator::requestSizeLimits()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, head);
    QFETCH(qint64, declared);
    QFETCH(qint64, sent);
    QFETCH(int, status);
    // Counted before and after, so the check holds whatever number of reports the simulator has
    // stored already.
    const int reportsBefore =
        int(control("GET", "/control/state").json().at("supportReports").as_int64());

    QByteArray request = head;
    if (declared >= 0)
        request += "Content-Length: " + QByteArray::number(declared) + "\r\n";
    // A run of opening braces is no valid JSON at any length, so a report that passes the size
    // check still cannot be stored.
    request += "\r\n" + QByteArray(sent, '{');
    // Where less is sent than declared, the simulator has to answer without waiting for the rest:
    // otherwise raw() gives up after 10 seconds with status 0, and the comparison fails.
    const Answer answer = raw(service.constData(), request);
    QCOMPARE(answer.status, status);
    QCOMPARE(control("GET", "/control/state").json().at("supportReports").as_int64(),
             reportsBefore);
}

void TestSimulator::captureAnswersAJpegOfTheConfiguredSize()
{
    QList<QByteArray> photos;
    for (int shot = 0; shot < 2; ++shot) {
        const Answer answer = send("POST", url("capture", "/CaptureImage"), {});
        QCOMPARE(answer.status, 200);
        const boost::json::object body = answer.json();
        QCOMPARE(body.at("success").as_bool(), true);
        // With this option a character outside the alphabet makes the result false instead of
        // being skipped, so the text has to be clean Base64.
        const auto jpeg = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(std::string(body.at("path").as_string())),
            QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(jpeg);
        const QImage image = QImage::fromData(*jpeg, "JPEG");
        // The simulator is started with one megapixel: 1224 by 816 are 998784 pixels at a ratio of
        // 3 to 2. Data that cannot be decoded gives an image of size 0 by 0 and fails here.
        QCOMPARE(image.size(), QSize(1224, 816));
        photos.append(*jpeg);
    }
    QVERIFY(photos[0] != photos[1]); // another shot number, another view
    // Kept as real image data for the upload and restart tests.
    m_photo = photos[0];
}

void TestSimulator::uploadStoresTheExactBytes()
{
    QVERIFY(!m_photo.isEmpty());
    // The storage number has a space and an ampersand, so it must survive the encoding in the URL
    // and name the folder unchanged. The scan endpoint would refuse it, but the upload accepts it.
    const Answer answer = upload(
        "LG 7&8", "multipart/form-data; boundary=b0undary",
        multipartBody("b0undary",
                      {"Content-Disposition: form-data; name=\"image\"; filename=\"P1.jpg\"\r\n"
                       "Content-Type: application/octet-stream"},
                      m_photo),
        m_apiKey);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().at("success").as_bool(), true);
    QFile stored(m_dir.filePath("out/LG 7&8/P1.jpg"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), m_photo);
}

void TestSimulator::uploadRefusals_data()
{
    QTest::addColumn<QString>("lager");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("apiKey");
    QTest::addColumn<int>("status");

    const QByteArray type = "multipart/form-data; boundary=XyZ";
    const auto image = [](const QByteArray& fileName) {
        return multipartBody(
            "XyZ",
            {"Content-Disposition: form-data; name=\"image\"; filename=\"" + fileName + "\""},
            "jpeg");
    };
    const QByteArray good = image("P1.jpg");
    // A marker that uploadRefusals() replaces with the real key, so that these rows get past the
    // key check and fail for their own reason.
    const QByteArray key = "use-the-real-one";

    // A null key is sent as no header at all; the row below sends one that does not match.
    QTest::newRow("no API key") << "LG-1" << type << good << QByteArray() << 403;
    QTest::newRow("wrong API key") << "LG-1" << type << good << QByteArray("wrong") << 403;
    // Empty, dot names, separators of both kinds, a drive-like prefix and a control character:
    // values that could name something other than one plain folder inside the output folder.
    for (const char* lager : {"", "..", ".", "../escape", "a/b", "/abs", "a\\b", "C:x", "nul\x01"})
        QTest::addRow("storage number \"%s\"", lager) << lager << type << good << key << 400;
    // In a quoted-string a backslash is escaped by another: the last name means ..\P1.jpg.
    for (const char* name : {"", "..", "../P1.jpg", "sub/P1.jpg", "/tmp/P1.jpg", "..\\\\P1.jpg"})
        QTest::addRow("file name \"%s\"", name) << "LG-1" << type << image(name) << key << 400;
    QTest::newRow("not multipart")
        << "LG-1" << QByteArray("application/json") << good << key << 415;
    QTest::newRow("no boundary") << "LG-1" << QByteArray("multipart/form-data") << good << key
                                 << 400;
    // The body is still divided by XyZ, so no part begins where the header says.
    QTest::newRow("other boundary")
        << "LG-1" << QByteArray("multipart/form-data; boundary=AbC") << good << key << 400;
    // The closing line --XyZ-- and its CR LF are 9 bytes; what is left is a part with no end.
    QTest::newRow("no closing boundary")
        << "LG-1" << type << good.left(good.size() - 9) << key << 400;
    QTest::newRow("bare LF lines")
        << "LG-1" << type << QByteArray(good).replace("\r\n", "\n") << key << 400;
    QTest::newRow("two parts")
        << "LG-1" << type
        << multipartBody("XyZ",
                         {"Content-Disposition: form-data; name=\"image\"; filename=\"P1.jpg\"",
                          "Content-Disposition: form-data; name=\"image\"; filename=\"P2.jpg\""},
                         "jpeg")
        << key << 400;
    QTest::newRow("other field name")
        << "LG-1" << type
        << multipartBody("XyZ",
                         {"Content-Disposition: form-data; name=\"file\"; filename=\"P1.jpg\""},
                         "jpeg")
        << key << 400;
    QTest::newRow("no file name") << "LG-1" << type
                                  << multipartBody(
                                         "XyZ", {"Content-Disposition: form-data; name=\"image\""},
                                         "jpeg")
                                  << key << 400;
    QTest::newRow("no disposition")
        << "LG-1" << type << multipartBody("XyZ", {"Content-Type: image/jpeg"}, "jpeg") << key
        << 400;
}

void TestSimulator::uploadRefusals()
{
    QFETCH(QString, lager);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, apiKey);
    QFETCH(int, status);
    if (apiKey == "use-the-real-one")
        apiKey = m_apiKey;
    // Taken just before the upload. A storage number such as "../escape" would create its folder
    // here, beside the output folder, and show up as a new entry.
    const QStringList before =
        QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const Answer answer = upload(lager, contentType, body, apiKey);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.json().at("success").as_bool(), false);
    // Nothing lands beside the output folder, and no folder for a refused upload inside it.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // Most rows name LG-1 with something else wrong. It must not exist, so no other test may
    // upload to that number before this one.
    QVERIFY(!QFile::exists(m_dir.filePath("out/LG-1")));
}

void TestSimulator::supportReportIsStored()
{
    // In the raw string the backslash and n are two characters, which JSON reads as a line break
    // within the text.
    const Answer answer =
        send("POST", url("support", "/camera_web_support"), {},
             R"({"subject": "Kamera", "text": "Bild bleibt schwarz\nseit heute"})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().at("success").as_bool(), true);
    QCOMPARE(QString::fromStdString(std::string(answer.json().at("message").as_string())),
             QStringLiteral("Vielen Dank, Ihre Anfrage wurde übermittelt."));
    // A report without its text is refused, and the line count below shows that it was not written
    // to the file.
    QCOMPARE(send("POST", url("support", "/camera_web_support"), {}, R"({"subject": "x"})").status,
             400);

    QFile reports(m_dir.filePath("state/support-reports.jsonl"));
    QVERIFY(reports.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = reports.readAll().split('\n');
    // The line break within the text has to be stored escaped, or the report would spread over two
    // lines and the split would give three pieces.
    QCOMPARE(lines.size(), 2); // one line and the final newline
    const boost::json::object report = boost::json::parse(lines[0].toStdString()).as_object();
    QCOMPARE(report.at("subject").as_string(), "Kamera");
    QCOMPARE(report.at("text").as_string(), "Bild bleibt schwarz\nseit heute");
}

void TestSimulator::faults_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("body");
    // A lower limit only: the answer may take longer than the delay asked for, but not come
    // earlier.
    QTest::addColumn<int>("minimumMs");
    // Qt's client resends a request whose line closes before any answer, a varying number of
    // times: such a fault is given in plenty for one request and cleared after it.
    QTest::addColumn<bool>("clientRetries");

    QTest::newRow("capture answers 500")
        << QByteArray(R"({"service":"capture","status":500})") << 500
        << QNetworkReply::InternalServerError
        << QByteArray(R"({"success":false,"message":"Injected fault"})") << 0 << false;
    // No status is given in this fault, so the answer keeps 200 with the replaced body.
    QTest::newRow("capture answers no JSON")
        << QByteArray(
               R"({"service":"capture","body":"<html>busy</html>","contentType":"text/html"})")
        << 200 << QNetworkReply::NoError << QByteArray("<html>busy</html>") << 0 << false;
    QTest::newRow("support drops the line")
        << QByteArray(R"({"service":"support","drop":true})") << 0
        << QNetworkReply::RemoteHostClosedError << QByteArray() << 0 << true;
    QTest::newRow("backend answers late")
        << QByteArray(R"({"service":"backend","status":403,"delayMs":400})") << 403
        << QNetworkReply::ContentAccessDenied
        << QByteArray(R"({"success":false,"message":"Injected fault"})") << 400 << false;
    // The empty body in this row means that the answer's body is not compared.
    QTest::newRow("storage answers 201 after storing")
        << QByteArray(R"({"service":"storage","status":201})") << 201 << QNetworkReply::NoError
        << QByteArray() << 0 << false;
}

void TestSimulator::faults()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, body);
    QFETCH(int, minimumMs);
    QFETCH(bool, clientRetries);

    boost::json::object request = boost::json::parse(fault.toStdString()).as_object();
    const int rounds = clientRetries ? 1 : 2;
    // Normally the fault is given for two requests, both are made, and the third has to be normal.
    // For the dropped line there are ten for a single request, as the client may use up several of
    // them by itself.
    request["count"] = clientRetries ? 10 : rounds;
    QCOMPARE(control("POST", "/control/fault",
                     QByteArray::fromStdString(boost::json::serialize(request)))
                 .status,
             200);
    const QString service = QString::fromStdString(std::string(request.at("service").as_string()));
    // One request per service that succeeds when no fault is in the way. The sign-in goes without
    // credentials, which is enough, since a refusal has status 200 as well.
    const auto exchange = [&] {
        if (service == "capture")
            return send("POST", url("capture", "/CaptureImage"), {});
        if (service == "support")
            return send("POST", url("support", "/camera_web_support"), {},
                        R"({"subject":"s","text":"t"})");
        if (service == "backend")
            return send("POST", url("backend", "/app/login_auth"), {});
        // Name and file name stand without quotes here, a form the simulator has to read as well.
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
        QVERIFY(answer.elapsedMs >= minimumMs);
    }
    // The count is used up (or the rest cleared): the service is itself again.
    if (clientRetries)
        QCOMPARE(control("DELETE", "/control/fault").status, 200);
    // The same request once more, now without a fault; a fault left over from the rounds above
    // would show here.
    const Answer normal = exchange();
    QCOMPARE(normal.error, QNetworkReply::NoError);
    QCOMPARE(normal.status, 200);
    if (service == "storage")
        QVERIFY(QFile::exists(m_dir.filePath("out/LG-F/P9.jpg")));
}

void TestSimulator::restartKeepsAccountAndCertificatesAndServesAFolder()
{
    QFile ca(QString::fromStdString(std::string(m_ready.at("ca").as_string())));
    QVERIFY(ca.open(QIODevice::ReadOnly));
    // Kept as bytes, since the file is opened again at the same path after the restart and has to
    // be unchanged.
    const QByteArray caBefore = ca.readAll();
    ca.close();
    // Real photos, sent unchanged in natural name order: IMG_2 before IMG_10.
    QVERIFY(!m_photo.isEmpty());
    QVERIFY(QDir(m_dir.path()).mkdir("photos"));
    // The bytes added to the second photo make the two distinguishable and would be lost if the
    // simulator decoded and encoded the image anew.
    const QList<QPair<QString, QByteArray>> files{{"photos/IMG_2.JPG", m_photo},
                                                  {"photos/IMG_10.jpg", m_photo + "trailer"}};
    for (const auto& [name, bytes] : files) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    const QByteArray secretBefore = m_controlSecret;
    QVERIFY(stopSimulator()); // SIGTERM: a clean exit with status 0
    QVERIFY(startSimulator({"--image-folder", m_dir.filePath("photos")}));
    QVERIFY(m_controlSecret != secretBefore); // new at every start
    QVERIFY(ca.open(QIODevice::ReadOnly));
    QCOMPARE(ca.readAll(), caBefore);
    QVERIFY(!signIn().isEmpty()); // same password, same trusted CA

    // Three shots for two photos: the indexes 0, 1, 0 expect IMG_2, IMG_10 and IMG_2 again, so the
    // folder starts over at its end.
    for (int shot = 0; shot < 3; ++shot) {
        const Answer answer = send("POST", url("capture", "/CaptureImage"), {});
        QCOMPARE(answer.status, 200);
        QCOMPARE(QByteArray::fromBase64(
                     QByteArray::fromStdString(std::string(answer.json().at("path").as_string()))),
                 files[shot % 2].second);
    }

    // Without its account file the demo user keeps the name it was created with.
    QVERIFY(stopSimulator());
    // The announcement of the simulator that was just stopped is still in m_ready.
    const QString accountFile =
        QString::fromStdString(std::string(m_ready.at("accountFile").as_string()));
    QVERIFY(QFile::remove(accountFile));
    // The other name has to be ignored, because the user already exists in the state folder; the
    // account file is written again under the old name.
    QVERIFY(startSimulator({"--demo-user", "other_op"}));
    QCOMPARE(std::string(m_ready.at("demoUser").as_string()), std::string("demo_opr"));
    QSettings account(accountFile, QSettings::IniFormat);
    QCOMPARE(account.value("demo/user").toString(), QStringLiteral("demo_opr"));
}

void TestSimulator::passwordHashesOfOlderWorkFactorsAreRenewedAtSignIn()
{
    const QString usersPath = m_dir.filePath("state/users.json");
    // Reads the file anew at each call, so it shows what the simulator has stored by then. If the
    // file cannot be opened, the empty object makes at() throw.
    const auto demoEntry = [&] {
        QFile file(usersPath);
        return file.open(QIODevice::ReadOnly)
                   ? boost::json::parse(file.readAll().toStdString()).at("users").at(0).as_object()
                   : boost::json::object();
    };
    // Made at the first start with today's work factor.
    QCOMPARE(demoEntry().at("iterations").as_int64(), 600000);

    // A hash of an older simulator's work factor, for a known password.
    QVERIFY(stopSimulator());
    // The test sets the password itself, because the hash put into the file has to be made from a
    // known one.
    m_password = QStringLiteral("older-pass1");
    const QByteArray salt = "0123456789abcdef";
    // The 20000 rounds have to match the number stored beside the hash, or the simulator could not
    // reproduce it. 32 bytes are the length of a SHA-256 value.
    const QByteArray oldHash = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, m_password.toUtf8(), salt, 20000, 32);
    // Starts from the stored entry, so that its other members stay as the simulator wrote them.
    // The file is changed while the simulator is stopped, so the next start finds the older hash.
    boost::json::object entry = demoEntry();
    entry["salt"] = salt.toBase64().toStdString();
    entry["passwordHash"] = oldHash.toBase64().toStdString();
    entry["iterations"] = 20000;
    QFile file(usersPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(
        boost::json::serialize(boost::json::object{{"users", boost::json::array{entry}}})));
    file.close();

    QVERIFY(startSimulator());
    QVERIFY(!signIn().isEmpty()); // checked with the count it was stored with...
    entry = demoEntry();
    QCOMPARE(entry.at("iterations").as_int64(), 600000); // ...and stored anew
    QVERIFY(entry.at("passwordHash").as_string() != oldHash.toBase64().toStdString());
    // Shows that the renewed hash still belongs to the same password.
    QVERIFY(!signIn().isEmpty());
    m_password = QStringLiteral("older-pass2");
    // And that it does not accept another one.
    QVERIFY(signIn().isEmpty());
    // The next test sends m_password as the right one.
    m_password = QStringLiteral("older-pass1");
}

void TestSimulator::repeatedFailedSignInsAreHeldBack()
{
    // A wait long enough never to end within the test, so being held back shows in the state.
    const QStringList slow{"--sign-in-backoff-ms", "600000", "--pbkdf2-iterations", "1000"};
    // Wrong passwords one after the other until one is held back; counts those answered first.
    const auto failUntilHeld = [&](const std::function<QString(int)>& userName, int* answered) {
        // The checks below leave a function with a plain return when they fail, so the lambda can
        // have no result of its own and counts through the pointer. If five attempts are answered
        // and the sixth is held, the count is 5; with none held it ends at 60.
        for (*answered = 0; *answered < 60; ++*answered) {
            QNetworkReply* reply = startSignIn(userName(*answered), "wrong-pass");
            // Polls both outcomes, and each poll asks the control endpoint while the reply goes
            // on.
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished() || heldBackSignIns() > 0, 30000);
            // Still open, so this is the sign-in being held back. It is left running and counts as
            // the first of the two expected later.
            if (!reply->isFinished())
                return;
            const Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                reply->error(), reply->readAll()};
            reply->deleteLater();
            // An attempt that was answered has to be an ordinary refusal, so holding back is not
            // announced by a different answer.
            QCOMPARE(answer.json().at("success").as_bool(), false);
        }
    };

    // One user name: a mistyped password or two cost nothing, 30 guesses are far too many.
    QVERIFY(stopSimulator());
    // The 600000 in these options are milliseconds, ten minutes, far beyond the waits of 30
    // seconds used here. Fewer rounds make the hashing cheaper, so the many attempts go by faster.
    QVERIFY(startSimulator(slow));
    int answeredForUser = 0;
    failUntilHeld([](int) { return QStringLiteral("demo_opr"); }, &answeredForUser);
    QVERIFY2(answeredForUser >= 3 && answeredForUser < 30,
             qPrintable(QString::number(answeredForUser)));
    // Even the right password waits now: a quick success would tell a guesser it was right.
    QNetworkReply* right = startSignIn("demo_opr", m_password);
    // The wrong attempt and the right one are now waiting together.
    QTRY_COMPARE_WITH_TIMEOUT(heldBackSignIns(), 2, 30000);
    QVERIFY(!right->isFinished());

    // Many user names from one address: held back as well, known name or not.
    QVERIFY(stopSimulator());
    // A fresh start, since a sign-in still held from the first half would end failUntilHeld() at
    // its first attempt. The stop before it also shows that waiting sign-ins do not keep the
    // simulator from exiting.
    QVERIFY(startSimulator(slow));
    int answeredForAddress = 0;
    // The names are guess_0, guess_1 and so on. None fails twice, so a limit per user name cannot
    // be what holds them back.
    failUntilHeld([](int attempt) { return QStringLiteral("guess_%1").arg(attempt); },
                  &answeredForAddress);
    // The limit for an address may be higher than the one for a user name, but it has to take
    // effect before the 60 attempts are used up.
    QVERIFY2(answeredForAddress >= 3 && answeredForAddress < 60,
             qPrintable(QString::number(answeredForAddress)));
    right = startSignIn("demo_opr", m_password);
    // No sign-in as demo_opr has failed since this start, so the right password waits because of
    // the address it comes from.
    QTRY_COMPARE_WITH_TIMEOUT(heldBackSignIns(), 2, 30000);
    QVERIFY(!right->isFinished());
}

// Supplies main() with an application object, which the network classes need for their events. The
// class is defined in this source file, so its generated meta-object code has to be included below
// it.
QTEST_MAIN(TestSimulator)
#include "tst_simulator.moc"
