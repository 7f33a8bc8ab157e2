#pragma once

#include <QString>

// The yardstick for the application's upload: curl -F posting the same JPEG file to the same
// HTTPS storage peer, trusting the same CA. Timed with curl's own total time, which covers
// connecting, the TLS handshake and the whole exchange but not the start of the curl process.
class CurlUpload {
public:
    struct Result {
        bool ok = false;
        QString error;
        double totalMs = 0; // curl's time_total
        double wallMs = 0;  // from starting curl to its end
    };

    static Result run(const QString& curl, const QString& caFile, quint16 storagePort,
                      const QString& jpegFile, const QString& fileName);
};
