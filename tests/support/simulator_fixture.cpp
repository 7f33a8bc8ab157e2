/*
 * Runs the simulator as a child process and gives tests HTTP access to its services.
 * startSimulatorAndReadAccount() comes first: it launches the process, parses the JSON on its
 * ready line, and reads the account and CA from the files named there, on which the URLs and
 * request helpers depend. Most requests go through send(), which blocks in a nested event loop
 * until the reply is finished or a minute has passed. raw() writes given bytes over a socket of
 * its own, and startSignIn() returns without waiting.
 */
#include "support/simulator_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

// A parse error, an empty body and JSON of another type all become an empty object, so callers can
// go straight to if_contains().
boost::json::object SimulatorFixture::Answer::json() const
{
    boost::system::error_code code;
    boost::json::value value = boost::json::parse({body.constData(), size_t(body.size())}, code);
    return !code && value.is_object() ? value.get_object() : boost::json::object();
}

// All parts share the same content and differ in their header block. A block of several lines
// needs CRLF between them but not at its end. With no blocks, the closing delimiter alone remains.
QByteArray SimulatorFixture::multipartBody(const QByteArray& boundary,
                                           const QList<QByteArray>& partHeaders,
                                           const QByteArray& content)
{
    QByteArray body;
    for (const QByteArray& headers : partHeaders)
        body += "--" + boundary + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

void SimulatorFixture::startSimulatorAndReadAccount()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(startSimulator());

    QSettings account(QString::fromStdString(std::string(m_ready.at("accountFile").as_string())),
                      QSettings::IniFormat);
    QCOMPARE(account.value("demo/user").toString(), QStringLiteral("demo_opr"));
    m_password = account.value("demo/password").toString();
    m_apiKey = account.value("storage/apiKey").toByteArray();
    // QSettings gives empty values for a missing file or key, and neither pattern accepts those,
    // so a bad account file fails here and not in a later request.
    QVERIFY(QRegularExpression("^[a-z0-9]{10}$").match(m_password).hasMatch());
    QVERIFY(
        QRegularExpression("^[A-Za-z0-9]{40}$").match(QString::fromLatin1(m_apiKey)).hasMatch());

    // The default configuration plus the simulator's CA. send() falls back to the plain default
    // when trustCa is false.
    m_trusting = QSslConfiguration::defaultConfiguration();
    m_trusting.addCaCertificates(QSslCertificate::fromPath(
        QString::fromStdString(std::string(m_ready.at("ca").as_string()))));
}

void SimulatorFixture::stopSimulatorIfRunning()
{
    if (m_process.state() == QProcess::Running)
        QVERIFY(stopSimulator());
}

bool SimulatorFixture::startSimulator(const QStringList& extraArguments)
{
    QStringList arguments{"serve", "--state-dir", m_dir.filePath("state"), "--output-dir",
                          m_dir.filePath("out")};
    // Each port is requested as 0; url() and raw() take the actual numbers from the ready line.
    for (const char* port :
         {"--backend-port", "--capture-port", "--storage-port", "--support-port", "--control-port"})
        arguments << port << "0";
    arguments +=
        QStringList{"--megapixels", "1", "--no-seed", "--product", "No|ART-1|Marke Eins|LG-1"};
    m_process.setProgram(qEnvironmentVariable("KORVANE_SIM_BINARY"));
    m_process.setArguments(arguments + extraArguments);
    // Errors appear in the test's own output, while standard output stays readable for the ready
    // line.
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
    // readLine() can return a piece of a line, so the pieces are collected until the newline
    // arrives, the process ends or two minutes have passed.
    while (!line.endsWith('\n') && timer.elapsed() < 120000 &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(1000);
        line += m_process.readLine();
    }
    if (!line.startsWith("KORVANE-SIM READY "))
        return false;
    // The prefix checked above is 18 characters long, and the JSON object follows it. Unlike
    // Answer::json(), this parse throws on malformed text.
    m_ready = boost::json::parse(line.mid(18).trimmed().toStdString()).as_object();
    QFile secret(QString::fromStdString(std::string(m_ready.at("controlSecretFile").as_string())));
    if (!secret.open(QIODevice::ReadOnly))
        return false;
    m_controlSecret = secret.readAll().trimmed();
    return !m_controlSecret.isEmpty();
}

bool SimulatorFixture::stopSimulator()
{
    m_process.terminate();
    // The process must end by itself with code 0 within a minute; on Unix, one killed by the
    // signal reports CrashExit and fails.
    return m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

QUrl SimulatorFixture::url(const char* service, const QString& path) const
{
    // raw() makes the same choice of TLS services; the two must agree.
    const bool tls = qstrcmp(service, "backend") == 0 || qstrcmp(service, "storage") == 0;
    QUrl result(QStringLiteral("%1://localhost:%2")
                    .arg(tls ? "https" : "http")
                    .arg(m_ready.at(service).as_int64()));
    if (!tls)
        result.setHost(QStringLiteral("127.0.0.1"));
    const qsizetype query = path.indexOf(u'?');
    result.setPath(path.left(query));
    // The query is taken as already encoded, and strict mode does not repair it. The path differs:
    // setPath() reads decoded text.
    if (query >= 0)
        result.setQuery(path.mid(query + 1), QUrl::StrictMode);
    return result;
}

SimulatorFixture::Answer SimulatorFixture::send(const QByteArray& method, const QUrl& url,
                                                const QList<QPair<QByteArray, QByteArray>>& headers,
                                                const QByteArray& body, bool trustCa)
{
    QNetworkRequest request(url);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(trustCa ? m_trusting
                                            : QSslConfiguration::defaultConfiguration());
    // Set before the caller's headers, so that a Content-Type among them replaces it, as upload()
    // needs.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished would not signal again, and the wait would last the full
    // minute.
    if (!reply->isFinished())
        finished.wait(60000);
    // With no HTTP response the status attribute is unset and converts to 0.
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  reply->error(), reply->readAll(), timer.elapsed()};
    reply->deleteLater();
    return answer;
}

QString SimulatorFixture::signIn()
{
    const QByteArray credentials = ("demo_opr:" + m_password).toUtf8().toBase64();
    const Answer answer = send("POST", url("backend", "/app/login_auth"),
                               {{"Authorization", "Basic " + credentials}});
    const boost::json::object body = answer.json();
    // Expects {"data": {"token": "..."}}. A level that is missing or of another type gives an
    // empty string, whatever the HTTP status.
    const auto* data = body.if_contains("data");
    const auto* token =
        data && data->is_object() ? data->get_object().if_contains("token") : nullptr;
    return token && token->is_string() ? QString::fromStdString(std::string(token->get_string()))
                                       : QString();
}

SimulatorFixture::Answer SimulatorFixture::upload(const QString& lager,
                                                  const QByteArray& contentType,
                                                  const QByteArray& body, const QByteArray& apiKey)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", contentType}};
    // A null key leaves the header out, whereas an empty but non-null one adds it with an empty
    // value.
    if (!apiKey.isNull())
        headers.append({"x-api-key", apiKey});
    QUrl target = url("storage", "/upload");
    // Encoded so that `A&B` travels as `A%26B` and does not start a second parameter.
    target.setQuery("lager=" + QUrl::toPercentEncoding(lager));
    return send("POST", target, headers, body);
}

SimulatorFixture::Answer SimulatorFixture::control(const QByteArray& method, const QString& path,
                                                   const QByteArray& body)
{
    return send(method, url("control", path), {{"X-Korvane-Control-Secret", m_controlSecret}},
                body);
}

// Returns once a whole response is in. A failed connection, an early close or ten seconds without
// a complete response give an unfilled Answer.
SimulatorFixture::Answer SimulatorFixture::raw(const char* service, const QByteArray& bytes)
{
    const quint16 port = quint16(m_ready.at(service).as_int64());
    QSslSocket socket;
    if (qstrcmp(service, "backend") == 0 || qstrcmp(service, "storage") == 0) {
        socket.setSslConfiguration(m_trusting);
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
    while (timer.elapsed() < 10000) {
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QRegularExpression length(QStringLiteral("\r\nContent-Length: *(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
            const auto match = length.match(QString::fromLatin1(received.left(headEnd)));
            // Without a Content-Length the response counts as complete at the end of its head, and
            // the body is empty.
            const qsizetype bodySize = match.hasMatch() ? match.captured(1).toLongLong() : 0;
            // A head ending at 100 with a length of 20 is complete at 124 bytes: 100, the 4 of the
            // blank line, and 20.
            if (received.size() >= headEnd + 4 + bodySize) {
                Answer answer;
                // "HTTP/1.1 " fills positions 0 to 8, so the three status digits start at 9.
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

QNetworkReply* SimulatorFixture::startSignIn(const QString& userName, const QString& password)
{
    QNetworkRequest request(url("backend", "/app/login_auth"));
    request.setSslConfiguration(m_trusting);
    request.setRawHeader("Authorization",
                         "Basic " + (userName + u':' + password).toUtf8().toBase64());
    // The caller gets the pending reply and has to release it, so several sign-ins can be open at
    // once. They progress while the event loop runs.
    return m_network.post(request, QByteArray());
}

int SimulatorFixture::heldBackSignIns()
{
    const boost::json::object state = control("GET", "/control/state").json();
    const auto* signIns = state.if_contains("signIns");
    const auto* held =
        signIns && signIns->is_object() ? signIns->get_object().if_contains("heldBack") : nullptr;
    // Zero also stands for a state that could not be read or lacks the number, so a test should
    // wait for a positive count.
    return held && held->is_int64() ? int(held->get_int64()) : 0;
}

qsizetype SimulatorFixture::queuedProducts()
{
    const boost::json::object state = control("GET", "/control/state").json();
    // No entry for the user counts as an empty queue, but at() throws if the state has no `queues`
    // at all.
    const auto* queue = state.at("queues").as_object().if_contains("demo_opr");
    return queue ? qsizetype(queue->as_array().size()) : 0;
}
