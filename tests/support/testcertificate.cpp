/*
 * Runs the openssl command to write a self-signed P-256 key and certificate into a temporary
 * directory, then reads both back as PEM; the directory is removed when the function returns. Any
 * failure returns an empty result whose isValid() is false.
 */
#include "testcertificate.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

TestCertificate TestCertificate::create(const QString &commonName)
{
    TestCertificate result;
    QTemporaryDir dir;
    if (!dir.isValid())
        return result;
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=DNS:") + commonName });
    // A failed start, a run longer than 30 seconds or a non-zero exit all end here; -nodes leaves
    // the key unencrypted, so QSslKey reads it with no passphrase.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return result;
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return result;
    result.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    result.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    return result;
}
