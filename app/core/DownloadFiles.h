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
// opened or read, or when it is larger than kMaxFirmwareSize.
DownloadPayload loadFirmwareFile(const QString &path);

// The 90-byte coefficient payload of a text file. Refused when the file
// cannot be opened or read, or when it is larger than kMaxCoeffFileSize.
DownloadPayload loadCoefficientFile(const QString &path);

// Up to 45 lines, each a base-10 integer (a line that is not one counts as 0),
// low 16 bits high byte first (-1 -> FF FF, 300 -> 01 2C); lines after the
// 45th are not read; entries without a line stay 0. Always 90 bytes.
QByteArray coefficientPayload(QTextStream &in);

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
