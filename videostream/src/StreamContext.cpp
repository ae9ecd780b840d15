#include "StreamContext.h"

struct StreamContext::Private
{
};

StreamContext::StreamContext(const std::string&, void*, FrameCallback, int)
    : d(new Private)
{
}

StreamContext::~StreamContext() = default;

bool StreamContext::start() { return false; }
void StreamContext::stop() {}
bool StreamContext::startRecording(const std::string&) { return false; }
void StreamContext::stopRecording() {}
