/*
 * Joins a shared scene to one camera's own state, hot spot and automatic gain. snapshot() is the
 * picture path. It advances the lens state, lets the lens-driving camera set the scene's lens, and
 * takes the shared picture, copying it only when this camera's hot spot is on. It then measures
 * the picture and eases the AGC limits toward a histogram target. Commands, state reads, hot-spot
 * changes and snapshots all take the camera's own mutex, and a snapshot is reused for one frame
 * period.
 */
#include "SimCamera.h"

#include <algorithm>
#include <array>

SimCamera::SimCamera(int width, int height, int fps)
    : SimCamera(std::make_shared<SharedScene>(width, height, fps), true)
{
}

SimCamera::SimCamera(std::shared_ptr<SharedScene> sharedScene, bool drivesLens)
    : scene(std::move(sharedScene)), lensDriver(drivesLens), w(scene->width()), h(scene->height()),
      rate(scene->fps())
{
}

double SimCamera::now() const
{
    return scene->now();
}

bool SimCamera::applyCommand(uint16_t cmd, uint16_t param, std::string *note)
{
    std::lock_guard<std::mutex> lock(mutex);
    return current.apply(cmd, param, now(), note);
}

CameraState SimCamera::state()
{
    std::lock_guard<std::mutex> lock(mutex);
    current.advance(now());
    return current;
}

void SimCamera::setHotSpot(const ThermalScene::HotSpot &spot, bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    hotSpotAt = spot;
    spotOn = on;
}

bool SimCamera::hotSpotShown()
{
    std::lock_guard<std::mutex> lock(mutex);
    return spotOn;
}

FrameRenderer::Limits SimCamera::agcTarget(const Snapshot &s) const
{
    const CameraState &st = s.state;
    if (st.agcMode == 0) { // manual: the operator's limits are in reported degrees
        double lo = st.apparent(st.agcMinTemp), hi = st.apparent(st.agcMaxTemp);
        // Manual limits are kept at least 0.5 degrees apart, so the level span is never zero.
        if (hi - lo < 0.5)
            hi = lo + 0.5;
        return {lo, hi};
    }
    // Automatic modes: limits from the picture's histogram, leaving out a
    // share of the coldest and hottest pixels so a small very hot object does
    // not flatten the rest of the scene. Higher modes clip more: more contrast.
    const ThermalField::Stats &f = s.measurement.frame;
    const double lo = f.minimum, hi = std::max(double(f.maximum), lo + 0.5);
    // The 1024 bins cover the range from lo to hi. For lo 10 and hi 30, k is 51.15, so a pixel at
    // 20 degrees falls into bin 511. hi is raised to at least lo + 0.5, so k stays finite on a
    // flat picture.
    const double k = 1023.0 / (hi - lo);
    std::array<int, 1024> hist{};
    for (int y = 0; y < h; ++y) {
        const float *row = s.field->row(y);
        for (int x = 0; x < w; ++x)
            ++hist[size_t(std::clamp(int((row[x] - lo) * k), 0, 1023))];
    }
    const double share = st.agcMode == 1 ? 0.002 : st.agcMode == 2 ? 0.01 : 0.03;
    // This is the number of pixels dropped at each end. At 640×480 in mode 2 it is 3072.
    const long cut = long(double(w) * h * share);
    long acc = 0;
    int a = 0, b = 1023;
    // a stops at the first bin whose running count from the cold end passes cut. b does the same
    // from the hot end and never goes below a.
    while (a < 1023 && (acc += hist[size_t(a)]) <= cut)
        ++a;
    acc = 0;
    while (b > a && (acc += hist[size_t(b)]) <= cut)
        --b;
    // Using b + 1 takes in the whole top bin, and the result is always at least 2 degrees wide.
    const double low = lo + a / k, high = lo + (b + 1) / k;
    return {low, std::max(high, low + 2.0)};
}

std::shared_ptr<const SimCamera::Snapshot> SimCamera::snapshot()
{
    std::lock_guard<std::mutex> lock(mutex);
    const double t = now();
    if (last && t - last->time < 1.0 / rate)
        return last;

    current.advance(t);
    auto s = std::make_shared<Snapshot>();
    s->time = t;
    s->state = current;
    // Only the lens driver sets the scene's lens. Other cameras get the picture framed by the
    // driver's zoom and focus, and the hot spot is drawn with the lens recorded in that picture.
    if (lensDriver)
        scene->setLens(current.magnification(), current.defocus());
    const SharedScene::Picture picture = scene->picture(t);
    s->field = spotOn ? scene->withHotSpot(picture, hotSpotAt) : picture.field;
    s->measurement = Measurement::measure(*s->field, current);
    s->shutterClosed = current.calibrating(t);

    const FrameRenderer::Limits target = agcTarget(*s);
    // The first snapshot and manual mode jump straight to the target. Otherwise the limits move a
    // fraction 1/agcAdaptFrame of the way each frame: with 10, a low of 20 and a target of 30 give
    // 21.
    if (!agcStarted || current.agcMode == 0) {
        agc = target;
        agcStarted = true;
    } else {
        const double alpha = 1.0 / std::max(1, current.agcAdaptFrame);
        agc.low += (target.low - agc.low) * alpha;
        agc.high += (target.high - agc.high) * alpha;
    }
    s->limits = agc;
    last = s;
    return last;
}
