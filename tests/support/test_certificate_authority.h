#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// A throw-away certificate authority made with the openssl command line when constructed:
// a CA certificate, a server certificate it signed (SAN DNS:localhost and IP:127.0.0.1,
// EKU serverAuth), and a self-signed server certificate for the same names that nothing
// trusts. Check isValid() before use; errorString() tells what failed.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();

    bool isValid() const { return m_errorString.isEmpty(); }
    QString errorString() const { return m_errorString; }

    QString caCertificatePath() const;
    QSslCertificate caCertificate() const;

    QString serverCertificatePath() const;
    QString serverKeyPath() const;
    QSslCertificate serverCertificate() const;
    QSslKey serverKey() const;

    QSslCertificate untrustedCertificate() const;
    QSslKey untrustedKey() const;

    // Server-side TLS settings presenting the CA-signed or the untrusted certificate.
    QSslConfiguration serverConfiguration() const;
    QSslConfiguration untrustedServerConfiguration() const;

private:
    bool openssl(const QStringList& arguments);
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_errorString;
};
