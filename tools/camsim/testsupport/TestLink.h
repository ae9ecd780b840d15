#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

// A plain console stand-in on a real socket: sends 8-byte packets, reads
// status frames and acknowledgements with blocking waits.
class TestLink
{
public:
    bool connectTo(const QString &address, quint16 port);
    void close();
    bool send(quint16 cmd, quint16 param);
    bool sendRaw(const QByteArray &bytes);
    // Next status frame (100 bytes starting FA FB); empty on time-out or close.
    // skipped: bytes before its sync pair since the previous frame.
    QByteArray nextFrame(int timeoutMs = 5000, int *skipped = nullptr);
    // Next frame whose data mode byte (37) equals mode.
    QByteArray frameWithMode(int mode, int timeoutMs = 5000);
    // Exactly n bytes, or fewer on time-out / close.
    QByteArray read(int n, int timeoutMs);
    // Drops everything that arrives within ms.
    void drain(int ms);
    bool closedByPeer(int timeoutMs);
    QByteArray pending() const { return buf; }

    static QByteArray packet(quint16 cmd, quint16 param);
    static quint16 u16(const QByteArray &frame, int offset);
    static qint16 s16(const QByteArray &frame, int offset) { return qint16(u16(frame, offset)); }

private:
    bool fill(int timeoutMs);
    QTcpSocket sock;
    QByteArray buf;
};
