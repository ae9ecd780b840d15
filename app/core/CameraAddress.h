#pragma once

#include <QString>
#include <QStringList>

// The camera's address as typed in the dotted IPv4 field (or kept in the
// settings file from the days of its "000.000.000.000" mask), made fit for the link and the stream location: leading zeros are dropped
// from every group ("192.168.001.010" -> "192.168.1.10"). inet_pton refuses
// such groups, and resolvers that take them read them as octal (010 = 8).
// A group of zeros keeps one zero; empty or non-numeric groups stay as they
// are, so an incomplete address still fails visibly at connect.
inline QString cameraAddressText(const QString &typed)
{
    QStringList groups = typed.trimmed().split(QLatin1Char('.'));
    for (QString &group : groups) {
        group = group.trimmed();
        bool digits = !group.isEmpty();
        for (const QChar ch : group)
            digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (!digits)
            continue;
        int first = 0;
        while (first < group.size() - 1 && group.at(first) == QLatin1Char('0'))
            ++first;
        group = group.mid(first);
    }
    return groups.join(QLatin1Char('.'));
}
