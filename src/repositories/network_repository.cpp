/*
 * Builds the workflow's HTTP requests and turns their answers into typed results. JSON requests go
 * through postTo, which combines a configured host with a path and hands the request to the shared
 * service; a missing host comes back as an ordinary error body. The JPEG upload posts a form on
 * the storage client directly, so the same fault becomes a failed future there. Capture answers
 * are parsed on the repository's own pool before callers see them.
 */
#include "repositories/network_repository.h"

#include "platform/errors/format_exception.h"
#include "platform/errors/state_error.h"
#include "platform/http/multipart_form_data.h"
#include "services/networks/answer_body.h"
#include "services/networks/dio_api_services.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "services/networks/network_exceptions.h"
#include "wrapper/camera/capture_answer_reader.h"
#include "wrapper/json_fields.h"

#include <QThreadPool>

NetworkRepository::NetworkRepository(AppConfig config, DioApiServices& api,
                                     DioStorageBoxClientNetwork& storage)
    : m_config(std::move(config)), m_api(api), m_storage(storage),
      m_photoPool(std::make_unique<QThreadPool>())
{
    m_photoPool->setMaxThreadCount(1);
}

// Defined here because the header only forward-declares QThreadPool, and unique_ptr needs the
// complete type to delete it. Deleting the pool waits for a read still running on it.
NetworkRepository::~NetworkRepository() = default;

QUrl NetworkRepository::endpoint(const QUrl& root, const QString& path)
{
    // Without a host the address would be relative, and the client would resolve it against
    // the backend's: the request, session token included, would go to the wrong server.
    if (!root.isValid())
        throw StateError("No host is configured for " + path.toStdString());
    QUrl url = root;
    // setPath replaces the root's whole path: a root ending in "/base" gives "/upload", not
    // "/base/upload".
    url.setPath(path);
    return url;
}

QFuture<NetworkRepository::Body>
NetworkRepository::postTo(const QUrl& root, const QString& path,
                          const std::optional<boost::json::object>& data,
                          const AnswerHandling& answer)
{
    QUrl url;
    try {
        url = endpoint(root, path);
    } catch (...) {
        // The exception is converted inside the catch block, the only place where
        // current_exception still refers to it. Callers get a finished future and need no separate
        // try.
        return QtFuture::makeReadyFuture(
            Body(boost::json::value(NetworkExceptions::getDioException(std::current_exception()))));
    }
    return m_api.postRequest(url, data, answer);
}

QFuture<NetworkRepository::Body> NetworkRepository::imgCheckStatus(const QString& userId)
{
    boost::json::object data;
    data["user_id"] = JsonFields::toJson(userId);
    return postTo(m_config.backendRoot(), QStringLiteral("/app/image_check_desktop"), data);
}

QFuture<GetCameraImgResWrapper> NetworkRepository::getCameraImageApi()
{
    return postTo(m_config.captureRoot, QStringLiteral("/CaptureImage"), std::nullopt,
                  {kCaptureAnswerLimit, true, true})
        .then(m_photoPool.get(), &NetworkRepository::readCaptureAnswer);
}

void NetworkRepository::prepareUpload()
{
    // Connecting early is only a head start, so without a client this does nothing, whereas
    // uploadJpeg asks for one through currentClient().
    if (!m_storage.client)
        return;
    try {
        m_storage.client->preconnect(uploadUrl(QString()));
    } catch (...) {
        // An unusable address fails the upload itself, with its message.
    }
}

// A JsonText body is still unparsed and is read here. Other bodies, such as postTo's error object,
// go through asObject. Only FormatException becomes an error result; other exceptions fail the
// future.
GetCameraImgResWrapper NetworkRepository::readCaptureAnswer(const Body& body)
{
    if (const auto* json = std::get_if<JsonText>(&body)) {
        try {
            return CaptureAnswerReader::read(json->take());
        } catch (const FormatException&) {
            // A success status with malformed JSON is a failed request, read as its error
            // result.
            return GetCameraImgResWrapper::fromJson(
                NetworkExceptions::getDioException(std::current_exception()));
        }
    }
    return GetCameraImgResWrapper::fromJson(AnswerBody::asObject(body, "capture answer"));
}

QUrl NetworkRepository::uploadUrl(const QString& lagerNumber) const
{
    // For the number "A&1" the finished query is "lager=A%261"; StrictMode takes the text as
    // already encoded.
    QUrl url = endpoint(m_config.uploadRoot(), QStringLiteral("/upload"));
    // Every character outside the unreserved set is escaped, so "&", "=", "+" and "#" in a
    // storage number cannot change the query's meaning.
    url.setQuery(QStringLiteral("lager=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(lagerNumber)),
                 QUrl::StrictMode);
    return url;
}

QFuture<int> NetworkRepository::uploadJpeg(const QByteArray& jpeg, const QString& lagerNumber,
                                           const QString& fileStem)
{
    try {
        MultipartFormData form;
        form.addFile(QStringLiteral("image"), fileStem + QStringLiteral(".jpg"),
                     QStringLiteral("application/octet-stream"), jpeg);
        HttpClient& client = m_storage.currentClient();
        // An answer without a status code yields 0, which the capture screen compares as "0" with
        // "200" and so treats as a failed upload.
        return client.post(uploadUrl(lagerNumber), std::move(form))
            .then([](const HttpResponse& response) { return response.statusCode.value_or(0); });
    } catch (...) {
        return QtFuture::makeExceptionalFuture<int>(std::current_exception());
    }
}

QFuture<SupportResponseWrapper> NetworkRepository::sendHelpAndSupportApi(const QString& description,
                                                                         const QString& title)
{
    // Both parameters are plain strings, so swapped arguments would still compile: the second one,
    // title, becomes "subject" and the first becomes "text".
    boost::json::object data;
    data["subject"] = JsonFields::toJson(title);
    data["text"] = JsonFields::toJson(description);
    return postTo(m_config.supportRoot(), QStringLiteral("/camera_web_support"), data)
        .then([](const Body& body) {
            return SupportResponseWrapper::fromJson(AnswerBody::asObject(body, "support answer"));
        });
}
