/*
 * Parses incrementally: buf holds the packet or block in progress across feed calls, and inBlock
 * decides whether incoming bytes are packet bytes or data-block bytes. A valid transfer header
 * yields no item itself; it switches to block mode, and the block that follows is reported as one
 * Block item carrying the header's command and number.
 */
#include "PacketReader.h"

#include "WireFormat.h"

namespace {

PacketReader::Item item(PacketReader::Kind kind, uint16_t cmd = 0, uint16_t param = 0)
{
    PacketReader::Item it;
    it.kind = kind;
    it.cmd = cmd;
    it.param = param;
    return it;
}

} // namespace

void PacketReader::reset()
{
    buf.clear();
    inBlock = false;
    // blockCmd and blockNumber are left as they are; both are set again before the next block is
    // read.
    discarding = false;
}

std::vector<PacketReader::Item> PacketReader::feed(const uint8_t *data, size_t size)
{
    std::vector<Item> out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (inBlock) {
            buf.push_back(b);
            if (buf.size() == Wire::BlockSize) {
                Item it;
                it.kind = Kind::Block;
                it.cmd = blockCmd;
                it.param = blockNumber;
                it.payload.assign(buf.begin(), buf.begin() + Wire::BlockPayload);
                // The block's last byte, at index BlockPayload, holds the checksum compared here.
                it.blockOk = Wire::blockChecksum(buf.data()) == buf[Wire::BlockPayload];
                out.push_back(std::move(it));
                buf.clear();
                inBlock = false;
            }
            continue;
        }
        if (buf.empty()) {
            if (b != Wire::PacketStart0) {
                // Only the first byte of a run of junk reports RejectStart, so a long run of noise
                // yields one item.
                if (!discarding) {
                    out.push_back(item(Kind::RejectStart));
                    discarding = true;
                }
                continue;
            }
            discarding = false;
            buf.push_back(b);
            continue;
        }
        if (buf.size() == 1 && b != Wire::PacketStart1) {
            // FF followed by anything but 00: not a packet start. Another FF
            // may begin the real packet.
            out.push_back(item(Kind::RejectStart));
            buf.clear();
            discarding = true;
            if (b == Wire::PacketStart0) {
                discarding = false;
                buf.push_back(b);
            }
            continue;
        }
        buf.push_back(b);
        if (buf.size() < Wire::PacketSize)
            continue;
        // Command and parameter are big-endian: bytes 01 23 give 0x0123.
        const uint16_t cmd = uint16_t(buf[2] << 8 | buf[3]);
        const uint16_t param = uint16_t(buf[4] << 8 | buf[5]);
        const bool ok = Wire::packetChecksum(buf.data()) == buf[6];
        buf.clear();
        if (!ok) {
            out.push_back(item(Kind::RejectChecksum, cmd, param));
            continue;
        }
        if (Wire::isTransferCommand(cmd)) {
            inBlock = true;
            blockCmd = cmd;
            blockNumber = param;
            continue;
        }
        out.push_back(item(Kind::Command, cmd, param));
    }
    return out;
}
