// The sequence and curve chunks, and the preparation of sequences. The sequence chunk holds
// every sequence of the game with its event keyframes, tracks (with tags, owned curves,
// sub-tracks and keys) and event bindings. Every count is checked against what the data can
// hold and every record against the data's end, so a damaged chunk fails the load.
#include <cstring>

#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceManager.h"
#include "sequence/Sequences.h"
#include "sequence/SpriteSequence.h"
#include "platform/Numeric.h"
#include "value/GC.h"
#include "value/ObjectContainer.h"
#include "vm/BuiltinHooks.h"
#include "vm/BuiltinTable.h"

namespace {

constexpr int64_t kKeyframeHeadSize = 20;
constexpr int64_t kTrackRecordSize = 32;
constexpr int64_t kBindingSize = 8;
// Sub-tracks nest no deeper than this; deeper data is damage (it would exhaust the stack).
constexpr int32_t kTrackDepthLimit = 64;

// The sequence members the event numbers of the bindings name.
constexpr const char* kEventMembers[] = {"event_create",    "event_destroy",    "event_clean_up",    "event_step",
                                         "event_step_begin", "event_step_end", "event_async_system"};

// The size of one key record of a keyed track after its channel number (embedded curves come
// on top).
int64_t KeyRecordSize(int32_t type)
{
    switch (type) {
    case SEQ_TRACK_AUDIO: return 16;
    case SEQ_TRACK_REAL:
    case SEQ_TRACK_COLOUR: return 16;
    default: return 8;
    }
}

const char* Text(DataReader& r) { return r.String(r.ReadU32()); }

// Reads the channel records of one keyframe of the key class into a new map.
KeyChannelMap* ReadChannels(DataReader& r, int32_t keyClass, int64_t recordSize)
{
    const uint32_t channels = r.ReadCount(recordSize);
    if (!r.Ok()) return nullptr;
    auto* map = new KeyChannelMap(1);
    for (uint32_t c = 0; c < channels && r.Ok(); ++c) {
        const int32_t channel = r.ReadI32();
        CTrackKeyBase* key = TrackKey_New(keyClass);
        key->m_channel = channel;
        switch (keyClass) {
        case SEQ_KEY_MESSAGE: {
            auto* k = static_cast<CMessageEventKey*>(key);
            const uint32_t count = r.ReadCount(4);
            if (count > 0) {
                k->m_messages = static_cast<char**>(QV_ALLOC(sizeof(char*) * count, true));
                k->m_messageCount = static_cast<int32_t>(count);
                for (uint32_t m = 0; m < count; ++m) k->m_messages[m] = Sequence_CopyText(Text(r));
            }
            break;
        }
        case SEQ_KEY_MOMENT: static_cast<CMomentEventKey*>(key)->m_functionName = Sequence_CopyText(Text(r)); break;
        case SEQ_KEY_GRAPHIC: static_cast<CGraphicTrackKey*>(key)->m_spriteIndex = r.ReadI32(); break;
        case SEQ_KEY_AUDIO: {
            auto* k = static_cast<CAudioTrackKey*>(key);
            k->m_soundIndex = r.ReadI32();
            k->m_emitterIndex = r.ReadI32();
            k->m_playbackMode = r.ReadI32();
            break;
        }
        case SEQ_KEY_REAL:
        case SEQ_KEY_COLOUR: {
            const uint32_t value = r.ReadU32();
            const int32_t embedded = r.ReadI32();
            const int32_t curveIndex = r.ReadI32();
            CAnimCurve* curve = nullptr;
            if (embedded != 0 && r.Ok()) {
                curve = AnimCurve_Load(r, false);
                if (curve == nullptr) r.Fail();
            }
            if (keyClass == SEQ_KEY_REAL) {
                auto* k = static_cast<CRealTrackKey*>(key);
                std::memcpy(&k->m_value, &value, 4);
                k->m_embeddedCurve = embedded;
                k->m_curveIndex = curveIndex;
                k->m_curve = curve;
            } else {
                auto* k = static_cast<CColorTrackKey*>(key);
                k->m_colour = value;
                k->m_embeddedCurve = embedded;
                k->m_curveIndex = curveIndex;
                k->m_curve = curve;
            }
            GC_WriteBarrier(key, curve);
            break;
        }
        case SEQ_KEY_BOOL: static_cast<CBoolTrackKey*>(key)->m_value = (r.ReadU32() & 0xFFu) != 0; break;
        case SEQ_KEY_STRING: static_cast<CStringTrackKey*>(key)->m_value = Sequence_CopyText(Text(r)); break;
        case SEQ_KEY_SEQUENCE: static_cast<CSequenceTrackKey*>(key)->m_sequenceIndex = r.ReadI32(); break;
        case SEQ_KEY_SPRITE_FRAMES: static_cast<CSpriteFramesTrackKey*>(key)->m_imageIndex = r.ReadI32(); break;
        case SEQ_KEY_INSTANCE: static_cast<CInstanceTrackKey*>(key)->m_objectIndex = r.ReadI32(); break;
        default: break;
        }
        map->Insert(channel, key);
    }
    if (!r.Ok()) {
        // The keys stay with the collector; only the map goes.
        delete map;
        return nullptr;
    }
    return map;
}

// Keyframes into a store: the head, then the channel records. Event keyframes always have
// length 0.
bool ReadKeyframes(DataReader& r, CKeyFrameStore* store, int32_t keyClass, int64_t recordSize, bool eventKeys)
{
    const uint32_t count = r.ReadCount(kKeyframeHeadSize);
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        const float position = r.ReadF32();
        const float length = r.ReadF32();
        const bool stretch = r.ReadU32() != 0;
        const bool disabled = r.ReadU32() != 0;
        KeyChannelMap* map = ReadChannels(r, keyClass, recordSize);
        if (map == nullptr) return false;
        // A keyframe at a position already taken is not kept.
        if (!store->AddKeyframe(position, eventKeys ? 0.0f : length, stretch, disabled, map)) delete map;
    }
    return r.Ok();
}

CSequenceBaseTrack* ReadTrack(DataReader& r, int32_t depth)
{
    if (depth > kTrackDepthLimit) {
        r.Fail();
        return nullptr;
    }
    const int32_t type = SequenceTrack_TypeFromName(Text(r));
    // A type the reader does not know leaves the length of the record unknown.
    if (type == 0 || !r.Ok()) {
        r.Fail();
        return nullptr;
    }
    auto* track = new CSequenceBaseTrack(type);
    track->m_name = Sequence_CopyText(Text(r));
    track->m_builtinParameter = r.ReadI32();
    track->m_traits = r.ReadI32();
    track->m_creationTrack = r.ReadU32() != 0;
    const uint32_t tags = r.ReadCount(4);
    const uint32_t resources = r.ReadCount(4);
    const uint32_t subTracks = r.ReadCount(kTrackRecordSize);
    if (!r.Ok()) return nullptr;
    for (uint32_t i = 0; i < tags && r.Ok(); ++i) {
        const int32_t tagType = r.ReadI32();
        if (tagType < TRACK_TAG_LINK || tagType > TRACK_TAG_DISABLE) continue;
        auto* tag = new TrackTag();
        tag->type = tagType;
        if (tagType == TRACK_TAG_LINK) tag->linkedTrackId = r.ReadI32();
        track->AddTag(tag);
    }
    for (uint32_t i = 0; i < resources && r.Ok(); ++i) {
        const char* kind = Text(r);
        if (kind == nullptr || std::strcmp(kind, "QVAnimCurve") != 0) continue;
        CAnimCurve* curve = AnimCurve_Load(r, true);
        if (curve == nullptr) return nullptr;
        track->AddOwnedCurve(curve);
    }
    for (uint32_t i = 0; i < subTracks && r.Ok(); ++i) {
        CSequenceBaseTrack* sub = ReadTrack(r, depth + 1);
        if (sub == nullptr) return nullptr;
        track->AddSubTrack(sub);
    }
    const int32_t keyClass = SequenceTrack_KeyClass(type);
    if (keyClass != 0 && r.Ok()) {
        r.Seek((r.Position() + 3) & ~int64_t{3});
        if (type == SEQ_TRACK_REAL || type == SEQ_TRACK_COLOUR) track->m_interpolation = r.ReadI32();
        // A linked track keeps its keys in the store of the last track of its link chain.
        CKeyFrameStore* store = track->GetKeyframeStore();
        if (store == nullptr || store->m_keyClass != keyClass) store = track->m_store;
        if (!ReadKeyframes(r, store, keyClass, 4 + KeyRecordSize(type), false)) return nullptr;
    }
    return r.Ok() ? track : nullptr;
}

bool ReadSequence(CSequence* sequence, DataReader& r)
{
    sequence->m_name = Sequence_CopyText(Text(r));
    sequence->m_loopMode = r.ReadI32();
    sequence->m_playbackSpeed = r.ReadF32();
    sequence->m_speedType = r.ReadI32();
    sequence->m_length = r.ReadF32();
    sequence->m_originX = static_cast<float>(r.ReadI32());
    sequence->m_originY = static_cast<float>(r.ReadI32());
    sequence->m_volume = r.ReadF32();
    if (!ReadKeyframes(r, sequence->m_messageStore, SEQ_KEY_MESSAGE, 8, true)) return false;
    const uint32_t tracks = r.ReadCount(kTrackRecordSize);
    for (uint32_t i = 0; i < tracks && r.Ok(); ++i) {
        CSequenceBaseTrack* track = ReadTrack(r, 0);
        if (track == nullptr) return false;
        sequence->AddTrack(track);
    }
    const uint32_t bindings = r.ReadCount(kBindingSize);
    sequence->m_namedEventCount = 0;
    for (uint32_t i = 0; i < bindings && r.Ok(); ++i) {
        const int32_t event = r.ReadI32();
        const char* function = Text(r);
        if (function == nullptr || function[0] == '\0') continue;
        ++sequence->m_namedEventCount;
        int32_t index = -1;
        if (event != -1 && Code_Function_Find(function, &index)) sequence->m_eventMap.Insert(event, index);
    }
    if (!r.Ok()) return false;
    return ReadKeyframes(r, sequence->m_momentStore, SEQ_KEY_MOMENT, 8, true);
}

// A method value of a function index with no bound self; false when the index names nothing.
bool MethodOf(int32_t functionIndex, RValue* result)
{
    RValue args[2];
    RValue_InitUndefined(&args[0]);
    RValue_InitReal(&args[1], functionIndex);
    method(result, nullptr, nullptr, 2, args);
    return RValue_IsFunctionObject(result);
}

}  // namespace

namespace {

// A chunk of a version word, a count and that many record offsets: each record read in turn;
// false at the first that does not fit.
template <typename ReadRecord>
bool ReadRecordList(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize, ReadRecord read)
{
    DataReader file(image, imageSize);
    DataReader r = Sequence_ChunkReader(file, body, size);
    r.ReadU32();  // not read
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = r.ReadU32();
        if (!r.Ok()) return false;
        DataReader record = file.From(offset);
        if (!read(static_cast<int32_t>(i), record)) return false;
    }
    return true;
}

}  // namespace

bool Sequence_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    return ReadRecordList(body, size, image, imageSize, [](int32_t i, DataReader& record) {
        CSequence* sequence = g_SequenceManager.NewSequence();
        if (!ReadSequence(sequence, record)) return false;
        sequence->m_id = i;
        sequence->m_fromDataFile = true;
        return true;
    });
}

CSequence* SpriteSequence_Load(const DataReader& file, uint32_t offset, int32_t* xOrigin, int32_t* yOrigin)
{
    // The word at the offset comes before the record.
    DataReader record = file.From(int64_t{offset} + 4);
    auto* sequence = new CSequence();
    if (!record.Ok() || !ReadSequence(sequence, record)) {
        // Registered with the collector from its birth, it is freed by the collector.
        return nullptr;
    }
    GC_AddRoot(sequence);
    *xOrigin = Numeric_TruncToInt32(sequence->m_originX);
    *yOrigin = Numeric_TruncToInt32(sequence->m_originY);
    return sequence;
}

bool AnimCurve_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    return ReadRecordList(body, size, image, imageSize, [](int32_t i, DataReader& record) {
        CAnimCurve* curve = g_AnimCurveManager.NewCurve();
        curve->m_name = Sequence_CopyText(record.String(record.ReadU32()));
        record.ReadU32();  // not read
        if (!AnimCurve_ReadChannels(curve, record)) return false;
        curve->m_id = i;
        curve->m_fromDataFile = true;
        return true;
    });
}

int Sequence_Prepare()
{
    for (int32_t s = 0; s < g_SequenceManager.m_sequenceSlots; ++s) {
        CSequence* sequence = g_SequenceManager.m_sequences[s];
        if (sequence == nullptr) continue;
        for (const auto& entry : sequence->m_eventMap) {
            // Numbers outside the seven named members bind nothing.
            if (entry.key < 0 || entry.key >= static_cast<int32_t>(sizeof kEventMembers / sizeof kEventMembers[0])) continue;
            RValue value;
            RValue_InitUndefined(&value);
            if (MethodOf(entry.value, &value)) sequence->AddRValue(kEventMembers[entry.key], &value, 0);
            RValue_Release(&value);
        }
        CKeyFrameStore* moments = sequence->m_momentStore;
        for (int32_t k = 0; k < moments->m_count; ++k) {
            auto* key = static_cast<CMomentEventKey*>(moments->m_keyframes[k]->GetFirstChannel());
            if (key == nullptr || key->m_functionName == nullptr) continue;
            int32_t index = -1;
            if (Code_Function_Find(key->m_functionName, &index)) {
                RValue value;
                RValue_InitUndefined(&value);
                if (MethodOf(index, &value)) key->AddRValue("event", &value, 0);
                RValue_Release(&value);
            }
            QV_FREE(key->m_functionName);
            key->m_functionName = nullptr;
        }
    }
    return 1;
}
