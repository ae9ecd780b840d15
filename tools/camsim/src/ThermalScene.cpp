/*
 * Renders the synthetic scene into a field. It first builds a separable background from per-row
 * and per-column tables, then blends soft-edged discs for each object and for the hot spot when it
 * is on. Zoom maps normalised scene coordinates about the picture centre. Defocus selects a
 * smoothstep edge profile cached in a table indexed by squared normalised radius. Both render and
 * drawHotSpot call edgeProfile before blending, so the table matches the defocus in use. The
 * member tables are reused between calls, so calls on one scene must not overlap.
 */
#include "ThermalScene.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double Pi = 3.14159265358979323846;
}

ThermalScene::ThermalScene()
    : items{
          // name, temperature, radii, path x (base, amp, rate, phase), path y
          {"person", 34.0f, 0.035f, 0.11f, 0.50f, 0.33f, 0.21f, 0.0f, 0.60f, 0.02f, 0.9f, 0.0f},
          {"engine", 68.0f, 0.10f, 0.05f, 0.50f, 0.38f, 0.13f, 1.0f, 0.80f, 0.01f, 0.5f, 0.0f},
          {"exhaust", 120.0f, 0.015f, 0.015f, 0.30f, 0.12f, 0.70f, 1.57f, 0.33f, 0.10f, 0.70f, 0.0f},
          {"cold drink", 3.0f, 0.04f, 0.05f, 0.72f, 0.15f, 0.30f, 2.0f, 0.40f, 0.12f, 0.23f, 1.57f},
          {"ice patch", -8.0f, 0.09f, 0.03f, 0.25f, 0.10f, 0.17f, 0.0f, 0.88f, 0.0f, 0.0f, 0.0f},
      }
{
}

void ThermalScene::objectCentre(size_t i, double t, double mag, int width, int height,
                                double &x, double &y) const
{
    const Object &o = items[i];
    // u and v are the normalised position at the widest zoom. At t = 0 the person is at u = 0.5 +
    // 0.33 × sin(0) = 0.5.
    const double u = o.baseX + o.ampX * std::sin(o.rateX * t + o.phaseX);
    const double v = o.baseY + o.ampY * std::sin(o.rateY * t + o.phaseY);
    // Zoom scales the distance from the centre. With mag 2, u = 0.75 maps to 1.0, the right edge.
    x = ((u - 0.5) * mag + 0.5) * (width - 1);
    y = ((v - 0.5) * mag + 0.5) * (height - 1);
}

void ThermalScene::render(double t, double mag, double defocus, ThermalField &field)
{
    const int w = field.width();
    const int h = field.height();
    if (w <= 0 || h <= 0)
        return;
    // Magnification below 1 is treated as 1.
    mag = std::max(1.0, mag);

    // Background = row term + column term + row wave × column wave: separable,
    // so a frame costs one multiply and two adds per pixel.
    rowTerm.resize(size_t(h));
    rowWave.resize(size_t(h));
    colTerm.resize(size_t(w));
    colWave.resize(size_t(w));
    // The drift is the same for every pixel and shifts the whole background by up to 0.6 degrees.
    const double drift = 0.6 * std::sin(0.05 * t);
    for (int y = 0; y < h; ++y) {
        // This is the inverse of the object mapping. With mag 2, row 0 shows v = 0.25, so only the
        // middle half of the scene is seen.
        const double v = 0.5 + (double(y) / std::max(1, h - 1) - 0.5) / mag;
        // Sky band above the horizon at v = 0.3, ground warming towards the camera.
        const double sky = v < 0.3 ? (0.3 - v) * 20.0 : 0.0;
        rowTerm[size_t(y)] = float(19.0 + 8.0 * v - sky + 1.2 * std::sin(2 * Pi * 2.0 * v) + drift);
        rowWave[size_t(y)] = float(std::sin(2 * Pi * 4.5 * v + 0.3));
    }
    for (int x = 0; x < w; ++x) {
        const double u = 0.5 + (double(x) / std::max(1, w - 1) - 0.5) / mag;
        // A sunlit wall on the left third, a little warmer.
        const double wall = (u > 0.05 && u < 0.3) ? 2.5 : 0.0;
        colTerm[size_t(x)] = float(wall + 1.0 * std::sin(2 * Pi * 1.5 * u + 0.7));
        colWave[size_t(x)] = float(0.8 * std::cos(2 * Pi * 3.5 * u));
    }
    for (int y = 0; y < h; ++y) {
        float *line = field.row(y);
        const float r = rowTerm[size_t(y)];
        const float rw = rowWave[size_t(y)];
        for (int x = 0; x < w; ++x)
            line[x] = r + colTerm[size_t(x)] + rw * colWave[size_t(x)];
    }

    double outer = 1;
    // The profile table is rebuilt only when the edge width changes.
    const double lutScale = edgeProfile(defocus, outer);

    for (size_t i = 0; i < items.size(); ++i) {
        const Object &o = items[i];
        double cx, cy;
        objectCentre(i, t, mag, w, h, cx, cy);
        // Both radii are fractions of the height. At h 480 and mag 1, the person measures 16.8 by
        // 52.8 pixels of radius.
        blendDisc(field, cx, cy, o.radiusX * h * mag, o.radiusY * h * mag, o.temperature, lutScale, outer);
    }
    if (hotSpotOn)
        drawSpot(hotSpot, mag, lutScale, outer, field);
}

double ThermalScene::edgeProfile(double defocus, double &outer)
{
    // Object edge softness grows with defocus; the profile is a smoothstep
    // from 1 (inside) to 0 across the edge, tabulated by squared radius.
    const double edge = std::min(0.9, 0.08 + defocus * 0.004);
    outer = 1.0 + edge;
    // profileEdge starts at -1, so the first call always builds the table.
    if (edge != profileEdge) {
        profileEdge = edge;
        profile.resize(ProfileSize + 1);
        for (int i = 0; i <= ProfileSize; ++i) {
            // Entry i stands for the radius whose square is i/ProfileSize of outer². The lookup
            // index is therefore r² × ProfileSize / outer², which is the scale this method
            // returns.
            const double r = std::sqrt(double(i) / ProfileSize) * outer;
            // s is 1 inside 1 - edge and 0 at 1 + edge. With edge 0.08, the weight is full up to
            // 0.92, 0.5 at radius 1, and 0 at 1.08.
            double s = (outer - r) / (2 * edge);
            s = std::clamp(s, 0.0, 1.0);
            profile[size_t(i)] = float(s * s * (3 - 2 * s));
        }
    }
    return ProfileSize / (outer * outer);
}

void ThermalScene::drawHotSpot(const HotSpot &spot, double mag, double defocus, ThermalField &field)
{
    double outer = 1;
    const double lutScale = edgeProfile(defocus, outer);
    // Magnification is clamped to at least 1, the same way render() does it.
    drawSpot(spot, std::max(1.0, mag), lutScale, outer, field);
}

void ThermalScene::drawSpot(const HotSpot &spot, double mag, double lutScale, double outer, ThermalField &field)
{
    // Fixed in the scene: it moves with the zoom like everything else.
    const int w = field.width();
    const int h = field.height();
    // The spot is given in pixels at the widest zoom. It is turned into normalised coordinates and
    // then placed with the same zoom mapping as the objects.
    const double u = spot.x / std::max(1, w - 1), v = spot.y / std::max(1, h - 1);
    const double cx = ((u - 0.5) * mag + 0.5) * (w - 1);
    const double cy = ((v - 0.5) * mag + 0.5) * (h - 1);
    // At least one pixel of radius keeps the inverse squared radii in blendDisc finite.
    const double r = std::max(1.0, spot.radius * mag);
    blendDisc(field, cx, cy, r, r, spot.temperature, lutScale, outer);
}

void ThermalScene::blendDisc(ThermalField &field, double cx, double cy, double rx, double ry, double temperature,
                             double lutScale, double outer)
{
    const int w = field.width();
    const int h = field.height();
    // The box reaches radius × outer, where the weight falls to zero, and is clipped to the field.
    const int x0 = std::max(0, int(std::floor(cx - rx * outer)));
    const int x1 = std::min(w - 1, int(std::ceil(cx + rx * outer)));
    const int y0 = std::max(0, int(std::floor(cy - ry * outer)));
    const int y1 = std::min(h - 1, int(std::ceil(cy + ry * outer)));
    const double irx2 = 1.0 / (rx * rx), iry2 = 1.0 / (ry * ry);
    for (int y = y0; y <= y1; ++y) {
        float *line = field.row(y);
        const double dy2 = (y - cy) * (y - cy) * iry2;
        for (int x = x0; x <= x1; ++x) {
            const double r2 = (x - cx) * (x - cx) * irx2 + dy2;
            // r2 is the squared radius normalised to the disc. An index of ProfileSize or more
            // lies beyond outer and leaves the pixel unchanged.
            const int k = int(r2 * lutScale);
            if (k >= ProfileSize)
                continue;
            const float wgt = profile[size_t(k)];
            // Weight 1 replaces the pixel with the disc temperature, and 0.5 averages the two.
            line[x] += (float(temperature) - line[x]) * wgt;
        }
    }
}
