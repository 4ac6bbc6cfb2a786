// The timeline chunk and the preparation of its moments.
#include "platform/DataReader.h"
#include "sequence/AnimCurve.h"
#include "sequence/Sequences.h"
#include "sequence/TimeLine.h"
#include "vm/RuntimeError.h"

void TimeLine_Init() { TimeLine_Reset(0); }

bool TimeLine_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    DataReader file(image, imageSize);
    DataReader r = Sequence_ChunkReader(file, body, size);
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) return false;
    TimeLine_Reset(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = r.ReadU32();
        if (offset == 0) continue;
        DataReader record = file.From(offset);
        const char* name = record.String(record.ReadU32());
        if (!record.Ok()) return false;
        auto* timeline = new CTimeLine();
        TimeLine_Set(static_cast<int32_t>(i), timeline, name);
        if (!timeline->LoadFromChunk(file, offset)) return false;
    }
    return r.Ok();
}

int TimeLine_Prepare()
{
    // A failure keeps naming its moment; once all are prepared, an error of what runs next
    // must not be reported as one of a timeline's.
    const VMRunningCode saved = g_VMRunningCode;
    for (int32_t i = 0; i < TimeLine_Number(); ++i) {
        CTimeLine* timeline = TimeLine_Data(i);
        if (timeline == nullptr) continue;
        g_VMRunningCode.index = i;
        if (!timeline->CompileMoments()) return 0;
    }
    g_VMRunningCode = saved;
    return 1;
}
