#include "accesstokens.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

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
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

QString AccessTokens::issue(int accountId)
{
    purge();
    QByteArray raw(kTokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(
        reinterpret_cast<quint32 *>(raw.data()), kTokenBytes / int(sizeof(quint32)));
    const QString token = QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const Clock::time_point now = Clock::now();
    m_tokens.insert(digest(token), { accountId, now, now + m_lifetime });
    return token;
}

AccessTokens::Status AccessTokens::check(const QString &token, int *accountId) const
{
    if (token.isEmpty())
        return Status::Unknown;
    const auto it = m_tokens.constFind(digest(token));
    if (it == m_tokens.constEnd())
        return Status::Unknown;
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
    while (m_tokens.size() >= kMaxTokens) {
        auto oldest = m_tokens.begin();
        for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it) {
            if (it->issued < oldest->issued)
                oldest = it;
        }
        m_tokens.erase(oldest);
    }
}
