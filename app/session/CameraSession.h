#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

#include "LinkWatchdog.h"
#include "SorvikTCP.h"
#include "Vantor.h"

class AlarmClips;
class CameraDownload;
class ControlLink;
class LiveStream;
class StreamRecorder;
class QTimer;
class TarnImageControl;
enum class DownloadKind;

Q_DECLARE_METATYPE(sDataRx)
Q_DECLARE_METATYPE(VantorStreamState)
Q_DECLARE_METATYPE(VantorRecordState)

// Everything the console knows about the camera right now, and the one
// place that talks to it: the control link (SorvikTCP) and the video
// grabber (Vantor), Connect, the link's liveness and automatic reconnect,
// commands, downloads, recording and snapshots. No widget in sight: the main
// window, the dialogs and the automation interfaces read and drive it, and
// it says what changed through signals on the thread it lives on (the GUI
// thread).
//
// It is the front of a few parts that each own their state and decisions:
// ControlLink (connect attempts, reconnect, the watchdog, status intake,
// commands), LiveStream (the stream's state, rate and picture age, and
// whether there is a live picture), StreamRecorder (the operator's
// recording and how it ended) and CameraDownload (a download's progress and
// end). The session owns the grabber, the clock and the watch timer, runs
// Connect across the parts, saves snapshots, passes the parts' signals on as
// its own in the order they come, and keeps the status bar's words.
class CameraSession : public QObject
{
    Q_OBJECT

public:
    enum class LinkState { Off, Connecting, Live, Stale, Lost };
    Q_ENUM(LinkState)
    enum class StreamState { Off, Connecting, Playing, Unauthorized, NotFound, Unreachable, Failed, Lost };
    Q_ENUM(StreamState)

    // Where the camera is, as the operator typed it.
    struct Camera
    {
        QString address;   // dotted IPv4, leading zeros allowed ("192.168.000.100")
        QString port;      // control port as typed
        int channel = 0;   // stream 0 ... 2 ("/cam0_N")
        int cacheMs = 0;   // receive buffer of the grabber
    };

    // Called on the grabber's thread for every picture, after the session
    // has counted it; the same contract as Vantor's frame callback.
    using FrameCallback = void (*)(void *user, void *frame, int width, int height);

    explicit CameraSession(QObject *parent = nullptr);
    ~CameraSession() override;

    // ---- what the operator set up
    void setCamera(const Camera &camera);
    Camera camera() const { return m_camera; }
    // The login kept for Connect without asking (automation, --connect);
    // empty for anonymous.
    void setRememberedLogin(const QString &id, const QString &password);
    QString rememberedLoginId() const { return m_loginId; }
    QString rememberedPassword() const { return m_loginPw; }
    void setSaveFolder(const QString &folder);
    QString saveFolder() const { return m_saveFolder; }
    // "BMP", "PNG" or "JPG": the snapshot format.
    void setSnapshotFormat(const QString &extension);
    void setFrameSink(FrameCallback callback, void *user);
    // Whether the grabber decodes pictures (default): off where nothing
    // shows them. The stream is received all the same (state, rate, the
    // pre-event ring, clips, recordings), the frame sink sees no picture,
    // and a snapshot decodes the newest picture from the grabber's ring.
    // Takes effect at the next Connect.
    void setDecoding(bool decode);
    bool isDecoding() const { return m_decoding; }
    // Whether a Connect whose control link failed keeps trying as a lost
    // link does (default: it does not; the operator presses Connect again).
    void setRetryFailedConnect(bool retry);
    // The image control whose processed picture snapshots save.
    void setPictureSource(TarnImageControl *image);

    // ---- Connect: both channels, replaced if up; the sequence on the wire
    // and in the log is the operator's Connect button's. Returns at once:
    // the control link connects on a thread of its own (up to its connect
    // time-out), its lines follow when it has, and connectFinished says how
    // it ended. A reconnect under way to the same address is taken over,
    // not doubled.
    void connectCamera(const QString &loginId, const QString &loginPw);
    void connectWithRememberedLogin();
    // From connectCamera until its connectFinished.
    bool isConnecting() const;

    // ---- commands: sends and logs one line, "Sucess" or "Failed" (plus the
    // reason when the session knows it).
    bool sendCmd(unsigned short cmd, unsigned short param);
    // One operator log line, as the session's own.
    void log(const QString &text, bool error) { emit logLine(text, error); }
    // Ends both channels for good (the owner is going away): no callback
    // runs afterwards, and nothing reconnects.
    void shutdown();
    // A command whose value could not be read from its control: logged in
    // red, nothing sent.
    void refuseCommand(unsigned short cmd, const QString &reason);
    // The choice at `index` of a list whose first entry means `base`; with
    // nothing chosen (index -1) the command is refused, naming `source`:
    // no choice is no value, and 0xFFFF would reach the camera as one.
    bool sendChoice(unsigned short cmd, int index, int base, const QString &source);

    // ---- downloads
    bool startDownload(DownloadKind kind, const QByteArray &payload);
    bool isTransferring() const;
    int transferSent() const;
    int transferTotal() const;
    // Polls the running transfer (the session's own timer does this too).
    void pollTransfer();

    // ---- recording and snapshots; the file name is returned, empty on failure.
    // Both need a live picture: refused (a red line) while the stream is not
    // playing.
    QString startRecording();
    // Ends the recording. When it had already ended by itself (a full or too
    // slow disk ...) before the writer could say so, that end is what is
    // logged ("Record Ended - name (reason)", not "Record Stop") and its
    // reason returned; empty for a normal stop.
    QString stopRecording();
    bool isRecording() const;
    QString recordingFile() const;
    QString recordingPath() const;
    qint64 recordingMs() const;
    // What the writer has handed to the file: its own count, never a look at
    // the disk (a stalled share must not freeze the window).
    qint64 recordingBytes() const;
    // The grabber's word on the recording now, news not yet told included
    // (no disk access).
    VantorRecordState recordState() const;
    // Without decoding, the newest picture is decoded from the grabber's
    // ring for it.
    QString saveSnapshot();
    // Alarm clips from this grabber (the alarm desk drives them).
    AlarmClips *alarmClips() const { return m_alarmClips.get(); }
    // Why there is no live picture to record or save, in the status bar's
    // words kept in English ("Stream: Unauthorized"), as log lines and the
    // D-Bus interface say it; empty while the stream plays (or, in its
    // first second, while its pictures come).
    QString noPictureReason() const;
    // How long ago the last picture arrived; -1 before any.
    qint64 pictureAgeMs() const;

    // ---- state
    LinkState linkState() const;
    double statusFramesPerSecond() const;
    // Seconds until the next reconnect attempt (Lost), else 0.
    int reconnectInSeconds() const;
    StreamState streamState() const;
    QSize streamSize() const;
    double streamFramesPerSecond() const;
    QString streamDetail() const;
    // The grabber's own account of the stream, now (any thread).
    VantorStreamState videoState() const;
    bool isConnected() const;
    QString address() const { return m_address; }
    int port() const { return m_port; }


    // For the link's data callback; public so that tests can drive the very
    // path the link drives. Runs on the link's receive thread.
    static void funcDataRx(void *user, const sDataRx &data);
    // The grabber's frame callback, public for the same reason. Runs on the
    // grabber's thread.
    static void funcFrame(void *user, void *frame, int width, int height);

    // Operator's words for the states, as the status bar shows them.
    static QString linkStateText(LinkState state, double framesPerSecond, int reconnectInSeconds);
    static QString streamStateText(StreamState state, QSize size, double framesPerSecond);
    // The same words kept in English, as log lines and the D-Bus interface
    // say them.
    static QString streamStateWords(StreamState state, QSize size, double framesPerSecond);

signals:
    // One operator log line (the log pane's writeLog).
    void logLine(QString text, bool error);
    // One status frame on the GUI thread. newerQueued: more frames wait
    // behind this one, so views may skip it.
    void statusFrame(sDataRx data, bool newerQueued);
    // The control link came up (Connect or reconnect): the controls refresh
    // and the region read-back start from the next frame. Also after a
    // Connect whose link failed, as the Connect button always did.
    void linkUp();
    // The operator's Connect has ended (after its log lines and Data Tx
    // Mode 1); ok: the control link is up.
    void connectFinished(bool ok);
    void linkStateChanged(CameraSession::LinkState state);
    void streamStateChanged(CameraSession::StreamState state);
    void recordingChanged(bool recording);
    void transferProgress(int sent, int total);
    // A transfer ended; complete: every byte acknowledged. updateCmd applies it.
    void transferFinished(bool complete, unsigned short updateCmd);
    // Once a second at most, and on every state change: for the status bar.
    void statsChanged();

private slots:
    void onStatusFrame(sDataRx data);
    void onWatchTick();
    void onVideoState(const VantorStreamState &state);
    void onRecordState(const VantorRecordState &state);
    void onClipState(const VantorRecordState &state);

signals:
    void statusFrameQueued(sDataRx data);   // link thread -> GUI thread

private:
    qint64 nowMs() const { return m_clock.elapsed(); }

    Camera m_camera;
    QString m_loginId, m_loginPw;
    QString m_saveFolder;
    QString m_snapshotFormat = QStringLiteral("BMP");
    TarnImageControl *m_picture = nullptr;

    // Read by the parts: declared before them, so it outlives them.
    QElapsedTimer m_clock;
    std::unique_ptr<Vantor> m_grabber;
    // Hands the grabber's state changes from its thread to this one.
    std::unique_ptr<VantorListener> m_videoListener;
    // Records from m_grabber: declared after it, so it goes first.
    std::unique_ptr<AlarmClips> m_alarmClips;
    // The stream's state, rate and pictures.
    std::unique_ptr<LiveStream> m_stream;
    // The operator's recording from m_grabber.
    std::unique_ptr<StreamRecorder> m_recorder;
    // The control link: attempts, reconnect, watchdog, status intake.
    std::unique_ptr<ControlLink> m_control;
    // Downloads on m_control: declared after it, so it goes first.
    std::unique_ptr<CameraDownload> m_download;

    QString m_address;
    int m_port = 0;
    QString m_location;   // with the login, never logged

    // Looks at link, stream and recording; runs while any is wanted.
    QTimer *m_watchTimer = nullptr;
    qint64 m_rateWindowStart = 0;

    bool m_decoding = true;


};
