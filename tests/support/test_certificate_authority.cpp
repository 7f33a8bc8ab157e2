/*
 * Runs openssl four times in a temporary folder to make a CA, a server key with its signing
 * request, the certificate the CA signs from that request, and an unrelated self-signed
 * certificate. The constructor does all of this and then loads each result once as a check. The
 * first failure leaves its text in m_errorString, which is what makes the object invalid.
 * Accessors read the files again on each call, so they depend on the folder, which lives as long
 * as the object.
 */
#include "support/test_certificate_authority.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

namespace {

QSslCertificate loadCertificate(const QString& path)
{
    // A missing or unreadable file gives an empty list; it becomes a null certificate, which the
    // constructor's final check looks for.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path);
    return certificates.isEmpty() ? QSslCertificate() : certificates.constFirst();
}

QSslKey loadKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The algorithm has to match the keys made with kNewEcKey; an elliptic curve key read as RSA
    // would come out null.
    return QSslKey(file.readAll(), QSsl::Ec, QSsl::Pem);
}

QSslConfiguration serverSide(const QSslCertificate& certificate, const QSslKey& key)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // The server asks its clients for no certificate; only the client checks the other side.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

// Shared by the three runs that create a key, each writing its own key file. The -nodes option
// leaves the key unencrypted, so openssl asks for no passphrase and loadKey() needs none.
const QStringList kNewEcKey = {
    QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
{
    if (!m_dir.isValid()) {
        m_errorString = QStringLiteral("cannot create a temporary directory");
        return;
    }
    QFile extensions(path(QStringLiteral("server.ext")));
    // Signing a request takes the extensions from this file. Clients match the host against
    // subjectAltName, so the address needs its own IP entry beside the DNS name.
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("basicConstraints=CA:FALSE\n"
                         "keyUsage=critical,digitalSignature\n"
                         "extendedKeyUsage=serverAuth\n"
                         "subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0) {
        m_errorString = QStringLiteral("cannot write the extensions file");
        return;
    }
    // Closing flushes the buffered text to disk; openssl, a separate process, could otherwise read
    // an empty file.
    extensions.close();

    // The shift clears the top bit and keeps the serial within 63 bits: 0xffffffffffffffff becomes
    // 0x7fffffffffffffff. A random value keeps certificates of different runs apart, although
    // their CAs share one name.
    const QString serial =
        QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 0, 16);
    // The order matters: the third run signs server.csr with ca.pem and ca.key from the first two.
    // The chain stops at the first failure, so the message kept is the one that explains it. The
    // last certificate carries the same names as the real one, so a client that refuses it does so
    // over the issuer, not the host name.
    const bool made =
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewEcKey +
                QStringList{QStringLiteral("-keyout"), path(QStringLiteral("ca.key")),
                            QStringLiteral("-out"), path(QStringLiteral("ca.pem")),
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=Korvane Test CA"), QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
        openssl(QStringList{QStringLiteral("req")} + kNewEcKey +
                QStringList{QStringLiteral("-keyout"), path(QStringLiteral("server.key")),
                            QStringLiteral("-out"), path(QStringLiteral("server.csr")),
                            QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}) &&
        openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 path(QStringLiteral("server.csr")), QStringLiteral("-CA"),
                 path(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"),
                 path(QStringLiteral("ca.key")), QStringLiteral("-set_serial"), serial,
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                 path(QStringLiteral("server.ext")), QStringLiteral("-out"),
                 path(QStringLiteral("server.pem"))}) &&
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kNewEcKey +
                QStringList{QStringLiteral("-keyout"), path(QStringLiteral("untrusted.key")),
                            QStringLiteral("-out"), path(QStringLiteral("untrusted.pem")),
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                            QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                            QStringLiteral("-addext"),
                            QStringLiteral("extendedKeyUsage=serverAuth")});
    if (!made)
        return;
    // A zero exit code does not prove that Qt can read the results, for example when its TLS
    // backend rejects a key, so each one is loaded here before the object counts as valid.
    if (caCertificate().isNull() || serverCertificate().isNull() || serverKey().isNull() ||
        untrustedCertificate().isNull() || untrustedKey().isNull())
        m_errorString = QStringLiteral("the generated files do not load");
}

// Runs one openssl command and waits up to 30 s for it. A program that cannot be started, a
// timeout, a crash and a non-zero exit code all count as failure. The first argument must be
// present, since the message names it as the subcommand, such as "req", followed by what openssl
// wrote to its error output.
bool TestCertificateAuthority::openssl(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_errorString = QStringLiteral("openssl %1 failed: %2")
                            .arg(arguments.constFirst(),
                                 QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

QString TestCertificateAuthority::caCertificatePath() const
{
    return path(QStringLiteral("ca.pem"));
}

QSslCertificate TestCertificateAuthority::caCertificate() const
{
    return loadCertificate(caCertificatePath());
}

QString TestCertificateAuthority::serverCertificatePath() const
{
    return path(QStringLiteral("server.pem"));
}

QString TestCertificateAuthority::serverKeyPath() const
{
    return path(QStringLiteral("server.key"));
}

QSslCertificate TestCertificateAuthority::serverCertificate() const
{
    return loadCertificate(serverCertificatePath());
}

QSslKey TestCertificateAuthority::serverKey() const
{
    return loadKey(serverKeyPath());
}

QSslCertificate TestCertificateAuthority::untrustedCertificate() const
{
    return loadCertificate(path(QStringLiteral("untrusted.pem")));
}

QSslKey TestCertificateAuthority::untrustedKey() const
{
    return loadKey(path(QStringLiteral("untrusted.key")));
}

QSslConfiguration TestCertificateAuthority::serverConfiguration() const
{
    return serverSide(serverCertificate(), serverKey());
}

QSslConfiguration TestCertificateAuthority::untrustedServerConfiguration() const
{
    return serverSide(untrustedCertificate(), untrustedKey());
}
