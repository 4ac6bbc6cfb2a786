// The global slot tables of sequences, sequence instances and curves (a slot index is the
// object's id and a stored object is a collector root), and the track-id map.
#pragma once

#include <cstdint>

#include "sequence/SequenceObjects.h"

class CAnimCurve;
class CRoom;
struct RValue;

class CSequenceManager {
public:
    CSequence** m_sequences = nullptr;
    CSequenceInstance** m_instances = nullptr;
    int32_t m_liveSequences = 0;
    int32_t m_sequenceSlots = 0;
    int32_t m_liveInstances = 0;
    int32_t m_instanceSlots = 0;

    CSequence* NewSequence();
    void DeleteSequence(CSequence* sequence);
    CSequence* GetSequence(int32_t index) const;
    CSequence* FindSequence(const char* name) const;
    // Whether the object is one of the table's sequences (by identity).
    bool HasSequence(const KXObjectBase* object) const;
    CSequenceInstance* NewInstance();
    CSequenceInstance* GetInstance(int32_t index) const;
    // Clears the slot (what the instance drives is released by the run time first).
    void DeleteInstance(CSequenceInstance* instance);
    // Takes every object out of the roots and empties both tables.
    void FreeAll();
};

class CAnimCurveManager {
public:
    CAnimCurve** m_curves = nullptr;
    int32_t m_liveCurves = 0;
    int32_t m_curveSlots = 0;

    CAnimCurve* NewCurve();
    void RemoveCurve(CAnimCurve* curve);
    CAnimCurve* GetCurve(int32_t index) const;
    // Whether the object is one of the table's curves (by identity).
    bool HasCurve(const KXObjectBase* object) const;
    void FreeAll();
};

extern CSequenceManager g_SequenceManager;
extern CAnimCurveManager g_AnimCurveManager;

bool Sequence_Exists(int32_t index);
int32_t Sequence_Find(const char* name);
const char* Sequence_Name(int32_t index);
bool AnimCurve_Exists(int32_t index);
int32_t AnimCurve_Find(const char* name);
const char* AnimCurve_Name(int32_t index);

// A sequence named by a script value: a sequence object, a name, or a slot number; null for
// anything else.
CSequence* Sequence_FromValue(const RValue* value);

// The track-id map.
CSequenceBaseTrack* TrackIdMap_Find(int32_t id);
void TrackIdMap_Add(CSequenceBaseTrack* track);
void TrackIdMap_Remove(int32_t id);
// The next track id (a counter from 0 that only grows).
int32_t TrackId_Next();

// The owned curve of the track with that id, or null.
CAnimCurve* SequenceTrack_FindOwnedCurve(const CSequenceBaseTrack* track, int32_t curveId);

// Shut-down: every table released.
void Sequence_FreeAll();
