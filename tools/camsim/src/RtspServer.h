#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class EventLog;
class SimCamera;
struct _GMainContext;
struct _GMainLoop;
struct _GstRTSPServer;
struct _GstElement;
struct _GstBuffer;

// The camera's RTSP video: mounts /cam0_0, /cam0_1 and /cam0_2, H.264 at the
// camera's frame size and rate. Each mount is one shared pipeline (appsrc →
// x264) that all its clients watch; the pipeline exists while a client does.
// The server runs on its own GLib main loop thread; a render thread draws
// each picture once and pushes it to every running pipeline. With several
// cameras, camera k serves /camK_0 … and the same stream index of every
// camera is one pipeline: one encoder whatever the number of cameras, all
// showing the picture of the camera the server renders (camera 0).
class RtspServer
{
public:
    static constexpr int MountCount = 3;

    struct Config
    {
        QString address = QStringLiteral("127.0.0.2");
        int port = 554;
        QString user, password; // basic authentication when user is not empty
        bool stampTime = false;
        int bitrateKbit = 0;    // 0: from the frame size
        EventLog *events = nullptr; // told of each refused login
        int mounts = MountCount;    // the first this many mounts are served
        int cameras = 1;            // cameras served, /cam0_* … /cam<cameras-1>_*
    };

    static constexpr int MaxCameras = 64;

    // UDP ports for RTP/RTCP pairs (a port in use is skipped).
    static constexpr int RtpPortFirst = 40000, RtpPortLast = 49999;
    static QString mountPath(int index); // "/cam0_0" …
    static QString mountPath(int camera, int index); // "/cam3_1" …
    // The camera a request path belongs to ("/cam3_1/stream=0" → 3), -1 for none.
    static int cameraOfPath(const QByteArray &path);

    RtspServer(SimCamera &camera, Config config);
    ~RtspServer();

    // Binds and starts serving. On failure returns false with a reason.
    bool start(QString *error);
    void stop();
    int boundPort() const { return port; }
    // Pipelines running now (one per mount that has clients).
    int activePipelines() const;

private:
    struct Sink
    {
        void *media;                 // GstRTSPMedia, referenced
        _GstElement *src;            // its appsrc, referenced
        unsigned long long lastPts;  // GstClockTime of the last frame pushed
        unsigned long long lastKeyPts; // … and of the last one that had to be a key frame
    };
    static void onMediaConfigure(void *factory, void *media, void *self);
    static void onMediaUnprepared(void *media, void *self);
    static void onClientConnected(void *server, void *client, void *self);
    static void onSendMessage(void *client, void *context, void *message, void *self);
    void renderLoop();
    void pushFrame(_GstElement *src, _GstBuffer *frame, long long periodNs);
    QString launchLine() const;

    SimCamera &camera;
    Config cfg;
    int port = -1;
    _GMainContext *context = nullptr;
    _GMainLoop *loop = nullptr;
    _GstRTSPServer *server = nullptr;
    unsigned sourceId = 0;
    std::thread loopThread, renderThread;
    std::atomic<bool> running{false};
    mutable std::mutex sinkMutex;
    std::vector<Sink> sinks;
};
