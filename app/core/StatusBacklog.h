#pragma once

#include <atomic>

// Bounds the status frames queued from the control link's thread to the GUI
// thread. The link's thread admits a frame before queueing it; past the
// bound it drops the frame instead (counted), so a camera that sends faster
// than the window can show never grows the queue without limit or starves
// the GUI thread. The GUI thread releases each frame it handles and learns
// whether newer frames are already waiting behind it.
class StatusBacklog
{
public:
    explicit StatusBacklog(int limit);

    // Link thread: true when the frame may be queued.
    bool admit();
    // GUI thread, once per handled frame: true when admitted frames are still
    // queued behind it. A frame that was never admitted (queued by other
    // means) releases nothing.
    bool release();
    // Frames dropped since the last call.
    int takeDropped();
    int queued() const { return count.load(std::memory_order_relaxed); }
    int limit() const { return bound; }

private:
    const int bound;
    std::atomic<int> count{0};
    std::atomic<int> dropped{0};
};
