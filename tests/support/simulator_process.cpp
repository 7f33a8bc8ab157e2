/*
 * Launches the simulator as a child process and blocks until its READY line arrives. The JSON
 * object on that line is the state the rest depends on: ports, the account file and the control
 * secret file are looked up in it. Account values and the secret are read from disk on each call,
 * and control() sends the secret along with its request. The destructor ends the child.
 */
#include "support/simulator_process.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

SimulatorProcess::SimulatorProcess(const QStringList& extraArguments)
{
    const QString binary = qEnvironmentVariable("KORVANE_SIM_BINARY");
    if (binary.isEmpty()) {
        m_error = QStringLiteral("KORVANE_SIM_BINARY is not set");
        return;
    }
    QStringList arguments{QStringLiteral("serve"), QStringLiteral("--state-dir"), m_state.path()};
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the ports really
    // taken come back in the READY line.
    for (const char* option :
         {"--backend-port", "--capture-port", "--storage-port", "--support-port", "--control-port"})
        arguments << QLatin1String(option) << QStringLiteral("0");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(binary, arguments + extraArguments);
    const QByteArray prefix = "KORVANE-SIM READY ";
    QDeadlineTimer deadline(60000);
    QByteArray output;
    // Leaves early when the child fails to start or exits, instead of sitting out the full 60 s.
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(200);
        output += m_process.readAllStandardOutput();
        // The line may arrive in pieces, so the search runs over everything read so far and waits
        // for the newline. The prefix is 18 bytes long: found at 0 with the newline at 50, the
        // JSON is the 32 bytes from 18.
        const int at = output.indexOf(prefix);
        const int end = output.indexOf('\n', at);
        if (at >= 0 && end > at) {
            m_ready =
                QJsonDocument::fromJson(output.mid(at + prefix.size(), end - at - prefix.size()))
                    .object();
            return;
        }
    }
    m_error = QStringLiteral("the simulator did not get ready: ") + QString::fromUtf8(output);
}

SimulatorProcess::~SimulatorProcess()
{
    // Asks politely first, kills after 10 s, then waits so the child is gone before m_state
    // removes its folder.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SimulatorProcess::account(const QString& key) const
{
    QSettings file(m_ready.value(QStringLiteral("accountFile")).toString(), QSettings::IniFormat);
    return file.value(key).toString();
}

QString SimulatorProcess::demoUser() const
{
    return account(QStringLiteral("demo/user"));
}

QString SimulatorProcess::demoPassword() const
{
    return account(QStringLiteral("demo/password"));
}

QString SimulatorProcess::apiKey() const
{
    return account(QStringLiteral("storage/apiKey"));
}

QByteArray SimulatorProcess::controlSecret() const
{
    QFile file(m_ready.value(QStringLiteral("controlSecretFile")).toString());
    // A line ending in the file would not belong in the header value, hence the trim. A file that
    // cannot be opened gives an empty secret.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

int SimulatorProcess::control(const QByteArray& path, const QByteArray& json)
{
    return control("POST", path, json);
}

int SimulatorProcess::control(const QByteArray& method, const QByteArray& path,
                              const QByteArray& json)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port("control")) +
                                 QString::fromLatin1(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Korvane-Control-Secret", controlSecret());
    // A stuck simulator fails the call instead of hanging the test until ctest gives up.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network.sendCustomRequest(request, method, json);
    QEventLoop loop;
    // The finished signal also comes after errors and the timeout, so the loop ends either way;
    // without an HTTP answer the status attribute is unset and toInt() gives 0.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}
