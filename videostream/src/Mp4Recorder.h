#ifndef MP4RECORDER_H
#define MP4RECORDER_H

#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

// What the recorder needs to know of the received stream: its codec
// parameters (size, parameter sets) and its clock.
struct RecordSource
{
    const AVCodecParameters* parameters = nullptr;
    AVRational timeBase{1, 90000};
    AVRational averageRate{0, 1};
    AVRational realRate{0, 1};
};

// Copies the received H.264 packets into an MP4 file without decoding them.
// The file is fragmented MP4 (an empty index up front, then a fragment per
// key frame or per second, each written out as soon as it is complete): cut
// short by a crash it still plays up to its last complete fragment. The file
// starts at a key frame; finish() closes it with its final index.
class Mp4Recorder
{
public:
    // Why the file ended by itself.
    enum class End
    {
        None,
        SizeChanged, // the stream's picture size changed
        WriteFailed, // the file could not be written
        NoKeyFrame   // no key frame within NoKeyFrameSeconds of stream time
    };
    // Stream time the recorder waits for its first key frame (after a start
    // or a reconnection) before it gives up.
    static constexpr int NoKeyFrameSeconds = 30;

    Mp4Recorder() = default;
    ~Mp4Recorder();

    // Told when the file ends by itself (end() says why), before the file is
    // closed, on the thread that writes.
    void setEndObserver(std::function<void()> observer) { m_endObserver = std::move(observer); }

    // Creates the file (always as a local file, whatever the path looks like).
    // False when it cannot be created; openError() then says why.
    bool open(const std::string& path);
    // Adds one packet of the received video stream `source`. Packets before
    // the first key frame, and H.264 packets without a picture, are dropped.
    // A stream of another size, a write error or a missing key frame ends the
    // file (end() says which).
    // `arrivalNs`: when the packet arrived (steady clock), for the anchor;
    // 0 when unknown.
    void write(const AVPacket* packet, const RecordSource& source, int64_t arrivalNs = 0);
    void write(const AVPacket* packet, const AVStream* source, int64_t arrivalNs = 0);
    // The received stream starts anew (reconnection): wait for a key frame and
    // continue the file's timeline after its last picture.
    void restartTimeline();
    // Writes the index and closes the file. A file that never received a key
    // frame holds no picture and is removed.
    void finish();

    bool isOpen() const { return m_output != nullptr; }
    int64_t packetsWritten() const { return m_packets; }
    int64_t bytesWritten() const { return m_bytes; }
    // Stream time in the file, from its first picture to the end of its last.
    double secondsWritten() const;
    const std::string& path() const { return m_path; }
    End end() const { return m_end; }
    // The end in words ("picture size changed", the system's error text...).
    const std::string& endText() const { return m_endText; }
    const std::string& openError() const { return m_openError; }

    // Where the file's time meets the arrival clock: the first packet of the
    // file, and again the first after each restartTimeline(), arrived at
    // anchorArrivalNs() and is presented at anchorSeconds() in the file.
    // anchorSerial() counts the anchors set (0: none yet).
    int64_t anchorArrivalNs() const { return m_anchorArrivalNs; }
    double anchorSeconds() const { return m_anchorSeconds; }
    int anchorSerial() const { return m_anchorSerial; }

private:
    Mp4Recorder(const Mp4Recorder&) = delete;
    Mp4Recorder& operator=(const Mp4Recorder&) = delete;

    bool writeHeader(const RecordSource& source);
    void endBy(End reason, const std::string& text);

    std::string m_path;
    AVFormatContext* m_output = nullptr;
    bool m_headerWritten = false;
    bool m_waitingForKey = true;
    int m_width = 0;
    int m_height = 0;
    int64_t m_packets = 0;
    int64_t m_bytes = 0;
    int64_t m_offset = 0;      // added to source time stamps (output time base)
    int64_t m_firstDts = INT64_MIN;
    int64_t m_lastDts = INT64_MIN;
    int64_t m_lastDuration = 0;
    bool m_rebase = true;      // next key frame sets m_offset
    int64_t m_waitFirstUs = INT64_MIN; // stream time of the first packet dropped while waiting
    int64_t m_anchorArrivalNs = 0;
    double m_anchorSeconds = 0.0;
    int m_anchorSerial = 0;
    End m_end = End::None;
    std::string m_endText;
    std::string m_openError;
    std::function<void()> m_endObserver;
};

#endif // MP4RECORDER_H
