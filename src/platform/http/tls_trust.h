#pragma once

#include <QFuture>
#include <QSslConfiguration>
#include <QString>

#include <optional>

class QThreadPool;

// Trust in a private certificate authority on top of the system's, for the HTTPS requests of
// the clients that share one instance (HttpOptions::tlsTrust).
class TlsTrust {
public:
    // An empty path adds nothing: the process's default configuration is used as it is.
    explicit TlsTrust(QString extraCaFile = {});

    // The default TLS configuration with the file's certificates added (those it already
    // trusts only once). Built at the first HTTPS request rather than at start-up: reading the
    // file loads the TLS library, which costs a fifth of the time to the first window. When the
    // file holds no certificate, one console line says so and the default configuration is used.
    const QSslConfiguration& configuration();

    // Loads the TLS library on `pool` (the global pool when null), so the first HTTPS request
    // does not stall the window for it (15-25 ms).
    static QFuture<void> warmUp(QThreadPool* pool = nullptr);

private:
    // False when the file holds no certificate.
    static bool addCaFile(QSslConfiguration& configuration, const QString& path);

    QString m_extraCaFile;
    std::optional<QSslConfiguration> m_configuration;
};
