#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// A password as PBKDF2-HMAC-SHA256 with a random salt of its own; the clear
// text is never kept.
struct PasswordHash {
    // Costly enough to slow guessing down, cheap enough not to stall the one
    // event loop that also runs the game for long.
    static constexpr int kIterations = 150000;
    static constexpr int kMinIterations = 10000;
    static constexpr int kMaxIterations = 5000000;
    static constexpr int kSaltSize = 16;
    static constexpr int kKeySize = 32;

    QByteArray salt;
    QByteArray key;
    int iterations = 0;

    static PasswordHash create(const QString &password, int iterations = kIterations);
    bool matches(const QString &password) const;
    bool isValid() const;

    QJsonObject toJson() const;
    static std::optional<PasswordHash> fromJson(const QJsonObject &object);
};

// Compares without stopping at the first difference, so the time taken says
// nothing about where two secrets differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
