/*
 * Moves decrypted bytes between a client's TLS socket and a plain local socket, on Qt signals
 * alone. Both readyRead and bytesWritten lead to pumpBoth(): the first brings new bytes, the
 * second resumes a direction that had stopped on a full write queue. Nothing moves until the plain
 * side connects, and the object deletes itself once a close has left the other side unconnected
 * too.
 */
#include "relayed_connection.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace {

// Bytes held for a side before its source is read no further: small enough that a peer that
// stops reading soon stops the client's writes, as it would without the relay.
constexpr qint64 window = 64 * 1024;

} // namespace

RelayedConnection::RelayedConnection(QSslSocket* tls, quint16 plainPort, QObject* parent)
    : QObject(parent), m_tls(tls), m_plain(new QTcpSocket(this))
{
    tls->setParent(this);
    tls->setReadBufferSize(window);
    m_plain->setReadBufferSize(window);
    connect(m_plain, &QTcpSocket::connected, this, [this] {
        m_plainConnected = true;
        pumpBoth();
    });
    connect(m_plain, &QTcpSocket::errorOccurred, this, [this] {
        if (m_plainConnected)
            return; // a close, handled as one
        m_tls->abort();
        deleteLater();
    });
    for (QAbstractSocket* socket : std::initializer_list<QAbstractSocket*>{m_tls, m_plain}) {
        connect(socket, &QIODevice::readyRead, this, &RelayedConnection::pumpBoth);
        connect(socket, &QIODevice::bytesWritten, this, &RelayedConnection::pumpBoth);
    }
    connect(m_tls, &QAbstractSocket::disconnected, this,
            [this] { closeAfterFlush(m_tls, m_plain); });
    connect(m_plain, &QAbstractSocket::disconnected, this,
            [this] { closeAfterFlush(m_plain, m_tls); });
    m_plain->connectToHost(QHostAddress::LocalHost, plainPort);
}

void RelayedConnection::pump(QAbstractSocket* from, QAbstractSocket* to)
{
    // With 60 KiB already queued on the target, at most 4 KiB more are read; the rest waits in the
    // source until bytesWritten calls again.
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < window) {
        const QByteArray chunk = from->read(window - to->bytesToWrite());
        if (chunk.isEmpty())
            return;
        to->write(chunk);
    }
}

void RelayedConnection::pumpBoth()
{
    // Bytes the client sends early stay in the TLS socket until the connected handler pumps them.
    if (!m_plainConnected)
        return;
    pump(m_tls, m_plain);
    pump(m_plain, m_tls);
}

void RelayedConnection::closeAfterFlush(QAbstractSocket* closed, QAbstractSocket* other)
{
    if (other->state() == QAbstractSocket::ConnectedState) {
        // The last bytes go out whatever the window, since disconnectFromHost() still sends what
        // is queued.
        if (closed->bytesAvailable() > 0)
            other->write(closed->readAll());
        other->disconnectFromHost();
    } else if (other->state() != QAbstractSocket::ClosingState) {
        other->abort();
    }
    // A side still flushing gets here later, through its own disconnected signal with the roles
    // swapped.
    if (other->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}
