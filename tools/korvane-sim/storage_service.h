#pragma once

#include "sim_reply.h"
#include "sim_request.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <boost/json.hpp>

class SimHttpServer;

// The storage service stand-in (gateway and upload host on one port): POST /upload?lager=...
// with the API key and a multipart/form-data body holding exactly one file part "image",
// stored as <output>/<storage number>/<file name>.
class StorageService {
public:
    StorageService(QString outputDir, QString apiKey);

    // A 45-megapixel JPEG is about 11 MB: room for any real photo, and no more.
    static constexpr qint64 uploadBodyLimit = 96LL * 1024 * 1024;

    void addRoutes(SimHttpServer& server);
    SimReply upload(const SimRequest& request);
    boost::json::array describeUploads() const;

private:
    struct StoredUpload {
        QString lagerNumber;
        QString fileName;
        qint64 size = 0;
        QDateTime storedAt;
    };

    QString m_outputDir;
    QByteArray m_apiKey;
    QList<StoredUpload> m_uploads;
};
