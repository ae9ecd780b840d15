// Connect against the camera simulator: both channels come up, frames reach
// the main display at twice the frame size, the status tables show the
// camera's values, the controls are refreshed once and the region read-back
// starts; with a stream login, the credentials reach the camera (and only
// the camera).
#include "CamSimProcess.h"
#include "ConsoleWindow.h"
#include "FrameSize.h"
#include "ModalAnswerer.h"
#include "TarnImageDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScreen>
#include <QSet>
#include <QtTest>

#include <mutex>

namespace {

// Factory state of the simulated camera, as its status frames report it.
struct Factory
{
    // The simulator's factory values. The refreshed controls and the status table rows must show
    // them after Connect.
    static constexpr int palette = 2;
    static constexpr int caliMode = 1;
    static constexpr int caliInterval = 300;
    static constexpr int agcMode = 1;
    static constexpr int agcAdaptFrame = 15;
    static constexpr int ideLevel = 15;
};

// Debug and warning output of the whole process while a login is used.
// A standard mutex: ThreadSanitizer sees its locking (not QMutex's futex).
std::mutex traceMutex;
// Filled by the message handler, which can run on any thread that logs, so every access holds
// traceMutex.
QStringList traces;
// The handler that was installed before captureTraces, so messages can be forwarded to it and the
// old handler restored.
QtMessageHandler previousHandler = nullptr;

// Stores "category: message", or ": message" when there is no category. Messages other than debug
// are also passed on to the previous handler, so warnings still print.
void captureTraces(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    {
        std::lock_guard<std::mutex> lock(traceMutex);
        traces << QString::fromLatin1(context.category ? context.category : "") + QLatin1String(": ") + msg;
    }
    if (type != QtDebugMsg)
        previousHandler(type, context, msg);
}

// Samples every 7th pixel in both directions and counts the distinct colours. A blank or flat
// image gives only a few, while a live thermal picture gives many.
int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

// Only the simulator is shared. Each test builds its own window, and the login test also starts
// its own simulator.
class TestE2eConnect : public QObject
{
    Q_OBJECT

private:
    CamSimProcess sim;

private slots:
    void initTestCase()
    {
        // If the simulator cannot start, the whole test case is skipped.
        CAMSIM_START_OR_SKIP(sim);
    }

    void connectAnonymously()
    {
        ConsoleWindow cw;
        ModalAnswerer answerer;
        cw.setCamera(sim.address(), sim.controlPort());
        // Controls that differ from what the camera reports, so the refresh shows.
        cw.child<QComboBox>("comboBoxColorPalette")->setCurrentIndex(0);
        cw.child<QComboBox>("comboBoxCaliMode")->setCurrentIndex(0);
        cw.child<QComboBox>("comboBoxAGCMode")->setCurrentIndex(3);
        cw.child<QLineEdit>("lineEditIDELevel")->setText("3");
        cw.child<QLineEdit>("lineEditCaliInterval")->setText("120");
        cw.child<QLineEdit>("lineEditAGCAdaptFrame")->setText("7");
        cw.child<QLineEdit>("lineEditEmissivity")->setText("0.98");
        cw.child<QLineEdit>("lineEditTempUserOffset")->setText("2.5");
        cw.child<QCheckBox>("checkBoxMirror")->setChecked(true);
        for (const char *name : {"checkBoxTempInfo", "checkBoxColorBar", "checkBoxCenterMark", "checkBoxMinMaxMark"})
            cw.child<QCheckBox>(name)->setChecked(false);

        // The marks are taken before Connect. Later searches in the simulator and the log start
        // from them.
        const int events = sim.eventCount();
        const int logStart = cw.logMark();
        cw.pressConnect(answerer);
        QVERIFY(answerer.waitUntilAnswered(20000));
        // Any dialog the answerer did not expect is listed here and fails the test.
        QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));

        // Both channels and the first command, in this order, none in red.
        const QString location = QStringLiteral(" - rtsp://%1/cam0_0").arg(sim.address());
        const QString tcp = QStringLiteral(" - %1:%2").arg(sim.address()).arg(sim.controlPort());
        // The lines must appear in this order: each search starts at the index where the previous
        // line was found.
        const QStringList expected{QStringLiteral("Init(RTSP) - Success"), location, QStringLiteral("Init(TCP) - Success"),
                                   tcp, QStringLiteral("sendCmd - 0x2304 / 0x0001 (1) Sucess")};
        int at = logStart;
        for (const QString &line : expected) {
            at = cw.waitForLogText(line, 20000, at);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("no \"%1\" in the log:%2").arg(line, cw.logDump(logStart))));
            QVERIFY2(!cw.log().at(at).error, qPrintable(line));
        }

        // The camera saw the link, Data Tx Mode 1, then the read-back request 16.
        const int one = sim.waitForCommand(0x2304, 1, 20000, events);
        QVERIFY2(one >= 0, "Data Tx Mode 1 never reached the camera");
        QVERIFY(sim.waitForEvent([](const QJsonObject &e) { return e.value("type").toString() == "connect"; }, 1000,
                                 events) >= 0);
        QVERIFY2(sim.waitForCommand(0x2304, 16, 20000, one) > one, "the read-back request 16 never reached the camera");
        QVERIFY(cw.waitForLogText(QStringLiteral("sendCmd - 0x2304 / 0x0010 (16) Sucess"), 5000, logStart) >= 0);
        // The first two commands after Connect must be exactly mode 1 and then request 16.
        const QList<CamSimProcess::Command> first = sim.commandsSince(events).mid(0, 2);
        QCOMPARE(first, (QList<CamSimProcess::Command>{{0x2304, 1}, {0x2304, 16}}));

        // Controls refreshed from the camera's status.
        QTRY_COMPARE_WITH_TIMEOUT(cw.child<QComboBox>("comboBoxColorPalette")->currentIndex(), Factory::palette, 10000);
        QCOMPARE(cw.child<QComboBox>("comboBoxCaliMode")->currentIndex(), Factory::caliMode);
        QCOMPARE(cw.child<QComboBox>("comboBoxAGCMode")->currentIndex(), Factory::agcMode);
        QCOMPARE(cw.child<QLineEdit>("lineEditIDELevel")->text(), QString::number(Factory::ideLevel));
        QCOMPARE(cw.child<QLineEdit>("lineEditCaliInterval")->text(), QString::number(Factory::caliInterval));
        QCOMPARE(cw.child<QLineEdit>("lineEditAGCAdaptFrame")->text(), QString::number(Factory::agcAdaptFrame));
        QCOMPARE(cw.child<QLineEdit>("lineEditEmissivity")->text(), QStringLiteral("0.95"));
        QCOMPARE(cw.child<QLineEdit>("lineEditTempUserOffset")->text(), QStringLiteral("0"));
        QVERIFY(!cw.child<QCheckBox>("checkBoxMirror")->isChecked());
        for (const char *name : {"checkBoxTempInfo", "checkBoxColorBar", "checkBoxCenterMark", "checkBoxMinMaxMark"})
            QVERIFY2(cw.child<QCheckBox>(name)->isChecked(), name);

        // ... once: the operator's later choices stay while frames keep coming.
        cw.child<QComboBox>("comboBoxColorPalette")->setCurrentIndex(7);
        cw.child<QLineEdit>("lineEditIDELevel")->setText("9");
        const int frames = cw.frameCount();
        QVERIFY(cw.waitForFrames(frames + 20, 20000));
        QCOMPARE(cw.child<QComboBox>("comboBoxColorPalette")->currentIndex(), 7);
        QCOMPARE(cw.child<QLineEdit>("lineEditIDELevel")->text(), QStringLiteral("9"));

        // The status tables show what the camera sent in that frame (once the
        // read-back is over: while it runs, frames carry the areas' palettes).
        const int walked = sim.waitForCommand(0x2304, 28, 30000, one);
        QVERIFY2(walked >= 0 && sim.waitForCommand(0x2304, 0, 10000, walked) >= 0, qPrintable(cw.logDump(logStart)));
        // The tables are read only once the latest frame has byte 37 equal to zero.
        QTRY_VERIFY_WITH_TIMEOUT(cw.frames().last().at(37) == 0, 10000);
        const QByteArray frame = cw.frames().last();
        const QStringList table = cw.tableAfterLastFrame();
        const QStringList raw = cw.rawTableAfterLastFrame();
        // The decoded table has 79 rows and the raw table has 50 words.
        QCOMPARE(table.size(), 79);
        QCOMPARE(raw.size(), 50);
        // The label is mapped to a row index. value() gives an empty string when the row is
        // missing or out of range.
        auto row = [&cw, &table](const char *label) { return table.value(cw.statusRow(QString::fromLatin1(label))); };
        QCOMPARE(row("Head"), QStringLiteral("0xFAFB"));
        QCOMPARE(row("Data Tx Mode"), QStringLiteral("0"));
        QCOMPARE(row("H/W Version"), QStringLiteral("0x0102"));
        QCOMPARE(row("S/N Version"), QStringLiteral("0x0215"));
        QCOMPARE(row("Framerate"), QStringLiteral("30"));
        QCOMPARE(row("Emissivity Data"), QStringLiteral("0.95"));
        QCOMPARE(row("Temp User Offset"), QStringLiteral("0.00"));
        QCOMPARE(row("Min Max En"), QStringLiteral("1"));
        QCOMPARE(row("Mirror"), QStringLiteral("0"));
        QCOMPARE(row("Colormap"), QString::number(Factory::palette));
        QCOMPARE(row("AGC Mode"), QString::number(Factory::agcMode));
        QCOMPARE(row("IDE Level"), QString::number(Factory::ideLevel));
        QCOMPARE(row("Cali Mode"), QString::number(Factory::caliMode));
        QCOMPARE(row("Cali Interval"), QString::number(Factory::caliInterval));
        QCOMPARE(row("TempInfo"), QStringLiteral("1"));
        QCOMPARE(row("MinMaxMark"), QStringLiteral("1"));
        QCOMPARE(row("Distance"), QString());
        // The temperature rows must match the console's own decoding of the frame at these byte
        // offsets.
        QCOMPARE(row("Center Temp"), ConsoleWindow::tenthsText(frame, 26));
        QCOMPARE(row("Frame Min Temp"), ConsoleWindow::tenthsText(frame, 38));
        QCOMPARE(row("Frame Max Temp"), ConsoleWindow::tenthsText(frame, 40));
        QCOMPARE(row("Frame Avg Temp"), ConsoleWindow::tenthsText(frame, 42));
        QCOMPARE(row("Colorbar Min Temp"), ConsoleWindow::tenthsText(frame, 84));
        QCOMPARE(row("Colorbar Max Temp"), ConsoleWindow::tenthsText(frame, 86));
        QCOMPARE(row("Zoom Pos"), QString::number(ConsoleWindow::u16(frame, 30)));
        // The frame minimum must not exceed the centre temperature, and the centre must not exceed
        // the maximum.
        QVERIFY(ConsoleWindow::tenths(frame, 38) <= ConsoleWindow::tenths(frame, 26));
        QVERIFY(ConsoleWindow::tenths(frame, 26) <= ConsoleWindow::tenths(frame, 40));
        // Raw word i is bytes 2i and 2i+1, read big-endian and shown as four upper-case hex
        // digits. For example, 0xFA and 0xFB give "0xFAFB", the Head row.
        for (int i = 0; i < 50; ++i) {
            const int word = quint8(frame.at(2 * i)) << 8 | quint8(frame.at(2 * i + 1));
            QCOMPARE(raw.at(i), QStringLiteral("0x") + QString::number(word, 16).toUpper().rightJustified(4, '0'));
        }
        QCOMPARE(cw.child<QLineEdit>("lineEditActualZoom")->text(), QString::number(ConsoleWindow::u16(frame, 30)));
        QCOMPARE(cw.child<QLineEdit>("lineEditActualFocus")->text(), QString::number(ConsoleWindow::u16(frame, 32)));

        // Frames reach the main display at twice the frame size, and keep coming.
        const QString changed = QStringLiteral("RTSP Video Format Changed (1280x720 -> 1280x960)");
        // The display size is checked only after the format change has been logged.
        QVERIFY2(cw.waitForLogText(changed, 30000, logStart) >= 0, qPrintable(cw.logDump(logStart)));
        QCOMPARE(displayWidth.load(), 1280);
        QCOMPARE(displayHeight.load(), 960);
        QTRY_COMPARE_WITH_TIMEOUT(cw.pictureSize(), QSize(1280, 960), 10000);
        QVERIFY2(cw.waitForPictureChanges(5, 30000), "the live picture does not move");
        // A second search that starts just after the first hit must find nothing, so the change
        // was logged exactly once.
        QCOMPARE(cw.findLog(changed, cw.findLog(changed, logStart) + 1), -1);   // logged once

        // ... and on the screen.
        TarnImageDisplay *display = cw.window()->mainDisplay();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]() {
                const QPoint origin = display->mapToGlobal(QPoint(0, 0));
                const QImage shot = display->screen()
                                        ->grabWindow(0, origin.x(), origin.y(), display->width(), display->height())
                                        .toImage();
                return distinctColours(shot) > 50;
            }(),
            20000);
    }

    void connectWithCredentials_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        // "picture" tells whether the camera should accept the login and stream.
        QTest::addColumn<bool>("picture");
        // A blank, "@" and a non-ASCII letter: each must reach the camera
        // percent-encoded as UTF-8.
        QTest::newRow("right login") << QStringLiteral("op erator") << QStringLiteral("p@ss w\u00f6rd") << true;
        QTest::newRow("wrong password") << QStringLiteral("op erator") << QStringLiteral("p@ss word") << false;
        QTest::newRow("anonymous") << QString() << QString() << false;
    }

    void connectWithCredentials()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(bool, picture);
        // A separate simulator that requires this login, so the shared one stays without a login.
        CamSimProcess authSim;
        QVERIFY2(authSim.start({"--user", "op erator", "--password", QStringLiteral("p@ss w\u00f6rd")}),
                 qPrintable(authSim.errorText()));

        ConsoleWindow cw;
        ModalAnswerer answerer;
        cw.setCamera(authSim.address(), authSim.controlPort());
        {
            // Traces from an earlier row are cleared under the lock.
            std::lock_guard<std::mutex> lock(traceMutex);
            traces.clear();
        }
        // The sorvik categories are enabled, but those matching *bytes* and *frame* are not. This
        // keeps the capture on connection traces, where a login would show.
        QLoggingCategory::setFilterRules(QStringLiteral("sorvik.*=true\n*bytes*=false\n*frame*=false"));
        previousHandler = qInstallMessageHandler(captureTraces);
        const int logStart = cw.logMark();
        cw.pressConnect(answerer, id, password);
        // The results are kept in variables and checked only after the message handler and filter
        // rules are restored. A failing check returns early, so checking here would leave
        // captureTraces installed.
        const bool answered = answerer.waitUntilAnswered(20000);
        const bool lines = cw.waitForLogText(QStringLiteral("sendCmd - 0x2304 / 0x0001 (1) Sucess"), 20000, logStart) >= 0;
        // The link works either way: status frames come.
        const bool frames = cw.waitForFrames(5, 20000);

        const QString changed = QStringLiteral("RTSP Video Format Changed (1280x720 -> 1280x960)");
        bool pictureCame = false;
        if (picture) {
            pictureCame = cw.waitForLogText(changed, 30000, logStart) >= 0 && cw.waitForPictureChanges(3, 20000);
        } else {
            // Refused by the camera: nothing reaches the display.
            QTest::qWait(8000);
            // When refused, neither a logged format change nor a picture size other than 1280x1024
            // may appear.
            pictureCame = cw.findLog(changed, logStart) >= 0 || cw.pictureSize() != QSize(1280, 1024);
        }
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());

        QVERIFY(answered);
        QVERIFY2(lines, qPrintable(cw.logDump(logStart)));
        QVERIFY(frames);
        QCOMPARE(pictureCame, picture);
        // The stream location must be logged without any login in it.
        QVERIFY2(cw.findLog(QStringLiteral(" - rtsp://%1/cam0_0").arg(authSim.address()), logStart) >= 0,
                 qPrintable(cw.logDump(logStart)));

        // The login never shows: not in the log, not in any trace.
        if (!id.isEmpty()) {
            // The plain row password and fixed percent-encoded pieces are all searched for: "@" as
            // %40 and "ö" as its UTF-8 bytes %C3%B6. "erator" matches the user id both as typed
            // and encoded.
            const QStringList secrets{password, QStringLiteral("p%40ss"), QStringLiteral("w%C3%B6rd"),
                                      QStringLiteral("p@ss")};
            for (const ConsoleWindow::LogLine &line : cw.log()) {
                for (const QString &secret : secrets)
                    QVERIFY2(!line.text.contains(secret), qPrintable(line.text));
                QVERIFY2(!line.text.contains(QStringLiteral("erator")), qPrintable(line.text));
            }
            // The lock is held while the collected traces are scanned.
            std::lock_guard<std::mutex> lock(traceMutex);
            for (const QString &trace : traces)
                for (const QString &secret : secrets)
                    QVERIFY2(!trace.contains(secret), qPrintable(trace));
        }
    }
};

// QTEST_MAIN builds the application object and runs every private slot in declaration order.
QTEST_MAIN(TestE2eConnect)
#include "tst_e2e_connect.moc"
