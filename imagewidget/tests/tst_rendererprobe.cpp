// How a display under RENDER_AUTO meets the renderer helper: it is made at
// once, however long the helper takes, draws in software meanwhile and
// changes to OpenGL when the helper names a renderer that should draw it;
// the choice, or why there is no renderer, is logged once. The helper is
// read once per process, so each case runs this program again as a child
// with a stand-in helper (TARN_GLPROBE) that answers as the case says.

#include "TarnImageDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <vector>

namespace {

const char* const CHILD = "--display-under-auto";

const char* pathName(TarnImageDisplay::RENDER_PATH path)
{
    return path == TarnImageDisplay::RENDER_OPENGL ? "opengl" : "software";
}

// The child: one display made under RENDER_AUTO, showing a red picture;
// what happened, one line each on standard output:
//   made <ms to make it>
//   settled <ms from the start> <opengl|software> <centre pixel, #rrggbb>
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    TarnImageDisplay::setRenderPath(TarnImageDisplay::RENDER_AUTO);
    TarnImageDisplay display;
    std::printf("made %lld\n", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    display.move(30, 30);
    display.resize(320, 240);
    display.show();
    std::vector<unsigned char> red(64 * 48 * 3);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    display.image().setImgBuf(red.data(), 64, 48, 3, false);
    display.setFitMode(TarnImageDisplay::FIT_WHOLE, true);
    const bool known = QTest::qWaitFor([] { return TarnImageDisplay::renderPathKnown(); }, 30000);
    const qint64 settledAt = clock.elapsed();
    // Time to draw the picture the way it was settled.
    QTest::qWait(800);
    display.update();
    QTest::qWait(400);
    const QPoint centre = display.mapToGlobal(display.rect().center());
    const QColor seen =
        QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixelColor(0, 0);
    if (!known)
        return 1;
    std::printf("settled %lld %s %s\n", static_cast<long long>(settledAt), pathName(display.drawingPath()),
                qPrintable(seen.name()));
    std::fflush(stdout);
    return 0;
}

struct ChildRun
{
    qint64 madeMs = -1;
    qint64 settledMs = -1;
    QString path;
    QString centre;
    QStringList choiceLines; // the log's "picture drawn ..." lines
    QStringList waitLines;   // the log's lines about drawing in software meanwhile
    QString log;
};

ChildRun runWithHelper(const QString& helper)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARN_GLPROBE"), helper);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(CHILD)});
    ChildRun run;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    run.log = QString::fromLocal8Bit(child.readAllStandardError());
    for (const QString& line : run.log.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("picture drawn")))
            run.choiceLines << line;
        if (line.contains(QLatin1String("until the OpenGL renderer is read")))
            run.waitLines << line;
    }
    for (const QString& line : QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.value(0) == QLatin1String("made"))
            run.madeMs = f.value(1).toLongLong();
        else if (f.value(0) == QLatin1String("settled") && f.size() == 4) {
            run.settledMs = f.value(1).toLongLong();
            run.path = f.value(2);
            run.centre = f.value(3);
        }
    }
    return run;
}

// A display is made while the helper runs: well under a second even on a
// loaded machine, far from the helper's 10 s limit.
constexpr qint64 kMadeWithinMs = 1500;

} // namespace

class TestRendererProbe : public QObject
{
    Q_OBJECT

private slots:
    void displayDoesNotWaitForTheHelper_data();
    void displayDoesNotWaitForTheHelper();
};

void TestRendererProbe::displayDoesNotWaitForTheHelper_data()
{
    QTest::addColumn<QString>("script");      // the helper's body (sh); empty: no helper at all
    QTest::addColumn<int>("answersAfterMs");  // when the helper's answer is due, at the earliest
    QTest::addColumn<QString>("path");        // how the display draws in the end
    QTest::addColumn<QString>("choice");      // the end of the one "picture drawn" line; %1: the helper

    const QString amd = QStringLiteral("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7, DRM 3.49)");
    QTest::newRow("hardware renderer: changes to OpenGL")
        << QStringLiteral("echo '%1'").arg(amd) << 0 << "opengl"
        << QStringLiteral("picture drawn with OpenGL (renderer \"%1\")").arg(amd);
    QTest::newRow("slow helper, hardware renderer: draws in software meanwhile")
        << QStringLiteral("sleep 3; echo '%1'").arg(amd) << 3000 << "opengl"
        << QStringLiteral("picture drawn with OpenGL (renderer \"%1\")").arg(amd);
    QTest::newRow("renderer on the CPU: stays in software")
        << QStringLiteral("echo 'llvmpipe (LLVM 15.0.6, 256 bits)'") << 0 << "software"
        << QStringLiteral("picture drawn in software (OpenGL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\" runs "
                          "on the CPU)");
    QTest::newRow("no context: its reason, not Qt's chatter before it")
        << QStringLiteral("echo 'QStandardPaths: XDG_RUNTIME_DIR not set' >&2; echo 'no OpenGL context' >&2; exit 1")
        << 0 << "software" << QStringLiteral("picture drawn in software (no OpenGL renderer: no OpenGL context)");
    QTest::newRow("crashes") << QStringLiteral("kill -SEGV $$") << 0 << "software"
                             << QStringLiteral("picture drawn in software (no OpenGL renderer: %1 crashed)");
    QTest::newRow("never answers: given up after 10 s")
        << QStringLiteral("exec sleep 60") << 9000 << "software" // the limit's timer may fire 5 % early
        << QStringLiteral("picture drawn in software (no OpenGL renderer: %1 gave no answer within 10 s)");
    QTest::newRow("missing") << QString() << 0 << "software"
                             << QStringLiteral("picture drawn in software (no OpenGL renderer: %1 did not start)");
}

void TestRendererProbe::displayDoesNotWaitForTheHelper()
{
    QFETCH(QString, script);
    QFETCH(int, answersAfterMs);
    QFETCH(QString, path);
    QFETCH(QString, choice);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run under xvfb-run)");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString helper = dir.filePath(QStringLiteral("tarn-glprobe"));
    if (!script.isEmpty()) {
        QFile file(helper);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script.toUtf8() + "\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    const ChildRun run = runWithHelper(helper);
    QVERIFY2(run.madeMs >= 0 && run.settledMs >= 0, qPrintable(run.log));
    QVERIFY2(run.madeMs <= kMadeWithinMs,
             qPrintable(QStringLiteral("the display took %1 ms to make").arg(run.madeMs)));
    QVERIFY2(run.settledMs >= answersAfterMs, qPrintable(QString::number(run.settledMs)));
    QCOMPARE(run.path, path);
    // The picture is on screen, drawn the settled way.
    QCOMPARE(run.centre, QStringLiteral("#ff0000"));
    QCOMPARE(run.choiceLines.size(), 1);
    QVERIFY2(run.choiceLines.first().endsWith(QString(choice).replace(QLatin1String("%1"), helper)),
             qPrintable(run.choiceLines.first()));
    QVERIFY2(run.waitLines.size() <= 1, qPrintable(run.log));
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], CHILD) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestRendererProbe test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rendererprobe.moc"
