/*
 * Fills a temporary folder with PEM files, either generated or copied, then loads them into two
 * TLS configurations. The constructor runs it all through make(), whose returned text becomes the
 * error string, so empty text means success. Both sources leave the same file names, so loading
 * does not depend on which was used. The CA certificate is read from disk on each call, so its
 * path is good only while this object, which owns the folder, lives.
 */
#include "peers/test_certificate_authority.h"

#include "peers/certificate_maker.h"

#include <QDir>
#include <QFile>

namespace {

constexpr auto untrustedName = "untrusted";
// Long enough for any test run, short enough that a leaked key is soon worthless.
constexpr int validDays = 2;

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
{
    m_errorString = make();
}

QString TestCertificateAuthority::make()
{
    if (!m_dir.isValid())
        return QStringLiteral("cannot create a temporary directory");
    // A variable that is set but empty counts as unset, so the files are then generated.
    if (const QString made = qEnvironmentVariable("KORVANE_TEST_CA_DIR"); !made.isEmpty()) {
        // Windows under Wine (scripts/windows/wine_run.sh): an authority made and trusted once
        // for the Wine prefix, since its Schannel refuses an extra CA given at run time.
        if (auto error = copyFrom(made))
            return *error;
    } else {
        const CertificateMaker maker(m_dir.path());
        if (auto error = maker.makeCaAndServer(
                {QStringLiteral("/CN=Korvane Test CA"), QStringLiteral("/CN=localhost")}, validDays,
                validDays))
            return *error;
        if (auto error =
                maker.makeSelfSigned(untrustedName, QStringLiteral("/CN=localhost"), validDays))
            return *error;
    }
    m_trusted = load(CertificateMaker::serverFile, CertificateMaker::serverKeyFile);
    // These names must match what makeSelfSigned() writes for the base name: "untrusted" gives
    // untrusted.pem and untrusted-key.pem.
    m_untrusted = load(QString::fromLatin1(untrustedName) + QStringLiteral(".pem"),
                       QString::fromLatin1(untrustedName) + QStringLiteral("-key.pem"));
    // Loading reports no error itself; a file that could not be read or parsed shows up here as a
    // null certificate or key.
    if (caCertificate().isNull() || m_trusted.localCertificate().isNull() ||
        m_trusted.privateKey().isNull() || m_untrusted.localCertificate().isNull() ||
        m_untrusted.privateKey().isNull())
        return QStringLiteral("the generated files do not load");
    return {};
}

std::optional<QString> TestCertificateAuthority::copyFrom(const QString& folder) const
{
    const QString untrusted = QString::fromLatin1(untrustedName);
    for (const QString& name :
         {QString::fromLatin1(CertificateMaker::caFile),
          QString::fromLatin1(CertificateMaker::caKeyFile),
          QString::fromLatin1(CertificateMaker::serverFile),
          QString::fromLatin1(CertificateMaker::serverKeyFile), untrusted + QStringLiteral(".pem"),
          untrusted + QStringLiteral("-key.pem")}) {
        // QFile::copy never overwrites, which suits the fresh folder. The first failure ends the
        // copying and names the file.
        if (!QFile::copy(QDir(folder).filePath(name), path(name)))
            return QStringLiteral("cannot copy %1 from %2").arg(name, folder);
    }
    return std::nullopt;
}

QSslConfiguration TestCertificateAuthority::load(const QString& certificateFile,
                                                 const QString& keyFile) const
{
    return CertificateMaker::serverConfiguration(
        CertificateMaker::loadCertificate(path(certificateFile)),
        CertificateMaker::loadKey(path(keyFile)));
}

QString TestCertificateAuthority::caCertificatePath() const
{
    return path(CertificateMaker::caFile);
}

QSslCertificate TestCertificateAuthority::caCertificate() const
{
    return CertificateMaker::loadCertificate(caCertificatePath());
}
