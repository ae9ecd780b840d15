#include "SorvikDlg.h"
#include "ui_SorvikDlg.h"

#include "AlarmClips.h"
#include "AlarmBanner.h"
#include "AlarmDesk.h"
#include "AlarmJournal.h"
#include "AlarmPanel.h"
#include "CameraAddress.h"
#include "CameraSession.h"
#include "CommandCatalogue.h"
#include "Console.h"
#include "CommandParams.h"
#include "CredentialStore.h"
#include "DarkStyle.h"
#include "DownloadFiles.h"
#include "FrameSize.h"
#include "GraphTemperatures.h"
#include "SettingsFileGuard.h"
#include "KeepAwake.h"
#include "LineEditFit.h"
#include "LogInDlg.h"
#include "LogLines.h"
#include "ROIDlg.h"
#include "ReviewDlg.h"
#include "SaveFileName.h"
#include "SessionStatusBar.h"
#include "ShownPicture.h"
#include "StatusDecoding.h"
#include "StatusTables.h"
#include "TarnImageControl.h"
#include "TarnImageDisplay.h"
#include "TemperatureDlg.h"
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
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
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

Q_LOGGING_CATEGORY(lcWindow, "sorvik.window")
Q_LOGGING_CATEGORY(lcSettings, "sorvik.settings")
// Per video frame: off unless QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(lcFrames, "sorvik.video.frames", QtWarningMsg)

namespace {

const char *const WINDOW_TITLE = "Sorvik v1.1";
// Dotted IPv4 as the operator types it: four groups of one to three digits.
// (An input mask would keep three places per group and show "127.0  .0  .5".)
const char *const IP_PATTERN = "[0-9]{1,3}(\\.[0-9]{1,3}){3}";
// The widest values the address fields must show whole.
const char *const WIDEST_IP = "000.000.000.000";
const char *const WIDEST_PORT = "00000";
// The display buffer always holds at least this picture (twice 640 x 512).
constexpr int DISPLAY_BUFFER_WIDTH = 1280;
constexpr int DISPLAY_BUFFER_HEIGHT = 1024;
constexpr int DISPLAY_CHANNELS = 3;
constexpr qreal PANEL_FONT_POINTS = 8.0;

// Emissivity and the temperature offset travel in hundredths.
constexpr double HUNDREDTHS = 100.0;

struct IntField {
    QLineEdit *Ui::SorvikDlg::*edit;
    int bottom;
    int top;
};

// The form's command buttons: which button sends which command, with the
// value of which control. Zoom and focus move while "+" or "-" is held: one
// packet on press, one on release.
const SorvikDlg::CommandButton COMMAND_BUTTONS[] = {
    {"pushButtonImageOperation", CMD_IMAGE_OPERATION, SorvikDlg::CommandButton::COMBO, "comboBoxImageOperation"},
    {"pushButtonMirror", CMD_IMAGE_MIRROR, SorvikDlg::CommandButton::CHECK, "checkBoxMirror"},
    {"pushButtonFlip", CMD_IMAGE_FLIP, SorvikDlg::CommandButton::CHECK, "checkBoxFlip"},
    {"pushButtonInvert", CMD_IMAGE_INVERT, SorvikDlg::CommandButton::CHECK, "checkBoxInvert"},
    {"pushButtonCaliExecute", CMD_CALI_EXECUTE, SorvikDlg::CommandButton::COMBO, "comboBoxCaliExecute"},
    {"pushButtonCaliMode", CMD_CALI_MODE, SorvikDlg::CommandButton::COMBO, "comboBoxCaliMode"},
    {"pushButtonCaliInterval", CMD_CALI_INTERVAL, SorvikDlg::CommandButton::LINE, "lineEditCaliInterval"},
    {"pushButtonAGCMode", CMD_AGC_MODE, SorvikDlg::CommandButton::COMBO, "comboBoxAGCMode"},
    {"pushButtonAGCAdaptFrame", CMD_AGC_ADAPT_FRAME, SorvikDlg::CommandButton::LINE, "lineEditAGCAdaptFrame"},
    {"pushButtonAGCMinTemp", CMD_AGC_MIN_TEMP, SorvikDlg::CommandButton::LINE, "lineEditAGCMinTemp"},
    {"pushButtonACMaxTemp", CMD_AGC_MAX_TEMP, SorvikDlg::CommandButton::LINE, "lineEditAGCMaxTemp"},
    {"pushButtonIDELevel", CMD_IDE_LEVEL, SorvikDlg::CommandButton::LINE, "lineEditIDELevel"},
    {"pushButtonColorPalette", CMD_COLOR_PALETTE, SorvikDlg::CommandButton::COMBO, "comboBoxColorPalette"},
    {"pushButtonParameterSet", CMD_PARAMETER_SET, SorvikDlg::CommandButton::COMBO, "comboBoxParameterSet"},
    {"pushButtonParamSave", CMD_PARAMETER_SET, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, PARAMETER_SET_UPDATE},
    {"pushButtonZoomInc", CMD_ZOOM_MOVE, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, ZOOM_IN,
     SorvikDlg::CommandButton::PRESSED},
    {"pushButtonZoomDec", CMD_ZOOM_MOVE, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, ZOOM_OUT,
     SorvikDlg::CommandButton::PRESSED},
    {"pushButtonZoomInc", CMD_ZOOM_STOP, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, 0,
     SorvikDlg::CommandButton::RELEASED},
    {"pushButtonZoomDec", CMD_ZOOM_STOP, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, 0,
     SorvikDlg::CommandButton::RELEASED},
    {"pushButtonWFOV", CMD_FOV, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, FOV_WIDE},
    {"pushButtonMFOV", CMD_FOV, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, FOV_MEDIUM},
    {"pushButtonNFOV", CMD_FOV, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, FOV_NARROW},
    {"pushButtonZoomPosition", CMD_ZOOM_POSITION, SorvikDlg::CommandButton::LINE, "lineEditZoomPosition"},
    {"pushButtonZoomStopAndAF", CMD_ZOOM_STOP_AND_AF, SorvikDlg::CommandButton::CHECK, "checkBoxZoomStopAndAF"},
    {"pushButtonFocusInc", CMD_FOCUS_MOVE, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, FOCUS_FAR,
     SorvikDlg::CommandButton::PRESSED},
    {"pushButtonFocusDec", CMD_FOCUS_MOVE, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, FOCUS_NEAR,
     SorvikDlg::CommandButton::PRESSED},
    {"pushButtonFocusInc", CMD_FOCUS_STOP, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, 0,
     SorvikDlg::CommandButton::RELEASED},
    {"pushButtonFocusDec", CMD_FOCUS_STOP, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, 0,
     SorvikDlg::CommandButton::RELEASED},
    {"pushButtonFocusPosition", CMD_FOCUS_POSITION, SorvikDlg::CommandButton::LINE, "lineEditFocusPosition"},
    {"pushButtonAFExecute", CMD_AF_EXECUTE, SorvikDlg::CommandButton::FIXED, nullptr, 0.0, 0},
    {"pushButtonAFFocusOffset", CMD_AF_FOCUS_OFFSET, SorvikDlg::CommandButton::LINE, "lineEditAFFocusOffset"},
    // Emissivity and the temperature offset travel in hundredths.
    {"pushButtonTempUserOffset", CMD_TEMP_USER_OFFSET, SorvikDlg::CommandButton::LINE, "lineEditTempUserOffset",
     HUNDREDTHS},
    {"pushButtonEmissivity", CMD_EMISSIVITY, SorvikDlg::CommandButton::LINE, "lineEditEmissivity", HUNDREDTHS},
    {"pushButtonDataTxMode", kCmdDataTxMode, SorvikDlg::CommandButton::CHECK, "checkBoxDataTxMode"},
};

} // namespace

SorvikDlg::SorvikDlg(QWidget *parent) : SorvikDlg(std::make_unique<Console>(), nullptr, parent) {}

SorvikDlg::SorvikDlg(Console &console, QWidget *parent) : SorvikDlg(nullptr, &console, parent) {}

SorvikDlg::SorvikDlg(std::unique_ptr<Console> own, Console *console, QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::SorvikDlg),
      ownCore(std::move(own)),
      core(console ? console : ownCore.get()),
      session(core->session()),
      desk(core->alarmDesk())
{
    roiDlg = new ROIDlg(this, session);
    captureShortcut = new QShortcut(this);
    keepAwake = std::make_unique<KeepAwake>(tr("Watching the live camera picture"));

    ui->setupUi(this);
    // The fixed-width control panel was laid out for an 8-point interface
    // font; a larger default would push its right column out of view.
    QFont panelFont = ui->scrollAreaWidgetContents->font();
    if (panelFont.pointSizeF() > PANEL_FONT_POINTS) {
        panelFont.setPointSizeF(PANEL_FONT_POINTS);
        ui->scrollAreaWidgetContents->setFont(panelFont);
    }
    setStyleSheet(darkStyleSheet());
    setWindowTitle(QString::fromLatin1(WINDOW_TITLE));

    // Lines the window writes go into the console's log; every line the
    // console logs (its subsystems' and the window's) reaches the pane.
    connect(this, &SorvikDlg::writeLog, this, &SorvikDlg::slotWriteLog);
    connect(core, &Console::lineLogged, this, &SorvikDlg::onLineLogged);

    loadSettings();
    setupImageAndFields();
    statusTables = std::make_unique<StatusTables>(ui->tableWidgetDataRx, ui->tableWidgetDataRxRaw);
    new SessionStatusBar(ui->statusbar, session);
    bindSession();
    bindAlarmDesk();
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &SorvikDlg::fitPanelToTab);
    fitPanelToTab(ui->tabWidget->currentIndex());
    bindAlarmClips();
    setupReviewMenu();
    bindCommandButtons();

    connect(this, &SorvikDlg::signalDataRx, this, &SorvikDlg::slotDataRx);

    emit writeLog(QStringLiteral("Image Size - %1x%2").arg(realWidth).arg(realHeight), false);
    // At once, not later: a line that came in after the window was up would
    // land between the operator's own lines.
    emit writeLog(core->credentials()->storeLine(), false);

    captureShortcut->setKey(QKeySequence(Qt::CTRL + Qt::Key_C));
    captureShortcut->setContext(Qt::WindowShortcut);
    connect(captureShortcut, &QShortcut::activated, this, &SorvikDlg::captureToClipboard);

    ui->mainDisplay->setFitMode(TarnImageDisplay::FIT_WHOLE, false);
}

SorvikDlg::~SorvikDlg()
{
    keepAwake.reset();
    // No frame callback may reach the window while it is torn down: the
    // console ends its channels and automation now.
    core->shutdown();
    saveSettings();
    delete ui;
    delete captureShortcut;
    // The window's own core goes with it; the dialogs that are its children
    // (they save their settings, not the core's) go after it.
}

TarnImageDisplay *SorvikDlg::mainDisplay() const
{
    return ui->mainDisplay;
}

QString SorvikDlg::saveFolder() const
{
    return ui->lineEditFolder->text();
}

CameraSession *SorvikDlg::cameraSession() const
{
    return session;
}

CredentialStore *SorvikDlg::credentialStore() const
{
    return core->credentials();
}

// ---------------------------------------------------------------- settings

void SorvikDlg::loadSettings()
{
    QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
    const auto fields = WindowSettings::loadOrder(QDir::currentPath());
    for (const WindowSettings::Field &field : fields) {
        const QVariant value = WindowSettings::read(settings, field);
        switch (field.kind) {
        case WindowSettings::KIND_TEXT:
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

    core->setDataTxModeChecked(ui->checkBoxDataTxMode->isChecked());
}

void SorvikDlg::saveSettings()
{
    QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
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
        if (value.isValid())
            settings.setValue(field.key, value);
    }

    core->saveSettings(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCDebug(lcSettings) << "could not write" << settings.fileName();
}

// ---------------------------------------------------------------- set-up

void SorvikDlg::setupImageAndFields()
{
    // Until the first frame the display shows a black 1280 x 1024 picture.
    const std::vector<unsigned char> blank(size_t(DISPLAY_BUFFER_WIDTH) * DISPLAY_BUFFER_HEIGHT * DISPLAY_CHANNELS, 0);
    ui->mainDisplay->image().setImgBuf(blank.data(), DISPLAY_BUFFER_WIDTH, DISPLAY_BUFFER_HEIGHT,
                                       DISPLAY_CHANNELS, false);
    ui->mainDisplay->enableMouseZoom(true);
    ui->mainDisplay->enableMouseTranslate(true);
    connect(ui->mainDisplay, &TarnImageDisplay::signalZoom, this, &SorvikDlg::slotZoom);

    ui->lineEditIP->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(IP_PATTERN)), ui->lineEditIP));
    fitAddressFields();
    ui->tabWidget->setCurrentIndex(0);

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
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
    }

    auto decimal = [](QLineEdit *edit, double bottom, double top) {
        auto *validator = new QDoubleValidator(bottom, top, 2, edit);
        validator->setNotation(QDoubleValidator::StandardNotation);
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
    };
    decimal(ui->lineEditEmissivity, 0.9, 1.0);
    decimal(ui->lineEditTempUserOffset, -327.68, 327.67);
}

// The address fields were laid out 100 and 40 pixels wide, which at the
// default font and the theme's frame and padding cuts off a digit of
// "255.255.255.255" and of a five-digit port; the rest of the row gives way.
void SorvikDlg::fitAddressFields()
{
    fitLineEditTo(ui->lineEditIP, QString::fromLatin1(WIDEST_IP));
    fitLineEditTo(ui->lineEditPort, QString::fromLatin1(WIDEST_PORT));
}

void SorvikDlg::bindSession()
{
    session->setFrameSink(&SorvikDlg::funcFrame, this);
    session->setPictureSource(&ui->mainDisplay->image());
    roiDlg->setSourceDisplay(ui->mainDisplay);
    pushCameraFields();
    pushSaveFields();

    connect(session, &CameraSession::statusFrame, this, [this](sDataRx data, bool newerQueued) {
        statusNewerQueued = newerQueued;
        emit signalDataRx(data);
    });
    // After every Connect and reconnect the controls follow the camera once,
    // and the camera's areas and masks come back into the region dialog.
    connect(core, &Console::controlsRefresh, this, &SorvikDlg::applyControlsRefresh);
    connect(core, &Console::areaReadBack, this, [this](const RegionReadBack &back) {
        roiDlg->setRow(back.row, back.enabled, back.left, back.top, back.right, back.bottom, back.condition,
                       back.temperature, back.colormap);
    });
    connect(ui->checkBoxDataTxMode, &QCheckBox::toggled, core, &Console::setDataTxModeChecked);
    connect(session, &CameraSession::recordingChanged, this, &SorvikDlg::showRecording);
    connect(session, &CameraSession::transferFinished, this, &SorvikDlg::finishDownload);

    // Automation connects and saves with what the form shows now.
    for (QLineEdit *edit : {ui->lineEditIP, ui->lineEditPort})
        connect(edit, &QLineEdit::textChanged, this, &SorvikDlg::pushCameraFields);
    connect(ui->comboBoxChannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SorvikDlg::pushCameraFields);
    connect(ui->spinBoxCacheSize, QOverload<int>::of(&QSpinBox::valueChanged), this, &SorvikDlg::pushCameraFields);
    connect(ui->lineEditFolder, &QLineEdit::textChanged, this, &SorvikDlg::pushSaveFields);
    connect(ui->comboBoxSaveExt, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SorvikDlg::pushSaveFields);
}

void SorvikDlg::pushCameraFields()
{
    CameraSession::Camera camera;
    camera.address = ui->lineEditIP->text();
    camera.port = ui->lineEditPort->text();
    camera.channel = ui->comboBoxChannel->currentIndex();
    camera.cacheMs = ui->spinBoxCacheSize->value();
    session->setCamera(camera);
}

void SorvikDlg::pushSaveFields()
{
    session->setSaveFolder(ui->lineEditFolder->text());
    session->setSnapshotFormat(ui->comboBoxSaveExt->currentText());
}

// ---------------------------------------------------------------- log pane

void SorvikDlg::slotWriteLog(QString str, bool bError)
{
    if (echoingLine)
        return;   // the console's own line, on its way to writeLog's listeners
    lineFromWindow = true;
    core->log(str, bError);
    lineFromWindow = false;
}

void SorvikDlg::onLineLogged(const QDateTime &when, const QString &text, bool error)
{
    showInLogPane(when, text, error);
    if (lineFromWindow)
        return;   // told through writeLog already
    // Whoever listens to the window's lines hears the console's too.
    echoingLine = true;
    emit writeLog(text, error);
    echoingLine = false;
}

void SorvikDlg::showInLogPane(const QDateTime &when, const QString &str, bool bError)
{
    QTextEdit *view = ui->textEditLog;
    QScrollBar *bar = view->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    LogLines::append(view->document(), LogLines::stamp(when.time()) + str, bError);
    LogLines::trim(view->document());
    if (atEnd)
        bar->setValue(bar->maximum());
}

// ---------------------------------------------------------------- alarm desk

void SorvikDlg::bindAlarmDesk()
{
    // The areas as the region editor holds them, after each Apply.
    connect(roiDlg, &ROIDlg::rowsApplied, this, [this] { core->setAreaRows(roiDlg->model()); });

    ui->alarmPanel->setDesk(desk);
    connect(ui->alarmPanel, &AlarmPanel::logLine, core, &Console::log);
    alarmBanner = new AlarmBanner(desk, ui->statusbar);
    ui->statusbar->addWidget(alarmBanner, 1);
    connect(alarmBanner, &AlarmBanner::clicked, this, [this] { ui->alarmPanel->table()->setFocus(); });

    // The pane shows each alarm's edges; the log file has its per-frame line.
    connect(core, &Console::areaAlarmEdge, this, [this](int area, bool raised) {
        showInLogPane(QDateTime::currentDateTime(), areaAlarmLine(area, raised), false);
    });
}

void SorvikDlg::fitPanelToTab(int current)
{
    // The tabs are as tall as the page shown, not as the tallest page: the
    // room the Control page needs on its turn goes to the alarms and the log
    // while another page is shown. The status tables want height of their
    // own; the other pages only what they need.
    QTabWidget *tabs = ui->tabWidget;
    tabs->ensurePolished();   // the style sheet's sizes, not the bare style's
    for (int i = 0; i < tabs->count(); ++i)
        tabs->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                       i == current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    const bool tables = tabs->widget(current) == ui->tabStatus;
    if (tables) {
        tabs->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // The tab widget's own size hint is its tallest page's: cap it at
        // what the page shown needs (its minimum counts the other pages out;
        // the pages' spacers take no more).
        tabs->setMaximumHeight(tabs->minimumSizeHint().height());
    }
    QVBoxLayout *panel = ui->verticalLayout_5;
    // The alarms take up to their ten rows first, the log the rest.
    panel->setStretch(panel->indexOf(ui->horizontalLayout_4), tables ? 4 : 0);
    panel->setStretch(panel->indexOf(ui->alarmPanel), tables ? 1 : 3);
    panel->setStretch(panel->indexOf(ui->textEditLog), 1);
}

// ---------------------------------------------------------------- commands

bool SorvikDlg::sendCmd(unsigned short cmd, unsigned short param)
{
    return session->sendCmd(cmd, param);
}

bool SorvikDlg::sendCmdLineEdit(unsigned short cmd, QLineEdit *edit, double scale)
{
    LineEditParam p;
    if (scale == 0.0) {
        std::optional<IntRange> range;
        if (auto *v = qobject_cast<const QIntValidator *>(edit->validator()))
            range = IntRange{v->bottom(), v->top()};
        p = lineEditIntegerParam(edit->text(), range);
    } else {
        std::optional<DecimalRange> range;
        if (auto *v = qobject_cast<const QDoubleValidator *>(edit->validator()))
            range = DecimalRange{v->bottom(), v->top(), v->decimals()};
        p = lineEditDecimalParam(edit->text(), scale, range);
    }
    if (p.rewrite)
        edit->setText(p.text);
    return sendCmd(cmd, p.param);
}

bool SorvikDlg::sendCmdCombo(unsigned short cmd, QComboBox *combo, int base)
{
    return session->sendChoice(cmd, combo->currentIndex(), base, combo->objectName());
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
    core->whenRememberedLoginKnown([this] { connectWithLoginDialog(); });
}

void SorvikDlg::connectWithLoginDialog()
{
    LogInDlg login(this, session->rememberedLoginId(), session->rememberedPassword());
    if (login.exec() != QDialog::Accepted)
        return;
    pushCameraFields();
    core->connectWithLogin(login.loginId, login.loginPw, login.rememberLogin);
}

void SorvikDlg::connectWithRememberedLogin()
{
    pushCameraFields();
    core->connectWithRememberedLogin();
}

// ---------------------------------------------------------------- library callbacks

void SorvikDlg::funcDataRx(void *user, const sDataRx &data)
{
    CameraSession::funcDataRx(static_cast<SorvikDlg *>(user)->session, data);
}

void SorvikDlg::funcFrame(void *user, void *frame, int width, int height)
{
    static_cast<SorvikDlg *>(user)->showFrame(static_cast<const unsigned char *>(frame), width, height);
}

void SorvikDlg::showFrame(const unsigned char *frame, int width, int height)
{
    // The frame is stored at its own size and stands for a picture of twice
    // the chosen frame size: the display stretches it when drawing, and
    // snapshots, capture and the region dialog's copy enlarge it when they
    // need it (ShownPicture), so no frame is enlarged on arrival.
    const int targetWidth = 2 * realWidth;
    const int targetHeight = 2 * realHeight;
    if (!frame || width < 1 || height < 1 || targetWidth < 1 || targetHeight < 1) {
        qCDebug(lcFrames) << "frame not shown" << width << height << "->" << targetWidth << targetHeight;
        return;
    }
    ui->mainDisplay->image().setImgBuf(frame, width, height, DISPLAY_CHANNELS, false,
                                       QSize(targetWidth, targetHeight));

    const int oldWidth = displayWidth.load(std::memory_order_relaxed);
    const int oldHeight = displayHeight.load(std::memory_order_relaxed);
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

// ---------------------------------------------------------------- status

void SorvikDlg::slotDataRx(sDataRx data)
{
    // With newer frames already queued behind this one, the tables and lens
    // fields skip it: they show the newest frame, and a burst costs one
    // refresh instead of one per frame. Everything else takes every frame.
    const bool newerQueued = statusNewerQueued;
    statusNewerQueued = false;
    if (!newerQueued)
        showStatus(data);

    if (temperatureDlg && temperatureDlg->seriesReady()) {
        const auto values = graphTemperatures(data);
        for (int i = 0; i < int(values.size()); ++i)
            temperatureDlg->addValue(i, values[size_t(i)]);
        temperatureDlg->endSample();
    }

}

void SorvikDlg::showStatus(const sDataRx &data)
{
    statusTables->show(data);
    ui->lineEditActualZoom->setText(zoomPositionText(data));
    ui->lineEditActualFocus->setText(focusPositionText(data));
}

void SorvikDlg::applyControlsRefresh(const ControlsRefresh &c)
{
    // Only the controls change; the operator's Set buttons send.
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
    return sendCmd(cmd, checked ? 1 : 0);
}

void SorvikDlg::on_pushButtonSendCmd_clicked()
{
    sendCmd(hexFieldValue(ui->lineEditCmd->text()), hexFieldValue(ui->lineEditParam->text()));
}

void SorvikDlg::bindCommandButtons()
{
    for (const CommandButton &row : COMMAND_BUTTONS) {
        auto *button = findChild<QPushButton *>(QString::fromLatin1(row.button));
        if (!button) {
            qCWarning(lcWindow) << "command button missing from the form:" << row.button;
            continue;
        }
        auto send = [this, row] { sendCommandButton(row); };
        switch (row.signal) {
        case CommandButton::CLICKED:
            connect(button, &QPushButton::clicked, this, send);
            break;
        case CommandButton::PRESSED:
            connect(button, &QPushButton::pressed, this, send);
            break;
        case CommandButton::RELEASED:
            connect(button, &QPushButton::released, this, send);
            break;
        }
    }
}

bool SorvikDlg::sendCommandButton(const CommandButton &row)
{
    const QString control = QString::fromLatin1(row.control ? row.control : "");
    switch (row.source) {
    case CommandButton::FIXED:
        return sendCmd(row.cmd, row.param);
    case CommandButton::CHECK:
        if (auto *check = findChild<QCheckBox *>(control))
            return sendCheck(row.cmd, check->isChecked());
        break;
    case CommandButton::COMBO:
        if (auto *combo = findChild<QComboBox *>(control))
            return sendCmdCombo(row.cmd, combo, 0);
        break;
    case CommandButton::LINE:
        if (auto *edit = findChild<QLineEdit *>(control))
            return sendCmdLineEdit(row.cmd, edit, row.scale);
        break;
    }
    qCWarning(lcWindow) << "command control missing from the form:" << row.control;
    return false;
}

void SorvikDlg::on_pushButtonInfoDisplay_clicked()
{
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

// ---------------------------------------------------------------- live picture

void SorvikDlg::slotZoom(double dZoom)
{
    lastZoom = dZoom;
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
    ui->mainDisplay->setZoom(percent / 100.0);
}

void SorvikDlg::on_pushButtonZoom100_clicked()
{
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
    const QImage picture = ShownPicture::of(ui->mainDisplay->image()).toImage();
    QGuiApplication::clipboard()->setPixmap(QPixmap::fromImage(picture), QClipboard::Clipboard);
    emit writeLog(QStringLiteral("Capture Image to Clipboard"), false);
}

void SorvikDlg::on_pushButtonFolder_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select Save Folder"), ui->lineEditFolder->text(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        ui->lineEditFolder->setText(folder);
}

void SorvikDlg::on_pushButtonFolderOpen_clicked()
{
    // A local path, never read as a URL: it opens that folder and nothing else.
    const QString folder = ui->lineEditFolder->text();
    const QString path = folder.isEmpty() ? QDir::currentPath() : folder;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        emit writeLog(QStringLiteral("Open Folder Failed - %1").arg(QDir::toNativeSeparators(path)), true);
}

void SorvikDlg::on_pushButtonSnapshot_clicked()
{
    pushSaveFields();
    const QString path = session->saveSnapshot();
    ui->labelSaveInfo->setText(path.isEmpty() ? QString() : QFileInfo(path).fileName());
}

void SorvikDlg::on_pushButtonRecord_toggled(bool checked)
{
    if (checked == session->isRecording())
        return;   // the session's own change, shown already
    pushSaveFields();
    if (checked) {
        const QString path = session->startRecording();
        if (path.isEmpty()) {
            // Never claim a recording that is not there.
            const QSignalBlocker blocker(ui->pushButtonRecord);
            ui->pushButtonRecord->setChecked(false);
            return;
        }
    } else {
        session->stopRecording();
    }
}

void SorvikDlg::showRecording(bool recording)
{
    if (recording)
        lastRecordName = session->recordingFile();
    ui->labelSaveInfo->setText(lastRecordName);
    {
        const QSignalBlocker blocker(ui->pushButtonRecord);
        ui->pushButtonRecord->setChecked(recording);
    }
    ui->pushButtonRecord->setText(recording ? tr("Record Stop") : tr("Record Start"));
}

// ---------------------------------------------------------------- alarm clips and review

void SorvikDlg::bindAlarmClips()
{
    AlarmClips *clips = session->alarmClips();
    ui->alarmPanel->setClipFinder([clips](int area) { return clips->clipOfArea(area); });
    connect(clips, &AlarmClips::clipForRaise, ui->alarmPanel, &AlarmPanel::refresh);
    connect(clips, &AlarmClips::clipDeleted, ui->alarmPanel, &AlarmPanel::refresh);
    connect(ui->alarmPanel, &AlarmPanel::openClipRequested, this, [this](const QString &path) { openReview(path); });
}

void SorvikDlg::setupReviewMenu()
{
    // The form's menu bar is empty; the Review menu is the console's own.
    QMenu *review = menuBar()->addMenu(tr("&Review"));
    QAction *open = review->addAction(tr("&Open Recording..."), this, &SorvikDlg::chooseReview);
    open->setObjectName(QStringLiteral("actionOpenRecording"));
    open->setShortcut(QKeySequence::Open);
}

void SorvikDlg::chooseReview()
{
    // Alarm clips first, where there are any.
    const QString clips = session->alarmClips()->folder();
    const QString start = QFileInfo(clips).isDir() ? clips : saveFilePath(ui->lineEditFolder->text(), QString());
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open Recording"), start, tr("MP4 File (*.mp4)"));
    if (!path.isEmpty())
        openReview(path);
}

ReviewDlg *SorvikDlg::openReview(const QString &path)
{
    auto *review = new ReviewDlg(this);
    review->openClip(path);
    review->show();
    return review;
}

// ---------------------------------------------------------------- downloads

void SorvikDlg::on_pushButtonFWDownload_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), ui->lineEditFolder->text(),
                                                      tr("BIN File (*.bin)"));
    if (path.isEmpty())
        return;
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
    session->startDownload(kind, payload);
}

void SorvikDlg::finishDownload(bool complete, unsigned short updateCmd)
{
    if (!complete)
        return;
    const auto answer = QMessageBox::question(this, tr("Update"), tr("Are you sure update?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes)
        sendCmd(updateCmd, 1);
    else
        emit writeLog(updateCanceledLine(), false);
}

// ---------------------------------------------------------------- region and graph dialogs

void SorvikDlg::on_pushButtonROI_clicked()
{
    roiDlg->showWithStillCopy();
}

void SorvikDlg::on_pushButtonTemperature_clicked()
{
    if (!temperatureDlg) {
        temperatureDlg = new TemperatureDlg(this, session);
        // Series in feeding order; the frame's series start shown.
        for (int i = 0; i < kGraphValueCount; ++i)
            temperatureDlg->addGraphSeries(graphTemperatureLabel(i), i <= GraphTemperature::FrameAverage);
        temperatureDlg->setSeriesReady(true);
    }
    temperatureDlg->show();
}
