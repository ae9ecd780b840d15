#ifndef STATUSFRAMEPARSER_H
#define STATUSFRAMEPARSER_H

#include "SorvikTCP.h"

// Frames the camera's 100-byte status records out of the byte stream, one
// byte at a time, whatever the chunk boundaries. Nothing is validated: a
// frame that lost bytes is completed with bytes of the next one.
class StatusFrameParser
{
public:
    // True when this byte completed a frame; frame() holds it until the next
    // byte is fed.
    bool feed(uint8_t byte);
    const sDataRx &frame() const { return m_frame; }
    int position() const { return m_position; }
    void reset() { m_position = 0; }

private:
    sDataRx m_frame{};
    int m_position = 0; // 0 = searching for the sync bytes
};

#endif // STATUSFRAMEPARSER_H
