/*
 * Runs the main window of a thermal camera client: Connect logs in, opens the RTSP picture through
 * the Vantor grabber and a TCP control link through SorvikTCP, and the form's Set buttons turn
 * into command and parameter pairs of unsigned shorts sent over that link. Video frames reach
 * funcFrame, are scaled to twice the frame size into displayBuffer and handed to the display
 * widget. Status frames reach funcDataRx, pass the StatusBacklog and arrive in slotDataRx on the
 * window's thread, which fills the tables, feeds the temperature graph, logs area alarms and
 * drives the read-back chain that Connect starts. GrabberStateRelay carries the grabber's stream
 * and record state changes to the window's thread in the same way. Every command and most events
 * end as a line in the log pane through writeLog, and widget values and the remembered login are
 * read from the settings file at construction and written back in the destructor.
 */
#include "SorvikDlg.h"
#include "ui_SorvikDlg.h"

#include "BilinearResizer.h"
#include "CameraAddress.h"
#include "CommandParams.h"
#include "CredentialCipher.h"
#include "DarkStyle.h"
#include "DownloadFiles.h"
#include "FrameSize.h"
#include "KeepAwake.h"
#include "LogInDlg.h"
#include "LogLines.h"
#include "ROIDlg.h"
#include "SaveFileName.h"
#include "StatusBacklog.h"
#include "StatusDecoding.h"
#include "StreamLocation.h"
#include "StreamStateText.h"
#include "TarnImageControl.h"
#include "TarnImageDisplay.h"
#include "TemperatureDlg.h"
#include "Vantor.h"
#include "WindowSettings.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>

// These three keep Qt's default level, so their qCDebug lines print unless QT_LOGGING_RULES turns
// them off.
Q_LOGGING_CATEGORY(lcWindow, "sorvik.window")
Q_LOGGING_CATEGORY(lcSettings, "sorvik.settings")
Q_LOGGING_CATEGORY(lcConnect, "sorvik.connect")
// Per status frame and per video frame: off unless QT_LOGGING_RULES turns them on.
Q_LOGGING_CATEGORY(lcStatusFrames, "sorvik.status.frames", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFrames, "sorvik.video.frames", QtWarningMsg)

namespace {

const char *const WINDOW_TITLE = "Sorvik v1.1";
// Four groups of up to three optional digits with a space as the blank character;
// cameraAddressText later turns the masked text into the address that is used.
const char *const IP_INPUT_MASK = "000.000.000.000; ";

// The display buffer always holds at least this picture (twice 640 x 512).
constexpr int DISPLAY_BUFFER_WIDTH = 1280;
// 1280 x 1024 pixels is 1,310,720, the same as 4 x 640 x 512, so a 640 x 512 camera never needs a
// larger buffer.
constexpr int DISPLAY_BUFFER_HEIGHT = 1024;
// Bytes per pixel; the buffer size, the resizer call and both setImgBuf calls all use this count.
constexpr int DISPLAY_CHANNELS = 3;
// Upper bound only: a smaller system font is left as it is.
constexpr qreal PANEL_FONT_POINTS = 8.0;
// Each tick of the download timer reads the link's sent size once, so progress lines come at most
// this often.
constexpr int PROGRESS_INTERVAL_MS = 10;
// How often the window checks that the camera still holds the control link.
constexpr int LINK_WATCH_INTERVAL_MS = 250;
// Status frames that may wait for the GUI thread: a tenth of a second of a
// 1,000-frame flood, seconds of a camera at its normal rate.
constexpr int STATUS_BACKLOG_FRAMES = 100;

// The camera's command codes of the form's Set buttons, and their fixed
// parameters. Data Tx Mode (kCmdDataTxMode) and the download commands are
// named with the status decoding and the download code.
constexpr unsigned short CMD_IMAGE_OPERATION = 0x2012;
// Mirror, flip and invert take 1 for on and 0 for off through sendCheck.
constexpr unsigned short CMD_IMAGE_MIRROR = 0x2022;
constexpr unsigned short CMD_IMAGE_FLIP = 0x2023;
constexpr unsigned short CMD_IMAGE_INVERT = 0x2024;
constexpr unsigned short CMD_CALI_EXECUTE = 0x2030;
constexpr unsigned short CMD_CALI_MODE = 0x2031;
constexpr unsigned short CMD_CALI_INTERVAL = 0x2032;
constexpr unsigned short CMD_AGC_MODE = 0x2100;
constexpr unsigned short CMD_AGC_ADAPT_FRAME = 0x2101;
constexpr unsigned short CMD_AGC_MIN_TEMP = 0x2102;
constexpr unsigned short CMD_AGC_MAX_TEMP = 0x2103;
constexpr unsigned short CMD_IDE_LEVEL = 0x2110;
constexpr unsigned short CMD_COLOR_PALETTE = 0x2113;
// Used both by the Parameter Set button, with the combo's index, and by Param Save, with
// PARAMETER_SET_UPDATE.
constexpr unsigned short CMD_PARAMETER_SET = 0x21B0;
// Takes ZOOM_IN or ZOOM_OUT while the button is held; CMD_ZOOM_STOP ends the move on release.
constexpr unsigned short CMD_ZOOM_MOVE = 0x2200;
constexpr unsigned short CMD_FOV = 0x2201;
constexpr unsigned short CMD_ZOOM_POSITION = 0x2203;
constexpr unsigned short CMD_ZOOM_STOP = 0x2204;
constexpr unsigned short CMD_ZOOM_STOP_AND_AF = 0x2205;
// Takes FOCUS_FAR or FOCUS_NEAR; CMD_FOCUS_STOP ends the move on release.
constexpr unsigned short CMD_FOCUS_MOVE = 0x2210;
constexpr unsigned short CMD_FOCUS_POSITION = 0x2212;
constexpr unsigned short CMD_FOCUS_STOP = 0x2213;
constexpr unsigned short CMD_AF_EXECUTE = 0x2220;
constexpr unsigned short CMD_AF_FOCUS_OFFSET = 0x2221;
// Takes a bit mask of the INFO_ flags below, one bit per overlay check box.
constexpr unsigned short CMD_INFO_DISPLAY = 0x2300;
constexpr unsigned short CMD_TEMP_USER_OFFSET = 0x2301;
constexpr unsigned short CMD_EMISSIVITY = 0x2302;

constexpr unsigned short PARAMETER_SET_UPDATE = 2;   // "Param Save": the "2:Update" action
constexpr unsigned short ZOOM_IN = 1;
constexpr unsigned short ZOOM_OUT = 2;
constexpr unsigned short FOCUS_FAR = 1;    // "+"
constexpr unsigned short FOCUS_NEAR = 0;   // "-"
constexpr unsigned short FOV_WIDE = 1;
constexpr unsigned short FOV_MEDIUM = 2;
constexpr unsigned short FOV_NARROW = 3;
// Bits combine: temperature and centre mark checked give 1 | 4 = 5.
constexpr unsigned short INFO_TEMP = 1u << 0;
constexpr unsigned short INFO_COLOR_BAR = 1u << 1;
constexpr unsigned short INFO_CENTER_MARK = 1u << 2;
constexpr unsigned short INFO_MIN_MAX_MARK = 1u << 3;
// Emissivity and the temperature offset travel in hundredths.
constexpr double HUNDREDTHS = 100.0;

// A line edit named as a member of the Ui struct, so one static table can give validators to
// whichever window's ui it is applied to.
struct IntField {
    QLineEdit *Ui::SorvikDlg::*edit;
    int bottom;
    int top;
};

} // namespace

// The grabber and link exist before any widget so that Connect and the destructor can always call
// them.
SorvikDlg::SorvikDlg(QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::SorvikDlg),
      grabber(new Vantor),
      link(new SorvikTCP),
      frameResizer(std::make_unique<BilinearResizer>()),
      statusBacklog(std::make_unique<StatusBacklog>(STATUS_BACKLOG_FRAMES))
{
    // Parented to the window, so it is deleted with it and needs no delete in the destructor.
    roiDlg = new ROIDlg(this);
    captureShortcut = new QShortcut(this);
    // Created without a parent; the destructor deletes it.
    progressTimer = new QTimer;
    linkWatchTimer = new QTimer(this);
    linkWatchTimer->setInterval(LINK_WATCH_INTERVAL_MS);
    // Held for the window's whole life and released first in the destructor.
    keepAwake = std::make_unique<KeepAwake>(tr("Watching the live camera picture"));

    // Every use of ui below needs the widgets this creates.
    ui->setupUi(this);
    // The fixed-width control panel was laid out for an 8-point interface
    // font; a larger default would push its right column out of view.
    QFont panelFont = ui->scrollAreaWidgetContents->font();
    if (panelFont.pointSizeF() > PANEL_FONT_POINTS) {
        panelFont.setPointSizeF(PANEL_FONT_POINTS);
        ui->scrollAreaWidgetContents->setFont(panelFont);
    }
    // Applied after the font clamp; the style sheet does not set the panel's point size back.
    setStyleSheet(darkStyleSheet());
    // The port field is 40 pixels wide; the theme's side padding would hide
    // the first digit of a five-digit port.
    ui->lineEditPort->setStyleSheet(QStringLiteral("QLineEdit { padding-left: 0px; padding-right: 0px; }"));
    setWindowTitle(QString::fromLatin1(WINDOW_TITLE));

    // Default connection type: a writeLog emitted on another thread, such as from showFrame, is
    // queued to the window's thread before slotWriteLog touches the log widget.
    connect(this, &SorvikDlg::writeLog, this, &SorvikDlg::slotWriteLog);
    connect(progressTimer, &QTimer::timeout, this, &SorvikDlg::slotTimerUpdateProgress);
    connect(linkWatchTimer, &QTimer::timeout, this, &SorvikDlg::watchLink);

    // Settings fill the widgets before setupImageAndFields adds validators, and a validator does
    // not recheck text already in its field; sendCmdLineEdit passes the validator's range along
    // when the value is sent.
    loadSettings();
    setupImageAndFields();
    setupStatusTables();

    // Registering the type lets sDataRx travel through the queued connection that signalDataRx
    // takes when emitted off the window's thread.
    qRegisterMetaType<sDataRx>("sDataRx");
    connect(this, &SorvikDlg::signalDataRx, this, &SorvikDlg::slotDataRx);

    // realWidth and realHeight are already known here; the display buffer was sized from them just
    // above.
    emit writeLog(QStringLiteral("Image Size - %1x%2").arg(realWidth).arg(realHeight), false);

    // Window context: Ctrl+C captures while any widget of this window has focus, including the
    // line edits, whose own copy shortcut it can take over.
    captureShortcut->setKey(QKeySequence(Qt::CTRL + Qt::Key_C));
    captureShortcut->setContext(Qt::WindowShortcut);
    connect(captureShortcut, &QShortcut::activated, this, &SorvikDlg::captureToClipboard);

    ui->mainDisplay->setFitMode(TarnImageDisplay::FIT_WHOLE, false);
    // Last step, so any state change the grabber reports already finds the log pane and
    // connections in place.
    watchVideo();
}

SorvikDlg::~SorvikDlg()
{
    // Released before the link and grabber are torn down.
    keepAwake.reset();
    // Both are stopped before saveSettings and the deletes, so no callback reaches the window
    // while it is being taken apart.
    link->destroy();
    grabber->destroy();
    // Runs in the destructor body, while the child widgets that saveSettings finds by object name
    // still exist.
    saveSettings();

    // Deleting ui frees only the generated struct; the widgets it points to are children of the
    // window and go with it.
    delete grabber;
    delete link;
    delete ui;
    delete progressTimer;
    delete captureShortcut;
}

TarnImageDisplay *SorvikDlg::mainDisplay() const
{
    return ui->mainDisplay;
}

QString SorvikDlg::saveFolder() const
{
    return ui->lineEditFolder->text();
}

// ---------------------------------------------------------------- settings

void SorvikDlg::loadSettings()
{
    // A relative file name, so the INI file is the one in the working folder.
    QSettings settings(QString::fromLatin1(WindowSettings::FILE_NAME), QSettings::IniFormat);
    // The field list depends on the working folder; each field names a widget by object name and
    // the kind of value it holds.
    const auto fields = WindowSettings::loadOrder(QDir::currentPath());
    for (const WindowSettings::Field &field : fields) {
        const QVariant value = WindowSettings::read(settings, field);
        switch (field.kind) {
        case WindowSettings::KIND_TEXT:
            // A field whose widget is missing or of another type is skipped and its stored value
            // ignored.
            if (auto *edit = findChild<QLineEdit *>(field.key))
                edit->setText(value.toString());
            break;
        case WindowSettings::KIND_INDEX:
            if (auto *combo = findChild<QComboBox *>(field.key))
                combo->setCurrentIndex(value.toInt());
            break;
        case WindowSettings::KIND_INT:
            if (auto *spin = findChild<QSpinBox *>(field.key))
                spin->setValue(value.toInt());
            break;
        case WindowSettings::KIND_BOOL:
            if (auto *check = findChild<QCheckBox *>(field.key))
                check->setChecked(value.toBool());
            break;
        }
    }

    // The ID is stored as plain text; only the password goes through CredentialCipher.
    loginId = settings.value(QLatin1String(WindowSettings::LOGIN_ID_KEY)).toString();
    // The same configured key must be used for decoding here and for encoding in saveSettings, or
    // the stored password reads back wrong.
    CredentialCipher cipher(CredentialCipher::configuredKey());
    loginPw = cipher.decodeText(settings.value(QLatin1String(WindowSettings::LOGIN_PW_KEY)).toString());
}

void SorvikDlg::saveSettings()
{
    QSettings settings(QString::fromLatin1(WindowSettings::FILE_NAME), QSettings::IniFormat);
    // The save order can differ from the load order; both come from WindowSettings for the same
    // folder.
    const auto fields = WindowSettings::saveOrder(QDir::currentPath());
    for (const WindowSettings::Field &field : fields) {
        QVariant value;
        switch (field.kind) {
        case WindowSettings::KIND_TEXT:
            if (auto *edit = findChild<QLineEdit *>(field.key))
                value = edit->text();
            break;
        case WindowSettings::KIND_INDEX:
            if (auto *combo = findChild<QComboBox *>(field.key))
                value = combo->currentIndex();
            break;
        case WindowSettings::KIND_INT:
            if (auto *spin = findChild<QSpinBox *>(field.key))
                value = spin->value();
            break;
        case WindowSettings::KIND_BOOL:
            if (auto *check = findChild<QCheckBox *>(field.key))
                value = check->isChecked();
            break;
        }
        // A field with no matching widget leaves value invalid, so its earlier entry in the file
        // is kept rather than overwritten.
        if (value.isValid())
            settings.setValue(field.key, value);
    }

    settings.setValue(QLatin1String(WindowSettings::LOGIN_ID_KEY), loginId);
    CredentialCipher cipher(CredentialCipher::configuredKey());
    settings.setValue(QLatin1String(WindowSettings::LOGIN_PW_KEY), cipher.encodeText(loginPw));
    // sync writes now so that status reports a failed write; the failure is only traced, never
    // shown.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCDebug(lcSettings) << "could not write" << settings.fileName();
}

// ---------------------------------------------------------------- set-up

void SorvikDlg::setupImageAndFields()
{
    // Frames are shown at twice the frame size; the buffer is never smaller
    // than the 1280 x 1024 picture handed over here.
    const qint64 frameArea = 4 * qint64(std::max(realWidth, 0)) * std::max(realHeight, 0);
    // A 1024 x 768 frame gives 4 x 786,432 = 3,145,728 pixels, above the 1,310,720 minimum, so the
    // buffer becomes 9,437,184 bytes; a zero or negative size is clamped to 0 and leaves the
    // minimum.
    const qint64 pixels = std::max<qint64>(qint64(DISPLAY_BUFFER_WIDTH) * DISPLAY_BUFFER_HEIGHT, frameArea);
    // Zero-filled, so the first picture shown before any frame arrives is black.
    displayBuffer.assign(size_t(pixels) * DISPLAY_CHANNELS, 0);
    // Shown at the fixed minimum size until showFrame hands over the real target size.
    ui->mainDisplay->image().setImgBuf(displayBuffer.data(), DISPLAY_BUFFER_WIDTH,
                                       DISPLAY_BUFFER_HEIGHT, DISPLAY_CHANNELS, false);
    // Wheel zoom reports back through signalZoom, which keeps the zoom field and lastZoom current.
    ui->mainDisplay->enableMouseZoom(true);
    ui->mainDisplay->enableMouseTranslate(true);
    connect(ui->mainDisplay, &TarnImageDisplay::signalZoom, this, &SorvikDlg::slotZoom);

    ui->lineEditIP->setInputMask(QString::fromLatin1(IP_INPUT_MASK));
    ui->tabWidget->setCurrentIndex(0);

    // The -32768 to 32767 fields cover the range of a signed 16-bit value, which fits the 16-bit
    // command parameter.
    static const IntField intFields[] = {
        {&Ui::SorvikDlg::lineEditCaliInterval, 10, 600},
        {&Ui::SorvikDlg::lineEditAGCAdaptFrame, 5, 60},
        {&Ui::SorvikDlg::lineEditAGCMinTemp, -32768, 32767},
        {&Ui::SorvikDlg::lineEditAGCMaxTemp, -32768, 32767},
        {&Ui::SorvikDlg::lineEditIDELevel, 0, 30},
        {&Ui::SorvikDlg::lineEditZoomPosition, -32768, 32767},
        {&Ui::SorvikDlg::lineEditFocusPosition, -32768, 32767},
        {&Ui::SorvikDlg::lineEditAFFocusOffset, -32768, 32767},
    };
    for (const IntField &field : intFields) {
        QLineEdit *edit = ui->*field.edit;
        auto *validator = new QIntValidator(field.bottom, field.top, edit);
        // C locale: digits only, with no system-specific group separators accepted.
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
    }

    // Two decimals in standard notation with the C locale, so "1e-1" is refused and the decimal
    // point is always '.'.
    auto decimal = [](QLineEdit *edit, double bottom, double top) {
        auto *validator = new QDoubleValidator(bottom, top, 2, edit);
        validator->setNotation(QDoubleValidator::StandardNotation);
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
    };
    decimal(ui->lineEditEmissivity, 0.9, 1.0);
    // Scaled by HUNDREDTHS these ends become -32768 and 32767, the same signed 16-bit range as the
    // integer fields.
    decimal(ui->lineEditTempUserOffset, -327.68, 327.67);
}

void SorvikDlg::setupStatusTables()
{
    // Builds a read-only two-column table: the label in column 0 and an empty value item in column
    // 1.
    auto build = [this](QTableWidget *table, const QStringList &labels, int width0, int width1) {
        table->setColumnCount(2);
        table->setRowCount(labels.size());
        for (int row = 0; row < labels.size(); ++row) {
            table->setItem(row, 0, new QTableWidgetItem(labels.at(row)));
            // The empty item must exist now: showStatus only updates items that item() returns and
            // never creates them.
            table->setItem(row, 1, new QTableWidgetItem(QString()));
        }
        table->setHorizontalHeaderLabels({tr("Packet"), tr("Data")});
        // One empty header per row hides the default row numbers.
        QStringList rowHeaders;
        for (int row = 0; row < labels.size(); ++row)
            rowHeaders << QString();
        table->setVerticalHeaderLabels(rowHeaders);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setColumnWidth(0, width0);
        table->setColumnWidth(1, width1);
    };
    // Row order follows statusRowLabels, which showStatus relies on when it matches statusRowTexts
    // to rows by index.
    build(ui->tableWidgetDataRx, statusRowLabels(), 80, 75);
    build(ui->tableWidgetDataRxRaw, rawRowLabels(), 65, 90);
}

// ---------------------------------------------------------------- log pane

void SorvikDlg::slotWriteLog(QString str, bool bError)
{
    // Runs on the window's thread only; writeLog emitted elsewhere is queued here.
    QTextEdit *view = ui->textEditLog;
    QScrollBar *bar = view->verticalScrollBar();
    // Checked before appending: only a view already at its end follows new lines, so an operator
    // reading earlier lines is not scrolled away.
    const bool atEnd = bar->value() == bar->maximum();
    LogLines::append(view->document(), LogLines::stamp(QTime::currentTime()) + str, bError);
    // Trimming after appending keeps the document from growing without end.
    LogLines::trim(view->document());
    if (atEnd)
        bar->setValue(bar->maximum());
}

// ---------------------------------------------------------------- commands

bool SorvikDlg::sendCmd(unsigned short cmd, unsigned short param)
{
    // Every command, sent or not, leaves a log line; a failed send is logged as an error.
    const bool ok = link->sendCmd(cmd, param);
    emit writeLog(sendCmdLogLine(cmd, param, ok), !ok);
    return ok;
}

bool SorvikDlg::sendCmdLineEdit(unsigned short cmd, QLineEdit *edit, double scale)
{
    LineEditParam p;
    // A scale of 0 selects the integer path; the Set buttons pass 0 for whole-number fields and
    // HUNDREDTHS for the two decimal fields.
    if (scale == 0.0) {
        std::optional<IntRange> range;
        // The range comes from the field's own validator, so the limits set in setupImageAndFields
        // are the ones applied when sending.
        if (auto *v = qobject_cast<const QIntValidator *>(edit->validator()))
            range = IntRange{v->bottom(), v->top()};
        p = lineEditIntegerParam(edit->text(), range);
    } else {
        std::optional<DecimalRange> range;
        if (auto *v = qobject_cast<const QDoubleValidator *>(edit->validator()))
            range = DecimalRange{v->bottom(), v->top(), v->decimals()};
        p = lineEditDecimalParam(edit->text(), scale, range);
    }
    // The helper may hand back normalized text; writing it into the field shows the operator the
    // value that was actually sent.
    if (p.rewrite)
        edit->setText(p.text);
    return sendCmd(cmd, p.param);
}

bool SorvikDlg::sendCmdCombo(unsigned short cmd, QComboBox *combo, int base)
{
    // comboParam turns the index into the parameter using base; the Set buttons below all pass a
    // base of 0.
    return sendCmd(cmd, comboParam(combo->currentIndex(), base));
}

bool SorvikDlg::sendCmdDoubleSpin(unsigned short cmd, QDoubleSpinBox *spin, double scale)
{
    return sendCmd(cmd, doubleSpinParam(spin->value(), scale));
}

bool SorvikDlg::sendCmdSpin(unsigned short cmd, QSpinBox *spin)
{
    return sendCmd(cmd, spinParam(spin->value()));
}

// ---------------------------------------------------------------- connection

void SorvikDlg::on_pushButtonConnect_clicked()
{
    // Pre-filled with the remembered ID and password, which are empty when none was kept.
    LogInDlg login(this, loginId, loginPw);
    // Cancelling the dialog changes nothing, not even the remembered login.
    if (login.exec() != QDialog::Accepted)
        return;

    const QString id = login.loginId;
    const QString pw = login.loginPw;
    // Without "remember", the stored login is cleared, so saveSettings writes empty values.
    if (login.rememberLogin) {
        loginId = id;
        loginPw = pw;
    } else {
        loginId.clear();
        loginPw.clear();
    }

    // Vantor::init would restart the stream under a running recording.
    if (ui->pushButtonRecord->isChecked())
        ui->pushButtonRecord->setChecked(false);

    // The password stays out of every trace.
    qCDebug(lcConnect) << "login" << percentEncode(id)
                       << (pw.isEmpty() ? "without password" : "with password");

    // Kept in members for the log lines of watchLink and the connect messages.
    cameraAddress = cameraAddressText(ui->lineEditIP->text());
    // Text that is not a number gives port 0.
    cameraPort = ui->lineEditPort->text().toInt(nullptr, 10);
    streamChannel = ui->comboBoxChannel->currentIndex();

    // This location carries the credentials and goes only to the grabber; the one logged below is
    // built without them.
    const QString location = streamLocation(cameraAddress, streamChannel, id, pw);
    const QString shownLocation = streamLocation(cameraAddress, streamChannel);

    // Resetting the last reported state lets streamStateLogLine report this stream's first failure
    // even if it matches the previous one.
    reportedStream = VantorStreamState();   // a new stream: its first failure is news again
    // The window itself is the user pointer funcFrame casts back; the cache size comes from the
    // spin box.
    const bool rtspOk = grabber->init(location.toUtf8().constData(), this, &SorvikDlg::funcFrame,
                                      ui->spinBoxCacheSize->value(), nullptr);
    emit writeLog(QStringLiteral("Init(RTSP) - ") + (rtspOk ? QStringLiteral("Success") : QStringLiteral("Failed")),
                  !rtspOk);
    emit writeLog(QStringLiteral(" - ") + shownLocation, !rtspOk);

    // Again the window is the user pointer, this time for funcDataRx.
    const bool tcpOk = link->init(cameraAddress.toLocal8Bit().constData(), cameraPort, this,
                                  &SorvikDlg::funcDataRx);
    emit writeLog(QStringLiteral("Init(TCP) - ") + (tcpOk ? QStringLiteral("Success") : QStringLiteral("Failed")),
                  !tcpOk);
    emit writeLog(QStringLiteral(" - ") + cameraAddress + QStringLiteral(":%1").arg(cameraPort), !tcpOk);
    // watchLink acts only while linkUp is true, so a link that never opened is not reported as
    // lost.
    linkUp = tcpOk;
    if (tcpOk)
        linkWatchTimer->start();
    else
        linkWatchTimer->stop();

    // Sent whatever the outcome of the TCP init; a failed send shows in the log as an error line.
    sendCmd(kCmdDataTxMode, 1);
    // The next status frame to reach slotDataRx copies the camera's settings into the controls.
    controlsRefreshPending = true;
}

// ---------------------------------------------------------------- library callbacks

void SorvikDlg::funcDataRx(void *user, const sDataRx &data)
{
    // Logged under lcStatusFrames, which prints nothing below warnings unless the rules enable it.
    qCDebug(lcStatusFrames) << "funcDataRx";
    auto *window = static_cast<SorvikDlg *>(user);
    // When the backlog is full the frame is dropped here, before any copy or signal; slotDataRx
    // reports the count later.
    if (!window->statusBacklog->admit())
        return;   // the window is behind: counted, reported on the GUI thread
    const sDataRx copy = data;   // the link reuses its buffer after the call
    // The copy is passed by value, so a queued signal carries its own data.
    emit window->signalDataRx(copy);
}

void SorvikDlg::watchLink()
{
    // Polled every 250 ms; nothing happens while the link was never up or is still connected.
    if (!linkUp || link->isConnected())
        return;
    // The timer stops and linkUp falls, so a lost link is logged once until Connect starts
    // watching again.
    linkUp = false;
    linkWatchTimer->stop();
    emit writeLog(QStringLiteral("Control link lost - %1:%2 (Connect to reconnect)").arg(cameraAddress).arg(cameraPort),
                  true);
}

void SorvikDlg::funcFrame(void *user, void *frame, int width, int height)
{
    // The user pointer is the window passed to grabber->init in on_pushButtonConnect_clicked.
    static_cast<SorvikDlg *>(user)->showFrame(static_cast<const unsigned char *>(frame), width, height);
}

void SorvikDlg::showFrame(const unsigned char *frame, int width, int height)
{
    // A 640 x 512 camera gives a 1280 x 1024 target whatever size the stream frame has.
    const int targetWidth = 2 * realWidth;
    const int targetHeight = 2 * realHeight;
    // The resizer is given the buffer size and refuses a frame whose target would not fit; that
    // frame is dropped with a trace.
    if (!frameResizer->resize(frame, width, height, displayBuffer.data(), displayBuffer.size(),
                              targetWidth, targetHeight, DISPLAY_CHANNELS)) {
        qCDebug(lcFrames) << "frame not shown" << width << height << "->" << targetWidth << targetHeight;
        return;
    }
    // The display is told the current target size each frame, replacing the fixed size set at
    // start-up.
    ui->mainDisplay->image().setImgBuf(displayBuffer.data(), targetWidth, targetHeight,
                                       DISPLAY_CHANNELS, false);

    // Relaxed atomics, since only this method writes the pair and the values only decide whether
    // to log a change.
    const int oldWidth = displayWidth.load(std::memory_order_relaxed);
    const int oldHeight = displayHeight.load(std::memory_order_relaxed);
    // The first shown frame always logs a change from the sizes these held before.
    if (oldWidth != targetWidth || oldHeight != targetHeight) {
        emit writeLog(QStringLiteral("RTSP Video Format Changed (%1x%2 -> %3x%4)")
                          .arg(oldWidth)
                          .arg(oldHeight)
                          .arg(targetWidth)
                          .arg(targetHeight),
                      false);
        displayWidth.store(targetWidth, std::memory_order_relaxed);
        displayHeight.store(targetHeight, std::memory_order_relaxed);
    }
}

// ---------------------------------------------------------------- video state

namespace {

// Hands the grabber's state changes from its video thread to the window's
// thread; a change still queued when the window goes is dropped with it.
class GrabberStateRelay : public VantorListener
{
public:
    using StreamHandler = std::function<void(const VantorStreamState &)>;
    using RecordHandler = std::function<void(const VantorRecordState &)>;
    // receiver is the context object of the queued calls; the handlers run on its thread.
    GrabberStateRelay(QObject *receiver, StreamHandler onStream, RecordHandler onRecord)
        : receiver(receiver), onStream(std::move(onStream)), onRecord(std::move(onRecord))
    {
    }
    void streamStateChanged(const VantorStreamState &state) override
    {
        // The handler and the state are copied into the call, so nothing refers to the caller's
        // state after it returns.
        QMetaObject::invokeMethod(receiver, [handler = onStream, state] { handler(state); },
                                  Qt::QueuedConnection);
    }
    void recordStateChanged(const VantorRecordState &state) override
    {
        QMetaObject::invokeMethod(receiver, [handler = onRecord, state] { handler(state); },
                                  Qt::QueuedConnection);
    }

private:
    QObject *receiver;
    StreamHandler onStream;
    RecordHandler onRecord;
};

} // namespace

// Read straight from the grabber, not from reportedStream.
VantorStreamState SorvikDlg::streamState() const
{
    return grabber->streamState();
}

void SorvikDlg::watchVideo()
{
    // The window is the receiver, so queued state changes run on the window's thread and are
    // dropped if the window is gone.
    videoListener = std::make_unique<GrabberStateRelay>(
        this, [this](const VantorStreamState &state) { showStreamState(state); },
        [this](const VantorRecordState &state) { showRecordState(state); });
    // The window owns the listener through videoListener; the grabber gets only its raw pointer.
    grabber->setListener(videoListener.get());
}

void SorvikDlg::showStreamState(const VantorStreamState &state)
{
    qCDebug(lcWindow) << "stream state" << int(state.state) << state.width << state.height
                      << state.framesPerSecond << state.reason;
    // The line is judged against the last reported state before that state is replaced.
    const StreamLogLine line = streamStateLogLine(reportedStream, state);
    // Connecting states are not kept, so a retry that fails again in the same way still compares
    // with the last real state and stays quiet.
    if (state.state != VantorStream::Connecting)
        reportedStream = state;
    // An empty text means the change is not worth a log line.
    if (!line.text.isEmpty())
        emit writeLog(line.text, line.error);
}

void SorvikDlg::showRecordState(const VantorRecordState &state)
{
    // Only the recording the button shows, ended by itself, is news: the
    // operator's own stop has already been logged.
    if (state.recording || state.ended == VantorRecordEnd::None || !ui->pushButtonRecord->isChecked()
        || QFileInfo(QString::fromUtf8(state.path)).fileName() != lastRecordName)
        return;
    const StreamLogLine line = recordEndLogLine(state, lastRecordName);
    emit writeLog(line.text, line.error);
    // The grabber is told to stop as well, the same step the Record Stop button takes.
    grabber->recordStop();
    // Blocking the button's signals keeps toggled(false) from running the stop branch, which would
    // log a second "Record Stop" and call recordStop again.
    const QSignalBlocker blocker(ui->pushButtonRecord);
    ui->pushButtonRecord->setChecked(false);
    ui->pushButtonRecord->setText(tr("Record Start"));
}

// ---------------------------------------------------------------- status

void SorvikDlg::slotDataRx(sDataRx data)
{
    // With newer frames already queued behind this one, the tables and lens
    // fields skip it: they show the newest frame, and a burst costs one
    // refresh instead of one per frame. Everything else takes every frame.
    const bool newerQueued = statusBacklog->release();
    // takeDropped empties the count; counts taken within a second of the last warning are consumed
    // without one.
    if (const int dropped = statusBacklog->takeDropped()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A negative time means no warning yet, so the first drop is always reported; later ones
        // at most once a second.
        if (lastDropReportMs < 0 || now - lastDropReportMs >= 1000) {
            lastDropReportMs = now;
            qCWarning(lcStatusFrames) << "status frames dropped:" << dropped << "(more than"
                                      << statusBacklog->limit() << "waiting)";
        }
    }
    // Only the display is skipped for older frames; the graph, alarms and read-back below still
    // see every frame.
    if (!newerQueued)
        showStatus(data);

    // seriesReady stays false until the dialog's series exist, so no value is added to a missing
    // series.
    if (temperatureDlg && temperatureDlg->seriesReady()) {
        const auto values = graphTemperatures(data);
        for (int i = 0; i < int(values.size()); ++i)
            temperatureDlg->addValue(i, values[size_t(i)]);
        // Closes one sample after all series got their value for this frame.
        temperatureDlg->endSample();
    }

    for (const QString &line : areaAlarmLines(data))
        emit writeLog(line, false);

    // Happens once per Connect: the first frame after it fills the controls, then the read-back
    // chain starts.
    if (controlsRefreshPending) {
        applyControlsRefresh(data);
        controlsRefreshPending = false;
        sendCmd(kCmdDataTxMode, kReadBackFirstMode);
    }

    // Each read-back frame fills one ROI row and names the next Data Tx Mode to ask for; the chain
    // ends when regionReadBack returns nothing.
    if (const auto back = regionReadBack(data, ui->checkBoxDataTxMode->isChecked())) {
        roiDlg->setRow(back->row, back->enabled, back->left, back->top, back->right, back->bottom,
                       back->condition, back->temperature, back->colormap);
        sendCmd(kCmdDataTxMode, back->nextDataTxMode);
    }
}

void SorvikDlg::showStatus(const sDataRx &data)
{
    const QStringList status = statusRowTexts(data);
    // Bounded by both the texts and the table's rows, so a longer list never writes past the
    // table.
    for (int row = 0; row < status.size() && row < ui->tableWidgetDataRx->rowCount(); ++row) {
        if (status.at(row).isNull())
            continue;   // "Distance" keeps its empty cell
        if (QTableWidgetItem *item = ui->tableWidgetDataRx->item(row, 1))
            item->setText(status.at(row));
    }

    // These fields are updated together with the tables, so they too show only the newest queued
    // frame.
    ui->lineEditActualZoom->setText(zoomPositionText(data));
    ui->lineEditActualFocus->setText(focusPositionText(data));

    const QStringList raw = rawRowTexts(data);
    // Here a null text is written like any other and leaves the cell empty.
    for (int row = 0; row < raw.size() && row < ui->tableWidgetDataRxRaw->rowCount(); ++row) {
        if (QTableWidgetItem *item = ui->tableWidgetDataRxRaw->item(row, 1))
            item->setText(raw.at(row));
    }
}

void SorvikDlg::applyControlsRefresh(const sDataRx &data)
{
    // Only the controls change; the operator's Set buttons send.
    const ControlsRefresh c = controlsRefresh(data);
    ui->checkBoxMirror->setChecked(c.mirror);
    ui->checkBoxFlip->setChecked(c.flip);
    ui->checkBoxInvert->setChecked(c.invert);
    ui->comboBoxCaliMode->setCurrentIndex(c.caliMode);
    ui->lineEditCaliInterval->setText(c.caliInterval);
    ui->comboBoxAGCMode->setCurrentIndex(c.agcMode);
    ui->lineEditAGCAdaptFrame->setText(c.agcAdaptFrame);
    ui->lineEditIDELevel->setText(c.ideLevel);
    ui->comboBoxColorPalette->setCurrentIndex(c.colorPalette);
    ui->lineEditEmissivity->setText(c.emissivity);
    ui->checkBoxTempInfo->setChecked(c.tempInfo);
    ui->checkBoxColorBar->setChecked(c.colorBar);
    ui->checkBoxCenterMark->setChecked(c.centerMark);
    ui->checkBoxMinMaxMark->setChecked(c.minMaxMark);
    ui->lineEditTempUserOffset->setText(c.tempUserOffset);
}

// ---------------------------------------------------------------- command catalogue

bool SorvikDlg::sendCheck(unsigned short cmd, bool checked)
{
    // Checked sends 1 and unchecked sends 0.
    return sendCmd(cmd, checked ? 1 : 0);
}

void SorvikDlg::on_pushButtonSendCmd_clicked()
{
    // Both the command and the parameter are typed as hexadecimal text in the free command fields.
    sendCmd(hexFieldValue(ui->lineEditCmd->text()), hexFieldValue(ui->lineEditParam->text()));
}

void SorvikDlg::on_pushButtonImageOperation_clicked()
{
    // The combo index with base 0 is the parameter.
    sendCmd(CMD_IMAGE_OPERATION, comboParam(ui->comboBoxImageOperation->currentIndex(), 0));
}

void SorvikDlg::on_pushButtonMirror_clicked()
{
    sendCheck(CMD_IMAGE_MIRROR, ui->checkBoxMirror->isChecked());
}

void SorvikDlg::on_pushButtonFlip_clicked()
{
    sendCheck(CMD_IMAGE_FLIP, ui->checkBoxFlip->isChecked());
}

void SorvikDlg::on_pushButtonInvert_clicked()
{
    sendCheck(CMD_IMAGE_INVERT, ui->checkBoxInvert->isChecked());
}

void SorvikDlg::on_pushButtonCaliExecute_clicked()
{
    sendCmd(CMD_CALI_EXECUTE, comboParam(ui->comboBoxCaliExecute->currentIndex(), 0));
}

void SorvikDlg::on_pushButtonCaliMode_clicked()
{
    sendCmd(CMD_CALI_MODE, comboParam(ui->comboBoxCaliMode->currentIndex(), 0));
}

void SorvikDlg::on_pushButtonCaliInterval_clicked()
{
    // Scale 0 selects the integer path and its 10 to 600 range.
    sendCmdLineEdit(CMD_CALI_INTERVAL, ui->lineEditCaliInterval, 0);
}

void SorvikDlg::on_pushButtonAGCMode_clicked()
{
    sendCmd(CMD_AGC_MODE, comboParam(ui->comboBoxAGCMode->currentIndex(), 0));
}

void SorvikDlg::on_pushButtonAGCAdaptFrame_clicked()
{
    sendCmdLineEdit(CMD_AGC_ADAPT_FRAME, ui->lineEditAGCAdaptFrame, 0);
}

void SorvikDlg::on_pushButtonAGCMinTemp_clicked()
{
    sendCmdLineEdit(CMD_AGC_MIN_TEMP, ui->lineEditAGCMinTemp, 0);
}

// Sends the AGC maximum temperature; the slot's name is bound to the form's button name.
void SorvikDlg::on_pushButtonACMaxTemp_clicked()
{
    sendCmdLineEdit(CMD_AGC_MAX_TEMP, ui->lineEditAGCMaxTemp, 0);
}

void SorvikDlg::on_pushButtonIDELevel_clicked()
{
    sendCmdLineEdit(CMD_IDE_LEVEL, ui->lineEditIDELevel, 0);
}

void SorvikDlg::on_pushButtonColorPalette_clicked()
{
    sendCmd(CMD_COLOR_PALETTE, comboParam(ui->comboBoxColorPalette->currentIndex(), 0));
}

void SorvikDlg::on_pushButtonParameterSet_clicked()
{
    sendCmd(CMD_PARAMETER_SET, comboParam(ui->comboBoxParameterSet->currentIndex(), 0));
}

void SorvikDlg::on_pushButtonParamSave_clicked()
{
    // A fixed action, independent of the Parameter Set combo.
    sendCmd(CMD_PARAMETER_SET, PARAMETER_SET_UPDATE);
}

// Zoom and focus move while "+" or "-" is held: one packet on press, one on release.
void SorvikDlg::on_pushButtonZoomInc_pressed()
{
    // Sent on press; movement continues until the release sends a stop.
    sendCmd(CMD_ZOOM_MOVE, ZOOM_IN);
}

void SorvikDlg::on_pushButtonZoomDec_pressed()
{
    sendCmd(CMD_ZOOM_MOVE, ZOOM_OUT);
}

// Release sends a stop with parameter 0, ending either direction.
void SorvikDlg::on_pushButtonZoomInc_released()
{
    sendCmd(CMD_ZOOM_STOP, 0);
}

void SorvikDlg::on_pushButtonZoomDec_released()
{
    // Both zoom buttons stop the same way.
    on_pushButtonZoomInc_released();
}

void SorvikDlg::on_pushButtonWFOV_clicked()
{
    sendCmd(CMD_FOV, FOV_WIDE);
}

void SorvikDlg::on_pushButtonMFOV_clicked()
{
    sendCmd(CMD_FOV, FOV_MEDIUM);
}

void SorvikDlg::on_pushButtonNFOV_clicked()
{
    sendCmd(CMD_FOV, FOV_NARROW);
}

void SorvikDlg::on_pushButtonZoomPosition_clicked()
{
    sendCmdLineEdit(CMD_ZOOM_POSITION, ui->lineEditZoomPosition, 0);
}

void SorvikDlg::on_pushButtonZoomStopAndAF_clicked()
{
    // The check box sets whether autofocus follows a zoom stop.
    sendCheck(CMD_ZOOM_STOP_AND_AF, ui->checkBoxZoomStopAndAF->isChecked());
}

void SorvikDlg::on_pushButtonFocusInc_pressed()
{
    sendCmd(CMD_FOCUS_MOVE, FOCUS_FAR);
}

void SorvikDlg::on_pushButtonFocusDec_pressed()
{
    sendCmd(CMD_FOCUS_MOVE, FOCUS_NEAR);
}

// Release sends a stop with parameter 0 for either focus direction.
void SorvikDlg::on_pushButtonFocusInc_released()
{
    sendCmd(CMD_FOCUS_STOP, 0);
}

void SorvikDlg::on_pushButtonFocusDec_released()
{
    on_pushButtonFocusInc_released();
}

void SorvikDlg::on_pushButtonFocusPosition_clicked()
{
    sendCmdLineEdit(CMD_FOCUS_POSITION, ui->lineEditFocusPosition, 0);
}

void SorvikDlg::on_pushButtonAFExecute_clicked()
{
    sendCmd(CMD_AF_EXECUTE, 0);
}

void SorvikDlg::on_pushButtonAFFocusOffset_clicked()
{
    sendCmdLineEdit(CMD_AF_FOCUS_OFFSET, ui->lineEditAFFocusOffset, 0);
}

void SorvikDlg::on_pushButtonInfoDisplay_clicked()
{
    // Each checked overlay sets its bit: all four checked give 15, none gives 0.
    unsigned short bits = 0;
    if (ui->checkBoxTempInfo->isChecked())
        bits |= INFO_TEMP;
    if (ui->checkBoxColorBar->isChecked())
        bits |= INFO_COLOR_BAR;
    if (ui->checkBoxCenterMark->isChecked())
        bits |= INFO_CENTER_MARK;
    if (ui->checkBoxMinMaxMark->isChecked())
        bits |= INFO_MIN_MAX_MARK;
    sendCmd(CMD_INFO_DISPLAY, bits);
}

void SorvikDlg::on_pushButtonTempUserOffset_clicked()
{
    // Scaled by HUNDREDTHS, so the entry travels in hundredths of a degree.
    sendCmdLineEdit(CMD_TEMP_USER_OFFSET, ui->lineEditTempUserOffset, HUNDREDTHS);
}

void SorvikDlg::on_pushButtonEmissivity_clicked()
{
    // Scaled by HUNDREDTHS, within the field's 0.9 to 1.0 range.
    sendCmdLineEdit(CMD_EMISSIVITY, ui->lineEditEmissivity, HUNDREDTHS);
}

void SorvikDlg::on_pushButtonDataTxMode_clicked()
{
    // The same command that Connect and the read-back chain send, here with 1 or 0 from the check
    // box.
    sendCheck(kCmdDataTxMode, ui->checkBoxDataTxMode->isChecked());
}

// ---------------------------------------------------------------- live picture

void SorvikDlg::slotZoom(double dZoom)
{
    // Kept so that a rejected entry in the zoom field can show the current zoom again.
    lastZoom = dZoom;
    // The display's factor is shown as a percentage: a factor of 1.5 reads "150".
    ui->lineEditZoom->setText(QStringLiteral("%1").arg(dZoom * 100.0, 0, 'g', -1));
}

void SorvikDlg::on_lineEditZoom_returnPressed()
{
    bool ok = false;
    const double percent = ui->lineEditZoom->text().trimmed().toDouble(&ok);
    // Zoom 0 has no picture: an entry that is not a positive number keeps
    // the zoom and shows it again.
    if (!ok || !std::isfinite(percent) || percent <= 0.0) {
        slotZoom(lastZoom);
        return;
    }
    // "150" becomes a factor of 1.5; the display then reports the new zoom through slotZoom.
    ui->mainDisplay->setZoom(percent / 100.0);
}

void SorvikDlg::on_pushButtonZoom100_clicked()
{
    // Actual size: one display pixel per buffer pixel, that is twice the camera's frame size.
    ui->mainDisplay->setFitMode(TarnImageDisplay::FIT_ACTUAL, false);
}

void SorvikDlg::on_pushButtonZoomFull_clicked()
{
    ui->mainDisplay->setFitMode(TarnImageDisplay::FIT_WHOLE, false);
}

void SorvikDlg::on_pushButtonCapture_clicked()
{
    captureToClipboard();
}

void SorvikDlg::captureToClipboard()
{
    TarnImageControl &image = ui->mainDisplay->image();
    // The pixmap is read under the display's lock so it does not change while copied.
    image.lockPixmap();
    if (const QPixmap *pixmap = image.pixmap())
        QGuiApplication::clipboard()->setPixmap(*pixmap, QClipboard::Clipboard);
    image.unlockPixmap();
    // Logged even when there was no pixmap to copy.
    emit writeLog(tr("Capture Image to Clipboard"), false);
}

void SorvikDlg::on_pushButtonFolder_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select Save Folder"), ui->lineEditFolder->text(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty path and keeps the current folder.
    if (!folder.isEmpty())
        ui->lineEditFolder->setText(folder);
}

void SorvikDlg::on_pushButtonFolderOpen_clicked()
{
    // A local path, never read as a URL: it opens that folder and nothing else.
    const QString folder = ui->lineEditFolder->text();
    // An empty folder field opens the working folder, which is where saveFilePath's callers also
    // fall back.
    const QString path = folder.isEmpty() ? QDir::currentPath() : folder;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        emit writeLog(tr("Open Folder Failed - %1").arg(QDir::toNativeSeparators(path)), true);
}

void SorvikDlg::on_pushButtonSnapshot_clicked()
{
    // The extension comes from the format combo, and QPixmap::save picks the image format from it.
    const QString name = timestampedFileName(QDateTime::currentDateTime(), ui->comboBoxSaveExt->currentText());
    const QString path = saveFilePath(ui->lineEditFolder->text(), name);
    // The name is shown before saving, so a failed save still shows which name was tried.
    ui->labelSaveInfo->setText(name);

    TarnImageControl &image = ui->mainDisplay->image();
    bool saved = false;
    // Saved from the displayed pixmap under its lock; with no pixmap the save counts as failed.
    image.lockPixmap();
    if (const QPixmap *pixmap = image.pixmap())
        saved = pixmap->save(path);
    image.unlockPixmap();

    if (saved)
        emit writeLog(tr("Snapshot - ") + name, false);
    else
        emit writeLog(tr("Snapshot Failed - ") + QDir::toNativeSeparators(path), true);
}

void SorvikDlg::on_pushButtonRecord_toggled(bool checked)
{
    if (checked) {
        // Kept for the stop log and for showRecordState, which ignores ends of any other file.
        lastRecordName = timestampedFileName(QDateTime::currentDateTime(), QStringLiteral("mp4"));
        const QString path = saveFilePath(ui->lineEditFolder->text(), lastRecordName);
        ui->labelSaveInfo->setText(lastRecordName);
        emit writeLog(tr("Record Start - ") + lastRecordName, false);
        // The start is logged before it is tried; a failure follows as its own error line.
        if (!grabber->recordStart(path.toStdString().c_str())) {
            // No stream, or the file cannot be written: say so and leave the
            // button as it was, so it never claims a recording that is not there.
            emit writeLog(tr("Record Start Failed - ") + QDir::toNativeSeparators(path), true);
            // Blocking signals keeps this uncheck from running the stop branch for a recording
            // that never started.
            const QSignalBlocker blocker(ui->pushButtonRecord);
            ui->pushButtonRecord->setChecked(false);
            return;
        }
        ui->pushButtonRecord->setText(tr("Record Stop"));
    } else {
        // Shows and logs the name of the recording that the start branch began.
        ui->labelSaveInfo->setText(lastRecordName);
        emit writeLog(tr("Record Stop - ") + lastRecordName, false);
        grabber->recordStop();
        ui->pushButtonRecord->setText(tr("Record Start"));
    }
}

// ---------------------------------------------------------------- downloads

void SorvikDlg::on_pushButtonFWDownload_clicked()
{
    // A cancelled dialog returns an empty path and nothing happens.
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), ui->lineEditFolder->text(),
                                                      tr("BIN File (*.bin)"));
    if (path.isEmpty())
        return;
    // A file that cannot be read or checked ends with the loader's error line and no transfer.
    const DownloadPayload file = loadFirmwareFile(path);
    if (!file.ok) {
        emit writeLog(file.errorLine, true);
        return;
    }
    startDownload(DownloadKind::Firmware, file.data);
}

void SorvikDlg::on_pushButtonCoeffDownload_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), ui->lineEditFolder->text(),
                                                      tr("Text File (*.txt)"));
    if (path.isEmpty())
        return;
    const DownloadPayload file = loadCoefficientFile(path);
    if (!file.ok) {
        emit writeLog(file.errorLine, true);
        return;
    }
    startDownload(DownloadKind::Coefficients, file.data);
}

void SorvikDlg::startDownload(DownloadKind kind, const QByteArray &payload)
{
    // The transfer command and the update command both follow from the kind of download.
    const bool started = link->sendData(downloadTransferCommand(kind), downloadUpdateCommand(kind),
                                        reinterpret_cast<const unsigned char *>(payload.constData()),
                                        int(payload.size()));
    emit writeLog(downloadStartLine(kind, started), !started);
    // The counters and timer are left alone, so the running transfer is watched as before.
    if (!started)
        return;   // a transfer already running is still watched as before
    // Kept for the final question, which sends the update command of the kind that started.
    downloadUpdateCmd = downloadUpdateCommand(kind);
    downloadTotal = int(payload.size());
    downloadLastReported = 0;
    // Starting an already running timer restarts it with the same interval.
    progressTimer->start(PROGRESS_INTERVAL_MS);
}

void SorvikDlg::slotTimerUpdateProgress()
{
    // isSending before sentSize: a size read after the end is final.
    const bool sending = link->isSending() != 0;
    // Read after isSending, so a transfer that ended between the two reads still reports its final
    // size.
    const int sent = link->sentSize();
    // downloadTick compares the new size with the last reported one to decide whether to print
    // progress.
    const DownloadTick tick = downloadTick(downloadTotal, downloadLastReported, sending, sent);
    // Stored every tick, so each progress line covers only what was sent since the previous tick.
    downloadLastReported = sent;
    if (!tick.progressLine.isEmpty())
        emit writeLog(tick.progressLine, false);
    // The timer keeps polling until downloadTick says the transfer is over.
    if (!tick.finished)
        return;

    progressTimer->stop();
    // An incomplete transfer is logged as an error and no update is offered.
    if (!tick.complete) {
        emit writeLog(tick.endLine, true);
        return;
    }
    emit writeLog(tick.endLine, false);
    const auto answer = QMessageBox::question(this, tr("Update"), tr("Are you sure update?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // Yes sends the stored update command with 1; any other answer logs the cancel and leaves the
    // loaded data unused.
    if (answer == QMessageBox::Yes)
        sendCmd(downloadUpdateCmd, 1);
    else
        emit writeLog(updateCanceledLine(), false);
}

void SorvikDlg::on_pushButtonFWUpdate_clicked()
{
    // The same command the download path sends after the operator confirms, here sent directly.
    sendCmd(kCmdFirmwareUpdate, 1);
}

void SorvikDlg::on_pushButtonCoeffUpdate_clicked()
{
    sendCmd(kCmdCoeffUpdate, 1);
}

// ---------------------------------------------------------------- region and graph dialogs

void SorvikDlg::on_pushButtonROI_clicked()
{
    // The dialog gets a still copy of the picture to draw the regions on.
    roiDlg->showWithStillCopy();
}

void SorvikDlg::on_pushButtonTemperature_clicked()
{
    // Created once on first use and kept as a child of the window; later clicks only show it
    // again.
    if (!temperatureDlg) {
        temperatureDlg = new TemperatureDlg(this);
        // Series in feeding order: centre, frame min/max/average, per area
        // min and max, colour bar min and max; the frame series start shown.
        temperatureDlg->addGraphSeries(tr("Center"), true);
        temperatureDlg->addGraphSeries(tr("FrameMin"), true);
        temperatureDlg->addGraphSeries(tr("FrameMax"), true);
        temperatureDlg->addGraphSeries(tr("FrameAvg"), true);
        // Ten areas give twenty series, so the graph holds 4 + 20 + 2 = 26 series in all.
        for (int area = 0; area < 10; ++area) {
            temperatureDlg->addGraphSeries(tr("AreaMin%1").arg(area), false);
            temperatureDlg->addGraphSeries(tr("AreaMax%1").arg(area), false);
        }
        temperatureDlg->addGraphSeries(tr("ColorbarMin"), false);
        temperatureDlg->addGraphSeries(tr("ColorbarMax"), false);
        // Set last: from here on slotDataRx feeds every status frame to the graph.
        temperatureDlg->setSeriesReady(true);
    }
    // Shown without blocking, so status frames keep arriving while it is open.
    temperatureDlg->show();
}
