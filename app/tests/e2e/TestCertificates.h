#pragma once

#include <QString>
#include <QTemporaryDir>

// Certificates for TLS tests, made by openssl at test time in a temporary
// folder: a test CA; a server certificate it signed for "localhost" and
// 127.0.0.1; one it signed for another name only; a second, unrelated CA;
// and a client certificate the test CA signed. Keys are PEM without a pass
// phrase.
class TestCertificates
{
public:
    bool make();
    QString errorText() const { return error; }

    QString caFile() const { return path("ca.crt"); }
    QString serverCert() const { return path("server.crt"); }
    QString serverKey() const { return path("server.key"); }
    QString wrongNameCert() const { return path("othername.crt"); }
    QString wrongNameKey() const { return path("othername.key"); }
    QString otherCaFile() const { return path("otherca.crt"); }
    QString clientCert() const { return path("client.crt"); }
    QString clientKey() const { return path("client.key"); }

private:
    QString path(const char *name) const;
    bool openssl(const QStringList &arguments);
    bool signedBy(const QString &name, const QString &subject, const QString &altNames);

    QTemporaryDir dir;
    QString error;
};
