// The sound engine's catalogue and its voices: sound assets from the game data, the audio ids
// that scripts use, and the playing sound instances (voices), each bound to the library source of
// its own index.
#pragma once

#include <cstdint>

#include "audio/al/KXOpenAL.h"

// One integer space of audio ids.
constexpr int32_t kAudioBufferSoundBase = 100000;
constexpr int32_t kAudioQueueBase = 200000;
constexpr int32_t kAudioStreamBase = 300000;
constexpr int32_t kAudioInstanceBase = 400000;

inline bool Audio_IsInstanceId(int32_t id) { return id >= kAudioInstanceBase; }

struct CSoundInstance;

// A gain moving in a straight line over time, on the program clock in microseconds.
struct AudioGainRamp {
    float startGain = 0.0f;
    float targetGain = 0.0f;
    int64_t startTime = 0;
    int64_t endTime = 0;  // 0: no ramp
};

// A sound asset, buffer sound, play queue or stream.
struct CSound {
    char* fileName = nullptr;  // owned
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* audioEntry = nullptr;  // the entry in an AUDO chunk: a u32 length, then the data
    uint32_t audioLength = 0;             // the entry's length, checked against its file
    int32_t sourceBufferId = -1;
    int32_t audioIndex = 0;
    int32_t libraryBuffer = 0;  // the library's buffer name; 0 (or -1) when none
    AudioGainRamp ramp;
    uint8_t streamed = 0;
    uint8_t compressed = 0;
    uint8_t decodeAtLoad = 0;
    uint8_t destroyed = 0;
    const uint8_t* compressedData = nullptr;
    int32_t compressedLength = 0;
    char* streamPath = nullptr;  // owned
    float length = -1.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;
    float startOffset = 0.0f;
    int32_t group = 0;
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;
    CSoundInstance* queueVoice = nullptr;
    uint8_t singleVoice = 0;
};

// Emitters are not built yet: a voice keeps the pointer and its gain and pitch count.
struct CAudioEmitter {
    float gain = 1.0f;
    float pitch = 1.0f;
};

// A voice: one playing (or finished, or idle) sound.
struct CSoundInstance {
    uint8_t looping = 0;
    uint8_t active = 0;
    int32_t stopping = 0;  // 1 to 3: frames of a soft stop
    uint8_t oggVoice = 0;
    uint8_t stopRequested = 0;
    int32_t channel = -1;
    int32_t instanceId = 0;
    int32_t soundId = -1;
    float priority = 0.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    int32_t syncGroup = -1;
    int32_t listenerMask = 1;
    AudioGainRamp ramp;
    CAudioEmitter* emitter = nullptr;
};

// The listener record (its position, velocity and orientation go to the library every tick).
struct CAudioListener {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float lookAt[3] = {0, 0, 1};
    float up[3] = {0, 1, 0};
    float gain = 1.0f;
};

// ---- the catalogue ----

// Prepares every asset of group 0 (after the groups learnt their sounds).
void Audio_Prepare();
// Prepares one asset's data for the group: WAVE data become a library buffer that points into
// the loaded file.
void Audio_PrepareSound(CSound* sound, int32_t group);
// (Re)creates n library sources; the voice limit becomes n.
void Audio_CreateSources(int32_t n);
// The record of an id (asset, buffer sound, queue or stream), or null.
CSound* Audio_GetSound(int32_t id);
bool Audio_Exists(int32_t id);
int32_t Audio_SoundNumber();
const char* Audio_SoundName(int32_t index);
int32_t Audio_FindSoundByName(const char* text);
// The asset's name ("<undefined>" when there is none); an instance id names its sound.
const char* Audio_GetName(int32_t id);
// Logs a pending library error with the label of the step ("OpenAL error: %d (%s)\n").
void Audio_CheckError(const char* label);

// ---- voices ----

CSoundInstance* Audio_AllocVoice(int32_t soundId, float priority);
// audio_play_sound: the new instance id, 0 for no sound, -1 when nothing could play.
int32_t Audio_PlaySimpleSound(int32_t soundId, double priority, int32_t loop);
bool Audio_StartVoice(CSound* sound, CSoundInstance* voice);
void Audio_StopVoice(CSoundInstance* voice, bool immediate);
void Audio_ReleaseVoice(CSoundInstance* voice);
// Soft-stops the instance, or every voice of the sound.
void Audio_StopSound(int32_t id);
void Audio_PauseVoice(CSoundInstance* voice);
void Audio_ResumeVoice(CSoundInstance* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
void Audio_SoundGain(int32_t id, float gain, int32_t milliseconds);
float Audio_GetSoundGain(int32_t id);
void Audio_SoundPitch(int32_t id, float pitch);
float Audio_GetSoundPitch(int32_t id);
float Audio_SoundLength(int32_t id);
float Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
void Audio_SetChannelCount(int32_t n);
CSoundInstance* Audio_FindVoice(int32_t instanceId);
CSoundInstance* Audio_FindVoiceOfSound(int32_t soundId);

// ---- engine state ----

struct AudioEngineState {
    CSound** sounds = nullptr;  // the sound table, by asset index
    char** soundNames = nullptr;
    int32_t soundCount = 0;
    CSound** bufferSounds = nullptr;
    int32_t bufferSoundCount = 0;
    CSound** queues = nullptr;
    int32_t queueCount = 0;
    CSound** streams = nullptr;
    int32_t streamCount = 0;
    CAudioListener* listener = nullptr;
    ALuint* sources = nullptr;  // a library source for each channel
    int32_t channelCount = 0;
    int32_t voiceLimit = 0;
    CSoundInstance** voices = nullptr;
    int32_t voiceCount = 0;
    int32_t voiceCapacity = 0;
    int32_t defaultListenerMask = 1;
    int32_t nextInstanceId = kAudioInstanceBase + 1;  // never reset
    int64_t now = 0;
};
extern AudioEngineState g_Audio;

// The library source of a voice.
inline ALuint Audio_VoiceSource(const CSoundInstance* voice) { return g_Audio.sources[voice->channel]; }
