#include "tls_material.h"

#include "sim_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr auto caFile = "ca.pem";
constexpr auto caKeyFile = "ca-key.pem";
constexpr auto serverFile = "server.pem";
constexpr auto serverKeyFile = "server-key.pem";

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
)";

std::optional<QString> runOpenssl(const QString& program, const QString& workDir,
                                  const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.value(0),
                 QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    }
    return std::nullopt;
}

QString randomSerial()
{
    // 63 random bits: positive, and unique enough for a development CA.
    return QStringLiteral("0x%1").arg(QRandomGenerator::system()->generate64() >> 1, 16, 16,
                                      QLatin1Char('0'));
}

} // namespace

TlsMaterial::TlsMaterial(QString directory) : m_directory(std::move(directory)) {}

QString TlsMaterial::caPath() const
{
    return QDir(m_directory).absoluteFilePath(caFile);
}

QSslConfiguration TlsMaterial::serverConfiguration() const
{
    QSslConfiguration configuration;
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(m_key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    return configuration;
}

std::optional<QString> TlsMaterial::ensure()
{
    if (load())
        return std::nullopt;
    if (auto error = generate())
        return error;
    if (!load())
        return QStringLiteral("the generated certificate files in %1 cannot be read")
            .arg(m_directory);
    qCInfo(lcSim).noquote() << "Created a development CA and a server certificate in"
                            << m_directory;
    return std::nullopt;
}

bool TlsMaterial::load()
{
    const QDir dir(m_directory);
    const auto cas = QSslCertificate::fromPath(dir.filePath(caFile), QSsl::Pem);
    const auto certificates = QSslCertificate::fromPath(dir.filePath(serverFile), QSsl::Pem);
    QFile keyFile(dir.filePath(serverKeyFile));
    if (cas.size() != 1 || certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly))
        return false;
    const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    const QDateTime soon = QDateTime::currentDateTimeUtc().addDays(7);
    const QSslCertificate& certificate = certificates.first();
    if (key.isNull() || certificate.expiryDate() < soon || cas.first().expiryDate() < soon ||
        certificate.issuerDisplayName() != cas.first().subjectDisplayName()) {
        return false;
    }
    m_certificate = certificate;
    m_key = key;
    return true;
}

std::optional<QString> TlsMaterial::generate()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return QStringLiteral("the openssl command line tool is not installed");
    const QFileInfo target(m_directory);
    if (!QDir().mkpath(target.absolutePath()))
        return QStringLiteral("cannot create %1").arg(target.absolutePath());
    // Built beside the target and renamed into place, so a stop half-way leaves no half set.
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.tls-XXXXXX"));
    if (!work.isValid())
        return QStringLiteral("cannot create a temporary folder in %1").arg(target.absolutePath());
    QFile config(work.filePath(QStringLiteral("openssl.cnf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(opensslConfig) < 0)
        return QStringLiteral("cannot write %1").arg(config.fileName());
    config.close();

    const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const QList<QStringList> steps{
        QStringList{"req", "-x509", "-config", "openssl.cnf", "-extensions", "ca_ext"} + ecKey +
            QStringList{"-keyout", caKeyFile, "-out", caFile, "-days", "3650", "-subj",
                        "/O=Korvane Simulator/CN=Korvane Simulator Development CA"},
        QStringList{"req", "-new", "-config", "openssl.cnf"} + ecKey +
            QStringList{"-keyout", serverKeyFile, "-out", "server.csr", "-subj",
                        "/O=Korvane Simulator/CN=localhost"},
        QStringList{"x509", "-req", "-in", "server.csr", "-CA", caFile, "-CAkey", caKeyFile,
                    "-set_serial", randomSerial(), "-days", "825", "-extfile", "openssl.cnf",
                    "-extensions", "server_ext", "-out", serverFile},
    };
    for (const QStringList& step : steps) {
        if (auto error = runOpenssl(openssl, work.path(), step))
            return error;
    }
    for (const char* key : {caKeyFile, serverKeyFile})
        QFile::setPermissions(work.filePath(key), QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(work.filePath(QStringLiteral("server.csr")));
    QFile::remove(work.filePath(QStringLiteral("openssl.cnf")));

    QDir old(m_directory);
    if (old.exists() && !old.removeRecursively())
        return QStringLiteral("cannot replace %1").arg(m_directory);
    if (!QDir().rename(work.path(), m_directory))
        return QStringLiteral("cannot move the certificates to %1").arg(m_directory);
    work.setAutoRemove(false);
    return std::nullopt;
}
