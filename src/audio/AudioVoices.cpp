// Playing sounds: voices, their priorities and stealing, stopping, pausing, gains with ramps,
// pitch, lengths and positions, and the audio tick.
#include <cmath>

#include "audio/Audio.h"
#include "audio/AudioGroup.h"
#include "audio/AudioHooks.h"
#include "audio/OggAudio.h"
#include "audio/SoundEngine.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"

namespace {

// Starts, steals, adjusts and stops voices, each tied by its channel number to one mixer source.
// Audio_PlaySimpleSound takes a voice from Audio_AllocVoice, sets up its source and lets
// Audio_StartVoice feed it from the Ogg decoder or a library buffer. Many calls accept either an
// instance id, meaning one voice, or a sound id, meaning the sound itself or its voices.
// Audio_Tick has to run regularly: gain ramps advance and soft stops finish there. The tables of
// voices and sounds in g_Audio are the shared state.
bool Running() { return !Audio_Disabled && Audio_Enabled && g_Audio.sources != nullptr; }

bool IsOgg(const CSound* sound) { return Audio_IsOgg(sound); }

bool PlaysQueue(const CSoundInstance* v) { return Audio_IsQueueId(v->soundId); }

ALint SourceInt(const CSoundInstance* v, ALenum parameter)
{
    ALint value = 0;
    alGetSourcei(Audio_VoiceSource(v), parameter, &value);
    return value;
}

ALint SourceState(const CSoundInstance* v) { return SourceInt(v, AL_SOURCE_STATE); }

}  // namespace

bool Audio_VoicePlays(const CSoundInstance* v)
{
    if (!v->active || Audio_GetSound(v->soundId) == nullptr) return false;
    if (v->oggVoice) return true;
    const ALint state = SourceState(v);
    return state == AL_PLAYING || state == AL_PAUSED;
}

namespace {

bool VoicePlays(const CSoundInstance* v) { return Audio_VoicePlays(v); }

// Voice gain x the sound's gain (1 when it is gone) x the emitter's gain.
float CombinedGain(const CSoundInstance* v)
{
    const CSound* sound = Audio_GetSound(v->soundId);
    float gain = v->gain * (sound != nullptr ? sound->gain : 1.0f);
    if (v->emitter != nullptr) gain *= v->emitter->gain;
    return gain;
}

void SendGain(const CSoundInstance* v)
{
    if (v->channel >= 0) alSourcef(Audio_VoiceSource(v), AL_GAIN, CombinedGain(v));
}

// Undoes both ends of the link. The emitter's slot is set to null and its voiceCount stays, so
// whoever walks an emitter's voices has to expect gaps.
void LeaveEmitter(CSoundInstance* v)
{
    CAudioEmitter* e = v->emitter;
    v->emitter = nullptr;
    if (e == nullptr) return;
    for (int32_t i = 0; i < e->voiceCount; ++i)
        if (e->voices[i] == v) e->voices[i] = nullptr;
}

// One step of a gain ramp at the tick's "now".
void StepRamp(float& gain, AudioGainRamp& ramp)
{
    if (ramp.endTime <= 0) return;
    const int64_t now = g_Audio.now;
    // Only a time past the end finishes the ramp; exactly at the end the fraction is 1 and gives
    // the target as well. An endTime of 0 marks that no ramp runs.
    if (now > ramp.endTime) {
        gain = ramp.targetGain;
        ramp.endTime = 0;
        return;
    }
    // A ramp from 0.2 to 1.0 over 1,000,000 microseconds stands at 0.25 x 0.8 + 0.2 = 0.4 after
    // 250,000. Start and end differ, since Audio_SoundGain makes no ramp for 0 milliseconds; equal
    // ones would divide by zero.
    const float f =
        static_cast<float>(static_cast<double>(now - ramp.startTime) / static_cast<double>(ramp.endTime - ramp.startTime));
    gain = f * (ramp.targetGain - ramp.startGain) + ramp.startGain;
}

void StepSoundRamps(CSound** table, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        CSound* s = table[i];
        if (s != nullptr) StepRamp(s->gain, s->ramp);
    }
}

// The channel equals the index in g_Audio.voices and picks the voice's source, so voices are
// reused in place and not taken out singly. The table grows from 16 by doubling; it holds
// pointers, so growth does not move the voices themselves. The caller checks voiceLimit.
CSoundInstance* NewVoice(float priority)
{
    if (g_Audio.voiceCount == g_Audio.voiceCapacity) {
        const int32_t capacity = g_Audio.voiceCapacity > 0 ? g_Audio.voiceCapacity * 2 : 16;
        g_Audio.voices = static_cast<CSoundInstance**>(
            QV_REALLOC(g_Audio.voices, sizeof(CSoundInstance*) * static_cast<size_t>(capacity)));
        g_Audio.voiceCapacity = capacity;
    }
    auto* v = new CSoundInstance;
    v->channel = g_Audio.voiceCount;
    v->priority = priority;
    v->listenerMask = g_Audio.defaultListenerMask;
    g_Audio.voices[g_Audio.voiceCount++] = v;
    return v;
}

// Visits inactive and stopping voices too, because a voice keeps its soundId when it is released;
// callbacks do their own tests.
template <typename Each>
void ForVoicesOf(int32_t soundId, Each each)
{
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i)
        if (g_Audio.voices[i]->soundId == soundId) each(g_Audio.voices[i]);
}

}  // namespace

// A softly stopped voice is no longer found, so its instance id is dead for callers although the
// source runs on muted until Audio_Tick cuts it.
CSoundInstance* Audio_FindVoice(int32_t instanceId)
{
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        CSoundInstance* v = g_Audio.voices[i];
        if (v->active && !v->stopping && v->instanceId == instanceId) return v;
    }
    return nullptr;
}

CSoundInstance* Audio_FindVoiceOfSound(int32_t soundId)
{
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        CSoundInstance* v = g_Audio.voices[i];
        if (!v->stopping && v->soundId == soundId) return v;
    }
    return nullptr;
}

// Tries the voice a singleVoice sound already has, then an idle or finished one, a new one below
// voiceLimit, and last a stolen one. Null when the sound is gone or no voice ranks low enough. The
// caller has to set the voice up, as it may carry the values of an earlier sound.
CSoundInstance* Audio_AllocVoice(int32_t soundId, float priority)
{
    const CSound* sound = Audio_GetSound(soundId);
    if (sound == nullptr) return nullptr;
    const bool ogg = IsOgg(sound);
    if (sound->singleVoice) {
        if (CSoundInstance* v = Audio_FindVoiceOfSound(soundId)) return v;
    }
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        CSoundInstance* v = g_Audio.voices[i];
        if (PlaysQueue(v) && SourceInt(v, AL_BUFFERS_QUEUED) > 0) continue;
        if (!v->active) return v;
        if (!v->oggVoice) {
            const ALint state = SourceState(v);
            // A sound that ran to its end leaves its voice active; that is noticed here and the
            // voice released.
            if (state == AL_STOPPED || state == AL_INITIAL) {
                Audio_ReleaseVoice(v);
                return v;
            }
        } else if (v->stopRequested && ogg && !v->stopping) {
            // The decoder may still be letting go of the stopped sound, so only another Ogg sound
            // may take the voice. Audio_ReleaseVoice has not run for it yet, so the emitter link
            // is cut here.
            LeaveEmitter(v);
            return v;
        }
    }
    if (g_Audio.voiceCount < g_Audio.voiceLimit) return NewVoice(priority);
    // Steal the voice of the lowest priority below the new sound's (the earliest of equals);
    // an Ogg voice only for an Ogg sound.
    CSoundInstance* chosen = nullptr;
    // Starting from the new sound's priority means an equal one is not stolen. With 10 against
    // voices of 5, 3 and 3 the second goes; against 10s only, none. Softly stopped voices go
    // first, as Audio_StopVoice gives them -1e9.
    float lowest = priority;
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        CSoundInstance* v = g_Audio.voices[i];
        if (v->priority < lowest && (!v->oggVoice || ogg)) {
            lowest = v->priority;
            chosen = v;
        }
    }
    if (chosen != nullptr) Audio_StopVoice(chosen, true);
    return chosen;
}

// Returns the new instance id, 0 for a sound id without a sound, and -1 when audio is off, the
// group is not loaded, no voice can be had or a singleVoice sound is already playing.
int32_t Audio_PlaySimpleSound(int32_t soundId, double priority, int32_t loop)
{
    if (!Running()) return -1;
    CSound* sound = Audio_GetSound(soundId);
    if (sound == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return -1;
    }
    CSoundInstance* v = Audio_AllocVoice(soundId, static_cast<float>(priority));
    if (v == nullptr) return -1;
    const ALuint source = Audio_VoiceSource(v);
    if (sound->singleVoice && SourceState(v) == AL_PLAYING) return -1;
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error before playing sample %d\n", soundId);
    // A fresh id cuts off whoever still holds the id of the voice's earlier sound.
    v->instanceId = g_Audio.nextInstanceId++;
    v->soundId = soundId;
    v->gain = 1.0f;
    v->ramp = AudioGainRamp{};
    v->listenerMask = g_Audio.defaultListenerMask;
    v->looping = loop > 0;
    v->priority = static_cast<float>(priority);
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    // Relative to the listener with an offset of zero puts the sound at the listener, undoing any
    // position left from an earlier use of the source.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    Audio_StartVoice(sound, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing simple sound %d\n", soundId);
    return v->instanceId;
}

// Expects looping and listenerMask to be set in the voice already. Only a start that worked marks
// it active; otherwise it leaves its emitter. A singleVoice sound gets no buffer here, its source
// is only set playing.
bool Audio_StartVoice(CSound* sound, CSoundInstance* v)
{
    const bool ogg = IsOgg(sound);
    const ALuint source = Audio_VoiceSource(v);
    bool started = false;
    if (sound->singleVoice) {
        alSourcePlay(source);
        started = true;
    } else if (ogg) {
        if (sound->streamed) Audio_ResolveStreamPath(sound);
        started = g_OggAudio.PlaySound(v->channel, sound, v->looping != 0, sound->startOffset, v->listenerMask, -1) != -1;
    } else if (sound->libraryBuffer > 0) {
        const ALuint buffer = static_cast<ALuint>(sound->libraryBuffer);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alBufferName(buffer, sound->fileName);
        if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error setting sample buffer\n");
        alSourcei(source, AL_LOOPING, v->looping ? 1 : 0);
        alPlayMask(v->listenerMask);
        alSourcePlay(source);
        // After the play, which starts a stopped source from its first frame.
        if (sound->startOffset > 0) {
            alSourcef(source, AL_SEC_OFFSET, sound->startOffset);
            Audio_CheckError("set track position offset failed");
        }
        started = true;
    }
    if (started) {
        // A voice taken over from a stopped Ogg sound still carries the request, which would make
        // OggTrackPos answer 0.
        v->stopRequested = 0;
        v->oggVoice = ogg;
        v->active = 1;
    } else {
        LeaveEmitter(v);
    }
    return started;
}

// A soft stop mutes the source and leaves the cutting to Audio_Tick; an immediate one stops the
// source and releases the voice now, except for Ogg. Queue voices pass even when inactive, so an
// immediate stop still deals with their queue.
void Audio_StopVoice(CSoundInstance* v, bool immediate)
{
    if (v == nullptr || (!v->active && !PlaysQueue(v))) return;
    if (immediate) {
        v->stopRequested = 1;
        if (v->oggVoice) {
            // It stays active until its decoder lets go (the Ogg step releases it).
            g_OggAudio.Stop(v->channel);
            return;
        }
        alSourceStop(Audio_VoiceSource(v));
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) DebugConsole->Output("Error stopping sound %d error code %d\n", v->soundId, error);
        Audio_ReleaseVoice(v);
        return;
    }
    // A second soft stop must not set the count back to 1, or repeated calls would put off the
    // end.
    if (v->stopping) return;
    // Audio_Tick counts this up: 2 on the next tick, 3 on the one after, where it stops the voice
    // for good.
    v->stopping = 1;
    v->gain = 0.0f;
    v->priority = -1e9f;
    alSourcef(Audio_VoiceSource(v), AL_GAIN, 0.0f);
}

void Audio_ReleaseVoice(CSoundInstance* v)
{
    v->active = 0;
    v->stopping = 0;
    v->stopRequested = 0;
    LeaveEmitter(v);
    // Has to come before the source's buffer is cleared below, as that would empty the source's
    // queue.
    if (PlaysQueue(v)) Audio_ProcessQueue(v, v->soundId, true);
    alSourcei(Audio_VoiceSource(v), AL_BUFFER, 0);
}

void Audio_StopSound(int32_t id)
{
    if (!Running()) return;
    if (Audio_IsInstanceId(id)) {
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    ForVoicesOf(id, [](CSoundInstance* v) {
        if (!v->stopRequested) Audio_StopVoice(v, false);
    });
}

void Audio_StopAll(bool immediate)
{
    if (Audio_Disabled || g_Audio.sources == nullptr) return;
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) Audio_StopVoice(g_Audio.voices[i], immediate);
    // At game end and before a new game's sounds come the data they play may go: the decoders
    // and sync groups let go of it first.
    if (immediate) g_OggAudio.StopAndWait();
}

// The voice stays active, so a paused sound still counts as playing in Audio_IsPlaying and keeps
// its group's data in memory.
void Audio_PauseVoice(CSoundInstance* v)
{
    if (v == nullptr || !v->active || Audio_GetSound(v->soundId) == nullptr) return;
    const ALuint source = Audio_VoiceSource(v);
    if (SourceState(v) != AL_PLAYING) return;
    alSourcePause(source);
    if (v->oggVoice) return;
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("Error pausing sound %d error code %d\n", v->soundId, error);
}

void Audio_ResumeVoice(CSoundInstance* v)
{
    if (v == nullptr) return;
    const ALuint source = Audio_VoiceSource(v);
    if (SourceState(v) != AL_PAUSED) return;
    if (!v->oggVoice) alPlayMask(v->listenerMask);
    alSourcePlay(source);
    if (v->oggVoice) return;
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("Error resuming sound %d error code %d\n", v->soundId, error);
}

void Audio_PauseSound(int32_t id)
{
    if (!Running()) return;
    if (Audio_IsInstanceId(id)) Audio_PauseVoice(Audio_FindVoice(id));
    else ForVoicesOf(id, Audio_PauseVoice);
}

void Audio_ResumeSound(int32_t id)
{
    if (!Running()) return;
    if (Audio_IsInstanceId(id)) Audio_ResumeVoice(Audio_FindVoice(id));
    else ForVoicesOf(id, Audio_ResumeVoice);
}

void Audio_PauseAll()
{
    if (!Running()) return;
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i)
        if (g_Audio.voices[i]->active) Audio_PauseVoice(g_Audio.voices[i]);
}

// Also resumes voices that were paused one by one, as nothing here records who paused them.
void Audio_ResumeAll()
{
    if (!Running()) return;
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i)
        if (g_Audio.voices[i]->active) Audio_ResumeVoice(g_Audio.voices[i]);
}

void Audio_SoundGain(int32_t id, float gain, int32_t milliseconds)
{
    if (!Running()) return;
    // Written this way round so that a NaN becomes 0 too.
    if (!(gain >= 0.0f)) gain = 0.0f;
    CSoundInstance* voice = nullptr;
    CSound* sound = nullptr;
    if (Audio_IsInstanceId(id)) {
        if ((voice = Audio_FindVoice(id)) == nullptr) return;
    } else if ((sound = Audio_GetSound(id)) == nullptr) {
        return;
    }
    float& current = voice != nullptr ? voice->gain : sound->gain;
    AudioGainRamp& ramp = voice != nullptr ? voice->ramp : sound->ramp;
    if (milliseconds != 0) {
        // Reads the clock itself, as g_Audio.now is only as fresh as the last tick. The ramp
        // starts at the gain reached so far, even in the middle of another ramp; 500 milliseconds
        // put its end 500,000 microseconds later.
        const int64_t now = g_AudioHooks.clock();
        ramp = AudioGainRamp{current, gain, now, now + static_cast<int64_t>(milliseconds) * 1000};
        return;
    }
    // With a ramp running the call goes on even for an equal gain, because the ramp has to be
    // cancelled.
    if (gain == current && ramp.endTime == 0) return;
    current = gain;
    ramp.endTime = 0;
    if (voice != nullptr) {
        if (voice->active && !voice->stopping) SendGain(voice);
        return;
    }
    ForVoicesOf(id, [](CSoundInstance* v) {
        if (v->active && !v->stopping) SendGain(v);
    });
}

float Audio_GetSoundGain(int32_t id)
{
    if (!Running()) return 0.0f;
    if (Audio_IsInstanceId(id)) {
        const CSoundInstance* v = Audio_FindVoice(id);
        return v != nullptr ? v->gain : 0.0f;
    }
    const CSound* sound = Audio_GetSound(id);
    return sound != nullptr ? sound->gain : 0.0f;
}

void Audio_SoundPitch(int32_t id, float pitch)
{
    if (!Running()) return;
    // Holds the pitch between about 1/256 and 256; a NaN ends at the lower bound.
    if (!(pitch >= 0.0039f)) pitch = 0.0039f;
    if (pitch > 256.0f) pitch = 256.0f;
    if (Audio_IsInstanceId(id)) {
        CSoundInstance* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        v->pitch = pitch;
        alSourcef(Audio_VoiceSource(v), AL_PITCH, pitch);
        return;
    }
    CSound* sound = Audio_GetSound(id);
    if (sound == nullptr) return;
    sound->pitch = pitch;
    ForVoicesOf(id, [pitch](CSoundInstance* v) {
        if (!v->active || v->stopping) return;
        alSourcef(Audio_VoiceSource(v), AL_PITCH, v->emitter != nullptr ? pitch * v->emitter->pitch : pitch);
    });
}

float Audio_GetSoundPitch(int32_t id)
{
    if (!Running()) return 1.0f;
    if (Audio_IsInstanceId(id)) {
        const CSoundInstance* v = Audio_FindVoice(id);
        return v != nullptr ? v->pitch : 1.0f;
    }
    const CSound* sound = Audio_GetSound(id);
    return sound != nullptr ? sound->pitch : 1.0f;
}

// In seconds; -1 when audio is off, the instance or sound is gone, or the buffer gives no usable
// format. A length once found is kept in the sound and returned directly afterwards.
float Audio_SoundLength(int32_t id)
{
    if (!Running()) return -1.0f;
    if (Audio_IsInstanceId(id)) {
        const CSoundInstance* v = Audio_FindVoice(id);
        id = v != nullptr ? v->soundId : -1;
    }
    CSound* sound = Audio_GetSound(id);
    if (sound == nullptr) return -1.0f;
    if (sound->length > 0) return sound->length;
    if (IsOgg(sound)) {
        COggAudio::SoundInfo(sound);
        return sound->length;
    }
    if (sound->libraryBuffer <= 0) return sound->length;
    const ALuint buffer = static_cast<ALuint>(sound->libraryBuffer);
    ALint size = 0, bits = 0, channels = 0, frequency = 0;
    alGetBufferi(buffer, AL_SIZE, &size);
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_FREQUENCY, &frequency);
    if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
    // 176,400 bytes in 2 channels of 16 bits are 176,400 / 2 / 2 = 44,100 frames, one second at
    // 44,100 Hz.
    const uint32_t frames = (static_cast<uint32_t>(size) / static_cast<uint32_t>(channels)) / (static_cast<uint32_t>(bits) / 8u);
    sound->length = static_cast<float>(frames) / static_cast<float>(frequency);
    return sound->length;
}

namespace {

// The position of an Ogg voice: the chunks its decoder has seen played, the processed buffers and
// the offset in the current one, after the position it started or was sought at.
float OggTrackPos(const CSoundInstance* v)
{
    if (v->stopRequested) return 0.0f;
    CSound* sound = Audio_GetSound(v->soundId);
    if (sound == nullptr) return 0.0f;
    if (sound->sampleRate <= 0) COggAudio::SoundInfo(sound);
    if (sound->sampleRate <= 0) return 0.0f;
    ALfloat offset = 0.0f;
    ALint processed = 0;
    alGetSourcef(Audio_VoiceSource(v), AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(Audio_VoiceSource(v), AL_BUFFERS_PROCESSED, &processed);
    Audio_CheckError("Audio_GetTrackPos");
    int32_t consumed = 0;
    float start = 0.0f;
    if (!g_OggAudio.ChannelPosition(v->channel, &consumed, &start)) return 0.0f;
    // Samples are counted as 2 bytes per channel, so a stereo frame is 4 bytes; an unknown channel
    // count is taken as mono.
    const int32_t frameBytes = (sound->channels > 0 ? sound->channels : 1) * 2;
    // If a chunk held 4,000 frames, 3 consumed and 1 processed chunk with an offset of 500 would
    // make 16,500 frames, or 0.75 seconds at 22,000 Hz, added to the start position.
    const double position = static_cast<double>(consumed + processed) * (kOggChunkBytes / frameBytes) + offset;
    float seconds = static_cast<float>(position / sound->sampleRate) + start;
    // In a sound of 10 seconds, 23.5 becomes 3.5 when looping and 10 when not.
    if (sound->length > 0 && seconds > sound->length)
        seconds = v->looping ? std::fmod(seconds, sound->length) : sound->length;
    return seconds;
}

}  // namespace

// An instance or queue id gives the position of its voice; a plain sound id gives the offset at
// which its next voice will start.
float Audio_GetTrackPos(int32_t id)
{
    if (!Running()) return 0.0f;
    const CSoundInstance* v = nullptr;
    if (Audio_IsInstanceId(id)) {
        v = Audio_FindVoice(id);
    } else if (id >= kAudioQueueBase && id < kAudioStreamBase) {
        const CSound* queue = Audio_GetSound(id);
        v = queue != nullptr ? queue->queueVoice : nullptr;
    } else if (id >= 0) {
        const CSound* sound = Audio_GetSound(id);
        return sound != nullptr ? sound->startOffset : 0.0f;
    }
    if (v == nullptr) return 0.0f;
    if (v->oggVoice) return OggTrackPos(v);
    ALfloat seconds = 0.0f;
    alGetSourcef(Audio_VoiceSource(v), AL_SEC_OFFSET, &seconds);
    return seconds;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    if (!Running()) return;
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (id >= kAudioQueueBase && id < kAudioStreamBase) {
        DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (!Audio_IsInstanceId(id)) {
        CSound* sound = Audio_GetSound(id);
        // An offset at or past the end is ignored, and so is any offset while the length is
        // unknown, as none is below -1.
        if (sound != nullptr && seconds < Audio_SoundLength(id)) sound->startOffset = seconds;
        return;
    }
    CSoundInstance* v = Audio_FindVoice(id);
    if (v == nullptr) return;
    if (v->oggVoice) {
        g_OggAudio.Seek(v->channel, seconds);
        return;
    }
    if (SourceState(v) != AL_PLAYING) return;
    alSourcef(Audio_VoiceSource(v), AL_SEC_OFFSET, seconds);
    Audio_CheckError("Set track position failed");
}

bool Audio_IsPlaying(int32_t id)
{
    if (!Running()) return false;
    if (Audio_IsInstanceId(id)) {
        const CSoundInstance* v = Audio_FindVoice(id);
        return v != nullptr && VoicePlays(v);
    }
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        const CSoundInstance* v = g_Audio.voices[i];
        if (v->soundId == id && !v->stopping && VoicePlays(v)) return true;
    }
    return false;
}

// For a sound id one paused voice is enough, even while others of the sound play.
bool Audio_IsPaused(int32_t id)
{
    if (!Running()) return false;
    if (Audio_IsInstanceId(id)) {
        const CSoundInstance* v = Audio_FindVoice(id);
        return v != nullptr && SourceState(v) == AL_PAUSED;
    }
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        const CSoundInstance* v = g_Audio.voices[i];
        if (v->soundId == id && v->active && SourceState(v) == AL_PAUSED) return true;
    }
    return false;
}

// Drops the voices and sources and builds new sources, so instance ids handed out before stop
// working. An unchanged count returns first and disturbs nothing.
void Audio_SetChannelCount(int32_t n)
{
    if (!Running()) return;
    int64_t count = n < 2 ? 2 : n;
    count += count % 4;
    if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
    if (count == g_Audio.channelCount) return;
    DebugConsole->Output("Audio setting channel count to %d\n", static_cast<int32_t>(count));
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
    for (int32_t i = 0; i < g_Audio.channelCount; ++i) alSourcei(g_Audio.sources[i], AL_BUFFER, 0);
    alDeleteSources(g_Audio.channelCount, g_Audio.sources);
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        // The emitter must not keep a pointer to the voice deleted next.
        LeaveEmitter(g_Audio.voices[i]);
        delete g_Audio.voices[i];
    }
    g_Audio.voiceCount = 0;
    Audio_CreateSources(static_cast<int32_t>(count));
}

// The time is read once, so all ramps of a tick agree on it. The group poll comes before the voice
// loop, so data of a voice cut in this tick is freed on a later one. Sound ramps come before it
// too, so their new gains go out in the same tick.
void Audio_Tick()
{
    if (!Running()) return;
    if (KXOpenAL_GetLastMixTime() == 0) KXOpenAL_SetLastMixTime(g_AudioHooks.clock());
    g_Audio.now = g_AudioHooks.clock();
    KXOpenAL_SetFrameTime(g_Audio.now);
    AudioGroup_Poll();
    if (const CAudioListener* l = g_Audio.listener) {
        alListener3f(AL_POSITION, l->position[0], l->position[1], l->position[2]);
        if (const ALenum e = alGetError()) DebugConsole->Output("Error setting listener position %d\n", e);
        alListener3f(AL_VELOCITY, l->velocity[0], l->velocity[1], l->velocity[2]);
        if (const ALenum e = alGetError()) DebugConsole->Output("Error setting listener velocity %d\n", e);
        const ALfloat orientation[6] = {l->lookAt[0], l->lookAt[1], l->lookAt[2], l->up[0], l->up[1], l->up[2]};
        alListenerfv(AL_ORIENTATION, orientation);
        if (const ALenum e = alGetError()) DebugConsole->Output("Error setting listener orientation %d\n", e);
    }
    Audio_CheckError("Audio_Tick Start");
    g_OggAudio.Tick();
    StepSoundRamps(g_Audio.sounds, g_Audio.soundCount);
    StepSoundRamps(g_Audio.bufferSounds, g_Audio.bufferSoundCount);
    StepSoundRamps(g_Audio.queues, g_Audio.queueCount);
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        CSoundInstance* v = g_Audio.voices[i];
        if (!v->active) continue;
        if (v->stopping) {
            ++v->stopping;
            // An Ogg voice can stay active after the stop at 3 and so get here; back at 0,
            // Audio_AllocVoice may hand it to another Ogg sound while its decoder lets go.
            if (v->stopping > 3) v->stopping = 0;
            else if (v->stopping == 3) Audio_StopVoice(v, true);
            // Skipping the ramp keeps a voice muted that was stopped in the middle of one.
            continue;
        }
        StepRamp(v->gain, v->ramp);
        SendGain(v);
    }
    Audio_UpdateEmitters();
    Audio_ProcessRecording();
    Audio_ProcessQueues();
    Audio_CheckError("Audio_Tick End");
}
