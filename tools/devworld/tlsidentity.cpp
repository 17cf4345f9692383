/*
 * Loads the server's TLS certificate and elliptic-curve key from PEM files under the state
 * directory. When that fails, it runs the openssl command-line tool to make a fresh self-signed
 * pair for localhost and then loads that pair. The anonymous load helper is the only place that
 * fills the identity, so ensure returns true only after a successful load. New files are written
 * beside the old ones with a ".new" suffix and moved into place only after openssl exits cleanly.
 */
#include "tlsidentity.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int kOpensslTimeoutMs = 60000;
constexpr int kValidityDays = 825;

// Fills identity only when both files open, both parse as PEM, and the certificate stays valid for
// more than a day. On any failure identity is left untouched and false comes back, which ensure
// takes as the signal to make a new pair.
bool load(const QString &certificatePath, const QString &keyPath, TlsIdentity *identity)
{
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    const QSslCertificate certificate(certificateFile.readAll(), QSsl::Pem);
    const QSslKey key(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    // A day of margin, so a running world does not outlive its certificate.
    if (certificate.isNull() || key.isNull()
        || certificate.expiryDate() < QDateTime::currentDateTimeUtc().addDays(1))
        return false;
    identity->certificate = certificate;
    identity->key = key;
    return true;
}

} // namespace

bool TlsIdentity::ensure(const QString &stateDir, TlsIdentity *identity, QString *error)
{
    const QDir dir(stateDir);
    const QString certificatePath = dir.filePath(QLatin1String(kCertificateFile));
    const QString keyPath = dir.filePath(QLatin1String(kKeyFile));
    if (load(certificatePath, keyPath, identity))
        return true;

    // There is no other way to make a pair, so the error is reported at once; error is written
    // without a check and must not be null.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *error = QStringLiteral("the openssl tool is needed to make the TLS certificate");
        return false;
    }
    const QString tlsDir = QFileInfo(certificatePath).absolutePath();
    if (!QDir().mkpath(tlsDir)) {
        *error = QStringLiteral("cannot make %1").arg(tlsDir);
        return false;
    }
    QFile::setPermissions(tlsDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString newKey = keyPath + QStringLiteral(".new");
    const QString newCertificate = certificatePath + QStringLiteral(".new");
    // Clears leftovers from an earlier interrupted run, so openssl starts from no files.
    QFile::remove(newKey);
    QFile::remove(newCertificate);

    QProcess process;
    // Merges openssl's error output into the stream that readAll reads below, so the failure
    // message carries its diagnostics.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Asks for a P-256 key with no passphrase (-nodes) and a certificate whose names cover
    // localhost and both loopback addresses.
    process.start(openssl,
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), newKey, QStringLiteral("-out"), newCertificate,
            QStringLiteral("-days"), QString::number(kValidityDays), QStringLiteral("-subj"),
            QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1") });
    // A timeout, a crash and a nonzero exit all count as failure. The wait blocks the caller for
    // up to kOpensslTimeoutMs, which is a minute.
    if (!process.waitForFinished(kOpensslTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("openssl could not make a certificate: %1")
                     .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
        QFile::remove(newKey);
        QFile::remove(newCertificate);
        return false;
    }
    QFile::setPermissions(newKey, QFile::ReadOwner | QFile::WriteOwner);
    // QFile::rename does not replace an existing target, so the old pair is removed first.
    QFile::remove(keyPath);
    QFile::remove(certificatePath);
    // Loading the renamed files is the final check: a pair that Qt cannot read, or one already
    // near expiry, still fails here.
    if (!QFile::rename(newKey, keyPath) || !QFile::rename(newCertificate, certificatePath)
        || !load(certificatePath, keyPath, identity)) {
        *error = QStringLiteral("cannot store the TLS certificate in %1").arg(tlsDir);
        return false;
    }
    qInfo() << "TlsIdentity: made a self-signed certificate in" << tlsDir;
    return true;
}
