// What the window tells of the video, against the camera simulator: a
// stream that cannot play is named in the operator's words within seconds of
// Connect, once, and a wrong login is not tried again and again; a recording
// into a folder that fills up ends with a red line and the Record button
// released while the live picture goes on.
#include "CamSimProcess.h"
#include "ConsoleWindow.h"
#include "CameraSession.h"
#include "ModalAnswerer.h"
#include "SorvikDlg.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/statvfs.h>
#include <unistd.h>

Q_DECLARE_METATYPE(VantorStream)

namespace {

// A red line naming the failure must come this soon after Connect.
constexpr int FAILURE_LINE_MS = 5000;
// How long a wrong login is watched for repeated attempts.
constexpr int LOGIN_WATCH_MS = 30000;
constexpr int MAX_FAILED_LOGINS = 3;

// A loopback address the simulator is not on: nothing answers there.
QString addressWithoutServer(const QString &simAddress)
{
    for (;;) {
        auto *rng = QRandomGenerator::global();
        const QString candidate = QStringLiteral("127.%1.%2.%3")
                                      .arg(100 + rng->bounded(155))
                                      .arg(100 + rng->bounded(155))
                                      .arg(100 + rng->bounded(155));
        if (candidate != simAddress)
            return candidate;
    }
}

int countLines(const ConsoleWindow &cw, const QString &text, int from)
{
    int n = 0;
    for (int i = from; i < cw.log().size(); ++i)
        if (cw.log().at(i).text == text)
            ++n;
    return n;
}

bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAll()).trimmed();
    return ok;
}

bool folderFull(const QString &path)
{
    struct statvfs info;
    return ::statvfs(QFile::encodeName(path).constData(), &info) == 0 && info.f_bavail == 0;
}

} // namespace

class TestE2eVideo : public QObject
{
    Q_OBJECT

private slots:
    void failureIsNamed_data()
    {
        QTest::addColumn<QStringList>("simArguments");
        QTest::addColumn<bool>("otherAddress");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("password");
        QTest::addColumn<VantorStream>("state");
        QTest::addColumn<QString>("line");
        QTest::newRow("wrong password")
            << QStringList{"--user", "operator", "--password", "secret"} << false << 0 << "guess"
            << VantorStream::Unauthorized << "RTSP unauthorized - check the login";
        QTest::newRow("no server on the address")
            << QStringList() << true << 0 << QString() << VantorStream::Unreachable
            << "RTSP unreachable - check the address and port 554";
        QTest::newRow("channel not served")
            << QStringList{"--streams", "1"} << false << 2 << QString() << VantorStream::NotFound
            << "RTSP stream not found - check the channel";
    }

    void failureIsNamed()
    {
        QFETCH(QStringList, simArguments);
        QFETCH(bool, otherAddress);
        QFETCH(int, channel);
        QFETCH(QString, password);
        QFETCH(VantorStream, state);
        QFETCH(QString, line);

        CamSimProcess sim;
        if (!sim.start(simArguments)) {
            if (sim.needsPrivilege())
                QSKIP(qPrintable(sim.errorText()));
            QFAIL(qPrintable(sim.errorText()));
        }
        ConsoleWindow cw;
        ModalAnswerer answerer;
        cw.setCamera(otherAddress ? addressWithoutServer(sim.address()) : sim.address(), sim.controlPort());
        cw.child<QComboBox>("comboBoxChannel")->setCurrentIndex(channel);
        const int mark = cw.logMark();
        cw.pressConnect(answerer, password.isEmpty() ? QString() : QStringLiteral("operator"), password);
        QVERIFY(answerer.waitUntilAnswered(20000));
        QElapsedTimer sinceConnect;
        sinceConnect.start();

        // The old lines stay as they were.
        QVERIFY2(cw.findLog(QStringLiteral("Init(RTSP) - Success"), mark) >= 0, qPrintable(cw.logDump(mark)));
        const int at = cw.waitForLogText(line, FAILURE_LINE_MS, mark);
        QVERIFY2(at >= 0, qPrintable(cw.logDump(mark)));
        QVERIFY(cw.log().at(at).error);
        QCOMPARE(int(cw.window()->cameraSession()->videoState().state), int(state));

        // Retries (1 s, 2 s, 4 s apart) neither repeat the line nor, after a
        // refused login, happen at all.
        const int watchMs = state == VantorStream::Unauthorized ? LOGIN_WATCH_MS : 8000;
        QTest::qWait(int(qMax<qint64>(0, watchMs - sinceConnect.elapsed())));
        QCOMPARE(countLines(cw, line, mark), 1);
        QCOMPARE(int(cw.window()->cameraSession()->videoState().state), int(state));
        for (int i = mark; i < cw.log().size(); ++i)
            QVERIFY2(!cw.log().at(i).text.startsWith(QLatin1String("RTSP playing")), qPrintable(cw.logDump(mark)));
        if (state == VantorStream::Unauthorized) {
            const int failedLogins = sim.eventsSince(0, QStringLiteral("rtsp-login-failed")).size();
            QVERIFY2(failedLogins >= 1 && failedLogins <= MAX_FAILED_LOGINS,
                     qPrintable(QStringLiteral("%1 failed logins in %2 ms").arg(failedLogins).arg(sinceConnect.elapsed())));
        }
    }

    void playingIsNamed()
    {
        CamSimProcess sim;
        CAMSIM_START_OR_SKIP(sim);
        ConsoleWindow cw;
        ModalAnswerer answerer;
        cw.setCamera(sim.address(), sim.controlPort());
        const int mark = cw.logMark();
        cw.pressConnect(answerer);
        QVERIFY(answerer.waitUntilAnswered(20000));
        static const QRegularExpression playing(QStringLiteral("^RTSP playing 640x480 @ \\d+\\.\\d fps$"));
        const int at = cw.waitForLog([](const ConsoleWindow::LogLine &l) { return playing.match(l.text).hasMatch(); },
                                     30000, mark);
        QVERIFY2(at >= 0, qPrintable(cw.logDump(mark)));
        QVERIFY(!cw.log().at(at).error);
        const double fps = cw.log().at(at).text.section(' ', 4, 4).toDouble();
        // At most the simulator's 30 a second; fewer when the machine is busy.
        QVERIFY2(fps > 0.5 && fps < 31.0, qPrintable(cw.log().at(at).text));
        QCOMPARE(int(cw.window()->cameraSession()->videoState().state), int(VantorStream::Playing));
        for (int i = mark; i < cw.log().size(); ++i)
            QVERIFY2(!cw.log().at(i).error, qPrintable(cw.logDump(mark)));
    }

    void recordingIntoAFolderThatFills_data()
    {
        QTest::addColumn<bool>("stopBeforeTheWindowHears");
        QTest::newRow("the recording ends by itself") << false;
        // The operator's Stop comes after the disk failed but before the
        // grabber's word of it reached the window: the end is still what is
        // logged, not a normal stop.
        QTest::newRow("Stop pressed before the window heard") << true;
    }

    void recordingIntoAFolderThatFills()
    {
        QFETCH(bool, stopBeforeTheWindowHears);
        if (::geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        QString output;
        // 1 MiB: a few seconds of the simulator's stream.
        if (!run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", mountPoint.path()}, &output))
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + output));
        struct Unmount
        {
            QString path;
            ~Unmount() { run(QStringLiteral("umount"), {"-l", path}); }
        } unmount{mountPoint.path()};

        CamSimProcess sim;
        CAMSIM_START_OR_SKIP(sim);
        ConsoleWindow cw;
        ModalAnswerer answerer;
        cw.setCamera(sim.address(), sim.controlPort());
        cw.pressConnect(answerer);
        QVERIFY(answerer.waitUntilAnswered(20000));
        QVERIFY2(cw.waitForPictureChanges(5, 30000), qPrintable(cw.logDump()));

        cw.child<QLineEdit>("lineEditFolder")->setText(mountPoint.path());
        auto *record = cw.button("pushButtonRecord");
        const int mark = cw.logMark();
        record->click();
        QVERIFY(record->isChecked());
        const int started = cw.waitForLogPrefix(QStringLiteral("Record Start - "), 10000, mark);
        QVERIFY2(started >= 0, qPrintable(cw.logDump(mark)));
        const QString name = cw.log().at(started).text.mid(QStringLiteral("Record Start - ").size());

        // The folder fills; the next fragment (at most a second of video
        // later) cannot be written and the recording ends with a red line.
        QDeadlineTimer fillDeadline(60000);
        if (stopBeforeTheWindowHears) {
            // The window busy from here on (no event handled) while the
            // writer fills the folder and runs into the full disk; then the
            // operator's click.
            while (!folderFull(mountPoint.path()) && !fillDeadline.hasExpired())
                QThread::msleep(20);
            QVERIFY(folderFull(mountPoint.path()));
            // Until the writer has met the full disk (the grabber knows;
            // the window has not heard).
            CameraSession *const session = cw.window()->cameraSession();
            while (session->recordState().ended == VantorRecordEnd::None && !fillDeadline.hasExpired())
                QThread::msleep(20);
            QCOMPARE(int(session->recordState().ended), int(VantorRecordEnd::WriteFailed));
            QVERIFY(record->isChecked());
            record->click();
            QVERIFY(!record->isChecked());
        } else {
            while (!folderFull(mountPoint.path()) && !fillDeadline.hasExpired() && record->isChecked())
                QTest::qWait(20);
        }
        QElapsedTimer sinceFull;
        sinceFull.start();
        const QString ended = QStringLiteral("Record Ended - %1 (write failed: %2)")
                                  .arg(name, QString::fromUtf8(std::strerror(ENOSPC)));
        const int at = cw.waitForLogText(ended, 30000, mark);
        QVERIFY2(at >= 0, qPrintable(cw.logDump(mark)));
        qInfo("red line %lld ms after the folder was full", sinceFull.elapsed());
        QVERIFY(cw.log().at(at).error);
        QTRY_VERIFY_WITH_TIMEOUT(!record->isChecked(), 2000);
        QCOMPARE(record->text(), QStringLiteral("Record Start"));
        QCOMPARE(cw.findLog(QStringLiteral("Record Stop - ") + name, mark), -1);
        QVERIFY2(cw.waitForPictureChanges(20, 30000), "the live picture stopped with the recording");
        QCOMPARE(cw.findLog(QStringLiteral("Record Stop - ") + name, mark), -1);
        // What was written before the disk filled stays.
        QVERIFY(QFileInfo(mountPoint.filePath(name)).size() > 0);
    }
};

QTEST_MAIN(TestE2eVideo)
#include "tst_e2e_video.moc"
