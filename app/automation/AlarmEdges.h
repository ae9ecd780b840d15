#pragma once

#include "CameraAreas.h"

#include <QVector>

// The area alarm bits of successive status frames turned into changes. The
// first frame is compared with "no alarm", so an alarm that already holds is
// reported once; after that only bits that flip are.
class AlarmEdges
{
public:
    struct Change
    {
        int area = 0;
        bool on = false;
        bool operator==(const Change &other) const { return area == other.area && on == other.on; }
    };

    // The changes from the previous word to this one, area 0 first.
    QVector<Change> update(unsigned bits);
    // The current word (bits 0-9 only) and whether any frame was seen.
    unsigned bits() const { return m_bits; }
    bool known() const { return m_known; }
    bool isOn(int area) const { return (m_bits >> area) & 1U; }

private:
    unsigned m_bits = 0;
    bool m_known = false;
};
