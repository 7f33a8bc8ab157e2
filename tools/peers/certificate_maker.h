#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <optional>

// Makes the certificates of loopback peers with the openssl command line, in a folder of the
// caller's: a private CA and a server certificate it signed, or a self-signed server
// certificate that nothing trusts. Server certificates are for DNS:localhost and IP:127.0.0.1
// with EKU serverAuth; every key is P-256 and readable by its owner only.
class CertificateMaker {
public:
    // The files makeCaAndServer() writes.
    static constexpr auto caFile = "ca.pem";
    static constexpr auto caKeyFile = "ca-key.pem";
    static constexpr auto serverFile = "server.pem";
    static constexpr auto serverKeyFile = "server-key.pem";

    struct Subjects {
        QString ca;     // "/O=.../CN=..."
        QString server; // the same form
    };

    explicit CertificateMaker(QString folder);

    // Each returns the reason when it fails.
    std::optional<QString> makeCaAndServer(const Subjects& subjects, int caDays,
                                           int serverDays) const;
    // Writes <name>.pem and <name>-key.pem.
    std::optional<QString> makeSelfSigned(const QString& name, const QString& subject,
                                          int days) const;

    // A server side that presents the certificate and asks clients for none.
    static QSslConfiguration serverConfiguration(const QSslCertificate& certificate,
                                                 const QSslKey& key);
    // The first certificate of a PEM file; null when there is none.
    static QSslCertificate loadCertificate(const QString& path);
    // An EC private key from a PEM file, or an RSA one in the "RSA PRIVATE KEY" form; null when
    // there is none.
    static QSslKey loadKey(const QString& path);

private:
    std::optional<QString> run(const QList<QStringList>& steps) const;
    std::optional<QString> runOpenssl(const QString& program, const QStringList& arguments) const;
    QString path(const QString& name) const;

    QString m_folder;
};
