#ifndef STREAMPARAMETERS_H
#define STREAMPARAMETERS_H

#include "Mp4Recorder.h"

#include <memory>

struct AVCodecParameters;
struct AVStream;

// A copy of the received stream's codec parameters and clock, as they were
// when a packet arrived. The receive thread makes a new one only when they
// change, so packets of one stretch of the stream share it, and the ring and
// every writer can hold packets long after the stream has moved on.
class StreamParameters
{
public:
    // A copy of `stream`'s parameters; null when out of memory.
    static std::shared_ptr<const StreamParameters> of(const AVStream* stream);
    ~StreamParameters();

    // True when `stream` still has these parameters (what a file's header
    // and its size check read).
    bool matches(const AVStream* stream) const;
    // What the MP4 recorder reads.
    const RecordSource& source() const { return m_source; }

private:
    StreamParameters();
    StreamParameters(const StreamParameters&) = delete;
    StreamParameters& operator=(const StreamParameters&) = delete;

    AVCodecParameters* m_parameters;
    RecordSource m_source;
};

#endif // STREAMPARAMETERS_H
