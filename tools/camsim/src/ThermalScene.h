#pragma once

#include "ThermalField.h"

#include <vector>

// A synthetic outdoor scene: a warm background (cool sky above, sun-warmed
// ground below, some low-frequency texture) with hot and cold objects moving
// on smooth paths. A pure function of time, zoom and focus, so the video and
// the status frames can be built from the same picture.
class ThermalScene
{
public:
    struct Object
    {
        const char *name;
        float temperature;      // degrees
        float radiusX, radiusY; // fractions of the picture height
        // Path: centre = base + amplitude × sin(rate × t + phase), per axis.
        float baseX, ampX, rateX, phaseX;
        float baseY, ampY, rateY, phaseY;
    };

    // A fixed hot spot that can be switched on and off (a fire, an
    // overheating joint): what raises an area's alarm on demand. Centre and
    // radius in picture pixels at the widest zoom (sensor orientation).
    struct HotSpot
    {
        double x = 320, y = 240;
        double radius = 12;
        double temperature = 400; // degrees
    };

    ThermalScene();

    void setHotSpot(const HotSpot &spot, bool on)
    {
        hotSpot = spot;
        hotSpotOn = on;
    }
    bool hotSpotShown() const { return hotSpotOn; }

    // Renders the scene at time t (seconds) into field (its size is kept).
    // magnification ≥ 1 zooms into the picture centre; defocus (lens units
    // from sharp) softens the objects' edges.
    void render(double t, double magnification, double defocus, ThermalField &field);

    // Blends a hot spot into a picture rendered at this magnification and
    // defocus (a camera's own hot spot over a picture several cameras share).
    void drawHotSpot(const HotSpot &spot, double magnification, double defocus, ThermalField &field);

    const std::vector<Object> &objects() const { return items; }
    // Where object i is at time t, in field pixels (for tests).
    void objectCentre(size_t i, double t, double magnification, int width, int height,
                      double &x, double &y) const;

private:
    // The soft edge profile for this defocus; returns the squared radius scale.
    double edgeProfile(double defocus, double &outer);
    void drawSpot(const HotSpot &spot, double magnification, double lutScale, double outer, ThermalField &field);
    // Blends a disc of temperature `temperature` into the field with the
    // objects' soft edge profile.
    void blendDisc(ThermalField &field, double cx, double cy, double rx, double ry, double temperature,
                   double lutScale, double outer);

    std::vector<Object> items;
    HotSpot hotSpot;
    bool hotSpotOn = false;
    std::vector<float> rowTerm, colTerm, rowWave, colWave;
    std::vector<float> profile; // object weight by squared normalised radius
    double profileEdge = -1;
    static constexpr int ProfileSize = 512;
};
