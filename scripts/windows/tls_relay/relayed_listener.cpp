/*
 * Reads one request from a control connection and opens a TLS port for it. The request may arrive
 * in pieces, so readRequest() gathers them in m_buffer and parses from the start each time until
 * line, chain and key are all there. startListening() then creates m_server and returns the reply
 * to send, and acceptConnections() hands each client to a RelayedConnection. The control socket,
 * the server and the connections are children of the listener, so they go when it is deleted.
 */
#include "relayed_listener.h"

#include "relayed_connection.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// A request line is short; anything longer is not one.
constexpr qsizetype maxLineLength = 200;
constexpr qsizetype maxPemLength = 64 * 1024;

QSslKey readKey(const QByteArray& pem)
{
    // QSslKey must be told the algorithm and is null when the PEM does not fit it, so RSA is tried
    // first, then EC.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return {};
}

} // namespace

RelayedListener::RelayedListener(QTcpSocket* control, QObject* parent)
    : QObject(parent), m_control(control)
{
    control->setParent(this);
    connect(control, &QTcpSocket::readyRead, this, &RelayedListener::readRequest);
    connect(control, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Bytes that arrived before the connect above raise no new signal, so they are read here.
    readRequest();
}

void RelayedListener::readRequest()
{
    if (m_server) {
        m_control->readAll(); // one request per control connection
        return;
    }
    m_buffer += m_control->readAll();
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0) {
        if (m_buffer.size() > maxLineLength)
            m_control->disconnectFromHost();
        return;
    }
    const QList<QByteArray> words = m_buffer.left(end).split(' ');
    bool portOk = false, certificateOk = false, keyOk = false;
    const quint16 plainPort = words.size() == 4 ? words[1].toUShort(&portOk) : 0;
    const qsizetype certificateLength = words.size() == 4 ? words[2].toLongLong(&certificateOk) : 0;
    const qsizetype keyLength = words.size() == 4 ? words[3].toLongLong(&keyOk) : 0;
    if (words.value(0) != "relay" || !portOk || !certificateOk || !keyOk || plainPort == 0 ||
        certificateLength <= 0 || keyLength <= 0 || certificateLength + keyLength > maxPemLength) {
        m_control->write("error not a relay request\n");
        m_control->disconnectFromHost();
        return;
    }
    // For "relay 8080 1200 1700" the newline is at 20, so 2921 bytes are needed: the chain starts
    // at 21, the key at 1221.
    if (m_buffer.size() < end + 1 + certificateLength + keyLength)
        return;
    m_plainPort = plainPort;
    m_control->write(startListening(m_buffer.mid(end + 1, certificateLength),
                                    m_buffer.mid(end + 1 + certificateLength, keyLength)));
    m_buffer.clear();
}

QByteArray RelayedListener::startListening(const QByteArray& chainPem, const QByteArray& keyPem)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromData(chainPem, QSsl::Pem);
    const QSslKey key = readKey(keyPem);
    if (chain.isEmpty() || key.isNull())
        return "error the certificate or key does not load\n";
    QSslConfiguration configuration;
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    // From here on readRequest() discards further input, even if listen() fails below.
    m_server = new QSslServer(this);
    m_server->setSslConfiguration(configuration);
    // What a server in the peer's own process would count as a failed handshake.
    connect(m_server, &QSslServer::errorOccurred, this,
            [this](QSslSocket*, QAbstractSocket::SocketError) { m_control->write("failed\n"); });
    // This signal comes once the handshake is done; newConnection would come too early, at the TCP
    // connection.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this,
            &RelayedListener::acceptConnections);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return "error " + m_server->errorString().toUtf8() + "\n";
    return "port " + QByteArray::number(m_server->serverPort()) + "\n";
}

void RelayedListener::acceptConnections()
{
    // One signal may stand for several waiting clients, so the queue is emptied until the null
    // socket ends the loop.
    while (auto* tls = qobject_cast<QSslSocket*>(m_server->nextPendingConnection()))
        new RelayedConnection(tls, m_plainPort, this);
}
