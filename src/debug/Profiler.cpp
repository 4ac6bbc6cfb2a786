// The frame profiler: a call tree of built-ins, scripts and engine sections timed per frame,
// sent to the debugger with every status answer and written as a report for "-profiledump".
// Its own bookkeeping time is measured and taken off every section.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug/DebugServices.h"
#include "debug/DebugWire.h"
#include "debug/Debugger.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Timing.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"

namespace {

// The kind fills the top four bits of a node's key and the id the low 28, so a single 32-bit
// compare tells two sections apart. Engine section 21 gets the key 0x60000015.
constexpr int kKindBuiltin = 0;
constexpr int kKindScript = 1;
constexpr int kKindEngine = 6;
constexpr uint32_t kIdMask = 0x0FFFFFFFu;

// Indexed by the engine section's id, so the order is fixed: BeginStep pushes 21, which has to
// stay "DoAStep".
const char* const kSectionNames[] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep", "HandleInstanceMovement",
    "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse", "HandleOther", "ParticleSystem_UpdateAll",
    "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw", "SpriteDrawSimple", "SoundTick", "ProcessMessages",
    "Mainloop_Process", "RoomSpeedSync", "DoAStep", "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};
constexpr int kSectionCount = static_cast<int>(sizeof kSectionNames / sizeof kSectionNames[0]);

// One place in the call tree: the same function called from two parents has two nodes. Links are
// indices into the node block, with -1 for none, because the block may move when it grows. Times
// are in microseconds and include the time of the children.
struct ProfilerNode {
    uint32_t key;
    uint64_t calls;
    uint64_t time;
    int32_t firstChild;
    int32_t nextSibling;
    // The share of the current frame alone; EndFrame clears it once it is in the trace, while time
    // keeps adding up until the tree is reset.
    uint32_t frameTime;
};

struct ProfilerStackEntry {
    int32_t node;
    int64_t start;
};

// A growable array without a destructor: its owner must call Free. Growing moves the items as raw
// bytes, so T has to be a plain type, and a pointer or reference into items does not outlive a
// Reserve that grows.
template <typename T>
struct Block {
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Only ever grows, and leaves count alone; new slots must be filled by the caller.
    void Reserve(int32_t wanted)
    {
        if (wanted <= capacity) return;
        items = static_cast<T*>(QV_REALLOC(items, sizeof(T) * static_cast<size_t>(wanted)));
        capacity = wanted;
    }
    void Free()
    {
        QV_FREE(items);
        items = nullptr;
        count = capacity = 0;
    }
};

struct ProfilerState {
    // Microseconds spent inside Push since BeginFrame. Every start time is stored with the
    // overhead so far taken off, so an end time less the overhead then leaves out just what was
    // added in between.
    int64_t overhead = 0;
    Block<ProfilerStackEntry> stack;
    Block<ProfilerNode> nodes;
    // Init has run; without it BeginFrame never activates the profiler.
    bool set = false;
    bool enabled = false;
    bool suspended = false;
    bool inFrame = false;
    bool traceMode = false;
    bool dumpMode = false;
    char* reportFile = nullptr;
    // Time of the last periodic report; -1 until the first measured frame ends and starts the
    // interval.
    int64_t lastReport = -1;
    int32_t interval = 0;
    int32_t frameCount = 0;
    // Start of the latest measured frame; -1 when the frame before was not measured, so no period
    // is counted across the gap.
    int64_t frameStart = -1;
    int64_t totalFrameTime = 0;
    int64_t totalFramePeriod = 0;
    int64_t stepStart = 0;
    int64_t totalStepTime = 0;
    int64_t lastStepTime = 0;
    // The node whose children the next Push searches; 0, the root, outside all sections.
    int32_t current = 0;
    Block<uint32_t> trace;
};

ProfilerState g_profiler;
bool g_active = false;

// Sets the flag that Push and Pop test and the interpreter's copy together, so the two cannot
// disagree.
void SetActive(bool active)
{
    g_active = active;
    VM_SetProfilerEnabled(active);
}

// Leaves only the root, at index 0. The stack is emptied with it because its entries are indices
// into the dropped tree. Reserving 128 here also gives ChildOf a capacity above zero to double.
void ResetTree()
{
    ProfilerState& p = g_profiler;
    p.nodes.Reserve(128);
    p.nodes.items[0] = {0, 0, 0, -1, -1, 0};
    p.nodes.count = 1;
    p.stack.count = 0;
    p.current = 0;
}

// Finds the parent's child with this key or appends one at the end of the sibling chain, so
// siblings stand in the order of their first call. Adding a node may move the block: hold indices
// across this call, not references.
int32_t ChildOf(int32_t parent, uint32_t key)
{
    ProfilerState& p = g_profiler;
    int32_t last = -1;
    for (int32_t i = p.nodes.items[parent].firstChild; i >= 0; i = p.nodes.items[i].nextSibling) {
        if (p.nodes.items[i].key == key) return i;
        last = i;
    }
    if (p.nodes.count == p.nodes.capacity) p.nodes.Reserve(p.nodes.capacity * 2);
    const int32_t node = p.nodes.count++;
    p.nodes.items[node] = {key, 0, 0, -1, -1, 0};
    if (last < 0) p.nodes.items[parent].firstChild = node;
    else p.nodes.items[last].nextSibling = node;
    return node;
}

void TracePush(uint32_t word)
{
    Block<uint32_t>& t = g_profiler.trace;
    if (t.count == t.capacity) t.Reserve(t.capacity > 0 ? t.capacity * 2 : 32768);
    t.items[t.count++] = word;
}

// The id as the debugger gets it: the kind times 100000 plus the id, so engine section 21 is sent
// as 600021 and script 5 as 100005.
uint32_t WireId(uint32_t key) { return (key & kIdMask) + (key >> 28) * 100000u; }

// Only the report needs names, so a script is looked up by walking the whole code list for each
// line.
std::string NameOf(uint32_t key)
{
    const int kind = static_cast<int>(key >> 28);
    const int32_t id = static_cast<int32_t>(key & kIdMask);
    switch (kind) {
    case kKindEngine: return id < kSectionCount ? std::string("[") + kSectionNames[id] + "]" : "<?>";
    case kKindScript:
        for (const CCode* code = g_CodeList.head; code != nullptr; code = code->m_pNext)
            if (code->m_index == id) return code->m_pName != nullptr ? code->m_pName : "<?>";
        return "<?>";
    case kKindBuiltin: {
        const BuiltinFunctionEntry* entry = id < Code_Function_Count() ? Code_Function_Entry(id) : nullptr;
        return entry != nullptr && entry->name != nullptr ? entry->name : "<?>";
    }
    default: return "<?>";
    }
}

void Line(FILE* file, const char* format, ...) QV_PRINTF(2, 3);
// Text beyond 1022 characters is cut off; the newline is added afterwards, so even a cut line ends
// properly.
void Line(FILE* file, const char* format, ...)
{
    char text[1023];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(file, "%s\n", text);
}

}  // namespace

void Profiler::Init(const char* reportFile, int intervalSeconds)
{
    ProfilerState& p = g_profiler;
    QV_FREE(p.reportFile);
    p.reportFile = nullptr;
    p.dumpMode = reportFile != nullptr && reportFile[0] != '\0';
    // The per-frame trace is kept only for the older format and never together with a report.
    p.traceMode = !p.dumpMode && !g_DebugServices.newerFormat;
    if (p.dumpMode) {
        const size_t length = std::strlen(reportFile);
        p.reportFile = static_cast<char*>(QV_ALLOC(length + 1, false));
        std::memcpy(p.reportFile, reportFile, length + 1);
    }
    p.interval = intervalSeconds;
    p.lastReport = -1;
    p.stack.Reserve(10);
    // Reset returns at once while there is no node block, so the tree has to be made before it on
    // the first Init.
    ResetTree();
    Profiler::Reset();
    if (p.traceMode) p.trace.Reserve(32768);
    p.set = true;
    // A report starts measuring by itself; otherwise the profiler waits for SetEnabled.
    p.enabled = p.dumpMode;
    p.suspended = false;
    SetActive(false);
}

// Drops the counters, trace and tree but keeps the settings and frameStart, so the period up to
// the next frame still counts.
void Profiler::Reset()
{
    ProfilerState& p = g_profiler;
    if (p.nodes.items == nullptr) return;
    p.frameCount = 0;
    p.totalFrameTime = p.totalFramePeriod = p.totalStepTime = p.lastStepTime = 0;
    p.trace.count = 0;
    ResetTree();
}

// Enters a section below the current one. With t0 = 100, t1 = 103 and no earlier overhead, the
// overhead becomes 3 and the start 100; a Pop at 153 then finds 153 - 3 - 100 = 50. A nested Push
// costing 2 would make that 48.
void Profiler::Push(int kind, int id)
{
    if (!g_active) return;
    ProfilerState& p = g_profiler;
    const int64_t t0 = Timing_Time();
    const uint32_t key = static_cast<uint32_t>(kind) << 28 | (static_cast<uint32_t>(id) & kIdMask);
    const int32_t node = ChildOf(p.current, key);
    p.current = node;
    if (p.stack.count == p.stack.capacity) p.stack.Reserve(p.stack.capacity + 10);
    ProfilerStackEntry& entry = p.stack.items[p.stack.count++];
    entry.node = node;
    const int64_t t1 = Timing_Time();
    p.overhead += t1 - t0;
    entry.start = t1 - p.overhead;
}

void Profiler::Pop()
{
    if (!g_active) return;
    ProfilerState& p = g_profiler;
    // A section entered before BeginFrame emptied the stack may end inside the frame; it has
    // nothing to take off.
    if (p.stack.count == 0) return;
    const int64_t t = Timing_Time();
    const ProfilerStackEntry entry = p.stack.items[--p.stack.count];
    ProfilerNode& node = p.nodes.items[entry.node];
    const int64_t elapsed = t - p.overhead - entry.start;
    node.calls += 1;
    // A negative difference would wrap the unsigned totals, so only the call is counted then.
    if (elapsed > 0) {
        node.time += static_cast<uint64_t>(elapsed);
        node.frameTime += static_cast<uint32_t>(elapsed);
    }
    p.current = p.stack.count > 0 ? p.stack.items[p.stack.count - 1].node : 0;
}

// Decides once per frame whether it is measured. The tree is kept from frame to frame, while the
// stack and overhead start anew. Frames starting at 1000 and 17000 add a period of 16000.
void Profiler::BeginFrame()
{
    ProfilerState& p = g_profiler;
    if (!p.set || !p.enabled || p.suspended) {
        SetActive(false);
        p.frameStart = -1;
        return;
    }
    SetActive(true);
    p.inFrame = true;
    p.overhead = 0;
    p.stack.count = 0;
    p.current = 0;
    const int64_t now = Timing_Time();
    if (p.frameStart >= 0) p.totalFramePeriod += now - p.frameStart;
    p.frameStart = now;
}

void Profiler::EndFrame()
{
    ProfilerState& p = g_profiler;
    p.inFrame = false;
    // A frame switched off midway is not counted at all.
    if (!g_active) return;
    ++p.frameCount;
    const int64_t frameTime = Timing_Time() - p.overhead - p.frameStart;
    p.totalFrameTime += frameTime;
    if (p.traceMode) {
        TracePush(static_cast<uint32_t>(frameTime));
        TracePush(static_cast<uint32_t>(p.lastStepTime));
        TracePush(static_cast<uint32_t>(p.nodes.count));
        // A tree of the root alone sends its count and no node words.
        if (p.nodes.count > 1) {
            for (int32_t i = 0; i < p.nodes.count; ++i) {
                ProfilerNode& node = p.nodes.items[i];
                TracePush(WireId(node.key));
                TracePush(node.frameTime);
                node.frameTime = 0;
                // First child in the low half, next sibling in the high half; -1 becomes 0xFFFF.
                // First child 2 and no sibling give 0xFFFF0002.
                TracePush((static_cast<uint32_t>(node.firstChild) & 0xFFFFu) | static_cast<uint32_t>(node.nextSibling) << 16);
            }
        }
    }
    if (p.dumpMode && p.interval >= 1) {
        const int64_t now = Timing_Time();
        // The first measured frame only starts the clock. An interval of 10 then needs more than
        // 10,000,000 microseconds; below 1 there are no periodic reports.
        if (p.lastReport < 0) p.lastReport = now;
        else if (now - p.lastReport > static_cast<int64_t>(p.interval) * 1000000) {
            Profiler::Dump();
            // Read again, so that the time spent writing the report does not count towards the
            // next interval.
            p.lastReport = Timing_Time();
        }
    }
    SetActive(false);
}

void Profiler::BeginStep()
{
    ProfilerState& p = g_profiler;
    // Taken before the Push, whose cost lands in the overhead and so drops out of the step time in
    // EndStep.
    p.stepStart = Timing_Time() - p.overhead;
    p.lastStepTime = 0;
    Profiler::Push(kKindEngine, 21);
}

void Profiler::EndStep()
{
    ProfilerState& p = g_profiler;
    Profiler::Pop();
    if (!g_active) return;
    p.lastStepTime = Timing_Time() - p.overhead - p.stepStart;
    p.totalStepTime += p.lastStepTime;
}

// Switching off works at once, switching on from the next BeginFrame, so no frame is measured from
// its middle.
void Profiler::SetEnabled(bool enabled)
{
    g_profiler.enabled = enabled;
    if (!enabled) SetActive(false);
}

// Holds measuring back without losing the enabled setting.
void Profiler::SetSuspended(bool suspended)
{
    g_profiler.suspended = suspended;
    if (suspended) SetActive(false);
}

bool Profiler::IsEnabled() { return g_profiler.enabled; }
bool Profiler::IsActive() { return g_active; }

void Profiler::WritePacket(DebugWriter* out)
{
    // The profiler's own code, measured as its work when a frame is under way.
    const ProfilerScope profile(ProfilerEngineSection::ProfileCode);
    ProfilerState& p = g_profiler;
    // Within a frame the tree is still being filled, so a single zero frame count stands for the
    // whole part and nothing is reset.
    if (p.inFrame || p.frameCount == 0 || p.nodes.items == nullptr) {
        out->I32(0);
        return;
    }
    out->I32(p.frameCount);
    out->F32(static_cast<float>(p.totalFrameTime));
    out->F32(static_cast<float>(p.totalStepTime));
    out->F32(static_cast<float>(p.totalFramePeriod));
    out->I32(p.nodes.count);
    if (p.nodes.count > 1) {
        for (int32_t i = 0; i < p.nodes.count; ++i) {
            const ProfilerNode& node = p.nodes.items[i];
            out->U32(WireId(node.key));
            out->U32(static_cast<uint32_t>(node.calls));
            out->U32(static_cast<uint32_t>(node.time));
            out->I32(node.firstChild);
            out->I32(node.nextSibling);
        }
    }
    if (p.traceMode) {
        out->U32(1);
        // No length goes with the trace: each frame's third word is its node count, followed by
        // three words per node when it is above 1. A frame of 4 nodes takes 3 + 12 = 15 words.
        out->Bytes(p.trace.items, sizeof(uint32_t) * static_cast<size_t>(p.trace.count));
        p.trace.count = 0;
    } else {
        out->U32(0);
    }
    Profiler::Reset();
}

// Writes everything since the last Reset over the previous report and resets nothing, so periodic
// reports grow cumulatively.
void Profiler::Dump()
{
    ProfilerState& p = g_profiler;
    if (p.reportFile == nullptr) return;
    DebugConsole->Output("Dumping profile data to %s\n", p.reportFile);
    FILE* file = std::fopen(p.reportFile, "w");
    if (file == nullptr) {
        DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    struct Entry {
        uint32_t key;
        uint64_t calls;
        uint64_t time;
    };
    std::vector<Entry> entries;
    // Starts at 1 to leave out the root. Nodes with the same key are merged whatever their parent;
    // as times include children, a function nested in itself adds its inner time again.
    for (int32_t i = 1; i < p.nodes.count; ++i) {
        const ProfilerNode& node = p.nodes.items[i];
        auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == node.key; });
        if (same == entries.end()) entries.push_back({node.key, node.calls, node.time});
        else {
            same->calls += node.calls;
            same->time += node.time;
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });
    // At least 1, so a report without frames divides by no zero.
    const double frames = p.frameCount > 0 ? static_cast<double>(p.frameCount) : 1.0;
    const char* game = g_DebugServices.gameFile != nullptr ? g_DebugServices.gameFile() : nullptr;
    Line(file, "%s (%s)", game != nullptr ? game : "", g_DebugServices.platformName != nullptr ? g_DebugServices.platformName : "?");
    Line(file, "%-30s %d", "Frame Count:", p.frameCount);
    Line(file, "%-30s %d", "Frame total ms:", static_cast<int32_t>(p.totalFrameTime / 1000));
    Line(file, "%-30s %.2f", "Average frame time(ms):", static_cast<double>(p.totalFrameTime) / 1000.0 / frames);
    Line(file, "%-30s %.2f", "Average step time(ms):", static_cast<double>(p.totalStepTime) / 1000.0 / frames);
    Line(file, "%s", "");
    Line(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Entry& e : entries) {
        const double ms = static_cast<double>(e.time) / 1000.0;
        // 30000 microseconds in 10 calls over 5 frames print as 6.000, 3.000 and 2.000.
        Line(file, "%-50s %-12.3f %-12.3f %.3f", NameOf(e.key).c_str(), ms / frames, e.calls > 0 ? ms / static_cast<double>(e.calls) : 0.0,
             static_cast<double>(e.calls) / frames);
    }
    std::fclose(file);
}

// Has to run before Profiler_Shutdown, which frees the tree and the file name.
void Profiler_End()
{
    if (g_profiler.enabled && g_profiler.dumpMode && g_profiler.reportFile != nullptr) Profiler::Dump();
}

// Deactivates first, so that Push and Pop leave the freed blocks alone. The blocks are freed
// before the state is overwritten, as the assignment would only lose their pointers; afterwards
// nothing is measured until Init runs again.
void Profiler_Shutdown()
{
    ProfilerState& p = g_profiler;
    SetActive(false);
    p.stack.Free();
    p.nodes.Free();
    p.trace.Free();
    QV_FREE(p.reportFile);
    p = ProfilerState{};
}
