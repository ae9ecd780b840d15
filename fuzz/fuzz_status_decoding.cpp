// Every decoder of the camera's 100-byte status record fed an arbitrary
// record, as a damaged stream or a confused camera may deliver one.
//
// Input: the record's bytes (shorter inputs are padded with zeros, longer
// ones cut). Checked beyond memory and arithmetic safety: the tables get
// exactly their rows, the graph gets finite values, and a region read-back
// names a real row with the edges and alarm values the region dialog takes.

#include "StatusDecoding.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz_status_decoding: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    sDataRx record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);

    const QStringList status = statusRowTexts(record);
    if (status.size() != kStatusRowCount || status.size() != statusRowLabels().size())
        fail("status table texts and labels differ in count");
    for (int i = 0; i < status.size(); ++i) {
        if ((i == kStatusDistanceRow) != status.at(i).isNull())
            fail("only the Distance row may be left untouched");
    }
    const QStringList raw = rawRowTexts(record);
    if (raw.size() != kRawRowCount || raw.size() != rawRowLabels().size())
        fail("raw table texts and labels differ in count");
    for (const QString &text : raw) {
        if (text.size() != 6 || !text.startsWith(QLatin1String("0x")))
            fail("a raw word is not 0x and four hex digits");
    }

    zoomPositionText(record);
    focusPositionText(record);
    for (double v : graphTemperatures(record)) {
        if (!std::isfinite(v))
            fail("a graph value is not finite");
    }
    if (areaAlarmLines(record).size() > 10)
        fail("more alarm lines than areas");
    controlsRefresh(record);

    for (bool checked : {false, true}) {
        const auto rb = regionReadBack(record, checked);
        if (!rb)
            continue;
        if (rb->row < 0 || rb->row > 12)
            fail("a read-back names no region row");
        if (rb->row >= 10 && (rb->condition != -1 || rb->colormap != -1))
            fail("a mask read-back carries alarm values");
        if (rb->row < 10 && (rb->condition < 0 || rb->colormap < 0))
            fail("an area read-back carries the masks' marker");
        if (!std::isfinite(rb->temperature))
            fail("a read-back threshold is not finite");
        if (rb->nextDataTxMode > kReadBackLastMode)
            fail("the next Data Tx Mode is not a read-back or streaming mode");
    }
    return 0;
}
