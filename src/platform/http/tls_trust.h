#pragma once

#include <QString>

// Trust in a private certificate authority for every request of the process.
class TlsTrust {
public:
    // Adds the PEM certificates of the file to the default TLS configuration, which every
    // request is verified with. Call it at start-up, before the first request: connections
    // already open keep the trust they were made with. Certificates already trusted are not
    // added again. False when the file holds no certificate.
    static bool addExtraCaFile(const QString& path);
};
