#include "StatusFrame.h"

#include <algorithm>
#include <cmath>

namespace StatusFrame {

namespace {

void put16(Frame &f, size_t offset, unsigned v)
{
    f[offset] = uint8_t(v & 0xFF);
    f[offset + 1] = uint8_t((v >> 8) & 0xFF);
}

} // namespace

int16_t tenths(double degrees)
{
    return int16_t(std::clamp(std::lround(degrees * 10.0), -32768L, 32767L));
}

double shutterTemperature(double t)
{
    // The housing warms up after power-on and then drifts slowly.
    return 31.0 - 6.0 * std::exp(-t / 600.0) + 0.4 * std::sin(t / 90.0);
}

Frame build(const CameraState &st, const SimCamera::Snapshot &snap, int fps)
{
    Frame f{};
    f[0] = Wire::StatusSync0;
    f[1] = Wire::StatusSync1;

    // The read-back of region k shows in the region fields while Data Tx Mode
    // is 16 + k; an area's own palette then takes the palette bits.
    const bool readBack = st.readBackActive();
    const int k = st.dataTxMode - Wire::ReadBackFirst;
    const bool readArea = readBack && k < Wire::AreaCount;
    const CameraState::Region *region = readBack ? &st.regions[size_t(k)] : nullptr;

    const int palette = readArea ? region->colormap : st.palette;
    put16(f, ImageState, (st.mirror ? 1u : 0u) | (st.flip ? 2u : 0u) | (st.invert ? 4u : 0u)
                             | (unsigned(palette & 0x0F) << 12));
    f[AgcModeByte] = uint8_t(st.agcMode & 0x0F);
    f[IdeLevel] = uint8_t(std::min(st.ideLevel, 255));
    f[AgcAdapt] = uint8_t(std::min(st.agcAdaptFrame, 255));
    put16(f, Calibration, unsigned(st.caliMode & 0x0F) | (unsigned(st.caliInterval & 0x0FFF) << 4));

    // AGC gain: output levels per degree × 100; offset: the low limit in
    // tenths of a kelvin (both as the mapping uses them right now).
    const double low = st.reported(snap.limits.low), high = st.reported(snap.limits.high);
    const double span = std::max(0.01, high - low);
    put16(f, AgcGain, unsigned(std::clamp(std::lround(25500.0 / span), 0L, 65535L)));
    put16(f, AgcOffset, unsigned(std::clamp(std::lround((low + 273.0) * 10.0), 0L, 65535L)));

    put16(f, HwVersion, HardwareVersion);
    put16(f, SwVersion, SoftwareVersion);
    put16(f, ShutterTemp,
          unsigned(std::clamp(KelvinOffset + std::lround(shutterTemperature(snap.time) * 100.0), 0L, 65535L)));

    if (region) {
        put16(f, EdgeLeft, unsigned(region->left & 0x0FFF));
        put16(f, EdgeTop, unsigned(region->top & 0x0FFF));
        put16(f, EdgeRight, unsigned(region->right & 0x0FFF));
        put16(f, EdgeBottom, unsigned(region->bottom & 0x0FFF));
    }
    if (readArea)
        put16(f, AreaTemp, region->temperature);

    const Measurement &m = snap.measurement;
    put16(f, CentreTemp, uint16_t(tenths(st.reported(m.centre))));
    put16(f, DisplayFlags, unsigned(st.infoFlags & 0x0F) | (readArea ? unsigned(region->condition & 0x0F) << 4 : 0u));
    put16(f, ZoomPos, unsigned(std::lround(st.zoom.position)));
    put16(f, FocusPos, unsigned(std::lround(st.focus.position)));
    f[FrameRate] = uint8_t(std::clamp(fps, 0, 255));
    f[DataTxMode] = uint8_t(st.dataTxMode & 0xFF);

    put16(f, FrameMin, uint16_t(tenths(st.reported(m.frame.minimum))));
    put16(f, FrameMax, uint16_t(tenths(st.reported(m.frame.maximum))));
    put16(f, FrameAvg, uint16_t(tenths(st.reported(m.frame.average))));
    for (int a = 0; a < Wire::AreaCount; ++a) {
        const ThermalField::Stats &s = m.areas[size_t(a)];
        if (!s.valid || !st.areaEnabled(a))
            continue;
        put16(f, AreaMin0 + 4 * size_t(a), uint16_t(tenths(st.reported(s.minimum))));
        put16(f, AreaMax0 + 4 * size_t(a), uint16_t(tenths(st.reported(s.maximum))));
    }
    put16(f, ColorbarMin, uint16_t(tenths(low)));
    put16(f, ColorbarMax, uint16_t(tenths(high)));
    put16(f, Emissivity, unsigned(st.emissivity));
    put16(f, UserOffset, uint16_t(int16_t(std::clamp(st.userOffset, -32768, 32767))));
    put16(f, EnableBits, unsigned(st.areaEnable) | (1u << MinMaxEnableBit)
                             | (unsigned(st.maskEnable) << MaskEnableShift));
    // Alarms are judged on the picture's own measurement, but only for areas
    // that are still enabled.
    put16(f, AlarmBits, unsigned(m.alarms & st.areaEnable));
    return f;
}

} // namespace StatusFrame
