#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>

// Bearer tokens of the web backend, also presented to the game server. Only
// their SHA-256 digests are kept; with a file to keep them in, they outlive a
// restart of the world, as a real backend's sessions outlive a redeploy, so a
// client can come back after the world was restarted under it.
class AccessTokens {
public:
    using Clock = std::chrono::steady_clock;

    enum class Status { Valid, Expired, Unknown };

    static constexpr std::chrono::seconds kDefaultLifetime { 8 * 60 * 60 };
    static constexpr int kTokenBytes = 32;
    // Bounds memory when something logs in in a loop; the oldest go first.
    static constexpr int kMaxTokens = 10000;

    explicit AccessTokens(std::chrono::seconds lifetime = kDefaultLifetime);

    std::chrono::seconds lifetime() const { return m_lifetime; }

    // Reads the digests a previous run kept in `path` and keeps every new one
    // there (owner-only). A missing file is an empty start; lines that do
    // not parse are skipped.
    void keepIn(const QString &path);

    QString issue(int accountId);
    Status check(const QString &token, int *accountId = nullptr) const;

private:
    struct Entry {
        int accountId = 0;
        Clock::time_point issued;
        Clock::time_point expires;
    };

    static QByteArray digest(const QString &token);
    void purge();
    void load();
    void save() const;

    std::chrono::seconds m_lifetime;
    QHash<QByteArray, Entry> m_tokens;
    QString m_path;
};
