#ifndef ACKPARSER_H
#define ACKPARSER_H

#include <cstdint>

#include "LinkWire.h"

// Assembles the camera's 7-byte acknowledgement during a block transfer. It
// is fed one socket read at a time and answers for that read; an
// acknowledgement split across two reads completes in the second.
class AckParser
{
public:
    // True when the chunk completed an acknowledgement with status "ok". The
    // first completed acknowledgement decides; the rest of the chunk is
    // dropped. An empty chunk answers false.
    bool feed(const uint8_t *pData, int iCount);
    // Command code and status of the last acknowledgement (big-endian on the wire).
    uint16_t command() const;
    uint16_t status() const;
    int position() const { return m_position; }

private:
    uint8_t m_ack[LinkWire::kAckSize] = {LinkWire::kAckStart, LinkWire::kAckSecond, 0, 0, 0, 0, 0};
    int m_position = 0; // 0 = searching for the start bytes
};

#endif // ACKPARSER_H
