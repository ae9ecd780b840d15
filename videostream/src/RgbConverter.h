#ifndef RGBCONVERTER_H
#define RGBCONVERTER_H

struct AVFrame;
struct SwsContext;

// Turns decoded pictures into what the frame callback delivers: packed RGB,
// 3 bytes a pixel (R, G, B), rows of exactly width * 3 bytes, first row
// first, at the picture's own size. Keeps its converter between pictures of
// the same size and format.
class RgbConverter
{
public:
    static constexpr int BytesPerPixel = 3;

    RgbConverter() = default;
    ~RgbConverter();

    // Converts `frame` into `target`, which holds frame->width *
    // frame->height * BytesPerPixel bytes. False when its pixel format
    // cannot be converted.
    bool convert(const AVFrame* frame, unsigned char* target);

private:
    RgbConverter(const RgbConverter&) = delete;
    RgbConverter& operator=(const RgbConverter&) = delete;

    SwsContext* m_scaler = nullptr;
};

#endif // RGBCONVERTER_H
