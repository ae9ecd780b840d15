#include "SystemCredentials.h"

#include <QDir>
#include <QFile>

namespace SystemCredentials {

// A password is a line of text; a credential file holds nothing larger.
constexpr qint64 MAX_BYTES = 64 * 1024;

QString folder()
{
    return qEnvironmentVariable("CREDENTIALS_DIRECTORY");
}

std::optional<QString> read(const char *name, const QString &folderOverride)
{
    const QString dir = folderOverride.isEmpty() ? folder() : folderOverride;
    if (dir.isEmpty())
        return std::nullopt;
    QFile file(QDir(dir).absoluteFilePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(MAX_BYTES);
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace SystemCredentials
