// Ogg Vorbis sounds: decoded whole when they are prepared, or decoded while they play by a pool of
// four decoding threads (source n is served by thread n mod 4 as its channel n div 4), and sync
// groups, each a thread of its own mixing up to 32 Ogg sounds in step into one library source.
// The main thread only posts commands; the threads decode 16384-byte chunks into library buffers
// queued on the sources, two in flight per source.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/al/KXOpenAL.h"

struct CSound;
struct COggThread;
struct COggSyncGroup;

constexpr int32_t kOggChunkBytes = 16384;

class COggAudio {
public:
    // The pool over the engine's sources (the threads start on first use).
    void Init(int32_t threads, int32_t sources);
    // Starts a sound on the decoder channel of the source (or, with a sync group id, in the
    // group's next slot); the channel or slot number, -1 when the sound cannot play.
    int32_t PlaySound(int32_t source, CSound* sound, bool loop, float startOffset, int32_t listenerMask, int32_t group);
    void Stop(int32_t source);
    void Seek(int32_t source, float seconds);
    void Pause(int32_t source);
    void Resume(int32_t source);
    // The Ogg step of the audio tick: errors printed, finished voices released, destroyed streams
    // freed, sync groups whose thread ended destroyed.
    void Tick();
    // Every thread and sync group stopped and freed.
    void Shutdown();
    // Every sync group stopped, then waits (a second at most) until no decoder reads a sound any
    // more: after an immediate stop of everything the sounds' data may go.
    void StopAndWait();

    // The decoder channel of a source: false when its thread does not run.
    bool ChannelPosition(int32_t source, int32_t* consumedChunks, float* startOffset);
    // A busy channel or sync slot decodes the sound, or a sound of the group.
    bool SoundInUse(const CSound* sound);
    bool GroupInUse(int32_t group);

    int32_t CreateSyncGroup(bool looping);
    void DestroySyncGroup(int32_t id);
    int32_t PlayInSyncGroup(int32_t id, int32_t soundId);
    void StartSyncGroup(int32_t id);
    void StopSyncGroup(int32_t id);
    void PauseSyncGroup(int32_t id);
    void ResumeSyncGroup(int32_t id);
    bool SyncGroupIsPlaying(int32_t id);
    float SyncGroupTrackPos(int32_t id);
    void SyncGroupDebug(int32_t id);
    // Underruns of a group's source ("fails"), -1 for an invalid id.
    int32_t SyncGroupFails(int32_t id);
    // The source a decoding thread's channel feeds, 0 when the thread does not run.
    ALuint ChannelSource(int32_t thread, int32_t channel);
    // The library source a sync group mixes into, 0 for an invalid id.
    ALuint SyncGroupSource(int32_t id);
    int32_t SyncGroupCount() const { return syncUsed; }
    // Learns an Ogg sound's length, rate, channels and frames by opening its stream once.
    static void SoundInfo(CSound* sound);

    int32_t threadCount = 4;
    int32_t channelTotal = 0;
    int32_t sourceCount = 0;
    int32_t debugGroup = 0;
    COggThread** threads = nullptr;
    COggSyncGroup** syncGroups = nullptr;
    int32_t syncCapacity = 0;
    int32_t syncUsed = 0;

private:
    COggThread* ThreadOf(int32_t source, bool create);
    COggSyncGroup* Group(int32_t id);
};

extern COggAudio g_OggAudio;

// Decodes a decode-at-load sound's whole stream into a new library buffer; 0 when it does not
// open or decode (the reason is logged).
ALuint DecompressOgg(CSound* sound);
// The sync-group view of the debug overlay (through the library's debug drawing).
void Audio_SyncGroupDebugDraw();
