/*
 * Builds time-stamped save names and their paths. The quoted 'SRVK_' is literal text, and the
 * extension is lower-cased.
 */
#include "SaveFileName.h"

#include <QDir>

QString timestampedFileName(const QDateTime &when, const QString &extension)
{
    return when.toString(QStringLiteral("'SRVK_'yyMMdd_hhmmss_zzz")) + QLatin1Char('.')
           + extension.toLower();
}

QString saveFilePath(const QString &folder, const QString &fileName)
{
    // An empty folder resolves against the working directory; any other folder is joined with a
    // '/'.
    if (folder.isEmpty())
        return QDir::current().filePath(fileName);
    return folder + QLatin1Char('/') + fileName;
}
