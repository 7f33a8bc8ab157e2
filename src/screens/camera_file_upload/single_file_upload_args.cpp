/*
 * Fills a fresh record from the parameters, so all four optionals come out engaged: a count of 0
 * or an empty text counts as set.
 */
#include "screens/camera_file_upload/single_file_upload_args.h"

SingleFileUploadArgs SingleFileUploadArgs::copyWith(int currentFileCount, int totalFileCount,
                                                    const QString& lagerNumber,
                                                    const QString& userId) const
{
    SingleFileUploadArgs next;
    next.currentFileCount = currentFileCount;
    next.totalFileCount = totalFileCount;
    next.lagerNumber = lagerNumber;
    next.userId = userId;
    return next;
}
