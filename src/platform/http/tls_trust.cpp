/*
 * Builds one TLS configuration on first demand, the process default plus the certificates of an
 * optional PEM file, and returns that same stored object from then on. warmUp() touches none of
 * this state: it only makes the TLS library load earlier, on a pool thread.
 */
#include "platform/http/tls_trust.h"

#include "platform/log/console.h"

#include <QSet>
#include <QSslCertificate>
#include <QSslSocket>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

TlsTrust::TlsTrust(QString extraCaFile) : m_extraCaFile(std::move(extraCaFile)) {}

const QSslConfiguration& TlsTrust::configuration()
{
    // A file without certificates still leaves the default stored, so the file is read and the
    // console line printed once, not per request.
    if (!m_configuration) {
        m_configuration = QSslConfiguration::defaultConfiguration();
        if (!m_extraCaFile.isEmpty() && !addCaFile(*m_configuration, m_extraCaFile))
            Console::printLine(QStringLiteral("No CA certificate found in ") + m_extraCaFile);
    }
    return *m_configuration;
}

bool TlsTrust::addCaFile(QSslConfiguration& configuration, const QString& path)
{
    const QList<QSslCertificate> extra =
        QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (extra.isEmpty())
        return false;
    // Added to the list rather than replacing it: the system's authorities then stay loaded on
    // demand during a handshake, instead of the whole store being parsed here.
    const QList<QSslCertificate> trusted = configuration.caCertificates();
    // Grows with each addition, so repeats within the file are dropped too: with A trusted, a file
    // holding A, B, B adds only B.
    QSet<QSslCertificate> known(trusted.cbegin(), trusted.cend());
    QList<QSslCertificate> added;
    for (const QSslCertificate& certificate : extra) {
        if (!known.contains(certificate)) {
            known.insert(certificate);
            added.append(certificate);
        }
    }
    configuration.addCaCertificates(added);
    return true;
}

QFuture<void> TlsTrust::warmUp(QThreadPool* pool)
{
    // The answer is dropped; the call is made for the loading it causes.
    return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                             [] { QSslSocket::supportsSsl(); });
}
