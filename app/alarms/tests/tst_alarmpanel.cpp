// The Alarms panel on a desk whose camera session the test plays (status
// frames with alarm bits): the rows keep their areas while the operator is
// at the panel, an Acknowledge takes the raise its row showed when pressed
// (and nothing, with a log line, when that raise is gone), and a row shows
// only what is real: "Off" for an area that is not enabled, an Acknowledge
// button only where something waits for one. Needs a display (Xvfb).

#include <QtTest>

#include "AlarmDesk.h"
#include "AlarmPanel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>

namespace {

// A status frame with area alarm bits, every area at maxTenths / 10 degrees.
sDataRx frame(unsigned bits, int maxTenths = 500)
{
    unsigned char bytes[100] = {};
    bytes[0] = 0xFA;
    bytes[1] = 0xFB;
    bytes[94] = static_cast<unsigned char>(bits & 0xFF);
    bytes[95] = static_cast<unsigned char>((bits >> 8) & 0xFF);
    for (int area = 0; area < kAreaCount; ++area) {
        bytes[46 + 4 * area] = static_cast<unsigned char>(maxTenths & 0xFF);
        bytes[47 + 4 * area] = static_cast<unsigned char>((maxTenths >> 8) & 0xFF);
    }
    sDataRx data;
    std::memcpy(&data, bytes, sizeof data);
    return data;
}

AlarmDesk::Options quietOptions()
{
    AlarmDesk::Options o;
    o.sound = false;
    o.notifications = false;
    o.clearMs = 0;   // a frame without the bit clears
    return o;
}

// The panel in a window of its own beside a line edit (somewhere else for
// the keyboard focus), on a desk with every area enabled but `disabled`.
struct Bench
{
    CameraSession session;
    AlarmDesk desk{&session, quietOptions()};
    QWidget window;
    AlarmPanel *panel = new AlarmPanel(&window);
    QLineEdit *elsewhere = new QLineEdit(&window);
    QStringList log;

    explicit Bench(unsigned disabled = 0)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(panel);
        layout->addWidget(elsewhere);
        for (int area = 0; area < kAreaCount; ++area)
            desk.setAreaRow(area, {!(disabled & (1u << area)), AlarmTracker::Condition::Over, 120.0});
        panel->setDesk(&desk);
        QObject::connect(panel, &AlarmPanel::logLine, panel, [this](const QString &text, bool) { log << text; });
        window.resize(900, 500);
        window.show();
    }
    // Shown and active, the pointer outside and the focus elsewhere: the
    // operator is not at the panel.
    bool ready()
    {
        window.move(0, 0);
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        QCursor::setPos(window.frameGeometry().bottomRight() + QPoint(100, 100));
        elsewhere->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        return !panel->isHeld();
    }
    // One frame, and the panel's refresh that follows it.
    void play(unsigned bits)
    {
        emit session.statusFrame(frame(bits), false);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void live()
    {
        emit session.linkStateChanged(CameraSession::LinkState::Live);
        play(0);
    }
    QString text(int area, int column) const
    {
        const QTableWidgetItem *item = panel->table()->item(panel->rowOfArea(area), column);
        return item ? item->text() : QString();
    }
    QPushButton *acknowledge(int area) const { return panel->acknowledgeButton(panel->rowOfArea(area)); }
    // A new raise is a new time: a raise in the same millisecond as the
    // one before would name the same raise.
    static void nextMillisecond() { QTest::qWait(3); }
};

void enterPanel(Bench &b, const QString &how)
{
    if (how == QLatin1String("pointer")) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(b.panel->mapToGlobal(QPoint(5, 5))));
        QCoreApplication::sendEvent(b.panel, &enter);
    } else {
        b.panel->table()->setFocus(Qt::TabFocusReason);
    }
    QVERIFY(b.panel->isHeld());
}

void leavePanel(Bench &b, const QString &how)
{
    if (how == QLatin1String("pointer")) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(b.panel, &leave);
    } else {
        b.elsewhere->setFocus(Qt::TabFocusReason);
    }
    QVERIFY(!b.panel->isHeld());
}

} // namespace

class TestAlarmPanel : public QObject
{
    Q_OBJECT

private slots:
    // Area 2 raised, the operator at its row; area 5 raises (it would come
    // first): the rows stay as they are until the operator leaves.
    void rowsKeepTheirAreasWhileTheOperatorIsThere_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("pointer over the panel") << "pointer";
        QTest::newRow("keyboard focus in the table") << "focus";
    }

    void rowsKeepTheirAreasWhileTheOperatorIsThere()
    {
        QFETCH(QString, how);
        Bench b;
        QVERIFY(b.ready());
        b.live();
        b.play(0x4);
        QCOMPARE(b.panel->rowOfArea(2), 0);
        enterPanel(b, how);
        b.nextMillisecond();
        b.play(0x24);
        QCOMPARE(b.panel->rowOfArea(2), 0);
        QVERIFY(b.panel->rowOfArea(5) != 0);
        QCOMPARE(b.text(5, AlarmPanel::COL_STATE), QStringLiteral("Active"));   // its row still tells it
        b.play(0x24);
        QCOMPARE(b.panel->rowOfArea(2), 0);

        leavePanel(b, how);
        QTRY_COMPARE(b.panel->rowOfArea(5), 0);   // the newest unacknowledged first
        QCOMPARE(b.panel->rowOfArea(2), 1);
    }

    // An Acknowledge acknowledges the area and the raise its row showed when
    // it was pressed, whatever happens before the release; a raise that is
    // gone by then is not replaced by a newer one.
    void acknowledgeTakesTheRaiseItsRowShowed_data()
    {
        QTest::addColumn<QStringList>("duringPress");   // frames (alarm bits, hex) between press and release
        QTest::addColumn<QString>("acknowledged");      // areas acknowledged after the release
        QTest::addColumn<QString>("waiting");           // areas still waiting
        QTest::addColumn<bool>("logged");
        QTest::newRow("a plain click") << QStringList{} << "2" << "" << false;
        QTest::newRow("area 5 raises during the press") << QStringList{"24"} << "2" << "5" << false;
        QTest::newRow("area 5 flaps during the press") << QStringList{"24", "4", "24", "4", "24"} << "2" << "5"
                                                       << false;
        QTest::newRow("the raise cleared during the press") << QStringList{"0"} << "2" << "" << false;
        QTest::newRow("the raise cleared and raised again") << QStringList{"0", "4"} << "" << "2" << true;
    }

    void acknowledgeTakesTheRaiseItsRowShowed()
    {
        QFETCH(QStringList, duringPress);
        QFETCH(QString, acknowledged);
        QFETCH(QString, waiting);
        QFETCH(bool, logged);
        Bench b;
        QVERIFY(b.ready());
        b.live();
        b.play(0x4);
        QPushButton *button = b.acknowledge(2);
        QVERIFY(button && button->isVisible());
        QTest::mousePress(button, Qt::LeftButton);
        for (const QString &bits : duringPress) {
            b.nextMillisecond();
            b.play(bits.toUInt(nullptr, 16));
        }
        QTest::mouseRelease(button, Qt::LeftButton);

        QString nowAcknowledged, nowWaiting;
        for (int area = 0; area < kAreaCount; ++area) {
            const AlarmTracker::Area &a = b.desk.area(area);
            if (a.raiseCount == 0)
                continue;
            (a.acknowledged ? nowAcknowledged : nowWaiting) += QString::number(area);
        }
        QCOMPARE(nowAcknowledged, acknowledged);
        QCOMPARE(nowWaiting, waiting);
        QCOMPARE(b.log.size(), logged ? 1 : 0);
        if (logged)
            QVERIFY2(b.log.first().startsWith(QStringLiteral("Alarm panel - nothing acknowledged: the raise of Area 2 at ")),
                     qPrintable(b.log.first()));
    }

    // Each row shows what is real: an area not enabled reads "Off" with no
    // temperature and no button (unless an alarm of it still waits), an
    // Acknowledge button only where something waits for one; before any
    // frame every area reads Unknown.
    void rowShowsOnlyWhatIsReal_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("frames");   // alarm bits for area 3, hex
        QTest::addColumn<bool>("acknowledge");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("temperatures");
        QTest::addColumn<bool>("button");
        QTest::newRow("not enabled") << true << false << QStringList{"0"} << false << "Off" << false << false;
        QTest::newRow("enabled, normal") << true << true << QStringList{"0"} << false << "Normal" << true << false;
        QTest::newRow("active") << true << true << QStringList{"8"} << false << "Active" << true << true;
        QTest::newRow("active, acknowledged") << true << true << QStringList{"8"} << true << "Active, acknowledged"
                                              << true << false;
        QTest::newRow("cleared, unacknowledged") << true << true << QStringList{"8", "0"} << false
                                                 << "Cleared, unacknowledged" << true << true;
        QTest::newRow("not enabled, yet its alarm came") << true << false << QStringList{"8"} << false << "Active"
                                                         << true << true;
        QTest::newRow("not enabled, its alarm cleared and acknowledged")
            << true << false << QStringList{"8", "0"} << true << "Off" << false << false;
        QTest::newRow("no frames yet") << false << false << QStringList{} << false << "Unknown" << false << false;
    }

    void rowShowsOnlyWhatIsReal()
    {
        QFETCH(bool, live);
        QFETCH(bool, enabled);
        QFETCH(QStringList, frames);
        QFETCH(bool, acknowledge);
        QFETCH(QString, state);
        QFETCH(bool, temperatures);
        QFETCH(bool, button);
        Bench b(enabled ? 0u : 0x8u);
        QVERIFY(b.ready());
        if (live)
            b.live();
        for (const QString &bits : frames) {
            b.nextMillisecond();
            b.play(bits.toUInt(nullptr, 16));
        }
        if (acknowledge) {
            QVERIFY(b.desk.acknowledge(3, QLatin1String(AlarmDesk::FROM_PANEL)));
            QCoreApplication::processEvents();
        }
        // Beside its Acknowledge button a row need not say "unacknowledged"
        // in the cell; the tool tip and a screen reader still hear it.
        QString shown = state;
        shown.remove(QStringLiteral(", unacknowledged"));
        QCOMPARE(b.text(3, AlarmPanel::COL_STATE), shown);
        const QTableWidgetItem *stateCell = b.panel->table()->item(b.panel->rowOfArea(3), AlarmPanel::COL_STATE);
        QCOMPARE(stateCell->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Area 3: ") + state);
        QCOMPARE(stateCell->toolTip(), shown == state ? QString() : state);
        const QString now = b.text(3, AlarmPanel::COL_NOW);
        QVERIFY2(temperatures ? now.contains(QStringLiteral("50.0")) : !now.contains(QStringLiteral("\u00B0")),
                 qPrintable(now));
        QVERIFY2(temperatures || b.text(3, AlarmPanel::COL_PEAK).isEmpty() || !live,
                 qPrintable(b.text(3, AlarmPanel::COL_PEAK)));
        QPushButton *ack = b.acknowledge(3);
        QVERIFY(ack);
        QCOMPARE(ack->isVisible(), button);
        QCOMPARE(ack->accessibleName(), QStringLiteral("Acknowledge Area 3"));
        // The other areas, enabled and normal, have nothing to acknowledge.
        QVERIFY(!b.acknowledge(1)->isVisible());
    }
};

QTEST_MAIN(TestAlarmPanel)
#include "tst_alarmpanel.moc"
