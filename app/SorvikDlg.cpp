#include "SorvikDlg.h"
#include "ui_SorvikDlg.h"

#include "CommandParams.h"
#include "CredentialCipher.h"
#include "DarkStyle.h"
#include "FrameSize.h"
#include "KeepAwake.h"
#include "LogLines.h"
#include "ROIDlg.h"
#include "StatusDecoding.h"
#include "TarnImageDisplay.h"
#include "TemperatureDlg.h"
#include "Vantor.h"
#include "WindowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QTime>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcWindow, "sorvik.window")
Q_LOGGING_CATEGORY(lcSettings, "sorvik.settings")

namespace {

const char *const WINDOW_TITLE = "Sorvik v1.1";
const char *const IP_INPUT_MASK = "000.000.000.000; ";

// The display buffer always holds at least this picture (twice 640 x 512).
constexpr int DISPLAY_BUFFER_WIDTH = 1280;
constexpr int DISPLAY_BUFFER_HEIGHT = 1024;
constexpr int DISPLAY_CHANNELS = 3;
constexpr qreal PANEL_FONT_POINTS = 8.0;

struct IntField {
    QLineEdit *Ui::SorvikDlg::*edit;
    int bottom;
    int top;
};

} // namespace

SorvikDlg::SorvikDlg(QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::SorvikDlg),
      grabber(new Vantor),
      link(new SorvikTCP)
{
    roiDlg = new ROIDlg(this);
    captureShortcut = new QShortcut(this);
    progressTimer = new QTimer;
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
    // The port field is 40 pixels wide; the theme's side padding would hide
    // the first digit of a five-digit port.
    ui->lineEditPort->setStyleSheet(QStringLiteral("QLineEdit { padding-left: 0px; padding-right: 0px; }"));
    setWindowTitle(QString::fromLatin1(WINDOW_TITLE));

    connect(this, &SorvikDlg::writeLog, this, &SorvikDlg::slotWriteLog);
    connect(progressTimer, &QTimer::timeout, this, &SorvikDlg::slotTimerUpdateProgress);

    loadSettings();
    setupImageAndFields();
    setupStatusTables();

    qRegisterMetaType<sDataRx>("sDataRx");
    connect(this, &SorvikDlg::signalDataRx, this, &SorvikDlg::slotDataRx);

    emit writeLog(QStringLiteral("Image Size - %1x%2").arg(realWidth).arg(realHeight), false);

    captureShortcut->setKey(QKeySequence(Qt::CTRL + Qt::Key_C));
    captureShortcut->setContext(Qt::WindowShortcut);
    connect(captureShortcut, &QShortcut::activated, this, &SorvikDlg::captureToClipboard);

    ui->mainDisplay->setFitMode(TarnImageDisplay::FIT_WHOLE, false);
}

SorvikDlg::~SorvikDlg()
{
    keepAwake.reset();
    link->destroy();
    grabber->destroy();
    saveSettings();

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
    QSettings settings(QString::fromLatin1(WindowSettings::FILE_NAME), QSettings::IniFormat);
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

    loginId = settings.value(QLatin1String(WindowSettings::LOGIN_ID_KEY)).toString();
    CredentialCipher cipher(CredentialCipher::configuredKey());
    loginPw = cipher.decodeText(settings.value(QLatin1String(WindowSettings::LOGIN_PW_KEY)).toString());
}

void SorvikDlg::saveSettings()
{
    QSettings settings(QString::fromLatin1(WindowSettings::FILE_NAME), QSettings::IniFormat);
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

    settings.setValue(QLatin1String(WindowSettings::LOGIN_ID_KEY), loginId);
    CredentialCipher cipher(CredentialCipher::configuredKey());
    settings.setValue(QLatin1String(WindowSettings::LOGIN_PW_KEY), cipher.encodeText(loginPw));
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
    const qint64 pixels = std::max<qint64>(qint64(DISPLAY_BUFFER_WIDTH) * DISPLAY_BUFFER_HEIGHT, frameArea);
    displayBuffer.assign(size_t(pixels) * DISPLAY_CHANNELS, 0);
    ui->mainDisplay->image().setImgBuf(displayBuffer.data(), DISPLAY_BUFFER_WIDTH,
                                       DISPLAY_BUFFER_HEIGHT, DISPLAY_CHANNELS, false);
    ui->mainDisplay->enableMouseZoom(true);
    ui->mainDisplay->enableMouseTranslate(true);
    connect(ui->mainDisplay, &TarnImageDisplay::signalZoom, this, &SorvikDlg::slotZoom);

    ui->lineEditIP->setInputMask(QString::fromLatin1(IP_INPUT_MASK));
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

void SorvikDlg::setupStatusTables()
{
    auto build = [this](QTableWidget *table, const QStringList &labels, int width0, int width1) {
        table->setColumnCount(2);
        table->setRowCount(labels.size());
        for (int row = 0; row < labels.size(); ++row) {
            table->setItem(row, 0, new QTableWidgetItem(labels.at(row)));
            table->setItem(row, 1, new QTableWidgetItem(QString()));
        }
        table->setHorizontalHeaderLabels({tr("Packet"), tr("Data")});
        QStringList rowHeaders;
        for (int row = 0; row < labels.size(); ++row)
            rowHeaders << QString();
        table->setVerticalHeaderLabels(rowHeaders);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setColumnWidth(0, width0);
        table->setColumnWidth(1, width1);
    };
    build(ui->tableWidgetDataRx, statusRowLabels(), 80, 75);
    build(ui->tableWidgetDataRxRaw, rawRowLabels(), 65, 90);
}

// ---------------------------------------------------------------- log pane

void SorvikDlg::slotWriteLog(QString str, bool bError)
{
    QTextEdit *view = ui->textEditLog;
    QScrollBar *bar = view->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    LogLines::append(view->document(), LogLines::stamp(QTime::currentTime()) + str, bError);
    LogLines::trim(view->document());
    if (atEnd)
        bar->setValue(bar->maximum());
}

// ---------------------------------------------------------------- commands

bool SorvikDlg::sendCmd(unsigned short cmd, unsigned short param)
{
    const bool ok = link->sendCmd(cmd, param);
    emit writeLog(sendCmdLogLine(cmd, param, ok), !ok);
    return ok;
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

// ---------------------------------------------------------------- library callbacks

void SorvikDlg::funcDataRx(void *user, const sDataRx &data)
{
    auto *window = static_cast<SorvikDlg *>(user);
    const sDataRx copy = data;
    emit window->signalDataRx(copy);
}

void SorvikDlg::funcFrame(void *user, void *frame, int width, int height)
{
    Q_UNUSED(user);
    Q_UNUSED(frame);
    Q_UNUSED(width);
    Q_UNUSED(height);
}

void SorvikDlg::captureToClipboard()
{
}

// ---------------------------------------------------------------- region and graph dialogs

void SorvikDlg::on_pushButtonROI_clicked()
{
    roiDlg->showWithStillCopy();
}

void SorvikDlg::on_pushButtonTemperature_clicked()
{
    if (!temperatureDlg) {
        temperatureDlg = new TemperatureDlg(this);
        // Series in feeding order: centre, frame min/max/average, per area
        // min and max, colour bar min and max; the frame series start shown.
        temperatureDlg->addGraphSeries(tr("Center"), true);
        temperatureDlg->addGraphSeries(tr("FrameMin"), true);
        temperatureDlg->addGraphSeries(tr("FrameMax"), true);
        temperatureDlg->addGraphSeries(tr("FrameAvg"), true);
        for (int area = 0; area < 10; ++area) {
            temperatureDlg->addGraphSeries(tr("AreaMin%1").arg(area), false);
            temperatureDlg->addGraphSeries(tr("AreaMax%1").arg(area), false);
        }
        temperatureDlg->addGraphSeries(tr("ColorbarMin"), false);
        temperatureDlg->addGraphSeries(tr("ColorbarMax"), false);
        temperatureDlg->setSeriesReady(true);
    }
    temperatureDlg->show();
}

// ---------------------------------------------------------------- behaviours of later work

void SorvikDlg::on_pushButtonSendCmd_clicked() {}
void SorvikDlg::slotTimerUpdateProgress() {}
void SorvikDlg::slotDataRx(sDataRx data) { Q_UNUSED(data); }
void SorvikDlg::slotZoom(double dZoom) { Q_UNUSED(dZoom); }
void SorvikDlg::on_pushButtonConnect_clicked() {}
void SorvikDlg::on_pushButtonZoom100_clicked() {}
void SorvikDlg::on_pushButtonZoomFull_clicked() {}
void SorvikDlg::on_lineEditZoom_returnPressed() {}
void SorvikDlg::on_pushButtonFolder_clicked() {}
void SorvikDlg::on_pushButtonSnapshot_clicked() {}
void SorvikDlg::on_pushButtonImageOperation_clicked() {}
void SorvikDlg::on_pushButtonMirror_clicked() {}
void SorvikDlg::on_pushButtonFlip_clicked() {}
void SorvikDlg::on_pushButtonInvert_clicked() {}
void SorvikDlg::on_pushButtonCaliMode_clicked() {}
void SorvikDlg::on_pushButtonCaliInterval_clicked() {}
void SorvikDlg::on_pushButtonCaliExecute_clicked() {}
void SorvikDlg::on_pushButtonAGCMode_clicked() {}
void SorvikDlg::on_pushButtonAGCAdaptFrame_clicked() {}
void SorvikDlg::on_pushButtonAGCMinTemp_clicked() {}
void SorvikDlg::on_pushButtonACMaxTemp_clicked() {}
void SorvikDlg::on_pushButtonIDELevel_clicked() {}
void SorvikDlg::on_pushButtonColorPalette_clicked() {}
void SorvikDlg::on_pushButtonParameterSet_clicked() {}
void SorvikDlg::on_pushButtonWFOV_clicked() {}
void SorvikDlg::on_pushButtonMFOV_clicked() {}
void SorvikDlg::on_pushButtonNFOV_clicked() {}
void SorvikDlg::on_pushButtonAFExecute_clicked() {}
void SorvikDlg::on_pushButtonZoomPosition_clicked() {}
void SorvikDlg::on_pushButtonFocusPosition_clicked() {}
void SorvikDlg::on_pushButtonZoomDec_pressed() {}
void SorvikDlg::on_pushButtonZoomDec_released() {}
void SorvikDlg::on_pushButtonZoomInc_pressed() {}
void SorvikDlg::on_pushButtonZoomInc_released() {}
void SorvikDlg::on_pushButtonFocusDec_pressed() {}
void SorvikDlg::on_pushButtonFocusDec_released() {}
void SorvikDlg::on_pushButtonFocusInc_pressed() {}
void SorvikDlg::on_pushButtonFocusInc_released() {}
void SorvikDlg::on_pushButtonInfoDisplay_clicked() {}
void SorvikDlg::on_pushButtonEmissivity_clicked() {}
void SorvikDlg::on_pushButtonDataTxMode_clicked() {}
void SorvikDlg::on_pushButtonTempUserOffset_clicked() {}
void SorvikDlg::on_pushButtonFolderOpen_clicked() {}
void SorvikDlg::on_pushButtonParamSave_clicked() {}
void SorvikDlg::on_pushButtonRecord_toggled(bool checked) { Q_UNUSED(checked); }
void SorvikDlg::on_pushButtonCapture_clicked() {}
void SorvikDlg::on_pushButtonZoomStopAndAF_clicked() {}
void SorvikDlg::on_pushButtonAFFocusOffset_clicked() {}
void SorvikDlg::on_pushButtonFWDownload_clicked() {}
void SorvikDlg::on_pushButtonFWUpdate_clicked() {}
void SorvikDlg::on_pushButtonCoeffDownload_clicked() {}
void SorvikDlg::on_pushButtonCoeffUpdate_clicked() {}
