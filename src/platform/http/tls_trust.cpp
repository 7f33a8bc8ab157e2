#include "platform/http/tls_trust.h"

#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>

bool TlsTrust::addExtraCaFile(const QString& path)
{
    const QList<QSslCertificate> extra =
        QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (extra.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // An explicit list ends the lazy loading of the system's authorities, so they go in too.
    QList<QSslCertificate> trusted = configuration.caCertificates();
    QSet<QSslCertificate> known(trusted.cbegin(), trusted.cend());
    for (const QList<QSslCertificate>& source :
         {QSslConfiguration::systemCaCertificates(), extra}) {
        for (const QSslCertificate& certificate : source) {
            if (!known.contains(certificate)) {
                known.insert(certificate);
                trusted.append(certificate);
            }
        }
    }
    configuration.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}
