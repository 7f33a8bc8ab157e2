#pragma once

#include "discard_upload_peer.h"
#include "peers/scripted_http_server.h"
#include "peers/test_certificate_authority.h"
#include "timed_http_peer.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

// The services the photo path talks to, in a process of their own so that their work is not
// counted against the application: the capture service (plain HTTP) serving one of the
// benchmark's photos, and the storage service twice (HTTPS, certificate from a CA made at
// start-up): one that checks every upload byte for byte, for the runs that prove the path
// correct, and one that drops the body as fast as it comes, for the timed uploads, so that the
// peer is never what an upload waits for. The capture port also takes control requests:
//   POST /bench/select?photo=<name>   serve that photo from now on
//   GET  /bench/status                counters, when the last capture answer was fully sent,
//                                     and the check of the uploads received since last asked
class BenchPeers : public QObject {
    Q_OBJECT
public:
    explicit BenchPeers(QObject* parent = nullptr);
    ~BenchPeers() override;

    // Reads the photos (name -> JPEG file); returns the reason when something fails.
    QString start(const QHash<QString, QString>& photoFiles);
    // "READY capture=<port> storage=<port> upload=<port> ca=<CA certificate file>"; storage is
    // the verifying peer, upload the discarding one.
    QByteArray readyLine() const;

private:
    struct Photo {
        QByteArray jpeg;
        QByteArray answer;
    };

    TimedHttpPeer::Reply capture();
    TimedHttpPeer::Reply select(const TimedHttpPeer::Request& request);
    TimedHttpPeer::Reply status();
    // Checks the uploads recorded since the last call against the served photo, then forgets
    // them: a multipart body with one "image" part named P<n>.jpg holding the JPEG unchanged;
    // for the discarding peer, a multipart POST to /upload?lager=… of a plausible length.
    void checkUploads();
    void countUpload(const QString& error);

    TestCertificateAuthority m_ca;
    TimedHttpPeer m_capture;
    std::unique_ptr<ScriptedHttpServer> m_storage;
    std::unique_ptr<DiscardUploadPeer> m_upload;
    QHash<QString, Photo> m_photos;
    QString m_selected;
    int m_captures = 0;
    qint64 m_lastCaptureSentNs = 0;
    int m_uploads = 0;
    int m_uploadsOk = 0;
    QString m_lastUploadError;
};
