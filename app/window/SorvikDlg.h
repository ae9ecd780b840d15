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
class Console;
class CredentialStore;
enum class DownloadKind;
class KeepAwake;
struct ControlsRefresh;
struct RegionReadBack;
class ROIDlg;
class StatusTables;
class ReviewDlg;
class TarnImageDisplay;
class TemperatureDlg;

namespace Ui {
class SorvikDlg;
}

// The console's main window: the control panel on the left, the live picture
// on the right, the state of link, stream, recording and download in its
// status bar. It is a face of the console core (Console), which owns the
// camera session, the alarm desk, the clips, the passwords, the log and the
// automation; the window owns only its widgets: the region dialog and (once
// opened) the temperature dialog among them. It loads its controls from
// "Sorvik.ini" while it is built and saves them when it is destroyed.
class SorvikDlg : public QMainWindow
{
    Q_OBJECT

public:
    // One of the form's command buttons: the button, the command it sends,
    // where the parameter comes from (a fixed value, a check box, a list's
    // index, a field's number, scaled), and on which of its signals.
    struct CommandButton
    {
        enum Source { FIXED, CHECK, COMBO, LINE };
        enum Signal { CLICKED, PRESSED, RELEASED };
        const char *button;
        unsigned short cmd;
        Source source;
        const char *control = nullptr;   // its object name; none for FIXED
        double scale = 0.0;              // LINE: 0 whole numbers, else this many steps a unit
        unsigned short param = 0;        // FIXED
        Signal signal = CLICKED;
    };

    // On a console core of its own (tests, tools).
    explicit SorvikDlg(QWidget *parent = nullptr);
    // On the program's console core, which outlives the window.
    explicit SorvikDlg(Console &console, QWidget *parent = nullptr);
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
    // The core the window shows and drives.
    Console *console() const { return core; }

signals:
    // Operator log line; may be emitted from any thread (queued to the GUI thread).
    void writeLog(QString str, bool bError = false);
    // One status frame, emitted from the control link's receive thread.
    void signalDataRx(sDataRx data);

public slots:
    void on_pushButtonSendCmd_clicked();
    void slotWriteLog(QString str, bool bError = false);
    void slotDataRx(sDataRx data);
    void slotZoom(double dZoom);
    void on_pushButtonConnect_clicked();
    void on_pushButtonZoom100_clicked();
    void on_pushButtonZoomFull_clicked();
    void on_lineEditZoom_returnPressed();
    void on_pushButtonFolder_clicked();
    void on_pushButtonSnapshot_clicked();
    void on_pushButtonInfoDisplay_clicked();
    void on_pushButtonFolderOpen_clicked();
    void on_pushButtonTemperature_clicked();
    void on_pushButtonRecord_toggled(bool checked);
    void on_pushButtonCapture_clicked();
    void on_pushButtonFWDownload_clicked();
    void on_pushButtonCoeffDownload_clicked();
    void on_pushButtonROI_clicked();

    // Callbacks handed to the libraries, `user` being the window; they run on
    // the libraries' threads. Public so that tools (the pipeline benchmark)
    // can drive the very path the grabber and the link drive.
    static void funcDataRx(void *user, const sDataRx &data);
    static void funcFrame(void *user, void *frame, int width, int height);

private:
    SorvikDlg(std::unique_ptr<Console> own, Console *console, QWidget *parent);
    void showFrame(const unsigned char *frame, int width, int height);   // video thread
    // The grabber's state changes, on the GUI thread (the grabber's listener
    // forwards them from the video thread).
    void applyControlsRefresh(const ControlsRefresh &c);
    void showStatus(const sDataRx &data);
    void startDownload(DownloadKind kind, const QByteArray &payload);
    void finishDownload(bool complete, unsigned short updateCmd);
    void showRecording(bool recording);
    void bindSession();
    void pushCameraFields();
    void pushSaveFields();

    bool sendCheck(unsigned short cmd, bool checked);
    void bindCommandButtons();
    bool sendCommandButton(const CommandButton &row);

    // Every console line: into the log pane, and told through writeLog.
    void onLineLogged(const QDateTime &when, const QString &text, bool error);
    // The log pane alone; slotWriteLog hands a line to the console's log.
    void showInLogPane(const QDateTime &when, const QString &str, bool bError);

    void bindAlarmDesk();
    // The left panel's height shared between the tabs (as tall as the page
    // shown needs), the alarms and the log.
    void fitPanelToTab(int current);

    void loadSettings();
    void saveSettings();
    // Connect as the button does: the login dialog, then the connection.
    void connectWithLoginDialog();
    void setupImageAndFields();
    void fitAddressFields();
    void captureToClipboard();
    void bindAlarmClips();
    void setupReviewMenu();
    void chooseReview();

    Ui::SorvikDlg *ui;
    // The core this window was built on (its own when none was given).
    std::unique_ptr<Console> ownCore;
    Console *core;
    CameraSession *session;
    AlarmDesk *desk = nullptr;
    AlarmBanner *alarmBanner = nullptr;
    ROIDlg *roiDlg = nullptr;
    TemperatureDlg *temperatureDlg = nullptr;   // null until the Graph button opens it
    double lastZoom = 1.0;       // the main display's zoom as last reported
    QString lastRecordName;      // file name of the MP4 most recently started
    QShortcut *captureShortcut = nullptr;
    // The status frame being handled has newer ones queued behind it.
    bool statusNewerQueued = false;
    // A line on its way from writeLog into the console's log, and the
    // console's line told back through writeLog: each is told once.
    bool lineFromWindow = false;
    bool echoingLine = false;
    std::unique_ptr<KeepAwake> keepAwake;
    std::unique_ptr<StatusTables> statusTables;
};
