#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Splits the byte stream from the console into command packets and block
// transfers, whatever the chunk boundaries. A transfer command's header
// packet is followed by a 513-byte data block, which is read as data (never
// as packets). A packet with a wrong start or checksum is rejected once and
// the reader searches for the next start byte.
class PacketReader
{
public:
    enum class Kind { Command, Block, RejectStart, RejectChecksum };
    struct Item
    {
        Kind kind = Kind::Command;
        uint16_t cmd = 0;
        uint16_t param = 0;            // block number for Block
        bool blockOk = false;          // the data block's checksum matched
        std::vector<uint8_t> payload;  // the 512 payload bytes of a Block
    };

    std::vector<Item> feed(const uint8_t *data, size_t size);
    void reset();
    bool midBlock() const { return inBlock; }

private:
    std::vector<uint8_t> buf;
    bool inBlock = false;
    bool discarding = false; // skipping junk after a rejected start
    uint16_t blockCmd = 0, blockNumber = 0;
};
