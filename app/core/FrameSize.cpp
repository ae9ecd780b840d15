#include "FrameSize.h"

int realWidth = 640;
int realHeight = 480;
std::atomic<int> displayWidth{1280};
std::atomic<int> displayHeight{720};
