#include "providers/get_camera_provider.h"

#include "app/setup_dependencies.h"
#include "platform/registry/service_registry.h"
#include "repositories/network_repository.h"

QFuture<GetCameraImgResWrapper> GetCameraProvider::getCameraImageApiProvider()
{
    return serviceLocatorInstance().get<NetworkRepository>().getCameraImageApi();
}

QFuture<int> GetCameraProvider::uploadImageDioProvider(const QByteArray& image,
                                                       const QString& lagerNumber,
                                                       const QString& fileStem)
{
    return serviceLocatorInstance().get<NetworkRepository>().uploadImageDio(image, lagerNumber,
                                                                            fileStem);
}

QFuture<int> GetCameraProvider::uploadJpegProvider(const QByteArray& jpeg,
                                                   const QString& lagerNumber,
                                                   const QString& fileStem)
{
    return serviceLocatorInstance().get<NetworkRepository>().uploadJpeg(jpeg, lagerNumber,
                                                                        fileStem);
}
