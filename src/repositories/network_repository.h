#pragma once

#include "config/app_config.h"
#include "platform/http/http_response.h"
#include "services/networks/dio_api_services.h"
#include "wrapper/camera/get_camera_img_res_wrapper.h"
#include "wrapper/support/support_response_wrapper.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <memory>

#include <boost/json/object.hpp>

#include <optional>

class DioStorageBoxClientNetwork;
class QThreadPool;

// The requests the workflow makes to the backend, capture, storage and support services.
class NetworkRepository {
public:
    using Body = HttpResponseBody;

    // Room for the capture service's answer: a 100-megapixel JPEG as base64 text.
    static constexpr qint64 kCaptureAnswerLimit = 96 * 1024 * 1024;

    NetworkRepository(AppConfig config, DioApiServices& api, DioStorageBoxClientNetwork& storage);
    ~NetworkRepository();

    // The decoded answer, or the error result of a failed request.
    QFuture<Body> imgCheckStatus(const QString& userId);
    // Fails when the answer is not a JSON object. The answer, a photo tens of megabytes
    // large, is read on a worker thread of its own.
    QFuture<GetCameraImgResWrapper> getCameraImageApi();
    // Connects to the storage service ahead of the next upload, while the operator still
    // reviews the photo.
    void prepareUpload();
    // Uploads the JPEG bytes themselves, without a copy; resolves to the HTTP status of a 2xx
    // answer, fails otherwise.
    QFuture<int> uploadJpeg(const QByteArray& jpeg, const QString& lagerNumber,
                            const QString& fileStem);
    // Fails when the answer is not a JSON object.
    QFuture<SupportResponseWrapper> sendHelpAndSupportApi(const QString& description,
                                                          const QString& title);

    // The upload address for a storage number, percent-encoded as a query value. Throws
    // StateError when the upload host is not set.
    QUrl uploadUrl(const QString& lagerNumber) const;

private:
    // Throws StateError when `root` is not set.
    static QUrl endpoint(const QUrl& root, const QString& path);
    // The request service's answer, or its error result when the host is not set.
    QFuture<Body> postTo(const QUrl& root, const QString& path,
                         const std::optional<boost::json::object>& data = std::nullopt,
                         const AnswerHandling& answer = {});
    static GetCameraImgResWrapper readCaptureAnswer(const Body& body);

    AppConfig m_config;
    DioApiServices& m_api;
    DioStorageBoxClientNetwork& m_storage;
    // One thread: capture answers are read one after the other, away from the global pool,
    // which Qt's own image scaling for painting also waits on.
    std::unique_ptr<QThreadPool> m_photoPool;
};
