#include "Vantor.h"

#include "StreamContext.h"
#include "VideoLog.h"

#include <cstring>
#include <string>

Vantor::Vantor()
    : context(nullptr)
    , url{}
    , user(nullptr)
    , frameCallback(nullptr)
    , networkCaching(0)
    , recordPath{}
{
}

Vantor::~Vantor()
{
    destroy();
}

bool Vantor::init(const char* location, void* userPointer, FrameCallback callback,
                  int caching, const char* path)
{
    delete context;
    context = nullptr;

    if (!location || std::strlen(location) >= sizeof url) {
        qCDebug(lcVideo) << "init: stream location missing or longer than"
                         << sizeof url - 1 << "characters";
        return false;
    }
    // recordStart passes the stored fields themselves, so copy with memmove.
    std::memmove(url, location, std::strlen(location) + 1);
    user = userPointer;
    frameCallback = callback;
    networkCaching = caching;
    if (!path)
        recordPath[0] = '\0';

    context = new StreamContext(url, user, frameCallback, networkCaching);
    if (!context->start())
        return false;
    if (path && path[0]) {
        std::string wanted(path);
        if (!context->startRecording(wanted)) {
            recordPath[0] = '\0';
            return false;
        }
        if (path != recordPath)
            std::memcpy(recordPath, wanted.c_str(), wanted.size() + 1);
    }
    return true;
}

bool Vantor::destroy()
{
    delete context;
    context = nullptr;
    url[0] = '\0';
    user = nullptr;
    frameCallback = nullptr;
    recordPath[0] = '\0';
    return true;
}

bool Vantor::recordStart(const char* path)
{
    if (!url[0] || !user || !frameCallback || !path || !path[0])
        return false;
    const size_t length = std::strlen(path);
    if (length >= sizeof recordPath) {
        qCDebug(lcVideo) << "recordStart: path longer than" << sizeof recordPath - 1
                         << "characters";
        return false;
    }
    if (!context)
        return false;
    if (!context->startRecording(std::string(path, length)))
        return false;
    std::memcpy(recordPath, path, length + 1);
    return true;
}

bool Vantor::recordStop()
{
    if (!url[0] || !user || !frameCallback || !recordPath[0])
        return false;
    if (context)
        context->stopRecording();
    recordPath[0] = '\0';
    return true;
}
