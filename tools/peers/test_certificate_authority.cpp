#include "peers/test_certificate_authority.h"

#include "peers/certificate_maker.h"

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
    const CertificateMaker maker(m_dir.path());
    if (auto error = maker.makeCaAndServer(
            {QStringLiteral("/CN=Korvane Test CA"), QStringLiteral("/CN=localhost")}, validDays,
            validDays))
        return *error;
    if (auto error =
            maker.makeSelfSigned(untrustedName, QStringLiteral("/CN=localhost"), validDays))
        return *error;
    m_trusted = load(CertificateMaker::serverFile, CertificateMaker::serverKeyFile);
    m_untrusted = load(QString::fromLatin1(untrustedName) + QStringLiteral(".pem"),
                       QString::fromLatin1(untrustedName) + QStringLiteral("-key.pem"));
    if (caCertificate().isNull() || m_trusted.localCertificate().isNull() ||
        m_trusted.privateKey().isNull() || m_untrusted.localCertificate().isNull() ||
        m_untrusted.privateKey().isNull())
        return QStringLiteral("the generated files do not load");
    return {};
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
