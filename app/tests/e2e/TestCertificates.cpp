/*
 * Makes test keys and certificates with the openssl command, each run inside the temporary folder
 * so that relative file names land there. make creates both CAs first, because signedBy needs
 * ca.key and ca.crt. The && chain stops at the first failure, whose command and openssl's standard
 * error are left in error.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

QString TestCertificates::path(const char *name) const
{
    return dir.filePath(QString::fromLatin1(name));
}

bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("openssl"), arguments);
    // Fails on a 60 s timeout, a crash, or a nonzero exit.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("openssl %1: %2").arg(arguments.join(QLatin1Char(' ')),
                                                     QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    return true;
}

// A key and a certificate signed by the test CA (name.key, name.crt).
bool TestCertificates::signedBy(const QString &name, const QString &subject, const QString &altNames)
{
    const QString extensions = dir.filePath(name + QStringLiteral(".ext"));
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // subjectAltName is written only when names are given, so the client certificate gets none;
    // every leaf is marked CA:FALSE.
    ext.write(altNames.isEmpty() ? QByteArray("basicConstraints=CA:FALSE\n")
                                 : "basicConstraints=CA:FALSE\nsubjectAltName=" + altNames.toUtf8() + "\n");
    ext.close();
    // req makes a new unencrypted key and a request; x509 -req signs it with the test CA, valid
    // for two days, and -CAcreateserial makes the serial file on first use.
    return openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                    subject})
           && openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                       "-out", name + ".crt", "-days", "2", "-sha256", "-extfile", extensions});
}

bool TestCertificates::make()
{
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days",
                    "2", "-sha256", "-subj", "/CN=Sorvik test CA"})
           && openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "otherca.key", "-out",
                       "otherca.crt", "-days", "2", "-sha256", "-subj", "/CN=Unrelated test CA"})
           && signedBy(QStringLiteral("server"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("DNS:localhost,IP:127.0.0.1"))
           && signedBy(QStringLiteral("othername"), QStringLiteral("/CN=broker.invalid"),
                       QStringLiteral("DNS:broker.invalid"))
           && signedBy(QStringLiteral("client"), QStringLiteral("/CN=sorvik-console"), QString());
}
