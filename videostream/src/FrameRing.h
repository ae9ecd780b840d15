#ifndef FRAMERING_H
#define FRAMERING_H

#include "RgbConverter.h"

#include <array>
#include <memory>

// The eight picture buffers lent to the frame callback in turn. A buffer is
// not handed out again until seven others have been, so a callback may hold
// on to it for the duration of its call without a lock.
class FrameRing
{
public:
    static constexpr int Slots = 8;
    static constexpr int BytesPerPixel = RgbConverter::BytesPerPixel;

    // The buffer for the next picture of width x height pixels: slots cycle
    // 0 ... 7; a size other than the last one reallocates all eight and starts
    // again at slot 0. Null for a size that is not positive or too large.
    unsigned char* next(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Index of the buffer handed out last; -1 before any and after a size change.
    int current() const { return m_current; }
    const unsigned char* slot(int index) const { return m_frames[index].get(); }

private:
    std::array<std::unique_ptr<unsigned char[]>, Slots> m_frames;
    int m_width = 0;
    int m_height = 0;
    int m_current = -1;
};

#endif // FRAMERING_H
