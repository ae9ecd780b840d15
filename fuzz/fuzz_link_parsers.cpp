// The control link's two receive state machines fed whatever the network may
// deliver, in whatever pieces the socket hands it over.
//
// Input: a sequence of reads. Each read starts with one header byte: bit 7
// picks the parser (0 = status stream, 1 = acknowledgement wait during a
// transfer), the low 7 bits modulo 101 are the read's length (0 ... 100, the
// link's read size); that many bytes follow (fewer at the end of the input).
//
// Checked beyond memory safety: the status parser frames exactly what a
// straightforward byte-at-a-time reading of the stream gives (so chunking
// cannot change a frame), every completed frame starts FA FB, positions stay
// inside their records, and an acknowledgement reported good has status ok.

#include "AckParser.h"
#include "LinkWire.h"
#include "StatusFrameParser.h"

#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The status stream as the receive thread must read it: FA then FB starts a
// frame (anything else after FA drops back to searching, the byte itself
// included), the next 98 bytes complete it.
class ReferenceFramer
{
public:
    bool feed(uint8_t byte)
    {
        if (m_have == 0) {
            if (byte == LinkWire::kStatusSync0)
                m_frame[m_have++] = byte;
            return false;
        }
        if (m_have == 1 && byte != LinkWire::kStatusSync1) {
            m_have = 0;
            return false;
        }
        m_frame[m_have++] = byte;
        if (m_have < LinkWire::kStatusFrameSize)
            return false;
        m_have = 0;
        return true;
    }
    const uint8_t *frame() const { return m_frame; }

private:
    uint8_t m_frame[LinkWire::kStatusFrameSize] = {};
    int m_have = 0;
};

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz_link_parsers: %s\n", what);
    abort();
}


// Qt's own warnings about rejected input (corrupt zlib data, unknown stored
// types) would print for most inputs and slow the run to a crawl; a fatal
// message still aborts, and that is a finding.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The per-byte traces cost more than the parsing; they stay off (their default).
    QLoggingCategory::setFilterRules(QStringLiteral("sorvik.*.debug=false"));
    qInstallMessageHandler(dropMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StatusFrameParser frames;
    ReferenceFramer reference;
    AckParser acks;

    size_t at = 0;
    while (at < size) {
        const uint8_t header = data[at++];
        const bool ackWait = header & 0x80;
        const size_t wanted = size_t(header & 0x7F) % (LinkWire::kReadSize + 1);
        const size_t count = wanted < size - at ? wanted : size - at;
        // The read lands in a buffer of exactly its length, so ASan sees any
        // read beyond what the socket delivered.
        std::vector<uint8_t> read(data + at, data + at + count);
        at += count;

        if (ackWait) {
            const bool ok = acks.feed(read.data(), int(read.size()));
            if (ok && acks.status() != LinkWire::kAckStatusOk)
                fail("acknowledgement reported good with a bad status");
            if (ok && acks.position() != 0)
                fail("completed acknowledgement left the parser mid-record");
            if (acks.position() < 0 || acks.position() >= LinkWire::kAckSize)
                fail("acknowledgement position outside the record");
            continue;
        }

        for (uint8_t byte : read) {
            const bool done = frames.feed(byte);
            const bool expected = reference.feed(byte);
            if (done != expected)
                fail("status frame completed at a different byte than the stream gives");
            if (frames.position() < 0 || frames.position() >= LinkWire::kStatusFrameSize)
                fail("status position outside the record");
            if (!done)
                continue;
            const auto *bytes = reinterpret_cast<const uint8_t *>(&frames.frame());
            if (bytes[0] != LinkWire::kStatusSync0 || bytes[1] != LinkWire::kStatusSync1)
                fail("completed status frame does not start with the sync bytes");
            if (std::memcmp(bytes, reference.frame(), LinkWire::kStatusFrameSize) != 0)
                fail("completed status frame differs from the stream's bytes");
        }
    }
    return 0;
}
