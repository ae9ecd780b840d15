// Times the live picture's bilinear resize (frame -> display buffer) beside
// libswscale's bilinear scaler and, when built with it, OpenCV's cv::resize
// with INTER_LINEAR, on the same inputs in one run. Prints the median and the
// fastest time per call and the ratios ours / theirs (below 1.0: ours is faster).
//
//   bench_resize [iterations]      (default 300)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#ifdef SORVIK_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "BilinearResizer.h"

namespace {

// Owns one block from av_malloc and frees it with av_free; copying is deleted so exactly one
// Buffer frees it. size is kept because the resizer takes the destination's capacity alongside its
// pointer.
struct Buffer
{
    explicit Buffer(size_t size) : size(size), data(static_cast<unsigned char *>(av_malloc(size))) {}
    ~Buffer() { av_free(data); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    size_t size;
    unsigned char *data;
};

// A picture like a thermal camera's in false colour: smooth warm blobs, a
// gradient and sensor noise, so no scaler gets an unusually easy input.
void fillPicture(unsigned char *p, int w, int h)
{
    // A fixed seed makes every run, and both cases in one run, draw the same noise, so timings
    // compare like with like.
    std::mt19937 rng(12345);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // One blob centred at 40% of the width and half the height: at 640 x 480 it peaks at x
            // = 256, y = 240, where dx = dy = 0 and it adds 140.
            const float dx = (x - 0.4f * w) / (0.15f * w), dy = (y - 0.5f * h) / (0.2f * h);
            const float blob = 140.0f * std::exp(-(dx * dx + dy * dy));
            const float t = 40.0f + 60.0f * x / w + blob + noise(rng);
            for (int c = 0; c < 3; ++c) {
                // Each channel scales the base by 0.6, 0.8 or 1.0 and gets a phase-shifted ripple,
                // so the three channels differ and the result is clamped to 0..255.
                const float v = t * (0.6f + 0.2f * c) + 30.0f * std::sin(0.05f * (x + 2 * y) + c);
                p[(static_cast<size_t>(y) * w + x) * 3 + c] =
                    static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
}

struct Timing
{
    double medianMs = 0.0;
    double minMs = 0.0;
};

// run is the call that is timed; before, when set, runs untimed ahead of every call; ms collects
// one time per timed call.
struct Contender
{
    std::string name;
    std::function<void()> run;
    std::function<void()> before;   // set-up outside the timed call (thread count)
    std::vector<double> ms;
    // Sorts a copy, so the order of ms is kept; the median is element size / 2 (for 300 calls,
    // index 150) and the minimum the first. ms must not be empty, which main guarantees by keeping
    // iterations at 1 or more.
    Timing timing() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return {sorted[sorted.size() / 2], sorted.front()};
    }
};

// The contenders take turns call by call, so a load burst from elsewhere on
// the machine hits all of them alike and the ratios stay meaningful.
void timeInTurns(std::vector<Contender> &contenders, int iterations)
{
    for (Contender &c : contenders) {
        // before also runs ahead of the warm-up, so OpenCV warms its pool with the thread count it
        // will be timed with.
        if (c.before)
            c.before();
        for (int i = 0; i < 10; ++i)   // warm caches, tables, thread pools
            c.run();
        c.ms.reserve(iterations);
    }
    for (int i = 0; i < iterations; ++i) {
        for (Contender &c : contenders) {
            if (c.before)
                c.before();
            // before stays outside t0..t1, so setting the thread count never counts towards a
            // contender's time.
            const auto t0 = std::chrono::steady_clock::now();
            c.run();
            const auto t1 = std::chrono::steady_clock::now();
            c.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
}

}   // namespace

int main(int argc, char **argv)
{
    // A non-numeric argument makes atoi return 0, which is raised to 1.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    struct Case { int sw, sh, dw, dh; };
    const Case cases[] = {{640, 480, 1280, 960}, {640, 512, 1280, 1024}};

    // Used only to print which path the default constructor picks on this processor.
    BilinearResizer probe;
    std::printf("Bilinear resize, RGB 3 bytes a pixel, %d timed calls each (after 10 warm-up calls)\n",
                iterations);
    std::printf("ours: %s path on this processor, one thread\n", probe.pathName());
#ifdef SORVIK_BENCH_OPENCV
    const int cvThreads = cv::getNumThreads();
    std::printf("OpenCV %s, default threads: %d\n", CV_VERSION, cvThreads);
#else
    std::printf("OpenCV: not built in (bench/app/setup.sh installs it, then reconfigure)\n");
#endif

    for (const Case &c : cases) {
        Buffer src(static_cast<size_t>(c.sw) * c.sh * 3);
        // One destination, sized by the resizer's own rule, shared by every contender; each call
        // overwrites what the previous one wrote.
        Buffer dst(BilinearResizer::bufferSize(c.dw, c.dh, 3));
        fillPicture(src.data, c.sw, c.sh);

        BilinearResizer ours;
        BilinearResizer sse41(BilinearResizer::Path::Sse41);
        BilinearResizer portable(BilinearResizer::Path::Portable);
        SwsContext *sws = sws_getContext(c.sw, c.sh, AV_PIX_FMT_RGB24, c.dw, c.dh, AV_PIX_FMT_RGB24,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) {
            std::fprintf(stderr, "sws_getContext failed\n");
            return 1;
        }
        // RGB24 is one packed plane of 3 bytes a pixel; the other planes stay unused.
        const uint8_t *srcPlanes[4] = {src.data, nullptr, nullptr, nullptr};
        const int srcStrides[4] = {c.sw * 3, 0, 0, 0};
        uint8_t *dstPlanes[4] = {dst.data, nullptr, nullptr, nullptr};
        const int dstStrides[4] = {c.dw * 3, 0, 0, 0};

        std::vector<Contender> contenders;
        contenders.push_back({"ours", [&] {
                                  ours.resize(src.data, c.sw, c.sh, dst.data, dst.size, c.dw, c.dh, 3);
                              }, {}, {}});
        // The default may already be the SSE4.1 path; the forced one is added only when it
        // differs, so no path is timed twice.
        if (ours.path() != sse41.path()) {
            contenders.push_back({"ours, SSE4.1 path", [&] {
                                      sse41.resize(src.data, c.sw, c.sh, dst.data, dst.size, c.dw,
                                                   c.dh, 3);
                                  }, {}, {}});
        }
        contenders.push_back({"ours, portable path", [&] {
                                  portable.resize(src.data, c.sw, c.sh, dst.data, dst.size, c.dw,
                                                  c.dh, 3);
                              }, {}, {}});
        contenders.push_back({"libswscale SWS_BILINEAR", [&] {
                                  sws_scale(sws, srcPlanes, srcStrides, 0, c.sh, dstPlanes, dstStrides);
                              }, {}, {}});
#ifdef SORVIK_BENCH_OPENCV
        // Both Mats wrap the existing buffers without copying; cvDst already has the target size
        // and type, so cv::resize writes into dst.data instead of allocating.
        const cv::Mat cvSrc(c.sh, c.sw, CV_8UC3, src.data);
        cv::Mat cvDst(c.dh, c.dw, CV_8UC3, dst.data);
        const auto cvRun = [&] { cv::resize(cvSrc, cvDst, cv::Size(c.dw, c.dh), 0, 0, cv::INTER_LINEAR); };
        // The two OpenCV rows share cvRun and differ only in before: cv::setNumThreads is
        // process-wide, so it is set again ahead of every call while the rows take turns.
        contenders.push_back({"OpenCV INTER_LINEAR, 1 thread", cvRun, [] { cv::setNumThreads(1); }, {}});
        contenders.push_back({"OpenCV INTER_LINEAR, " + std::to_string(cvThreads) + " threads", cvRun,
                              [&] { cv::setNumThreads(cvThreads); }, {}});
#endif
        timeInTurns(contenders, iterations);
        // Freed only after timing, since the libswscale lambda uses it.
        sws_freeContext(sws);

        std::printf("\n%dx%d -> %dx%d\n", c.sw, c.sh, c.dw, c.dh);
        // The first contender is always the default "ours"; a ratio of 0.50 means ours took half
        // the time, e.g. 2.0 ms against 4.0 ms.
        const Timing tOurs = contenders.front().timing();
        for (const Contender &k : contenders) {
            const Timing t = k.timing();
            std::printf("  %-34s median %7.3f ms  min %7.3f ms", k.name.c_str(), t.medianMs, t.minMs);
            // Compared by address to leave out the ratio of ours against itself.
            if (&k != &contenders.front())
                std::printf("   ratio ours/this: %5.2f (medians) %5.2f (minima)",
                            tOurs.medianMs / t.medianMs, tOurs.minMs / t.minMs);
            std::printf("\n");
        }
    }
    return 0;
}
