// Records a stream until the process is killed: the test kills it with
// SIGKILL and checks what the file holds.
#include "Vantor.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {
void dropFrame(void*, void*, int, int) {}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RTSP-LOCATION MP4-FILE\n", argv[0]);
        return 2;
    }
    static int user = 0;
    Vantor grabber;
    if (!grabber.init(argv[1], &user, &dropFrame, 0, argv[2])) {
        std::fprintf(stderr, "cannot record %s into %s\n", argv[1], argv[2]);
        return 1;
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
