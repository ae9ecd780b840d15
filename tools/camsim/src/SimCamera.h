#pragma once

#include "CameraState.h"
#include "FrameRenderer.h"
#include "Measurement.h"
#include "SharedScene.h"
#include "ThermalField.h"
#include "ThermalScene.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

// The simulated camera's core, shared by the control link (commands in,
// status out) and the video (pictures out), which run on different threads.
// Pictures are rendered at most once per video frame period and shared, so
// the status frames measure exactly the picture the video shows. Several
// cameras of one process share one scene (its clock and its picture); each
// keeps its own state, hot spot, measurement and AGC.
class SimCamera
{
public:
    struct Snapshot
    {
        double time = 0;          // seconds since start
        std::shared_ptr<const ThermalField> field; // sensor orientation
        CameraState state;        // state the picture was taken with
        Measurement measurement;  // of this picture with this state
        FrameRenderer::Limits limits{0, 1}; // AGC level limits, apparent degrees
        bool shutterClosed = false;
    };

    // A camera with a scene of its own.
    SimCamera(int width, int height, int fps);
    // A camera looking at a shared scene; drivesLens: its zoom and focus
    // frame the shared picture (one camera of the process does).
    SimCamera(std::shared_ptr<SharedScene> scene, bool drivesLens);

    int width() const { return w; }
    int height() const { return h; }
    int fps() const { return rate; }
    double now() const;

    // Applies one command; false for an unknown code. note: the effect, if any.
    bool applyCommand(uint16_t cmd, uint16_t param, std::string *note = nullptr);
    // The current state with the lenses moved up to now.
    CameraState state();
    // The latest picture, taken anew when the last one is a frame period old.
    std::shared_ptr<const Snapshot> snapshot();

    // The scene's hot spot (where it is, and whether it shows), from the
    // next picture on.
    void setHotSpot(const ThermalScene::HotSpot &spot, bool on);
    bool hotSpotShown();

private:
    FrameRenderer::Limits agcTarget(const Snapshot &s) const;

    const std::shared_ptr<SharedScene> scene;
    const bool lensDriver;
    const int w, h, rate;
    std::mutex mutex;
    CameraState current;
    ThermalScene::HotSpot hotSpotAt;
    bool spotOn = false;
    std::shared_ptr<const Snapshot> last;
    FrameRenderer::Limits agc{0, 1};
    bool agcStarted = false;
};
