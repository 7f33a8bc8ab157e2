/*
 * Hands a certificate chain and key to a relay over a loopback control connection and gets back
 * the port it serves. The constructor blocks through connect, request and answer; afterwards the
 * same connection, kept open, delivers event lines through the event loop.
 */
#include "peers/tls_relay_link.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>

namespace {

constexpr auto relayVariable = "KORVANE_TLS_RELAY";
constexpr int answerTimeoutMs = 10000;

} // namespace

bool TlsRelayLink::isAvailable()
{
    return qEnvironmentVariableIsSet(relayVariable);
}

TlsRelayLink::TlsRelayLink(quint16 plainPort, const QSslConfiguration& tls, QObject* parent)
    : QObject(parent), m_control(std::make_unique<QTcpSocket>())
{
    QByteArray chain;
    for (const QSslCertificate& certificate : tls.localCertificateChain())
        chain += certificate.toPem();
    const QByteArray key = tls.privateKey().toPem();
    m_control->connectToHost(QHostAddress::LocalHost,
                             quint16(qEnvironmentVariableIntValue(relayVariable)));
    if (!m_control->waitForConnected(answerTimeoutMs)) {
        m_errorString = QStringLiteral("no TLS relay: ") + m_control->errorString();
        return;
    }
    // The header line gives both byte counts because PEM text itself contains line breaks: "relay
    // 5000 1200 1700" is followed by 1200 bytes of chain, then 1700 of key.
    m_control->write("relay " + QByteArray::number(plainPort) + ' ' +
                     QByteArray::number(chain.size()) + ' ' + QByteArray::number(key.size()) +
                     '\n' + chain + key);
    // The timeout applies to each wait. On timeout or disconnection the loop ends without a full
    // line, and the prefix check below decides.
    while (!m_control->canReadLine() && m_control->waitForReadyRead(answerTimeoutMs)) {
    }
    const QByteArray answer = m_control->readLine().trimmed();
    if (!answer.startsWith("port ")) {
        m_errorString = QStringLiteral("the TLS relay answered: ") + QString::fromUtf8(answer);
        return;
    }
    m_port = answer.mid(5).toUShort();
    connect(m_control.get(), &QTcpSocket::readyRead, this, &TlsRelayLink::readEvents);
    // Lines that came along with the answer are already buffered, and readyRead would not announce
    // them again.
    readEvents();
}

void TlsRelayLink::readEvents()
{
    while (m_control->canReadLine()) {
        if (m_control->readLine().trimmed() == "failed")
            emit handshakeFailed();
    }
}
