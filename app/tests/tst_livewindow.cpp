// The main window's live operation against a scripted camera on loopback:
// Connect, the command catalogue, status decoding into the tables and
// controls, the region read-back, the frame callback, zoom, capture,
// snapshots, recording without a stream, folder opening and downloads.
#include "BilinearResizer.h"
#include "CameraSession.h"
#include "ShownPicture.h"
#include "CameraAddress.h"
#include "FrameSize.h"
#include "ROIDlg.h"
#include "SorvikDlg.h"
#include "TarnImageControl.h"
#include "TarnImageDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

Q_DECLARE_METATYPE(VantorStream)

namespace {

constexpr int WAIT_MS = 20000;   // generous: the machine may be loaded

struct Packet
{
    unsigned short cmd;
    unsigned short param;
};

// A camera's control port: records every command packet, answers block
// transfers with acknowledgements (an error at one chosen block) and sends
// status frames on request.
class ScriptedCamera : public QObject
{
public:
    ScriptedCamera()
    {
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *next = server.nextPendingConnection()) {
                peer = next;
                connect(peer, &QTcpSocket::readyRead, this, [this] { consume(); });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }
    bool connected() const { return peer && peer->state() == QAbstractSocket::ConnectedState; }

    void sendStatus(const QByteArray &frame)
    {
        peer->write(frame);
        peer->flush();
    }

    QList<Packet> packets;                 // commands, not block headers
    QList<int> blocks;                     // block numbers received
    int ackErrorAtBlock = -1;

private:
    void consume()
    {
        buffer += peer->readAll();
        for (;;) {
            while (!buffer.isEmpty() && uchar(buffer[0]) != 0xFF)
                buffer.remove(0, 1);
            if (buffer.size() < 8)
                return;
            const unsigned short cmd = (uchar(buffer[2]) << 8) | uchar(buffer[3]);
            const unsigned short param = (uchar(buffer[4]) << 8) | uchar(buffer[5]);
            const bool transfer = cmd == 0xA000 || cmd == 0xB000;
            if (!transfer) {
                packets << Packet{cmd, param};
                buffer.remove(0, 8);
                continue;
            }
            if (buffer.size() < 8 + 513)
                return;
            buffer.remove(0, 8 + 513);
            blocks << param;
            const bool ok = int(param) != ackErrorAtBlock;
            const char ack[7] = {char(0xFF), 0, char(cmd >> 8), char(cmd & 0xFF), 0, char(ok ? 1 : 0), 0};
            peer->write(ack, 7);
            peer->flush();
        }
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
    QByteArray buffer;
};

// A 100-byte status frame with the sync word and little-endian fields.
struct StatusFrame
{
    QByteArray bytes = QByteArray(100, '\0');
    StatusFrame()
    {
        bytes[0] = char(0xFA);
        bytes[1] = char(0xFB);
    }
    StatusFrame &word(int offset, int value)
    {
        bytes[offset] = char(value & 0xFF);
        bytes[offset + 1] = char((value >> 8) & 0xFF);
        return *this;
    }
    StatusFrame &byte(int offset, int value)
    {
        bytes[offset] = char(value);
        return *this;
    }
    sDataRx record() const
    {
        sDataRx data;
        std::memcpy(&data, bytes.constData(), sizeof data);
        return data;
    }
};

QString logLine(QTextEdit *log, int n)
{
    return log->document()->findBlockByNumber(n).text().mid(15);   // after "[hh:mm:ss.zzz] "
}

bool logLineIsRed(QTextEdit *log, int n)
{
    return log->document()->findBlockByNumber(n).begin().fragment().charFormat().foreground().color()
           == QColor(255, 0, 0);
}

QStringList logLines(QTextEdit *log, int from = 0)
{
    QStringList lines;
    for (int n = from; n < log->document()->blockCount(); ++n)
        lines << logLine(log, n);
    return lines;
}

// Runs `act` on the first visible top-level dialog of type T once it shows.
// Modal dialogs run their own event loop, so this polls from a timer. A
// dialog can be answered while it is still being shown, before its loop
// runs; it then stays in exec() hidden, so the answer is repeated until the
// dialog is gone.
template <typename T>
void whenShown(std::function<void(T *)> act)
{
    auto *timer = new QTimer(qApp);   // freed with the application if still waiting at the end
    timer->setInterval(20);
    auto target = std::make_shared<QPointer<T>>();
    auto acted = std::make_shared<QElapsedTimer>();
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(timer, &QTimer::timeout, [timer, act, target, acted, waited] {
        if (!acted->isValid() && waited->elapsed() > 2 * WAIT_MS) {
            timer->stop();   // never shown: do not answer a later test's dialog
            timer->deleteLater();
            return;
        }
        if (acted->isValid()) {
            if (target->isNull()) {
                timer->stop();
                timer->deleteLater();
            } else if (acted->elapsed() > 300) {
                T *t = target->data();
                if (t->isVisible())
                    act(t);
                else
                    static_cast<QDialog *>(t)->done(t->result());
                acted->restart();
            }
            return;
        }
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) {
                *target = t;
                acted->start();
                act(t);
                return;
            }
        }
    });
    timer->start();
}

void answerLogin(const QString &id, const QString &pw, bool remember)
{
    whenShown<QDialog>([=](QDialog *dlg) {
        if (id.isEmpty()) {
            dlg->findChild<QPushButton *>("pushButtonAnonymous")->click();
            return;
        }
        dlg->findChild<QLineEdit *>("lineEditID")->setText(id);
        dlg->findChild<QLineEdit *>("lineEditPW")->setText(pw);
        dlg->findChild<QCheckBox *>("checkBoxRemember")->setChecked(remember);
        dlg->findChild<QPushButton *>("pushButtonLogIn")->click();
    });
}

void chooseFile(const QString &path)
{
    whenShown<QFileDialog>([=](QFileDialog *dlg) {
        dlg->selectFile(path);
        // selectFile leaves the name field alone while it has the focus.
        if (auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        static_cast<QDialog *>(dlg)->accept();   // QFileDialog::accept takes the selection
    });
}

void answerQuestion(QMessageBox::StandardButton answer)
{
    whenShown<QMessageBox>([=](QMessageBox *box) { box->button(answer)->click(); });
}

// Today's log file of the working folder, one entry a line, time stamp and
// mark ("[2026-12-14 03:00:44.123] I ") cut off.
QStringList logFileLines()
{
    QStringList lines;
    QDir logs(QStringLiteral("logs"));
    for (const QString &name : logs.entryList({QStringLiteral("Sorvik-*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const int mark = line.indexOf("] ");
            if (mark >= 0 && line.size() >= mark + 4)
                lines << QString::fromUtf8(line.mid(mark + 4));
        }
    }
    return lines;
}

QString hex4(int value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Stands in for the desktop's opener of file URLs.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(QList<QUrl> *urls) : urls(urls) {}
public slots:
    void open(const QUrl &url) { *urls << url; }
private:
    QList<QUrl> *urls;
};

class TestLiveWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir scratch;
    QString startDir;
    std::unique_ptr<ScriptedCamera> camera;
    std::unique_ptr<SorvikDlg> window;   // connected to `camera`
    QTextEdit *log = nullptr;

    template <typename T>
    T *child(const char *name) const
    {
        T *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            qWarning("no child %s", name);
        return w;
    }

    // Connects `window` to a fresh scripted camera; returns when the camera
    // holds the link and has the Data Tx Mode 1 of the Connect.
    bool connectWindow(const QString &ipText, const QString &id = QString(), const QString &pw = QString(),
                       bool remember = false)
    {
        camera = std::make_unique<ScriptedCamera>();
        child<QLineEdit>("lineEditIP")->setText(ipText);
        child<QLineEdit>("lineEditPort")->setText(QString::number(camera->port()));
        answerLogin(id, pw, remember);
        child<QPushButton>("pushButtonConnect")->click();
        return QTest::qWaitFor([this] { return camera->connected() && !camera->packets.isEmpty(); }, WAIT_MS);
    }

    bool waitPackets(int count)
    {
        return QTest::qWaitFor([&] { return camera->packets.size() >= count; }, WAIT_MS);
    }

    void newWindow()
    {
        window = std::make_unique<SorvikDlg>();
        log = window->findChild<QTextEdit *>("textEditLog");
    }

    // The stream's state as the grabber tells it to the session (on the
    // grabber's behalf: no camera here).
    void tellStream(VantorStream state, int width = 640, int height = 480)
    {
        VantorStreamState told;
        told.state = state;
        if (state == VantorStream::Playing) {
            told.width = width;
            told.height = height;
            told.framesPerSecond = 30.0;
        }
        QVERIFY(QMetaObject::invokeMethod(window->cameraSession(), "onVideoState", Qt::DirectConnection,
                                          Q_ARG(VantorStreamState, told)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        startDir = QDir::currentPath();
    }

    void init()
    {
        const QString dir = scratch.filePath(QTest::currentTestFunction()
                                             + QString::fromLatin1(QTest::currentDataTag()).remove(' '));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir::setCurrent(dir));
        realWidth = 640;
        realHeight = 480;
        displayWidth = 1280;
        displayHeight = 720;
    }

    void cleanup()
    {
        window.reset();
        camera.reset();
    }

    void cleanupTestCase() { QDir::setCurrent(startDir); }

    void cameraAddressDropsLeadingZeros_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::newRow("masked groups") << "192.168.001.010" << "192.168.1.10";
        QTest::newRow("zero groups") << "000.00.0.001" << "0.0.0.1";
        QTest::newRow("plain") << "127.0.0.2" << "127.0.0.2";
        QTest::newRow("incomplete") << "10.1.." << "10.1..";
        QTest::newRow("empty mask") << "..." << "...";
    }

    void cameraAddressDropsLeadingZeros()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QCOMPARE(cameraAddressText(typed), address);
    }

    // Connect: log lines, address normalised for link and stream, the
    // password nowhere in the log, Data Tx Mode 1, then one controls
    // refresh from the next frame followed by the read-back request 16.
    void connectRefreshesControlsOnce()
    {
        newWindow();
        const int before = log->document()->blockCount();
        QVERIFY(connectWindow(QStringLiteral("127.000.000.001"), QStringLiteral("op"), QStringLiteral("s3cr@t pw"),
                              false));
        QCOMPARE(camera->packets.first().cmd, 0x2304);
        QCOMPARE(camera->packets.first().param, 1);

        // The scripted camera has no RTSP server: the stream's own line
        // saying so comes from the video thread, at any point among these.
        QStringList lines = logLines(log, before);
        lines.removeAll(QStringLiteral("RTSP unreachable - check the address and port 554"));
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith("Init(RTSP) - "));
        QCOMPARE(lines[1], QStringLiteral(" - rtsp://127.0.0.1/cam0_0"));
        QCOMPARE(lines[2], QStringLiteral("Init(TCP) - Success"));
        QCOMPARE(lines[3], QStringLiteral(" - 127.0.0.1:%1").arg(camera->port()));
        QVERIFY(!logLineIsRed(log, before + int(logLines(log, before).indexOf(lines[2]))));
        QCOMPARE(lines[4], QStringLiteral("sendCmd - 0x2304 / 0x0001 (1) Sucess"));
        QVERIFY(!log->toPlainText().contains("s3cr"));
        QVERIFY(!log->toPlainText().contains("op:"));

        StatusFrame frame;
        frame.word(2, 0x3005)            // mirror, invert, palette 3
            .byte(5, 2).byte(10, 21).byte(11, 33)
            .word(12, (120 << 4) | 2)    // interval 120, mode 2
            .word(28, 0x0A)              // colour bar, min/max mark
            .word(88, 95)
            .word(90, uint16_t(-150));
        camera->sendStatus(frame.bytes);
        QVERIFY(waitPackets(2));
        QCOMPARE(camera->packets[1].cmd, 0x2304);
        QCOMPARE(camera->packets[1].param, 16);
        QVERIFY(child<QCheckBox>("checkBoxMirror")->isChecked());
        QVERIFY(!child<QCheckBox>("checkBoxFlip")->isChecked());
        QVERIFY(child<QCheckBox>("checkBoxInvert")->isChecked());
        QCOMPARE(child<QComboBox>("comboBoxColorPalette")->currentIndex(), 3);
        QCOMPARE(child<QComboBox>("comboBoxAGCMode")->currentIndex(), 2);
        QCOMPARE(child<QComboBox>("comboBoxCaliMode")->currentIndex(), 2);
        QCOMPARE(child<QLineEdit>("lineEditCaliInterval")->text(), QStringLiteral("120"));
        QCOMPARE(child<QLineEdit>("lineEditIDELevel")->text(), QStringLiteral("21"));
        QCOMPARE(child<QLineEdit>("lineEditAGCAdaptFrame")->text(), QStringLiteral("33"));
        QCOMPARE(child<QLineEdit>("lineEditEmissivity")->text(), QStringLiteral("0.95"));
        QCOMPARE(child<QLineEdit>("lineEditTempUserOffset")->text(), QStringLiteral("-1.5"));
        QVERIFY(!child<QCheckBox>("checkBoxTempInfo")->isChecked());
        QVERIFY(child<QCheckBox>("checkBoxColorBar")->isChecked());
        QVERIFY(child<QCheckBox>("checkBoxMinMaxMark")->isChecked());

        // Later frames leave the operator's controls alone and send nothing.
        child<QLineEdit>("lineEditEmissivity")->setText("0.97");
        camera->sendStatus(frame.bytes);
        QTRY_COMPARE_WITH_TIMEOUT(window->findChild<QTableWidget *>("tableWidgetDataRx")->item(50, 1)->text(),
                                  QStringLiteral("0.95"), WAIT_MS);
        QTest::qWait(200);
        QCOMPARE(camera->packets.size(), 2);
        QCOMPARE(child<QLineEdit>("lineEditEmissivity")->text(), QStringLiteral("0.97"));

        // "Remember" unticked: the login used here is not kept.
        window.reset();
        QSettings settings(QStringLiteral("Sorvik.ini"), QSettings::IniFormat);
        QCOMPARE(settings.value("LoginID").toString(), QString());
    }

    // The read-back walks areas and masks into the region dialog and ends
    // in the operator's data mode.
    void regionReadBack_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dataTxChecked");
        QTest::addColumn<int>("next");
        QTest::newRow("area 0") << 16 << false << 17;
        QTest::newRow("area 9") << 25 << true << 26;
        QTest::newRow("last mask, unchecked") << 28 << false << 0;
        QTest::newRow("last mask, checked") << 28 << true << 1;
        QTest::newRow("no read-back") << 5 << true << -1;
    }

    void regionReadBack()
    {
        QFETCH(int, mode);
        QFETCH(bool, dataTxChecked);
        QFETCH(int, next);
        newWindow();
        QVERIFY(connectWindow(QStringLiteral("127.0.0.1")));
        camera->sendStatus(StatusFrame().bytes);   // takes the controls refresh
        QVERIFY(waitPackets(2));
        child<QCheckBox>("checkBoxDataTxMode")->setChecked(dataTxChecked);

        StatusFrame frame;
        frame.byte(37, mode).word(6, 0xF000 | 100).word(8, 50).word(96, 300).word(98, 200)
            .word(92, 0x3FFF).word(24, 4550).word(28, 0x10).word(2, 0x7000);
        camera->sendStatus(frame.bytes);
        if (next < 0) {
            QTest::qWait(300);
            QCOMPARE(camera->packets.size(), 2);
            return;
        }
        QVERIFY(waitPackets(3));
        QCOMPARE(camera->packets[2].cmd, 0x2304);
        QCOMPARE(camera->packets[2].param, next);
        QCOMPARE(camera->packets.size(), 3);
    }

    // Every button of the catalogue sends exactly its packet; line edits are
    // clamped into their validator's range and show the value sent.
    void commandCatalogue_data()
    {
        QTest::addColumn<QString>("control");   // "name=value" to set before, or empty
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("action");    // click, press, release, invoke (the clicked slot)
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("param");
        QTest::addColumn<QString>("shown");     // text of the line edit afterwards, or empty
        struct Row { const char *tag, *control, *button, *action; int cmd, param; const char *shown; };
        const Row rows[] = {
            {"image operation", "comboBoxImageOperation=1", "pushButtonImageOperation", "click", 0x2012, 1, ""},
            {"mirror on", "checkBoxMirror=1", "pushButtonMirror", "click", 0x2022, 1, ""},
            {"mirror off", "checkBoxMirror=0", "pushButtonMirror", "click", 0x2022, 0, ""},
            {"flip", "checkBoxFlip=1", "pushButtonFlip", "click", 0x2023, 1, ""},
            {"invert", "checkBoxInvert=1", "pushButtonInvert", "click", 0x2024, 1, ""},
            {"cali execute", "comboBoxCaliExecute=1", "pushButtonCaliExecute", "click", 0x2030, 1, ""},
            {"cali mode", "comboBoxCaliMode=2", "pushButtonCaliMode", "click", 0x2031, 2, ""},
            {"cali interval", "lineEditCaliInterval=300", "pushButtonCaliInterval", "click", 0x2032, 300, "300"},
            {"cali interval low", "lineEditCaliInterval=3", "pushButtonCaliInterval", "click", 0x2032, 10, "10"},
            {"agc mode", "comboBoxAGCMode=3", "pushButtonAGCMode", "click", 0x2100, 3, ""},
            {"agc adapt", "lineEditAGCAdaptFrame=15", "pushButtonAGCAdaptFrame", "click", 0x2101, 15, "15"},
            {"agc min -5", "lineEditAGCMinTemp=-5", "pushButtonAGCMinTemp", "click", 0x2102, 0xFFFB, "-5"},
            {"agc max", "lineEditAGCMaxTemp=35", "pushButtonACMaxTemp", "click", 0x2103, 35, "35"},
            {"ide 45", "lineEditIDELevel=45", "pushButtonIDELevel", "click", 0x2110, 30, "30"},
            {"ide abc", "lineEditIDELevel=abc", "pushButtonIDELevel", "click", 0x2110, 0, "abc"},
            {"palette", "comboBoxColorPalette=10", "pushButtonColorPalette", "click", 0x2113, 10, ""},
            // The form keeps "Parameter Set" disabled; its command still sends.
            {"parameter set", "comboBoxParameterSet=1", "pushButtonParameterSet", "invoke", 0x21B0, 1, ""},
            {"param save", "", "pushButtonParamSave", "click", 0x21B0, 2, ""},
            {"zoom + press", "", "pushButtonZoomInc", "press", 0x2200, 1, ""},
            {"zoom - press", "", "pushButtonZoomDec", "press", 0x2200, 2, ""},
            {"zoom + release", "", "pushButtonZoomInc", "release", 0x2204, 0, ""},
            {"zoom - release", "", "pushButtonZoomDec", "release", 0x2204, 0, ""},
            {"wfov", "", "pushButtonWFOV", "click", 0x2201, 1, ""},
            {"mfov", "", "pushButtonMFOV", "click", 0x2201, 2, ""},
            {"nfov", "", "pushButtonNFOV", "click", 0x2201, 3, ""},
            {"zoom position", "lineEditZoomPosition=-1", "pushButtonZoomPosition", "click", 0x2203, 0xFFFF, "-1"},
            {"zoom stop and af", "checkBoxZoomStopAndAF=1", "pushButtonZoomStopAndAF", "click", 0x2205, 1, ""},
            {"focus + press", "", "pushButtonFocusInc", "press", 0x2210, 1, ""},
            {"focus - press", "", "pushButtonFocusDec", "press", 0x2210, 0, ""},
            {"focus + release", "", "pushButtonFocusInc", "release", 0x2213, 0, ""},
            {"focus - release", "", "pushButtonFocusDec", "release", 0x2213, 0, ""},
            {"focus position", "lineEditFocusPosition=700", "pushButtonFocusPosition", "click", 0x2212, 700, "700"},
            {"af execute", "", "pushButtonAFExecute", "click", 0x2220, 0, ""},
            {"af offset", "lineEditAFFocusOffset=-20", "pushButtonAFFocusOffset", "click", 0x2221, 0xFFEC, "-20"},
            {"info display", "checkBoxColorBar=1,checkBoxMinMaxMark=1", "pushButtonInfoDisplay", "click", 0x2300, 0x0A, ""},
            {"info display all", "checkBoxTempInfo=1,checkBoxColorBar=1,checkBoxCenterMark=1,checkBoxMinMaxMark=1",
             "pushButtonInfoDisplay", "click", 0x2300, 0x0F, ""},
            {"offset 1.15", "lineEditTempUserOffset=1.15", "pushButtonTempUserOffset", "click", 0x2301, 115, "1.15"},
            {"offset -2.5", "lineEditTempUserOffset=-2.5", "pushButtonTempUserOffset", "click", 0x2301, 0xFF06, "-2.5"},
            {"emissivity 0.5", "lineEditEmissivity=0.5", "pushButtonEmissivity", "click", 0x2302, 90, "0.90"},
            {"emissivity 2", "lineEditEmissivity=2", "pushButtonEmissivity", "click", 0x2302, 100, "1.00"},
            {"data tx mode", "checkBoxDataTxMode=1", "pushButtonDataTxMode", "click", 0x2304, 1, ""},
            {"manual", "lineEditCmd=2304,lineEditParam=1", "pushButtonSendCmd", "click", 0x2304, 1, ""},
            {"manual 0x", "lineEditCmd=0x21b0,lineEditParam=zz", "pushButtonSendCmd", "click", 0x21B0, 0, ""},
            {"manual wide", "lineEditCmd=12345,lineEditParam=fffff", "pushButtonSendCmd", "click", 0x2345, 0xFFFF, ""},
        };
        for (const Row &r : rows)
            QTest::newRow(r.tag) << r.control << r.button << r.action << r.cmd << r.param << r.shown;
    }

    void commandCatalogue()
    {
        QFETCH(QString, control);
        QFETCH(QString, button);
        QFETCH(QString, action);
        QFETCH(int, cmd);
        QFETCH(int, param);
        QFETCH(QString, shown);
        newWindow();
        QVERIFY(connectWindow(QStringLiteral("127.0.0.1")));
        QVERIFY(waitPackets(1));

        QLineEdit *edited = nullptr;
        for (const QString &assignment : control.split(',', Qt::SkipEmptyParts)) {
            const QString name = assignment.section('=', 0, 0);
            const QString value = assignment.section('=', 1);
            QObject *object = window->findChild<QObject *>(name);
            QVERIFY2(object, qPrintable(name));
            if (auto *edit = qobject_cast<QLineEdit *>(object)) {
                edit->setText(value);
                edited = edit;
            } else if (auto *combo = qobject_cast<QComboBox *>(object)) {
                combo->setCurrentIndex(value.toInt());
            } else if (auto *check = qobject_cast<QCheckBox *>(object)) {
                check->setChecked(value == "1");
            }
        }

        auto *push = window->findChild<QPushButton *>(button);
        QVERIFY(push);
        const int before = log->document()->blockCount();
        if (action == "click")
            push->click();
        else if (action == "invoke")
            emit push->clicked(false);   // the form keeps this button out of reach
        else if (action == "press")
            emit push->pressed();
        else
            emit push->released();

        QVERIFY(waitPackets(2));
        QTest::qWait(100);
        QCOMPARE(camera->packets.size(), 2);   // exactly one packet per action
        QCOMPARE(int(camera->packets[1].cmd), cmd);
        QCOMPARE(int(camera->packets[1].param), param);
        QCOMPARE(logLine(log, before),
                 QStringLiteral("sendCmd - 0x%1 / 0x%2 (%3) Sucess").arg(hex4(cmd), hex4(param)).arg(param));
        if (!shown.isEmpty())
            QCOMPARE(edited->text(), shown);
    }

    // A press and release of "+" gives its two packets, nothing repeats.
    void zoomButtonHeldSendsTwoPackets()
    {
        newWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(connectWindow(QStringLiteral("127.0.0.1")));
        auto *plus = child<QPushButton>("pushButtonZoomInc");
        QTest::mousePress(plus, Qt::LeftButton);
        QTest::qWait(1200);   // longer than any auto-repeat delay
        QTest::mouseRelease(plus, Qt::LeftButton);
        QVERIFY(waitPackets(3));
        QTest::qWait(200);
        QCOMPARE(camera->packets.size(), 3);
        QCOMPARE(camera->packets[1].cmd, 0x2200);
        QCOMPARE(camera->packets[1].param, 1);
        QCOMPARE(camera->packets[2].cmd, 0x2204);
    }

    // With the link down every command leaves one red " Failed" line.
    void commandsWithLinkDownFail()
    {
        newWindow();
        child<QCheckBox>("checkBoxMirror")->setChecked(true);
        child<QLineEdit>("lineEditAGCMinTemp")->setText("-5");
        const int before = log->document()->blockCount();
        child<QPushButton>("pushButtonMirror")->click();
        child<QPushButton>("pushButtonAGCMinTemp")->click();
        QCOMPARE(log->document()->blockCount(), before + 2);
        QCOMPARE(logLine(log, before), QStringLiteral("sendCmd - 0x2022 / 0x0001 (1) Failed"));
        QCOMPARE(logLine(log, before + 1), QStringLiteral("sendCmd - 0x2102 / 0xFFFB (65531) Failed"));
        QVERIFY(logLineIsRed(log, before));
        QVERIFY(logLineIsRed(log, before + 1));
        QVERIFY(!window->sendCmd(0x2304, 1));
    }

    // A link that cannot start: both TCP lines red, Data Tx Mode still tried.
    void connectWithBadPortLogsRed()
    {
        newWindow();
        child<QLineEdit>("lineEditIP")->setText("127.0.0.1");
        child<QLineEdit>("lineEditPort")->setText("abc");
        const int before = log->document()->blockCount();
        answerLogin(QString(), QString(), false);
        child<QPushButton>("pushButtonConnect")->click();
        // The link connects off the GUI thread; its lines follow.
        const QString dataTxMode = QStringLiteral("sendCmd - 0x2304 / 0x0001 (1) Failed");
        QTRY_VERIFY_WITH_TIMEOUT(logLines(log, before).contains(dataTxMode), WAIT_MS);
        const QStringList shown = logLines(log, before);
        // The stream's own line, from the video thread, may come among them.
        QStringList lines = shown;
        lines.removeAll(QStringLiteral("RTSP unreachable - check the address and port 554"));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[2], QStringLiteral("Init(TCP) - Failed"));
        QCOMPARE(lines[3], QStringLiteral(" - 127.0.0.1:0"));
        QVERIFY(logLineIsRed(log, before + int(shown.indexOf(lines[2]))));
        QVERIFY(logLineIsRed(log, before + int(shown.indexOf(lines[3]))));
        QCOMPARE(lines[4], dataTxMode);
    }

    // A cancelled login changes nothing and logs nothing.
    void cancelledLoginDoesNothing()
    {
        newWindow();
        const int before = log->document()->blockCount();
        whenShown<QDialog>([](QDialog *dlg) { dlg->findChild<QPushButton *>("pushButtonCancel")->click(); });
        child<QPushButton>("pushButtonConnect")->click();
        QCOMPARE(log->document()->blockCount(), before);
    }

    // Status decoding into both tables, lens fields and alarm lines.
    void statusFrameFillsTables()
    {
        newWindow();
        auto *status = window->findChild<QTableWidget *>("tableWidgetDataRx");
        auto *raw = window->findChild<QTableWidget *>("tableWidgetDataRxRaw");
        status->item(52, 1)->setText("untouched");
        StatusFrame frame;
        frame.word(22, 29800).word(26, uint16_t(-123)).word(88, 95).word(94, 0x0009)
            .word(30, 417).word(32, 123).byte(37, 5).word(24, 4550);
        const int before = log->document()->blockCount();
        // The link's path: the session hands the frame to the console's log
        // and to the window.
        CameraSession::funcDataRx(window->cameraSession(), frame.record());
        QTRY_COMPARE_WITH_TIMEOUT(status->item(0, 1)->text(), QStringLiteral("0xFAFB"), WAIT_MS);
        QCOMPARE(status->item(14, 1)->text(), QStringLiteral("25"));
        QCOMPARE(status->item(15, 1)->text(), QStringLiteral("-12.3"));
        QCOMPARE(status->item(50, 1)->text(), QStringLiteral("0.95"));
        QCOMPARE(status->item(52, 1)->text(), QStringLiteral("untouched"));
        QCOMPARE(status->item(67, 1)->text(), QStringLiteral("1"));
        QCOMPARE(status->item(70, 1)->text(), QStringLiteral("1"));
        QCOMPARE(status->item(78, 1)->text(), QStringLiteral("45.5"));
        QCOMPARE(raw->item(0, 1)->text(), QStringLiteral("0xFAFB"));
        QCOMPARE(raw->item(13, 1)->text(), QStringLiteral("0x85FF"));
        QCOMPARE(child<QLineEdit>("lineEditActualZoom")->text(), QStringLiteral("417"));
        QCOMPARE(child<QLineEdit>("lineEditActualFocus")->text(), QStringLiteral("123"));
        // Alarm lines for areas 0 and 3, in order, in the log file; the pane
        // shows at most their raises, as the desk raises them. Byte 37 = 5
        // sends nothing.
        for (const QString &line : logLines(log, before))
            QVERIFY2(line == QLatin1String("areaAlarm0 - 1") || line == QLatin1String("areaAlarm3 - 1"), qPrintable(line));
        window.reset();   // the log file is written out
        QCOMPARE(logFileLines().filter(QStringLiteral("areaAlarm")), (QStringList{"areaAlarm0 - 1", "areaAlarm3 - 1"}));
    }

    // An alarm that holds for many frames: the pane says so once when it is
    // raised and once when it clears (2 s without the bit); the log file
    // keeps a line for every frame, as scripts expect.
    void alarmEdgesInThePaneEveryFrameInTheFile()
    {
        newWindow();
        QVERIFY(connectWindow(QStringLiteral("127.0.0.1")));
        auto *status = window->findChild<QTableWidget *>("tableWidgetDataRx");
        const int before = log->document()->blockCount();
        StatusFrame alarm;
        alarm.word(94, 0x0009);
        constexpr int ALARM_FRAMES = 40;
        for (int i = 0; i < ALARM_FRAMES; ++i) {
            camera->sendStatus(alarm.bytes);
            QTest::qWait(20);
        }
        QTRY_COMPARE_WITH_TIMEOUT(status->item(70, 1)->text(), QStringLiteral("1"), WAIT_MS);
        QStringList edges = logLines(log, before).filter(QStringLiteral("areaAlarm"));
        QCOMPARE(edges, (QStringList{"areaAlarm0 - 1", "areaAlarm3 - 1"}));

        StatusFrame quiet;
        QElapsedTimer clock;
        clock.start();
        while (logLines(log, before).filter(QStringLiteral("areaAlarm")).size() < 4 && clock.elapsed() < WAIT_MS) {
            camera->sendStatus(quiet.bytes);
            QTest::qWait(50);
        }
        edges = logLines(log, before).filter(QStringLiteral("areaAlarm"));
        QCOMPARE(edges, (QStringList{"areaAlarm0 - 1", "areaAlarm3 - 1", "areaAlarm0 - 0", "areaAlarm3 - 0"}));
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));   // the clear delay

        window.reset();   // the log file is written out
        const QStringList file = logFileLines();
        QCOMPARE(file.count(QStringLiteral("areaAlarm0 - 1")), ALARM_FRAMES);
        QCOMPARE(file.count(QStringLiteral("areaAlarm3 - 1")), ALARM_FRAMES);
        QCOMPARE(file.count(QStringLiteral("areaAlarm0 - 0")), 0);
    }

    // A status frame from the link's thread arrives queued on the GUI thread.
    void dataCallbackQueuesACopy()
    {
        newWindow();
        StatusFrame frame;
        frame.word(30, 999);
        sDataRx data = frame.record();
        std::thread([&] { SorvikDlg::funcDataRx(window.get(), data); }).join();
        std::memset(&data, 0, sizeof data);   // the link reuses its buffer
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>("lineEditActualZoom")->text(), QStringLiteral("999"), WAIT_MS);
    }

    // The frame callback scales to twice the frame size, hands the picture
    // over and logs each change of the display size once.
    void frameCallbackScalesToTwiceTheFrameSize_data()
    {
        QTest::addColumn<int>("frameW");
        QTest::addColumn<int>("frameH");
        QTest::addColumn<int>("streamW");
        QTest::addColumn<int>("streamH");
        QTest::newRow("640x480") << 640 << 480 << 640 << 480;
        QTest::newRow("640x512") << 640 << 512 << 640 << 512;
        QTest::newRow("HD stream, 640x480") << 640 << 480 << 1920 << 1080;
        QTest::newRow("custom 1024x768") << 1024 << 768 << 1024 << 768;
    }

    void frameCallbackScalesToTwiceTheFrameSize()
    {
        QFETCH(int, frameW);
        QFETCH(int, frameH);
        QFETCH(int, streamW);
        QFETCH(int, streamH);
        realWidth = frameW;
        realHeight = frameH;
        newWindow();
        std::vector<unsigned char> frame(size_t(streamW) * streamH * 3);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<unsigned char>((i * 7) ^ (i >> 9));
        const int before = log->document()->blockCount();
        std::thread([&] {
            for (int n = 0; n < 3; ++n)
                SorvikDlg::funcFrame(window.get(), frame.data(), streamW, streamH);
        }).join();

        const int dw = 2 * frameW, dh = 2 * frameH;
        QTRY_COMPARE_WITH_TIMEOUT(log->document()->blockCount(), before + 1, WAIT_MS);
        QCOMPARE(logLine(log, before),
                 QStringLiteral("RTSP Video Format Changed (1280x720 -> %1x%2)").arg(dw).arg(dh));
        QCOMPARE(displayWidth.load(), dw);
        QCOMPARE(displayHeight.load(), dh);

        // The display keeps the frame as it came and shows it at twice the
        // frame size; the picture taken from it (snapshots, capture, the
        // region dialog) is the bilinear enlargement, byte for byte.
        TarnImageControl &image = window->mainDisplay()->image();
        QCOMPARE(QSize(image.getImgWidth(), image.getImgHeight()), QSize(streamW, streamH));
        QCOMPARE(QSize(image.getShownWidth(), image.getShownHeight()), QSize(dw, dh));
        std::vector<unsigned char> expected(BilinearResizer::bufferSize(dw, dh, 3));
        QVERIFY(BilinearResizer(BilinearResizer::Path::Portable)
                    .resize(frame.data(), streamW, streamH, expected.data(), expected.size(), dw, dh, 3));
        const ShownPicture shown = ShownPicture::of(image);
        QCOMPARE(QSize(shown.width(), shown.height()), QSize(dw, dh));
        QCOMPARE(shown.channels(), 3);
        QVERIFY(std::memcmp(shown.bytes(), expected.data(), expected.size()) == 0);
        QTest::qWait(100);
        QCOMPARE(log->document()->blockCount(), before + 1);   // later frames: no line
    }

    void zoomField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("150") << "150" << "150";
        QTest::newRow("25.5") << "25.5" << "25.5";
        QTest::newRow("zero keeps the zoom") << "0" << "250";
        QTest::newRow("negative keeps the zoom") << "-20" << "250";
        QTest::newRow("text keeps the zoom") << "abc" << "250";
    }

    void zoomField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        newWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *zoom = child<QLineEdit>("lineEditZoom");
        zoom->setText("250");
        QTest::keyClick(zoom, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(zoom->text(), QStringLiteral("250"), WAIT_MS);
        QTest::qWait(600);   // let a smooth zoom settle
        zoom->setText(typed);
        QTest::keyClick(zoom, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(zoom->text(), shown, WAIT_MS);
        window->slotZoom(1.5);
        QCOMPARE(zoom->text(), QStringLiteral("150"));
    }

    // Snapshots in each format decode at twice the frame size; capture goes
    // to the clipboard from the button and from Ctrl+C.
    void snapshotAndCapture_data()
    {
        QTest::addColumn<int>("ext");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("format");
        // How the main display draws (files and clipboard must not depend on it).
        QTest::addColumn<int>("path");
        const int software = TarnImageDisplay::RENDER_SOFTWARE;
        QTest::newRow("BMP") << 0 << "bmp" << QByteArray("bmp") << software;
        QTest::newRow("PNG") << 1 << "png" << QByteArray("png") << software;
        QTest::newRow("JPG") << 2 << "jpg" << QByteArray("jpeg") << software;
        QTest::newRow("PNG, picture drawn with OpenGL") << 1 << "png" << QByteArray("png")
                                                        << int(TarnImageDisplay::RENDER_OPENGL);
    }

    void snapshotAndCapture()
    {
        QFETCH(int, ext);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, format);
        QFETCH(int, path);
        TarnImageDisplay::setRenderPath(TarnImageDisplay::RENDER_PATH(path));
        newWindow();
        TarnImageDisplay::setRenderPath(TarnImageDisplay::RENDER_AUTO);
        QCOMPARE(int(window->mainDisplay()->drawingPath()), path);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        tellStream(VantorStream::Playing);
        std::vector<unsigned char> frame(640 * 480 * 3);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<unsigned char>((i * 13) ^ (i >> 7));
        SorvikDlg::funcFrame(window.get(), frame.data(), 640, 480);
        TarnImageControl &image = window->mainDisplay()->image();
        QVERIFY(QTest::qWaitFor([&] {
            image.lockPixmap();
            const bool ready = image.pixmap() && image.pixmap()->size() == QSize(640, 480);
            image.unlockPixmap();
            return ready;
        }, WAIT_MS));
        // What the files and the clipboard must hold: the frame enlarged to
        // twice its size by the live picture's scaler.
        QImage expected(1280, 960, QImage::Format_RGB888);
        {
            std::vector<unsigned char> bytes(BilinearResizer::bufferSize(1280, 960, 3));
            QVERIFY(BilinearResizer(BilinearResizer::Path::Portable)
                        .resize(frame.data(), 640, 480, bytes.data(), bytes.size(), 1280, 960, 3));
            for (int y = 0; y < 960; ++y)
                std::memcpy(expected.scanLine(y), bytes.data() + size_t(y) * 1280 * 3, 1280 * 3);
        }

        const QString folder = QDir::current().filePath("shots");
        QVERIFY(QDir().mkpath(folder));
        child<QLineEdit>("lineEditFolder")->setText(folder);
        child<QComboBox>("comboBoxSaveExt")->setCurrentIndex(ext);
        const int before = log->document()->blockCount();
        child<QPushButton>("pushButtonSnapshot")->click();
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(QRegularExpression("^SRVK_\\d{6}_\\d{6}_\\d{3}\\." + suffix + "$").match(files[0]).hasMatch());
        QCOMPARE(child<QLabel>("labelSaveInfo")->text(), files[0]);
        QCOMPARE(logLine(log, before), "Snapshot - " + files[0]);
        QImageReader reader(QDir(folder).filePath(files[0]));
        QCOMPARE(reader.format(), format);
        const QImage saved = reader.read();
        QCOMPARE(saved.size(), QSize(1280, 960));
        if (format != "jpeg")   // lossless formats hold the very pixels
            QVERIFY(saved.convertToFormat(QImage::Format_RGB888) == expected);

        QApplication::clipboard()->clear();
        child<QPushButton>("pushButtonCapture")->click();
        QCOMPARE(logLine(log, before + 1), QStringLiteral("Capture Image to Clipboard"));
        QCOMPARE(QApplication::clipboard()->pixmap().size(), QSize(1280, 960));
        QVERIFY(QApplication::clipboard()->pixmap().toImage().convertToFormat(QImage::Format_RGB888) == expected);

        QApplication::clipboard()->clear();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        child<QTableWidget>("tableWidgetDataRx")->setFocus();
        QTest::keyClick(child<QTableWidget>("tableWidgetDataRx"), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(logLine(log, before + 2), QStringLiteral("Capture Image to Clipboard"), WAIT_MS);
        QCOMPARE(QApplication::clipboard()->pixmap().size(), QSize(1280, 960));
        QVERIFY(QApplication::clipboard()->pixmap().toImage().convertToFormat(QImage::Format_RGB888) == expected);
    }

    // A snapshot that cannot be written says so in red.
    void snapshotIntoMissingFolderFails()
    {
        newWindow();
        tellStream(VantorStream::Playing);
        child<QLineEdit>("lineEditFolder")->setText(QDir::current().filePath("no/such/folder"));
        const int before = log->document()->blockCount();
        child<QPushButton>("pushButtonSnapshot")->click();
        QVERIFY(logLine(log, before).startsWith("Snapshot Failed - "));
        QVERIFY(logLineIsRed(log, before));
    }

    // Without a live picture neither a recording nor a snapshot starts: a red
    // line naming the stream's state, the button back up, no file.
    void recordWithoutStream_data()
    {
        QTest::addColumn<QList<VantorStream>>("told");
        QTest::addColumn<QString>("words");
        QTest::newRow("no stream") << QList<VantorStream>{} << "Stream: Off";
        QTest::newRow("login refused") << QList<VantorStream>{VantorStream::Connecting, VantorStream::Unauthorized}
                                       << "Stream: Unauthorized";
        QTest::newRow("connecting, no picture yet") << QList<VantorStream>{VantorStream::Connecting}
                                                    << "Stream: Connecting";
        QTest::newRow("was playing, lost") << QList<VantorStream>{VantorStream::Playing, VantorStream::Lost}
                                           << "Stream: Lost";
    }
    void recordWithoutStream()
    {
        QFETCH(QList<VantorStream>, told);
        QFETCH(QString, words);
        newWindow();
        for (VantorStream state : told)
            tellStream(state);
        const QString folder = QDir::current().filePath("nothing");
        QVERIFY(QDir().mkpath(folder));
        child<QLineEdit>("lineEditFolder")->setText(folder);
        auto *record = child<QPushButton>("pushButtonRecord");
        const int before = log->document()->blockCount();
        record->click();
        QVERIFY(!record->isChecked());
        QCOMPARE(record->text(), QStringLiteral("Record Start"));
        QCOMPARE(logLine(log, before), "Record Start Failed - no live picture (" + words + ")");
        QVERIFY(logLineIsRed(log, before));
        QVERIFY(!window->cameraSession()->isRecording());

        child<QPushButton>("pushButtonSnapshot")->click();
        QCOMPARE(logLine(log, before + 1), "Snapshot Failed - no live picture (" + words + ")");
        QVERIFY(logLineIsRed(log, before + 1));
        QCOMPARE(child<QLabel>("labelSaveInfo")->text(), QString());
        QCOMPARE(log->document()->blockCount(), before + 2);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    // A snapshot of a picture that stopped coming is saved, and its line
    // says how old the picture is.
    void snapshotOfAnOldPictureSaysSo()
    {
        newWindow();
        tellStream(VantorStream::Playing);
        const QString folder = QDir::current().filePath("shots");
        QVERIFY(QDir().mkpath(folder));
        child<QLineEdit>("lineEditFolder")->setText(folder);
        std::vector<unsigned char> frame(640 * 480 * 3, 0x80);
        // Through the session, as the grabber hands pictures over.
        CameraSession::funcFrame(window->cameraSession(), frame.data(), 640, 480);
        TarnImageControl &image = window->mainDisplay()->image();
        QVERIFY(QTest::qWaitFor([&] {
            image.lockPixmap();
            const bool ready = image.pixmap() && image.pixmap()->size() == QSize(640, 480);
            image.unlockPixmap();
            return ready;
        }, WAIT_MS));
        // A picture that has just arrived, however long the first took to be shown.
        CameraSession::funcFrame(window->cameraSession(), frame.data(), 640, 480);
        const int before = log->document()->blockCount();
        child<QPushButton>("pushButtonSnapshot")->click();
        const QString fresh = child<QLabel>("labelSaveInfo")->text();
        QCOMPARE(logLine(log, before), "Snapshot - " + fresh);
        QVERIFY(!logLineIsRed(log, before));

        QTest::qWait(1500);   // no picture meanwhile
        child<QPushButton>("pushButtonSnapshot")->click();
        const QString old = child<QLabel>("labelSaveInfo")->text();
        QVERIFY(old != fresh);
        const QRegularExpression line("^Snapshot - " + QRegularExpression::escape(old) + " \\(picture (\\d+\\.\\d) s old\\)$");
        const auto match = line.match(logLine(log, before + 1));
        QVERIFY2(match.hasMatch(), qPrintable(logLine(log, before + 1)));
        QVERIFY(match.captured(1).toDouble() >= 1.5);
        QVERIFY(logLineIsRed(log, before + 1));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }

    // "Open" hands the folder to the desktop as a local file, never as a URL text.
    void openFolderAsLocalFile()
    {
        newWindow();
        QList<QUrl> opened;
        UrlCatcher catcher(&opened);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        const QString folder = QDir::current().filePath("a b#c?d");
        QVERIFY(QDir().mkpath(folder));
        child<QLineEdit>("lineEditFolder")->setText(folder);
        child<QPushButton>("pushButtonFolderOpen")->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened[0].isLocalFile());
        QCOMPARE(opened[0].toLocalFile(), folder);
    }

    // Downloads against the scripted camera: progress lines, the question,
    // the update command or "Update canceled"; an acknowledgement error
    // stops the transfer without a question.
    void downloads_data()
    {
        QTest::addColumn<bool>("firmware");
        QTest::addColumn<int>("errorAtBlock");
        QTest::addColumn<bool>("yes");
        QTest::newRow("firmware, yes") << true << -1 << true;
        QTest::newRow("firmware, no") << true << -1 << false;
        QTest::newRow("firmware, ack error") << true << 1 << false;
        QTest::newRow("coefficients, yes") << false << -1 << true;
    }

    void downloads()
    {
        QFETCH(bool, firmware);
        QFETCH(int, errorAtBlock);
        QFETCH(bool, yes);
        newWindow();
        QVERIFY(connectWindow(QStringLiteral("127.0.0.1")));
        camera->ackErrorAtBlock = errorAtBlock;

        const QString path = QDir::current().filePath(firmware ? "image.bin" : "coeff.txt");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (firmware)
                file.write(QByteArray(1300, 'x'));
            else
                file.write("-1\n300\n7\n" + QByteArray("0\n").repeated(42));
        }
        const int total = firmware ? 1300 : 90;
        const int before = log->document()->blockCount();
        const int packetsBefore = camera->packets.size();
        chooseFile(path);
        if (errorAtBlock < 0)
            answerQuestion(yes ? QMessageBox::Yes : QMessageBox::No);
        child<QPushButton>(firmware ? "pushButtonFWDownload" : "pushButtonCoeffDownload")->click();
        const QString start = firmware ? QStringLiteral("F/W Download Start") : QStringLiteral("Coeff Download Start");
        // The stream's own line (no RTSP server here) comes when the video
        // thread gets to it, so it may fall before or after the start line.
        const QString streamLine = QStringLiteral("RTSP unreachable - check the address and port 554");
        QStringList lines = logLines(log, before);
        lines.removeAll(streamLine);
        QVERIFY2(!lines.isEmpty(), "nothing logged");
        QCOMPARE(lines.first(), start);

        const QString end = errorAtBlock < 0 ? QStringLiteral("Download done (%1/%1)").arg(total)
                                             : QStringLiteral("Download stopped (512/%1)").arg(total);
        QVERIFY(QTest::qWaitFor([&] { return logLines(log, before).contains(end); }, WAIT_MS));
        lines = logLines(log, before);
        const int endAt = lines.indexOf(end);
        const int startAt = lines.indexOf(start);
        QVERIFY(lines.mid(startAt + 1, endAt - startAt - 1).contains(QStringLiteral("Downloading (%1/%2)").arg(errorAtBlock < 0 ? total : 512).arg(total)));
        QCOMPARE(logLineIsRed(log, before + endAt), errorAtBlock >= 0);

        const unsigned short update = firmware ? 0xA010 : 0xB010;
        if (errorAtBlock >= 0 || !yes) {
            QTest::qWait(300);
            for (int i = packetsBefore; i < camera->packets.size(); ++i)
                QVERIFY(camera->packets[i].cmd != update);
            if (errorAtBlock < 0)
                QVERIFY(QTest::qWaitFor([&] { return logLines(log, before).contains("Update canceled"); }, WAIT_MS));
            else
                QVERIFY(!logLines(log, before).contains("Update canceled"));
            return;
        }
        QVERIFY(QTest::qWaitFor([&] {
            for (int i = packetsBefore; i < camera->packets.size(); ++i)
                if (camera->packets[i].cmd == update && camera->packets[i].param == 1)
                    return true;
            return false;
        }, WAIT_MS));
    }

    // Files that cannot be sent: a red line that says why, nothing leaves.
    void downloadRefusesOversizedFirmware()
    {
        newWindow();
        const QString path = QDir::current().filePath("huge.bin");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(32 * 1024 * 1024 + 1));
        }
        const int before = log->document()->blockCount();
        chooseFile(path);
        child<QPushButton>("pushButtonFWDownload")->click();
        QCOMPARE(log->document()->blockCount(), before + 1);
        QVERIFY(logLine(log, before).contains("32 MiB"));
        QVERIFY(logLineIsRed(log, before));
    }

    // With the link down the start fails in red; a cancelled dialog does nothing.
    void downloadStartFailsWithoutLink()
    {
        newWindow();
        const QString path = QDir::current().filePath("small.bin");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("abc");
        }
        int before = log->document()->blockCount();
        chooseFile(path);
        child<QPushButton>("pushButtonFWDownload")->click();
        QCOMPARE(logLines(log, before), QStringList{"F/W Download Start Failed"});
        QVERIFY(logLineIsRed(log, before));

        before = log->document()->blockCount();
        whenShown<QFileDialog>([](QFileDialog *dlg) { dlg->reject(); });
        child<QPushButton>("pushButtonCoeffDownload")->click();
        QCOMPARE(log->document()->blockCount(), before);
    }
};

QTEST_MAIN(TestLiveWindow)
#include "tst_livewindow.moc"
