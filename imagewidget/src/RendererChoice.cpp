/*
 * Turns a requested drawing path and the probed OpenGL renderer name into a final path plus one
 * line for the log. An explicit OpenGL or Software request wins outright. Under Auto, an empty
 * renderer name or one naming a CPU rasterizer gives software, and any other name gives OpenGL.
 */
#include "RendererChoice.h"

#include <QStringList>

namespace TarnImage {

bool isSoftwareRenderer(const QString& renderer)
{
    // Each entry is matched as a case-insensitive substring anywhere in the renderer string, so
    // text before or after the name does not matter.
    static const QStringList software = {
        QStringLiteral("llvmpipe"),          QStringLiteral("softpipe"),
        QStringLiteral("swrast"),            QStringLiteral("software rasterizer"),
        QStringLiteral("swiftshader"),       QStringLiteral("gdi generic"),
        QStringLiteral("microsoft basic render"),
    };
    for (const QString& name : software)
        if (renderer.contains(name, Qt::CaseInsensitive))
            return true;
    return false;
}

RendererChoice chooseRenderer(RenderPath requested, const QString& renderer, const QString& probeError)
{
    switch (requested) {
    case RenderPath::OpenGL:
        return {RenderPath::OpenGL, QStringLiteral("picture drawn with OpenGL (asked for)")};
    case RenderPath::Software:
        return {RenderPath::Software, QStringLiteral("picture drawn in software (asked for)")};
    case RenderPath::Auto:
        break;
    }
    const QString name = renderer.trimmed();
    // A name made only of spaces counts as no renderer; the probe's error goes into the reason, or
    // "unknown" when it gave none.
    if (name.isEmpty())
        return {RenderPath::Software,
                QStringLiteral("picture drawn in software (no OpenGL renderer: %1)")
                    .arg(probeError.isEmpty() ? QStringLiteral("unknown") : probeError)};
    if (isSoftwareRenderer(name))
        return {RenderPath::Software,
                QStringLiteral("picture drawn in software (OpenGL renderer \"%1\" runs on the CPU)").arg(name)};
    return {RenderPath::OpenGL, QStringLiteral("picture drawn with OpenGL (renderer \"%1\")").arg(name)};
}

} // namespace TarnImage
