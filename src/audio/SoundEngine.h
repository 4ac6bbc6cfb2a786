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

// A point in the world that sounds play on; its id is its slot in the emitter table (slots are
// never freed, only deactivated).
struct CAudioEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    uint8_t active = 0;
    float falloffReference = 100.0f;
    float falloffMaximum = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    CSoundInstance** voices = nullptr;  // an entry may be null or an inactive voice
    int32_t voiceCount = 0;
    int32_t voiceCapacity = 0;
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
// Asynchronous events through the hooks: the map (and the buffer) are destroyed after the
// event, or at once when nothing takes it.
void Audio_PostMapEvent(int32_t map, int32_t event);
void Audio_PostMapEventWithBuffer(int32_t map, int32_t buffer, int32_t event);
// A new map of pairs (keys[i] -> strings[i] when given, else reals[i]); -1 when none is made.
int32_t Audio_NewMap(int count, const char* const* keys, const double* reals, const char* const* strings);
// Logs a pending library error with the label of the step ("OpenAL error: %d (%s)\n"); answers
// the error (0 when none).
ALenum Audio_CheckError(const char* label);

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
// A voice plays when it is active, its sound exists, and it is an Ogg voice or its source is
// playing or paused.
bool Audio_VoicePlays(const CSoundInstance* voice);
inline bool Audio_IsOgg(const CSound* sound) { return sound->streamed || sound->compressed; }
inline bool Audio_IsQueueId(int32_t id) { return id >= kAudioQueueBase && id < kAudioStreamBase; }
// A streamed sound's file path, resolved against the game folder once; false when the file is
// not there (the path stays unknown).
bool Audio_ResolveStreamPath(CSound* sound);

// ---- emitters and the listener ----

int32_t Audio_CreateEmitter();
void Audio_EmitterFree(int32_t id);
bool Audio_EmitterExists(int32_t id);
int32_t Audio_EmitterCount();
void Audio_EmitterPosition(int32_t id, float x, float y, float z);
void Audio_EmitterVelocity(int32_t id, float vx, float vy, float vz);
void Audio_EmitterGain(int32_t id, float gain);
void Audio_EmitterPitch(int32_t id, float pitch);
void Audio_EmitterFalloff(int32_t id, float reference, float maximum, float factor);
void Audio_EmitterSetListenerMask(int32_t id, int32_t mask);
float Audio_EmitterGetGain(int32_t id);
float Audio_EmitterGetPitch(int32_t id);
// Component 0 to 2: x, y, z; 3 to 5: vx, vy, vz.
float Audio_EmitterGetComponent(int32_t id, int component);
int32_t Audio_EmitterGetListenerMask(int32_t id);
// audio_play_sound_on and audio_play_sound_at.
int32_t Audio_PlaySound(int32_t emitter, int32_t soundId, int32_t loop, double priority);
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float reference, float maximum, float factor,
                          int32_t loop, double priority);
// Listener index 0 only (the others change nothing).
void Audio_ListenerPosition(int32_t index, float x, float y, float z);
void Audio_ListenerVelocity(int32_t index, float vx, float vy, float vz);
void Audio_ListenerOrientation(int32_t index, float lx, float ly, float lz, float ux, float uy, float uz);
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
int32_t Audio_GetListenerData(int32_t index);
int32_t Audio_GetListenerInfo(int32_t index);
int32_t Audio_GetListenerCount();
int32_t Audio_GetListenerMask();
void Audio_SetListenerMask(int32_t mask);
void Audio_SetFalloffModel(int32_t index);
// The library model of the stored index; -1 (logged) for an unknown one.
int32_t Audio_GetFalloffModel();
void Audio_SoundSetListenerMask(int32_t instanceId, int32_t mask);
int32_t Audio_SoundGetListenerMask(int32_t instanceId);
// Step 8 of the audio tick: voices follow their emitters, and voices that ended leave them.
void Audio_UpdateEmitters();
// Joins a voice to the emitter's list (the first free entry, else appended).
void Audio_EmitterAddVoice(CAudioEmitter* emitter, CSoundInstance* voice);
void Audio_FreeEmitters();

// ---- buffer sounds, play queues, streams and recording ----

int32_t Audio_CreateBufferSound(int32_t bufferId, int32_t type, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t type, int32_t rate, int32_t channels);
int32_t Audio_QueueSound(int32_t queue, int32_t bufferId, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t queue);
void Audio_ProcessQueue(CSoundInstance* voice, int32_t queueId, bool shutDown);
// Step 10 of the audio tick.
void Audio_ProcessQueues();
int32_t Audio_CreateStream(const char* name);
int32_t Audio_DestroyStream(int32_t id);
int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t index);
int32_t Audio_StartRecording(int32_t index);
int32_t Audio_StopRecording(int32_t slot);
// Step 9 of the audio tick.
void Audio_ProcessRecording();
// Closes every recording and empties the recorder list (shut-down).
void Audio_FreeRecorders();
// Frees the record of a buffer sound, queue or stream (its library buffer with it).
void Audio_FreeSoundRecord(CSound* sound);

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
    CAudioEmitter** emitters = nullptr;
    int32_t emitterCount = 0;
    int32_t falloffModel = 0;  // the index of the falloff table
    int32_t nextInstanceId = kAudioInstanceBase + 1;  // never reset
    int64_t now = 0;
};
extern AudioEngineState g_Audio;

// The library source of a voice.
inline ALuint Audio_VoiceSource(const CSoundInstance* voice) { return g_Audio.sources[voice->channel]; }
