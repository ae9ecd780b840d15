/*
 * Hands out picture buffers in a fixed cycle. A new size reallocates every slot; a failed
 * allocation releases all slots and zeroes the size, so the next call tries again.
 */
#include "FrameRing.h"

#include <new>

namespace {
// Larger than any camera picture; keeps width * height * 3 far from overflow.
constexpr int MaxSide = 16384;
}

unsigned char* FrameRing::next(int width, int height)
{
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
        return nullptr;
    if (width != m_width || height != m_height || !m_frames[0]) {
        const size_t bytes = size_t(width) * size_t(height) * BytesPerPixel;
        for (auto& frame : m_frames) {
            // Freeing the old buffer first means the old and new buffers never take memory at the
            // same time.
            frame.reset();
            frame.reset(new (std::nothrow) unsigned char[bytes]);
        }
        // From -1, the step below yields slot 0.
        m_current = -1;
        for (const auto& frame : m_frames) {
            if (!frame) {
                for (auto& f : m_frames)
                    f.reset();
                m_width = m_height = 0;
                return nullptr;
            }
        }
        m_width = width;
        m_height = height;
    }
    // Slot 7 wraps to (7 + 1) % 8 = 0.
    m_current = (m_current + 1) % Slots;
    return m_frames[m_current].get();
}
