#pragma once

#include <QByteArray>
#include <QObject>

class QSslServer;
class QTcpSocket;

// One TLS port of the relay, asked for on a control connection:
//   "relay <plain port> <certificate bytes> <key bytes>\n" <PEM chain> <PEM key>
// answered with "port <TLS port>\n" (or "error <text>\n"). Each handshake that fails on that port
// is told as "failed\n"; each that succeeds becomes a RelayedConnection to the plain port. The
// port and its connections close when the control connection does.
class RelayedListener : public QObject {
    Q_OBJECT
public:
    RelayedListener(QTcpSocket* control, QObject* parent);

private:
    void readRequest();
    QByteArray startListening(const QByteArray& chainPem, const QByteArray& keyPem);
    void acceptConnections();

    QTcpSocket* m_control;
    QSslServer* m_server = nullptr;
    QByteArray m_buffer;
    quint16 m_plainPort = 0;
};
