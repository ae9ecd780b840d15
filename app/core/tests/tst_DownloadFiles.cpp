/*
 * Tests check how download payloads are loaded and how their progress is reported. A coefficient
 * text file becomes a payload of 45 big-endian 16-bit words, and a firmware image is sent byte for
 * byte. Both are refused, with a single error line and no data, when unreadable, empty, too large
 * or malformed. The anonymous-namespace helpers build matching inputs and expected outputs, and
 * file-based tests write into a QTemporaryDir that is removed when it goes out of scope. The
 * remaining slots check the fixed start lines, the command codes for each download kind and
 * downloadTick's progress and end lines.
 */
#include <QtTest>

#include <QTemporaryDir>
#include <QTextStream>

#include "DownloadFiles.h"

namespace {

// QTextStream over a QString takes a non-const pointer, so the text is copied first and the stream
// opened read-only.
CoefficientTable tableOf(const QString &text)
{
    QString copy = text;
    QTextStream in(&copy, QIODevice::ReadOnly);
    return coefficientTable(in);
}

// 45 entries: the given values first, then 100, 200, ... for the rest.
QByteArray words(std::initializer_list<int> values)
{
    // Each entry takes two bytes, high byte first: 300 becomes 0x01 0x2C. Entries not given get (i
    // + 1) * 100, the same values file45 writes, so the two helpers agree.
    QByteArray b(kCoeffPayloadSize, '\0');
    int i = 0;
    for (int v : values) {
        b[2 * i] = static_cast<char>((v >> 8) & 0xFF);
        b[2 * i + 1] = static_cast<char>(v & 0xFF);
        ++i;
    }
    for (; i < kCoeffCount; ++i) {
        b[2 * i] = static_cast<char>(((i + 1) * 100) >> 8);
        b[2 * i + 1] = static_cast<char>(((i + 1) * 100) & 0xFF);
    }
    return b;
}

// A coefficient file: the given lines first, then "100", "200", ... up to
// line 45, each ended by `eol`.
QString file45(const QStringList &first, const QString &eol = QStringLiteral("\n"))
{
    QStringList lines = first;
    for (int i = lines.size(); i < kCoeffCount; ++i)
        lines << QString::number((i + 1) * 100);
    return lines.join(eol) + eol;
}

}   // namespace

class TestDownloadFiles : public QObject
{
    Q_OBJECT

private slots:
    void coefficients_data();
    void coefficients();
    void coefficientLine46Ignored();
    void coefficientRefusals_data();
    void coefficientRefusals();
    void coefficientFile();
    void unreadableFiles();
    void firmwareFile();
    void emptyFirmwareFile();
    void firmwareTooLarge();
    void coefficientFileTooLarge();
    void startLines();
    void tick_data();
    void tick();
};

// Files that the camera has always been sent keep their bytes exactly.
void TestDownloadFiles::coefficients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("payload");
    // Signed and unsigned readings share one word: -1 and 65535 both give 0xFFFF.
    QTest::newRow("-1 and 300") << file45({"-1", "300"}) << words({0xFFFF, 0x012C});
    QTest::newRow("-32768 and 65535") << file45({"-32768", "65535"}) << words({0x8000, 0xFFFF});
    QTest::newRow("CRLF lines") << file45({"10", "20"}, "\r\n") << words({10, 20});
    QTest::newRow("no line end after the last") << file45({"7"}).chopped(1) << words({7});
    QTest::newRow("blank trailing line") << file45({"7"}) + "\n" << words({7});
    // Surrounding blanks and a leading plus are accepted; -14 gives 0xFFF2.
    QTest::newRow("blanks and sign around a number") << file45({" 12 ", "+13", "\t-14"})
                                                     << words({12, 13, 0xFFF2});
    QTest::newRow("text after line 45 not read") << file45({"5"}) + "not a number\n1,2\n" << words({5});
}

void TestDownloadFiles::coefficients()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, payload);
    const CoefficientTable t = tableOf(text);
    // Casting to int lets QCOMPARE compare the enum class; badLine 0 means no line was at fault.
    QCOMPARE(int(t.fault), int(CoeffFault::None));
    QCOMPARE(t.badLine, 0);
    QCOMPARE(t.payload.size(), kCoeffPayloadSize);
    // Spaced hex makes a failure print readable bytes.
    QCOMPARE(t.payload.toHex(' '), payload.toHex(' '));
}

void TestDownloadFiles::coefficientLine46Ignored()
{
    QString text;
    for (int i = 1; i <= 46; ++i)
        text += QString::number(i * 100) + QLatin1Char('\n');
    const QByteArray got = tableOf(text).payload;
    QCOMPARE(got.size(), kCoeffPayloadSize);
    for (int i = 0; i < kCoeffCount; ++i) {
        // The quint8 casts stop bytes above 0x7F from sign-extending when the word is rebuilt.
        const int v = (quint8(got[2 * i]) << 8) | quint8(got[2 * i + 1]);
        QCOMPARE(v, (i + 1) * 100);
    }
}

// One row per kind of file the camera cannot mean: refused whole, at the
// first bad line.
void TestDownloadFiles::coefficientRefusals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");   // part of the red line after the file name

    const int notWhole = int(CoeffFault::NotAWholeNumber);
    const int range = int(CoeffFault::OutOfRange);
    const int few = int(CoeffFault::TooFewValues);
    QTest::newRow("header line") << "Coefficients\n" + file45({}) << notWhole << 1
                                 << "line 1: \"Coefficients\" is not a whole number";
    QTest::newRow("commas") << file45({"1", "2", "3,4"}) << notWhole << 3 << "line 3: \"3,4\" is not a whole number";
    QTest::newRow("decimals") << file45({"1", "2.5"}) << notWhole << 2 << "line 2: \"2.5\" is not a whole number";
    // A blank line inside the file is refused as "not a whole number" rather than skipped.
    QTest::newRow("blank line within") << file45({"5", "", "6"}) << notWhole << 2 << "line 2: \"\" is not";
    QTest::newRow("fewer than 45 values") << "1\n2\n3\n" << few << 4 << "line 4: the file ends after 3 values";
    QTest::newRow("44 values and a blank line") << file45({}).section('\n', 0, 43) + "\n\n" << notWhole << 45
                                                << "line 45: \"\" is not";
    QTest::newRow("empty file") << "" << few << 1 << "line 1: the file ends after 0 values";
    QTest::newRow("65536 does not fit") << file45({"65536"}) << range << 1 << "line 1: 65536 does not fit 16 bits";
    QTest::newRow("-32769 does not fit") << file45({"0", "-32769"}) << range << 2
                                         << "line 2: -32769 does not fit 16 bits (-32768 ... 65535)";
    // A number beyond int is reported as out of range, not as "not a whole number".
    QTest::newRow("beyond int") << file45({"99999999999"}) << range << 1 << "line 1: 99999999999 does not fit";
}

void TestDownloadFiles::coefficientRefusals()
{
    QFETCH(QString, text);
    QFETCH(int, fault);
    QFETCH(int, line);
    QFETCH(QString, reason);

    const CoefficientTable t = tableOf(text);
    QCOMPARE(int(t.fault), fault);
    QCOMPARE(t.badLine, line);
    QVERIFY(t.payload.isEmpty());

    // The same file on disk: refused before anything is sent, with a red
    // line that names the file and the line.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("coeff.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    const DownloadPayload p = loadCoefficientFile(path);
    QVERIFY(!p.ok);
    QVERIFY(p.data.isEmpty());
    // The error line starts with the failure line, a dash, the path and a space, and the reason
    // follows.
    QVERIFY2(p.errorLine.startsWith(QStringLiteral("Coeff Download Start Failed - ") + path + " "),
             qPrintable(p.errorLine));
    QVERIFY2(p.errorLine.contains(reason), qPrintable(p.errorLine));
}

void TestDownloadFiles::coefficientFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("coeff.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // toLatin1 writes the CRLF line ends as bytes on disk.
    f.write(file45({"-1", "300"}, "\r\n").toLatin1());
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
    // 100 KiB plus 3 bytes is not a round block size, and the bytes vary, so any change to the
    // data fails the comparison.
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

}

// A 0-byte transfer would "complete" at once and offer the update.
void TestDownloadFiles::emptyFirmwareFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    QFile e(empty);
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.close();
    const DownloadPayload pe = loadFirmwareFile(empty);
    QVERIFY(!pe.ok);
    QVERIFY(pe.data.isEmpty());
    // The message is checked in full, with the path between the prefix and the reason.
    QCOMPARE(pe.errorLine, QStringLiteral("F/W Download Start Failed - ") + empty
                               + QStringLiteral(" is empty (0 bytes): no firmware to send"));

    // One byte is a file to send.
    QVERIFY(e.open(QIODevice::WriteOnly));
    // Reopening write-only truncates the file; one zero byte is then enough to be accepted.
    e.write("\0", 1);
    e.close();
    const DownloadPayload one = loadFirmwareFile(empty);
    QVERIFY(one.ok);
    QCOMPARE(one.data, QByteArray(1, '\0'));
}

void TestDownloadFiles::firmwareTooLarge()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exact = dir.filePath(QStringLiteral("exact.bin"));
    const QString over = dir.filePath(QStringLiteral("over.bin"));
    // One file is exactly kMaxFirmwareSize and one is a byte over; the message below shows that
    // byte count as 33554433.
    for (const auto &[path, size] : {std::pair<QString, qint64>{exact, kMaxFirmwareSize},
                                     std::pair<QString, qint64>{over, kMaxFirmwareSize + 1}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size));   // sparse where the file system allows
        f.close();
    }

    const DownloadPayload ok = loadFirmwareFile(exact);
    QVERIFY(ok.ok);
    // The bound is inclusive: a file of exactly the limit is loaded whole.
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
    // The message shows the count 1048577, which is kMaxCoeffFileSize + 1.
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
    // Each kind has its own pair of transfer and update commands: firmware uses 0xA000 and 0xA010,
    // coefficients 0xB000 and 0xB010.
    QCOMPARE(int(downloadTransferCommand(DownloadKind::Firmware)), 0xA000);
    QCOMPARE(int(downloadUpdateCommand(DownloadKind::Firmware)), 0xA010);
    QCOMPARE(int(downloadTransferCommand(DownloadKind::Coefficients)), 0xB000);
    QCOMPARE(int(downloadUpdateCommand(DownloadKind::Coefficients)), 0xB010);
    QCOMPARE(updateCanceledLine(), QStringLiteral("Update canceled"));
}

// Inputs are the total byte count, the count already reported, whether sending goes on and the
// count sent now. The outputs are a progress line (empty when nothing is new), finished, complete
// and an end line.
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

    // sent equals last, so no progress line is made.
    QTest::newRow("nothing new") << 102400 << 512 << true << 512 << "" << false << false << "";
    QTest::newRow("one more block") << 102400 << 512 << true << 1024 << "Downloading (1024/102400)"
                                    << false << false << "";
    // The last block and the end of sending arrive in the same tick, so both a progress line and
    // the done line come out.
    QTest::newRow("last block and done") << 102400 << 102000 << false << 102400
                                         << "Downloading (102400/102400)" << true << true
                                         << "Download done (102400/102400)";
    QTest::newRow("done, already reported") << 90 << 90 << false << 90 << "" << true << true
                                            << "Download done (90/90)";
    // Sending stopped short of the total: finished but not complete, and the end line says
    // stopped.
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
