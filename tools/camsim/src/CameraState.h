#pragma once

#include "WireFormat.h"

#include <array>
#include <cstdint>
#include <string>

// Everything the camera's commands set, and the lens motion they start. Plain
// state: no locking, no clock of its own (callers pass the time in seconds).
class CameraState
{
public:
    struct Region
    {
        int left = 0, top = 0, right = 0, bottom = 0; // inclusive edges, output image pixels
        uint16_t temperature = 3500;                  // alarm threshold, hundredths of a degree (raw word)
        int condition = 0;                            // 0 none, 1 over, 2 under
        int colormap = 0;
    };

    struct Lens
    {
        double position = 0;
        double target = -1; // < 0: no target
        int direction = 0;  // -1, 0, +1 while a "+"/"-" button is held
        double minimum = 0, maximum = 1000, speed = 400; // units per second
        bool moving() const { return direction != 0 || target >= 0; }
        void advance(double dt);
    };

    // Lens range and presets of the zoom (wide, middle, narrow field of view).
    static constexpr int ZoomMax = 1000;
    static constexpr int FocusMax = 1000;
    static constexpr std::array<int, 3> FovPresets{0, 500, 1000};

    CameraState();

    // Applies one command received at time now. Returns false for a code the
    // camera does not know (it is then ignored). `note` describes the effect.
    bool apply(uint16_t cmd, uint16_t param, double now, std::string *note = nullptr);
    // Moves the lenses up to time now (and runs a pending auto-focus).
    void advance(double now);

    // Where the focus is sharp for the current zoom position.
    double bestFocus() const;
    // Zoom factor of the picture, 1 (wide) … 4 (narrow).
    double magnification() const;
    // Distance of the focus from sharp, 0 = sharp.
    double defocus() const;
    bool calibrating(double now) const { return now < calibrationEnd; }

    // Radiometric correction from the scene's blackbody-equivalent temperature
    // to the reported one (emissivity against reflected ambient, then the user
    // offset), and back. Linear, so frame minimum/maximum/average commute.
    double reported(double apparent) const;
    double apparent(double reported) const;

    // An area's alarm threshold from its raw word. The word carries
    // hundredths of a degree, and neither reading of 16 bits covers the
    // thresholds the camera takes: words from 0xF830 up (-20.00 … -0.01 as
    // two's complement) count as negative, all others as positive
    // (0 … 635.35), so thresholds run from -20.00 to 635.35.
    static double thresholdDegrees(uint16_t raw);

    bool areaEnabled(int area) const { return (areaEnable >> area) & 1; }
    bool maskEnabled(int mask) const { return (maskEnable >> mask) & 1; }
    bool readBackActive() const
    {
        return dataTxMode >= Wire::ReadBackFirst && dataTxMode <= Wire::ReadBackLast;
    }

    // Image.
    bool mirror = false, flip = false, invert = false;
    int palette = 2;
    int imageOperation = 0;
    // Calibration.
    int caliMode = 1;
    int caliInterval = 300;
    double calibrationEnd = -1;
    // AGC and detail enhancement.
    int agcMode = 1;
    int agcAdaptFrame = 15;
    int agcMinTemp = 10, agcMaxTemp = 35; // degrees, manual (MGC) limits
    int ideLevel = 15;
    // On-screen information: bit 0 temp info, 1 colour bar, 2 centre mark, 3 min/max mark.
    int infoFlags = 0x0F;
    int emissivity = 95;        // hundredths
    int userOffset = 0;         // hundredths of a degree, signed
    int dataTxMode = 1;
    Lens zoom, focus;
    int afOffset = 0;
    bool zoomStopAndAf = false;
    bool autoFocusPending = false;
    std::array<Region, Wire::RegionRows> regions{};
    uint16_t areaEnable = 0;
    uint16_t maskEnable = 0;

    static constexpr double ReflectedTemp = 20.0; // degrees, ambient seen in reflections
    static constexpr double ShutterTime = 0.4;    // seconds the shutter stays closed
    static constexpr double AutoCalibrationPeriod = 180; // seconds between shutters in auto mode

private:
    // "Parameter Set 1" (init): image, AGC, calibration and measurement
    // settings back to factory values; lens positions, regions and the data
    // mode stay.
    void resetParameters();
    double lastAdvance = -1;
    double lastCalibration = 0;
};
