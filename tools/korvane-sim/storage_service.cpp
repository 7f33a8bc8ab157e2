/*
 * Takes an image upload over HTTP, checks it step by step and writes it to a folder named after
 * its storage number. Each check answers with its own failure and ends the request, and the disk
 * is touched only after the request itself has passed. Successful uploads are also noted in a list
 * in memory, from which the state description is built.
 */
#include "storage_service.h"

#include "atomic_file_writer.h"
#include "constant_time.h"
#include "sim_http_server.h"
#include "sim_log.h"
#include "storage_path.h"

#include "peers/multipart_form_reader.h"

#include <QDir>
#include <QUrlQuery>

// The key is converted to UTF-8 once, so upload() can compare it byte for byte with the raw header
// value.
StorageService::StorageService(QString outputDir, QString apiKey)
    : m_outputDir(std::move(outputDir)), m_apiKey(apiKey.toUtf8())
{
}

void StorageService::addRoutes(SimHttpServer& server)
{
    // The lambda keeps this, so the service must outlive the server; Simulator ensures that by
    // declaring its servers after its services.
    server.addRoute(
        "POST", QStringLiteral("/upload"),
        [this](const SimRequest& request) { return SimHttpServer::ready(upload(request)); },
        uploadBodyLimit);
}

SimReply StorageService::upload(const SimRequest& request)
{
    // Comes first, so a request without the right key learns nothing about its other errors.
    if (!ConstantTime::equals(request.header("x-api-key"), m_apiKey))
        return SimReply::failure(403, QStringLiteral("Missing or wrong API key"));

    // Fully decoded before the check, so "%2F" is seen as a slash and refused. A missing or
    // repeated "lager" is refused as well, which avoids choosing between two values.
    const QStringList lagers =
        QUrlQuery(request.url).allQueryItemValues(QStringLiteral("lager"), QUrl::FullyDecoded);
    if (lagers.size() != 1 || !StoragePath::isSafeSegment(lagers.first()))
        return SimReply::failure(400,
                                 QStringLiteral("Expected one storage number \"lager\" that is "
                                                "a plain folder name"));
    const QString lager = lagers.first();

    const QByteArray contentType = request.header("Content-Type");
    QString error;
    // Checked ahead of the body to tell two errors apart: "text/plain" gives 415, while
    // "multipart/form-data" without a usable boundary gives 400.
    if (!MultipartFormReader::boundary(contentType, &error))
        return SimReply::failure(contentType.toLower().startsWith("multipart/form-data") ? 400
                                                                                         : 415,
                                 QStringLiteral("Malformed upload: %1").arg(error));
    // As RFC 2046 allows a client: a preamble, padding after boundaries and an epilogue.
    const MultipartFormReader::Result form = MultipartFormReader::read(
        contentType, request.body, MultipartFormReader::Framing::Tolerant);
    if (!form.ok)
        return SimReply::failure(400, QStringLiteral("Malformed upload: %1").arg(form.error));
    // The file name is optional in a part; this test is what allows it to be dereferenced from
    // here on.
    if (form.parts.size() != 1 || form.parts.first().name != QLatin1String("image") ||
        !form.parts.first().fileName)
        return SimReply::failure(400,
                                 QStringLiteral("Expected exactly one file part named \"image\""));
    const FormPart& image = form.parts.first();
    if (!StoragePath::isSafeSegment(*image.fileName))
        return SimReply::failure(400, QStringLiteral("The file name must be a plain file name"));

    // Creates the folder only now, so a request refused by the checks above leaves no empty folder
    // behind.
    const auto folder = StoragePath::folderInside(m_outputDir, lager);
    if (!folder)
        return SimReply::failure(400,
                                 QStringLiteral("The storage number cannot be used as a folder"));
    const QString path = QDir(*folder).filePath(*image.fileName);
    if (auto writeError = AtomicFileWriter::write(path, image.content,
                                                  QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ReadGroup | QFile::ReadOther)) {
        // The detailed reason goes to the log only; the client gets a general message.
        qCWarning(lcSim).noquote() << "storage:" << *writeError;
        return SimReply::failure(500, QStringLiteral("The file could not be stored"));
    }
    // Reached only after a successful write. Sending the same name twice adds two entries, and the
    // list starts empty with each run.
    m_uploads.append(
        {lager, *image.fileName, image.content.size(), QDateTime::currentDateTimeUtc()});
    qCInfo(lcSim).noquote() << "storage: stored" << image.content.size() << "bytes as" << path;
    return SimReply::json(200, {{"success", true},
                                {"message", "File stored"},
                                {"lager", lager.toStdString()},
                                {"fileName", image.fileName->toStdString()},
                                {"size", image.content.size()}});
}

boost::json::array StorageService::describeUploads() const
{
    boost::json::array result;
    for (const StoredUpload& upload : m_uploads) {
        result.push_back({{"lager", upload.lagerNumber.toStdString()},
                          {"fileName", upload.fileName.toStdString()},
                          {"size", upload.size},
                          {"storedAt", upload.storedAt.toString(Qt::ISODateWithMs).toStdString()}});
    }
    return result;
}
