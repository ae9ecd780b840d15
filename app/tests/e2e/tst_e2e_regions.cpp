// Measurement areas and masks against the camera simulator: after Connect the
// read-back walks the camera through all thirteen rows into the region
// dialog and ends with the operator's data mode; Apply of an area makes the
// camera measure it (its minimum and maximum show in the status table); an
// area's alarm condition raises "areaAlarm" lines in the log file while it
// holds, and one raise and one clear line in the log pane.
#include "CamSimProcess.h"
#include "ConsoleWindow.h"
#include "ModalAnswerer.h"
#include "ROIDlg.h"
#include "RoiModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

namespace {

// What the camera holds before the console connects (camera pixels, 640 x 480).
struct CameraRegion
{
    int left, top, right, bottom;
    int threshold;   // hundredths of a degree, two's complement below zero
    int condition;
    int colormap;
    bool enabled;
};

CameraRegion cameraRegion(int row)
{
    if (row < kAreaCount) {
        const int k = row;
        const bool enabled = k == 0 || k == 2 || k == 3 || k == 5 || k == 8 || k == 9;
        // Area 4 has a threshold below zero (-5.50).
        const int threshold = k == 4 ? -550 : 3000 + 125 * k;
        return {20 + 50 * k, 10 + 30 * k, 20 + 50 * k + 30 + 2 * k, 10 + 30 * k + 20 + 3 * k, threshold, k % 3,
                (3 * k + 1) % 11, enabled};
    }
    const int j = row - kAreaCount;
    return {100 + 40 * j, 300 + 20 * j, 160 + 40 * j, 350 + 20 * j, 0, -1, -1, j != 1};
}

QList<CamSimProcess::Command> cameraSetup()
{
    QList<CamSimProcess::Command> commands;
    int areaWord = 0;
    int maskWord = 0;
    for (int row = 0; row < RoiModel::RowCount; ++row) {
        const CameraRegion r = cameraRegion(row);
        const int base = RoiModel::CmdRowBase + RoiModel::CmdRowStride * row;
        commands << CamSimProcess::Command(base + 0, r.left) << CamSimProcess::Command(base + 1, r.top)
                 << CamSimProcess::Command(base + 2, r.right) << CamSimProcess::Command(base + 3, r.bottom);
        if (row < kAreaCount) {
            commands << CamSimProcess::Command(base + 4, r.threshold & 0xFFFF)
                     << CamSimProcess::Command(base + 5, r.condition) << CamSimProcess::Command(base + 6, r.colormap);
            areaWord |= r.enabled ? 1 << row : 0;
        } else {
            maskWord |= r.enabled ? 1 << (row - kAreaCount) : 0;
        }
    }
    commands << CamSimProcess::Command(RoiModel::CmdAreaEnable, areaWord)
             << CamSimProcess::Command(RoiModel::CmdMaskEnable, maskWord);
    return commands;
}

// Data Tx Mode parameters as sent, with repeats of the same value folded
// (a frame the camera repeats asks again for the same row).
QList<int> foldedModes(const QList<CamSimProcess::Command> &commands)
{
    QList<int> modes;
    for (const CamSimProcess::Command &c : commands) {
        if (c.first == 0x2304 && (modes.isEmpty() || modes.last() != c.second))
            modes << c.second;
    }
    return modes;
}

} // namespace

class TestE2eRegions : public QObject
{
    Q_OBJECT

private:
    CamSimProcess sim;

    // Connects a fresh window and waits for the read-back to end with `mode`.
    bool connectAndReadBack(ConsoleWindow &cw, ModalAnswerer &answerer, bool operatorMode, int *mark)
    {
        cw.setCamera(sim.address(), sim.controlPort());
        cw.child<QCheckBox>("checkBoxDataTxMode")->setChecked(operatorMode);
        *mark = sim.eventCount();
        cw.pressConnect(answerer);
        if (!answerer.waitUntilAnswered(20000))
            return false;
        const int last = sim.waitForCommand(0x2304, 28, 60000, *mark);
        return last >= 0 && sim.waitForCommand(0x2304, operatorMode ? 1 : 0, 10000, last) >= 0;
    }

    static ROIDlg *regionDialog(ConsoleWindow &cw) { return cw.window()->findChild<ROIDlg *>(); }

    static QWidget *cell(ConsoleWindow &cw, int row, int column)
    {
        return regionDialog(cw)->findChild<QTableWidget *>("tableWidgetROI")->cellWidget(row, column);
    }

    // Sets a row in the region dialog's table and presses its Apply.
    static void applyRow(ConsoleWindow &cw, int row, bool enabled, const QRect &rect, int condition = 0,
                         double threshold = 35.0)
    {
        qobject_cast<QCheckBox *>(cell(cw, row, ROIDlg::col_ID))->setChecked(enabled);
        qobject_cast<QSpinBox *>(cell(cw, row, ROIDlg::col_Left))->setValue(rect.left());
        qobject_cast<QSpinBox *>(cell(cw, row, ROIDlg::col_Top))->setValue(rect.top());
        qobject_cast<QSpinBox *>(cell(cw, row, ROIDlg::col_Right))->setValue(rect.right());
        qobject_cast<QSpinBox *>(cell(cw, row, ROIDlg::col_Bottom))->setValue(rect.bottom());
        if (row < kAreaCount) {
            qobject_cast<QComboBox *>(cell(cw, row, ROIDlg::col_Condition))->setCurrentIndex(condition);
            qobject_cast<QDoubleSpinBox *>(cell(cw, row, ROIDlg::col_Temperature))->setValue(threshold);
        }
        qobject_cast<QPushButton *>(cell(cw, row, ROIDlg::col_Apply))->click();
    }

    static QString tableText(ConsoleWindow &cw, const QStringList &table, const QString &label)
    {
        return table.value(cw.statusRow(label));
    }

private slots:
    void initTestCase()
    {
        CAMSIM_START_OR_SKIP(sim);
        QVERIFY2(sim.sendDirect(cameraSetup()), qPrintable(sim.errorText()));
    }

    void readBackFillsAllRows_data()
    {
        QTest::addColumn<bool>("operatorMode");
        QTest::newRow("operator's mode 1") << true;
        QTest::newRow("operator's mode 0") << false;
    }

    void readBackFillsAllRows()
    {
        QFETCH(bool, operatorMode);
        ConsoleWindow cw;
        ModalAnswerer answerer;
        int mark = 0;
        QVERIFY2(connectAndReadBack(cw, answerer, operatorMode, &mark), qPrintable(cw.logDump()));

        // The walk: 1 from Connect, 16 from the controls refresh, then one
        // request per reported row, then the operator's mode.
        QTest::qWait(500);
        const QList<CamSimProcess::Command> commands = sim.commandsSince(mark);
        QList<int> expected{1};
        for (int m = 16; m <= 28; ++m)
            expected << m;
        expected << (operatorMode ? 1 : 0);
        QCOMPARE(foldedModes(commands), expected);
        QCOMPARE(commands.last(), CamSimProcess::Command(0x2304, operatorMode ? 1 : 0));
        QTRY_COMPARE_WITH_TIMEOUT(cw.status("Data Tx Mode"), QString::number(operatorMode ? 1 : 0), 10000);

        ROIDlg *dialog = regionDialog(cw);
        QVERIFY(dialog);
        const RoiModel &model = dialog->model();
        for (int row = 0; row < RoiModel::RowCount; ++row) {
            const CameraRegion want = cameraRegion(row);
            const RoiRow &got = model.row(row);
            const QByteArray tag = "row " + QByteArray::number(row);
            QVERIFY2(got.enabled == want.enabled, tag);
            QVERIFY2(got.left == want.left && got.top == want.top && got.right == want.right && got.bottom == want.bottom,
                     tag);
            QVERIFY2(got.x == want.left && got.y == want.top, tag);
            QVERIFY2(got.width == want.right - want.left + 1 && got.height == want.bottom - want.top + 1, tag);
            // The table shows the same.
            QCOMPARE(qobject_cast<QCheckBox *>(cell(cw, row, ROIDlg::col_ID))->isChecked(), want.enabled);
            QCOMPARE(qobject_cast<QSpinBox *>(cell(cw, row, ROIDlg::col_Left))->value(), want.left);
            QCOMPARE(qobject_cast<QSpinBox *>(cell(cw, row, ROIDlg::col_Bottom))->value(), want.bottom);
            QCOMPARE(qobject_cast<QSpinBox *>(cell(cw, row, ROIDlg::col_Width))->value(), want.right - want.left + 1);
            if (row >= kAreaCount)
                continue;
            QVERIFY2(got.condition == want.condition, tag);
            QVERIFY2(got.colormap == want.colormap, tag);
            QCOMPARE(qobject_cast<QComboBox *>(cell(cw, row, ROIDlg::col_Colormap))->currentIndex(), want.colormap);
            // Area 4's threshold is below zero (-5.50, the word 0xFDDA): it
            // must come back as it is, not as 649.86.
            QVERIFY2(qAbs(got.temperature - want.threshold / 100.0) < 0.005,
                     qPrintable(QStringLiteral("row %1: threshold %2, camera holds %3")
                                    .arg(row)
                                    .arg(got.temperature)
                                    .arg(want.threshold / 100.0)));
        }
    }

    void applyMakesTheCameraMeasureTheArea()
    {
        ConsoleWindow cw;
        ModalAnswerer answerer;
        int mark = 0;
        QVERIFY2(connectAndReadBack(cw, answerer, false, &mark), qPrintable(cw.logDump()));
        cw.button("pushButtonROI")->click();
        QTRY_VERIFY_WITH_TIMEOUT(regionDialog(cw)->isVisible(), 10000);

        // No masks: the frame's own figures then cover the same pixels as a
        // whole-frame area.
        for (int mask = kAreaCount; mask < RoiModel::RowCount; ++mask)
            qobject_cast<QCheckBox *>(cell(cw, mask, ROIDlg::col_ID))->setChecked(false);
        int events = sim.eventCount();
        qobject_cast<QPushButton *>(cell(cw, kAreaCount, ROIDlg::col_Apply))->click();
        QVERIFY(sim.waitForCommand(RoiModel::CmdMaskEnable, 0, 10000, events) >= 0);

        // Area 0 over the whole frame: its Apply sends exactly its row and the area word.
        events = sim.eventCount();
        applyRow(cw, 0, true, QRect(QPoint(0, 0), QPoint(639, 479)));
        const CameraRegion area0 = cameraRegion(0);
        int areaWord = 0;
        for (int k = 0; k < kAreaCount; ++k)
            areaWord |= cameraRegion(k).enabled ? 1 << k : 0;
        const QList<CamSimProcess::Command> expected{
            {0x2320, 0}, {0x2321, 0}, {0x2322, 639}, {0x2323, 479}, {0x2324, 3500}, {0x2325, 0},
            {0x2326, area0.colormap}, {RoiModel::CmdAreaEnable, areaWord | 1}};
        QVERIFY(sim.waitForCommand(RoiModel::CmdAreaEnable, areaWord | 1, 10000, events) >= 0);
        QCOMPARE(sim.commandsSince(events), expected);

        auto wholeFrame = [&]() {
            const QStringList t = cw.tableAfterLastFrame();
            return tableText(cw, t, "Mask0 En") == "0" && tableText(cw, t, "Mask2 En") == "0"
                   && tableText(cw, t, "Area0 Min Temp") == tableText(cw, t, "Frame Min Temp")
                   && tableText(cw, t, "Area0 Max Temp") == tableText(cw, t, "Frame Max Temp");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(wholeFrame(), qPrintable(cw.tableAfterLastFrame().join(' ')), 15000);

        // A small area that was off: it reads 0 until applied, then figures
        // inside the frame's range.
        QCOMPARE(cw.status("Area1 En"), QStringLiteral("0"));
        QCOMPARE(cw.status("Area1 Min Temp"), QStringLiteral("0"));
        QCOMPARE(cw.status("Area1 Max Temp"), QStringLiteral("0"));
        applyRow(cw, 1, true, QRect(QPoint(300, 200), QPoint(339, 239)));
        auto smallArea = [&]() {
            const QStringList t = cw.tableAfterLastFrame();
            const QByteArray f = cw.frames().last();
            const float minimum = ConsoleWindow::tenths(f, 48);
            const float maximum = ConsoleWindow::tenths(f, 50);
            return tableText(cw, t, "Area1 En") == "1" && (minimum != 0 || maximum != 0)
                   && tableText(cw, t, "Area1 Min Temp") == ConsoleWindow::tenthsText(f, 48)
                   && tableText(cw, t, "Area1 Max Temp") == ConsoleWindow::tenthsText(f, 50)
                   && ConsoleWindow::tenths(f, 38) <= minimum && minimum <= maximum
                   && maximum <= ConsoleWindow::tenths(f, 40);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(smallArea(), qPrintable(cw.tableAfterLastFrame().join(' ')), 15000);
    }

    void alarmConditionRaisesLogLines_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<double>("threshold");
        QTest::newRow("over -20.00") << 1 << -20.0;
        QTest::newRow("under 600.00") << 2 << 600.0;
    }

    void alarmConditionRaisesLogLines()
    {
        QFETCH(int, condition);
        QFETCH(double, threshold);
        ConsoleWindow cw;
        ModalAnswerer answerer;
        int mark = 0;
        QVERIFY2(connectAndReadBack(cw, answerer, false, &mark), qPrintable(cw.logDump()));
        const QRect rect(QPoint(200, 150), QPoint(299, 249));

        applyRow(cw, 6, true, rect, condition, threshold);
        const QString alarm = QStringLiteral("areaAlarm6 - 1");
        // The log file: once per frame while it holds.
        QTRY_VERIFY2_WITH_TIMEOUT(cw.logFileLines().count(alarm) >= 3, qPrintable(cw.logDump()), 15000);
        QCOMPARE(cw.status("Area6 Alarm"), QStringLiteral("1"));
        QCOMPARE(cw.status("Area6 En"), QStringLiteral("1"));
        // The pane: once, when the alarm was raised.
        QCOMPARE(cw.paneLines().count(alarm), 1);

        // Condition none: the alarm ends, the pane says so once, and the
        // file's lines stop.
        applyRow(cw, 6, true, rect, 0, threshold);
        QTRY_COMPARE_WITH_TIMEOUT(cw.tableAfterLastFrame().value(cw.statusRow("Area6 Alarm")), QStringLiteral("0"),
                                  15000);
        QTRY_COMPARE_WITH_TIMEOUT(cw.paneLines().count(QStringLiteral("areaAlarm6 - 0")), 1, 15000);
        QTest::qWait(300);   // the file is written a tenth of a second after the pane
        const int inFile = cw.logFileLines().count(alarm);
        const int frames = cw.frameCount();
        QVERIFY(cw.waitForFrames(frames + 10, 15000));
        QTest::qWait(300);
        QCOMPARE(cw.logFileLines().count(alarm), inFile);
        QCOMPARE(cw.paneLines().count(alarm), 1);

        // Leave the area off for the next row.
        applyRow(cw, 6, false, rect);
    }
};

QTEST_MAIN(TestE2eRegions)
#include "tst_e2e_regions.moc"
