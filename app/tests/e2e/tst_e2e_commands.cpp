// The command catalogue against the camera simulator: every button of the
// form sends exactly its packet (seen in the simulator's events file), the
// manual command line sends what is typed, and with the link down every
// command leaves one red " Failed" line and reaches nothing.
#include "CamSimProcess.h"
#include "ConsoleWindow.h"
#include "ModalAnswerer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

namespace {

using Commands = QList<CamSimProcess::Command>;

// "0x2022/1 0x2204/0" -> commands.
Commands parseCommands(const QString &text)
{
    // Each space-separated item is "code/param". The code is always read as hex. The param is read
    // as hex only when it starts with "0x", otherwise as decimal. So "0x2301/0xFF06" gives
    // (0x2301, 65286) and "0x2032/120" gives (0x2032, 120). Every item must contain a '/', and an
    // empty text gives an empty list.
    Commands list;
    for (const QString &item : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split('/');
        list << CamSimProcess::Command(parts.at(0).toInt(nullptr, 16), parts.at(1).startsWith("0x")
                                                                           ? parts.at(1).toInt(nullptr, 16)
                                                                           : parts.at(1).toInt());
    }
    return list;
}

// Writes commands back as "code/param" with the param always in decimal. Lists from the data rows
// and from the simulator then compare as plain strings, and a failing check prints both sides in
// one readable form. An empty list gives an empty string.
QString describe(const Commands &list)
{
    QStringList out;
    for (const CamSimProcess::Command &c : list)
        out << CamSimProcess::hex(c.first) + '/' + QString::number(c.second);
    return out.join(' ');
}

// Builds the exact log text the console writes for one command, including its " Sucess" spelling.
// The first arg call fills %1 and %2 with the code and param in hex. The later calls fill %3 with
// the param in decimal and %4 with the outcome.
QString logLineFor(const CamSimProcess::Command &c, bool ok)
{
    return QStringLiteral("sendCmd - %1 / %2 (%3)%4")
        .arg(CamSimProcess::hex(c.first), CamSimProcess::hex(c.second))
        .arg(c.second)
        .arg(ok ? QStringLiteral(" Sucess") : QStringLiteral(" Failed"));
}

// "objectName=value": check boxes take 0/1, combo boxes an index, line edits text.
void applySetup(ConsoleWindow &cw, const QStringList &setup)
{
    // Controls are looked up by objectName, trying check box, then combo box, then line edit. A
    // name matching none of them records a failure, and QFAIL returns from this helper only. For
    // an item without '=' the index is -1, so both name and value become the whole item.
    for (const QString &item : setup) {
        const int eq = item.indexOf('=');
        const QString name = item.left(eq);
        const QString value = item.mid(eq + 1);
        if (auto *check = cw.window()->findChild<QCheckBox *>(name))
            check->setChecked(value == "1");
        else if (auto *combo = cw.window()->findChild<QComboBox *>(name))
            combo->setCurrentIndex(value.toInt());
        else if (auto *edit = cw.window()->findChild<QLineEdit *>(name))
            edit->setText(value);
        else
            QFAIL(qPrintable("no control " + name));
    }
}

// "press", "release" or "click" on a button of the form, the way the mouse does it.
void operate(QPushButton *button, const QString &action)
{
    // Press and release are sent as separate mouse events at the button's centre, because zoom and
    // focus buttons send one packet on press and another on release. For example, Zoom + sends
    // 0x2200/1 on press and 0x2204/0 on release. Any other action uses click().
    const QPoint centre = button->rect().center();
    if (action == "press")
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, centre);
    else if (action == "release")
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, centre);
    else
        button->click();
}

} // namespace

// All test functions share one simulator and one window connected in initTestCase. Controls and
// camera state carry over from one row or test to the next.
class TestE2eCommands : public QObject
{
    Q_OBJECT

private:
    // The simulator process; each packet it receives is counted as an event, and event counts
    // serve as marks.
    CamSimProcess sim;
    // Held by pointer so cleanupTestCase can destroy the window, and with it the link, while the
    // simulator still runs.
    std::unique_ptr<ConsoleWindow> cw;
    // Answers the modal dialogs that Connect raises.
    ModalAnswerer answerer;

    // Waits until `expected` reached the camera after event `mark`, then a
    // little longer, and compares everything that came.
    void expectExactly(int mark, const Commands &expected)
    {
        // With nothing expected there is nothing to wait for, and only the quiet period below
        // checks that no packet came.
        if (!expected.isEmpty()) {
            // Waiting for the last expected command is enough to start comparing. On failure the
            // message lists both what was expected and what arrived since the mark.
            QVERIFY2(sim.waitForCommand(expected.last().first, expected.last().second, 10000, mark) >= 0,
                     qPrintable("never arrived: " + describe(expected) + "; got " + describe(sim.commandsSince(mark))));
        }
        // The extra wait lets any unwanted later packet arrive, so that a button sending one
        // packet too many fails the comparison below.
        QTest::qWait(300);
        // The strings must match exactly, so count, order and every value are checked together.
        QCOMPARE(describe(sim.commandsSince(mark)), describe(expected));
    }

private slots:
    void initTestCase()
    {
        // If the simulator cannot start, the whole test case is skipped.
        CAMSIM_START_OR_SKIP(sim);
        cw = std::make_unique<ConsoleWindow>();
        cw->setCamera(sim.address(), sim.controlPort());
        // The box is checked before Connect so that the read-back ends by sending mode 1, which
        // the wait below relies on.
        cw->child<QCheckBox>("checkBoxDataTxMode")->setChecked(true);
        // The mark is taken before Connect, so the waits below find the read-back packets it
        // triggers.
        const int mark = sim.eventCount();
        cw->pressConnect(answerer);
        QVERIFY(answerer.waitUntilAnswered(20000));
        // The region read-back after Connect ends with the operator's mode (1
        // here); after that the console sends nothing on its own.
        const int last = sim.waitForCommand(0x2304, 28, 30000, mark);
        // On failure, the whole console log is printed to show how far Connect got.
        QVERIFY2(last >= 0, qPrintable(cw->logDump()));
        // The search starts after the event that carries 28, so only the mode packet that closes
        // the read-back matches.
        QVERIFY(sim.waitForCommand(0x2304, 1, 10000, last) >= 0);
        // The stream's own line comes once its first second has played.
        QVERIFY2(cw->waitForLogPrefix(QStringLiteral("RTSP playing "), 20000) >= 0, qPrintable(cw->logDump()));
        // Lets stragglers from Connect arrive before the first test takes its marks.
        QTest::qWait(500);
    }

    void cleanupTestCase()
    {
        // Destroys the window before the simulator member goes away.
        cw.reset();
    }

    void catalogue_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("packets");
        // Each row sets the controls with "setup", operates "button" with "action", expects
        // "packets" in parseCommands syntax, and then checks line-edit texts in "after".
        QTest::addColumn<QStringList>("after");   // field texts after sending

        // The "after" list defaults to empty, which means no field is checked.
        auto row = [](const char *tag, const char *button, const char *action, const QStringList &setup,
                      const char *packets, const QStringList &after = QStringList()) {
            QTest::newRow(tag) << QString::fromLatin1(button) << QString::fromLatin1(action) << setup
                               << QString::fromLatin1(packets) << after;
        };
        row("Image Operation", "pushButtonImageOperation", "click", {"comboBoxImageOperation=1"}, "0x2012/1");
        row("Image Mirror on", "pushButtonMirror", "click", {"checkBoxMirror=1"}, "0x2022/1");
        row("Image Mirror off", "pushButtonMirror", "click", {"checkBoxMirror=0"}, "0x2022/0");
        row("Image Flip", "pushButtonFlip", "click", {"checkBoxFlip=1"}, "0x2023/1");
        row("Image Invert", "pushButtonInvert", "click", {"checkBoxInvert=1"}, "0x2024/1");
        row("Calibration Execute", "pushButtonCaliExecute", "click", {"comboBoxCaliExecute=1"}, "0x2030/1");
        row("Calibration Mode", "pushButtonCaliMode", "click", {"comboBoxCaliMode=2"}, "0x2031/2");
        row("Calibration Interval", "pushButtonCaliInterval", "click", {"lineEditCaliInterval=120"}, "0x2032/120");
        // An interval of 5 is raised to 10. Both the sent param and the field text show the
        // corrected value.
        row("Calibration Interval clamped", "pushButtonCaliInterval", "click", {"lineEditCaliInterval=5"},
            "0x2032/10", {"lineEditCaliInterval=10"});
        row("AGC Mode", "pushButtonAGCMode", "click", {"comboBoxAGCMode=3"}, "0x2100/3");
        row("AGC Adapt Frame", "pushButtonAGCAdaptFrame", "click", {"lineEditAGCAdaptFrame=20"}, "0x2101/20");
        // Negative values go out as 16-bit two's complement: -5 becomes 65536 - 5 = 65531 =
        // 0xFFFB.
        row("AGC Min Temp negative", "pushButtonAGCMinTemp", "click", {"lineEditAGCMinTemp=-5"}, "0x2102/0xFFFB");
        row("AGC Max Temp", "pushButtonACMaxTemp", "click", {"lineEditAGCMaxTemp=40"}, "0x2103/40");
        // A level of 45 is lowered to 30, and the field is rewritten to 30.
        row("IDE Level clamped", "pushButtonIDELevel", "click", {"lineEditIDELevel=45"}, "0x2110/30",
            {"lineEditIDELevel=30"});
        // Text that is not a number sends 0, but the field keeps what was typed.
        row("IDE Level not a number", "pushButtonIDELevel", "click", {"lineEditIDELevel=abc"}, "0x2110/0",
            {"lineEditIDELevel=abc"});
        row("Color Palette", "pushButtonColorPalette", "click", {"comboBoxColorPalette=10"}, "0x2113/10");
        // Param Save takes no setup and always sends param 2.
        row("Param Save", "pushButtonParamSave", "click", {}, "0x21B0/2");
        row("Zoom + pressed", "pushButtonZoomInc", "press", {}, "0x2200/1");
        row("Zoom + released", "pushButtonZoomInc", "release", {}, "0x2204/0");
        row("Zoom - pressed", "pushButtonZoomDec", "press", {}, "0x2200/2");
        row("Zoom - released", "pushButtonZoomDec", "release", {}, "0x2204/0");
        row("WFOV", "pushButtonWFOV", "click", {}, "0x2201/1");
        row("MFOV", "pushButtonMFOV", "click", {}, "0x2201/2");
        row("NFOV", "pushButtonNFOV", "click", {}, "0x2201/3");
        row("Zoom Position", "pushButtonZoomPosition", "click", {"lineEditZoomPosition=250"}, "0x2203/250");
        row("Zoom Stop and A/F", "pushButtonZoomStopAndAF", "click", {"checkBoxZoomStopAndAF=1"}, "0x2205/1");
        row("Focus + pressed", "pushButtonFocusInc", "press", {}, "0x2210/1");
        row("Focus + released", "pushButtonFocusInc", "release", {}, "0x2213/0");
        row("Focus - pressed", "pushButtonFocusDec", "press", {}, "0x2210/0");
        row("Focus - released", "pushButtonFocusDec", "release", {}, "0x2213/0");
        row("Focus Position", "pushButtonFocusPosition", "click", {"lineEditFocusPosition=600"}, "0x2212/600");
        row("A/F Execute", "pushButtonAFExecute", "click", {}, "0x2220/0");
        // -12 becomes 65536 - 12 = 65524 = 0xFFF4.
        row("A/F Focus Offset negative", "pushButtonAFFocusOffset", "click", {"lineEditAFFocusOffset=-12"},
            "0x2221/0xFFF4");
        // Each box is one bit: the two checked boxes add up to 5 = 1 + 4, and all four checked
        // give 15.
        row("Information Display", "pushButtonInfoDisplay", "click",
            {"checkBoxTempInfo=1", "checkBoxColorBar=0", "checkBoxCenterMark=1", "checkBoxMinMaxMark=0"}, "0x2300/5");
        row("Information Display all", "pushButtonInfoDisplay", "click",
            {"checkBoxTempInfo=1", "checkBoxColorBar=1", "checkBoxCenterMark=1", "checkBoxMinMaxMark=1"}, "0x2300/15");
        // The offset is sent in hundredths: 1.15 gives 115 and 2.3 gives 230. The 2.3 row must not
        // come out as 229.
        row("Temp User Offset 1.15", "pushButtonTempUserOffset", "click", {"lineEditTempUserOffset=1.15"},
            "0x2301/115");
        row("Temp User Offset 2.3", "pushButtonTempUserOffset", "click", {"lineEditTempUserOffset=2.3"},
            "0x2301/230");
        // -2.5 gives -250, which is 65536 - 250 = 65286 = 0xFF06.
        row("Temp User Offset negative", "pushButtonTempUserOffset", "click", {"lineEditTempUserOffset=-2.5"},
            "0x2301/0xFF06");
        // An emissivity of 0.5 is raised to 0.90, which is sent as 90 hundredths and written back
        // as "0.90".
        row("Emissivity clamped", "pushButtonEmissivity", "click", {"lineEditEmissivity=0.5"}, "0x2302/90",
            {"lineEditEmissivity=0.90"});
        row("Emissivity", "pushButtonEmissivity", "click", {"lineEditEmissivity=0.97"}, "0x2302/97");
        row("Data Tx Mode off", "pushButtonDataTxMode", "click", {"checkBoxDataTxMode=0"}, "0x2304/0");
        // The last row leaves Data Tx Mode at 1, the mode initTestCase connected with.
        row("Data Tx Mode on", "pushButtonDataTxMode", "click", {"checkBoxDataTxMode=1"}, "0x2304/1");
    }

    void catalogue()
    {
        QFETCH(QString, button);
        QFETCH(QString, action);
        QFETCH(QStringList, setup);
        QFETCH(QString, packets);
        QFETCH(QStringList, after);

        // Setup comes before both marks, so only what the press itself causes is counted.
        applySetup(*cw, setup);
        auto *pushButton = cw->window()->findChild<QPushButton *>(button);
        QVERIFY2(pushButton, qPrintable(button));
        // A disabled button would ignore the mouse and send nothing, so it fails here with its
        // name.
        QVERIFY2(pushButton->isEnabled(), qPrintable(button));
        const int mark = sim.eventCount();
        const int logMark = cw->logMark();
        operate(pushButton, action);

        const Commands expected = parseCommands(packets);
        expectExactly(mark, expected);
        // One white log line per packet, with the wrapper's exact text.
        QStringList lines;
        // Every line logged since the mark must be free of the error flag and is collected in
        // order.
        for (int i = logMark; i < cw->log().size(); ++i) {
            QVERIFY2(!cw->log().at(i).error, qPrintable(cw->log().at(i).text));
            lines << cw->log().at(i).text;
        }
        QStringList expectedLines;
        for (const CamSimProcess::Command &c : expected)
            expectedLines << logLineFor(c, true);
        // The log must hold exactly one line per expected packet, in the same order.
        QCOMPARE(lines, expectedLines);
        // Each entry is "objectName=text" and is checked against the line edit after sending, for
        // example a clamped value written back.
        for (const QString &field : after) {
            const int eq = field.indexOf('=');
            QCOMPARE(cw->window()->findChild<QLineEdit *>(field.left(eq))->text(), field.mid(eq + 1));
        }
    }

    // The camera acts on what it receives: its next status frames show it.
    void cameraTakesTheCommands()
    {
        // Three commands are sent back to back. The status values come from the camera's next
        // status frames, so each check polls for up to 10 s.
        cw->child<QCheckBox>("checkBoxFlip")->setChecked(true);
        cw->button("pushButtonFlip")->click();
        cw->child<QComboBox>("comboBoxColorPalette")->setCurrentIndex(4);
        cw->button("pushButtonColorPalette")->click();
        cw->child<QLineEdit>("lineEditIDELevel")->setText("22");
        cw->button("pushButtonIDELevel")->click();
        QTRY_COMPARE_WITH_TIMEOUT(cw->status("Flip"), QStringLiteral("1"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(cw->status("Colormap"), QStringLiteral("4"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(cw->status("IDE Level"), QStringLiteral("22"), 10000);

        // The offset the operator typed is the one the camera holds (2.3 once
        // went out as 229 and came back as 2.29).
        cw->child<QLineEdit>("lineEditTempUserOffset")->setText("2.3");
        // The mark is taken just before the click, so the wait matches this packet and not the 2.3
        // from the catalogue rows.
        int mark = sim.eventCount();
        cw->button("pushButtonTempUserOffset")->click();
        QVERIFY(sim.waitForCommand(0x2301, 230, 10000, mark) >= 0);
        // The offset must come back as "2.30", the same value the operator typed.
        QTRY_COMPARE_WITH_TIMEOUT(cw->status("Temp User Offset"), QStringLiteral("2.30"), 10000);
        // Puts the offset back to 0 so the camera ends with its factory offset.
        cw->child<QLineEdit>("lineEditTempUserOffset")->setText("0");
        mark = sim.eventCount();
        cw->button("pushButtonTempUserOffset")->click();
        QVERIFY(sim.waitForCommand(0x2301, 0, 10000, mark) >= 0);
    }

    void manualCommand_data()
    {
        // The command and param fields take hex digits, with or without "0x", in either letter
        // case.
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("packets");
        QTest::newRow("plain hex, as the Data Tx Mode button") << "2304" << "1" << "0x2304/1";
        QTest::newRow("0x prefix") << "0x2113" << "0x0003" << "0x2113/3";
        // Only the low 16 bits are kept: 0x12022 becomes 0x2022 and 0x10001 becomes 1.
        QTest::newRow("cut to 16 bits") << "12022" << "10001" << "0x2022/1";
        QTest::newRow("lower case") << "21b0" << "2" << "0x21B0/2";
    }

    void manualCommand()
    {
        QFETCH(QString, cmd);
        QFETCH(QString, param);
        QFETCH(QString, packets);
        cw->child<QLineEdit>("lineEditCmd")->setText(cmd);
        cw->child<QLineEdit>("lineEditParam")->setText(param);
        const int mark = sim.eventCount();
        const int logMark = cw->logMark();
        cw->button("pushButtonSendCmd")->click();
        const Commands expected = parseCommands(packets);
        expectExactly(mark, expected);
        // One send must add exactly one log line, in the same form the buttons produce.
        QCOMPARE(cw->log().size(), logMark + 1);
        QCOMPARE(cw->log().at(logMark).text, logLineFor(expected.first(), true));
    }

    // A window whose link never came up (port text that is no number): the
    // link lines are red, and every command gives one red " Failed" line.
    void commandsWithTheLinkDown()
    {
        // A second window, separate from the shared one, whose link is given a port text that is
        // not a number.
        ConsoleWindow down;
        ModalAnswerer downAnswerer;
        // The port text "abc" is logged below as port 0.
        down.setCamera(sim.address(), QStringLiteral("abc"));
        const int events = sim.eventCount();
        int at = down.logMark();
        down.pressConnect(downAnswerer);
        QVERIFY(downAnswerer.waitUntilAnswered(20000));
        // The search starts at the mark taken before Connect, and "at" then points at the red TCP
        // failure line.
        at = down.waitForLogText(QStringLiteral("Init(TCP) - Failed"), 20000, at);
        QVERIFY2(at >= 0, qPrintable(down.logDump()));
        QVERIFY(down.log().at(at).error);
        // value() returns an empty line when the index is past the end, so a missing address line
        // fails the comparison instead of crashing.
        QCOMPARE(down.log().value(at + 1).text, QStringLiteral(" - %1:0").arg(sim.address()));
        QVERIFY(down.log().value(at + 1).error);
        // Connect still issues its first command, Data Tx Mode 1, and the console logs it as
        // failed.
        const int failed = down.waitForLogText(logLineFor({0x2304, 1}, false), 5000, at);
        QVERIFY2(failed >= 0, qPrintable(down.logDump()));
        QVERIFY(down.log().at(failed).error);

        struct Press
        {
            const char *button;
            const char *action;
            CamSimProcess::Command sent;
        };
        // These values make each press below carry a known packet. Level 45 should still be
        // clamped to 30 while the link is down.
        down.child<QCheckBox>("checkBoxMirror")->setChecked(true);
        down.child<QComboBox>("comboBoxColorPalette")->setCurrentIndex(3);
        down.child<QLineEdit>("lineEditIDELevel")->setText("45");
        down.child<QLineEdit>("lineEditCmd")->setText("2304");
        down.child<QLineEdit>("lineEditParam")->setText("1");
        // Each entry gives the button, how it is operated, and the packet it would have sent.
        const Press presses[] = {
            {"pushButtonMirror", "click", {0x2022, 1}},
            {"pushButtonColorPalette", "click", {0x2113, 3}},
            {"pushButtonIDELevel", "click", {0x2110, 30}},
            {"pushButtonZoomInc", "press", {0x2200, 1}},
            {"pushButtonZoomInc", "release", {0x2204, 0}},
            {"pushButtonParamSave", "click", {0x21B0, 2}},
            {"pushButtonSendCmd", "click", {0x2304, 1}},
        };
        for (const Press &p : presses) {
            const int mark = down.logMark();
            operate(down.button(p.button), QString::fromLatin1(p.action));
            // Each press adds exactly one line, which must be the red " Failed" line for its
            // packet.
            QCOMPARE(down.log().size(), mark + 1);
            QCOMPARE(down.log().at(mark).text, logLineFor(p.sent, false));
            QVERIFY(down.log().at(mark).error);
        }
        // Shown in red in the log pane as well.
        auto *pane = down.child<QTextEdit>("textEditLog");
        // The manual command was pressed last, so its line is the last block of the log pane.
        const QTextBlock lastBlock = pane->document()->lastBlock();
        QVERIFY(lastBlock.text().endsWith(logLineFor({0x2304, 1}, false)));
        // The colour is read from the first fragment of that block, which must be pure red.
        QCOMPARE(lastBlock.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
        // The clamped field still shows the corrected value; the camera got nothing.
        QCOMPARE(down.child<QLineEdit>("lineEditIDELevel")->text(), QStringLiteral("30"));
        // After a short wait, the simulator must show neither a command nor a connect event since
        // the mark taken before this window's Connect.
        QTest::qWait(300);
        QCOMPARE(describe(sim.commandsSince(events)), QString());
        QVERIFY(sim.eventsSince(events, QStringLiteral("connect")).isEmpty());
    }
};

QTEST_MAIN(TestE2eCommands)
#include "tst_e2e_commands.moc"
