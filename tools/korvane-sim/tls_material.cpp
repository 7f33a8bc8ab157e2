/*
 * Keeps a development CA and a server certificate on disk and supplies the TLS configuration made
 * from them. Existing files are loaded and checked first; if they do not pass, a whole new set is
 * generated and loaded through the same checks. The configuration is therefore only useful after
 * ensure() has succeeded.
 */
#include "tls_material.h"

#include "sim_log.h"

#include "peers/certificate_maker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr int caDays = 3650;
constexpr int serverDays = 825; // the longest a client should accept for a server certificate

} // namespace

TlsMaterial::TlsMaterial(QString directory) : m_directory(std::move(directory)) {}

QString TlsMaterial::caPath() const
{
    return QDir(m_directory).absoluteFilePath(CertificateMaker::caFile);
}

QSslConfiguration TlsMaterial::serverConfiguration() const
{
    return CertificateMaker::serverConfiguration(m_certificate, m_key);
}

std::optional<QString> TlsMaterial::ensure()
{
    if (load())
        return std::nullopt;
    if (auto error = generate())
        return error;
    // generate() only writes files; this second load fills m_certificate and m_key.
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
    // A missing or unreadable file gives an empty list, which the size check below turns into a
    // new set.
    const auto cas = QSslCertificate::fromPath(dir.filePath(CertificateMaker::caFile), QSsl::Pem);
    const auto certificates =
        QSslCertificate::fromPath(dir.filePath(CertificateMaker::serverFile), QSsl::Pem);
    QFile keyFile(dir.filePath(CertificateMaker::serverKeyFile));
    if (cas.size() != 1 || certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly))
        return false;
    // Only an elliptic curve key is accepted; a key of another type comes out null and leads to a
    // new set.
    const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    // A margin for long runs: a certificate with five days left is replaced at start, one with
    // eight days is kept.
    const QDateTime soon = QDateTime::currentDateTimeUtc().addDays(7);
    const QSslCertificate& certificate = certificates.first();
    if (key.isNull() || certificate.expiryDate() < soon || cas.first().expiryDate() < soon ||
        certificate.issuerDisplayName() != cas.first().subjectDisplayName()) {
        return false;
    }
    // Assigned only after every check, so a failed load leaves the members as they were.
    m_certificate = certificate;
    m_key = key;
    return true;
}

// Replaces the CA together with the server certificate, so clients that trusted the old CA have to
// be given the new one.
std::optional<QString> TlsMaterial::generate()
{
    const QFileInfo target(m_directory);
    if (!QDir().mkpath(target.absolutePath()))
        return QStringLiteral("cannot create %1").arg(target.absolutePath());
    // Built beside the target and renamed into place, so a stop half-way leaves no half set.
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.tls-XXXXXX"));
    if (!work.isValid())
        return QStringLiteral("cannot create a temporary folder in %1").arg(target.absolutePath());
    const CertificateMaker maker(work.path());
    if (auto error = maker.makeCaAndServer(
            {QStringLiteral("/O=Korvane Simulator/CN=Korvane Simulator Development CA"),
             QStringLiteral("/O=Korvane Simulator/CN=localhost")},
            caDays, serverDays))
        return error;

    // The old folder has to go first, since the rename does not replace an existing one. It is
    // removed only once the new set is complete.
    QDir old(m_directory);
    if (old.exists() && !old.removeRecursively())
        return QStringLiteral("cannot replace %1").arg(m_directory);
    if (!QDir().rename(work.path(), m_directory))
        return QStringLiteral("cannot move the certificates to %1").arg(m_directory);
    // The folder now lives under its final name, so there is nothing left to clean up. On the
    // earlier returns the temporary folder is still deleted automatically.
    work.setAutoRemove(false);
    return std::nullopt;
}
