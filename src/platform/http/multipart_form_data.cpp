/*
 * Builds a form body as parts framed by boundary lines. addField() and addFile() gather the parts,
 * and encodeChunks() strings their headers and contents together. encode() joins those chunks,
 * while encodedSize() adds up the same bytes by itself, so a change to the framing must be made in
 * both places.
 */
#include "platform/http/multipart_form_data.h"

#include <QRandomGenerator>

#include <utility>

namespace {

// Quotes and line breaks cannot appear raw in a quoted parameter; browsers percent-encode
// them, which RFC 7578 section 2 allows.
QByteArray escapedParameter(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    // A name a"b goes out as a%22b; a percent sign already present stays as it is.
    bytes.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    return bytes;
}

QByteArray freshBoundary()
{
    quint32 words[4];
    // Four 32-bit words give 32 random hex digits, so a clash with a part's content is too
    // unlikely for the contents to be searched.
    QRandomGenerator::system()->fillRange(words);
    return "korvane-" + QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

} // namespace

MultipartFormData::MultipartFormData() : m_boundary(freshBoundary()) {}

void MultipartFormData::addField(const QString& name, const QString& value)
{
    m_parts.append({name, std::nullopt, QString(), value.toUtf8()});
}

void MultipartFormData::addFile(const QString& name, const QString& filename,
                                const QString& contentType, const QByteArray& content)
{
    m_parts.append({name, filename, contentType, content});
}

QString MultipartFormData::contentType() const
{
    return QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(m_boundary);
}

QByteArray MultipartFormData::partHeader(const Part& part) const
{
    QByteArray header = "--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" +
                        escapedParameter(part.name) + '"';
    // An empty file name is still written; only an unset one leaves the parameter out.
    if (part.filename)
        header += "; filename=\"" + escapedParameter(*part.filename) + '"';
    header += "\r\n";
    if (!part.contentType.isEmpty())
        header += "Content-Type: " + part.contentType.toUtf8() + "\r\n";
    header += "\r\n";
    return header;
}

QByteArray MultipartFormData::encode() const
{
    QByteArray body;
    body.reserve(encodedSize());
    for (const QByteArray& chunk : encodeChunks())
        body += chunk;
    return body;
}

QByteArrayList MultipartFormData::encodeChunks() const
{
    QByteArrayList chunks;
    QByteArray framing;
    // The line break after a content waits in framing and joins the next header or the closing
    // line, so n parts give 2n + 1 chunks. Without parts, just the closing line remains.
    for (const Part& part : m_parts) {
        framing += partHeader(part);
        chunks.append(std::exchange(framing, QByteArray()));
        chunks.append(part.content);
        framing = "\r\n";
    }
    framing += "--" + m_boundary + "--\r\n";
    chunks.append(framing);
    return chunks;
}

qint64 MultipartFormData::encodedSize() const
{
    // The 2 is the line break after each content; the 6 is the closing line's two pairs of dashes
    // and its line break.
    qint64 size = 0;
    for (const Part& part : m_parts)
        size += partHeader(part).size() + part.content.size() + 2;
    return size + m_boundary.size() + 6;
}
