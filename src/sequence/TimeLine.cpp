/*
 * Keeps the global table of timelines and the list of moments each one holds. A moment is a time
 * and a tagged word: an odd word carries a script number, an even nonzero word is the address of
 * an event that the timeline owns and deletes. The binary searches need ascending times;
 * InsertMoment keeps that order, while loading takes the moments in the order of the record. A
 * timeline's number is its slot in the table, so deleting one renumbers those behind it.
 */
#include "sequence/TimeLine.h"

#include <cstdio>
#include <cstring>

#include "object/Events.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "sequence/SequenceObjects.h"
#include "sequence/Sequences.h"
#include "vm/RuntimeError.h"

namespace {

// A name of a timeline from the data file lies in the game data; one made at run time is owned.
struct TimeLineName {
    const char* text;
    bool owned;
};

// Two parallel arrays indexed by timeline number; a null timeline marks an empty slot, so users of
// a slot have to test for it.
struct TimeLineTable {
    CTimeLine** timelines = nullptr;
    TimeLineName* names = nullptr;
    int32_t count = 0;

    // Asks for at least one element, so n = 0 still gives real arrays. Slots from the old count on
    // are emptied here, while a smaller n would drop slots without deleting what they hold.
    void Resize(int32_t n)
    {
        MemoryManager::ReAllocRef(timelines, sizeof(CTimeLine*) * static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
        MemoryManager::ReAllocRef(names, sizeof(TimeLineName) * static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
        for (int32_t i = count; i < n; ++i) {
            timelines[i] = nullptr;
            names[i] = TimeLineName{nullptr, false};
        }
        count = n;
    }
    // Clears the name after freeing it, so a second release of the same slot does nothing. Text in
    // the game data is only forgotten.
    static void ReleaseName(TimeLineName& name)
    {
        if (name.owned) QV_FREE(const_cast<char*>(name.text));
        name = TimeLineName{nullptr, false};
    }
    void Free()
    {
        for (int32_t i = 0; i < count; ++i) {
            delete timelines[i];
            ReleaseName(names[i]);
        }
        QV_FREE(timelines);
        QV_FREE(names);
        timelines = nullptr;
        names = nullptr;
        count = 0;
    }
};
TimeLineTable g_timelines;

// Two 32-bit words: the time and the offset of the event record.
constexpr int64_t kMomentRecordSize = 8;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CTimeLine

CTimeLine::~CTimeLine()
{
    // Must come before the arrays are freed, since it walks m_entries to delete the events.
    Clear();
    QV_FREE(m_entries);
    QV_FREE(m_times);
}

// The low bit tells the two kinds apart: script 0 is stored as 1 and script 3 as 7, while the
// address of an event is even. Only the latter is deleted.
void CTimeLine::DropEntry(uintptr_t entry)
{
    if (entry != 0 && (entry & 1u) == 0) delete reinterpret_cast<CEvent*>(entry);
}

void CTimeLine::Clear()
{
    for (int32_t k = 0; k < m_count; ++k) DropEntry(m_entries[k]);
    // The arrays and the capacity stay, so refilling needs no new allocation up to the old size.
    m_count = 0;
}

// Doubles from the present capacity until count fits: from 0, a request for 5 goes 1, 2, 4, 8.
// Both arrays grow together because one capacity serves both.
void CTimeLine::Reserve(int32_t count)
{
    if (count <= m_capacity) return;
    int32_t grown = m_capacity == 0 ? 1 : m_capacity;
    while (grown < count) grown *= 2;
    MemoryManager::ReAllocRef(m_entries, sizeof(uintptr_t) * static_cast<size_t>(grown), __FILE__, __LINE__);
    MemoryManager::ReAllocRef(m_times, sizeof(int32_t) * static_cast<size_t>(grown), __FILE__, __LINE__);
    m_capacity = grown;
}

bool CTimeLine::LoadFromChunk(DataReader& file, int64_t recordOffset)
{
    Clear();
    DataReader r = file.From(recordOffset);
    r.ReadU32();  // the name, read by the table
    const uint32_t moments = r.ReadCount(kMomentRecordSize);
    if (!r.Ok()) return false;
    Reserve(static_cast<int32_t>(moments));
    for (uint32_t k = 0; k < moments; ++k) {
        const int32_t time = r.ReadI32();
        const uint32_t eventOffset = r.ReadU32();
        auto* event = new CEvent();
        // The event is counted before it is loaded, so when loading fails Clear still finds and
        // deletes it.
        m_times[m_count] = time;
        m_entries[m_count] = reinterpret_cast<uintptr_t>(event);
        ++m_count;
        // A zero offset leaves the moment with an empty event.
        if (eventOffset != 0 && !event->Load(file, eventOffset)) return false;
    }
    return r.Ok();
}

int32_t CTimeLine::FindMomentIndex(int32_t time) const
{
    for (int32_t k = 0; k < m_count; ++k)
        if (m_times[k] == time) return k;
    return -1;
}

// Lower bound by bisection. With times 0, 10, 20, position 10 gives 1, 10.5 gives 2, and 25 gives
// 3, which is m_count and no valid moment.
int32_t CTimeLine::FirstMomentAtOrAfter(double position) const
{
    int32_t lo = 0, hi = m_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(m_times[mid]) < position) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Bisects to the first time beyond position and steps back one. With times 0, 10, 20, position 10
// gives 1 and -1 gives -1, meaning none.
int32_t CTimeLine::LastMomentAtOrBefore(double position) const
{
    int32_t lo = 0, hi = m_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(m_times[mid]) <= position) lo = mid + 1;
        else hi = mid;
    }
    return lo - 1;
}

// Scans from the end for the last time not above the new one. A time already present keeps its
// entry; SetMomentScript is the way to change it.
void CTimeLine::InsertMoment(int32_t time, int32_t script)
{
    int32_t after = m_count - 1;
    while (after >= 0 && m_times[after] > time) --after;
    if (after >= 0 && m_times[after] == time) return;
    Reserve(m_count + 1);
    const int32_t at = after + 1;
    // Runs from the end down, so that no moment is overwritten before it has been moved.
    for (int32_t k = m_count; k > at; --k) {
        m_times[k] = m_times[k - 1];
        m_entries[k] = m_entries[k - 1];
    }
    m_times[at] = time;
    // The cast through uint32_t keeps a negative script number from filling the upper half of a
    // 64-bit word with ones.
    m_entries[at] = 2u * static_cast<uintptr_t>(static_cast<uint32_t>(script)) + 1u;
    ++m_count;
}

void CTimeLine::SetMomentScript(int32_t time, int32_t script)
{
    const int32_t k = FindMomentIndex(time);
    if (k < 0) return;
    // The old event must go first; after the overwrite nothing would point to it.
    DropEntry(m_entries[k]);
    m_entries[k] = 2u * static_cast<uintptr_t>(static_cast<uint32_t>(script)) + 1u;
}

void CTimeLine::DeleteMoment(int32_t time)
{
    const int32_t k = FindMomentIndex(time);
    if (k < 0) return;
    DropEntry(m_entries[k]);
    for (int32_t i = k; i + 1 < m_count; ++i) {
        m_times[i] = m_times[i + 1];
        m_entries[i] = m_entries[i + 1];
    }
    --m_count;
}

// Records the time of each moment in g_VMRunningCode before preparing it; TimeLine_Prepare has set
// the timeline's index. Script entries need no preparation here. The first failure stops the loop
// and leaves that moment named.
bool CTimeLine::CompileMoments()
{
    g_VMRunningCode.kind = EVENT_TIMELINE_MOMENT;
    for (int32_t k = 0; k < m_count; ++k) {
        g_VMRunningCode.subType = m_times[k];
        const uintptr_t entry = m_entries[k];
        if (entry != 0 && (entry & 1u) == 0 && !reinterpret_cast<CEvent*>(entry)->Prepare()) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The table

void TimeLine_Reset(int32_t slots)
{
    g_timelines.Free();
    if (slots > 0) g_timelines.Resize(slots);
}

// The table takes over the timeline and deletes it later, but only borrows dataName, which must
// outlive the slot. With an index out of range the caller still owns the timeline.
void TimeLine_Set(int32_t index, CTimeLine* timeline, const char* dataName)
{
    if (index < 0 || index >= g_timelines.count) return;
    delete g_timelines.timelines[index];
    TimeLineTable::ReleaseName(g_timelines.names[index]);
    g_timelines.timelines[index] = timeline;
    g_timelines.names[index] = TimeLineName{dataName, false};
}

int32_t TimeLine_Add()
{
    const int32_t index = g_timelines.count;
    char text[32];
    // Named after the slot it will get: in a table of 3 the new one is "__newtimeline3".
    std::snprintf(text, sizeof text, "__newtimeline%d", index);
    g_timelines.Resize(index + 1);
    g_timelines.timelines[index] = new CTimeLine();
    g_timelines.names[index] = TimeLineName{Sequence_CopyText(text), true};
    return index;
}

bool TimeLine_Delete(int32_t index)
{
    if (TimeLine_Data(index) == nullptr) return false;
    delete g_timelines.timelines[index];
    TimeLineTable::ReleaseName(g_timelines.names[index]);
    for (int32_t i = index; i + 1 < g_timelines.count; ++i) {
        g_timelines.timelines[i] = g_timelines.timelines[i + 1];
        g_timelines.names[i] = g_timelines.names[i + 1];
    }
    // The last slot still holds a stale copy beyond count; Resize clears it before it is used
    // again.
    --g_timelines.count;
    return true;
}

CTimeLine* TimeLine_Data(int32_t index)
{
    return index >= 0 && index < g_timelines.count ? g_timelines.timelines[index] : nullptr;
}

bool TimeLine_Exists(int32_t index) { return TimeLine_Data(index) != nullptr; }

const char* TimeLine_Name(int32_t index)
{
    if (TimeLine_Data(index) == nullptr || g_timelines.names[index].text == nullptr) return "<undefined>";
    return g_timelines.names[index].text;
}

// Counts slots, empty ones included, so it is the bound for loops over indexes; TimeLine_Count
// counts filled slots only.
int32_t TimeLine_Number() { return g_timelines.count; }

int32_t TimeLine_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_timelines.count; ++i)
        if (g_timelines.timelines[i] != nullptr && g_timelines.names[i].text != nullptr &&
            std::strcmp(g_timelines.names[i].text, name) == 0)
            return i;
    return -1;
}

int32_t TimeLine_Count()
{
    int32_t n = 0;
    for (int32_t i = 0; i < g_timelines.count; ++i)
        if (g_timelines.timelines[i] != nullptr) ++n;
    return n;
}

void TimeLine_Free() { g_timelines.Free(); }

// On false, time and entry are left untouched.
bool TimeLine_Moment(int32_t timeline, int32_t moment, int32_t* time, uintptr_t* entry)
{
    const CTimeLine* t = TimeLine_Data(timeline);
    if (t == nullptr || moment < 0 || moment >= t->GetMomentCount()) return false;
    *time = t->GetTime(moment);
    *entry = t->GetEvent(moment);
    return true;
}
