#pragma once

#include <QByteArray>
#include <QString>

class QTextStream;

// Firmware and coefficient downloads: the transfer and update commands, the
// payloads read from the operator's files, and the progress bookkeeping of
// the main window's 10 ms tick. Log texts come back ready to show; the
// window logs error lines in red.

constexpr unsigned short kCmdFirmwareTransfer = 0xA000;
constexpr unsigned short kCmdFirmwareUpdate = 0xA010;
constexpr unsigned short kCmdCoeffTransfer = 0xB000;
constexpr unsigned short kCmdCoeffUpdate = 0xB010;

constexpr int kCoeffCount = 45;                    // 16-bit entries, high byte first
constexpr int kCoeffPayloadSize = 2 * kCoeffCount;  // always 90 bytes on the wire
// The transfer numbers its 512-byte blocks with 16 bits: 65536 blocks, 32 MiB.
constexpr qint64 kMaxFirmwareSize = 65536LL * 512;
// 45 decimal lines fit in a few hundred bytes; anything this large is the
// wrong file, and reading its first "line" could take the whole of memory.
constexpr qint64 kMaxCoeffFileSize = 1024 * 1024;

enum class DownloadKind { Firmware, Coefficients };

// A payload read from a file, or the red log line saying why there is none.
struct DownloadPayload
{
    bool ok = false;
    QByteArray data;
    QString errorLine;
};

// The whole firmware file. Refused (nothing to send) when it cannot be
// opened or read, when it is empty (a transfer of 0 bytes would "complete"
// at once and offer the update), or when it is larger than kMaxFirmwareSize.
DownloadPayload loadFirmwareFile(const QString &path);

// The 90-byte coefficient payload of a text file. Refused when the file
// cannot be opened or read, when it is larger than kMaxCoeffFileSize, or when
// its first 45 lines are not 45 coefficients (CoefficientTable); the refusal
// names the file and the first bad line.
DownloadPayload loadCoefficientFile(const QString &path);

// The smallest and largest line a 16-bit entry holds: signed or unsigned.
constexpr int kCoeffMin = -32768;
constexpr int kCoeffMax = 65535;

// Why a coefficient file cannot be sent.
enum class CoeffFault {
    None,
    NotAWholeNumber,   // a header, a blank line, commas, decimals, ...
    OutOfRange,        // a whole number outside kCoeffMin ... kCoeffMax
    TooFewValues,      // the file ends before the 45th value
};

// The first 45 lines of a coefficient file, each a base-10 integer as
// QString::toInt takes it (surrounding blanks and a sign are fine; CR LF line
// ends too), low 16 bits high byte first (-1 -> FF FF, 300 -> 01 2C). Lines
// after the 45th are not read. A file the camera cannot mean is refused
// whole: payload empty, fault and the 1-based number of the first bad line
// (for too few values, the line after the last one read).
struct CoefficientTable
{
    QByteArray payload;   // 90 bytes when fault is None
    CoeffFault fault = CoeffFault::None;
    int badLine = 0;
    QString badText;      // that line as read (empty for too few values)
    int valuesRead = 0;
};
CoefficientTable coefficientTable(QTextStream &in);

// "F/W Download Start" / "Coeff Download Start", or with started = false
// "F/W Download Start Failed" / "Coeff Download Start Failed" (red).
QString downloadStartLine(DownloadKind kind, bool started);

// Command sent with parameter 1 when the operator confirms the update.
unsigned short downloadUpdateCommand(DownloadKind kind);
// Command under which the blocks travel (first argument of SorvikTCP::sendData).
unsigned short downloadTransferCommand(DownloadKind kind);

// One tick of the progress timer. Read SorvikTCP::isSending() BEFORE
// sentSize(): once a transfer has ended, the size read after it is final,
// whereas a size read first may miss the last block and report a complete
// download as stopped.
struct DownloadTick
{
    QString progressLine;   // "Downloading (x/y)" when the acknowledged count changed, else empty
    bool finished = false;  // the transfer has ended: stop the timer
    bool complete = false;  // finished with every byte acknowledged: ask, then send the update
    QString endLine;        // when finished: "Download done (x/y)", or "Download stopped (x/y)" in red
};
DownloadTick downloadTick(int total, int lastReported, bool sending, int sentSize);

// Logged when the operator answers the update question with anything but Yes.
QString updateCanceledLine();
