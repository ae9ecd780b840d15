#pragma once

#include <QString>

// RTSP location of the camera's stream and the percent-encoding of the
// login that goes into it.

// Each UTF-8 byte that is not an ASCII letter or digit becomes "%" and two
// upper-case hex digits ("a@b c" -> "a%40b%20c", "é" -> "%C3%A9",
// "中" -> "%E4%B8%AD"). ASCII letters and digits stay as they are.
QString percentEncode(const QString &text);

// "rtsp://" [encoded user ":" encoded password "@"] address "/cam0_" channel.
// The userinfo is left out when the user is empty (the password is then not
// used); the log shows the location built without user and password.
QString streamLocation(const QString &address, int channel, const QString &user = QString(),
                       const QString &password = QString());
