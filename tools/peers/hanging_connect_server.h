#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <vector>

// A port on 127.0.0.1 where a connect attempt hangs: the listening socket has a backlog of
// one, never accepts, and its backlog is filled with connections of its own first, so the
// kernel drops further connection requests. For connect time-outs.
class HangingConnectServer {
public:
    HangingConnectServer();
    HangingConnectServer(const HangingConnectServer&) = delete;
    HangingConnectServer& operator=(const HangingConnectServer&) = delete;

    // True once a probe connection failed to get through, i.e. connects really hang.
    bool isReady() const { return m_ready; }
    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString& scheme = QStringLiteral("http"),
             const QString& pathAndQuery = QStringLiteral("/")) const;

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
    bool m_ready = false;
};
