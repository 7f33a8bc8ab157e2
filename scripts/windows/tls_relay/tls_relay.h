#pragma once

#include <QObject>

class QTcpServer;

// The relay's control port on 127.0.0.1: each connection to it asks for one TLS port
// (RelayedListener), which lives as long as that connection stays open.
class TlsRelay : public QObject {
    Q_OBJECT
public:
    explicit TlsRelay(QObject* parent = nullptr);

    // A free port on 127.0.0.1; false when none could be taken.
    bool listen();
    quint16 port() const;

private:
    void acceptControlConnections();

    QTcpServer* m_control;
};
