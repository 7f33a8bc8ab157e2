#pragma once

#include "platform/state/change_notifier.h"
#include "wrapper/camera/get_camera_img_res_wrapper.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

class NetworkRepository;

// Fetches photos from the capture service and uploads them to the storage service.
class GetCameraProvider : public ChangeNotifier {
    Q_OBJECT

public:
    explicit GetCameraProvider(NetworkRepository& repository, QObject* parent = nullptr);

    QFuture<GetCameraImgResWrapper> getCameraImageApiProvider();
    // Connects to the storage service ahead of the next upload.
    void prepareUploadProvider();
    // Uploads the photo's JPEG bytes as they are; resolves to the answer's HTTP status.
    QFuture<int> uploadJpegProvider(const QByteArray& jpeg, const QString& lagerNumber,
                                    const QString& fileStem);

private:
    NetworkRepository& m_repository;
};
