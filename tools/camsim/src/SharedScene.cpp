/*
 * Keeps one clock and one rendered picture that several cameras read under a single mutex.
 * picture() reuses the last render while the requested time is within a frame period of it;
 * otherwise it renders with the lens last given to setLens and stores that lens with the picture.
 * withHotSpot draws into a private copy, so the shared field stays untouched.
 */
#include "SharedScene.h"

#include <algorithm>

SharedScene::SharedScene(int width, int height, int fps)
    : w(width), h(height), rate(std::max(1, fps)), start(std::chrono::steady_clock::now())
{
}

double SharedScene::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SharedScene::setLens(double magnification, double defocus)
{
    std::lock_guard<std::mutex> lock(mutex);
    lensMagnification = magnification;
    lensDefocus = defocus;
}

SharedScene::Picture SharedScene::picture(double t)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A time earlier than last.time gives a negative difference and also reuses the picture. At 25
    // fps, a request at 1.03 s after a render at 1.00 s gets the 1.00 s picture.
    if (haveLast && t - last.time < 1.0 / rate) // also when another camera just took a later one
        return last;
    auto field = std::make_shared<ThermalField>(w, h);
    scene.render(t, lensMagnification, lensDefocus, *field);
    last.time = t;
    last.magnification = lensMagnification;
    last.defocus = lensDefocus;
    last.field = std::move(field);
    haveLast = true;
    ++rendered;
    return last;
}

std::shared_ptr<const ThermalField> SharedScene::withHotSpot(const Picture &p, const ThermalScene::HotSpot &spot)
{
    // The copy is made before locking, because the shared field is only read.
    auto copy = std::make_shared<ThermalField>(*p.field);
    std::lock_guard<std::mutex> lock(mutex); // the scene's edge profile is shared
    scene.drawHotSpot(spot, p.magnification, p.defocus, *copy);
    return copy;
}

long long SharedScene::renders() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return rendered;
}
