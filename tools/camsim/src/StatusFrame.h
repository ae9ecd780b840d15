#pragma once

#include "SimCamera.h"
#include "WireFormat.h"

#include <array>
#include <cstdint>

// Builds the camera's 100-byte status frame: the current settings from the
// state, the temperatures from the latest picture. Little-endian words after
// the two sync bytes.
namespace StatusFrame {

using Frame = std::array<uint8_t, Wire::StatusSize>;

constexpr uint16_t HardwareVersion = 0x0102;
constexpr uint16_t SoftwareVersion = 0x0215;
constexpr int KelvinOffset = 27300; // "Shutter Temp" is hundredths of a degree above 273.00

// Byte offsets of the fields.
enum Offset : size_t {
    ImageState = 2, AgcModeByte = 5, EdgeLeft = 6, EdgeTop = 8, IdeLevel = 10, AgcAdapt = 11,
    Calibration = 12, AgcGain = 14, AgcOffset = 16, HwVersion = 18, SwVersion = 20, ShutterTemp = 22,
    AreaTemp = 24, CentreTemp = 26, DisplayFlags = 28, ZoomPos = 30, FocusPos = 32, FrameRate = 36,
    DataTxMode = 37, FrameMin = 38, FrameMax = 40, FrameAvg = 42, AreaMin0 = 44, AreaMax0 = 46,
    ColorbarMin = 84, ColorbarMax = 86, Emissivity = 88, UserOffset = 90, EnableBits = 92,
    AlarmBits = 94, EdgeRight = 96, EdgeBottom = 98,
};
constexpr int MinMaxEnableBit = 10;
constexpr int MaskEnableShift = 11;

// state: the camera's settings now; snap: the picture to measure from.
Frame build(const CameraState &state, const SimCamera::Snapshot &snap, int fps);

// Temperature in degrees to the frame's signed tenths, saturated.
int16_t tenths(double degrees);
// Shutter (sensor housing) temperature at time t, degrees.
double shutterTemperature(double t);

inline uint16_t word(const Frame &f, size_t offset) { return uint16_t(f[offset] | f[offset + 1] << 8); }

} // namespace StatusFrame
