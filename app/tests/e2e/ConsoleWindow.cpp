/*
 * A test harness around the console's main window. The constructor moves the process into a
 * temporary folder (writing Sorvik.ini there when given), sets the frame and display sizes, and
 * opens the window; the destructor closes it and returns to the earlier folder. Taps on writeLog
 * and signalDataRx keep every log line, a byte copy of every status frame and the status tables'
 * text after it. The wait helpers poll these while the event loop runs. Other helpers read the log
 * pane, the day's log file, status rows and a sampled digest of the shown picture.
 */
#include "ConsoleWindow.h"

#include "FrameSize.h"
#include "LogFile.h"
#include "ModalAnswerer.h"
#include "TarnImageControl.h"
#include "TarnImageDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

ConsoleWindow::ConsoleWindow(int frameWidth, int frameHeight, const QString &settings)
{
    previousDir = QDir::currentPath();
    // Set before any window exists, so files used by relative path land in the test's folder.
    QDir::setCurrent(dir.path());
    if (!settings.isEmpty()) {
        QFile ini(dir.filePath(QStringLiteral("Sorvik.ini")));
        if (!ini.open(QIODevice::WriteOnly) || ini.write(settings.toUtf8()) < 0)
            qWarning("Sorvik.ini not written");
    }
    // What the frame-size dialog and a fresh process leave behind. The
    // program sets these once before any window; a test's earlier window may
    // still be receiving video, so they are written only when they change.
    if (realWidth != frameWidth)
        realWidth = frameWidth;
    if (realHeight != frameHeight)
        realHeight = frameHeight;
    if (displayWidth != 1280)
        displayWidth = 1280;
    if (displayHeight != 720)
        displayHeight = 720;
    openWindow();
}

void ConsoleWindow::openWindow()
{
    win = std::make_unique<SorvikDlg>();
    // Connected after the window's own connections, so each tap runs right
    // after the window has handled the same emission.
    connect(win.get(), &SorvikDlg::writeLog, this, [this](QString text, bool error) {
        logLines.append({text, error});
    });
    connect(win.get(), &SorvikDlg::signalDataRx, this, &ConsoleWindow::onFrame);
    win->resize(1600, 1000);
    win->show();
    if (!QTest::qWaitForWindowExposed(win.get()))
        qWarning("the main window was not exposed");
}

void ConsoleWindow::reopen()
{
    // The old window is destroyed before the new one is built, so the two never exist at once, and
    // the current folder is set to the test's folder again first.
    win.reset();
    QDir::setCurrent(dir.path());
    openWindow();
}

QStringList ConsoleWindow::paneLines() const
{
    QStringList lines;
    const QTextDocument *doc = child<QTextEdit>("textEditLog")->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines << block.text().section(QLatin1Char(' '), 1);   // after "[hh:mm:ss.zzz] "
    return lines;
}

QStringList ConsoleWindow::logFileLines() const
{
    QFile file(QDir(dir.path()).filePath(QStringLiteral("logs/") + LogFile::fileName(QDate::currentDate())));
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // "[2026-12-14 03:00:44.123] I text"
        const int mark = line.indexOf("] ");
        if (mark >= 0 && line.size() >= mark + 4)
            lines << QString::fromUtf8(line.mid(mark + 4));
    }
    return lines;
}

ConsoleWindow::~ConsoleWindow()
{
    win.reset();
    QDir::setCurrent(previousDir);
}

QPushButton *ConsoleWindow::button(const char *name) const
{
    return child<QPushButton>(name);
}

void ConsoleWindow::setCamera(const QString &address, quint16 port)
{
    setCamera(address, QString::number(port));
}

void ConsoleWindow::setCamera(const QString &address, const QString &portText)
{
    child<QLineEdit>("lineEditIP")->setText(address);
    child<QLineEdit>("lineEditPort")->setText(portText);
}

void ConsoleWindow::pressConnect(ModalAnswerer &answerer, const QString &id, const QString &password)
{
    if (id.isEmpty() && password.isEmpty())
        answerer.expectAnonymousLogin();
    else
        answerer.expectLogin(id, password);
    // The slot runs the login dialog modally; the answerer's timer ticks
    // inside its loop.
    button("pushButtonConnect")->click();
}

int ConsoleWindow::waitForLog(const std::function<bool(const LogLine &)> &pred, int timeoutMs, int from)
{
    QDeadlineTimer deadline(timeoutMs);
    int checked = qMax(0, from);
    for (;;) {
        // checked carries across waits, so each line is tested once. The result is the first
        // matching index, or -1 once the deadline passes; from skips lines a caller has already
        // seen.
        for (; checked < logLines.size(); ++checked) {
            if (pred(logLines.at(checked)))
                return checked;
        }
        if (deadline.hasExpired())
            return -1;
        // qWait runs events, so new lines can arrive between passes.
        QTest::qWait(20);
    }
}

int ConsoleWindow::waitForLogText(const QString &text, int timeoutMs, int from)
{
    return waitForLog([&text](const LogLine &l) { return l.text == text; }, timeoutMs, from);
}

int ConsoleWindow::waitForLogPrefix(const QString &prefix, int timeoutMs, int from)
{
    return waitForLog([&prefix](const LogLine &l) { return l.text.startsWith(prefix); }, timeoutMs, from);
}

int ConsoleWindow::findLog(const QString &text, int from) const
{
    for (int i = qMax(0, from); i < logLines.size(); ++i) {
        if (logLines.at(i).text == text)
            return i;
    }
    return -1;
}

QString ConsoleWindow::logDump(int from) const
{
    QString out;
    const int start = qMax(0, from);
    // The last 60 lines are enough to see what happened.
    for (int i = qMax(start, int(logLines.size()) - 60); i < logLines.size(); ++i)
        out += QStringLiteral("\n  [%1]%2 %3").arg(i).arg(logLines.at(i).error ? QStringLiteral(" RED") : QString(), logLines.at(i).text);
    return out;
}

bool ConsoleWindow::waitForFrames(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (statusFrames.size() < count && !deadline.hasExpired())
        QTest::qWait(20);
    // Counts every frame collected so far, not only those after this call.
    return statusFrames.size() >= count;
}

void ConsoleWindow::onFrame(const sDataRx &data)
{
    // The whole struct as bytes; u16 and s16 read fields from these copies by offset.
    statusFrames.append(QByteArray(reinterpret_cast<const char *>(&data), int(sizeof data)));
    // The tables are read after the window has filled them for this frame; a row without a cell
    // gives an empty string.
    lastTable.clear();
    lastRaw.clear();
    if (auto *table = child<QTableWidget>("tableWidgetDataRx")) {
        for (int row = 0; row < table->rowCount(); ++row)
            lastTable << (table->item(row, 1) ? table->item(row, 1)->text() : QString());
    }
    if (auto *raw = child<QTableWidget>("tableWidgetDataRxRaw")) {
        for (int row = 0; row < raw->rowCount(); ++row)
            lastRaw << (raw->item(row, 1) ? raw->item(row, 1)->text() : QString());
    }
}

int ConsoleWindow::statusRow(const QString &label) const
{
    auto *table = child<QTableWidget>("tableWidgetDataRx");
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) && table->item(row, 0)->text() == label)
            return row;
    }
    return -1;
}

QString ConsoleWindow::status(const QString &label) const
{
    auto *table = child<QTableWidget>("tableWidgetDataRx");
    const int row = statusRow(label);
    // A missing row or cell yields "<no row label>" rather than an empty string, so a failed
    // comparison shows which label was asked for.
    return row >= 0 && table->item(row, 1) ? table->item(row, 1)->text() : QStringLiteral("<no row %1>").arg(label);
}

QSize ConsoleWindow::pictureSize() const
{
    TarnImageControl &image = win->mainDisplay()->image();
    return QSize(image.getShownWidth(), image.getShownHeight());
}

quint64 ConsoleWindow::pictureDigest() const
{
    TarnImageControl &image = win->mainDisplay()->image();
    // The lock is held while sampling, so the buffer pointer and its size are read together.
    image.mutexLock();
    const auto *bytes = static_cast<const unsigned char *>(image.getImgBuf());
    const int size = image.getImgSizeByte();
    // Starts from a fixed value; each sampled byte is xored in and the result multiplied by a
    // fixed number. A null buffer gives the start value.
    quint64 h = 1469598103934665603ULL;
    if (bytes) {
        // Every 61st byte: enough to see a moving scene, cheap to take.
        for (int i = 0; i < size; i += 61) {
            h ^= bytes[i];
            h *= 1099511628211ULL;
        }
    }
    image.mutexUnlock();
    return h;
}

bool ConsoleWindow::waitForPictureChanges(int changes, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Seeded with the current digest. True once changes + 1 distinct digests are seen: for changes
    // 2, three different pictures. A picture that returns to an earlier state counts once.
    QSet<quint64> seen{pictureDigest()};
    while (seen.size() <= changes && !deadline.hasExpired()) {
        QTest::qWait(40);
        seen.insert(pictureDigest());
    }
    return seen.size() > changes;
}

int ConsoleWindow::u16(const QByteArray &frame, int offset)
{
    // Little-endian: bytes 0x34, 0x12 give 0x1234.
    return quint8(frame.at(offset)) | quint8(frame.at(offset + 1)) << 8;
}

int ConsoleWindow::s16(const QByteArray &frame, int offset)
{
    // Reinterpreted as signed: 0xFFFF gives -1.
    return qint16(quint16(u16(frame, offset)));
}

QString ConsoleWindow::tenthsText(const QByteArray &frame, int offset)
{
    // Up to six significant digits, with trailing zeros dropped.
    return QString::number(double(tenths(frame, offset)), 'g', 6);
}
