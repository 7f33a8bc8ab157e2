#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QProcess>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <boost/json.hpp>

// What the simulator's tests share: the built binary (KORVANE_SIM_BINARY) run with free ports
// and a temporary state folder, its READY line, account and control secret, and the ways to
// talk to its services: over HTTP(S) with a client that trusts only the generated CA, and byte
// by byte. A second base of the test class; its initTestCase() calls
// startSimulatorAndReadAccount() once it knows the binary is there.
class SimulatorFixture {
protected:
    struct Answer {
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
        qint64 elapsedMs = 0;

        boost::json::object json() const;
    };

    // A body of one part per header block, each holding `content`.
    static QByteArray multipartBody(const QByteArray& boundary,
                                    const QList<QByteArray>& partHeaders,
                                    const QByteArray& content);

    // Starts the simulator and checks the demo account it made; fails the test if it cannot.
    void startSimulatorAndReadAccount();
    void stopSimulatorIfRunning();

    bool startSimulator(const QStringList& extraArguments = {});
    bool stopSimulator();
    QUrl url(const char* service, const QString& path) const;
    Answer send(const QByteArray& method, const QUrl& url,
                const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body = {},
                bool trustCa = true);
    QString signIn();
    Answer upload(const QString& lager, const QByteArray& contentType, const QByteArray& body,
                  const QByteArray& apiKey);
    Answer control(const QByteArray& method, const QString& path, const QByteArray& body = {});
    // Writes bytes as they are on a new connection (TLS for the HTTPS services) and reads the
    // answer; status 0 when none came within 10 s.
    Answer raw(const char* service, const QByteArray& bytes);
    QNetworkReply* startSignIn(const QString& userName, const QString& password);
    int heldBackSignIns();
    qsizetype queuedProducts();

    QTemporaryDir m_dir;
    QProcess m_process;
    boost::json::object m_ready;
    QByteArray m_controlSecret;
    QString m_password;
    QByteArray m_apiKey;
    QSslConfiguration m_trusting;
    QNetworkAccessManager m_network;
    QByteArray m_photo;
};
