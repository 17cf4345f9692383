#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// The game server's self-signed certificate and key, made once with the
// openssl tool and kept in the state directory; the key file is readable by
// its owner only.
struct TlsIdentity {
    static constexpr auto kCertificateFile = "tls/certificate.pem";
    static constexpr auto kKeyFile = "tls/key.pem";

    QSslCertificate certificate;
    QSslKey key;

    // Loads the pair from `stateDir`, or makes a new one when it is missing,
    // unreadable or expired.
    static bool ensure(const QString &stateDir, TlsIdentity *identity, QString *error);
};
