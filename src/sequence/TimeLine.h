// Classic timelines: moments (a step number and what runs there, an event's code or a script),
// and the global timeline table with its names.
#pragma once

#include <cstdint>

class CEvent;
class DataReader;

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Script entries are forgotten, events deleted.
    void Clear();
    // False when the record or an event record does not fit the data.
    bool LoadFromChunk(DataReader& file, int64_t recordOffset);
    int32_t GetMomentCount() const { return m_count; }
    // The entry word: 2s + 1 for script s, else the address of the moment's event; 0 outside.
    uintptr_t GetEvent(int32_t k) const { return k >= 0 && k < m_count ? m_entries[k] : 0; }
    int32_t GetTime(int32_t k) const { return k >= 0 && k < m_count ? m_times[k] : 0; }
    int32_t FindMomentIndex(int32_t time) const;
    int32_t FirstMomentAtOrAfter(double position) const;
    int32_t LastMomentAtOrBefore(double position) const;
    void InsertMoment(int32_t time, int32_t script);
    void SetMomentScript(int32_t time, int32_t script);
    void DeleteMoment(int32_t time);
    bool CompileMoments();

private:
    void Reserve(int32_t count);
    static void DropEntry(uintptr_t entry);

    uintptr_t* m_entries = nullptr;
    int32_t* m_times = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

void TimeLine_Init();
int TimeLine_Prepare();
int32_t TimeLine_Add();
bool TimeLine_Delete(int32_t index);
CTimeLine* TimeLine_Data(int32_t index);
bool TimeLine_Exists(int32_t index);
// "<undefined>" for an index out of range or an empty slot.
const char* TimeLine_Name(int32_t index);
int32_t TimeLine_Number();
int32_t TimeLine_Find(const char* name);
int32_t TimeLine_Count();
void TimeLine_Free();
// The table made anew with that many empty slots; a slot given its timeline and the name that
// lies in the game data (the chunk reader).
void TimeLine_Reset(int32_t slots);
void TimeLine_Set(int32_t index, CTimeLine* timeline, const char* dataName);
// The moment hook of the object layer: the time and entry of moment k of a timeline.
bool TimeLine_Moment(int32_t timeline, int32_t moment, int32_t* time, uintptr_t* entry);
