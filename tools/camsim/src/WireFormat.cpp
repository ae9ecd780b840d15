/*
 * Builds and checks the byte-level pieces of the control link: 8-bit additive checksums for
 * command packets and data blocks, big-endian command packets and acknowledgements, and readable
 * command names for the log. makePacket computes its checksum slot by calling packetChecksum on
 * the packet it is assembling, so senders and receivers use one formula. commandName tries the
 * fixed command codes first and then decodes region codes into a row and a field.
 */
#include "WireFormat.h"

namespace Wire {

uint8_t packetChecksum(const uint8_t *packet)
{
    // Only the command and parameter bytes count, not the start bytes or bytes 6 and 7. The
    // uint8_t cast wraps the int sum: 0x23 + 0x04 + 0x00 + 0x10 gives 0x37.
    return uint8_t(packet[2] + packet[3] + packet[4] + packet[5]);
}

uint8_t blockChecksum(const uint8_t *payload)
{
    // Sums in an unsigned and keeps the low 8 bits at the end. For example, 512 bytes of 0xFF sum
    // to 130560, which truncates to 0x00.
    unsigned sum = 0;
    for (size_t i = 0; i < BlockPayload; ++i)
        sum += payload[i];
    return uint8_t(sum);
}

std::array<uint8_t, PacketSize> makePacket(uint16_t cmd, uint16_t param)
{
    // The command and parameter go high byte first. Byte 6 starts at 0 and is filled below; byte 7
    // stays 0.
    std::array<uint8_t, PacketSize> p{PacketStart0, PacketStart1, uint8_t(cmd >> 8), uint8_t(cmd),
                                      uint8_t(param >> 8), uint8_t(param), 0, 0};
    p[6] = packetChecksum(p.data());
    return p;
}

std::array<uint8_t, AckSize> makeAck(uint16_t cmd, uint16_t status)
{
    // The last byte is always 0, and no checksum is computed for an acknowledgement.
    return {AckStart0, AckStart1, uint8_t(cmd >> 8), uint8_t(cmd), uint8_t(status >> 8),
            uint8_t(status), 0};
}

const char *commandName(uint16_t cmd)
{
    switch (cmd) {
    case CmdImageOperation: return "Image Operation";
    case CmdMirror: return "Image Mirror";
    case CmdFlip: return "Image Flip";
    case CmdInvert: return "Image Invert";
    case CmdCaliExecute: return "Calibration Execute";
    case CmdCaliMode: return "Calibration Mode";
    case CmdCaliInterval: return "Calibration Interval";
    case CmdAgcMode: return "AGC Mode";
    case CmdAgcAdaptFrame: return "AGC Adapt Frame";
    case CmdAgcMinTemp: return "AGC Min Temp";
    case CmdAgcMaxTemp: return "AGC Max Temp";
    case CmdIdeLevel: return "IDE Level";
    case CmdColorPalette: return "Color Palette";
    case CmdParameterSet: return "Parameter Set";
    case CmdZoomMove: return "Zoom Move";
    case CmdZoomFov: return "Zoom FOV";
    case CmdZoomPosition: return "Zoom Position";
    case CmdZoomStop: return "Zoom Stop";
    case CmdZoomStopAndAf: return "Zoom Stop and A/F";
    case CmdFocusMove: return "Focus Move";
    case CmdFocusPosition: return "Focus Position";
    case CmdFocusStop: return "Focus Stop";
    case CmdAfExecute: return "A/F Execute";
    case CmdAfFocusOffset: return "A/F Focus Offset";
    case CmdInfoDisplay: return "Information Display";
    case CmdTempUserOffset: return "Temp User Offset";
    case CmdEmissivity: return "Emissivity";
    case CmdDataTxMode: return "Data Tx Mode";
    case CmdAreaEnable: return "Area Enable";
    case CmdMaskEnable: return "Mask Enable";
    case CmdFirmwareBlock: return "Firmware Block";
    case CmdFirmwareApply: return "Firmware Apply";
    case CmdCoeffBlock: return "Coefficient Block";
    case CmdCoeffApply: return "Coefficient Apply";
    default: break;
    }
    // Each of the 13 region rows owns 16 consecutive codes from CmdRegionBase. Only the first
    // seven codes of a row have names.
    if (cmd >= CmdRegionBase && cmd < CmdRegionEnd) {
        static const char *const names[RegionRows][7] = {
#define ROW(n) {n " Left", n " Top", n " Right", n " Bottom", n " Temperature", n " Condition", n " Colormap"}
            ROW("Area0"), ROW("Area1"), ROW("Area2"), ROW("Area3"), ROW("Area4"), ROW("Area5"),
            ROW("Area6"), ROW("Area7"), ROW("Area8"), ROW("Area9"), ROW("Mask0"), ROW("Mask1"),
            ROW("Mask2")
#undef ROW
        };
        // For example, 0x2353 is 0x33 = 51 past the base, which gives row 51 / 16 = 3 (Area3) and
        // field 51 % 16 = 3 (Bottom).
        const int row = (cmd - CmdRegionBase) / RegionStride;
        const int field = (cmd - CmdRegionBase) % RegionStride;
        if (field <= RegionColormap)
            return names[row][field];
        // Offsets 7 to 15 inside a row end here.
        return "Region (unused code)";
    }
    return "unknown command";
}

} // namespace Wire
