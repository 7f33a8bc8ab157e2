/*
 * Makes a random secret, keeps it in memory and writes it to an owner-only file, from which a
 * client reads it back to send it in a header.
 */
#include "control_secret.h"

#include "atomic_file_writer.h"
#include "constant_time.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

QString ControlSecret::pathIn(const QString& stateDir)
{
    return QDir(stateDir).filePath(QStringLiteral("control-secret"));
}

std::optional<QString> ControlSecret::createIn(const QString& path)
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / qsizetype(sizeof(quint32)));
    // 32 bytes become 43 characters without padding, all of them valid in a header value.
    m_value = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return AtomicFileWriter::write(path, m_value, QFile::ReadOwner | QFile::WriteOwner);
}

bool ControlSecret::matches(const QByteArray& given) const
{
    return ConstantTime::equals(given, m_value);
}

QByteArray ControlSecret::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The cap of 1024 bytes leaves ample room for 43 characters.
    return file.read(1024).trimmed();
}
