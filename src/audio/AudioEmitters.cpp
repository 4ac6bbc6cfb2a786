// Positional sound: emitters that sounds play on and follow, plays at a fixed point, the
// listener, the falloff model and the listener masks.
#include <cmath>

#include "audio/Audio.h"
#include "audio/AudioGroup.h"
#include "audio/SoundEngine.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"

namespace {

// The condition for touching emitters and voices. The listener functions below do not use it; they
// test for the listener object instead.
bool Running() { return !Audio_Disabled && Audio_Enabled && g_Audio.sources != nullptr; }

constexpr float kNonPositionalMaximum = 100000.0f;

// The library model of each falloff index.
constexpr ALenum kFalloffModels[] = {0,
                                     AL_INVERSE_DISTANCE,
                                     AL_INVERSE_DISTANCE_CLAMPED,
                                     AL_LINEAR_DISTANCE,
                                     AL_LINEAR_DISTANCE_CLAMPED,
                                     AL_EXPONENT_DISTANCE,
                                     AL_EXPONENT_DISTANCE_CLAMPED};

// The emitter of an id while the engine runs; an empty slot counts as an invalid index.
CAudioEmitter* EmitterOf(int32_t id)
{
    // Script ids arrive unchecked, so both ends of the range are tested before the table is
    // indexed.
    if (!Running() || id < 0 || id >= g_Audio.emitterCount) return nullptr;
    // A freed emitter keeps its object, so this can return one whose active is 0. Callers that
    // need a live emitter test that field themselves, as Audio_EmitterExists does.
    return g_Audio.emitters[id];
}

// Puts a new or reused emitter back to the defaults of CAudioEmitter. The voice array and its
// capacity are saved around the assignment, which would otherwise lose the pointer to that memory.
void ResetEmitter(CAudioEmitter* e)
{
    CSoundInstance** voices = e->voices;
    const int32_t capacity = e->voiceCapacity;
    *e = CAudioEmitter{};
    e->voices = voices;
    e->voiceCapacity = capacity;
    // The default mask is copied at creation, so a later Audio_SetListenerMask affects emitters
    // created after it and not this one.
    e->listenerMask = g_Audio.defaultListenerMask;
    e->active = 1;
}

// Visits each non-null slot up to voiceCount, which can include voices that have already finished.
// The callbacks therefore test the voice's state before they touch its source.
template <typename Each>
void ForPlayingVoices(CAudioEmitter* e, Each each)
{
    for (int32_t i = 0; i < e->voiceCount; ++i) {
        CSoundInstance* v = e->voices[i];
        if (v != nullptr) each(v);
    }
}

bool ValidGainOrPitch(float value) { return value >= 0.0f; }  // NaN is refused too

}  // namespace

// Returns the lowest free id, or -1 when the engine is not running. A freed emitter's id can be
// handed out again, so an old id kept by a script may come to name a different emitter.
int32_t Audio_CreateEmitter()
{
    if (!Running()) return -1;
    for (int32_t i = 0; i < g_Audio.emitterCount; ++i) {
        // A reference to the table entry, so that the object allocated on the next line is stored
        // in the table itself.
        CAudioEmitter*& slot = g_Audio.emitters[i];
        if (slot == nullptr) slot = new CAudioEmitter;
        else if (slot->active) continue;
        ResetEmitter(slot);
        return i;
    }
    const int32_t first = g_Audio.emitterCount;
    // The table grows by eight slots when all are active: with 8 in use the count becomes 16 and
    // the new id is 8. It holds pointers, so growing it moves no emitter and the emitter pointers
    // kept in voices stay valid.
    const int32_t count = first + 8;
    g_Audio.emitters =
        static_cast<CAudioEmitter**>(QV_REALLOC(g_Audio.emitters, sizeof(CAudioEmitter*) * static_cast<size_t>(count)));
    // Reallocation leaves the added entries without a defined value, and both EmitterOf and the
    // search above rely on null meaning empty.
    for (int32_t i = first; i < count; ++i) g_Audio.emitters[i] = nullptr;
    g_Audio.emitterCount = count;
    g_Audio.emitters[first] = new CAudioEmitter;
    ResetEmitter(g_Audio.emitters[first]);
    return first;
}

// Stops the voices still playing on the emitter, then marks it inactive. The object and its voice
// array stay in the table for Audio_CreateEmitter to reuse.
void Audio_EmitterFree(int32_t id)
{
    CAudioEmitter* e = EmitterOf(id);
    if (e == nullptr) return;
    ForPlayingVoices(e, [](CSoundInstance* v) {
        // Voices that have ended, are already stopping or have no channel are passed over, so a
        // stop is requested just for those that still sound.
        if (v->active && !v->stopping && v->channel >= 0) Audio_StopSound(v->instanceId);
    });
    e->active = 0;
}

bool Audio_EmitterExists(int32_t id)
{
    const CAudioEmitter* e = EmitterOf(id);
    return e != nullptr && e->active;
}

// Counts the slots that hold an object, freed emitters included, so the number does not drop after
// Audio_EmitterFree.
int32_t Audio_EmitterCount()
{
    int32_t n = 0;
    for (int32_t i = 0; i < g_Audio.emitterCount; ++i)
        if (g_Audio.emitters[i] != nullptr) ++n;
    return n;
}

// Stores the position without touching a source. Audio_UpdateEmitters carries it to the playing
// voices, so several moves between two updates cost one write for each voice.
void Audio_EmitterPosition(int32_t id, float x, float y, float z)
{
    if (CAudioEmitter* e = EmitterOf(id)) {
        e->x = x;
        e->y = y;
        e->z = z;
    }
}

void Audio_EmitterVelocity(int32_t id, float vx, float vy, float vz)
{
    if (CAudioEmitter* e = EmitterOf(id)) {
        e->vx = vx;
        e->vy = vy;
        e->vz = vz;
    }
}

// A negative gain or NaN is ignored and the old value stays. The gain is multiplied in when
// Audio_PlaySound starts a voice; nothing is sent from here to voices already playing.
void Audio_EmitterGain(int32_t id, float gain)
{
    CAudioEmitter* e = EmitterOf(id);
    if (e != nullptr && ValidGainOrPitch(gain)) e->gain = gain;
}

// Takes effect at once on the voices that are playing, in contrast to the gain. An invalid pitch
// changes nothing.
void Audio_EmitterPitch(int32_t id, float pitch)
{
    CAudioEmitter* e = EmitterOf(id);
    if (e == nullptr || !ValidGainOrPitch(pitch)) return;
    e->pitch = pitch;
    ForPlayingVoices(e, [pitch](CSoundInstance* v) {
        // The sound may no longer exist while its instance is still listed, so it is looked up
        // again and the voice is skipped on null. The source gets the product of both pitches: 1.5
        // on the emitter and 2 on the sound give 3.
        const CSound* sound = Audio_GetSound(v->soundId);
        if (v->active && !v->stopping && v->channel >= 0 && sound != nullptr)
            alSourcef(Audio_VoiceSource(v), AL_PITCH, pitch * sound->pitch);
    });
}

// Keeps the three values for later plays and also writes them to the voices now playing, whose
// sources hold their own copies.
void Audio_EmitterFalloff(int32_t id, float reference, float maximum, float factor)
{
    CAudioEmitter* e = EmitterOf(id);
    if (e == nullptr) return;
    e->falloffReference = reference;
    e->falloffMaximum = maximum;
    e->falloffFactor = factor;
    ForPlayingVoices(e, [e](CSoundInstance* v) {
        if (!Audio_VoicePlays(v)) return;
        const ALuint source = Audio_VoiceSource(v);
        alSourcef(source, AL_MAX_DISTANCE, e->falloffMaximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, e->falloffReference);
        alSourcef(source, AL_ROLLOFF_FACTOR, e->falloffFactor);
        if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating emitter\n");
    });
}

// Reaches sounds started later, because Audio_EmitterAddVoice copies the mask into the voice.
// Audio_SoundSetListenerMask changes a single playing instance.
void Audio_EmitterSetListenerMask(int32_t id, int32_t mask)
{
    if (CAudioEmitter* e = EmitterOf(id)) e->listenerMask = mask;
}

float Audio_EmitterGetGain(int32_t id)
{
    const CAudioEmitter* e = EmitterOf(id);
    return e != nullptr ? e->gain : 0.0f;
}

float Audio_EmitterGetPitch(int32_t id)
{
    const CAudioEmitter* e = EmitterOf(id);
    // An invalid id reads as pitch 1, which leaves a sound unchanged, whereas the gain getter
    // answers 0.
    return e != nullptr ? e->pitch : 1.0f;
}

float Audio_EmitterGetComponent(int32_t id, int component)
{
    const CAudioEmitter* e = EmitterOf(id);
    if (e == nullptr) return 0.0f;
    // This order defines the component numbers used by the audio_emitter_get_ functions: 1 gives y
    // and 4 gives vy. A number outside 0 to 5 gives 0.
    const float values[6] = {e->x, e->y, e->z, e->vx, e->vy, e->vz};
    return component >= 0 && component < 6 ? values[component] : 0.0f;
}

int32_t Audio_EmitterGetListenerMask(int32_t id)
{
    const CAudioEmitter* e = EmitterOf(id);
    // The fallback 1 equals the mask that Audio_GetListenerInfo reports for listener 0.
    return e != nullptr ? e->listenerMask : 1;
}

// Links voice and emitter in both directions and gives the voice the emitter's mask. The emitter
// only refers to the voice and does not own it.
void Audio_EmitterAddVoice(CAudioEmitter* e, CSoundInstance* v)
{
    v->emitter = e;
    v->listenerMask = e->listenerMask;
    for (int32_t i = 0; i < e->voiceCount; ++i) {
        // Slots that are empty or hold a finished voice are taken first, which keeps the array
        // from growing with every sound played.
        if (e->voices[i] == nullptr || !e->voices[i]->active) {
            e->voices[i] = v;
            return;
        }
    }
    if (e->voiceCount == e->voiceCapacity) {
        // Capacity goes from 0 to 8, then doubles to 16, 32 and so on.
        e->voiceCapacity = e->voiceCapacity > 0 ? e->voiceCapacity * 2 : 8;
        e->voices = static_cast<CSoundInstance**>(
            QV_REALLOC(e->voices, sizeof(CSoundInstance*) * static_cast<size_t>(e->voiceCapacity)));
    }
    e->voices[e->voiceCount++] = v;
}

// Releases the emitters, their voice arrays and the table. Voices survive this call, so their
// emitter pointers are cleared first; otherwise they would point at deleted objects.
void Audio_FreeEmitters()
{
    for (int32_t i = 0; i < g_Audio.emitterCount; ++i) {
        CAudioEmitter* e = g_Audio.emitters[i];
        if (e == nullptr) continue;
        for (int32_t k = 0; k < e->voiceCount; ++k)
            if (e->voices[k] != nullptr) e->voices[k]->emitter = nullptr;
        QV_FREE(e->voices);
        delete e;
    }
    QV_FREE(g_Audio.emitters);
    g_Audio.emitters = nullptr;
    // With a count of zero, EmitterOf rejects all ids and Audio_CreateEmitter builds a new table.
    g_Audio.emitterCount = 0;
}

namespace {

// The voice for a positional play: the checks common to both plays; null with *answer set when
// none plays.
CSoundInstance* PositionalVoice(int32_t soundId, int32_t loop, double priority, int32_t* answer)
{
    // The two failures before a voice is requested answer 0, and a failed allocation answers -1.
    // Checking the sound and its group first means a play that cannot work takes no voice from
    // another sound.
    CSound* sound = Audio_GetSound(soundId);
    if (sound == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        *answer = 0;
        return nullptr;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        *answer = 0;
        return nullptr;
    }
    CSoundInstance* v = Audio_AllocVoice(soundId, static_cast<float>(priority));
    if (v == nullptr) {
        *answer = -1;
        return nullptr;
    }
    // The number is drawn after a voice has been obtained, so failed plays use up no instance ids.
    v->instanceId = g_Audio.nextInstanceId++;
    v->soundId = soundId;
    v->looping = loop > 0;
    v->priority = static_cast<float>(priority);
    // Gain and ramp are reset so that the new play does not inherit a fade left in the voice.
    v->gain = 1.0f;
    v->ramp = AudioGainRamp{};
    return v;
}

}  // namespace

int32_t Audio_PlaySound(int32_t emitterId, int32_t soundId, int32_t loop, double priority)
{
    if (!Running()) return -1;
    // alGetError also clears the error it returns, so an older error is reported here and not
    // blamed on the calls that follow.
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample 2 %d\n", soundId);
    if (emitterId < 0) return -1;
    // The emitter is looked up directly instead of through EmitterOf, so that an id past the end,
    // an empty slot and a freed emitter share one message. Negative ids have already returned
    // without a message.
    CAudioEmitter* e = emitterId < g_Audio.emitterCount ? g_Audio.emitters[emitterId] : nullptr;
    if (e == nullptr || !e->active) {
        DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterId);
        return -1;
    }
    int32_t answer = -1;
    CSoundInstance* v = PositionalVoice(soundId, loop, priority, &answer);
    if (v == nullptr) return answer;
    Audio_EmitterAddVoice(e, v);
    CSound* sound = Audio_GetSound(soundId);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample %d\n", soundId);
    const ALuint source = Audio_VoiceSource(v);
    // Zero makes the position a point in the world, not an offset from the listener. This and the
    // settings after it are written for each play because a source keeps its values from earlier
    // use.
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_MAX_DISTANCE, e->falloffMaximum);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModel());
    // The sound's gain and the emitter's gain multiply: 0.5 and 0.8 give 0.4.
    alSourcef(source, AL_GAIN, sound->gain * e->gain);
    alSourcef(source, AL_PITCH, e->pitch * sound->pitch);
    alSourcef(source, AL_REFERENCE_DISTANCE, e->falloffReference);
    alSourcef(source, AL_ROLLOFF_FACTOR, e->falloffFactor);
    alSource3f(source, AL_POSITION, e->x, e->y, e->z);
    alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
    // Started after the source is fully set up, so that the first samples already have the right
    // place, gain and pitch.
    Audio_StartVoice(sound, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing sample %d\n", soundId);
    return v->instanceId;
}

// Plays at a fixed point. The voice is not added to an emitter's list, so Audio_UpdateEmitters
// does not move it and the position given here stays.
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float reference, float maximum, float factor,
                          int32_t loop, double priority)
{
    if (!Running()) return -1;
    int32_t answer = -1;
    CSoundInstance* v = PositionalVoice(soundId, loop, priority, &answer);
    if (v == nullptr) return answer;
    CSound* sound = Audio_GetSound(soundId);
    const ALuint source = Audio_VoiceSource(v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample\n");
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error setting sample buffer\n");
    alSourcef(source, AL_MAX_DISTANCE, maximum);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModel());
    alSourcef(source, AL_REFERENCE_DISTANCE, reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing sample\n");
    alSource3f(source, AL_POSITION, x, y, z);
    // The point does not move, so the velocity is zeroed and the source itself adds no Doppler
    // shift.
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating sample position\n");
    Audio_StartVoice(sound, v);
    return v->instanceId;
}

// Carries the stored position and velocity of each active emitter to its playing voices, and
// unlinks voices that have finished. The position and velocity setters depend on this being called
// regularly.
void Audio_UpdateEmitters()
{
    for (int32_t i = 0; i < g_Audio.emitterCount; ++i) {
        CAudioEmitter* e = g_Audio.emitters[i];
        if (e == nullptr || !e->active) continue;
        for (int32_t k = 0; k < e->voiceCount; ++k) {
            CSoundInstance* v = e->voices[k];
            if (v == nullptr) continue;
            if (Audio_VoicePlays(v)) {
                const ALuint source = Audio_VoiceSource(v);
                alSource3f(source, AL_POSITION, e->x, e->y, e->z);
                alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
                if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating emitter\n");
                continue;
            }
            // The voice no longer plays: its state is cleared and the link is cut on both sides.
            // The null slot is then free for Audio_EmitterAddVoice; voiceCount does not shrink.
            v->active = 0;
            v->stopping = 0;
            v->stopRequested = 0;
            v->emitter = nullptr;
            e->voices[k] = nullptr;
        }
    }
}

// ---- the listener ----

void Audio_ListenerPosition(int32_t index, float x, float y, float z)
{
    CAudioListener* l = g_Audio.listener;
    // There is one listener, index 0, and other indexes are ignored. The values are only stored
    // here, unlike the master gain, which goes to the library at once.
    if (index != 0 || l == nullptr || Audio_Disabled) return;
    l->position[0] = x;
    l->position[1] = y;
    l->position[2] = z;
}

void Audio_ListenerVelocity(int32_t index, float vx, float vy, float vz)
{
    CAudioListener* l = g_Audio.listener;
    if (index != 0 || l == nullptr || Audio_Disabled) return;
    l->velocity[0] = vx;
    l->velocity[1] = vy;
    l->velocity[2] = vz;
}

void Audio_ListenerOrientation(int32_t index, float lx, float ly, float lz, float ux, float uy, float uz)
{
    CAudioListener* l = g_Audio.listener;
    if (index != 0 || l == nullptr || Audio_Disabled) return;
    l->lookAt[0] = lx;
    l->lookAt[1] = ly;
    l->lookAt[2] = lz;
    l->up[0] = ux;
    l->up[1] = uy;
    l->up[2] = uz;
}

void Audio_SetMasterGain(int32_t index, float gain)
{
    CAudioListener* l = g_Audio.listener;
    if (index != 0 || l == nullptr || Audio_Disabled) return;
    // Written as a negated comparison so that NaN is caught with the negatives: both -0.5 and NaN
    // become 0. An emitter would keep its old gain instead.
    if (!(gain >= 0.0f)) gain = 0.0f;
    l->gain = gain;
    alListenerf(AL_GAIN, gain);
}

float Audio_GetMasterGain(int32_t index)
{
    const CAudioListener* l = g_Audio.listener;
    return index == 0 && l != nullptr ? l->gain : 0.0f;
}

int32_t Audio_GetListenerData(int32_t index)
{
    const CAudioListener* l = g_Audio.listener;
    if (index != 0 || l == nullptr) return -1;
    static const char* const kKeys[] = {"x", "y", "z", "vx", "vy", "vz", "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
    // The values run parallel to kKeys, twelve of each, so a key added or moved there needs the
    // same change here and in the count passed on.
    const double values[12] = {l->position[0], l->position[1], l->position[2], l->velocity[0], l->velocity[1], l->velocity[2],
                               l->lookAt[0],   l->lookAt[1],   l->lookAt[2],   l->up[0],       l->up[1],       l->up[2]};
    return Audio_NewMap(12, kKeys, values, nullptr);
}

int32_t Audio_GetListenerInfo(int32_t index)
{
    if (index != 0) return -1;
    static const char* const kKeys[] = {"name", "mask", "index"};
    // The "name" entry carries a text and its number is a filler. The other two have null here and
    // use their numbers; with index 0 the mask is 1 << 0, which is 1.
    const char* const texts[] = {"default", nullptr, nullptr};
    const double values[] = {0, static_cast<double>(1 << index), static_cast<double>(index)};
    return Audio_NewMap(3, kKeys, values, texts);
}

int32_t Audio_GetListenerCount() { return 1; }
int32_t Audio_GetListenerMask() { return g_Audio.defaultListenerMask; }
void Audio_SetListenerMask(int32_t mask) { g_Audio.defaultListenerMask = mask; }

void Audio_SetFalloffModel(int32_t index)
{
    g_Audio.falloffModel = index;
    // The limit 6 is the last index of kFalloffModels and must follow its size. Index 4, for
    // example, selects AL_LINEAR_DISTANCE_CLAMPED, and index 0 turns distance attenuation off.
    if (index >= 0 && index <= 6) alDistanceModel(kFalloffModels[index]);
    else DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
}

// Translates the stored script index into the library's constant, which both positional plays
// write to their source.
int32_t Audio_GetFalloffModel()
{
    const int32_t index = g_Audio.falloffModel;
    if (index >= 0 && index <= 6) return kFalloffModels[index];
    DebugConsole->Output("Audio falloff is an unknown model\n");
    return -1;
}

// Accepts instance ids and ignores sound ids. The mask is stored for Audio_SoundGetListenerMask
// and also written to the source, so it takes effect while the sound plays.
void Audio_SoundSetListenerMask(int32_t instanceId, int32_t mask)
{
    if (!Running() || !Audio_IsInstanceId(instanceId)) return;
    CSoundInstance* v = Audio_FindVoice(instanceId);
    if (v == nullptr) return;
    v->listenerMask = mask;
    alSourceMask(Audio_VoiceSource(v), mask);
}

int32_t Audio_SoundGetListenerMask(int32_t instanceId)
{
    if (!Running() || !Audio_IsInstanceId(instanceId)) return 1;
    const CSoundInstance* v = Audio_FindVoice(instanceId);
    return v != nullptr ? v->listenerMask : 1;
}
