#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

// The service simulator binary run as a child process with free ports and a temporary state
// folder. Its path comes from KORVANE_SIM_BINARY (set by ctest).
class SimulatorProcess {
public:
    explicit SimulatorProcess(const QStringList& extraArguments = {});
    ~SimulatorProcess();

    bool isReady() const { return !m_ready.isEmpty(); }
    QString errorString() const { return m_error; }

    int port(const char* service) const { return m_ready.value(QLatin1String(service)).toInt(); }
    QString caPath() const { return m_ready.value(QStringLiteral("ca")).toString(); }
    QString outputDir() const { return m_ready.value(QStringLiteral("outputDir")).toString(); }
    QString demoUser() const;
    QString demoPassword() const;
    QString apiKey() const;
    // The secret the control endpoint asks for, read from the file the READY line names.
    QByteArray controlSecret() const;

    // POSTs JSON to the control endpoint and waits for the answer's status (0 when no answer
    // came within 30 s).
    int control(const QByteArray& path, const QByteArray& json);
    int control(const QByteArray& method, const QByteArray& path, const QByteArray& json);

private:
    QString account(const QString& key) const;

    QTemporaryDir m_state;
    QProcess m_process;
    QJsonObject m_ready;
    QString m_error;
};
