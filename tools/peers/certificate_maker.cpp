#include "peers/certificate_maker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QStandardPaths>

namespace {

constexpr auto configFile = "openssl.cnf";
constexpr auto requestFile = "server.csr";

// Our own openssl configuration, so the system's defaults add no extensions of their own.
constexpr auto opensslConfig = R"([req]
distinguished_name = dn
prompt = no
[dn]
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid,issuer
[self_signed_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier = hash
)";

const QStringList newEcKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

QString randomSerial()
{
    // 63 random bits: positive, and unique enough for a development CA.
    return QStringLiteral("0x%1").arg(QRandomGenerator::system()->generate64() >> 1, 16, 16,
                                      QLatin1Char('0'));
}

} // namespace

CertificateMaker::CertificateMaker(QString folder) : m_folder(std::move(folder)) {}

std::optional<QString> CertificateMaker::makeCaAndServer(const Subjects& subjects, int caDays,
                                                         int serverDays) const
{
    const QList<QStringList> steps{
        QStringList{"req", "-x509", "-config", configFile, "-extensions", "ca_ext"} + newEcKey +
            QStringList{"-keyout", caKeyFile, "-out", caFile, "-days", QString::number(caDays),
                        "-subj", subjects.ca},
        QStringList{"req", "-new", "-config", configFile} + newEcKey +
            QStringList{"-keyout", serverKeyFile, "-out", requestFile, "-subj", subjects.server},
        QStringList{"x509", "-req", "-in", requestFile, "-CA", caFile, "-CAkey", caKeyFile,
                    "-set_serial", randomSerial(), "-days", QString::number(serverDays), "-extfile",
                    configFile, "-extensions", "server_ext", "-out", serverFile},
    };
    if (auto error = run(steps))
        return error;
    for (const char* key : {caKeyFile, serverKeyFile})
        QFile::setPermissions(path(key), QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(path(requestFile));
    return std::nullopt;
}

std::optional<QString> CertificateMaker::makeSelfSigned(const QString& name, const QString& subject,
                                                        int days) const
{
    const QString keyFile = name + QStringLiteral("-key.pem");
    const QList<QStringList> steps{
        QStringList{"req", "-x509", "-config", configFile, "-extensions", "self_signed_ext"} +
            newEcKey +
            QStringList{"-keyout", keyFile, "-out", name + QStringLiteral(".pem"), "-days",
                        QString::number(days), "-subj", subject},
    };
    if (auto error = run(steps))
        return error;
    QFile::setPermissions(path(keyFile), QFile::ReadOwner | QFile::WriteOwner);
    return std::nullopt;
}

std::optional<QString> CertificateMaker::run(const QList<QStringList>& steps) const
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty())
        return QStringLiteral("the openssl command line tool is not installed");
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("cannot create %1").arg(m_folder);
    QFile config(path(configFile));
    if (!config.open(QIODevice::WriteOnly) || config.write(opensslConfig) < 0)
        return QStringLiteral("cannot write %1").arg(config.fileName());
    config.close();
    std::optional<QString> error;
    for (const QStringList& step : steps) {
        if ((error = runOpenssl(program, step)))
            break;
    }
    config.remove();
    return error;
}

std::optional<QString> CertificateMaker::runOpenssl(const QString& program,
                                                    const QStringList& arguments) const
{
    QProcess process;
    process.setWorkingDirectory(m_folder);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.value(0),
                 QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    }
    return std::nullopt;
}

QString CertificateMaker::path(const QString& name) const
{
    return QDir(m_folder).filePath(name);
}

QSslConfiguration CertificateMaker::serverConfiguration(const QSslCertificate& certificate,
                                                        const QSslKey& key)
{
    QSslConfiguration configuration;
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    return configuration;
}

QSslCertificate CertificateMaker::loadCertificate(const QString& path)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    return certificates.isEmpty() ? QSslCertificate() : certificates.constFirst();
}

QSslKey CertificateMaker::loadKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = file.readAll();
    // Ours are P-256; an authority made beforehand for Wine, which takes no EC key, has RSA keys
    // (scripts/windows/wine_run.sh).
    const QSsl::KeyAlgorithm algorithm =
        pem.startsWith("-----BEGIN RSA PRIVATE KEY-----") ? QSsl::Rsa : QSsl::Ec;
    return QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
}
