#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QTcpSocket;

// Reads along with the HTTP server on one connection and judges each request by its head, before
// its body arrives: Qt's server keeps a whole request in memory (twice) before anyone sees it, so
// a body over the route's limit, a body of undeclared length or an endless head is refused here.
class RequestGate : public QObject {
    Q_OBJECT

public:
    // The largest body the route of method and raw path takes.
    using LimitFor = std::function<qint64(const QByteArray& method, const QByteArray& path)>;
    // Answers status and closes the connection; the HTTP server must not read from it any more.
    using Refuse = std::function<void(QTcpSocket* socket, int status, const QByteArray& method,
                                      const QByteArray& path, const QString& message)>;

    static constexpr qsizetype maxHeadSize = 64 * 1024;

    // Becomes a child of socket and watches its readyRead, which must not be connected yet.
    RequestGate(QTcpSocket* socket, LimitFor limitFor, Refuse refuse);

private:
    void inspect();
    void feed(QByteArray data);
    void judge(const QByteArray& head);
    void refuse(int status, const QByteArray& method, const QByteArray& path,
                const QString& message);
    void discardInput();

    QTcpSocket* m_socket;
    LimitFor m_limitFor;
    Refuse m_refuse;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    bool m_refused = false;
};
