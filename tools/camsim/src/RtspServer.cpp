/*
 * Runs a GStreamer RTSP server on a private GLib main context and feeds its shared H.264 pipelines
 * from a render thread. start sets up factories, authentication and the listening source, then
 * starts both threads; stop tears them down. onMediaConfigure records each prepared pipeline's
 * appsrc in sinks under sinkMutex, renderLoop renders one picture per period and pushFrame stamps
 * and pushes it to each recorded appsrc, and onMediaUnprepared drops the entry again. Failed
 * logins are found by watching each client's outgoing responses.
 */
#include "RtspServer.h"

#include "EventLog.h"
#include "FrameRenderer.h"
#include "SimCamera.h"
#include "TimeStamp.h"

#include <QLoggingCategory>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>

// The frames category defaults to warnings, so its per-frame debug line stays silent unless
// enabled.
Q_LOGGING_CATEGORY(lcRtsp, "sorvik.camsim.rtsp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRtspFrames, "sorvik.camsim.rtsp.frames", QtWarningMsg)

namespace {
// Must match the appsrc name in launchLine; onMediaConfigure finds the source by it.
const char *const SourceName = "camsrc";
// The role granted access on each factory and carried by the login's token; the two must match for
// a login to reach the media.
const char *const Role = "viewer";
} // namespace

QString RtspServer::mountPath(int index) { return mountPath(0, index); }

QString RtspServer::mountPath(int camera, int index) { return QStringLiteral("/cam%1_%2").arg(camera).arg(index); }

// "/cam3_1/stream=0": the '_' is at 5 and "3" gives 3. "/cam_1" (end 4), "/camx_1" and a negative
// number give -1.
int RtspServer::cameraOfPath(const QByteArray &path)
{
    if (!path.startsWith("/cam"))
        return -1;
    const int end = path.indexOf('_', 4);
    if (end <= 4)
        return -1;
    bool ok = false;
    const int camera = path.mid(4, end - 4).toInt(&ok);
    return ok && camera >= 0 ? camera : -1;
}

namespace {

// A media factory whose shared pipeline is found by the stream index alone,
// not by the request's path: the factory of stream i is mounted at /camK_i
// for every camera K, and all of them watch the one pipeline (one encoder).
const char *const StreamKey = "sorvik-stream-key";

// Returns a copy because the caller frees the key; every URL mounted with this factory gets the
// same key, so the shared factory reuses one media.
gchar *streamKey(GstRTSPMediaFactory *factory, const GstRTSPUrl *)
{
    return g_strdup(static_cast<const char *>(g_object_get_data(G_OBJECT(factory), StreamKey)));
}

void sharedFactoryClassInit(gpointer klass, gpointer)
{
    GST_RTSP_MEDIA_FACTORY_CLASS(klass)->gen_key = streamKey;
}

// Registered once through the static local; the subclass adds no fields, only the gen_key override
// from its class init.
GType sharedFactoryType()
{
    static const GType type = g_type_register_static_simple(
        GST_TYPE_RTSP_MEDIA_FACTORY, "SorvikStreamFactory", sizeof(GstRTSPMediaFactoryClass),
        sharedFactoryClassInit, sizeof(GstRTSPMediaFactory), nullptr, GTypeFlags(0));
    return type;
}

} // namespace

RtspServer::RtspServer(SimCamera &cam, Config config) : camera(cam), cfg(std::move(config)) {}

RtspServer::~RtspServer() { stop(); }

// The default bitrate scales 2500 kbit/s at 640 × 480 by pixel count, at least 500: 1280 × 720
// gives 7500, 320 × 240 gives 625, 160 × 120 gives 500.
QString RtspServer::launchLine() const
{
    // x264 with zero-latency tuning: no B-frames, no look-ahead, so a frame
    // leaves the encoder as soon as it went in. One key frame per second
    // (key-int-max = fps), and SPS/PPS with every key frame so a client that
    // joins a running shared stream can start decoding at the next one.
    const int pixels = camera.width() * camera.height();
    const int kbit = cfg.bitrateKbit > 0 ? cfg.bitrateKbit
                                         : std::max(500, int(2500.0 * pixels / (640.0 * 480.0)));
    // The appsrc keeps at most three frames and drops the oldest when the encoder lags;
    // do-timestamp is off because pushFrame sets each buffer's time. pay0 is the payloader name
    // the RTSP media looks for.
    return QStringLiteral("( appsrc name=%1 is-live=true do-timestamp=false format=time "
                          "max-buffers=3 leaky-type=downstream "
                          "! videoconvert ! video/x-raw,format=I420 "
                          "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=%2 sliced-threads=false threads=1 "
                          "bitrate=%3 "
                          "! video/x-h264,profile=constrained-baseline "
                          "! rtph264pay name=pay0 pt=96 config-interval=-1 )")
        .arg(QLatin1String(SourceName))
        .arg(camera.fps())
        .arg(kbit);
}

// Runs when a shared pipeline is prepared. Sets the appsrc caps to the renderer's RGBx at the
// camera's size and rate, then records media and appsrc, each holding a reference, in sinks; both
// times start unset so the first frame is neither compared nor forced to be a key frame.
void RtspServer::onMediaConfigure(void *, void *mediaPtr, void *selfPtr)
{
    auto *self = static_cast<RtspServer *>(selfPtr);
    auto *media = static_cast<GstRTSPMedia *>(mediaPtr);
    GstElement *bin = gst_rtsp_media_get_element(media);
    GstElement *src = gst_bin_get_by_name_recurse_up(GST_BIN(bin), SourceName);
    // Only the bin reference is dropped here; src came back with its own reference, which the Sink
    // keeps.
    gst_object_unref(bin);
    if (!src) {
        qCWarning(lcRtsp) << "pipeline without a source element";
        return;
    }
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBx", "width",
                                        G_TYPE_INT, self->camera.width(), "height", G_TYPE_INT,
                                        self->camera.height(), "framerate", GST_TYPE_FRACTION,
                                        self->camera.fps(), 1, nullptr);
    g_object_set(src, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_ref(media);
    // unprepared removes the entry again when the last client has left.
    g_signal_connect(media, "unprepared", G_CALLBACK(onMediaUnprepared), self);
    {
        std::lock_guard<std::mutex> lock(self->sinkMutex);
        self->sinks.push_back({media, src, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE});
    }
    qCInfo(lcRtsp) << "video pipeline started";
}

void RtspServer::onMediaUnprepared(void *mediaPtr, void *selfPtr)
{
    auto *self = static_cast<RtspServer *>(selfPtr);
    std::vector<Sink> gone;
    {
        std::lock_guard<std::mutex> lock(self->sinkMutex);
        for (auto it = self->sinks.begin(); it != self->sinks.end();) {
            if (it->media == mediaPtr) {
                gone.push_back(*it);
                it = self->sinks.erase(it);
            } else {
                ++it;
            }
        }
    }
    // References are dropped only after the lock is released; disconnecting by data removes every
    // handler this server put on the media.
    for (auto &g : gone) {
        g_signal_handlers_disconnect_by_data(g.media, self);
        gst_object_unref(g.src);
        g_object_unref(g.media);
    }
    if (!gone.empty())
        qCInfo(lcRtsp) << "video pipeline stopped (no clients left)";
}

void RtspServer::onClientConnected(void *, void *client, void *selfPtr)
{
    // Each client's responses pass through onSendMessage, which looks for refused logins.
    g_signal_connect(client, "send-message", G_CALLBACK(onSendMessage), selfPtr);
}

void RtspServer::onSendMessage(void *, void *contextPtr, void *messagePtr, void *selfPtr)
{
    // A 401 to a request without credentials is the challenge every client
    // gets first; one to a request with credentials is a failed login, which
    // a real camera counts (and may lock the account for).
    auto *self = static_cast<RtspServer *>(selfPtr);
    auto *ctx = static_cast<GstRTSPContext *>(contextPtr);
    auto *response = static_cast<GstRTSPMessage *>(messagePtr);
    // Only responses to a known request, and only when an event log is configured.
    if (!self->cfg.events || !ctx || !ctx->request || !response
        || gst_rtsp_message_get_type(response) != GST_RTSP_MESSAGE_RESPONSE)
        return;
    GstRTSPStatusCode code = GST_RTSP_STS_OK;
    if (gst_rtsp_message_parse_response(response, &code, nullptr, nullptr) != GST_RTSP_OK
        || code != GST_RTSP_STS_UNAUTHORIZED)
        return;
    gchar *authorization = nullptr;
    // Only the header's presence matters; the value stays owned by the request.
    if (gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_AUTHORIZATION, &authorization, 0)
        != GST_RTSP_OK)
        return;
    GstRTSPMethod method = GST_RTSP_INVALID;
    gst_rtsp_message_parse_request(ctx->request, &method, nullptr, nullptr);
    const QByteArray path = ctx->uri && ctx->uri->abspath ? QByteArray(ctx->uri->abspath) : QByteArray();
    qCInfo(lcRtsp).noquote() << "login refused:" << gst_rtsp_method_as_text(method) << path;
    // With a single camera the path is not mapped to a camera and -1 is reported.
    self->cfg.events->rtspLoginFailed(QByteArray(gst_rtsp_method_as_text(method)), path,
                                      self->cfg.cameras > 1 ? cameraOfPath(path) : -1);
}

bool RtspServer::start(QString *error)
{
    // The listening source is attached to this context and served by loopThread, apart from any
    // other GLib loop in the process.
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, cfg.address.toUtf8().constData());
    gst_rtsp_server_set_service(server, QByteArray::number(cfg.port).constData());

    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
    const QByteArray launch = launchLine().toUtf8();
    const bool auth = !cfg.user.isEmpty();
    // RTP over UDP: bind the media sockets to our address as well, not to
    // every interface (the library's default).
    GstRTSPAddressPool *pool = gst_rtsp_address_pool_new();
    const QByteArray address = cfg.address.toUtf8();
    // One address with ports RtpPortFirst … RtpPortLast, for unicast (ttl 0).
    gst_rtsp_address_pool_add_range(pool, address.constData(), address.constData(), RtpPortFirst,
                                    RtpPortLast, 0);
    // A mount not served is answered 404, as a camera without that stream does.
    const int cameras = std::clamp(cfg.cameras, 1, MaxCameras);
    // Example: 3 cameras and 2 mounts give two factories, stream0 at /cam0_0, /cam1_0, /cam2_0 and
    // stream1 at /cam0_1, /cam1_1, /cam2_1, each one shared pipeline.
    for (int i = 0; i < std::clamp(cfg.mounts, 1, MountCount); ++i) {
        auto *factory = GST_RTSP_MEDIA_FACTORY(g_object_new(sharedFactoryType(), nullptr));
        // The key read back by streamKey; the object frees it with g_free.
        g_object_set_data_full(G_OBJECT(factory), StreamKey, g_strdup_printf("stream%d", i), g_free);
        gst_rtsp_media_factory_set_address_pool(factory, pool);
        gst_rtsp_media_factory_set_launch(factory, launch.constData());
        gst_rtsp_media_factory_set_shared(factory, TRUE);
        g_signal_connect(factory, "media-configure", G_CALLBACK(onMediaConfigure), this);
        if (auth)
            gst_rtsp_media_factory_add_role(factory, Role, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                            G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                            G_TYPE_BOOLEAN, TRUE, nullptr);
        for (int k = 0; k < cameras; ++k) {
            // Each mount takes a reference; the last one takes ours.
            if (k + 1 < cameras)
                g_object_ref(factory);
            gst_rtsp_mount_points_add_factory(mounts, mountPath(k, i).toUtf8().constData(), factory);
        }
    }
    g_object_unref(mounts);
    // The factories keep the pool they were given; these were only this function's references.
    g_object_unref(pool);

    if (auth) {
        GstRTSPAuth *a = gst_rtsp_auth_new();
        GstRTSPToken *token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, Role, nullptr);
        // Basic credentials, the base64 of user:password, matched against each request's
        // Authorization header.
        gchar *basic = gst_rtsp_auth_make_basic(cfg.user.toUtf8().constData(),
                                                cfg.password.toUtf8().constData());
        gst_rtsp_auth_add_basic(a, basic, token);
        // The encoded credentials are as good as the password: wipe them.
        memset(basic, 0, strlen(basic));
        g_free(basic);
        gst_rtsp_token_unref(token);
        gst_rtsp_auth_set_supported_methods(a, GST_RTSP_AUTH_BASIC);
        // The server keeps its own reference to the auth object.
        gst_rtsp_server_set_auth(server, a);
        g_object_unref(a);
    }

    g_signal_connect(server, "client-connected", G_CALLBACK(onClientConnected), this);

    GError *err = nullptr;
    // Binding happens here; a port in use or missing permission makes this fail.
    GSource *source = gst_rtsp_server_create_source(server, nullptr, &err);
    if (!source) {
        if (error) {
            *error = QStringLiteral("cannot listen for RTSP on %1:%2: %3")
                         .arg(cfg.address)
                         .arg(cfg.port)
                         .arg(QString::fromUtf8(err ? err->message : "unknown error"));
            if (cfg.port > 0 && cfg.port < 1024)
                *error += QStringLiteral(" (ports below 1024 need root or CAP_NET_BIND_SERVICE)");
        }
        if (err)
            g_error_free(err);
        return false;
    }
    // sourceId lets stop find and destroy the listening source.
    sourceId = g_source_attach(source, context);
    g_source_unref(source);
    // The port actually bound, as boundPort reports it.
    port = gst_rtsp_server_get_bound_port(server);

    // Set before the threads start, since renderLoop runs only while it is true.
    running = true;
    loopThread = std::thread([this] {
        // Thread-default context, so sources created from callbacks on this thread attach to it.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    renderThread = std::thread([this] { renderLoop(); });
    return true;
}

void RtspServer::stop()
{
    // Runs once per successful start; a second call, or one after a failed start, returns here.
    if (!running.exchange(false))
        return;
    // The render thread goes first, so no frame is pushed while the pipelines' references are
    // being dropped below.
    if (renderThread.joinable())
        renderThread.join();
    g_main_loop_quit(loop);
    // Once the loop thread has ended, the remaining sinks are released here rather than by
    // onMediaUnprepared.
    if (loopThread.joinable())
        loopThread.join();
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        for (auto &s : sinks) {
            g_signal_handlers_disconnect_by_data(s.media, this);
            gst_object_unref(s.src);
            g_object_unref(s.media);
        }
        sinks.clear();
    }
    if (GSource *src = g_main_context_find_source_by_id(context, sourceId))
        g_source_destroy(src);
    g_object_unref(server);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
    server = nullptr;
    loop = nullptr;
    context = nullptr;
}

// One entry per prepared pipeline, from onMediaConfigure until onMediaUnprepared or stop.
int RtspServer::activePipelines() const
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    return int(sinks.size());
}

void RtspServer::pushFrame(GstElement *src, GstBuffer *frame, long long periodNs)
{
    // Time stamps on a whole-frame grid of the pipeline's running time: the
    // render thread wakes with some jitter on a busy machine, the stream's
    // frame timing should not show it.
    GstClock *clock = gst_element_get_clock(src);
    if (!clock)
        return; // not playing yet
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(src);
    const GstClockTime running = now > base ? now - base : 0;
    // Rounded to the nearest period: at 30 fps (33333333 ns), running time 100010000 ns gives
    // (100010000 + 16666666) / 33333333 = 3, pts 99999999.
    GstClockTime pts = (running + GstClockTime(periodNs) / 2) / GstClockTime(periodNs) * GstClockTime(periodNs);
    bool keyFrame = false;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        for (auto &s : sinks) {
            if (s.src != src)
                continue;
            // Two renders that round to the same or an earlier slot still get strictly rising
            // times, one period after the last.
            if (GST_CLOCK_TIME_IS_VALID(s.lastPts) && pts <= s.lastPts)
                pts = s.lastPts + GstClockTime(periodNs);
            s.lastPts = pts;
            // The encoder counts key frame distance in frames; frames the
            // machine was too busy to render would stretch that beyond a
            // second. Ask for a key frame by the clock as well.
            if (!GST_CLOCK_TIME_IS_VALID(s.lastKeyPts) || pts + GstClockTime(periodNs) / 2 >= s.lastKeyPts + GST_SECOND) {
                // The first frame on a sink only starts the count. At 30 fps from a key frame at
                // 0, the frame at 999999990 ns is within half a period of one second and is
                // forced.
                keyFrame = GST_CLOCK_TIME_IS_VALID(s.lastKeyPts);
                s.lastKeyPts = pts;
            }
        }
    }
    // The force-key-unit event goes out ahead of the buffer it is meant for, with all headers
    // requested.
    if (keyFrame)
        gst_element_send_event(src, gst_video_event_new_downstream_force_key_unit(
                                        pts, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, TRUE, 0));
    GstBuffer *b = gst_buffer_copy(frame); // shares the memory, own time stamps
    GST_BUFFER_PTS(b) = pts;
    GST_BUFFER_DTS(b) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(b) = GstClockTime(periodNs);
    // appsrc takes ownership of b; the flow result is only logged.
    const GstFlowReturn r = gst_app_src_push_buffer(GST_APP_SRC(src), b);
    qCDebug(lcRtspFrames) << "frame pushed, pts" << pts << "flow" << int(r);
}

void RtspServer::renderLoop()
{
    using clock = std::chrono::steady_clock;
    // 25 fps gives 40000000 ns; bytes counts four per pixel with stride equal to width, as render
    // writes.
    const auto period = std::chrono::nanoseconds(1000000000LL / camera.fps());
    const int w = camera.width(), h = camera.height();
    const gsize bytes = gsize(w) * gsize(h) * 4;
    FrameRenderer renderer;
    auto next = clock::now();
    std::vector<GstElement *> targets;
    while (running) {
        next += period;
        targets.clear();
        {
            std::lock_guard<std::mutex> lock(sinkMutex);
            // References are taken under the lock so each appsrc stays valid while frames are
            // pushed, even if its pipeline is unprepared meanwhile.
            for (auto &s : sinks)
                targets.push_back(GST_ELEMENT(gst_object_ref(s.src)));
        }
        // No picture is rendered while no pipeline runs.
        if (!targets.empty()) {
            auto snap = camera.snapshot();
            GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
                auto *px = reinterpret_cast<uint32_t *>(map.data);
                renderer.render(*snap->field, snap->state, snap->measurement, snap->limits,
                                snap->shutterClosed, px);
                if (cfg.stampTime) {
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
                    // The wall-clock time in milliseconds is written over the rendered picture.
                    TimeStamp::write(px, w, h, w, uint64_t(ms));
                }
                gst_buffer_unmap(buffer, &map);
            }
            for (GstElement *t : targets) {
                pushFrame(t, buffer, period.count());
                gst_object_unref(t);
            }
            // Drops this loop's reference; the copies pushed to each appsrc share its memory.
            gst_buffer_unref(buffer);
        }
        const auto nowT = clock::now();
        // Four periods behind (160 ms at 25 fps) the schedule restarts from now; smaller delays
        // are caught up, since sleep_until returns at once for a past time.
        if (nowT > next + 4 * period)
            next = nowT; // fell far behind (machine busy): don't burst to catch up
        else
            std::this_thread::sleep_until(next);
    }
}
