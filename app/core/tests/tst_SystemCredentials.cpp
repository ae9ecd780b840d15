// Passwords handed over by systemd: the file named after the credential in
// the credential folder, as written by LoadCredential= or by hand.
#include "SystemCredentials.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Data-driven checks of SystemCredentials::read with the folder passed in, and of folder() and
// read() when the folder comes from $CREDENTIALS_DIRECTORY.
class TestSystemCredentials : public QObject
{
    Q_OBJECT

private slots:
    void read_data()
    {
        // A null QByteArray() means no file is written at all, while QByteArray("") is not null
        // and writes an empty file, which the last row expects to read as found with an empty
        // password.
        QTest::addColumn<QByteArray>("content");   // null: no file
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("password");

        QTest::newRow("no file") << QByteArray() << false << QString();
        QTest::newRow("as written by echo") << QByteArray("s3cret\n") << true << QStringLiteral("s3cret");
        QTest::newRow("no line end") << QByteArray("s3cret") << true << QStringLiteral("s3cret");
        // Both the CR and the LF of a Windows line end are stripped.
        QTest::newRow("CR LF") << QByteArray("s3cret\r\n") << true << QStringLiteral("s3cret");
        // Only the line end is stripped; leading and trailing blanks stay part of the password.
        QTest::newRow("blanks are the password's") << QByteArray(" pw with blanks \n") << true
                                                   << QStringLiteral(" pw with blanks ");
        // The file's bytes are decoded as UTF-8, so the two-byte sequence becomes a single
        // character.
        QTest::newRow("UTF-8") << QByteArray("p\xc3\xa4ss\n") << true << QString::fromUtf8("p\xc3\xa4ss");
        QTest::newRow("empty: an empty password") << QByteArray("") << true << QString();
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        QFETCH(QString, password);

        // Each row gets a fresh, empty folder, which is deleted when dir goes out of scope.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!content.isNull()) {
            QFile file(dir.filePath(QString::fromLatin1(SystemCredentials::STREAM_LOGIN)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The QFile is closed when the block ends, so the content is on disk before read()
            // runs.
            file.write(content);
        }
        const auto read = SystemCredentials::read(SystemCredentials::STREAM_LOGIN, dir.path());
        // An empty optional means no credential file was found.
        QCOMPARE(read.has_value(), found);
        if (found)
            QCOMPARE(*read, password);
        // Another credential's file is not this one.
        QVERIFY(!SystemCredentials::read(SystemCredentials::MQTT, dir.path()));
    }

    // Without $CREDENTIALS_DIRECTORY (not started by systemd with
    // credentials) nothing is read, wherever the process runs.
    void noFolderNoCredential()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QString::fromLatin1(SystemCredentials::MQTT)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("pw\n");
        // Closed here so the bytes are on disk before the later read().
        file.close();
        // Unset first so a value from the test runner's environment cannot leak into the check.
        qunsetenv("CREDENTIALS_DIRECTORY");
        QVERIFY(SystemCredentials::folder().isEmpty());
        QVERIFY(!SystemCredentials::read(SystemCredentials::MQTT));
        // With the variable pointing at the folder, read() without a folder argument finds the
        // MQTT file, and "pw\n" reads as "pw".
        qputenv("CREDENTIALS_DIRECTORY", dir.path().toLocal8Bit());
        QCOMPARE(SystemCredentials::read(SystemCredentials::MQTT).value_or(QString()), QStringLiteral("pw"));
        // Unset again so later tests do not see a folder that is deleted when dir goes out of
        // scope.
        qunsetenv("CREDENTIALS_DIRECTORY");
    }
};

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestSystemCredentials)
#include "tst_SystemCredentials.moc"
