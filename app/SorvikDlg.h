#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "CameraSession.h"   // sDataRx travels by value in signalDataRx

class QComboBox;

class QDoubleSpinBox;
class QLineEdit;
class QShortcut;
class QSpinBox;
class QTimer;

class QByteArray;
class AlarmBanner;
class AlarmDesk;
class CredentialStore;
enum class DownloadKind;
class KeepAwake;
class LogFile;
class ROIDlg;
class ReviewDlg;
class TarnImageDisplay;
class TemperatureDlg;

namespace Ui {
class SorvikDlg;
}

// The console's main window: the control panel on the left, the live picture
// on the right, the state of link, stream, recording and download in its
// status bar. It owns the camera session (the control link and the video
// grabber), the region dialog and (once opened) the temperature dialog,
// loads "Sorvik.ini" while it is built and saves it when it is destroyed.
class SorvikDlg : public QMainWindow
{
    Q_OBJECT

public:
    explicit SorvikDlg(QWidget *parent = nullptr);
    ~SorvikDlg() override;

    // The one way to send a camera command: sends on the link and logs the result.
    bool sendCmd(unsigned short cmd, unsigned short param);
    // Typed helpers reading their control, deriving the parameter and calling sendCmd.
    bool sendCmdLineEdit(unsigned short cmd, QLineEdit *edit, double scale);
    bool sendCmdCombo(unsigned short cmd, QComboBox *combo, int base);
    bool sendCmdDoubleSpin(unsigned short cmd, QDoubleSpinBox *spin, double scale);
    bool sendCmdSpin(unsigned short cmd, QSpinBox *spin);

    // Connect as the button does, with the remembered login (anonymous when
    // none is remembered) instead of asking for one.
    void connectWithRememberedLogin();

    // A Review window of its own on a clip or recording (a temperature track
    // beside it is shown with it).
    ReviewDlg *openReview(const QString &path);

    TarnImageDisplay *mainDisplay() const;   // the form's mainDisplay
    // Where the passwords are kept (desktop keyring or "Sorvik.ini").
    CredentialStore *credentialStore() const;
    QString saveFolder() const;              // the text of lineEditFolder
    CameraSession *cameraSession() const;
    // The area alarms, their sound, notifications and journal.
    AlarmDesk *alarmDesk() const { return desk; }

signals:
    // Operator log line; may be emitted from any thread (queued to the GUI thread).
    void writeLog(QString str, bool bError = false);
    // One status frame, emitted from the control link's receive thread.
    void signalDataRx(sDataRx data);

public slots:
    void on_pushButtonSendCmd_clicked();
    void slotWriteLog(QString str, bool bError = false);
    void slotTimerUpdateProgress();
    void slotDataRx(sDataRx data);
    void slotZoom(double dZoom);
    void on_pushButtonConnect_clicked();
    void on_pushButtonZoom100_clicked();
    void on_pushButtonZoomFull_clicked();
    void on_lineEditZoom_returnPressed();
    void on_pushButtonFolder_clicked();
    void on_pushButtonSnapshot_clicked();
    void on_pushButtonImageOperation_clicked();
    void on_pushButtonMirror_clicked();
    void on_pushButtonFlip_clicked();
    void on_pushButtonInvert_clicked();
    void on_pushButtonCaliMode_clicked();
    void on_pushButtonCaliInterval_clicked();
    void on_pushButtonCaliExecute_clicked();
    void on_pushButtonAGCMode_clicked();
    void on_pushButtonAGCAdaptFrame_clicked();
    void on_pushButtonAGCMinTemp_clicked();
    void on_pushButtonACMaxTemp_clicked();
    void on_pushButtonIDELevel_clicked();
    void on_pushButtonColorPalette_clicked();
    void on_pushButtonParameterSet_clicked();
    void on_pushButtonWFOV_clicked();
    void on_pushButtonMFOV_clicked();
    void on_pushButtonNFOV_clicked();
    void on_pushButtonAFExecute_clicked();
    void on_pushButtonZoomPosition_clicked();
    void on_pushButtonFocusPosition_clicked();
    void on_pushButtonZoomDec_pressed();
    void on_pushButtonZoomDec_released();
    void on_pushButtonZoomInc_pressed();
    void on_pushButtonZoomInc_released();
    void on_pushButtonFocusDec_pressed();
    void on_pushButtonFocusDec_released();
    void on_pushButtonFocusInc_pressed();
    void on_pushButtonFocusInc_released();
    void on_pushButtonInfoDisplay_clicked();
    void on_pushButtonEmissivity_clicked();
    void on_pushButtonDataTxMode_clicked();
    void on_pushButtonTempUserOffset_clicked();
    void on_pushButtonFolderOpen_clicked();
    void on_pushButtonParamSave_clicked();
    void on_pushButtonTemperature_clicked();
    void on_pushButtonRecord_toggled(bool checked);
    void on_pushButtonCapture_clicked();
    void on_pushButtonZoomStopAndAF_clicked();
    void on_pushButtonAFFocusOffset_clicked();
    void on_pushButtonFWDownload_clicked();
    void on_pushButtonFWUpdate_clicked();
    void on_pushButtonCoeffDownload_clicked();
    void on_pushButtonCoeffUpdate_clicked();
    void on_pushButtonROI_clicked();

    // Callbacks handed to the libraries, `user` being the window; they run on
    // the libraries' threads. Public so that tools (the pipeline benchmark)
    // can drive the very path the grabber and the link drive.
    static void funcDataRx(void *user, const sDataRx &data);
    static void funcFrame(void *user, void *frame, int width, int height);

private:
    void showFrame(const unsigned char *frame, int width, int height);   // video thread
    // The grabber's state changes, on the GUI thread (the grabber's listener
    // forwards them from the video thread).
    void applyControlsRefresh(const sDataRx &data);
    void showStatus(const sDataRx &data);
    void startDownload(DownloadKind kind, const QByteArray &payload);
    void finishDownload(bool complete, unsigned short updateCmd);
    void showRecording(bool recording);
    void bindSession();
    void pushCameraFields();
    void pushSaveFields();

    bool sendCheck(unsigned short cmd, bool checked);

    void openLogFile();
    // The log pane alone; slotWriteLog writes the pane and the log file.
    void showInLogPane(const QDateTime &when, const QString &str, bool bError);

    void createAlarmDesk();
    void bindAlarmDesk();
    // The region dialog's row of an area, as the alarm desk needs it.
    void pushAreaRow(int area);
    // The left panel's height shared between the tabs (as tall as the page
    // shown needs), the alarms and the log.
    void fitPanelToTab(int current);

    void loadSettings();
    void saveSettings();
    // The remembered stream login into the password store after a Connect.
    void keepRememberedLogin();
    // Runs next (a Connect) now when the remembered login is known, else
    // once the store answered (at most KEYRING_LOGIN_WAIT_MS, then with what
    // is known); the window takes input meanwhile.
    void whenRememberedLoginKnown(std::function<void()> next);
    void runConnectAfterLogin();
    // Connect as the button does: the login dialog, then the connection.
    void connectWithLoginDialog();
    void setupImageAndFields();
    void fitAddressFields();
    void setupStatusTables();
    void captureToClipboard();
    void bindAlarmClips();
    void setupReviewMenu();
    void chooseReview();

    Ui::SorvikDlg *ui;
    CameraSession *session;
    AlarmDesk *desk = nullptr;
    AlarmBanner *alarmBanner = nullptr;
    ROIDlg *roiDlg = nullptr;
    TemperatureDlg *temperatureDlg = nullptr;   // null until the Graph button opens it
    double lastZoom = 1.0;       // the main display's zoom as last reported
    QString lastRecordName;      // file name of the MP4 most recently started
    QShortcut *captureShortcut = nullptr;
    bool controlsRefreshPending = false;
    // The status frame being handled has newer ones queued behind it.
    bool statusNewerQueued = false;
    std::unique_ptr<KeepAwake> keepAwake;
    std::unique_ptr<CredentialStore> credentials;
    // The camera the remembered login belongs to (its keyring key), and
    // whether the password is still on its way from the store.
    QString loginCamera;
    bool loginLoading = false;
    // The Connect waiting for the store's answer, and its bound.
    std::function<void()> connectAfterLogin;
    QTimer *loginWait = nullptr;
    // Every log pane line also goes to disk ("logs/" in the working folder).
    std::unique_ptr<LogFile> logFile;
};
