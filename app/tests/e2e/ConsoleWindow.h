#pragma once

#include "SorvikDlg.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class ModalAnswerer;
class QPushButton;
class SorvikDlg;

// The real main window, built the way the program builds it (frame size
// chosen first, "Sorvik.ini" in the working directory), shown on the test
// display, plus taps on what it tells the operator:
// - every writeLog line with its error flag, in order (the log pane itself
//   keeps only 1000 lines);
// - every status frame it received (signalDataRx), with a copy of both
//   status tables taken right after the window decoded that frame;
// - the picture its main display holds.
//
// Each ConsoleWindow works in a fresh working directory, so its settings
// file starts empty and is thrown away with it.
class ConsoleWindow : public QObject
{
    Q_OBJECT
public:
    struct LogLine
    {
        QString text;
        bool error = false;
    };

    // settings: the text of "Sorvik.ini" before the window is built (none: no file).
    explicit ConsoleWindow(int frameWidth = 640, int frameHeight = 480, const QString &settings = QString());
    ~ConsoleWindow() override;

    // The console closed and started again in the same working folder (its
    // settings file, log files and journal kept), as an operator's restart.
    void reopen();

    SorvikDlg *window() const { return win.get(); }
    QString workDir() const { return dir.path(); }

    template <typename T>
    T *child(const char *name) const
    {
        return win->findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *button(const char *name) const;

    // Camera address and control port as an operator types them.
    void setCamera(const QString &address, quint16 port);
    void setCamera(const QString &address, const QString &portText);
    // Presses Connect; the answerer handles the login dialog.
    void pressConnect(ModalAnswerer &answerer, const QString &id = QString(), const QString &password = QString());

    // Log lines emitted so far (writeLog: the pane and the log file).
    const QList<LogLine> &log() const { return logLines; }
    // What the log pane shows now, one entry a line, the time stamps cut off.
    QStringList paneLines() const;
    // What today's log file holds so far (written a tenth of a second after
    // the pane), one entry a line, time stamp and mark cut off.
    QStringList logFileLines() const;
    int logMark() const { return int(logLines.size()); }
    // Index of the first line from `from` on that satisfies pred; -1 on time-out.
    int waitForLog(const std::function<bool(const LogLine &)> &pred, int timeoutMs, int from = 0);
    int waitForLogText(const QString &text, int timeoutMs, int from = 0);
    int waitForLogPrefix(const QString &prefix, int timeoutMs, int from = 0);
    int findLog(const QString &text, int from = 0) const;
    QString logDump(int from = 0) const;

    // Status frames the window received, oldest first.
    const QList<QByteArray> &frames() const { return statusFrames; }
    int frameCount() const { return int(statusFrames.size()); }
    bool waitForFrames(int count, int timeoutMs);
    // Both tables' column-1 texts right after the latest frame was decoded.
    QStringList tableAfterLastFrame() const { return lastTable; }
    QStringList rawTableAfterLastFrame() const { return lastRaw; }
    // The status table's current text of the row with this label.
    QString status(const QString &label) const;
    int statusRow(const QString &label) const;

    // The picture of the main display: the size it is shown at, a digest of
    // the stored frame, and waiting for it to change a number of times.
    QSize pictureSize() const;
    quint64 pictureDigest() const;
    bool waitForPictureChanges(int changes, int timeoutMs);

    // Frame field readers (little-endian words of the status record).
    static int u16(const QByteArray &frame, int offset);
    static int s16(const QByteArray &frame, int offset);
    // A signed temperature word in tenths of a degree, as the status table
    // shows it (single precision, six significant digits).
    static QString tenthsText(const QByteArray &frame, int offset);
    static float tenths(const QByteArray &frame, int offset) { return float(s16(frame, offset)) / 10.0f; }

private:
    void onFrame(const sDataRx &data);
    void openWindow();

    QTemporaryDir dir;
    QString previousDir;
    std::unique_ptr<SorvikDlg> win;
    QList<LogLine> logLines;
    QList<QByteArray> statusFrames;
    QStringList lastTable;
    QStringList lastRaw;
};

