/*
 * Parses one standard-input line into a HotSpotCommand, checking the word count, the keywords and
 * the camera index against the process's camera count.
 */
#include "HotSpotCommand.h"

#include <QList>

bool HotSpotCommand::parse(const QByteArray &line, int cameras, HotSpotCommand &out, QString &error)
{
    // simplified() trims and collapses blank runs, so "  hot   2  on " splits into exactly three
    // words.
    const QList<QByteArray> words = line.simplified().split(' ');
    const QString usage = QStringLiteral("expected \"hot K on\", \"hot K off\", \"hot all on\" or \"hot all off\" "
                                         "(K = 0 … %1), got \"%2\"")
                              .arg(cameras - 1)
                              .arg(QString::fromUtf8(line.simplified()));
    if (words.size() != 3 || words.at(0) != "hot" || (words.at(2) != "on" && words.at(2) != "off")) {
        error = usage;
        return false;
    }
    HotSpotCommand c;
    c.on = words.at(2) == "on";
    // "all" leaves camera at its default of -1.
    if (words.at(1) != "all") {
        bool ok = false;
        c.camera = words.at(1).toInt(&ok);
        if (!ok || c.camera < 0 || c.camera >= cameras) {
            error = usage;
            return false;
        }
    }
    // out is written only on success, so a rejected line leaves it unchanged.
    out = c;
    return true;
}
