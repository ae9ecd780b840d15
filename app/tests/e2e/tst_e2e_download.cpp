// Firmware and coefficient downloads against the camera simulator: progress
// lines, the update question and its two answers, what the camera assembled
// and applied, a transfer the camera breaks off, and a second download
// started while one runs.
#include "CamSimProcess.h"
#include "ConsoleWindow.h"
#include "ModalAnswerer.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// FIRMWARE_SIZE is 102700 bytes: 200 whole 512-byte blocks (102400) plus 300, so the last block is
// partial and the transfer takes (102700 + 511) / 512 = 201 blocks.
constexpr int FIRMWARE_SIZE = 100 * 1024 + 300;   // not a whole number of 512-byte blocks
// secondDownloadWhileOneRuns relies on a transfer of this size still running when the second
// download button is clicked.
constexpr int BIG_FIRMWARE_SIZE = 8 * 1024 * 1024;
// Command codes as the simulator records them. The update codes are waited for with argument 1,
// and every "block" event carries one of the transfer codes.
constexpr int FIRMWARE_UPDATE = 0xA010;
constexpr int COEFF_UPDATE = 0xB010;
constexpr int FIRMWARE_TRANSFER = 0xA000;
constexpr int COEFF_TRANSFER = 0xB000;

// The same seed always gives the same bytes, so the simulator's "sha256" of the assembled image
// can be compared with the hash of this array.
QByteArray firmwareImage(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(rng.bounded(256));
    // The camera cannot tell trailing 0xFF bytes from the block fill.
    data[size - 1] = char(0x5A);
    return data;
}

// Returns true only if the file opens and every byte is written; a short write also gives false.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Gives a lowercase hex digest, the form the test compares with the simulator's "sha256" field of
// an "apply" event.
QString sha256(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// An event without a "type" yields an empty string and never matches.
bool isType(const QJsonObject &e, const char *type)
{
    return e.value(QLatin1String("type")).toString() == QLatin1String(type);
}

} // namespace

// One simulator, one console window and one answerer are shared by the firmware, coefficients and
// second-download tests, connected once in initTestCase. Each test takes simulator event, log and
// frame marks before acting, so it checks only its own entries.
class TestE2eDownload : public QObject
{
    Q_OBJECT

private:
    CamSimProcess sim;
    std::unique_ptr<ConsoleWindow> cw;
    ModalAnswerer answerer;
    QTemporaryDir files;
    QByteArray firmwareData;
    QString firmwarePath;

    // Returns false if the login is not answered in 20 s or the read-back after Connect is not
    // seen. The event mark is taken before pressing Connect, so earlier 0x2304 commands are not
    // counted.
    static bool connectTo(ConsoleWindow &window, CamSimProcess &camera, ModalAnswerer &answers)
    {
        window.setCamera(camera.address(), camera.controlPort());
        const int mark = camera.eventCount();
        window.pressConnect(answers);
        if (!answers.waitUntilAnswered(20000))
            return false;
        // Let the region read-back after Connect finish first.
        const int last = camera.waitForCommand(0x2304, 28, 30000, mark);
        // Waits from the 28-argument 0x2304 event on for the same command with argument 0. A -1
        // from either wait means a timeout.
        if (last < 0 || camera.waitForCommand(0x2304, 0, 10000, last) < 0)
            return false;
        // Frames of the last read-back mode already on their way are each
        // answered again; on a slow machine those answers come after the
        // camera's first. Let them pass before a test takes its log mark.
        QTest::qWait(1500);
        return true;
    }

    // Checks the log from `from` on for one whole transfer of `total` bytes:
    // the start line, rising "Downloading (x/total)" lines at block
    // boundaries and the done line. Returns the index of the done line.
    int checkProgress(int from, const QString &startLine, int total)
    {
        // Both placeholders take total, e.g. "Download done (102700/102700)". Waiting for this
        // line first bounds the scan; 120 s also covers the 8 MiB image.
        const QString done = QStringLiteral("Download done (%1/%1)").arg(total);
        const int end = cw->waitForLogText(done, 120000, from);
        if (end < 0) {
            qWarning("%s", qPrintable(cw->logDump(from)));
            return -1;
        }
        const int start = cw->findLog(startLine, from);
        // The start line must lie between from and the done line, and neither of them may be
        // flagged as an error.
        if (start < 0 || start > end || cw->log().at(start).error || cw->log().at(end).error)
            return -1;
        static const QRegularExpression progress(QStringLiteral("^Downloading \\((\\d+)/(\\d+)\\)$"));
        int last = 0;
        int lines = 0;
        for (int i = start + 1; i < end; ++i) {
            const auto m = progress.match(cw->log().at(i).text);
            if (!m.hasMatch())
                continue;
            const int x = m.captured(1).toInt();
            if (m.captured(2).toInt() != total || x <= last || (x % 512 != 0 && x != total) || cw->log().at(i).error) {
                qWarning("bad progress line %s", qPrintable(cw->log().at(i).text));
                return -1;
            }
            last = x;
            ++lines;
        }
        // A transfer that logs only its start and done lines, with no progress line between,
        // counts as a failure.
        return lines > 0 ? end : -1;
    }

private slots:
    // The firmware file is written before the simulator starts. A failed connect dumps the whole
    // window log.
    void initTestCase()
    {
        QVERIFY(files.isValid());
        firmwareData = firmwareImage(FIRMWARE_SIZE, 7);
        firmwarePath = files.filePath("camera.bin");
        QVERIFY(writeFile(firmwarePath, firmwareData));
        CAMSIM_START_OR_SKIP(sim);
        cw = std::make_unique<ConsoleWindow>();
        QVERIFY2(connectTo(*cw, sim, answerer), qPrintable(cw->logDump()));
    }

    void cleanupTestCase()
    {
        // Destroys the window in cleanupTestCase, before the simulator member goes away with the
        // test object.
        cw.reset();
    }

    // Both rows go through the same transfer and differ only in the answer to the update question.
    void firmware_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes applies") << true;
        QTest::newRow("No cancels") << false;
    }

    void firmware()
    {
        QFETCH(bool, yes);
        const int events = sim.eventCount();
        const int logMark = cw->logMark();
        const int frames = cw->frameCount();
        // Clearing seen drops the login from the list, so exactly two modals are expected below:
        // the file dialog, answered with firmwarePath, and the question, answered Yes or No.
        answerer.clearSeen();
        answerer.expectFile(firmwarePath);
        answerer.expectMessageBox(yes ? QMessageBox::Yes : QMessageBox::No);
        cw->button("pushButtonFWDownload")->click();

        const int done = checkProgress(logMark, QStringLiteral("F/W Download Start"), FIRMWARE_SIZE);
        QVERIFY2(done >= 0, qPrintable(cw->logDump(logMark)));
        QVERIFY2(answerer.waitUntilAnswered(30000), qPrintable(answerer.seen().join('\n')));
        QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));
        const QStringList seen = answerer.seen();
        QCOMPARE(seen.size(), 2);
        QVERIFY2(seen.at(0).startsWith("QFileDialog \"Open File\" filters \"BIN File (*.bin)\""), qPrintable(seen.at(0)));
        QCOMPARE(seen.at(1), QStringLiteral("QMessageBox \"Update\" \"Are you sure update?\""));

        // What travelled: the link's own Data Tx Mode 0 (not logged), then
        // every block, each taken.
        const QList<CamSimProcess::Command> commands = sim.commandsSince(events);
        QVERIFY(!commands.isEmpty());
        QCOMPARE(commands.first(), CamSimProcess::Command(0x2304, 0));
        QCOMPARE(cw->findLog(QStringLiteral("sendCmd - 0x2304 / 0x0000 (0) Sucess"), logMark), -1);
        QSet<int> blocks;
        // Block numbers go into a set, so a block sent twice counts once. Each block event must
        // carry the firmware transfer code and have been taken.
        for (const QJsonObject &b : sim.eventsSince(events, "block")) {
            QCOMPARE(b.value("cmd").toInt(), FIRMWARE_TRANSFER);
            QVERIFY(b.value("ok").toBool());
            blocks.insert(b.value("block").toInt());
        }
        // For 102700 bytes this is 201.
        QCOMPARE(blocks.size(), (FIRMWARE_SIZE + 511) / 512);

        // On Yes, the update command with argument 1 must arrive, followed by an "apply" event
        // whose size, completeness and hash match the file written in initTestCase.
        if (yes) {
            const int update = sim.waitForCommand(FIRMWARE_UPDATE, 1, 10000, events);
            QVERIFY2(update >= 0, qPrintable(cw->logDump(logMark)));
            const int applied = sim.waitForEvent([](const QJsonObject &e) { return isType(e, "apply"); }, 10000, update);
            QVERIFY(applied >= 0);
            const QJsonObject apply = sim.events().at(applied);
            QCOMPARE(apply.value("cmd").toInt(), FIRMWARE_UPDATE);
            QCOMPARE(apply.value("size").toInt(), FIRMWARE_SIZE);
            QVERIFY(apply.value("complete").toBool());
            QCOMPARE(apply.value("sha256").toString(), sha256(firmwareData));
            // The update's success line must come after the done line, not before it.
            QVERIFY(cw->waitForLogText(QStringLiteral("sendCmd - 0xA010 / 0x0001 (1) Sucess"), 5000, done) > done);
            QCOMPARE(cw->findLog(QStringLiteral("Update canceled"), logMark), -1);
        } else {
            QVERIFY(cw->waitForLogText(QStringLiteral("Update canceled"), 10000, done) > done);
            // After 1.5 s, a wait with timeout 0 only checks the events already recorded since the
            // mark; no update and no apply may be among them.
            QTest::qWait(1500);
            QCOMPARE(sim.waitForCommand(FIRMWARE_UPDATE, 1, 0, events), -1);
            QVERIFY(sim.eventsSince(events, "apply").isEmpty());
        }
        // Status frames come again once the transfer is over.
        QVERIFY(cw->waitForFrames(frames + 10, 20000));
    }

    // The 45 numeric lines become 90 bytes, 2 per entry, which is the total checkProgress expects.
    void coefficients()
    {
        // 46 lines: -1, 300, 0, 65535, ...; the 46th is not read (nor checked).
        QList<int> values;
        QByteArray text;
        for (int i = 0; i < 45; ++i) {
            // For i = 4 the value is 4 × 733 = 2932, then 2932 % 20000 − 10000 = −7068.
            const int v = i == 0 ? -1 : i == 1 ? 300 : i == 2 ? 0 : i == 3 ? 65535 : (i * 733) % 20000 - 10000;
            // At 2 bytes per entry, 65535 read as signed 16 bits comes back as −1.
            values << (i == 3 ? -1 : v);   // the camera reads the entries signed
            text += QByteArray::number(v) + '\n';
        }
        text += "not a coefficient\n";
        const QString path = files.filePath("coefficients.txt");
        QVERIFY(writeFile(path, text));

        const int events = sim.eventCount();
        const int logMark = cw->logMark();
        answerer.clearSeen();
        answerer.expectFile(path);
        answerer.expectMessageBox(QMessageBox::Yes);
        cw->button("pushButtonCoeffDownload")->click();
        const int done = checkProgress(logMark, QStringLiteral("Coeff Download Start"), 90);
        QVERIFY2(done >= 0, qPrintable(cw->logDump(logMark)));
        QVERIFY(answerer.waitUntilAnswered(30000));
        // Only the first modal is checked here, the file dialog with the text filter.
        QVERIFY2(answerer.seen().value(0).startsWith("QFileDialog \"Open File\" filters \"Text File (*.txt)\""),
                 qPrintable(answerer.seen().join('\n')));

        const int update = sim.waitForCommand(COEFF_UPDATE, 1, 10000, events);
        QVERIFY2(update >= 0, qPrintable(cw->logDump(logMark)));
        const int applied = sim.waitForEvent([](const QJsonObject &e) { return isType(e, "apply"); }, 10000, update);
        QVERIFY(applied >= 0);
        const QJsonObject apply = sim.events().at(applied);
        QCOMPARE(apply.value("cmd").toInt(), COEFF_UPDATE);
        QCOMPARE(apply.value("size").toInt(), 90);
        QList<int> received;
        for (const QJsonValue &v : apply.value("coefficients").toArray())
            received << v.toInt();
        // The lists must match element by element, so order and the count of 45 both count.
        QCOMPARE(received, values);
        for (const QJsonObject &b : sim.eventsSince(events, "block"))
            QCOMPARE(b.value("cmd").toInt(), COEFF_TRANSFER);
    }

    // The camera refuses block 100: the transfer ends there, in red, and
    // nothing is offered for applying.
    void acknowledgementErrorStopsTheDownload()
    {
        // A separate simulator that refuses block 100, with its own window and answerer, leaves
        // the shared connection untouched.
        CamSimProcess faulty;
        QVERIFY2(faulty.start({"--ack-error-at-block", "100"}), qPrintable(faulty.errorText()));
        ConsoleWindow window;
        ModalAnswerer local;
        QVERIFY2(connectTo(window, faulty, local), qPrintable(window.logDump()));

        const int events = faulty.eventCount();
        const int logMark = window.logMark();
        local.expectFile(firmwarePath);
        window.button("pushButtonFWDownload")->click();
        QVERIFY(local.waitUntilAnswered(20000));
        // The stop point is 100 × 512 = 51200, e.g. "Download stopped (51200/102700)": only bytes
        // acknowledged before the refused block count.
        const QString stopped = QStringLiteral("Download stopped (%1/%2)").arg(100 * 512).arg(FIRMWARE_SIZE);
        const int at = window.waitForLogText(stopped, 60000, logMark);
        QVERIFY2(at >= 0, qPrintable(window.logDump(logMark)));
        QVERIFY(window.log().at(at).error);
        QVERIFY(window.findLog(QStringLiteral("F/W Download Start"), logMark) >= 0);
        // No question, no update, no done line.
        QTest::qWait(3000);
        QVERIFY2(local.unexpected().isEmpty(), qPrintable(local.unexpected().join('\n')));
        QCOMPARE(local.seen().size(), 2);   // the login and the file dialog only
        QVERIFY(window.findLog(QStringLiteral("Download done (%1/%2)").arg(100 * 512).arg(FIRMWARE_SIZE), logMark) < 0);
        QCOMPARE(faulty.waitForCommand(FIRMWARE_UPDATE, 1, 0, events), -1);
        const QList<QJsonObject> refused = faulty.eventsSince(events, "block");
        QVERIFY(!refused.isEmpty());
        // The last block event must be block 100 with an error ack, so nothing was sent after the
        // refusal.
        QCOMPARE(refused.last().value("block").toInt(), 100);
        QCOMPARE(refused.last().value("ack").toString(), QStringLiteral("error"));
    }

    // A coefficient download started while a large firmware transfer runs
    // is refused; the firmware goes on and its own question sends its own
    // update command.
    void secondDownloadWhileOneRuns()
    {
        // Seed 11 gives an image different from the seed-7 firmware file.
        const QByteArray big = firmwareImage(BIG_FIRMWARE_SIZE, 11);
        const QString bigPath = files.filePath("large.bin");
        QVERIFY(writeFile(bigPath, big));
        const QString coeffPath = files.filePath("second.txt");
        QByteArray coefficients;
        for (int i = 1; i <= 45; ++i)
            coefficients += QByteArray::number(i) + '\n';
        QVERIFY(writeFile(coeffPath, coefficients));

        const int events = sim.eventCount();
        const int logMark = cw->logMark();
        answerer.clearSeen();
        // The two files are answered in the order of the clicks. The single Yes goes to the
        // firmware's update question, since the coefficient download is refused before it asks.
        answerer.expectFile(bigPath);
        answerer.expectFile(coeffPath);
        answerer.expectMessageBox(QMessageBox::Yes);
        cw->button("pushButtonFWDownload")->click();
        // Clicked right after the firmware button, while that transfer is still running.
        cw->button("pushButtonCoeffDownload")->click();

        const int refused = cw->waitForLogText(QStringLiteral("Coeff Download Start Failed"), 20000, logMark);
        QVERIFY2(refused >= 0, qPrintable(cw->logDump(logMark)));
        QVERIFY(cw->log().at(refused).error);
        const QString done = QStringLiteral("Download done (%1/%1)").arg(BIG_FIRMWARE_SIZE);
        const int end = cw->waitForLogText(done, 120000, logMark);
        QVERIFY2(end > refused, qPrintable(cw->logDump(logMark)));
        // The firmware's start line must come before the refusal line.
        QVERIFY2(cw->findLog(QStringLiteral("F/W Download Start"), logMark) < refused, qPrintable(cw->logDump(logMark)));

        QVERIFY(answerer.waitUntilAnswered(30000));
        const int update = sim.waitForCommand(FIRMWARE_UPDATE, 1, 10000, events);
        QVERIFY2(update >= 0, qPrintable(cw->logDump(logMark)));
        const int applied = sim.waitForEvent([](const QJsonObject &e) { return isType(e, "apply"); }, 10000, update);
        QVERIFY(applied >= 0);
        QCOMPARE(sim.events().at(applied).value("size").toInt(), BIG_FIRMWARE_SIZE);
        QCOMPARE(sim.events().at(applied).value("sha256").toString(), sha256(big));
        // No coefficient update may arrive, and each block must carry the firmware transfer code.
        QCOMPARE(sim.waitForCommand(COEFF_UPDATE, 1, 0, events), -1);
        for (const QJsonObject &b : sim.eventsSince(events, "block"))
            QVERIFY(b.value("cmd").toInt() == FIRMWARE_TRANSFER);
    }
};

QTEST_MAIN(TestE2eDownload)
#include "tst_e2e_download.moc"
