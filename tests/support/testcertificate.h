#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A self-signed certificate and key made at test time with the openssl tool,
// so no private key is ever committed.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    bool isValid() const { return !certificate.isNull() && !key.isNull(); }

    // commonName also becomes the certificate's DNS subject alternative name.
    static TestCertificate create(const QString &commonName = QStringLiteral("tavra.test"));
};
