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

int main(int argc, char* argv[])
{
    // The same platform and OpenGL integration as the program that runs the
    // probe: both come from the inherited environment.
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
