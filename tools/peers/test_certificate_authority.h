#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A throw-away certificate authority made in a temporary folder when constructed: a CA
// certificate, a server certificate it signed, and a self-signed server certificate for the
// same names that nothing trusts (see CertificateMaker); or a copy of such files made beforehand
// when KORVANE_TEST_CA_DIR names their folder. Check isValid() before use; errorString() tells
// what failed.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();

    bool isValid() const { return m_errorString.isEmpty(); }
    QString errorString() const { return m_errorString; }

    QString caCertificatePath() const;
    QSslCertificate caCertificate() const;

    // Server-side TLS settings presenting the CA-signed or the untrusted certificate.
    QSslConfiguration serverConfiguration() const { return m_trusted; }
    QSslConfiguration untrustedServerConfiguration() const { return m_untrusted; }

private:
    QString make();
    // Copies the files of an authority made beforehand (KORVANE_TEST_CA_DIR).
    std::optional<QString> copyFrom(const QString& folder) const;
    QSslConfiguration load(const QString& certificateFile, const QString& keyFile) const;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QSslConfiguration m_trusted;
    QSslConfiguration m_untrusted;
    QString m_errorString;
};
