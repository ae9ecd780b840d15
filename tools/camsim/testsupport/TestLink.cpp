/*
 * A blocking test client over a QTcpSocket. Incoming bytes collect in buf, which fill() tops up.
 * nextFrame, frameWithMode, read and drain all take bytes from buf, so bytes one of them reads but
 * leaves stay there for the next call. Each waiting method keeps a QDeadlineTimer and passes the
 * remaining time, at least 1 ms, to each socket wait; Qt treats -1 as no time-out.
 */
#include "TestLink.h"

#include <QDeadlineTimer>

QByteArray TestLink::packet(quint16 cmd, quint16 param)
{
    QByteArray p(8, '\0');
    p[0] = char(0xFF);
    p[1] = char(0x00);
    p[2] = char(cmd >> 8);
    p[3] = char(cmd & 0xFF);
    p[4] = char(param >> 8);
    p[5] = char(param & 0xFF);
    // The checksum is the low byte of the sum of bytes 2 to 5. For cmd 0x2304 and param 1 it is
    // 0x23+0x04+0x00+0x01 = 0x28, giving FF 00 23 04 00 01 28 00.
    p[6] = char(uint8_t(p[2]) + uint8_t(p[3]) + uint8_t(p[4]) + uint8_t(p[5]));
    return p;
}

quint16 TestLink::u16(const QByteArray &f, int o)
{
    // Little-endian, unlike the big-endian packet fields: bytes 34 12 give 0x1234.
    return quint16(uint8_t(f[o]) | uint8_t(f[o + 1]) << 8);
}

bool TestLink::connectTo(const QString &address, quint16 port)
{
    sock.connectToHost(address, port);
    return sock.waitForConnected(10000);
}

void TestLink::close()
{
    sock.abort();
    buf.clear();
}

bool TestLink::sendRaw(const QByteArray &bytes)
{
    if (sock.write(bytes) != bytes.size())
        return false;
    // The wait can return false when everything was already written before it started; an empty
    // write queue counts as success.
    return sock.waitForBytesWritten(5000) || sock.bytesToWrite() == 0;
}

bool TestLink::send(quint16 cmd, quint16 param) { return sendRaw(packet(cmd, param)); }

bool TestLink::fill(int timeoutMs)
{
    // The wait happens only when nothing is available yet. Returns false on time-out or a closed
    // socket.
    if (sock.bytesAvailable() == 0 && !sock.waitForReadyRead(timeoutMs))
        return false;
    buf += sock.readAll();
    return true;
}

QByteArray TestLink::nextFrame(int timeoutMs, int *skipped)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int i = buf.indexOf("\xFA\xFB");
        // A sync pair without 100 bytes after it is kept in buf, and reading goes on. For example,
        // with 3 stray bytes before FA FB, skipped is 3 and 103 bytes are removed.
        if (i >= 0 && buf.size() - i >= 100) {
            if (skipped)
                *skipped = i;
            const QByteArray f = buf.mid(i, 100);
            buf.remove(0, i + 100);
            return f;
        }
        if (deadline.hasExpired() || !fill(int(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
    }
}

QByteArray TestLink::frameWithMode(int mode, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray f = nextFrame(int(qMax<qint64>(1, deadline.remainingTime())));
        if (f.isEmpty())
            return {};
        // Frames with another mode are dropped.
        if (uint8_t(f[37]) == mode)
            return f;
    }
    return {};
}

QByteArray TestLink::read(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The loop ends only when there are enough bytes or the deadline passes, so on a closed socket
    // it runs until the deadline.
    while (buf.size() < n && !deadline.hasExpired())
        fill(int(qMax<qint64>(1, deadline.remainingTime())));
    const QByteArray out = buf.left(n);
    buf.remove(0, out.size());
    return out;
}

void TestLink::drain(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        fill(int(qMax<qint64>(1, deadline.remainingTime())));
    // Bytes buffered before the call are dropped too.
    buf.clear();
}

bool TestLink::closedByPeer(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (sock.state() == QAbstractSocket::UnconnectedState)
            return true;
        if (sock.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            buf += sock.readAll();
        else if (sock.state() == QAbstractSocket::UnconnectedState || sock.error() == QAbstractSocket::RemoteHostClosedError)
            return true;
    }
    return sock.state() == QAbstractSocket::UnconnectedState;
}
