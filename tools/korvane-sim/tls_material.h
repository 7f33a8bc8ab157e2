#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <optional>

// The development CA and the server certificate for localhost and 127.0.0.1, made once with
// the openssl command line in <state>/tls and reused on later starts.
class TlsMaterial {
public:
    explicit TlsMaterial(QString directory);

    // Loads the files, making them first when they are missing, unreadable or about to
    // expire; returns the reason when that fails.
    std::optional<QString> ensure();

    QString caPath() const;
    QSslConfiguration serverConfiguration() const;

private:
    bool load();
    std::optional<QString> generate();

    QString m_directory;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
