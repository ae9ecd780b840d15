/*
 * Simulates the camera's settable state. apply turns one command code and 16-bit parameter into
 * field changes, after calling advance so that lens motion and shutter calibration run up to the
 * command's time under the old settings. advance moves zoom and then focus through Lens::advance,
 * starting a pending auto-focus once zoom's position for the step is final. reported and apparent
 * convert between blackbody-equivalent and displayed temperatures.
 */
#include "CameraState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Wire;

namespace {

// Formats into a 128-byte buffer, truncating longer output. a and b are always passed as double,
// so every format given here must use only floating-point conversions.
std::string format(const char *fmt, double a = 0, double b = 0)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Reads the word as two's complement: 0x0064 gives 100, 0xFFFF gives -1 and 0x8000 gives -32768.
int signedParam(uint16_t param) { return int(int16_t(param)); }

} // namespace

// A held button wins over a target and moves the lens at speed, clamped to the range. Otherwise
// the lens steps toward its target and snaps onto it when within one step, clearing the target so
// moving() turns false. Example: speed 400 and dt 0.1 give a 40-unit step, so from 480 toward 500
// the lens lands on 500 at once.
void CameraState::Lens::advance(double dt)
{
    if (dt <= 0)
        return;
    const double step = speed * dt;
    if (direction != 0) {
        position = std::clamp(position + direction * step, minimum, maximum);
    } else if (target >= 0) {
        const double d = target - position;
        if (std::abs(d) <= step) {
            position = target;
            target = -1;
        } else {
            position += d > 0 ? step : -step;
        }
    }
}

CameraState::CameraState()
{
    zoom.maximum = ZoomMax;
    zoom.speed = 400;
    focus.maximum = FocusMax;
    focus.speed = 300;
    // Focus starts sharp for zoom position 0, that is, at 300.
    focus.position = bestFocus();
}

void CameraState::resetParameters()
{
    // A default-constructed instance supplies the factory values, so they are whatever the member
    // initializers hold.
    const CameraState factory;
    mirror = factory.mirror;
    flip = factory.flip;
    invert = factory.invert;
    palette = factory.palette;
    imageOperation = factory.imageOperation;
    caliMode = factory.caliMode;
    caliInterval = factory.caliInterval;
    agcMode = factory.agcMode;
    agcAdaptFrame = factory.agcAdaptFrame;
    agcMinTemp = factory.agcMinTemp;
    agcMaxTemp = factory.agcMaxTemp;
    ideLevel = factory.ideLevel;
    infoFlags = factory.infoFlags;
    emissivity = factory.emissivity;
    userOffset = factory.userOffset;
    afOffset = factory.afOffset;
    zoomStopAndAf = factory.zoomStopAndAf;
}

double CameraState::thresholdDegrees(uint16_t raw)
{
    constexpr uint16_t LowestNegative = 0xF830; // -20.00
    // Example: 0xF830 is 63536, and 63536 - 65536 = -2000 gives -20.00, while 0xF82F stays
    // positive as 635.35.
    return (raw >= LowestNegative ? int(raw) - 65536 : int(raw)) / 100.0;
}

// Sharp focus runs linearly from 300 at zoom 0 to 700 at ZoomMax.
double CameraState::bestFocus() const { return 300 + 0.4 * zoom.position; }

double CameraState::magnification() const { return 1.0 + 3.0 * zoom.position / ZoomMax; }

double CameraState::defocus() const { return std::abs(focus.position - bestFocus()); }

double CameraState::reported(double apparent) const
{
    // Emissivity is floored at 1, so a zero cannot divide by zero. Example: emissivity 95 with no
    // offset turns apparent 58 into 20 + 38 / 0.95 = 60 degrees; apparent undoes the same steps.
    const double eps = std::max(1, emissivity) / 100.0;
    return ReflectedTemp + (apparent - ReflectedTemp) / eps + userOffset / 100.0;
}

double CameraState::apparent(double reportedTemp) const
{
    const double eps = std::max(1, emissivity) / 100.0;
    return ReflectedTemp + (reportedTemp - userOffset / 100.0 - ReflectedTemp) * eps;
}

void CameraState::advance(double now)
{
    // The first call only starts the clock: dt is 0, and the calibration period counts from here.
    if (lastAdvance < 0) {
        lastAdvance = now;
        lastCalibration = now;
    }
    // Auto mode closes the shutter now and then to renew the offset
    // correction, interval mode every "Cali Interval" seconds.
    if (caliMode == 1 || caliMode == 2) {
        // Interval mode waits at least 10 seconds, so an interval of 5 still waits 10.
        const double period = caliMode == 2 ? std::max(10, caliInterval) : AutoCalibrationPeriod;
        if (now - lastCalibration >= period) {
            lastCalibration = now;
            calibrationEnd = now + ShutterTime;
        }
    }
    const double dt = now - lastAdvance;
    lastAdvance = now;
    // Zoom moves before focus, so the auto-focus target below uses the zoom position this step
    // ends at. A zoom that stops during this step requests auto-focus when zoomStopAndAf is on.
    const bool zoomWasMoving = zoom.moving();
    zoom.advance(dt);
    if (zoomWasMoving && !zoom.moving() && zoomStopAndAf)
        autoFocusPending = true;
    if (autoFocusPending) {
        autoFocusPending = false;
        // A non-zero direction would override the target in Lens::advance, so auto-focus releases
        // a held focus button.
        focus.direction = 0;
        focus.target = std::clamp(bestFocus() + afOffset, focus.minimum, focus.maximum);
    }
    focus.advance(dt);
}

bool CameraState::apply(uint16_t cmd, uint16_t param, double now, std::string *note)
{
    advance(now);
    std::string n;
    const int p = param;
    switch (cmd) {
    case CmdImageOperation:
        imageOperation = p;
        break;
    case CmdMirror:
        mirror = p != 0;
        break;
    case CmdFlip:
        flip = p != 0;
        break;
    case CmdInvert:
        invert = p != 0;
        break;
    case CmdCaliExecute:
        calibrationEnd = now + ShutterTime;
        lastCalibration = now;
        n = p == 1 ? "out-of-scene calibration" : "shutter calibration";
        break;
    case CmdCaliMode:
        caliMode = p & 0x0F;
        break;
    case CmdCaliInterval:
        caliInterval = std::min(p, 0x0FFF); // 12 bits in the status word
        break;
    case CmdAgcMode:
        agcMode = p & 0x0F;
        break;
    case CmdAgcAdaptFrame:
        agcAdaptFrame = std::min(p, 255);
        break;
    case CmdAgcMinTemp:
        agcMinTemp = signedParam(param);
        break;
    case CmdAgcMaxTemp:
        agcMaxTemp = signedParam(param);
        break;
    case CmdIdeLevel:
        ideLevel = std::min(p, 255);
        break;
    case CmdColorPalette:
        palette = std::min(p, 15);
        break;
    case CmdParameterSet:
        if (p == 1) {
            resetParameters();
            n = "parameters reset to factory values";
        } else if (p == 2) {
            n = "parameters saved";
        }
        break;
    case CmdZoomMove:
        zoom.target = -1;
        // 1 moves toward ZoomMax, 2 toward 0, and any other value stops.
        zoom.direction = p == 1 ? +1 : p == 2 ? -1 : 0;
        break;
    case CmdZoomStop:
        zoom.direction = 0;
        zoom.target = -1;
        // The auto-focus itself starts at the next advance.
        if (zoomStopAndAf)
            autoFocusPending = true;
        break;
    case CmdZoomFov:
        if (p >= 1 && p <= 3) {
            zoom.direction = 0;
            zoom.target = FovPresets[size_t(p - 1)];
            n = format("zoom to preset %.0f", zoom.target);
        } else {
            n = "no such field of view";
        }
        break;
    case CmdZoomPosition:
        zoom.direction = 0;
        // A word above 0x7FFF reads as negative and clamps to 0.
        zoom.target = std::clamp<double>(signedParam(param), zoom.minimum, zoom.maximum);
        n = format("zoom to %.0f", zoom.target);
        break;
    case CmdZoomStopAndAf:
        zoomStopAndAf = p != 0;
        break;
    case CmdFocusMove:
        focus.target = -1;
        focus.direction = p == 1 ? +1 : -1; // "+" sends 1, "-" sends 0
        break;
    case CmdFocusStop:
        focus.direction = 0;
        focus.target = -1;
        break;
    case CmdFocusPosition:
        focus.direction = 0;
        focus.target = std::clamp<double>(signedParam(param), focus.minimum, focus.maximum);
        n = format("focus to %.0f", focus.target);
        break;
    case CmdAfExecute:
        autoFocusPending = true;
        // Advancing again with the same now moves nothing, but it turns the pending auto-focus
        // into focus.target so the note can report it.
        advance(now);
        n = format("auto-focus to %.0f", focus.target);
        break;
    case CmdAfFocusOffset:
        afOffset = signedParam(param);
        break;
    case CmdInfoDisplay:
        infoFlags = p & 0x0F;
        break;
    case CmdTempUserOffset:
        userOffset = signedParam(param);
        break;
    case CmdEmissivity:
        // Zero would make the correction divide by zero; above 1.00 is not a
        // physical emissivity.
        emissivity = std::clamp(p, 1, 100);
        break;
    case CmdDataTxMode:
        dataTxMode = std::min(p, 255);
        break;
    case CmdAreaEnable:
        areaEnable = param & ((1u << AreaCount) - 1);
        break;
    case CmdMaskEnable:
        maskEnable = param & ((1u << MaskCount) - 1);
        break;
    case CmdFirmwareApply:
    case CmdCoeffApply:
        break; // the control server handles the payload
    default:
        // Each region row owns RegionStride consecutive codes: the quotient picks the row and the
        // remainder the field. An unused offset, like any unknown code, returns false after
        // advance has run and leaves note untouched.
        if (cmd >= CmdRegionBase && cmd < CmdRegionEnd) {
            Region &r = regions[size_t((cmd - CmdRegionBase) / RegionStride)];
            switch ((cmd - CmdRegionBase) % RegionStride) {
            case RegionLeft: r.left = p & 0x0FFF; break;
            case RegionTop: r.top = p & 0x0FFF; break;
            case RegionRight: r.right = p & 0x0FFF; break;
            case RegionBottom: r.bottom = p & 0x0FFF; break;
            case RegionTemp: r.temperature = param; break;
            case RegionCondition: r.condition = p & 0x0F; break;
            case RegionColormap: r.colormap = p & 0x0F; break;
            default: return false;
            }
            break;
        }
        return false;
    }
    // note is set to an empty string for known commands that produce no text.
    if (note)
        *note = n;
    return true;
}
