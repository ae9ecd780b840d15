#pragma once

#include "ThermalField.h"
#include "ThermalScene.h"

#include <chrono>
#include <memory>
#include <mutex>

// The scene every simulated camera of one process looks at: one clock, and
// one picture rendered at most once per frame period, shared by all cameras
// (a camera with its hot spot shown draws it into a copy of its own). The
// lens that frames the picture is the one set last (camera 0's).
class SharedScene
{
public:
    struct Picture
    {
        double time = 0; // seconds since start
        double magnification = 1, defocus = 0;
        std::shared_ptr<const ThermalField> field;
    };

    SharedScene(int width, int height, int fps);

    int width() const { return w; }
    int height() const { return h; }
    int fps() const { return rate; }
    // Seconds since start, the time base of every camera.
    double now() const;

    // The lens the following pictures are taken with.
    void setLens(double magnification, double defocus);
    // The picture at time t: the last one while it is younger than a frame
    // period, otherwise a new one.
    Picture picture(double t);
    // A copy of the picture's field with the hot spot blended in.
    std::shared_ptr<const ThermalField> withHotSpot(const Picture &picture, const ThermalScene::HotSpot &spot);
    // Pictures rendered so far (for tests: several cameras, one render).
    long long renders() const;

private:
    const int w, h, rate;
    const std::chrono::steady_clock::time_point start;
    mutable std::mutex mutex;
    ThermalScene scene;
    Picture last;
    bool haveLast = false;
    double lensMagnification = 1, lensDefocus = 0;
    long long rendered = 0;
};
