#pragma once

#include <QImage>

#include <vector>

class TarnImageControl;

// A copy of the picture a display shows, at the size it shows it.
//
// Live frames are stored at the camera's size and drawn at twice that size,
// so the display never holds the enlarged picture. Snapshots, the clipboard
// capture and the region dialog's still copy take it from here instead: the
// stored frame enlarged with the bilinear scaler live frames always went
// through, which gives the same bytes the enlarged display buffer held.
class ShownPicture
{
public:
    // Copies the frame `image` holds (under its buffer lock) and enlarges it
    // to its shown size. A control with no 8-bit frame gives a null copy.
    static ShownPicture of(TarnImageControl &image);
    // A frame of packed width x height x channels bytes (as the grabber
    // delivers it), enlarged to shownWidth x shownHeight the same way.
    static ShownPicture of(std::vector<unsigned char> frame, int width, int height, int channels, int shownWidth,
                           int shownHeight);

    bool isNull() const { return m_bytes.empty(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int channels() const { return m_channels; }
    // Packed rows of width() * channels() bytes.
    const unsigned char *bytes() const { return m_bytes.data(); }

    // The picture as an image: grey, RGB or RGBA bytes as stored.
    QImage toImage() const;

private:
    int m_width = 0;
    int m_height = 0;
    int m_channels = 0;
    std::vector<unsigned char> m_bytes;
};
