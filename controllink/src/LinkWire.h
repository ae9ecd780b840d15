#ifndef LINKWIRE_H
#define LINKWIRE_H

// The bytes of the camera's control protocol: command packets and block
// transfers going out, status frames and acknowledgements coming in.

#include <array>
#include <cstdint>

namespace LinkWire {

// Command packet: FF 00, code (big-endian), parameter (big-endian), checksum
// over the four code and parameter bytes, one reserved byte outside it.
constexpr int kPacketSize = 8;
constexpr uint8_t kPacketStart = 0xFF;
constexpr uint8_t kPacketSecond = 0x00;
constexpr uint8_t kPacketReserved = 0x00;

// Status frame: 100 bytes starting FA FB, no length, no checksum.
constexpr int kStatusFrameSize = 100;
constexpr uint8_t kStatusSync0 = 0xFA;
constexpr uint8_t kStatusSync1 = 0xFB;

// Acknowledgement: FF 00, acknowledged command, status (both big-endian), one
// byte kept but not checked.
constexpr int kAckSize = 7;
constexpr uint8_t kAckStart = 0xFF;
constexpr uint8_t kAckSecond = 0x00;
constexpr uint16_t kAckStatusOk = 0x0001;

// Block transfer: a header packet (transfer command, block number) and a data
// block of 512 payload bytes padded with 0xFF plus a checksum byte.
constexpr int kBlockPayloadSize = 512;
constexpr int kBlockSize = kBlockPayloadSize + 1;
constexpr uint8_t kBlockFill = 0xFF;
// Block numbers are 16 bits: a longer payload would wrap them.
constexpr int kMaxBlocks = 65536;
constexpr int kMaxPayloadSize = kMaxBlocks * kBlockPayloadSize;
// A transfer starts by switching the camera out of status streaming.
constexpr uint16_t kCmdDataTxMode = 0x2304;
constexpr uint16_t kDataTxModeTransfer = 0;
// Acknowledgements naming another command make the block go out again, this
// many times in a row at most.
constexpr int kMaxAckMismatches = 5;
// Socket reads spent waiting for one block's acknowledgement.
constexpr int kAckReads = 2;

// Every read of the link asks for at most one status frame's worth.
constexpr int kReadSize = kStatusFrameSize;

using Packet = std::array<uint8_t, kPacketSize>;
using Block = std::array<uint8_t, kBlockSize>;

Packet commandPacket(uint16_t uCommand, uint16_t uParam);
// iCount payload bytes (0 ... 512) from pPayload, the rest 0xFF, then the checksum.
Block dataBlock(const uint8_t *pPayload, int iCount);

} // namespace LinkWire

#endif // LINKWIRE_H
