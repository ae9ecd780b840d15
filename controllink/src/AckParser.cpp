/*
 * Runs a byte-by-byte state machine over each read: it looks for the FF 00 start pair, copies the
 * following bytes into m_ack, and judges the status on the seventh byte. m_position survives
 * between calls, so an acknowledgement split across two reads completes in the later one.
 */
#include "AckParser.h"

#include "LinkLog.h"

bool AckParser::feed(const uint8_t *pData, int iCount)
{
    const int last = LinkWire::kAckSize - 1;
    for (int i = 0; i < iCount; ++i) {
        const uint8_t byte = pData[i];
        qCDebug(lcLinkBytes) << "parseAck" << m_position << int(byte);
        if (m_position == 0) {
            if (byte == LinkWire::kAckStart) {
                m_ack[0] = byte;
                m_position = 1;
            }
        } else if (m_position == 1) {
            if (byte == LinkWire::kAckSecond) {
                m_ack[1] = byte;
                m_position = 2;
            } else {
                // A mismatch restarts the search, and this byte is not checked again as a new
                // start byte.
                m_position = 0;
            }
        } else if (m_position >= 2 && m_position < last) {
            m_ack[m_position++] = byte;
        } else if (m_position == last) {
            m_ack[last] = byte;
            m_position = 0;
            if (status() == LinkWire::kAckStatusOk) {
                qCDebug(lcLinkBytes) << "parseAck" << "Ack Ok" << status();
                return true;
            }
            qCDebug(lcLink) << "parseAck" << "Ack Error" << status();
            return false;
        } else {
            m_position = 0;
        }
    }
    return false;
}

uint16_t AckParser::command() const
{
    // For example, bytes 23 04 give 0x2304.
    return uint16_t((m_ack[2] << 8) | m_ack[3]);
}

uint16_t AckParser::status() const
{
    return uint16_t((m_ack[4] << 8) | m_ack[5]);
}
