#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

// Trust in a private certificate authority on top of the system's, for the HTTPS requests of
// the clients that share one instance (HttpOptions::tlsTrust).
class TlsTrust {
public:
    // An empty path adds nothing: the process's default configuration is used as it is.
    explicit TlsTrust(QString extraCaFile = {});

    const QString& extraCaFile() const { return m_extraCaFile; }

    // The default TLS configuration with the file's certificates added. Built at the first
    // HTTPS request rather than at start-up: reading the file loads the TLS library, which
    // costs a fifth of the time to the first window. When the file holds no certificate, one
    // console line says so and the default configuration is used.
    const QSslConfiguration& configuration();

    // Adds the file's certificates to the process-wide default configuration, for code that
    // sends requests without a TlsTrust of its own. Call it before the first request:
    // connections already open keep the trust they were made with. Certificates already
    // trusted are not added again. False when the file holds no certificate.
    static bool addExtraCaFile(const QString& path);

private:
    // False when the file holds no certificate.
    static bool addCaFile(QSslConfiguration& configuration, const QString& path);

    QString m_extraCaFile;
    std::optional<QSslConfiguration> m_configuration;
};
