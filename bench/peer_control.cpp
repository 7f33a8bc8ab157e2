/*
 * Speaks just enough HTTP/1.1 over a blocking socket to send one request without a body and
 * collect its answer. Each call opens its own connection, and a failure comes back as nullopt with
 * the reason in error.
 */
#include "peer_control.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>

namespace {

constexpr int kWaitMs = 10000;

} // namespace

bool PeerControl::select(const QString& photo, QString* error) const
{
    return call("POST", "/bench/select?photo=" + QUrl::toPercentEncoding(photo), error).has_value();
}

std::optional<QJsonObject> PeerControl::status(QString* error) const
{
    const std::optional<QByteArray> body = call("GET", "/bench/status", error);
    if (!body)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject()) {
        *error = QStringLiteral("the peers' status is no JSON object");
        return std::nullopt;
    }
    return document.object();
}

std::optional<QByteArray> PeerControl::call(const QByteArray& method, const QByteArray& target,
                                            QString* error) const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(kWaitMs)) {
        *error = QStringLiteral("cannot reach the peers: ") + socket.errorString();
        return std::nullopt;
    }
    socket.write(method + ' ' + target +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
    QByteArray answer;
    qsizetype headEnd = -1;
    qint64 length = -1;
    // The connection may stay open after the answer, so its end is found by length. With headEnd
    // at 80 and a length of 11, the loop runs until 80 + 4 + 11 = 95 bytes are there.
    while (length < 0 || answer.size() < headEnd + 4 + length) {
        // The ten seconds apply to each wait for more data, not to the whole answer.
        if (!socket.waitForReadyRead(kWaitMs)) {
            *error = QStringLiteral("no answer from the peers: ") + socket.errorString();
            return std::nullopt;
        }
        answer += socket.readAll();
        if (headEnd < 0 && (headEnd = answer.indexOf("\r\n\r\n")) >= 0) {
            // Lowercased because header names may come in any case; the body in answer stays
            // untouched.
            const QByteArray head = answer.left(headEnd).toLower();
            // The search text is 17 characters long with its line break, hence the offset below.
            // An answer without the field counts as having an empty body.
            const qsizetype field = head.indexOf("\r\ncontent-length:");
            length =
                field < 0 ? 0 : head.mid(field + 17).split('\r').value(0).trimmed().toLongLong();
            if (!head.startsWith("http/1.1 200")) {
                *error = QStringLiteral("the peers answered: ") +
                         QString::fromLatin1(answer.left(answer.indexOf('\r')));
                return std::nullopt;
            }
        }
    }
    return answer.mid(headEnd + 4, length);
}
