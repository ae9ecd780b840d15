#ifndef MP4RECORDER_H
#define MP4RECORDER_H

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

// Copies the received H.264 packets into an MP4 file without decoding them.
// The file starts at a key frame; finish() writes the index so the file plays.
class Mp4Recorder
{
public:
    Mp4Recorder() = default;
    ~Mp4Recorder();

    // Creates the file (always as a local file, whatever the path looks like).
    // False when it cannot be created.
    bool open(const std::string& path);
    // Adds one packet of the received video stream `source`. Packets before
    // the first key frame, and H.264 packets without a picture, are dropped.
    // A stream of another size ends the file.
    void write(const AVPacket* packet, const AVStream* source);
    // The received stream starts anew (reconnection): wait for a key frame and
    // continue the file's timeline after its last picture.
    void restartTimeline();
    // Writes the index and closes the file. A file that never received a key
    // frame holds no picture and is removed.
    void finish();

    bool isOpen() const { return m_output != nullptr; }
    int64_t packetsWritten() const { return m_packets; }
    const std::string& path() const { return m_path; }

private:
    Mp4Recorder(const Mp4Recorder&) = delete;
    Mp4Recorder& operator=(const Mp4Recorder&) = delete;

    bool writeHeader(const AVStream* source);

    std::string m_path;
    AVFormatContext* m_output = nullptr;
    bool m_headerWritten = false;
    bool m_waitingForKey = true;
    int m_width = 0;
    int m_height = 0;
    int64_t m_packets = 0;
    int64_t m_offset = 0;      // added to source time stamps (output time base)
    int64_t m_lastDts = INT64_MIN;
    int64_t m_lastDuration = 0;
    bool m_rebase = true;      // next key frame sets m_offset
};

#endif // MP4RECORDER_H
