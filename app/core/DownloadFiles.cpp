#include "DownloadFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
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
    const qint64 size = file.size();
    if (size > kMaxFirmwareSize) {
        return refuse(downloadStartLine(DownloadKind::Firmware, false) + QStringLiteral(" - ")
                      + QCoreApplication::translate("SorvikDlg", "%1 is %2 bytes; the camera takes at most %3 bytes (32 MiB) per download")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(size)
                            .arg(kMaxFirmwareSize));
    }
    DownloadPayload p;
    p.data = file.read(kMaxFirmwareSize + 1);
    if (file.error() != QFileDevice::NoError)
        return cannotRead(DownloadKind::Firmware, path, file.errorString());
    if (p.data.size() > kMaxFirmwareSize) {   // grew while being read
        return refuse(downloadStartLine(DownloadKind::Firmware, false) + QStringLiteral(" - ")
                      + QCoreApplication::translate("SorvikDlg", "%1 is larger than %2 bytes (32 MiB), the most the camera takes per download")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(kMaxFirmwareSize));
    }
    p.ok = true;
    return p;
}

QByteArray coefficientPayload(QTextStream &in)
{
    QByteArray payload(kCoeffPayloadSize, '\0');
    for (int i = 0; i < kCoeffCount; ++i) {
        const QString line = in.readLine();
        if (line.isNull())
            break;
        const int value = line.toInt(nullptr, 10);   // not a number: 0
        qCDebug(lcDownload) << "coefficient" << i << value;
        const auto word = static_cast<quint16>(value);
        payload[2 * i] = static_cast<char>(word >> 8);
        payload[2 * i + 1] = static_cast<char>(word & 0xFF);
    }
    return payload;
}

DownloadPayload loadCoefficientFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return cannotRead(DownloadKind::Coefficients, path, file.errorString());
    if (file.size() > kMaxCoeffFileSize) {
        return refuse(downloadStartLine(DownloadKind::Coefficients, false) + QStringLiteral(" - ")
                      + QCoreApplication::translate("SorvikDlg", "%1 is %2 bytes; a coefficient file holds 45 numbers, one a line")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(file.size()));
    }
    QTextStream in(&file);
    DownloadPayload p;
    p.data = coefficientPayload(in);
    if (file.error() != QFileDevice::NoError)
        return cannotRead(DownloadKind::Coefficients, path, file.errorString());
    p.ok = true;
    return p;
}

QString downloadStartLine(DownloadKind kind, bool started)
{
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
