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
    // Added to the list rather than replacing it: the system's authorities then stay loaded on
    // demand during a handshake, instead of the whole store being parsed here, at start-up.
    const QList<QSslCertificate> trusted = configuration.caCertificates();
    QSet<QSslCertificate> known(trusted.cbegin(), trusted.cend());
    QList<QSslCertificate> added;
    for (const QSslCertificate& certificate : extra) {
        if (!known.contains(certificate)) {
            known.insert(certificate);
            added.append(certificate);
        }
    }
    configuration.addCaCertificates(added);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}
