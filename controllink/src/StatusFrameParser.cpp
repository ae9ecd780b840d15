/*
 * Frames are rebuilt in place inside m_frame: m_position counts the bytes matched so far, the two
 * sync bytes must arrive in order, the rest are copied without checks, and writing the last byte
 * returns the position to 0 and reports the frame.
 */
#include "StatusFrameParser.h"

#include "LinkLog.h"
#include "LinkWire.h"

bool StatusFrameParser::feed(uint8_t byte)
{
    qCDebug(lcLinkBytes) << "parse" << m_position << int(byte);
    auto *bytes = reinterpret_cast<uint8_t *>(&m_frame);
    const int last = LinkWire::kStatusFrameSize - 1;
    if (m_position == 0) {
        if (byte == LinkWire::kStatusSync0) {
            bytes[0] = byte;
            m_position = 1;
        }
    } else if (m_position == 1) {
        // A second 0xFA does not restart the frame: it is dropped with the state.
        if (byte == LinkWire::kStatusSync1) {
            bytes[1] = byte;
            m_position = 2;
        } else {
            m_position = 0;
        }
    } else if (m_position >= 2 && m_position < last) {
        bytes[m_position++] = byte;
    } else if (m_position == last) {
        bytes[last] = byte;
        m_position = 0;
        return true;
    } else {
        m_position = 0;
    }
    return false;
}
