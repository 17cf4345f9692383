/*
 * Issues random bearer tokens and answers whether a presented one is valid, expired or unknown,
 * keeping only each token's SHA-256 digest as the key of the hash. Every issue first purges stale
 * entries, inserts the new one and then rewrites the whole file when a path is set. keepIn sets
 * that path, loads the file and then purges. Stored times are wall-clock seconds that load and
 * save convert to and from steady-clock points measured from now.
 */
#include "accesstokens.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

// Expired tokens are remembered a while longer so the answer can say "expired"
// instead of "unknown".
constexpr std::chrono::hours kExpiredMemory { 24 };

} // namespace

AccessTokens::AccessTokens(std::chrono::seconds lifetime)
    : m_lifetime(lifetime)
{
}

QByteArray AccessTokens::digest(const QString &token)
{
    // check hashes the presented token the same way, so the plaintext is never stored; the 32-byte
    // result is the key size load insists on.
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

QString AccessTokens::issue(int accountId)
{
    purge();
    QByteArray raw(kTokenBytes, Qt::Uninitialized);
    // The 32 bytes are filled as 8 quint32 words, and unpadded base64url turns them into a
    // 43-character token that needs no escaping in URLs or headers.
    QRandomGenerator::system()->fillRange(
        reinterpret_cast<quint32 *>(raw.data()), kTokenBytes / int(sizeof(quint32)));
    const QString token = QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const Clock::time_point now = Clock::now();
    m_tokens.insert(digest(token), { accountId, now, now + m_lifetime });
    save();
    return token;
}

void AccessTokens::keepIn(const QString &path)
{
    m_path = path;
    load();
    purge();
}

// One line per token: digest in hex, account, issued and expiry as seconds
// since the epoch. The steady clock does not survive a restart; wall time does.
void AccessTokens::load()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto steadyNow = Clock::now();
    const auto wallNow = std::chrono::system_clock::now();
    // A line expiring 3600 s after the current wall time becomes steadyNow plus one hour, so the
    // remaining lifetime survives the steady clock's restart.
    const auto toSteady = [&](qint64 epochSeconds) {
        const auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(epochSeconds));
        return steadyNow + std::chrono::duration_cast<Clock::duration>(wall - wallNow);
    };
    while (!file.atEnd() && m_tokens.size() < kMaxTokens) {
        const QList<QByteArray> fields = file.readLine(256).trimmed().split(' ');
        if (fields.size() != 4)
            continue;
        const QByteArray key = QByteArray::fromHex(fields.at(0));
        bool idOk = false;
        bool issuedOk = false;
        bool expiresOk = false;
        const int accountId = fields.at(1).toInt(&idOk);
        const qint64 issued = fields.at(2).toLongLong(&issuedOk);
        const qint64 expires = fields.at(3).toLongLong(&expiresOk);
        // Malformed lines, keys of the wrong length and non-positive accounts are skipped rather
        // than failing the load.
        if (key.size() != 32 || !idOk || !issuedOk || !expiresOk || accountId <= 0)
            continue;
        m_tokens.insert(key, { accountId, toSteady(issued), toSteady(expires) });
    }
}

void AccessTokens::save() const
{
    if (m_path.isEmpty())
        return;
    const auto steadyNow = Clock::now();
    const auto wallNow = std::chrono::system_clock::now();
    const auto toEpoch = [&](Clock::time_point at) {
        const auto wall = wallNow
            + std::chrono::duration_cast<std::chrono::system_clock::duration>(at - steadyNow);
        return qint64(
            std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count());
    };
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // QSaveFile writes a temporary file that commit renames over the old one, so a failed save
    // leaves the previous file whole.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (auto it = m_tokens.cbegin(); it != m_tokens.cend(); ++it) {
        file.write(it.key().toHex() + ' ' + QByteArray::number(it->accountId) + ' '
            + QByteArray::number(toEpoch(it->issued)) + ' '
            + QByteArray::number(toEpoch(it->expires)) + '\n');
    }
    file.commit();
}

AccessTokens::Status AccessTokens::check(const QString &token, int *accountId) const
{
    if (token.isEmpty())
        return Status::Unknown;
    const auto it = m_tokens.constFind(digest(token));
    if (it == m_tokens.constEnd())
        return Status::Unknown;
    // Expired is only reported while purge still keeps the entry, up to 24 hours past expiry;
    // after that the same token is Unknown.
    if (Clock::now() >= it->expires)
        return Status::Expired;
    if (accountId)
        *accountId = it->accountId;
    return Status::Valid;
}

void AccessTokens::purge()
{
    const Clock::time_point now = Clock::now();
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (now >= it->expires + kExpiredMemory)
            it = m_tokens.erase(it);
        else
            ++it;
    }
    // Trimming stops one below kMaxTokens so the insert in issue keeps the size at most
    // kMaxTokens; each removal scans every entry.
    while (m_tokens.size() >= kMaxTokens) {
        auto oldest = m_tokens.begin();
        for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it) {
            if (it->issued < oldest->issued)
                oldest = it;
        }
        m_tokens.erase(oldest);
    }
}
