#include "peers/hanging_connect_server.h"

HangingConnectServer::HangingConnectServer()
{
    m_server.setListenBacklogSize(1);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return;
    m_server.pauseAccepting();
    // The kernel admits a few connections beyond the backlog; keep connecting until one
    // does not get through. That one stays pending, like every later attempt.
    for (int i = 0; i < 16 && !m_ready; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        m_ready = !socket->waitForConnected(300);
        m_fillers.push_back(std::move(socket));
    }
}

QUrl HangingConnectServer::url(const QString& scheme, const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(pathAndQuery));
}
