#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Byte layout of the control link as the camera sees it: 8-byte command
// packets in, block transfers in, 100-byte status frames and 7-byte
// acknowledgements out.
namespace Wire {

constexpr uint8_t PacketStart0 = 0xFF;
constexpr uint8_t PacketStart1 = 0x00;
constexpr size_t PacketSize = 8;
constexpr size_t BlockPayload = 512;
constexpr size_t BlockSize = BlockPayload + 1; // payload + checksum byte
constexpr uint8_t BlockFill = 0xFF;

constexpr uint8_t StatusSync0 = 0xFA;
constexpr uint8_t StatusSync1 = 0xFB;
constexpr size_t StatusSize = 100;

constexpr uint8_t AckStart0 = 0xFF;
constexpr uint8_t AckStart1 = 0x00;
constexpr size_t AckSize = 7;
constexpr uint16_t AckOk = 0x0001;
constexpr uint16_t AckFailed = 0x0000;

// Command codes.
enum Command : uint16_t {
    CmdImageOperation = 0x2012,
    CmdMirror = 0x2022,
    CmdFlip = 0x2023,
    CmdInvert = 0x2024,
    CmdCaliExecute = 0x2030,
    CmdCaliMode = 0x2031,
    CmdCaliInterval = 0x2032,
    CmdAgcMode = 0x2100,
    CmdAgcAdaptFrame = 0x2101,
    CmdAgcMinTemp = 0x2102,
    CmdAgcMaxTemp = 0x2103,
    CmdIdeLevel = 0x2110,
    CmdColorPalette = 0x2113,
    CmdParameterSet = 0x21B0,
    CmdZoomMove = 0x2200,
    CmdZoomFov = 0x2201,
    CmdZoomPosition = 0x2203,
    CmdZoomStop = 0x2204,
    CmdZoomStopAndAf = 0x2205,
    CmdFocusMove = 0x2210,
    CmdFocusPosition = 0x2212,
    CmdFocusStop = 0x2213,
    CmdAfExecute = 0x2220,
    CmdAfFocusOffset = 0x2221,
    CmdInfoDisplay = 0x2300,
    CmdTempUserOffset = 0x2301,
    CmdEmissivity = 0x2302,
    CmdDataTxMode = 0x2304,
    CmdAreaEnable = 0x2310,
    CmdMaskEnable = 0x2311,
    CmdRegionBase = 0x2320, // + 16 × row, rows 0 … 12
    CmdFirmwareBlock = 0xA000,
    CmdFirmwareApply = 0xA010,
    CmdCoeffBlock = 0xB000,
    CmdCoeffApply = 0xB010,
};

constexpr int AreaCount = 10;
constexpr int MaskCount = 3;
constexpr int RegionRows = AreaCount + MaskCount;
constexpr int RegionStride = 16;
constexpr uint16_t CmdRegionEnd = CmdRegionBase + RegionRows * RegionStride; // exclusive

// Offsets inside a region's block of 16 codes.
enum RegionField { RegionLeft = 0, RegionTop, RegionRight, RegionBottom, RegionTemp,
                   RegionCondition, RegionColormap };

// Data Tx Mode values that ask for the read-back of region (m - ReadBackFirst).
constexpr int ReadBackFirst = 16;
constexpr int ReadBackLast = ReadBackFirst + RegionRows - 1; // 28

// Coefficient downloads carry 45 big-endian 16-bit values.
constexpr int CoefficientCount = 45;

inline bool isTransferCommand(uint16_t cmd) { return cmd == CmdFirmwareBlock || cmd == CmdCoeffBlock; }

// Checksum of a command or block header packet: bytes 2 … 5 summed, low 8 bits.
uint8_t packetChecksum(const uint8_t *packet);
// Checksum of a data block: its 512 payload bytes summed, low 8 bits.
uint8_t blockChecksum(const uint8_t *payload);

std::array<uint8_t, PacketSize> makePacket(uint16_t cmd, uint16_t param);
std::array<uint8_t, AckSize> makeAck(uint16_t cmd, uint16_t status);

// Readable name of a command for the log ("Data Tx Mode", "Area3 Left", …).
const char *commandName(uint16_t cmd);

} // namespace Wire
