#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTcpSocket>

#include <memory>

// A TLS port served for a plain loopback listener by a relay outside the process, for a
// platform whose TLS backend cannot be a server in process: Windows under Wine, where
// scripts/windows/wine_run.sh starts the relay and names its control port in
// KORVANE_TLS_RELAY. The relay presents the configuration's certificate and key, forwards each
// connection whose handshake succeeded to the plain port, and tells of those that failed.
class TlsRelayLink : public QObject {
    Q_OBJECT
public:
    // True when a relay is named; elsewhere peers serve TLS themselves.
    static bool isAvailable();

    // Asks the relay for a port and waits for its answer (a few milliseconds on loopback).
    TlsRelayLink(quint16 plainPort, const QSslConfiguration& tls, QObject* parent = nullptr);

    // The TLS port; 0 when the relay refused or could not be reached (errorString()).
    quint16 port() const { return m_port; }
    QString errorString() const { return m_errorString; }

signals:
    void handshakeFailed();

private:
    void readEvents();

    // Not a child: the server it serves sees its clients' connections among its children.
    std::unique_ptr<QTcpSocket> m_control;
    quint16 m_port = 0;
    QString m_errorString;
};
