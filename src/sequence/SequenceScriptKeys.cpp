// What scripts see below the tracks: keyframes, keyframe stores and the keys of each class.
#include <algorithm>
#include <cmath>

#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequenceScript.h"
#include "value/Arguments.h"
#include "value/GC.h"
#include "vm/RuntimeError.h"

using namespace seqscript;

namespace {

// ---- keyframes ----

Keyframe* AsKeyframe(CInstance* self) { return SelfAs<Keyframe>(self, SEQ_KIND_KEYFRAME); }

// Makes a getter and a setter for one keyframe field. Both leave quietly when self is not a
// keyframe, and the setter also when no value came. NoIndex is tested last, so the index error is
// raised just for a call that would otherwise have gone through. The ternary in the getter turns a
// float -0.0 into plain 0 and reads a bool as 1 or 0.
#define KEYFRAME_FIELD(fn, field, type, convert)                                         \
    void Get##fn(SEQ_PROPERTY_ARGS)                                                     \
    {                                                                                    \
        Keyframe* k = AsKeyframe(self);                                                  \
        if (k != nullptr && NoIndex(GetIndex(argc, args))) SetReal(result, k->field ? k->field : 0); \
    }                                                                                    \
    void Set##fn(SEQ_PROPERTY_ARGS)                                                     \
    {                                                                                    \
        Keyframe* k = AsKeyframe(self);                                                  \
        const RValue* v = SetValue(args);                                                \
        if (k == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;            \
        k->field = static_cast<type>(convert(v));                                        \
        k->MarkChanged();                                                                \
    }

// Frame and length are held as float while scripts work in doubles, so a value may come back
// slightly changed: 16777217 is stored, and read again, as 16777216.
KEYFRAME_FIELD(Frame, m_key, float, RValue_ToReal)
KEYFRAME_FIELD(Length, m_length, float, RValue_ToReal)
KEYFRAME_FIELD(Stretch, m_stretch, bool, RValue_ToBool)
KEYFRAME_FIELD(Disabled, m_disabled, bool, RValue_ToBool)

void GetChannels(SEQ_PROPERTY_ARGS)
{
    Keyframe* k = AsKeyframe(self);
    if (k == nullptr) return;
    // The block is sized from the map's count before the walk, and the n < count test below keeps
    // the walk inside it. From there on n, the number of pointers really written, is what gets
    // sorted and read.
    const int32_t count = k->m_channels->count;
    ObjectBlock block(count);
    KXObjectBase** items = block.items;
    int32_t n = 0;
    for (const auto& entry : *k->m_channels)
        if (n < count) items[n++] = entry.value;
    const int64_t index = GetIndex(argc, args);
    // The whole list in channel order; one entry in the map's own order.
    if (index == ARRAY_INDEX_NONE)
        std::stable_sort(items, items + n, [](KXObjectBase* a, KXObjectBase* b) {
            // The sort compares the channel held in each key, not the map's own key. Being stable,
            // it leaves keys with equal channels in the order the map gave them.
            return static_cast<CTrackKeyBase*>(a)->m_channel < static_cast<CTrackKeyBase*>(b)->m_channel;
        });
    ReadObjects(result, items, n, index, false);
}
void SetChannels(SEQ_PROPERTY_ARGS)
{
    Keyframe* k = AsKeyframe(self);
    if (k == nullptr) return;
    // An index is refused before the value is looked at. To change one channel, a script reads the
    // whole array, alters it and assigns it back.
    if (SetIndex(args) != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the channels property");
    const RefDynamicArrayOfRValue* a = ArrayOf(SetValue(args));
    if (a == nullptr) return;
    if (a->m_length > 0 && a->m_Array == nullptr) return VM_Error("Invalid array passed to channels property");
    // Every element is checked before the map is made, so a bad entry raises its error with the
    // keyframe's present channels untouched and no half-filled map left behind.
    for (int32_t i = 0; i < a->m_length; ++i)
        if (ObjectOfKind(a->m_Array[i], SEQ_KIND_KEY) == nullptr)
            return VM_Error("Entry %d in array passed to channels property is not an keyframe channel", i);
    // An empty array is accepted and gives the keyframe an empty map. The size passed is then 1
    // rather than 0.
    auto* map = new KeyChannelMap(a->m_length > 0 ? a->m_length : 1);
    for (int32_t i = 0; i < a->m_length; ++i) {
        // The cast relies on the loop above, which has already turned away any element that is not
        // a key object.
        auto* key = static_cast<CTrackKeyBase*>(a->m_Array[i].pObj);
        // When two keys in the array name the same channel, the later one replaces the earlier.
        // Keys with channels 0, 1, 0 leave two entries, with the third key under channel 0.
        if (CTrackKeyBase** old = map->Find(key->m_channel)) *old = key;
        else map->Insert(key->m_channel, key);
    }
    // The new map is handed over to the keyframe here, so this function must not use it for
    // anything else or delete it afterwards.
    k->TakeChannels(map);
    k->MarkChanged();
}

// The Get and Set functions of the first four rows come from KEYFRAME_FIELD, so a search for their
// full names finds no definition. The channels pair is written out above.
const SequenceScriptProperty kKeyframeProperties[] = {
    {"frame", GetFrame, SetFrame},
    {"length", GetLength, SetLength},
    {"stretch", GetStretch, SetStretch},
    {"disabled", GetDisabled, SetDisabled},
    {"channels", GetChannels, SetChannels},
};

// ---- keyframe stores ----

void StoreGetKeyframes(SEQ_PROPERTY_ARGS)
{
    CKeyFrameStore* s = SelfAs<CKeyFrameStore>(self, SEQ_KIND_KEYFRAME_STORE);
    // The store's pointer array is read in place as an array of base pointers. That works only
    // while the KXObjectBase part lies at the very start of a keyframe object, because no pointer
    // is adjusted on the way.
    if (s != nullptr) ReadObjects(result, reinterpret_cast<KXObjectBase* const*>(s->m_keyframes), s->m_count, GetIndex(argc, args), false);
}
void StoreSetKeyframes(SEQ_PROPERTY_ARGS)
{
    CKeyFrameStore* s = SelfAs<CKeyFrameStore>(self, SEQ_KIND_KEYFRAME_STORE);
    if (s == nullptr) return;
    if (SetIndex(args) != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the keyframes property");
    // The value is passed on as it came. SequenceScript_ReplaceKeyframes does the array test,
    // which is why there is none here.
    SequenceScript_ReplaceKeyframes(s, SetValue(args));
}

const SequenceScriptProperty kStoreProperties[] = {{"keyframes", StoreGetKeyframes, StoreSetKeyframes}};

// ---- keys ----

template <typename T, int32_t KeyClass>
T* AsKey(CInstance* self)
{
    // KeyClass 0 accepts a key of any class and is meant for fields of the common base. With any
    // other value m_keyClass must match before the downcast, so an accessor called on a key of
    // another class gets null and does nothing.
    auto* key = SelfAs<CTrackKeyBase>(self, SEQ_KIND_KEY);
    return key != nullptr && (KeyClass == 0 || key->m_keyClass == KeyClass) ? static_cast<T*>(key) : nullptr;
}

// An integer (or boolean) field of a key class.
template <typename T, int32_t KeyClass, typename F, F T::*Field>
void KeyGetInt(SEQ_PROPERTY_ARGS)
{
    // The field is a template argument, so each property gets a plain function of its own that
    // fits BuiltinHandler and needs no extra data to know which member it reads. A bool field
    // reads as 1 or 0.
    T* k = AsKey<T, KeyClass>(self);
    if (k != nullptr && NoIndex(GetIndex(argc, args))) SetReal(result, static_cast<double>(k->*Field));
}
template <typename T, int32_t KeyClass, typename F, F T::*Field>
void KeySetInt(SEQ_PROPERTY_ARGS)
{
    T* k = AsKey<T, KeyClass>(self);
    const RValue* v = SetValue(args);
    if (k == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    // The choice is made at compile time from the field's declared type: a bool field takes the
    // script's notion of true, the others an integer conversion.
    if constexpr (std::is_same_v<F, bool>) k->*Field = RValue_ToBool(v);
    else k->*Field = RValue_ToInt32(v);
    k->MarkChanged();
}
// decltype takes the field's type from the class, so changing a member from int to bool also
// changes the conversion its setter uses, without touching the table row.
#define KEY_INT(name, type, keyClass, field) \
    {name, KeyGetInt<type, keyClass, decltype(type::field), &type::field>, KeySetInt<type, keyClass, decltype(type::field), &type::field>}

// Class 0 lets one accessor pair serve all key classes, and every key table below starts with this
// row.
#define KEY_CHANNEL KEY_INT("channel", CTrackKeyBase, 0, m_channel)

// The curve a real or colour key uses: its embedded one, else the registered one its index names.
template <typename T>
CAnimCurve* CurveOf(const T* k)
{
    // Both the flag and the pointer are needed for the embedded curve to count. If either is
    // unset, the lookup goes by m_curveIndex, so a setter that picks a registered curve has to
    // clear the embedded side as well.
    if (k->m_embeddedCurve != 0 && k->m_curve != nullptr) return k->m_curve;
    return g_AnimCurveManager.GetCurve(k->m_curveIndex);
}
template <typename T>
void DropCurve(T* k)
{
    // The three fields together say which curve is in use, so they are reset together. The value
    // and colour setters call this, which means that assigning a plain value takes the key off its
    // curve. Assigning a curve does not erase the stored plain value.
    k->m_curveIndex = -1;
    k->m_embeddedCurve = 0;
    k->m_curve = nullptr;
}
template <typename T, int32_t KeyClass>
void KeyGetCurve(SEQ_PROPERTY_ARGS)
{
    T* k = AsKey<T, KeyClass>(self);
    if (k != nullptr && NoIndex(GetIndex(argc, args))) SetObject(result, CurveOf(k));
}
template <typename T, int32_t KeyClass>
void KeySetCurve(SEQ_PROPERTY_ARGS)
{
    T* k = AsKey<T, KeyClass>(self);
    const RValue* v = SetValue(args);
    if (k == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    // Scripts may give a curve object or a number. An object is told apart by its m_id: -1 means
    // the manager does not hold it, and any other id is stored as the index.
    if (auto* curve = static_cast<CAnimCurve*>(ObjectOfKind(*v, SEQ_KIND_CURVE))) {
        if (curve->m_id == -1) {
            // A curve outside the manager lives in the key.
            k->m_embeddedCurve = 1;
            k->m_curveIndex = -1;
            k->m_curve = curve;
            // The key now refers directly to a garbage-collected object, so the collector is told
            // about the new reference. Otherwise a curve reachable only through this key could be
            // missed.
            GC_WriteBarrier(k, curve);
        } else {
            // For a registered curve the key keeps just the id, and CurveOf looks the object up on
            // each read. The embedded flag and pointer are cleared because CurveOf would prefer
            // them to the index.
            k->m_curveIndex = curve->m_id;
            k->m_embeddedCurve = 0;
            k->m_curve = nullptr;
        }
    } else {
        // Anything that is not a curve object is converted to an integer id. An unknown id raises
        // the error before any field of the key has changed.
        CAnimCurve* named = g_AnimCurveManager.GetCurve(RValue_ToInt32(v));
        if (named == nullptr) return VM_Error("Invalid curve passed to curve property of keyframe channel");
        k->m_curveIndex = named->m_id;
        if (KeyClass == SEQ_KEY_REAL) {
            k->m_embeddedCurve = 0;
            k->m_curve = nullptr;
        }
    }
    k->MarkChanged();
}

void RealGetValue(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CRealTrackKey, SEQ_KEY_REAL>(self);
    if (k != nullptr && NoIndex(GetIndex(argc, args))) SetReal(result, k->m_value);
}
void RealSetValue(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CRealTrackKey, SEQ_KEY_REAL>(self);
    const RValue* v = SetValue(args);
    if (k == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    // Stored as float, so 0.1 reads back as about 0.100000001. The curve is dropped next, since
    // the script has now asked for a plain value.
    k->m_value = static_cast<float>(RValue_ToReal(v));
    DropCurve(k);
    k->MarkChanged();
}

// Colour channels in the order scripts see them: alpha, red, green, blue.
constexpr int kColourShift[4] = {24, 0, 8, 16};

void ColourGet(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CColorTrackKey, SEQ_KEY_COLOUR>(self);
    if (k == nullptr) return;
    const int64_t index = GetIndex(argc, args);
    // Each byte of the packed colour becomes a real from 0 to 1. For 0x80FF4020 the four parts are
    // alpha 128/255 (about 0.502), red 32/255 (0.125), green 64/255 (0.251) and blue 255/255 (1).
    const auto channel = [k](int i) { return static_cast<double>((k->m_colour >> kColourShift[i]) & 0xFFu) / 255.0; };
    if (index == ARRAY_INDEX_NONE) {
        RValue* cells = NewArray(result, 4);
        for (int i = 0; i < 4; ++i) RValue_InitReal(&cells[i], channel(i));
        return;
    }
    // The range is tested on the full 64-bit index before it is narrowed, so a huge index cannot
    // wrap round into 0 to 3.
    if (index < 0 || index >= 4) return VM_Error("trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
    SetReal(result, channel(static_cast<int>(index)));
}
void ColourSet(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CColorTrackKey, SEQ_KEY_COLOUR>(self);
    const RValue* v = SetValue(args);
    if (k == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    // An array must hold exactly four parts in the order alpha, red, green, blue. Any other value
    // is taken as a number that already is the packed colour.
    if ((v->kind & KIND_MASK) == VALUE_ARRAY) {
        const RefDynamicArrayOfRValue* a = v->pArray;
        if (a == nullptr || a->m_length != 4 || a->m_Array == nullptr) return VM_Error("Invalid array passed to color property");
        // The colour is built in a local and stored once all four parts are in, so the key never
        // holds a partly assembled one.
        uint32_t colour = 0;
        for (int i = 0; i < 4; ++i) {
            // The product is truncated, not rounded: 0.5 gives 127.5, is stored as 127 and reads
            // back as about 0.498. The mask below keeps the low byte without clamping, so 1.5
            // gives 382 and is stored as 126.
            const auto part = static_cast<uint32_t>(Numeric_TruncToInt64(RValue_ToReal(&a->m_Array[i]) * 255.0));
            colour |= (part & 0xFFu) << kColourShift[i];
        }
        k->m_colour = colour;
    } else {
        // The low 32 bits are taken as they stand, with alpha in the top byte. The number 255
        // therefore means full red with alpha 0.
        k->m_colour = static_cast<uint32_t>(Numeric_TruncToInt64(RValue_ToReal(v)));
    }
    DropCurve(k);
    k->MarkChanged();
}

void MessageGetEvents(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CMessageEventKey, SEQ_KEY_MESSAGE>(self);
    if (k == nullptr) return;
    const int64_t index = GetIndex(argc, args);
    if (index == ARRAY_INDEX_NONE) {
        RValue* cells = NewArray(result, k->m_messageCount);
        // A missing text shows up as an empty string, so the array has one string for each stored
        // message and its positions match the indices used for single reads.
        for (int32_t i = 0; i < k->m_messageCount; ++i)
            RValue_InitString(&cells[i], k->m_messages[i] != nullptr ? k->m_messages[i] : "");
        return;
    }
    if (index < 0 || index >= k->m_messageCount)
        return VM_Error("Trying to access entry %d in an array with %d elements", static_cast<int32_t>(index), k->m_messageCount);
    SetText(result, k->m_messages[index]);
}
void MessageSetEvents(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CMessageEventKey, SEQ_KEY_MESSAGE>(self);
    if (k == nullptr) return;
    if (SetIndex(args) != ARRAY_INDEX_NONE) return VM_Error("Can't currently set an individual element of the events property");
    const RefDynamicArrayOfRValue* a = ArrayOf(SetValue(args));
    if (a == nullptr) return;
    if (a->m_length > 0 && a->m_Array == nullptr) return VM_Error("Invalid array passed to events property");
    // All entries are checked before the old texts are freed below. An error raised here leaves
    // the key's message list as it was.
    for (int32_t i = 0; i < a->m_length; ++i)
        if ((a->m_Array[i].kind & KIND_MASK) != VALUE_STRING || RValue_GetStringPtr(&a->m_Array[i]) == nullptr)
            return VM_Error("Entry %d in array passed to events property is not a string", i);
    for (int32_t i = 0; i < k->m_messageCount; ++i) QV_FREE(k->m_messages[i]);
    QV_FREE(k->m_messages);
    // At least one slot is allocated, so an empty array still leaves the key with a block of its
    // own, alongside a count of 0.
    k->m_messages = static_cast<char**>(QV_ALLOC(sizeof(char*) * static_cast<size_t>(a->m_length > 0 ? a->m_length : 1), true));
    k->m_messageCount = a->m_length;
    // The key needs its own copies, because the next assignment frees each text in m_messages,
    // while the strings in the array belong to the script's values.
    for (int32_t i = 0; i < a->m_length; ++i) k->m_messages[i] = Sequence_CopyText(RValue_GetStringPtr(&a->m_Array[i]));
    k->MarkChanged();
}

void SequenceKeyGet(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CSequenceTrackKey, SEQ_KEY_SEQUENCE>(self);
    // The sequence is looked up by index on each read, and a lookup that finds none reads as -1.
    if (k != nullptr && NoIndex(GetIndex(argc, args))) SetObject(result, g_SequenceManager.GetSequence(k->m_sequenceIndex));
}
void SequenceKeySet(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CSequenceTrackKey, SEQ_KEY_SEQUENCE>(self);
    const RValue* v = SetValue(args);
    if (k == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    // A sequence object is tried first, then the value as a numeric id. Either way just the id is
    // kept, not the object, so there is no reference for the collector to be told about.
    const CSequence* s = static_cast<CSequence*>(ObjectOfKind(*v, SEQ_KIND_SEQUENCE));
    if (s == nullptr) s = g_SequenceManager.GetSequence(RValue_ToInt32(v));
    if (s == nullptr) return VM_Error("Invalid sequence passed to sequence property of keyframe channel");
    k->m_sequenceIndex = s->m_id;
    k->MarkChanged();
}

void StringGet(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CStringTrackKey, SEQ_KEY_STRING>(self);
    if (k != nullptr && NoIndex(GetIndex(argc, args))) SetText(result, k->m_value);
}
void StringSet(SEQ_PROPERTY_ARGS)
{
    auto* k = AsKey<CStringTrackKey, SEQ_KEY_STRING>(self);
    const RValue* v = SetValue(args);
    if (k == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    QV_FREE(k->m_value);
    k->m_value = Sequence_CopyText(Arg_GetString(v, 1, 0));
    k->MarkChanged();
}

// The table for a key whose class has no properties of its own, and the fallback of
// SequenceScript_KeyProperties.
const SequenceScriptProperty kKeyProperties[] = {KEY_CHANNEL};
const SequenceScriptProperty kAudioKeyProperties[] = {
    KEY_CHANNEL,
    KEY_INT("soundIndex", CAudioTrackKey, SEQ_KEY_AUDIO, m_soundIndex),
    KEY_INT("emitterIndex", CAudioTrackKey, SEQ_KEY_AUDIO, m_emitterIndex),
    KEY_INT("playbackMode", CAudioTrackKey, SEQ_KEY_AUDIO, m_playbackMode),
};
const SequenceScriptProperty kBoolKeyProperties[] = {KEY_CHANNEL, KEY_INT("value", CBoolTrackKey, SEQ_KEY_BOOL, m_value)};
// Both spellings of the property share one accessor pair, so writing through either is seen
// through the other.
const SequenceScriptProperty kColourKeyProperties[] = {
    KEY_CHANNEL,
    {"color", ColourGet, ColourSet},
    {"colour", ColourGet, ColourSet},
    {"curve", KeyGetCurve<CColorTrackKey, SEQ_KEY_COLOUR>, KeySetCurve<CColorTrackKey, SEQ_KEY_COLOUR>},
};
const SequenceScriptProperty kGraphicKeyProperties[] = {KEY_CHANNEL,
                                                       KEY_INT("spriteIndex", CGraphicTrackKey, SEQ_KEY_GRAPHIC, m_spriteIndex)};
const SequenceScriptProperty kInstanceKeyProperties[] = {KEY_CHANNEL,
                                                        KEY_INT("objectIndex", CInstanceTrackKey, SEQ_KEY_INSTANCE, m_objectIndex)};
const SequenceScriptProperty kMessageKeyProperties[] = {KEY_CHANNEL, {"events", MessageGetEvents, MessageSetEvents}};
const SequenceScriptProperty kRealKeyProperties[] = {
    KEY_CHANNEL,
    {"value", RealGetValue, RealSetValue},
    {"curve", KeyGetCurve<CRealTrackKey, SEQ_KEY_REAL>, KeySetCurve<CRealTrackKey, SEQ_KEY_REAL>},
};
const SequenceScriptProperty kSequenceKeyProperties[] = {KEY_CHANNEL, {"sequence", SequenceKeyGet, SequenceKeySet}};
const SequenceScriptProperty kSpriteFramesKeyProperties[] = {
    KEY_CHANNEL, KEY_INT("imageIndex", CSpriteFramesTrackKey, SEQ_KEY_SPRITE_FRAMES, m_imageIndex)};
// The name "value" also appears in the bool and real tables with other accessors. Which one a
// script reaches depends on the prototype its key was given.
const SequenceScriptProperty kStringKeyProperties[] = {KEY_CHANNEL, {"value", StringGet, StringSet}};

}  // namespace

const SequenceScriptProperty* SequenceScript_KeyProperties(int32_t scriptClass, int32_t* count)
{
    // A class not listed gets the table with just the channel row, even if it is not a key class,
    // so callers have to pick this function for the right classes themselves. A new key class with
    // its own properties needs a case here and one in SequenceScript_KeyClass.
    switch (scriptClass) {
    case SEQ_CLASS_KEYFRAME: return Table(kKeyframeProperties, count);
    case SEQ_CLASS_KEYFRAME_STORE: return Table(kStoreProperties, count);
    case SEQ_CLASS_AUDIO_KEY: return Table(kAudioKeyProperties, count);
    case SEQ_CLASS_BOOL_KEY: return Table(kBoolKeyProperties, count);
    case SEQ_CLASS_COLOUR_KEY: return Table(kColourKeyProperties, count);
    case SEQ_CLASS_GRAPHIC_KEY: return Table(kGraphicKeyProperties, count);
    case SEQ_CLASS_INSTANCE_KEY: return Table(kInstanceKeyProperties, count);
    case SEQ_CLASS_MESSAGE_KEY: return Table(kMessageKeyProperties, count);
    case SEQ_CLASS_REAL_KEY: return Table(kRealKeyProperties, count);
    case SEQ_CLASS_SEQUENCE_KEY: return Table(kSequenceKeyProperties, count);
    case SEQ_CLASS_SPRITE_FRAMES_KEY: return Table(kSpriteFramesKeyProperties, count);
    case SEQ_CLASS_STRING_KEY: return Table(kStringKeyProperties, count);
    default: return Table(kKeyProperties, count);
    }
}

// Leads from a key's m_keyClass to its prototype: SEQ_KEY_AUDIO gives SEQ_CLASS_AUDIO_KEY, whose
// table has four rows. An unknown key class becomes SEQ_CLASS_KEY, so its scripts still see the
// channel.
int32_t SequenceScript_KeyClass(int32_t keyClass)
{
    switch (keyClass) {
    case SEQ_KEY_AUDIO: return SEQ_CLASS_AUDIO_KEY;
    case SEQ_KEY_BOOL: return SEQ_CLASS_BOOL_KEY;
    case SEQ_KEY_COLOUR: return SEQ_CLASS_COLOUR_KEY;
    case SEQ_KEY_GRAPHIC: return SEQ_CLASS_GRAPHIC_KEY;
    case SEQ_KEY_INSTANCE: return SEQ_CLASS_INSTANCE_KEY;
    case SEQ_KEY_MESSAGE: return SEQ_CLASS_MESSAGE_KEY;
    case SEQ_KEY_REAL: return SEQ_CLASS_REAL_KEY;
    case SEQ_KEY_SEQUENCE: return SEQ_CLASS_SEQUENCE_KEY;
    case SEQ_KEY_SPRITE_FRAMES: return SEQ_CLASS_SPRITE_FRAMES_KEY;
    case SEQ_KEY_STRING: return SEQ_CLASS_STRING_KEY;
    default: return SEQ_CLASS_KEY;
    }
}
