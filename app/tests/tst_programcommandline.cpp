// The Sorvik program's command line, run as a process: help and version on
// standard output, a bad command line on standard error with exit code 2,
// none of them needing a display or touching the working folder; and, with
// the window up on the test's display, how the live picture is drawn.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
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
        for (const char *option : {"--frame-size <WxH>", "--workdir <DIR>", "--connect",
                                   "--render <auto|opengl|software>", "--version", "--help"})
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
        QTest::newRow("unknown drawing") << QStringList{"--render", "gpu"}
                                         << QStringLiteral("--render gpu: the picture is drawn auto, opengl or software.");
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

    void renderChoice_data();
    void renderChoice();

    void toolkitOptionsAloneAreAccepted()
    {
        QTemporaryDir work;
        const Run r = runSorvik({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")},
                                work.path(), true);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("Sorvik " SORVIK_VERSION "\n"));
    }
};

namespace {

// The OpenGL driver's libraries among a process's mappings (Mesa's DRI
// drivers and the LLVM they bring), one a line; empty when none is loaded.
QString glDriverMappings(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return QStringLiteral("(maps unreadable)");
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        if ((path.contains(QLatin1String("_dri.so")) || path.contains(QLatin1String("libLLVM"))
             || path.contains(QLatin1String("libgallium")))
            && !found.contains(path))
            found << path;
    }
    return found.join(QLatin1Char('\n'));
}

} // namespace

// The picture's way of drawing as the program chooses it: --render before
// the settings file's Render, Render before the renderer's own answer; the
// choice logged once although the window has two displays (the live picture
// and the region dialog's); and drawing in software never loads the OpenGL
// driver (for Xvfb's llvmpipe, some 60 MiB of compiler code).
void TestProgramCommandLine::renderChoice_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("setting");   // Render= in Sorvik.ini; empty: none
    QTest::addColumn<QString>("line");      // empty: the renderer's own answer
    QTest::addColumn<bool>("driverLoaded");
    const QString software = QStringLiteral("picture drawn in software (asked for)");
    const QString opengl = QStringLiteral("picture drawn with OpenGL (asked for)");
    QTest::newRow("--render software") << QStringList{"--render", "software"} << "" << software << false;
    QTest::newRow("Render=software") << QStringList() << "Software" << software << false;
    QTest::newRow("--render over Render") << QStringList{"--render", "opengl"} << "software" << opengl << true;
    QTest::newRow("Render=opengl") << QStringList() << "opengl" << opengl << true;
    QTest::newRow("by the renderer") << QStringList() << "" << "" << false;
    QTest::newRow("Render unknown: by the renderer") << QStringList() << "gpu" << "" << false;
}

void TestProgramCommandLine::renderChoice()
{
    QFETCH(QStringList, args);
    QFETCH(QString, setting);
    QFETCH(QString, line);
    QFETCH(bool, driverLoaded);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run under xvfb-run)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool to see the window");
    if (line.isEmpty()) {
        // What the renderer says on this display, asked as the program asks.
        QProcess probe;
        probe.start(QStringLiteral(TARN_GLPROBE), QStringList());
        QVERIFY(probe.waitForFinished(30000));
        const QString renderer = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
        if (!renderer.contains(QLatin1String("llvmpipe")))
            QSKIP("the display's OpenGL renderer is not llvmpipe");
        line = QStringLiteral("picture drawn in software (OpenGL renderer \"%1\" runs on the CPU)").arg(renderer);
    }

    QTemporaryDir work;
    {
        QFile ini(QDir(work.path()).filePath(QStringLiteral("Sorvik.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\n");
        if (!setting.isEmpty())
            ini.write(QStringLiteral("Render=%1\n").arg(setting).toUtf8());
    }
    QProcess console;
    console.setWorkingDirectory(work.path());
    console.start(QStringLiteral(SORVIK_BIN), QStringList{QStringLiteral("--frame-size"), QStringLiteral("640x480")}
                                                  + args);
    QVERIFY2(console.waitForStarted(30000), qPrintable(console.errorString()));
    // The main window is up and painted: its picture's way is settled.
    QProcess find;
    find.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                                           QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                           QString::number(console.processId()), QStringLiteral("--name"),
                                           QStringLiteral("^Sorvik v")});
    const bool shown = find.waitForFinished(60000) && find.exitCode() == 0;
    QString driver;
    if (shown) {
        // An OpenGL display makes its context when its window is first
        // exposed; give it that long before saying none was loaded.
        const bool loaded = QTest::qWaitFor(
            [&] { return !(driver = glDriverMappings(console.processId())).isEmpty(); }, driverLoaded ? 30000 : 2000);
        Q_UNUSED(loaded);   // compared below, with the mappings as the message
    }
    // The choice is logged once the renderer is read, which the window
    // does not wait for.
    QByteArray errorText;
    const bool chosen = QTest::qWaitFor([&] {
        errorText += console.readAllStandardError();
        return errorText.contains("picture drawn");
    }, 30000);
    Q_UNUSED(chosen);   // the lines are compared below
    console.terminate();
    if (!console.waitForFinished(10000)) {
        console.kill();
        console.waitForFinished();
    }
    find.kill();
    find.waitForFinished();
    QVERIFY2(shown, "the main window did not show");
    errorText += console.readAllStandardError();
    const QStringList said = QString::fromLocal8Bit(errorText)
                                 .split(QLatin1Char('\n'))
                                 .filter(QLatin1String("picture drawn"));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().endsWith(line), qPrintable(said.first()));
    QVERIFY2(driver.isEmpty() != driverLoaded, qPrintable(driver));
}

QTEST_GUILESS_MAIN(TestProgramCommandLine)
#include "tst_programcommandline.moc"
