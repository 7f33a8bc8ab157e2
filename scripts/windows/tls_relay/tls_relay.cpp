/*
 * Turns each connection on a loopback port chosen by the system into a RelayedListener, which
 * takes over the socket; port() is meaningful only after listen() has returned true.
 */
#include "tls_relay.h"

#include "relayed_listener.h"

#include <QTcpServer>
#include <QTcpSocket>

TlsRelay::TlsRelay(QObject* parent) : QObject(parent), m_control(new QTcpServer(this))
{
    connect(m_control, &QTcpServer::newConnection, this, &TlsRelay::acceptControlConnections);
}

bool TlsRelay::listen()
{
    return m_control->listen(QHostAddress::LocalHost, 0);
}

quint16 TlsRelay::port() const
{
    return m_control->serverPort();
}

void TlsRelay::acceptControlConnections()
{
    while (QTcpSocket* control = m_control->nextPendingConnection())
        new RelayedListener(control, this);
}
