/*
 * Serves the photos and keeps the books on what the application does with them. start prepares the
 * capture answers and opens the three ports; after that the capture port's routes change or report
 * the shared state, while the two storage peers merely record uploads. Those records are judged
 * when a status request arrives, against the photo selected at that moment. A status request
 * therefore has to come between the last upload of one photo and the selection of the next.
 */
#include "bench_peers.h"

#include "peers/multipart_form_reader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

BenchPeers::BenchPeers(QObject* parent) : QObject(parent) {}

BenchPeers::~BenchPeers() = default;

QString BenchPeers::start(const QHash<QString, QString>& photoFiles)
{
    // Checked first because both storage peers below take their TLS configuration from this CA.
    if (!m_ca.isValid())
        return QStringLiteral("no test CA: ") + m_ca.errorString();
    for (auto it = photoFiles.cbegin(); it != photoFiles.cend(); ++it) {
        QFile file(it.value());
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + it.value();
        // The whole answer is built here, so that the Base64 encoding is not repeated for each
        // capture. Base64 uses no character that JSON would need to escape, so plain joining is
        // enough.
        Photo photo;
        photo.jpeg = file.readAll();
        photo.answer = R"({"success":true,"path":")" + photo.jpeg.toBase64() + R"("})";
        m_photos.insert(it.key(), photo);
        // Some photo is selected from the start, but QHash has no defined order, so with several
        // photos it is not known which one. Whoever needs a certain photo has to select it.
        if (m_selected.isEmpty())
            m_selected = it.key();
    }

    m_capture.route("/CaptureImage", [this](const TimedHttpPeer::Request&) { return capture(); });
    m_capture.route("/bench/select",
                    [this](const TimedHttpPeer::Request& request) { return select(request); });
    m_capture.route("/bench/status", [this](const TimedHttpPeer::Request&) { return status(); });
    if (!m_capture.listen())
        return QStringLiteral("the capture peer cannot listen");

    m_storage = std::make_unique<ScriptedHttpServer>(m_ca.serverConfiguration());
    if (!m_storage->isListening())
        return QStringLiteral("the storage peer cannot listen");
    m_storage->setAnswer("/upload", ScriptedAnswer::json(R"({"success":true})"));
    m_upload = std::make_unique<DiscardUploadPeer>(m_ca.serverConfiguration());
    if (!m_upload->isListening())
        return QStringLiteral("the discarding storage peer cannot listen");
    return {};
}

// Needs a start that succeeded: both storage pointers are null before that.
QByteArray BenchPeers::readyLine() const
{
    return "READY capture=" + QByteArray::number(m_capture.port()) +
           " storage=" + QByteArray::number(m_storage->port()) +
           " upload=" + QByteArray::number(m_upload->port()) +
           " ca=" + m_ca.caCertificatePath().toLocal8Bit();
}

TimedHttpPeer::Reply BenchPeers::capture()
{
    ++m_captures;
    TimedHttpPeer::Reply reply;
    // The selection is read for each capture, so a select takes effect with the next one.
    reply.body = m_photos.value(m_selected).answer;
    reply.onSent = [this](qint64 sentNs) { m_lastCaptureSentNs = sentNs; };
    return reply;
}

TimedHttpPeer::Reply BenchPeers::select(const TimedHttpPeer::Request& request)
{
    const QString name = QUrlQuery(QString::fromLatin1(request.query)).queryItemValue("photo");
    // An unknown name gets a 404 and leaves the selection as it was.
    if (!m_photos.contains(name))
        return {404, "text/plain", "no such photo", {}};
    m_selected = name;
    return {200, "application/json", R"({"ok":true})", {}};
}

TimedHttpPeer::Reply BenchPeers::status()
{
    // Must run before the state is built, or the counters would miss the uploads since the last
    // status request.
    checkUploads();
    // The sent moment travels as a string because a JSON number read as a double is exact only up
    // to 2^53, and nanosecond counts can exceed that.
    const QJsonObject state{
        {QStringLiteral("photo"), m_selected},
        {QStringLiteral("captures"), m_captures},
        {QStringLiteral("lastCaptureSentNs"), QString::number(m_lastCaptureSentNs)},
        {QStringLiteral("uploads"), m_uploads},
        {QStringLiteral("uploadsOk"), m_uploadsOk},
        {QStringLiteral("lastUploadError"), m_lastUploadError},
    };
    return {200, "application/json", QJsonDocument(state).toJson(QJsonDocument::Compact), {}};
}

void BenchPeers::checkUploads()
{
    // P1.jpg and P20.jpg match; P0.jpg, P01.jpg and p1.jpg do not.
    static const QRegularExpression fileName(QStringLiteral("^P[1-9][0-9]*\\.jpg$"));
    // Binding the reference to a member of the temporary Photo keeps that temporary alive until
    // the function ends.
    const QByteArray& expected = m_photos.value(m_selected).jpeg;
    for (const RecordedRequest& request : m_storage->requests()) {
        QString error;
        const MultipartFormReader::Result form =
            MultipartFormReader::read(request.header("Content-Type"), request.body);
        // The first test that fails gives the message, and the order matters: the part count is
        // checked before first() is used, and the file name before it is dereferenced. An error
        // still empty at the end means the upload passed.
        if (request.method != "POST" || request.path() != "/upload" ||
            !request.query().startsWith("lager="))
            error = QStringLiteral("not a POST to /upload?lager=…: ") +
                    QString::fromLatin1(request.method + ' ' + request.target);
        else if (!form.ok)
            error = QStringLiteral("bad multipart body: ") + form.error;
        else if (form.parts.size() != 1 || form.parts.first().name != QLatin1String("image") ||
                 !form.parts.first().fileName ||
                 !fileName.match(*form.parts.first().fileName).hasMatch())
            error = QStringLiteral("not one \"image\" part named P<n>.jpg");
        else if (form.parts.first().content != expected)
            error = QStringLiteral("the uploaded JPEG differs from the served photo (%1 bytes, "
                                   "%2 expected)")
                        .arg(form.parts.first().content.size())
                        .arg(expected.size());
        countUpload(error);
    }
    // Forgotten once counted, so that the next status request does not count them again.
    m_storage->clearRequests();

    // The multipart framing around the JPEG is a few hundred bytes.
    constexpr qint64 kFramingAtMost = 4096;
    // The bodies are gone here, so only their lengths can be judged. For a photo of 1,000,000
    // bytes, a body of 1,000,000 to 1,004,096 bytes passes.
    for (const DiscardUploadPeer::Seen& seen : m_upload->takeSeen()) {
        QString error;
        if (seen.method != "POST" || !seen.target.startsWith("/upload?lager="))
            error = QStringLiteral("not a POST to /upload?lager=…: ") +
                    QString::fromLatin1(seen.method + ' ' + seen.target);
        else if (!seen.contentType.startsWith("multipart/form-data"))
            error =
                QStringLiteral("not a multipart body: ") + QString::fromLatin1(seen.contentType);
        else if (seen.declaredLength < 0)
            error = QStringLiteral("no usable Content-Length");
        else if (seen.bodyBytes != seen.declaredLength)
            error = QStringLiteral("the body ended after %1 of %2 bytes")
                        .arg(seen.bodyBytes)
                        .arg(seen.declaredLength);
        else if (seen.bodyBytes < expected.size() ||
                 seen.bodyBytes > expected.size() + kFramingAtMost)
            error = QStringLiteral("a body of %1 bytes cannot hold the %2-byte photo")
                        .arg(seen.bodyBytes)
                        .arg(expected.size());
        countUpload(error);
    }
}

void BenchPeers::countUpload(const QString& error)
{
    // The counters cover both storage peers and are not reset. The last error also stays after
    // later good uploads, so a failure shows as uploads running ahead of uploadsOk.
    ++m_uploads;
    if (error.isEmpty())
        ++m_uploadsOk;
    else
        m_lastUploadError = error;
}
