/*
 * Loads firmware and coefficient files into the bytes a download sends and builds the operator
 * lines around a download. Each loader returns either the data with ok set, or only an error line
 * that begins with the kind's "Start Failed" text, so the caller logs a single line.
 * coefficientTable reads kCoeffCount lines into big-endian 16-bit words and stops at the first bad
 * line; coefficientFault turns that verdict into operator text. downloadTick compares the sent
 * count with the last reported one and adds the end line once sending has stopped.
 */
#include "DownloadFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextStream>

// Operator texts are translated in the main window's context, where they are shown.

Q_LOGGING_CATEGORY(lcDownload, "sorvik.download")

namespace {

DownloadPayload refuse(const QString &line)
{
    DownloadPayload p;
    p.errorLine = line;
    return p;
}

DownloadPayload cannotRead(DownloadKind kind, const QString &path, const QString &reason)
{
    return refuse(downloadStartLine(kind, false) + QStringLiteral(" - ")
                  + QCoreApplication::translate("SorvikDlg", "cannot read %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

}   // namespace

DownloadPayload loadFirmwareFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return cannotRead(DownloadKind::Firmware, path, file.errorString());
    // The size is checked before reading so an oversized file is refused without loading it.
    const qint64 size = file.size();
    if (size > kMaxFirmwareSize) {
        return refuse(downloadStartLine(DownloadKind::Firmware, false) + QStringLiteral(" - ")
                      + QCoreApplication::translate("SorvikDlg", "%1 is %2 bytes; the camera takes at most %3 bytes (32 MiB) per download")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(size)
                            .arg(kMaxFirmwareSize));
    }
    DownloadPayload p;
    // Reading one byte past the limit lets a file that grew after size() show as too large instead
    // of being cut to the limit.
    p.data = file.read(kMaxFirmwareSize + 1);
    if (file.error() != QFileDevice::NoError)
        return cannotRead(DownloadKind::Firmware, path, file.errorString());
    if (p.data.size() > kMaxFirmwareSize) {   // grew while being read
        return refuse(downloadStartLine(DownloadKind::Firmware, false) + QStringLiteral(" - ")
                      + QCoreApplication::translate("SorvikDlg", "%1 is larger than %2 bytes (32 MiB), the most the camera takes per download")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(kMaxFirmwareSize));
    }
    // Checked after reading, so a file that shrank to nothing since size() is refused too.
    if (p.data.isEmpty()) {
        return refuse(downloadStartLine(DownloadKind::Firmware, false) + QStringLiteral(" - ")
                      + QCoreApplication::translate("SorvikDlg", "%1 is empty (0 bytes): no firmware to send")
                            .arg(QDir::toNativeSeparators(path)));
    }
    p.ok = true;
    return p;
}

CoefficientTable coefficientTable(QTextStream &in)
{
    CoefficientTable t;
    // Each value goes into bytes 2i and 2i+1, high byte first: 300 gives 0x01 0x2C and -2 gives
    // 0xFF 0xFE.
    QByteArray payload(kCoeffPayloadSize, '\0');
    for (int i = 0; i < kCoeffCount; ++i) {
        const QString line = in.readLine();
        const int lineNumber = i + 1;
        // A null line means the stream has ended; an empty line is not null and fails as not a
        // whole number.
        if (line.isNull()) {
            t.fault = CoeffFault::TooFewValues;
            t.badLine = lineNumber;
            return t;
        }
        bool ok = false;
        const int value = line.toInt(&ok, 10);
        if (!ok || value < kCoeffMin || value > kCoeffMax) {
            // Digits too many for an int are still a whole number, out of range.
            static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
            // "99999999999" overflows toInt but matches the digit pattern, so it is OutOfRange;
            // "12a" is NotAWholeNumber.
            const bool whole = ok || digits.match(line).hasMatch();
            t.fault = whole ? CoeffFault::OutOfRange : CoeffFault::NotAWholeNumber;
            t.badLine = lineNumber;
            t.badText = line;
            return t;
        }
        qCDebug(lcDownload) << "coefficient" << i << value;
        const auto word = static_cast<quint16>(value);
        payload[2 * i] = static_cast<char>(word >> 8);
        payload[2 * i + 1] = static_cast<char>(word & 0xFF);
        // Counts the lines accepted so far, which the TooFewValues text reports.
        t.valuesRead = lineNumber;
    }
    // Lines after the last coefficient are never read, so trailing text does not fault the file.
    t.payload = payload;
    return t;
}

namespace {

QString coefficientFault(const QString &path, const CoefficientTable &t)
{
    const QString file = QDir::toNativeSeparators(path);
    // Enough of the line to recognise it; a header can be long.
    QString shown = t.badText.trimmed();
    // 37 characters plus "..." keeps the shown text at 40.
    if (shown.size() > 40)
        shown = shown.left(37) + QStringLiteral("...");
    switch (t.fault) {
    case CoeffFault::NotAWholeNumber:
        return QCoreApplication::translate("SorvikDlg", "%1 line %2: \"%3\" is not a whole number; a coefficient file holds 45 whole numbers, one a line")
            .arg(file)
            .arg(t.badLine)
            .arg(shown);
    case CoeffFault::OutOfRange:
        return QCoreApplication::translate("SorvikDlg", "%1 line %2: %3 does not fit 16 bits (%4 ... %5)")
            .arg(file)
            .arg(t.badLine)
            .arg(shown)
            .arg(kCoeffMin)
            .arg(kCoeffMax);
    case CoeffFault::TooFewValues:
        return QCoreApplication::translate("SorvikDlg", "%1 line %2: the file ends after %3 values; a coefficient file holds 45")
            .arg(file)
            .arg(t.badLine)
            .arg(t.valuesRead);
    case CoeffFault::None:
        break;
    }
    // CoeffFault::None yields an empty text; loadCoefficientFile calls this only for a fault.
    return QString();
}

}   // namespace

DownloadPayload loadCoefficientFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return cannotRead(DownloadKind::Coefficients, path, file.errorString());
    // A size cap before parsing keeps a large wrong file from being scanned line by line.
    if (file.size() > kMaxCoeffFileSize) {
        return refuse(downloadStartLine(DownloadKind::Coefficients, false) + QStringLiteral(" - ")
                      + QCoreApplication::translate("SorvikDlg", "%1 is %2 bytes; a coefficient file holds 45 numbers, one a line")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(file.size()));
    }
    QTextStream in(&file);
    const CoefficientTable table = coefficientTable(in);
    // The read error is checked before the table's fault: a failed read can end the lines early,
    // and the operator would otherwise see a too-few-values line instead of the real reason.
    if (file.error() != QFileDevice::NoError)
        return cannotRead(DownloadKind::Coefficients, path, file.errorString());
    if (table.fault != CoeffFault::None) {
        qCWarning(lcDownload) << "coefficient file refused:" << path << "line" << table.badLine;
        return refuse(downloadStartLine(DownloadKind::Coefficients, false) + QStringLiteral(" - ")
                      + coefficientFault(path, table));
    }
    DownloadPayload p;
    p.data = table.payload;
    p.ok = true;
    return p;
}

QString downloadStartLine(DownloadKind kind, bool started)
{
    // Any kind other than Firmware gets the coefficient texts; the two command choices below
    // follow the same rule.
    if (kind == DownloadKind::Firmware)
        return started ? QCoreApplication::translate("SorvikDlg", "F/W Download Start") : QCoreApplication::translate("SorvikDlg", "F/W Download Start Failed");
    return started ? QCoreApplication::translate("SorvikDlg", "Coeff Download Start") : QCoreApplication::translate("SorvikDlg", "Coeff Download Start Failed");
}

unsigned short downloadUpdateCommand(DownloadKind kind)
{
    return kind == DownloadKind::Firmware ? kCmdFirmwareUpdate : kCmdCoeffUpdate;
}

unsigned short downloadTransferCommand(DownloadKind kind)
{
    return kind == DownloadKind::Firmware ? kCmdFirmwareTransfer : kCmdCoeffTransfer;
}

DownloadTick downloadTick(int total, int lastReported, bool sending, int sentSize)
{
    DownloadTick t;
    // A progress line only when the count moved since the last report. With total 1000, last 400,
    // not sending and 1000 sent, the lines are "Downloading (1000/1000)" and "Download done
    // (1000/1000)"; with 600 sent the end line is "Download stopped (600/1000)".
    if (sentSize != lastReported)
        t.progressLine = QCoreApplication::translate("SorvikDlg", "Downloading (%1/%2)").arg(sentSize).arg(total);
    if (!sending) {
        t.finished = true;
        t.complete = sentSize == total;
        t.endLine = (t.complete ? QCoreApplication::translate("SorvikDlg", "Download done (%1/%2)") : QCoreApplication::translate("SorvikDlg", "Download stopped (%1/%2)"))
                        .arg(sentSize)
                        .arg(total);
    }
    return t;
}

QString updateCanceledLine()
{
    return QCoreApplication::translate("SorvikDlg", "Update canceled");
}
