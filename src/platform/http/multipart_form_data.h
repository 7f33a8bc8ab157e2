#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

#include <optional>

// A multipart/form-data body (RFC 7578). Each body draws its own random boundary when it is
// created, so two uploads never share one.
class MultipartFormData {
public:
    struct Part {
        QString name;
        std::optional<QString> filename;
        QString contentType; // empty: no Content-Type line (a plain text field)
        QByteArray content;
    };

    MultipartFormData();

    void addField(const QString& name, const QString& value);
    void addFile(const QString& name, const QString& filename, const QString& contentType,
                 const QByteArray& content);

    const QList<Part>& parts() const { return m_parts; }
    const QByteArray& boundary() const { return m_boundary; }
    // "multipart/form-data; boundary=<boundary>", the boundary unquoted: it holds only
    // characters that need no quoting.
    QString contentType() const;
    QByteArray encode() const;
    // encode() as a list of pieces whose concatenation it is: the parts' contents are shared,
    // not copied, so a photo-sized file costs no second buffer.
    QByteArrayList encodeChunks() const;
    // The length of encode() without building it.
    qint64 encodedSize() const;

private:
    QByteArray partHeader(const Part& part) const;

    QByteArray m_boundary;
    QList<Part> m_parts;
};
