#include <QtTest>

#include <QTemporaryDir>
#include <QTextStream>

#include "DownloadFiles.h"

namespace {

QByteArray payloadOf(const QString &text)
{
    QString copy = text;
    QTextStream in(&copy, QIODevice::ReadOnly);
    return coefficientPayload(in);
}

QByteArray words(std::initializer_list<int> values)
{
    QByteArray b(kCoeffPayloadSize, '\0');
    int i = 0;
    for (int v : values) {
        b[2 * i] = static_cast<char>((v >> 8) & 0xFF);
        b[2 * i + 1] = static_cast<char>(v & 0xFF);
        ++i;
    }
    return b;
}

}   // namespace

class TestDownloadFiles : public QObject
{
    Q_OBJECT

private slots:
    void coefficients_data();
    void coefficients();
    void coefficientLine46Ignored();
    void coefficientFile();
    void unreadableFiles();
    void firmwareFile();
    void firmwareTooLarge();
    void coefficientFileTooLarge();
    void startLines();
    void tick_data();
    void tick();
};

void TestDownloadFiles::coefficients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("-1 and 300") << "-1\n300\n" << words({0xFFFF, 0x012C});
    QTest::newRow("fewer lines zero-filled") << "1\n2\n3" << words({1, 2, 3});
    QTest::newRow("not a number reads 0") << "7\nabc\n9\n" << words({7, 0, 9});
    QTest::newRow("blank line reads 0") << "5\n\n6\n" << words({5, 0, 6});
    QTest::newRow("-32768 and 65535") << "-32768\n65535\n" << words({0x8000, 0xFFFF});
    QTest::newRow("low 16 bits of 70000") << "70000\n" << words({70000 & 0xFFFF});
    QTest::newRow("CRLF lines") << "10\r\n20\r\n" << words({10, 20});
    QTest::newRow("empty file") << "" << QByteArray(kCoeffPayloadSize, '\0');
}

void TestDownloadFiles::coefficients()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, payload);
    const QByteArray got = payloadOf(text);
    QCOMPARE(got.size(), kCoeffPayloadSize);
    QCOMPARE(got.toHex(' '), payload.toHex(' '));
}

void TestDownloadFiles::coefficientLine46Ignored()
{
    QString text;
    for (int i = 1; i <= 46; ++i)
        text += QString::number(i * 100) + QLatin1Char('\n');
    const QByteArray got = payloadOf(text);
    QCOMPARE(got.size(), kCoeffPayloadSize);
    for (int i = 0; i < kCoeffCount; ++i) {
        const int v = (quint8(got[2 * i]) << 8) | quint8(got[2 * i + 1]);
        QCOMPARE(v, (i + 1) * 100);
    }
}

void TestDownloadFiles::coefficientFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("coeff.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("-1\r\n300\r\n");
    f.close();
    const DownloadPayload p = loadCoefficientFile(path);
    QVERIFY(p.ok);
    QVERIFY(p.errorLine.isEmpty());
    QCOMPARE(p.data.toHex(' '), words({0xFFFF, 0x012C}).toHex(' '));
}

void TestDownloadFiles::unreadableFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));

    const DownloadPayload fw = loadFirmwareFile(missing);
    QVERIFY(!fw.ok);
    QVERIFY(fw.data.isEmpty());
    QVERIFY2(fw.errorLine.startsWith(QStringLiteral("F/W Download Start Failed - cannot read ")),
             qPrintable(fw.errorLine));
    QVERIFY(fw.errorLine.contains(missing));

    const DownloadPayload co = loadCoefficientFile(missing);
    QVERIFY(!co.ok);
    QVERIFY(co.data.isEmpty());
    QVERIFY2(co.errorLine.startsWith(QStringLiteral("Coeff Download Start Failed - cannot read ")),
             qPrintable(co.errorLine));

    // A folder is not a file to send.
    QVERIFY(!loadFirmwareFile(dir.path()).ok);
    QVERIFY(!loadCoefficientFile(dir.path()).ok);
}

void TestDownloadFiles::firmwareFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QByteArray bytes(100 * 1024 + 3, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7) ^ (i >> 8));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    const DownloadPayload p = loadFirmwareFile(path);
    QVERIFY(p.ok);
    QCOMPARE(p.data, bytes);   // sent as it is, \r\n and all

    // An empty file is a valid (if odd) payload: nothing to refuse.
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    QFile e(empty);
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.close();
    const DownloadPayload pe = loadFirmwareFile(empty);
    QVERIFY(pe.ok);
    QCOMPARE(pe.data.size(), 0);
}

void TestDownloadFiles::firmwareTooLarge()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exact = dir.filePath(QStringLiteral("exact.bin"));
    const QString over = dir.filePath(QStringLiteral("over.bin"));
    for (const auto &[path, size] : {std::pair<QString, qint64>{exact, kMaxFirmwareSize},
                                     std::pair<QString, qint64>{over, kMaxFirmwareSize + 1}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size));   // sparse where the file system allows
        f.close();
    }

    const DownloadPayload ok = loadFirmwareFile(exact);
    QVERIFY(ok.ok);
    QCOMPARE(ok.data.size(), kMaxFirmwareSize);

    const DownloadPayload refused = loadFirmwareFile(over);
    QVERIFY(!refused.ok);
    QVERIFY(refused.data.isEmpty());
    QVERIFY2(refused.errorLine.startsWith(QStringLiteral("F/W Download Start Failed - ")),
             qPrintable(refused.errorLine));
    QVERIFY2(refused.errorLine.contains(QStringLiteral("33554433 bytes"))
                 && refused.errorLine.contains(QStringLiteral("32 MiB")),
             qPrintable(refused.errorLine));
}

// A firmware image picked as a coefficient file by mistake: one "line" of
// many megabytes must not be read into memory.
void TestDownloadFiles::coefficientFileTooLarge()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(kMaxCoeffFileSize + 1));
    f.close();

    const DownloadPayload refused = loadCoefficientFile(path);
    QVERIFY(!refused.ok);
    QVERIFY(refused.data.isEmpty());
    QVERIFY2(refused.errorLine.startsWith(QStringLiteral("Coeff Download Start Failed - "))
                 && refused.errorLine.contains(QStringLiteral("1048577 bytes")),
             qPrintable(refused.errorLine));
}

void TestDownloadFiles::startLines()
{
    QCOMPARE(downloadStartLine(DownloadKind::Firmware, true), QStringLiteral("F/W Download Start"));
    QCOMPARE(downloadStartLine(DownloadKind::Firmware, false),
             QStringLiteral("F/W Download Start Failed"));
    QCOMPARE(downloadStartLine(DownloadKind::Coefficients, true), QStringLiteral("Coeff Download Start"));
    QCOMPARE(downloadStartLine(DownloadKind::Coefficients, false),
             QStringLiteral("Coeff Download Start Failed"));
    QCOMPARE(int(downloadTransferCommand(DownloadKind::Firmware)), 0xA000);
    QCOMPARE(int(downloadUpdateCommand(DownloadKind::Firmware)), 0xA010);
    QCOMPARE(int(downloadTransferCommand(DownloadKind::Coefficients)), 0xB000);
    QCOMPARE(int(downloadUpdateCommand(DownloadKind::Coefficients)), 0xB010);
    QCOMPARE(updateCanceledLine(), QStringLiteral("Update canceled"));
}

void TestDownloadFiles::tick_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("end");

    QTest::newRow("nothing new") << 102400 << 512 << true << 512 << "" << false << false << "";
    QTest::newRow("one more block") << 102400 << 512 << true << 1024 << "Downloading (1024/102400)"
                                    << false << false << "";
    QTest::newRow("last block and done") << 102400 << 102000 << false << 102400
                                         << "Downloading (102400/102400)" << true << true
                                         << "Download done (102400/102400)";
    QTest::newRow("done, already reported") << 90 << 90 << false << 90 << "" << true << true
                                            << "Download done (90/90)";
    QTest::newRow("stopped early") << 102400 << 1536 << false << 1536 << "" << true << false
                                   << "Download stopped (1536/102400)";
    QTest::newRow("stopped at 0") << 90 << 0 << false << 0 << "" << true << false
                                  << "Download stopped (0/90)";
}

void TestDownloadFiles::tick()
{
    QFETCH(int, total);
    QFETCH(int, last);
    QFETCH(bool, sending);
    QFETCH(int, sent);
    QFETCH(QString, progress);
    QFETCH(bool, finished);
    QFETCH(bool, complete);
    QFETCH(QString, end);

    const DownloadTick t = downloadTick(total, last, sending, sent);
    QCOMPARE(t.progressLine, progress);
    QCOMPARE(t.finished, finished);
    QCOMPARE(t.complete, complete);
    QCOMPARE(t.endLine, end);
}

QTEST_GUILESS_MAIN(TestDownloadFiles)
#include "tst_DownloadFiles.moc"
