#include "secretstore.h"

#include <qt6keychain/keychain.h>

SecretStore::SecretStore(QObject *parent)
    : QObject(parent)
{
}

// The jobs have no parent on purpose: the keyring calls back into a job after
// it answers, so a job must outlive a store destroyed while it is pending. A
// finished job deletes itself; the store, as the connections' context, simply
// hears nothing once it is gone.

void SecretStore::readPassword(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kServiceName));
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, job, key] {
        switch (job->error()) {
        case QKeychain::NoError:
            emit passwordRead(key, job->textData());
            break;
        case QKeychain::EntryNotFound:
            emit passwordRead(key, QString());
            break;
        default:
            emit failed(job->errorString());
            break;
        }
    });
    job->start();
}

void SecretStore::writePassword(const QString &key, const QString &password)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(kServiceName));
    job->setKey(key);
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        if (job->error() != QKeychain::NoError)
            emit failed(job->errorString());
    });
    job->start();
}

void SecretStore::removePassword(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kServiceName));
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            emit failed(job->errorString());
    });
    job->start();
}
