// Where the live picture's milliseconds go, from the camera's time stamp to
// the picture flushed to the X server, part by part.
//
// 1. The console's own path, with its own classes: a Vantor grabber receives
//    the simulator's stamped stream and hands each frame, as the main window
//    does, to an image display of the console's size (frames stored at
//    640x480 and shown at twice that, fitted into 960x720). Time points per
//    frame: the grabber's callback, the frame stored, the image control's
//    pass starting and its pixmap done (worker thread), the queued call
//    arriving on the GUI thread, painting begun and ended, the repaint
//    returned (the backing store flushed to the X server).
// 2. The grabber's share split up: at the same time, the same stream (a
//    second RTSP session of the simulator's shared stream, so the same
//    pictures) received with FFmpeg's libraries directly and the grabber's
//    options: packet read (network and demux), picture decoded, picture
//    converted to RGB. For each picture both saw, what the grabber's
//    callback comes later than that copy's conversion is the grabber's own
//    remainder (its receive loop, buffers and hand-over).
//
//   bench_latencyparts --url rtsp://A/cam0_0 [--seconds S] [--render software|opengl]
//
// Needs a display (the picture is really drawn and flushed); livebench.py
// runs it under its own X server against the simulator.

#include "TarnImageControl.h"
#include "TarnImageDisplay.h"
#include "Vantor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrameW = 640;
constexpr int kFrameH = 480;

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// The simulator's --stamp-time blocks: 56 blocks of 16 pixels, most
// significant bit first, 48 bits of milliseconds since 1970 and a check byte
// (the sum of the six time bytes). `rgb`: packed 3 bytes a pixel.
bool readStamp(const unsigned char* rgb, int width, int height, std::uint64_t& ms)
{
    constexpr int bits = 56;
    constexpr int block = 16;
    const int perRow = width / block;
    if (!rgb || perRow <= 0 || (bits + perRow - 1) / perRow * block > height)
        return false;
    std::uint64_t word = 0;
    for (int k = 0; k < bits; ++k) {
        const int x = (k % perRow) * block + block / 2;
        const int y = (k / perRow) * block + block / 2;
        const unsigned char* p = rgb + (std::size_t(y) * width + x) * 3;
        word = (word << 1) | (((p[0] + p[1] + p[2]) / 3 >= 128) ? 1u : 0u);
    }
    const std::uint64_t time = word >> 8;
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += unsigned(time >> (8 * i)) & 0xFF;
    if ((sum & 0xFF) != (word & 0xFF))
        return false;
    ms = time;
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(std::lround(p * double(v.size() - 1))))];
}

// One frame's time points (wall clock, ms); NAN where not reached.
struct Points
{
    double callback = NAN, stored = NAN, passStart = NAN, pixmap = NAN, gui = NAN, drawStart = NAN,
           drawEnd = NAN, flushed = NAN;
};

struct Record
{
    std::mutex lock;
    std::map<std::uint64_t, Points> frames;    // by stamp
    std::atomic<std::uint64_t> passStamp{0};   // the frame the image control's pass works on
    std::atomic<std::uint64_t> pixmapStamp{0}; // the frame the display pixmap holds
    bool measuring = false;

    Points* at(std::uint64_t stamp)
    {
        if (!measuring)
            return nullptr;
        return &frames[stamp];
    }
};

Record record;

// The console's display, timed: the queued call of a new picture, its paint
// and the repaint's return (flush included, the paint being synchronous).
class TimedDisplay : public TarnImageDisplay
{
protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::MetaCall)
            return TarnImageDisplay::event(e);
        const std::uint64_t stamp = record.pixmapStamp;
        const double arrived = nowMs();
        const bool handled = TarnImageDisplay::event(e);
        const double done = nowMs();
        std::lock_guard<std::mutex> guard(record.lock);
        if (Points* p = record.at(stamp); p && std::isnan(p->gui)) {
            p->gui = arrived;
            p->flushed = done;
        }
        return handled;
    }

    void paintEvent(QPaintEvent* e) override
    {
        const std::uint64_t stamp = record.pixmapStamp;
        const double start = nowMs();
        TarnImageDisplay::paintEvent(e);
        const double end = nowMs();
        std::lock_guard<std::mutex> guard(record.lock);
        if (Points* p = record.at(stamp); p && std::isnan(p->drawStart)) {
            p->drawStart = start;
            p->drawEnd = end;
        }
    }
};

TimedDisplay* display = nullptr;

void frameCallback(void*, void* frame, int width, int height)
{
    const double t = nowMs();
    std::uint64_t stamp = 0;
    const bool stamped = readStamp(static_cast<const unsigned char*>(frame), width, height, stamp);
    // What the main window does with a frame: store it, standing for twice
    // its size.
    display->image().setImgBuf(static_cast<const unsigned char*>(frame), width, height, 3, false,
                               QSize(2 * width, 2 * height));
    const double stored = nowMs();
    if (!stamped)
        return;
    std::lock_guard<std::mutex> guard(record.lock);
    if (Points* p = record.at(stamp)) {
        p->callback = t;
        p->stored = stored;
    }
}

struct Part
{
    const char* name;
    std::vector<double> ms;
};

void printParts(const std::vector<Part>& parts)
{
    for (const Part& part : parts)
        std::printf("| %s | %.1f | %.1f | %zu |\n", part.name, percentile(part.ms, 0.5), percentile(part.ms, 0.95),
                    part.ms.size());
}

// The second measurement (2. above): the grabber's share, with FFmpeg's
// libraries and the grabber's options (TCP, no demuxer buffer, low-delay
// slice-threaded decoding, RGB24 through libswscale's bilinear converter),
// on a thread of its own while the console's path runs.
struct Copy
{
    double read = NAN, decoded = NAN, converted = NAN;
};

std::mutex copyLock;
std::map<std::uint64_t, Copy> copies;   // by stamp
std::atomic<bool> copyStop{false};

void receiveCopy(std::string url)
{
    AVDictionary* demux = nullptr;
    av_dict_set(&demux, "rtsp_transport", "tcp", 0);
    av_dict_set(&demux, "allowed_media_types", "video", 0);
    av_dict_set(&demux, "fflags", "nobuffer", 0);
    av_dict_set(&demux, "max_delay", "0", 0);
    av_dict_set(&demux, "analyzeduration", "1000000", 0);
    av_dict_set(&demux, "probesize", "1000000", 0);
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, url.c_str(), nullptr, &demux) < 0) {
        av_dict_free(&demux);
        std::fprintf(stderr, "cannot open %s\n", url.c_str());
        return;
    }
    av_dict_free(&demux);
    avformat_find_stream_info(input, nullptr);
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&input);
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(input->streams[index]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, input->streams[index]->codecpar);
    AVDictionary* decode = nullptr;
    av_dict_set(&decode, "flags", "low_delay", 0);
    av_dict_set(&decode, "thread_type", "slice", 0);
    av_dict_set(&decode, "threads", "auto", 0);
    avcodec_open2(decoder, codec, &decode);
    av_dict_free(&decode);

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::vector<unsigned char> rgb;
    while (!copyStop && av_read_frame(input, packet) >= 0) {
        const double read = nowMs();
        if (packet->stream_index != index) {
            av_packet_unref(packet);
            continue;
        }
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(decoder, frame) == 0) {
            const double decoded = nowMs();
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr);
            rgb.resize(std::size_t(frame->width) * frame->height * 3);
            uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
            int strides[4] = {frame->width * 3, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            const double converted = nowMs();
            std::uint64_t stamp = 0;
            if (readStamp(rgb.data(), frame->width, frame->height, stamp)) {
                std::lock_guard<std::mutex> guard(copyLock);
                copies[stamp] = {read, decoded, converted};
            }
        }
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
}

std::vector<Part> grabberShare(const std::vector<Part>& console)
{
    Part network{"network and demux (stamp -> packet read; the camera's encoding included)", {}};
    Part decoding{"decode", {}};
    Part conversion{"conversion to RGB (libswscale)", {}};
    Part remainder{"grabber's own remainder (its callback after the copy's conversion)", {}};
    std::lock_guard<std::mutex> guard(copyLock);
    std::lock_guard<std::mutex> guard2(record.lock);
    for (const auto& [stamp, c] : copies) {
        const auto it = record.frames.find(stamp);
        if (it == record.frames.end() || std::isnan(it->second.callback))
            continue;
        network.ms.push_back(c.read - double(stamp));
        decoding.ms.push_back(c.decoded - c.read);
        conversion.ms.push_back(c.converted - c.decoded);
        remainder.ms.push_back(it->second.callback - c.converted);
    }
    (void)console;
    return {network, decoding, conversion, remainder};
}

// The first measurement (1. above): the console's path, with its own classes.
int consolePath(const std::string& url, int seconds, std::vector<Part>& parts)
{
    TarnImageControl& image = display->image();
    // On the worker: the pass has copied the frame (its stamp is in the copy).
    QObject::connect(
        &image, &TarnImageControl::signalProcessCustomPre, &image,
        [](void* src, void*, bool*) {
            const double t = nowMs();
            std::uint64_t stamp = 0;
            if (!readStamp(static_cast<const unsigned char*>(src), kFrameW, kFrameH, stamp))
                return;
            record.passStamp = stamp;
            std::lock_guard<std::mutex> guard(record.lock);
            if (Points* p = record.at(stamp))
                p->passStart = t;
        },
        Qt::DirectConnection);
    QObject::connect(
        &image, &TarnImageControl::signalProcessDone, &image,
        [] {
            const double t = nowMs();
            const std::uint64_t stamp = record.passStamp;
            record.pixmapStamp = stamp;
            std::lock_guard<std::mutex> guard(record.lock);
            if (Points* p = record.at(stamp))
                p->pixmap = t;
        },
        Qt::DirectConnection);

    Vantor grabber;
    if (!grabber.init(url.c_str(), nullptr, &frameCallback, 0, nullptr)) {
        std::fprintf(stderr, "cannot start the stream %s\n", url.c_str());
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000)   // connection, first key frame, settling
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The grabber's share measured alongside, on the same pictures.
    std::thread copy(receiveCopy, url);
    clock.restart();
    while (clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    {
        std::lock_guard<std::mutex> guard(record.lock);
        record.frames.clear();
        record.measuring = true;
    }
    clock.restart();
    while (clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    {
        std::lock_guard<std::mutex> guard(record.lock);
        record.measuring = false;
    }
    copyStop = true;
    grabber.destroy();
    copy.join();

    std::lock_guard<std::mutex> guard(record.lock);
    Part grabbed{"grabber: stamp -> frame callback (all of the above)", {}};
    Part store{"hand-over to the image control (frame stored)", {}};
    Part wake{"image control's worker wakes for the frame", {}};
    Part pixmap{"conversion to the display pixmap (worker)", {}};
    Part queue{"hand-over to the GUI thread (queued call)", {}};
    Part before{"GUI thread: call to paint (layout)", {}};
    Part draw{"draw (frame scaled into the picture, overlays)", {}};
    Part flush{"flush to the X server (repaint returns)", {}};
    Part total{"total: stamp -> flushed", {}};
    int complete = 0;
    for (const auto& [stamp, p] : record.frames) {
        if (std::isnan(p.callback) || std::isnan(p.flushed) || std::isnan(p.drawStart))
            continue;
        ++complete;
        grabbed.ms.push_back(p.callback - double(stamp));
        store.ms.push_back(p.stored - p.callback);
        wake.ms.push_back(p.passStart - p.stored);
        pixmap.ms.push_back(p.pixmap - p.passStart);
        queue.ms.push_back(p.gui - p.pixmap);
        before.ms.push_back(p.drawStart - p.gui);
        draw.ms.push_back(p.drawEnd - p.drawStart);
        flush.ms.push_back(p.flushed - p.drawEnd);
        total.ms.push_back(p.flushed - double(stamp));
    }
    std::printf("console path (%s): %d frames traced in %d s, %zu seen\n",
                display->drawingPath() == TarnImageDisplay::RENDER_SOFTWARE ? "software" : "opengl", complete,
                seconds, record.frames.size());
    parts = {grabbed, store, wake, pixmap, queue, before, draw, flush, total};
    return complete > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::string url;
    int seconds = 20;
    TarnImageDisplay::RENDER_PATH path = TarnImageDisplay::RENDER_AUTO;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--url" && i + 1 < args.size())
            url = args[++i].toStdString();
        else if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == "--render" && i + 1 < args.size()) {
            const QString way = args[++i];
            path = way == "software" ? TarnImageDisplay::RENDER_SOFTWARE
                 : way == "opengl"   ? TarnImageDisplay::RENDER_OPENGL
                                     : TarnImageDisplay::RENDER_AUTO;
        } else {
            url.clear();
            break;
        }
    }
    if (url.empty()) {
        std::fprintf(stderr, "usage: %s --url rtsp://A/cam0_0 [--seconds S] [--render software|opengl]\n", argv[0]);
        return 2;
    }
    TarnImageDisplay::setRenderPath(path);
    TimedDisplay shown;
    display = &shown;
    shown.resize(960, 720);
    shown.move(0, 0);
    shown.show();
    shown.setFitMode(TarnImageDisplay::FIT_WHOLE, true);
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<Part> console;
    if (consolePath(url, seconds, console) != 0)
        return 1;
    const std::vector<Part> grabber = grabberShare(console);

    std::printf("\n| part | median, ms | 95th, ms | frames |\n|---|---|---|---|\n");
    printParts(grabber);
    printParts(console);
    return 0;
}
