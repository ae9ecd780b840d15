// The console's walk through a camera after Connect, one frame at a time:
// the controls follow the first frame, the read-back asks for the areas and
// masks in turn, the operator's Data Tx Mode comes back after the last mask,
// and a reconnect starts it all again.
#include "CameraReadBack.h"

#include <QtTest>

#include <cstring>
#include <vector>

namespace {

constexpr int OFF_DATA_TX_MODE = 37;

// A status frame as the camera sends it, with byte 37 (the Data Tx Mode it
// answers in) set; 16 ... 28 are read-back frames of rows 0 ... 12.
sDataRx frame(int dataTxMode)
{
    unsigned char b[100] = {};
    b[0] = 0xFA;
    b[1] = 0xFB;
    b[OFF_DATA_TX_MODE] = static_cast<unsigned char>(dataTxMode);
    sDataRx d;
    std::memcpy(&d, b, sizeof d);
    return d;
}

using Modes = std::vector<unsigned short>;

} // namespace

Q_DECLARE_METATYPE(Modes)

class TestCameraReadBack : public QObject
{
    Q_OBJECT

private slots:
    void stepAfterLinkUp_data()
    {
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("operatorMode");
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<int>("row");   // -1: none
        QTest::addColumn<Modes>("sent");

        QTest::newRow("plain frame, link not new") << false << 1 << false << false << -1 << Modes{};
        QTest::newRow("first frame after link up") << true << 1 << false << true << -1 << Modes{16};
        QTest::newRow("area 0") << false << 16 << false << false << 0 << Modes{17};
        QTest::newRow("area 9") << false << 25 << false << false << 9 << Modes{26};
        QTest::newRow("mask 1") << false << 27 << false << false << 11 << Modes{28};
        QTest::newRow("last mask, operator's mode off") << false << 28 << false << false << 12 << Modes{0};
        QTest::newRow("last mask, operator's mode on") << false << 28 << true << false << 12 << Modes{1};
        // A read-back cut short by a reconnect: the frame refreshes, starts
        // the read-back and still hands its row on.
        QTest::newRow("link up on a read-back frame") << true << 20 << false << true << 4 << Modes{16, 21};
    }

    void stepAfterLinkUp()
    {
        QFETCH(bool, linkUp);
        QFETCH(int, mode);
        QFETCH(bool, operatorMode);
        QFETCH(bool, refresh);
        QFETCH(int, row);
        QFETCH(Modes, sent);

        CameraReadBack readBack;
        if (linkUp)
            readBack.linkUp();
        const CameraReadBack::Step step = readBack.frame(frame(mode), operatorMode);
        QCOMPARE(step.controls.has_value(), refresh);
        QCOMPARE(step.row.has_value(), row >= 0);
        if (row >= 0)
            QCOMPARE(step.row->row, row);
        QCOMPARE(step.dataTxModes, sent);
        QVERIFY(!readBack.refreshPending());
    }

    // The refresh happens once per link up, on the next frame, whatever
    // that frame is; a reconnect arms it again.
    void refreshOncePerLinkUp()
    {
        CameraReadBack readBack;
        readBack.linkUp();
        QVERIFY(readBack.frame(frame(1), false).controls);
        QVERIFY(!readBack.frame(frame(1), false).controls);
        QVERIFY(!readBack.frame(frame(16), false).controls);
        readBack.linkUp();
        readBack.linkUp();
        QVERIFY(readBack.frame(frame(0), false).controls);
        QVERIFY(!readBack.frame(frame(0), false).controls);
    }

    // A whole read-back as the camera answers it: thirteen rows in order,
    // each frame asking for the next, then the operator's mode.
    void wholeWalk()
    {
        CameraReadBack readBack;
        readBack.linkUp();
        Modes requested = readBack.frame(frame(1), true).dataTxModes;
        QCOMPARE(requested, Modes{16});
        std::vector<int> rows;
        for (int guard = 0; guard < 20 && requested.back() >= 16; ++guard) {
            const CameraReadBack::Step step = readBack.frame(frame(requested.back()), true);
            QVERIFY(step.row);
            rows.push_back(step.row->row);
            requested = step.dataTxModes;
        }
        QCOMPARE(rows, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        QCOMPARE(requested, Modes{1});
    }
};

QTEST_APPLESS_MAIN(TestCameraReadBack)
#include "tst_camerareadback.moc"
