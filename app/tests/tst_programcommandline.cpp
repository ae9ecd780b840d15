// The Sorvik program's command line, run as a process: help and version on
// standard output, a bad command line on standard error with exit code 2,
// none of them needing a display or touching the working folder.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Without a display unless `display` (the toolkit's own options are only
// judged once the application object exists, which needs one).
Run runSorvik(const QStringList &args, const QString &workDir, bool display = false,
              const QMap<QString, QString> &env = {})
{
    QProcess proc;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    if (!display) {
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    proc.setProcessEnvironment(e);
    proc.setWorkingDirectory(workDir);
    proc.start(QStringLiteral(SORVIK_BIN), args);
    Run r;
    if (!proc.waitForFinished(60000)) {
        proc.kill();
        proc.waitForFinished();
        r.err = QStringLiteral("did not finish");
        return r;
    }
    r.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -2;
    r.out = QString::fromLocal8Bit(proc.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(proc.readAllStandardError());
    return r;
}

} // namespace

class TestProgramCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void version()
    {
        QTemporaryDir work;
        const Run r = runSorvik({QStringLiteral("--version")}, work.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("Sorvik " SORVIK_VERSION "\n"));
        QVERIFY(QDir(work.path()).isEmpty());
    }

    void help()
    {
        QTemporaryDir work;
        const Run r = runSorvik({QStringLiteral("--help")}, work.path());
        QCOMPARE(r.exitCode, 0);
        for (const char *option : {"--frame-size <WxH>", "--workdir <DIR>", "--connect", "--version", "--help"})
            QVERIFY2(r.out.contains(QLatin1String(option)), qPrintable(r.out));
        QVERIFY(QDir(work.path()).isEmpty());
    }

    void helpInKorean()
    {
        QTemporaryDir work;
        const Run r = runSorvik({QStringLiteral("--help")}, work.path(), false,
                                {{QStringLiteral("LC_ALL"), QStringLiteral("ko_KR.UTF-8")},
                                 {QStringLiteral("LANGUAGE"), QStringLiteral("ko")}});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QString::fromUtf8("네트워크 열화상 카메라용 운영 콘솔")), qPrintable(r.out));
    }

    void badCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString sizeMessage = QStringLiteral("the custom frame size must be two whole numbers from 16 to 2048");
        QTest::newRow("too small") << QStringList{"--frame-size", "15x480"} << sizeMessage;
        QTest::newRow("too large") << QStringList{"--frame-size", "640x4096"} << sizeMessage;
        QTest::newRow("one side") << QStringList{"--frame-size=640"} << sizeMessage;
        QTest::newRow("not a number") << QStringList{"--frame-size", "wide"} << sizeMessage;
        QTest::newRow("no value") << QStringList{"--frame-size"} << QStringLiteral("Missing value after");
        QTest::newRow("no such folder") << QStringList{"--workdir", "missing"}
                                        << QStringLiteral("--workdir missing: no such folder");
        QTest::newRow("stray argument") << QStringList{"camera"} << QStringLiteral("Unexpected argument 'camera'");
    }

    void badCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir work;
        const Run r = runSorvik(args, work.path());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        QVERIFY(QDir(work.path()).isEmpty());   // no settings file, no log folder
    }

    // An option neither the program nor the toolkit knows is refused once
    // the toolkit has taken its own (-platform here).
    void unknownOptionAfterToolkitOptions()
    {
        QTemporaryDir work;
        const Run r = runSorvik({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--colour")},
                                work.path(), true);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Unknown option 'colour'")), qPrintable(r.err));
        QVERIFY(QDir(work.path()).isEmpty());
    }

    void toolkitOptionsAloneAreAccepted()
    {
        QTemporaryDir work;
        const Run r = runSorvik({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")},
                                work.path(), true);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("Sorvik " SORVIK_VERSION "\n"));
    }
};

QTEST_GUILESS_MAIN(TestProgramCommandLine)
#include "tst_programcommandline.moc"
