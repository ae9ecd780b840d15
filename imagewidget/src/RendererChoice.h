#pragma once

// How a display draws its picture, decided from what the program asks for
// and the OpenGL renderer the machine offers. Plain functions: the display
// runs the renderer probe and logs the decision (TarnImageDisplay).

#include <QString>

namespace TarnImage {

enum class RenderPath { Auto, OpenGL, Software };

// Whether a GL_RENDERER string names a rasterizer that runs on the CPU
// (Mesa's llvmpipe, softpipe and swrast, SwiftShader, Windows' generic and
// basic render drivers). Drawing the picture ourselves costs a fraction of
// what such a rasterizer spends on one scaled textured quad.
bool isSoftwareRenderer(const QString& renderer);

struct RendererChoice
{
    RenderPath path = RenderPath::Software; // OpenGL or Software, never Auto
    QString reason;                         // one line for the log
};

// The path for `requested`. Under Auto: `renderer` is the probe's GL_RENDERER
// string, empty when the probe found no usable OpenGL (`probeError` says
// why); a hardware renderer gets OpenGL, anything else the software path,
// which needs no OpenGL at all.
RendererChoice chooseRenderer(RenderPath requested, const QString& renderer, const QString& probeError);

} // namespace TarnImage
