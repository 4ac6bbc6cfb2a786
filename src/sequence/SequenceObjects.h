// The objects of the sequence system: sequences, sequence instances, tracks, keyframe stores,
// keyframes and their keys, animation curves with channels and points, and evaluation nodes.
// All are script-visible objects that the collector owns; a holder never deletes what it
// references, and a destructor frees only the plain memory its own object holds (texts,
// arrays, maps, tags), because the collector may free a group of dead objects in any order.
//
// A global change counter stamps every change, so derived data (curve polylines) is rebuilt only
// when something below it moved.
#pragma once

#include <cstdint>

#include "platform/HashMap.h"
#include "value/ObjectBase.h"

// Object kinds of the sequence classes (17 is not used).
enum SequenceObjectKind : int32_t {
    SEQ_KIND_SEQUENCE = 8,
    SEQ_KIND_INSTANCE = 9,
    SEQ_KIND_TRACK = 10,
    SEQ_KIND_CURVE = 11,
    SEQ_KIND_CHANNEL = 12,
    SEQ_KIND_POINT = 13,
    SEQ_KIND_KEYFRAME_STORE = 14,
    SEQ_KIND_KEYFRAME = 15,
    SEQ_KIND_KEY = 16,
    SEQ_KIND_EVAL_NODE = 18,
};

enum SequenceTrackType : int32_t {
    SEQ_TRACK_NONE = 0,
    SEQ_TRACK_GRAPHIC = 1,
    SEQ_TRACK_AUDIO = 2,
    SEQ_TRACK_REAL = 3,
    SEQ_TRACK_COLOUR = 4,
    SEQ_TRACK_BOOL = 5,
    SEQ_TRACK_STRING = 6,
    SEQ_TRACK_SEQUENCE = 7,
    SEQ_TRACK_CLIPMASK = 8,
    SEQ_TRACK_CLIPMASK_MASK = 9,
    SEQ_TRACK_CLIPMASK_SUBJECT = 10,
    SEQ_TRACK_GROUP = 11,
    SEQ_TRACK_SPRITE_FRAMES = 13,
    SEQ_TRACK_INSTANCE = 14,
};

// What a keyframe store holds: one key class per keyed track type, plus the two event kinds.
enum SequenceKeyClass : int32_t {
    SEQ_KEY_GRAPHIC = 1,
    SEQ_KEY_AUDIO = 2,
    SEQ_KEY_REAL = 3,
    SEQ_KEY_COLOUR = 4,
    SEQ_KEY_BOOL = 5,
    SEQ_KEY_STRING = 6,
    SEQ_KEY_SEQUENCE = 7,
    SEQ_KEY_SPRITE_FRAMES = 13,
    SEQ_KEY_INSTANCE = 14,
    SEQ_KEY_MESSAGE = 20,
    SEQ_KEY_MOMENT = 21,
};

enum SequenceLoopMode : int32_t { SEQ_LOOP_ONCE = 0, SEQ_LOOP_LOOP = 1, SEQ_LOOP_PINGPONG = 2 };
enum SequenceSpeedType : int32_t { SEQ_SPEED_PER_SECOND = 0, SEQ_SPEED_PER_FRAME = 1 };
enum TrackTagType : int32_t { TRACK_TAG_LINK = 0, TRACK_TAG_INVISIBLE = 1, TRACK_TAG_DISABLE = 2 };

// The global change counter: 1 at program start, never reset.
extern int32_t g_SequenceChangeCounter;

class CSequenceBaseClass : public KXObjectBase {
public:
    int32_t m_changeStamp;
    int32_t m_refreshStamp;

    // Registered in the slot table and the collector's current generation; both stamps take the
    // counter, which then moves on.
    explicit CSequenceBaseClass(int32_t kind);

    // The members first, then the object itself.
    void Free(bool keepSmallMap) override;
    void FreeWithVisitor(bool keepSmallMap, GCReleaseVisitor* visitor) override;

    // Rolls the stamps of the children up into this one (stores, keyframes, curves, channels).
    virtual void Refresh() {}
    bool HasChangedSince(int32_t stamp);
    void MarkChanged();

protected:
    // Queues an object for marking (null ignored).
    static void MarkRef(KXObjectBase* object);
};

class CAnimCurve;
class CSequence;
class CSequenceBaseTrack;

// ---- keys ----

class CTrackKeyBase : public CSequenceBaseClass {
public:
    int32_t m_channel = -1;
    int32_t m_keyClass;
    explicit CTrackKeyBase(int32_t keyClass);
};

class CGraphicTrackKey : public CTrackKeyBase {
public:
    int32_t m_spriteIndex = -1;
    CGraphicTrackKey() : CTrackKeyBase(SEQ_KEY_GRAPHIC) {}
};

class CAudioTrackKey : public CTrackKeyBase {
public:
    int32_t m_soundIndex = -1;
    int32_t m_emitterIndex = -1;
    int32_t m_playbackMode = 0;
    CAudioTrackKey() : CTrackKeyBase(SEQ_KEY_AUDIO) {}
};

// The value keys of real and colour tracks: a value, and either an embedded curve or a curve of
// the curve manager by index.
class CRealTrackKey : public CTrackKeyBase {
public:
    float m_value = 0.0f;
    int32_t m_embeddedCurve = 0;
    int32_t m_curveIndex = -1;
    CAnimCurve* m_curve = nullptr;
    CRealTrackKey() : CTrackKeyBase(SEQ_KEY_REAL) {}
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
};

class CColorTrackKey : public CTrackKeyBase {
public:
    uint32_t m_colour = 0xFFFFFFFFu;
    int32_t m_embeddedCurve = 0;
    int32_t m_curveIndex = -1;
    CAnimCurve* m_curve = nullptr;
    CColorTrackKey() : CTrackKeyBase(SEQ_KEY_COLOUR) {}
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
};

class CBoolTrackKey : public CTrackKeyBase {
public:
    bool m_value = false;
    CBoolTrackKey() : CTrackKeyBase(SEQ_KEY_BOOL) {}
};

class CStringTrackKey : public CTrackKeyBase {
public:
    char* m_value = nullptr;
    CStringTrackKey() : CTrackKeyBase(SEQ_KEY_STRING) {}
    ~CStringTrackKey() override;
};

class CSequenceTrackKey : public CTrackKeyBase {
public:
    int32_t m_sequenceIndex = -1;
    CSequenceTrackKey() : CTrackKeyBase(SEQ_KEY_SEQUENCE) {}
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
};

class CSpriteFramesTrackKey : public CTrackKeyBase {
public:
    int32_t m_imageIndex = 0;
    CSpriteFramesTrackKey() : CTrackKeyBase(SEQ_KEY_SPRITE_FRAMES) {}
};

class CInstanceTrackKey : public CTrackKeyBase {
public:
    int32_t m_objectIndex = -1;
    CInstanceTrackKey() : CTrackKeyBase(SEQ_KEY_INSTANCE) {}
};

class CMessageEventKey : public CTrackKeyBase {
public:
    int32_t m_messageCount = 0;
    char** m_messages = nullptr;  // owned texts, an entry may be null
    CMessageEventKey() : CTrackKeyBase(SEQ_KEY_MESSAGE) {}
    ~CMessageEventKey() override;
};

// Its function lives in the script member "event" (the number -1 until preparation binds it).
class CMomentEventKey : public CTrackKeyBase {
public:
    char* m_functionName = nullptr;
    CMomentEventKey();
    ~CMomentEventKey() override;
};

// A new key of the class (the store's key class).
CTrackKeyBase* TrackKey_New(int32_t keyClass);

// ---- keyframes and stores ----

using KeyChannelMap = CHashMap<int32_t, CTrackKeyBase*>;

class Keyframe : public CSequenceBaseClass {
public:
    float m_key = 0.0f;     // the frame where the keyframe starts
    float m_length = 0.0f;  // in frames
    bool m_stretch = false; // lasts until the next keyframe instead
    bool m_disabled = false;
    KeyChannelMap* m_channels;  // owned map; the keys in it belong to the collector

    Keyframe();
    ~Keyframe() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Refresh() override;
    // The key of the first occupied entry in the map's slot order, or null.
    CTrackKeyBase* GetFirstChannel() const;
    // Replaces the channel map by the given one (taken over).
    void TakeChannels(KeyChannelMap* map);
};

class CKeyFrameStore : public CSequenceBaseClass {
public:
    int32_t m_keyClass;
    Keyframe** m_keyframes = nullptr;  // ascending key positions, no two alike
    int32_t m_count = 0;
    int32_t m_capacity = 0;

    explicit CKeyFrameStore(int32_t keyClass);
    ~CKeyFrameStore() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Refresh() override;

    int32_t GetNumKeyframes() const { return m_count; }
    // False (the map not taken) when a keyframe already starts at exactly that position.
    bool AddKeyframe(float position, float length, bool stretch, bool disabled, KeyChannelMap* map);
    // Removes the keyframe at the index (script edits); nothing for an index out of range.
    void RemoveAt(int32_t index);
    // The keyframe whose extent holds the position, or -1; the last keyframe also holds the
    // exact end of a sequence of that length when it ends there.
    int32_t FindKeyframeIndex(float position, float sequenceLength) const;
    // The keyframe's length: its own, or for a stretching one up to the next keyframe (or the
    // sequence's end), less one; 0 for an index out of range.
    float KeyLength(int32_t index, float sequenceLength) const;
    // The keyframe holding the position and the one after it; both left as given otherwise.
    void FindKeyframe(float position, Keyframe** current, Keyframe** next) const;
    bool GetKeyIndicesInRange(float a, float b, int32_t* first, int32_t* last, float direction, bool inclusive,
                              float sequenceLength) const;
    // Up to two index ranges of the keyframes the head crossed under the loop mode.
    bool GetKeysInRange(int32_t loopMode, float stepInverse, float sequenceLength, float from, float to,
                        float direction, int32_t first[2], int32_t last[2], bool inclusive) const;

private:
    // The extent [k, k + d) the position searches use.
    float SearchLength(int32_t index) const;
    int32_t Search(float position, bool endRule, float sequenceLength) const;
};

// ---- tracks ----

struct TrackTag {
    int32_t type = 0;
    int32_t linkedTrackId = -1;         // link tags
    CSequenceBaseTrack* resolved = nullptr;  // a cache of the track found under that id
};
using TrackTagMap = CHashMap<int32_t, TrackTag*>;

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    int32_t m_trackId;
    int32_t m_type;
    char* m_name = nullptr;
    int32_t m_builtinParameter = 0;
    int32_t m_traits = 0;
    bool m_creationTrack = false;
    int32_t m_ownedCurveCount = 0;
    int32_t m_ownedCurveCapacity = 0;
    CAnimCurve** m_ownedCurves = nullptr;
    CSequenceBaseTrack* m_parent = nullptr;
    CSequenceBaseTrack* m_firstSubTrack = nullptr;
    CSequenceBaseTrack* m_lastSubTrack = nullptr;
    TrackTagMap* m_tags = nullptr;
    CSequenceBaseTrack* m_next = nullptr;
    CSequenceBaseTrack* m_previous = nullptr;
    // Keyed tracks (and real and colour tracks): the own store; null for the others.
    CKeyFrameStore* m_store = nullptr;
    // Real and colour tracks.
    int32_t m_interpolation = 0;
    // Clip-mask tracks.
    CSequenceBaseTrack* m_maskTrack = nullptr;
    CSequenceBaseTrack* m_subjectTrack = nullptr;
    // Real and colour tracks: the row polylines of their values (made on first evaluation).
    struct SequenceTrackRows* m_rows = nullptr;

    // Takes the next track id and enters the track-id map; a keyed type makes its store.
    explicit CSequenceBaseTrack(int32_t type);
    ~CSequenceBaseTrack() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    // Leaves the curve manager (owned curves) and the track-id map.
    void ClearWeakRefs() override;

    // The store the track reads its keys from: through its link chain, the last linked track's.
    CKeyFrameStore* GetKeyframeStore();
    CKeyFrameStore* GetOwnKeyframeStore() const { return m_store; }
    // A later tag of the same type replaces an earlier one.
    void AddTag(TrackTag* tag);
    const TrackTag* FindTag(int32_t type) const;
    void AddOwnedCurve(CAnimCurve* curve);
    void AddSubTrack(CSequenceBaseTrack* track);
    void SetName(const char* name);
    // Nothing when the track is already so; else the tag of the type (1 invisible, 2
    // disabled) is removed or a new one added, the tag map made on first use.
    void SetVisible(bool visible) { SetTagState(TRACK_TAG_INVISIBLE, !visible); }
    void SetEnabled(bool enabled) { SetTagState(TRACK_TAG_DISABLE, !enabled); }
    void SetTagState(int32_t type, bool present);

    void DetachFromTables();
};

// The key class a track type keeps, or 0 for the types without a store.
int32_t SequenceTrack_KeyClass(int32_t type);
// The builtin parameter id of a track's name (compared without regard to case); 0 for none.
int32_t SequenceTrack_ParameterFromName(const char* name);
void SequenceTrack_ParameterFromName(CSequenceBaseTrack* track);
// The track type of a data file's type name (from its third character on), or 0.
int32_t SequenceTrack_TypeFromName(const char* storedName);
// Adds a track at the head of a list (head and tail by reference), reporting the links.
void TrackList_AddHead(KXObjectBase* holder, CSequenceBaseTrack*& head, CSequenceBaseTrack*& tail,
                       CSequenceBaseTrack* track);

// ---- sequences ----

class CSequence : public CSequenceBaseClass {
public:
    int32_t m_id = 0;
    char* m_name = nullptr;
    int32_t m_loopMode = SEQ_LOOP_ONCE;
    float m_playbackSpeed = 30.0f;
    int32_t m_speedType = SEQ_SPEED_PER_SECOND;
    float m_length = 0.0f;
    float m_originX = 0.0f;
    float m_originY = 0.0f;
    float m_volume = 1.0f;
    bool m_fromDataFile = false;
    CKeyFrameStore* m_messageStore;
    CKeyFrameStore* m_momentStore;
    CSequenceBaseTrack* m_firstTrack = nullptr;
    CSequenceBaseTrack* m_lastTrack = nullptr;
    int32_t m_namedEventCount = 0;
    CHashMap<int32_t, int32_t> m_eventMap{128};  // event number -> function index

    CSequence();
    ~CSequence() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void AddTrack(CSequenceBaseTrack* track);
    void SetName(const char* name);
    // The object indices the instance tracks create, in the order of discovery, each once;
    // a sequence nested in itself is walked once.
    void GetObjects(int32_t** list, int32_t* count) const;
};

// ---- sequence instances ----

class TrackEvalNode;

class CSequenceInstance : public CSequenceBaseClass {
public:
    int32_t m_id = -1;
    TrackEvalNode* m_firstNode = nullptr;
    int32_t m_sequenceIndex = -1;
    float m_headPosition = 0.0f;
    float m_previousHeadPosition = 0.0f;
    float m_headDirection = 1.0f;
    float m_speedScale = 1.0f;
    float m_volume = 1.0f;
    uint8_t m_paused = 0;
    uint8_t m_finished = 0;
    uint8_t m_started = 0;
    int32_t m_elementId = -1;
    // The sound and instance slots of the keys it reached (made on first use).
    struct SequenceInstanceMaps* m_maps = nullptr;

    CSequenceInstance();
    // Stops its sounds and frees its emitters and maps.
    ~CSequenceInstance() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
};

// Rebinding the instances that instance-track keys use, the playing side's routine (a test may
// put a recorder in its place):
// prepareInstanceTracks(instance, track list, object filter (-1 at the start of an instance,
// an object index, or -3 for every object), replacement (an instance id above 9999, else an
// object index), layer id (-1: creation at depth)).
struct SequenceInstanceTrackHooks {
    void (*prepareInstanceTracks)(CSequenceInstance* instance, CSequenceBaseTrack* tracks, int32_t objectFilter,
                                  int32_t replacement, int32_t layerId) = nullptr;
};
extern SequenceInstanceTrackHooks g_SequenceInstanceTrackHooks;

// ---- evaluation nodes ----

// Which values of an evaluation node a script set (m_explicitlySet): evaluation keeps them.
enum EvalNodeSetFlag : uint8_t {
    EVAL_NODE_SET_ORIGIN_X = 0x1,
    EVAL_NODE_SET_ORIGIN_Y = 0x2,
    EVAL_NODE_SET_IMAGE_SPEED = 0x4,
    EVAL_NODE_SET_IMAGE_INDEX = 0x8,
    EVAL_NODE_SET_WIDTH = 0x10,
    EVAL_NODE_SET_HEIGHT = 0x20,
};

class TrackEvalNode : public CSequenceBaseClass {
public:
    CSequenceBaseTrack* m_track = nullptr;
    float m_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m_lastHead = -1.0f;
    uint8_t m_explicitlySet = 0;
    uint32_t m_creationMask = 0;
    uint32_t m_haveMask = 0;
    float m_posX = 0.0f, m_posY = 0.0f;
    float m_rotation = 0.0f;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    float m_multiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_add[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_originX = 0.0f, m_originY = 0.0f;
    float m_gain = 1.0f, m_pitch = 1.0f, m_falloff = 0.0f;
    float m_width = 0.0f, m_height = 0.0f;
    float m_imageIndex = 0.0f, m_imageSpeed = 1.0f;
    // Graphic tracks: the sprite shown in m_value0; audio tracks: the emitter in m_value0 and the
    // playing sound in m_value1; instance tracks: the driven instance in m_value0.
    int32_t m_value0 = -1, m_value1 = -1;
    KXObjectBase* m_nestedSequence = nullptr;
    TrackEvalNode* m_next = nullptr;
    TrackEvalNode* m_parent = nullptr;
    TrackEvalNode* m_firstChild = nullptr;

    TrackEvalNode();
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
};

// ---- pending events ----

struct SequenceEventPair {
    Keyframe* keyframe;
    intptr_t value;  // an element id, an instance id, or a sequence instance
};
struct SequenceEventQueue {
    SequenceEventPair* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    void Append(Keyframe* keyframe, intptr_t value);
    void Free();
};
extern SequenceEventQueue g_SequenceMessageQueue;
extern SequenceEventQueue g_SequenceMomentQueue;
extern SequenceEventQueue g_SequenceSpriteMessageQueue;
void Sequence_QueueMessage(Keyframe* keyframe, int32_t elementId);
void Sequence_QueueMoment(Keyframe* keyframe, CSequenceInstance* instance);

// An owned copy of a text (null for null).
char* Sequence_CopyText(const char* text);
