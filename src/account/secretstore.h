#pragma once

#include <QObject>
#include <QString>

// Keeps the remembered password in the platform's secret store instead of the
// plain-text settings file. Every operation is asynchronous.
class SecretStore : public QObject {
    Q_OBJECT

public:
    static constexpr auto kServiceName = "tavra-client";

    explicit SecretStore(QObject *parent = nullptr);

    void readPassword(const QString &key);
    void writePassword(const QString &key, const QString &password);
    void removePassword(const QString &key);

signals:
    // An empty password means that nothing is stored under the key.
    void passwordRead(const QString &key, const QString &password);
    // The store did not answer or refused; the text is the store's own.
    void failed(const QString &errorText);
};
