// The program's command line: what each option asks for, the frame size
// checked as the frame-size dialog checks it, the working folder, and the
// difference between a bad value and an option the toolkit may still take.
#include "CommandLine.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Checks CommandLine::parse against table rows. Each row gives the arguments without the program
// name, the expected action, the frame size (width 0 meaning none), the connect flag, a piece of
// the expected error text, and whether only unknown options caused the error.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("width");    // 0: no frame size
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("connect");
        // An empty errorPart means errorText must be empty after parsing.
        QTest::addColumn<QString>("errorPart");
        // Tells options the toolkit might still accept apart from real mistakes such as a missing
        // value.
        QTest::addColumn<bool>("unknownOnly");

        const int RUN = CommandLine::RUN;
        const int BAD = CommandLine::BAD_USAGE;
        QTest::newRow("nothing") << QStringList() << RUN << 0 << 0 << false << "" << false;
        QTest::newRow("help") << QStringList{"--help"} << int(CommandLine::HELP) << 0 << 0 << false << "" << false;
        QTest::newRow("-h") << QStringList{"-h"} << int(CommandLine::HELP) << 0 << 0 << false << "" << false;
        QTest::newRow("version") << QStringList{"--version"} << int(CommandLine::VERSION) << 0 << 0 << false << ""
                                 << false;
        QTest::newRow("-v") << QStringList{"-v"} << int(CommandLine::VERSION) << 0 << 0 << false << "" << false;
        // An out-of-range size before --help still gives HELP, with no error text and no frame
        // size.
        QTest::newRow("help wins over a bad size")
            << QStringList{"--frame-size", "1x1", "--help"} << int(CommandLine::HELP) << 0 << 0 << false << ""
            << false;
        QTest::newRow("640x480") << QStringList{"--frame-size", "640x480"} << RUN << 640 << 480 << false << ""
                                 << false;
        QTest::newRow("= form, capital X") << QStringList{"--frame-size=640X512"} << RUN << 640 << 512 << false << ""
                                           << false;
        QTest::newRow("smallest") << QStringList{"--frame-size", "16x16"} << RUN << 16 << 16 << false << "" << false;
        QTest::newRow("largest") << QStringList{"--frame-size", "2048x2048"} << RUN << 2048 << 2048 << false << ""
                                 << false;
        QTest::newRow("blanks as in the dialog") << QStringList{"--frame-size", " 320 x 240 "} << RUN << 320 << 240
                                                 << false << "" << false;
        QTest::newRow("connect") << QStringList{"--connect", "--frame-size", "640x480"} << RUN << 640 << 480 << true
                                 << "" << false;
        // Every bad value goes through the "=" form. The values cover too small, too large, one or
        // three parts, empty parts, letters, a fraction, a sign, an empty value and another
        // separator, and each must give the dialog's message.
        for (const char *bad : {"15x480", "640x2049", "640", "640x480x2", "x480", "640x", "axb", "640.5x480",
                                "0x10x20", "-640x480", "", "640*480"}) {
            QTest::newRow(qPrintable(QStringLiteral("bad size '%1'").arg(QLatin1String(bad))))
                << QStringList{QStringLiteral("--frame-size=%1").arg(QLatin1String(bad))} << BAD << 0 << 0 << false
                << "the custom frame size must be two whole numbers from 16 to 2048" << false;
        }
        QTest::newRow("size without value") << QStringList{"--frame-size"} << BAD << 0 << 0 << false
                                            << "Missing value" << false;
        QTest::newRow("unknown option") << QStringList{"--colour"} << BAD << 0 << 0 << false << "Unknown option"
                                        << true;
        // "-platform offscreen" is reported as unknown but still flagged unknownOnly, so the
        // caller can tell it apart from a real usage error.
        QTest::newRow("toolkit option") << QStringList{"-platform", "offscreen"} << BAD << 0 << 0 << false
                                        << "Unknown option" << true;
        // Once a missing value joins the unknown option, onlyUnknownOptions must be false.
        QTest::newRow("unknown and a missing value") << QStringList{"--colour", "--frame-size"} << BAD << 0 << 0
                                                     << false << "Missing value" << false;
        QTest::newRow("stray argument") << QStringList{"640x480"} << BAD << 0 << 0 << false
                                        << "Unexpected argument '640x480'" << false;
        // The relative folder is resolved against the base given to parse, while the message
        // quotes it as typed.
        QTest::newRow("no such folder") << QStringList{"--workdir", "does/not/exist"} << BAD << 0 << 0 << false
                                        << "--workdir does/not/exist: no such folder" << false;
        QTest::newRow("a file as folder") << QStringList{"--workdir", "plain-file"} << BAD << 0 << 0 << false
                                          << "no such folder" << false;
    }

    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, connect);
        QFETCH(QString, errorPart);
        QFETCH(bool, unknownOnly);

        // Each row gets a fresh temporary base folder holding an empty "plain-file". The "a file
        // as folder" row then names a real file, and relative --workdir values resolve inside the
        // temporary folder.
        QTemporaryDir base;
        QFile plain(base.filePath(QStringLiteral("plain-file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        CommandLine cl;
        // parse takes the first argument as the program name, so the rows leave it out.
        args.prepend(QStringLiteral("Sorvik"));
        QCOMPARE(int(cl.parse(args, base.path())), action);
        QCOMPARE(cl.hasFrameSize(), width != 0);
        if (width != 0) {
            QCOMPARE(cl.frameWidth(), width);
            QCOMPARE(cl.frameHeight(), height);
        }
        QCOMPARE(cl.connectAtStart(), connect);
        if (errorPart.isEmpty()) {
            QVERIFY2(cl.errorText().isEmpty(), qPrintable(cl.errorText()));
        } else {
            QVERIFY2(cl.errorText().contains(errorPart), qPrintable(cl.errorText()));
            // onlyUnknownOptions is checked only on rows that expect an error.
            QCOMPARE(cl.onlyUnknownOptions(), unknownOnly);
        }
        // No row passes a valid --workdir, so every row must leave it empty.
        QVERIFY(cl.workDir().isEmpty());
    }

    void workDirIsMadeAbsolute()
    {
        QTemporaryDir base;
        // The blank in "camera 2" checks that a folder name with a space comes through unchanged.
        QVERIFY(QDir(base.path()).mkpath(QStringLiteral("camera 2/work")));
        CommandLine cl;
        QCOMPARE(cl.parse({QStringLiteral("Sorvik"), QStringLiteral("--workdir"), QStringLiteral("camera 2/work")},
                          base.path()),
                 CommandLine::RUN);
        QCOMPARE(cl.workDir(), QDir(base.path()).absoluteFilePath(QStringLiteral("camera 2/work")));
        QVERIFY(!cl.hasFrameSize());

        // An absolute folder stays as given; a second parse forgets the first.
        QCOMPARE(cl.parse({QStringLiteral("Sorvik"), QStringLiteral("--workdir=") + base.path()}, QStringLiteral("/")),
                 CommandLine::RUN);
        QCOMPARE(QDir(cl.workDir()), QDir(base.path()));
        // This parse passes no base folder and no --workdir, so the folder from the previous parse
        // must be gone.
        QCOMPARE(cl.parse({QStringLiteral("Sorvik")}), CommandLine::RUN);
        QVERIFY(cl.workDir().isEmpty());
    }

    // --render names how the picture is drawn; anything else is a bad
    // command line, not a silent default.
    void render_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("render");
        QTest::addColumn<QString>("errorPart");
        const int RUN = CommandLine::RUN;
        const int BAD = CommandLine::BAD_USAGE;
        QTest::newRow("not given") << QStringList() << RUN << "" << "";
        QTest::newRow("software") << QStringList{"--render", "software"} << RUN << "software" << "";
        // The value is matched in any case and stored in lower case: "OpenGL" gives "opengl".
        QTest::newRow("= form, any case") << QStringList{"--render=OpenGL"} << RUN << "opengl" << "";
        QTest::newRow("auto") << QStringList{"--render", "auto"} << RUN << "auto" << "";
        QTest::newRow("with a frame size") << QStringList{"--frame-size", "640x480", "--render", "software"} << RUN
                                           << "software" << "";
        QTest::newRow("unknown way") << QStringList{"--render", "gpu"} << BAD << ""
                                     << "--render gpu: the picture is drawn auto, opengl or software.";
        // An empty value after "=" is treated as an unknown way, not as a missing value.
        QTest::newRow("empty") << QStringList{"--render="} << BAD << "" << "the picture is drawn auto, opengl";
        QTest::newRow("missing value") << QStringList{"--render"} << BAD << "" << "Missing value";
    }

    void render()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, errorPart);
        CommandLine cl;
        // A parse forgets what an earlier one said.
        QCOMPARE(cl.parse({QStringLiteral("Sorvik"), QStringLiteral("--render"), QStringLiteral("opengl")}),
                 CommandLine::RUN);
        args.prepend(QStringLiteral("Sorvik"));
        QCOMPARE(int(cl.parse(args)), action);
        // render is compared only on RUN rows; QTEST reads the expected value from the row's
        // "render" column.
        if (action == CommandLine::RUN)
            QTEST(cl.render(), "render");
        // An empty errorPart is contained in any text, so unlike parse() this check does not
        // demand an empty error on RUN rows.
        QVERIFY2(cl.errorText().contains(errorPart), qPrintable(cl.errorText()));
    }

    void versionNamesTheProgram()
    {
        // SORVIK_VERSION is pasted as a string literal next to "Sorvik ", so the expected text is
        // "Sorvik " followed by that version.
        QCOMPARE(CommandLine::versionText(), QStringLiteral("Sorvik " SORVIK_VERSION));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
