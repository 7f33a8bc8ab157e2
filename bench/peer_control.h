#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The benchmark's control requests to its peers (see BenchPeers): blocking calls, made only
// between measurements.
class PeerControl {
public:
    explicit PeerControl(quint16 capturePort) : m_port(capturePort) {}

    // Makes the capture peer serve the named photo.
    bool select(const QString& photo, QString* error) const;
    // Counters, the last capture answer's sent moment, and the check of the uploads.
    std::optional<QJsonObject> status(QString* error) const;

private:
    std::optional<QByteArray> call(const QByteArray& method, const QByteArray& target,
                                   QString* error) const;

    quint16 m_port;
};
