#pragma once

#include <QObject>

class QAbstractSocket;
class QSslSocket;
class QTcpSocket;

// One relayed connection: the TLS socket of a client whose handshake succeeded, and a plain
// connection to the peer's port. Bytes go both ways with back-pressure (a side that stops reading
// stops the other side's reads too), and a close on either side closes the other once its
// pending bytes are written.
class RelayedConnection : public QObject {
    Q_OBJECT
public:
    RelayedConnection(QSslSocket* tls, quint16 plainPort, QObject* parent);

private:
    void pump(QAbstractSocket* from, QAbstractSocket* to);
    void pumpBoth();
    void closeAfterFlush(QAbstractSocket* closed, QAbstractSocket* other);

    QSslSocket* m_tls;
    QTcpSocket* m_plain;
    bool m_plainConnected = false;
};
