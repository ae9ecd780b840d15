/*
 * Builds the camera's RTSP location from an address, a channel and an optional login. User and
 * password are percent-encoded over their UTF-8 bytes, so any character can sit in the userinfo
 * without breaking the URL.
 */
#include "StreamLocation.h"

#include <QByteArray>

QString percentEncode(const QString &text)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        // Only ASCII letters and digits pass unchanged; even '-', '.', '_' and '~' are encoded, so
        // "a.b" becomes "a%2Eb".
        const bool plain = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        if (plain) {
            out += QLatin1Char(static_cast<char>(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 0x0F]);
        }
    }
    return out;
}

QString streamLocation(const QString &address, int channel, const QString &user,
                       const QString &password)
{
    const QString encodedUser = percentEncode(user);
    QString userInfo;
    // An empty user drops the whole userinfo, so a password given alone is never used.
    if (!encodedUser.isEmpty())
        userInfo = encodedUser + QLatin1Char(':') + percentEncode(password) + QLatin1Char('@');
    return QStringLiteral("rtsp://") + userInfo + address + QStringLiteral("/cam0_%1").arg(channel);
}
