// Records a stream, or an alarm clip of it, until the process is killed: the
// test kills it with SIGKILL and checks what the file holds.
#include "Vantor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
void dropFrame(void*, void*, int, int) {}
} // namespace

int main(int argc, char** argv)
{
    // With --clip SECONDS: a pre-event ring of that many seconds, and a clip
    // started once the ring holds them.
    const bool clip = argc == 5 && std::strcmp(argv[3], "--clip") == 0;
    if (argc != 3 && !clip) {
        std::fprintf(stderr, "usage: %s RTSP-LOCATION MP4-FILE [--clip SECONDS]\n", argv[0]);
        return 2;
    }
    static int user = 0;
    Vantor grabber;
    if (!clip) {
        if (!grabber.init(argv[1], &user, &dropFrame, 0, argv[2])) {
            std::fprintf(stderr, "cannot record %s into %s\n", argv[1], argv[2]);
            return 1;
        }
    } else {
        const double seconds = std::atof(argv[4]);
        grabber.setPreEventBuffer(seconds, 64LL << 20);
        if (!grabber.init(argv[1], &user, &dropFrame, 0, nullptr)) {
            std::fprintf(stderr, "cannot receive %s\n", argv[1]);
            return 1;
        }
        while (grabber.preEventBuffer().seconds < seconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!grabber.clipStart(argv[2])) {
            std::fprintf(stderr, "cannot start a clip into %s\n", argv[2]);
            return 1;
        }
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
