/*
 * Builds the outgoing byte images: 8-byte command packets with big-endian fields, and 513-byte
 * blocks with a trailing 8-bit sum.
 */
#include "LinkWire.h"

#include <algorithm>

namespace LinkWire {

Packet commandPacket(uint16_t uCommand, uint16_t uParam)
{
    Packet packet;
    packet[0] = kPacketStart;
    packet[1] = kPacketSecond;
    packet[2] = uint8_t(uCommand >> 8);
    packet[3] = uint8_t(uCommand & 0xFF);
    packet[4] = uint8_t(uParam >> 8);
    packet[5] = uint8_t(uParam & 0xFF);
    // Sum modulo 256: command 0x2304 with parameter 0 gives 0x23 + 0x04 = 0x27.
    packet[6] = uint8_t(packet[2] + packet[3] + packet[4] + packet[5]);
    packet[7] = kPacketReserved;
    return packet;
}

Block dataBlock(const uint8_t *pPayload, int iCount)
{
    Block block;
    // A negative count gives an all-fill block, and anything above 512 is cut to 512.
    iCount = std::clamp(iCount, 0, kBlockPayloadSize);
    if (iCount > 0)
        std::copy(pPayload, pPayload + iCount, block.begin());
    std::fill(block.begin() + iCount, block.begin() + kBlockPayloadSize, kBlockFill);
    uint8_t sum = 0;
    for (int i = 0; i < kBlockPayloadSize; ++i)
        sum = uint8_t(sum + block[size_t(i)]);
    // The sum covers the 0xFF padding as well as the payload.
    block[kBlockPayloadSize] = sum;
    return block;
}

} // namespace LinkWire
