/*
 * Passes photo fetching, upload preparation and upload straight to the network repository, adding
 * no state or error handling.
 */
#include "providers/get_camera_provider.h"

#include "repositories/network_repository.h"

GetCameraProvider::GetCameraProvider(NetworkRepository& repository, QObject* parent)
    : ChangeNotifier(parent), m_repository(repository)
{
}

QFuture<GetCameraImgResWrapper> GetCameraProvider::getCameraImageApiProvider()
{
    return m_repository.getCameraImageApi();
}

void GetCameraProvider::prepareUploadProvider()
{
    m_repository.prepareUpload();
}

QFuture<int> GetCameraProvider::uploadJpegProvider(const QByteArray& jpeg,
                                                   const QString& lagerNumber,
                                                   const QString& fileStem)
{
    // The future comes back untouched, so a failed upload reaches the caller as its exception.
    return m_repository.uploadJpeg(jpeg, lagerNumber, fileStem);
}
