#pragma once

#include <QByteArray>
#include <QString>

// PBKDF2-HMAC-SHA256 of a password, through OpenSSL: several times quicker than a hand-rolled
// loop, which matters at the iteration counts a stored hash needs today.
class PasswordHasher {
public:
    // The work factor of new hashes (OWASP's figure for PBKDF2-HMAC-SHA256).
    static constexpr int defaultIterations = 600000;
    static constexpr int hashSize = 32;

    static QByteArray derive(const QString& password, const QByteArray& salt, int iterations);
    static QByteArray randomSalt();
};
