/*
 * Stores passwords as PBKDF2-HMAC-SHA256 keys with a random salt and an iteration count, kept in a
 * JSON object tagged with a scheme name. create() fills the salt from the system random generator
 * and derives the key; matches() derives again with the stored salt and count and compares the
 * keys in constant time. fromJson() accepts only the known scheme, strict base64 and values that
 * pass isValid().
 */
#include "passwordhash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, PasswordHash::kKeySize);
}

} // namespace

// Takes the same time wherever the bytes differ; only a difference in length returns early.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

PasswordHash PasswordHash::create(const QString &password, int iterations)
{
    PasswordHash hash;
    hash.salt.resize(kSaltSize);
    // fillRange writes 32-bit words, so kSaltSize has to be a multiple of 4 for the whole salt to
    // be filled.
    QRandomGenerator::system()->fillRange(
        reinterpret_cast<quint32 *>(hash.salt.data()), kSaltSize / int(sizeof(quint32)));
    hash.iterations = iterations;
    hash.key = derive(password, hash.salt, iterations);
    return hash;
}

bool PasswordHash::matches(const QString &password) const
{
    if (!isValid())
        return false;
    return constantTimeEquals(derive(password, salt, iterations), key);
}

bool PasswordHash::isValid() const
{
    // A hash read from disk with a short salt, a key of the wrong size or an iteration count
    // outside the limits is rejected rather than used.
    return salt.size() >= 8 && key.size() == kKeySize && iterations >= kMinIterations
        && iterations <= kMaxIterations;
}

QJsonObject PasswordHash::toJson() const
{
    return { { QStringLiteral("scheme"), kScheme }, { QStringLiteral("iterations"), iterations },
        { QStringLiteral("salt"), QString::fromLatin1(salt.toBase64()) },
        { QStringLiteral("hash"), QString::fromLatin1(key.toBase64()) } };
}

std::optional<PasswordHash> PasswordHash::fromJson(const QJsonObject &object)
{
    if (object.value(QStringLiteral("scheme")).toString() != kScheme)
        return std::nullopt;
    PasswordHash hash;
    // A missing or non-integer count becomes 0 and is left to isValid below.
    hash.iterations = object.value(QStringLiteral("iterations")).toInt(0);
    const auto salt
        = QByteArray::fromBase64Encoding(object.value(QStringLiteral("salt")).toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
    const auto key
        = QByteArray::fromBase64Encoding(object.value(QStringLiteral("hash")).toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
    // AbortOnBase64DecodingErrors makes malformed base64 fail outright instead of decoding partly.
    if (!salt || !key)
        return std::nullopt;
    hash.salt = *salt;
    hash.key = *key;
    if (!hash.isValid())
        return std::nullopt;
    return hash;
}
