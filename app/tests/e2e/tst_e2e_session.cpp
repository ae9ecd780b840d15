// The camera session against the camera simulator: a hung camera turns the
// link stale and live again, in any Data Tx Mode, a camera restart brings link and picture back
// with no operator action, commands pressed during a firmware download
// never reach the wire inside it, and the status bar says each state in
// words.
#include "CamSimProcess.h"
#include "ConsoleWindow.h"
#include "ModalAnswerer.h"
#include "ROIDlg.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QAccessible>
#include <QtTest>

#include <algorithm>

#include <signal.h>

namespace {

constexpr int FIRMWARE_UPDATE = 0xA010;
constexpr int CMD_TEMP_USER_OFFSET = 0x2301;
constexpr int CMD_AGC_MODE = 0x2100;

bool isType(const QJsonObject &e, const char *type)
{
    return e.value(QLatin1String("type")).toString() == QLatin1String(type);
}

QString sha256(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

qint64 median(QList<qint64> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

class TestE2eSession : public QObject
{
    Q_OBJECT

private:

    static QString labelText(ConsoleWindow &cw, const char *name)
    {
        auto *label = cw.child<QLabel>(name);
        return label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
    }

    // What a screen reader gets for the field: its name through Qt's
    // accessibility interface.
    static QString accessibleName(ConsoleWindow &cw, const char *name)
    {
        QWidget *field = cw.child<QWidget>(name);
        QAccessibleInterface *face = field ? QAccessible::queryAccessibleInterface(field) : nullptr;
        return face ? face->text(QAccessible::Name) : QStringLiteral("(no %1)").arg(QLatin1String(name));
    }

    static bool connectTo(ConsoleWindow &cw, CamSimProcess &sim, ModalAnswerer &answerer)
    {
        cw.setCamera(sim.address(), sim.controlPort());
        const int mark = sim.eventCount();
        cw.pressConnect(answerer);
        if (!answerer.waitUntilAnswered(20000))
            return false;
        // The read-back after Connect is over once Data Tx Mode 0 follows 28.
        const int last = sim.waitForCommand(0x2304, 28, 30000, mark);
        return last >= 0 && sim.waitForCommand(0x2304, 0, 10000, last) >= 0;
    }

    // Status frames are what the watchdog listens to: Data Tx Mode 1 again.
    bool streamStatus(ConsoleWindow &cw, CamSimProcess &sim)
    {
        const int mark = sim.eventCount();
        cw.window()->sendCmd(0x2304, 1);
        return sim.waitForCommand(0x2304, 1, 10000, mark) >= 0;
    }

private slots:
    // A camera that hangs with its connections open (SIGSTOP): the link is
    // called stale about 3 s after its last status frame, in red, once,
    // whether the console left the camera in Data Tx Mode 0 (where
    // Connect's read-back ends) or asked for mode 1, and the status bar
    // says so in words that reach a screen reader. Data Tx Mode 0 sent
    // while stale leaves it stale (nothing shows the camera lives); once
    // the camera runs again its frames make the link live, with a white
    // line and the status bar's words.
    void hungCameraIsNoticed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("Data Tx Mode 0, as Connect leaves it") << 0;
        QTest::newRow("Data Tx Mode 1") << 1;
    }

    void hungCameraIsNoticed()
    {
        QFETCH(int, mode);
        CamSimProcess sim;
        CAMSIM_START_OR_SKIP(sim);
        ConsoleWindow cw;
        ModalAnswerer answerer;
        QElapsedTimer clock;
        clock.start();
        qint64 lastFrameMs = -1;
        connect(cw.window(), &SorvikDlg::signalDataRx, this, [&] { lastFrameMs = clock.elapsed(); });
        QVERIFY(connectTo(cw, sim, answerer));
        if (mode == 1)
            QVERIFY(streamStatus(cw, sim));
        // Status frames flowing in this mode for two seconds (the simulator
        // holds them back for a moment after mode 0).
        QVERIFY(cw.waitForFrames(cw.frameCount() + 60, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(labelText(cw, "labelLinkState").startsWith(QStringLiteral("Link: Live ")), 10000);
        QCOMPARE(accessibleName(cw, "labelLinkState"), labelText(cw, "labelLinkState"));

        const int mark = cw.logMark();
        const QString address = QStringLiteral("%1:%2").arg(sim.address()).arg(sim.controlPort());
        const qint64 pid = sim.processId();
        QVERIFY(pid > 0);
        struct Resume
        {
            qint64 pid;
            ~Resume() { ::kill(pid_t(pid), SIGCONT); }
        } resume{pid};
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        const qint64 stoppedMs = clock.elapsed();
        const int stale = cw.waitForLogText(QStringLiteral("Control link stale - no status frame for 3 s - ") + address,
                                            20000, mark);
        QVERIFY2(stale >= 0, qPrintable(cw.logDump(mark)));
        const qint64 detectMs = clock.elapsed() - lastFrameMs;
        qInfo("hung camera (SIGSTOP) in Data Tx Mode %d: stale %lld ms after the last status frame, %lld ms after the stop",
              mode, detectMs, clock.elapsed() - stoppedMs);
        QVERIFY(cw.log().at(stale).error);
        QCOMPARE(labelText(cw, "labelLinkState"), QStringLiteral("Link: Stale (no status)"));
        QCOMPARE(accessibleName(cw, "labelLinkState"), QStringLiteral("Link: Stale (no status)"));
        // The watchdog's 3 s, its 250 ms tick, and room for a loaded machine.
        QVERIFY2(detectMs >= 2900 && detectMs < 6000, qPrintable(QString::number(detectMs)));

        // Silence asked for now: nothing has shown that the camera lives.
        QVERIFY(cw.window()->sendCmd(0x2304, 0));
        QTest::qWait(1000);
        QCOMPARE(labelText(cw, "labelLinkState"), QStringLiteral("Link: Stale (no status)"));

        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        const int live = cw.waitForLogText(QStringLiteral("Control link live - ") + address, 20000, stale);
        QVERIFY2(live > stale, qPrintable(cw.logDump(mark)));
        QVERIFY(!cw.log().at(live).error);
        QTRY_VERIFY_WITH_TIMEOUT(labelText(cw, "labelLinkState").startsWith(QStringLiteral("Link: Live ")), 5000);
        QCOMPARE(accessibleName(cw, "labelLinkState"), labelText(cw, "labelLinkState"));
        // Said once each, and the link was never given up.
        QCOMPARE(cw.findLog(cw.log().at(stale).text, stale + 1), -1);
        QCOMPARE(cw.waitForLogPrefix(QStringLiteral("Control link lost - "), 0, mark), -1);
    }

    // The camera dies (SIGKILL) and comes back on the same ports: the link
    // is restored and the picture plays again with no click; after the
    // restore the console repeats Connect's Data Tx Mode 1 and read-back.
    void cameraRestartRecoversWithoutClicks()
    {
        CamSimProcess sim;
        CAMSIM_START_OR_SKIP(sim);
        ConsoleWindow cw;
        ModalAnswerer answerer;
        QVERIFY(connectTo(cw, sim, answerer));
        CameraSession *session = cw.window()->cameraSession();
        QTRY_VERIFY_WITH_TIMEOUT(session->streamState() == CameraSession::StreamState::Playing, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(labelText(cw, "labelStreamState").startsWith(QStringLiteral("Stream: Playing 640x480 ")),
                                 5000);
        QCOMPARE(accessibleName(cw, "labelStreamState"), labelText(cw, "labelStreamState"));

        const int rounds = qEnvironmentVariableIsSet("SORVIK_RESTART_ROUNDS")
                               ? std::max(1, qEnvironmentVariableIntValue("SORVIK_RESTART_ROUNDS"))
                               : 1;
        const QString address = QStringLiteral("%1:%2").arg(sim.address()).arg(sim.controlPort());
        QList<qint64> lostAfter, linkBack, pictureBack;
        for (int round = 0; round < rounds; ++round) {
            const int mark = cw.logMark();
            QElapsedTimer clock;
            clock.start();
            sim.kill();
            const int lost = cw.waitForLogText(
                QStringLiteral("Control link lost - %1 (reconnecting in 1 s)").arg(address), 15000, mark);
            QVERIFY2(lost >= 0, qPrintable(cw.logDump(mark)));
            QVERIFY(cw.log().at(lost).error);
            lostAfter << clock.elapsed();
            QTRY_VERIFY_WITH_TIMEOUT(labelText(cw, "labelLinkState").startsWith(QStringLiteral("Link: Lost, reconnecting")),
                                     5000);
            QCOMPARE(accessibleName(cw, "labelLinkState"), labelText(cw, "labelLinkState"));

            QTest::qWait(1000);   // the camera takes a moment to boot
            QVERIFY2(sim.restart(), qPrintable(sim.errorText()));
            QElapsedTimer back;
            back.start();
            const int restored = cw.waitForLogText(QStringLiteral("Control link restored - ") + address, 15000, lost);
            QVERIFY2(restored > lost, qPrintable(cw.logDump(mark)));
            QVERIFY(!cw.log().at(restored).error);
            linkBack << back.elapsed();
            // Connect's sequence again: Data Tx Mode 1, then the read-back.
            QVERIFY(sim.waitForCommand(0x2304, 1, 10000) >= 0);
            QVERIFY2(sim.waitForCommand(0x2304, 16, 15000) >= 0, "no region read-back after the restore");

            // The picture: frames flowing again after the restart.
            QTRY_VERIFY_WITH_TIMEOUT(session->streamState() == CameraSession::StreamState::Playing
                                         && labelText(cw, "labelStreamState").startsWith(QStringLiteral("Stream: Playing")),
                                     15000);
            pictureBack << back.elapsed();
            QVERIFY2(back.elapsed() < 15000, qPrintable(QString::number(back.elapsed())));
            QTRY_VERIFY_WITH_TIMEOUT(labelText(cw, "labelLinkState").startsWith(QStringLiteral("Link: Live ")), 5000);
            // Nothing asked the operator anything.
            QVERIFY(answerer.unexpected().isEmpty());
        }
        qInfo("camera restart, %d round(s): closed connection seen after %lld ms (median); "
              "link live %lld ms, picture playing %lld ms after the camera was started again (medians)",
              rounds, median(lostAfter), median(linkBack), median(pictureBack));
    }

    // Set pressed 20 times while a firmware image goes out: each press is
    // refused and logged, the camera stores the image byte for byte, and the
    // status bar shows the download while it runs.
    void commandsDuringDownloadAreRefused()
    {
        CamSimProcess sim;
        CAMSIM_START_OR_SKIP(sim);
        ConsoleWindow cw;
        ModalAnswerer answerer;
        QVERIFY(connectTo(cw, sim, answerer));

        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("image.bin"));
        QByteArray image(8 * 1024 * 1024 + 77, '\0');
        QRandomGenerator rng(7);
        for (char &c : image)
            c = char(rng.bounded(256));
        image[image.size() - 1] = char(0x5A);   // not the block fill
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(image), qint64(image.size()));
        }

        const int events = sim.eventCount();
        const int mark = cw.logMark();
        answerer.expectFile(path);
        answerer.expectMessageBox(QMessageBox::Yes);
        cw.button("pushButtonFWDownload")->click();
        QVERIFY(cw.waitForLogText(QStringLiteral("F/W Download Start"), 10000, mark) >= 0);

        auto *bar = cw.child<QProgressBar>("progressBarDownload");
        QVERIFY(bar);
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && bar->text().startsWith(QStringLiteral("Download ")), 5000);

        // Presses while blocks are on their way, not only in the settle time.
        QVERIFY(sim.waitForEvent([](const QJsonObject &e) { return isType(e, "block"); }, 20000, events) >= 0);
        cw.child<QLineEdit>("lineEditTempUserOffset")->setText(QStringLiteral("1.5"));
        int presses = 0;
        while (presses < 20 && cw.window()->cameraSession()->isTransferring()) {
            cw.button("pushButtonTempUserOffset")->click();
            ++presses;
            QTest::qWait(5);
        }
        QCOMPARE(presses, 20);
        QVERIFY(cw.waitForLogText(QStringLiteral("Download done (%1/%1)").arg(image.size()), 120000, mark) >= 0);
        QVERIFY2(answerer.waitUntilAnswered(30000), qPrintable(answerer.seen().join('\n')));
        QVERIFY(answerer.unexpected().isEmpty());

        // Each press: the "Failed" line and the reason, in red.
        const QString failed = QStringLiteral("sendCmd - 0x2301 / 0x0096 (150) Failed");
        int refusals = 0;
        for (int i = mark; i < cw.log().size(); ++i) {
            if (cw.log().at(i).text == failed) {
                QVERIFY(cw.log().at(i).error);
                QCOMPARE(cw.log().value(i + 1).text, QStringLiteral("sendCmd refused - download in progress"));
                QVERIFY(cw.log().value(i + 1).error);
                ++refusals;
            }
        }
        QCOMPARE(refusals, 20);

        const int applied = sim.waitForEvent([](const QJsonObject &e) { return isType(e, "apply"); }, 20000, events);
        QVERIFY(applied >= 0);
        const QJsonObject apply = sim.events().at(applied);
        QCOMPARE(apply.value("cmd").toInt(), FIRMWARE_UPDATE);
        QVERIFY(apply.value("complete").toBool());
        QCOMPARE(apply.value("sha256").toString(), sha256(image));
        for (const CamSimProcess::Command &c : sim.commandsSince(events))
            QVERIFY2(c.first != CMD_TEMP_USER_OFFSET, "a refused command reached the camera");
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 5000);
    }

    // A combo box with no choice sends nothing (it used to send 0xFFFF).
    void comboWithoutSelectionSendsNothing()
    {
        CamSimProcess sim;
        CAMSIM_START_OR_SKIP(sim);
        ConsoleWindow cw;
        ModalAnswerer answerer;
        QVERIFY(connectTo(cw, sim, answerer));
        const int events = sim.eventCount();
        const int mark = cw.logMark();
        cw.child<QComboBox>("comboBoxAGCMode")->setCurrentIndex(-1);
        cw.button("pushButtonAGCMode")->click();
        const int line = cw.waitForLogText(QStringLiteral("sendCmd - 0x2100 not sent - nothing selected in comboBoxAGCMode"),
                                           5000, mark);
        QVERIFY2(line >= 0, qPrintable(cw.logDump(mark)));
        QVERIFY(cw.log().at(line).error);
        // A command after it arrives; the empty choice never did.
        cw.window()->sendCmd(0x2302, 97);
        QVERIFY(sim.waitForCommand(0x2302, 97, 10000, events) >= 0);
        for (const CamSimProcess::Command &c : sim.commandsSince(events))
            QVERIFY(c.first != CMD_AGC_MODE);

        // The region dialog's lists take the same path: a row's Apply sends
        // its other fields and refuses the empty one.
        cw.button("pushButtonROI")->click();
        auto *table = cw.window()->findChild<ROIDlg *>()->findChild<QTableWidget *>("tableWidgetROI");
        QVERIFY(table);
        qobject_cast<QComboBox *>(table->cellWidget(0, ROIDlg::col_Condition))->setCurrentIndex(-1);
        const int rowEvents = sim.eventCount();
        const int rowMark = cw.logMark();
        qobject_cast<QPushButton *>(table->cellWidget(0, ROIDlg::col_Apply))->click();
        const int refused = cw.waitForLog(
            [](const ConsoleWindow::LogLine &l) {
                return l.text.startsWith(QStringLiteral("sendCmd - 0x"))
                       && l.text.endsWith(QStringLiteral(" not sent - nothing selected in row 0"));
            },
            5000, rowMark);
        QVERIFY2(refused >= 0, qPrintable(cw.logDump(rowMark)));
        QVERIFY(cw.log().at(refused).error);
        cw.window()->sendCmd(0x2302, 98);
        QVERIFY(sim.waitForCommand(0x2302, 98, 10000, rowEvents) >= 0);
        const auto sent = sim.commandsSince(rowEvents);
        QVERIFY(sent.size() > 1);   // the row's other fields went out
        for (const CamSimProcess::Command &c : sent)
            QVERIFY2(c.second != 0xFFFF, qPrintable(QString::number(c.first, 16)));
    }
};

QTEST_MAIN(TestE2eSession)
#include "tst_e2e_session.moc"
