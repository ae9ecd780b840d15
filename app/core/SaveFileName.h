#pragma once

#include <QDateTime>
#include <QString>

// Names of snapshots, recordings and temperature records: the local date and
// time as "SRVK_yyMMdd_hhmmss_zzz", a dot and the extension in lower case
// ("SRVK_240131_142501_007.png").
QString timestampedFileName(const QDateTime &when, const QString &extension);

// The file's path in the save folder (the text of lineEditFolder). An empty
// folder means the working directory, not the root of the file system.
QString saveFilePath(const QString &folder, const QString &fileName);
