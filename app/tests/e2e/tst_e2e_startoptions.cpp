// The program started for an unattended station: --workdir names the folder
// of "Sorvik.ini" and the log, --frame-size skips the dialog and --connect
// presses Connect with the remembered (here: no) login, against the camera
// simulator; the log file in the working folder shows what happened.
#include "CamSimProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray logFileText(const QString &workDir)
{
    QDir logs(QDir(workDir).filePath(QStringLiteral("logs")));
    QByteArray all;
    for (const QString &name : logs.entryList({QStringLiteral("Sorvik-*.log")}, QDir::Files, QDir::Name)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

} // namespace

class TestE2eStartOptions : public QObject
{
    Q_OBJECT

private slots:
    void unattendedStart()
    {
        CamSimProcess sim;
        CAMSIM_START_OR_SKIP(sim);

        QTemporaryDir startDir;   // where the program is started: must stay untouched
        QTemporaryDir stationDir;
        const QString work = QDir(stationDir.path()).filePath(QStringLiteral("camera 1"));
        QVERIFY(QDir().mkpath(work));
        {
            QFile ini(QDir(work).filePath(QStringLiteral("Sorvik.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[General]\nlineEditIP=%1\nlineEditPort=%2\nRealW=100\nRealH=100\n")
                          .arg(sim.address())
                          .arg(sim.controlPort())
                          .toUtf8());
        }

        QProcess console;
        console.setWorkingDirectory(startDir.path());
        console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        console.start(QStringLiteral(SORVIK_BIN),
                      {QStringLiteral("--workdir"), work, QStringLiteral("--frame-size"), QStringLiteral("320x256"),
                       QStringLiteral("--connect")});
        QVERIFY2(console.waitForStarted(30000), qPrintable(console.errorString()));

        // Connect was pressed without a login dialog: the camera gets the
        // Data Tx Mode command that follows every Connect.
        QVERIFY2(sim.waitForCommand(0x2304, 1, 60000) >= 0, qPrintable(sim.standardError()));
        // The log file is written in batches: wait for the last of the
        // Connect's lines.
        const QByteArray linkLine = QStringLiteral("I  - %1:%2\n").arg(sim.address()).arg(sim.controlPort()).toUtf8();
        const auto connected = [&] {
            const QByteArray text = logFileText(work);
            return text.contains("I Init(TCP) - Success\n") && text.contains(linkLine)
                   && text.contains("I Init(RTSP) - Success\n");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(connected(), logFileText(work).constData(), 30000);
        const QByteArray log = logFileText(work);
        QVERIFY2(log.contains("I Image Size - 320x256\n"), log.constData());
        QVERIFY2(log.contains(QStringLiteral("I  - %1:%2\n").arg(sim.address()).arg(sim.controlPort()).toUtf8()),
                 log.constData());
        QVERIFY2(log.contains("I Init(RTSP) - Success\n"), log.constData());
        QCOMPARE(console.state(), QProcess::Running);

        console.terminate();
        if (!console.waitForFinished(30000)) {
            console.kill();
            console.waitForFinished();
        }
        QVERIFY(QDir(startDir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestE2eStartOptions)
#include "tst_e2e_startoptions.moc"
