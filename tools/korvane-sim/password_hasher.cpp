/*
 * Derives a fixed-length key from a password and salt, and draws new salts from the system's
 * random source. Repeating a derivation needs the same salt and iteration count.
 */
#include "password_hasher.h"

#include <QRandomGenerator>

#include <openssl/evp.h>

QByteArray PasswordHasher::derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray key(hashSize, Qt::Uninitialized);
    // OpenSSL reports success as 1; otherwise the caller gets an empty array instead of a key.
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), int(key.size()),
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        return {};
    return key;
}

QByteArray PasswordHasher::randomSalt()
{
    QByteArray salt(16, Qt::Uninitialized);
    // The range is counted in 32-bit words, not bytes: 16 / 4 = 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                          salt.size() / qsizetype(sizeof(quint32)));
    return salt;
}
