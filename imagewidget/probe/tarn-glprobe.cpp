// tarn-glprobe: prints the OpenGL renderer this display would get (the
// GL_RENDERER string of a context made the way TarnImageDisplay makes its
// own) and exits. TarnImageDisplay runs it once per process to choose how to
// draw: a program that only asked would otherwise keep the GL driver (for a
// software rasterizer, tens of MiB of compiler code) loaded for good.
//
// Output: one line, the renderer. Exit code 0 on success, 1 when no OpenGL
// context could be made (the reason on standard error).

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdio>

namespace {

// The probe shows nothing a screen reader could read and must answer in a
// fraction of a second: it stays off the accessibility bus. Qt's bridge
// joins it by itself where a desktop put the bus's address on the root
// window or QT_LINUX_ACCESSIBILITY_ALWAYS_ON is set, and registers the
// program with the accessibility registry, a round trip through a third
// process that the probe has no use for.
void leaveTheAccessibilityBus()
{
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    qputenv("QT_ACCESSIBILITY", "0");
    qputenv("NO_AT_BRIDGE", "1");
}

} // namespace

int main(int argc, char* argv[])
{
    // The same platform and OpenGL integration as the program that runs the
    // probe: both come from the inherited environment.
    leaveTheAccessibilityBus();
    QGuiApplication app(argc, argv);
    QOpenGLContext context;
    if (!context.create()) {
        std::fputs("no OpenGL context\n", stderr);
        return 1;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        std::fputs("OpenGL context cannot be made current\n", stderr);
        return 1;
    }
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    if (!renderer || !*renderer) {
        std::fputs("no GL_RENDERER string\n", stderr);
        return 1;
    }
    std::printf("%s\n", renderer);
    context.doneCurrent();
    return 0;
}
