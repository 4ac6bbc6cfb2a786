// Sounds that scripts make while the game runs: buffer sounds over the PCM bytes of a binary
// buffer, play queues that play such pieces back to back on one voice (each finished piece is an
// asynchronous event 74), streams of Ogg Vorbis files chosen at run time, and recording from the
// capture devices (captured samples reach the scripts in new buffers with event 73).
#include <cstring>
#include <string>

#include "audio/Audio.h"
#include "audio/OggAudio.h"
#include "audio/SoundEngine.h"
#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/Files.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"

namespace {

// Makes sounds from data that scripts supply at run time and gives each an id of its table's base
// plus a slot. A queued piece is itself a buffer sound: Audio_QueueSound makes it and hands its
// library buffer to the queue's voice, and Audio_ProcessQueue takes it back once played, frees it
// and posts the event. Streams hold just a path and leave the reading to the Ogg code. Recording
// keeps its own slots and moves captured samples into new buffers. Audio_ProcessQueues and
// Audio_ProcessRecording have to be called repeatedly for the events to arrive.
bool Running() { return !Audio_Disabled && Audio_Enabled && g_Audio.sources != nullptr; }

// Used to open the device, to measure how much has been captured and in the info map, so the three
// stay in step.
constexpr int32_t kCaptureRate = 16000;

// The first empty slot of a table, growing it by step slots when it is full.
int32_t TakeSlot(CSound**& table, int32_t& count, int32_t step)
{
    // Takes the lowest empty slot, so the id of a freed sound can come back for a new one.
    for (int32_t i = 0; i < count; ++i)
        if (table[i] == nullptr) return i;
    // The old count is the first new slot: a full table of 16 with step 16 grows to 32 and returns
    // 16.
    const int32_t slot = count;
    table = static_cast<CSound**>(QV_REALLOC(table, sizeof(CSound*) * static_cast<size_t>(count + step)));
    // The added slots have to be cleared by hand, since the table's users take null to mean empty.
    for (int32_t i = count; i < count + step; ++i) table[i] = nullptr;
    count += step;
    return slot;
}

// Value 1 is the stereo layout; Audio_CreateBufferSound makes one channel of 0 and 2 alike.
bool ValidLayout(int32_t channels) { return channels >= 0 && channels <= 2; }
bool ValidType(int32_t type) { return type == buffer_u8 || type == buffer_s16; }

CSound* QueueOf(int32_t id)
{
    const int32_t slot = id - kAudioQueueBase;
    // The upper bound keeps stream ids, which start right at kAudioStreamBase, out of the queue
    // table.
    return slot >= 0 && slot < g_Audio.queueCount && id < kAudioStreamBase ? g_Audio.queues[slot] : nullptr;
}

// The voice that plays the queue: the one it got, while that still plays it.
CSoundInstance* QueueVoice(int32_t queueId)
{
    CSound* q = QueueOf(queueId);
    if (q == nullptr || q->queueVoice == nullptr) return nullptr;
    // Voices are used again for other sounds, so the stored pointer counts only while the voice
    // still carries this queue's id. Otherwise it is dropped and the next piece gets a new voice.
    if (q->queueVoice->soundId != queueId) q->queueVoice = nullptr;
    return q->queueVoice;
}

// ---- recording ----

struct RecordingSlot {
    int32_t sampleRate = kCaptureRate;
    ALenum format = AL_FORMAT_MONO16;
    // The slot's own copy, because the list of recorder names is freed whenever the devices are
    // listed again.
    char* deviceName = nullptr;
    uint8_t recording = 0;
    ALCdevice* device = nullptr;
};

// The device list as last read by Audio_GetRecorderCount. Device indexes refer to it, so that call
// has to come before asking for info or starting a recording.
char** g_recorderNames = nullptr;
int32_t g_recorderCount = 0;
// The index in this table is the number that scripts use for a running recording.
RecordingSlot** g_recordings = nullptr;
int32_t g_recordingCount = 0;

void ClearRecorderList()
{
    for (int32_t i = 0; i < g_recorderCount; ++i) QV_FREE(g_recorderNames[i]);
    QV_FREE(g_recorderNames);
    g_recorderNames = nullptr;
    g_recorderCount = 0;
}

const char* RecorderName(int32_t index)
{
    return index >= 0 && index < g_recorderCount ? g_recorderNames[index] : nullptr;
}

// The slot is emptied, not removed, so the numbers of the other recordings stay valid. It must
// hold a recording, which the callers check.
void CloseRecording(int32_t slot)
{
    RecordingSlot* r = g_recordings[slot];
    alcCaptureStop(r->device);
    alcCaptureCloseDevice(r->device);
    QV_FREE(r->deviceName);
    delete r;
    g_recordings[slot] = nullptr;
}

}  // namespace

// ---- buffer sounds ----

int32_t Audio_CreateBufferSound(int32_t bufferId, int32_t type, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    if (!ValidType(type)) {
        VM_Error("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferId);
    if (buffer == nullptr) {
        DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferId);
        return -1;
    }
    const int32_t used = buffer->m_UsedSize;
    if (used <= 0) {
        DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferId);
        return -1;
    }
    // Rates outside 1000 to 48000 are clamped silently: 500 becomes 1000 and 96000 becomes 48000.
    if (rate < 1000) rate = 1000;
    if (rate > 48000) rate = 48000;
    if (!ValidLayout(channels)) {
        VM_Error("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (offset < 0) offset = 0;
    // Added in 64 bits so that a large offset and length cannot wrap past the check. With 100
    // bytes used, offset 60 and length 50 need 110 and are refused.
    if (length < 0 || static_cast<int64_t>(offset) + length > used) {
        DebugConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                             offset, length);
        return -1;
    }
    // Length 0 stands for the rest of the buffer: 100 used bytes and offset 60 give 40.
    if (length == 0) length = used - offset;
    const int32_t slot = TakeSlot(g_Audio.bufferSounds, g_Audio.bufferSoundCount, 16);
    auto* sound = new CSound;
    g_Audio.bufferSounds[slot] = sound;
    // Undoes a failed creation from here on: the record goes with its library buffer, if it has
    // one, the slot is empty again, and -1 is returned.
    const auto drop = [slot, sound]() {
        Audio_FreeSoundRecord(sound);
        g_Audio.bufferSounds[slot] = nullptr;
        return -1;
    };
    // Discards an older error, so the check below speaks for alGenBuffers alone.
    alGetError();
    ALuint name = 0;
    alGenBuffers(1, &name);
    if (Audio_CheckError("Audio_CreateBufferSound(1)") != AL_NO_ERROR) return drop();
    // Stored before the data is loaded, so that drop() also deletes the library buffer if loading
    // fails.
    sound->libraryBuffer = static_cast<int32_t>(name);
    const bool stereo = channels == 1;
    const ALenum format = type == buffer_u8 ? (stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                                            : (stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
    alBufferData(name, format, buffer->m_pData + offset, length, rate);
    if (Audio_CheckError("Audio_CreateBufferSound(2)") != AL_NO_ERROR) {
        DebugConsole->Output("audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return drop();
    }
    sound->channels = stereo ? 2 : 1;
    sound->sourceBufferId = bufferId;
    sound->sampleRate = rate;
    const int32_t bytesPerSample = type == buffer_u8 ? 1 : 2;
    // Bytes divided by bytes per second: 48000 bytes of 16-bit stereo at 24000 Hz are 48000 /
    // (24000 x 2 x 2) = 0.5 seconds.
    sound->length = static_cast<float>(length) / static_cast<float>(rate * sound->channels * bytesPerSample);
    // Taken as the last step, when nothing can fail any more; Audio_FreeBufferSound gives this
    // reference back.
    buffer->AddReference();
    return kAudioBufferSoundBase + slot;
}

// Returns 1 when the sound is gone and 0 when there is none or its buffer is still in use. In the
// latter case the record stays, so the call can be repeated.
int32_t Audio_FreeBufferSound(int32_t id)
{
    const int32_t slot = id - kAudioBufferSoundBase;
    if (slot < 0 || slot >= g_Audio.bufferSoundCount || id >= kAudioQueueBase) return 0;
    CSound* sound = g_Audio.bufferSounds[slot];
    if (sound == nullptr) return 0;
    // Voices playing this sound are stopped first, because the library refuses to delete a buffer
    // that a source still holds.
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i)
        if (g_Audio.voices[i]->soundId == id) Audio_StopVoice(g_Audio.voices[i], true);
    if (sound->libraryBuffer > 0) {
        // A piece still queued on a play queue stays: the queue frees it once it has played.
        alGetError();
        const ALuint name = static_cast<ALuint>(sound->libraryBuffer);
        if (alIsBuffer(name)) {
            alDeleteBuffers(1, &name);
            if (alGetError() != AL_NO_ERROR) return 0;
        }
        // Marks the buffer as deleted, so Audio_FreeSoundRecord does not delete the same name
        // again.
        sound->libraryBuffer = 0;
    }
    if (IBuffer* buffer = Buffer_Get(sound->sourceBufferId)) {
        if (!buffer->ReleaseReference()) DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
    }
    Audio_FreeSoundRecord(sound);
    g_Audio.bufferSounds[slot] = nullptr;
    return 1;
}

// ---- play queues ----

int32_t Audio_CreatePlayQueue(int32_t type, int32_t rate, int32_t channels)
{
    if (!ValidLayout(channels)) {
        VM_Error("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (!ValidType(type)) {
        VM_Error("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    const int32_t slot = TakeSlot(g_Audio.queues, g_Audio.queueCount, 1);
    auto* q = new CSound;
    q->libraryBuffer = -1;
    q->length = 0.0f;
    q->sampleRate = rate > 48000 ? 48000 : rate;
    // Format, rate and layout are fixed here and used for each piece, since OpenAL wants the
    // buffers queued on one source to share a format.
    q->queueFormat = type;
    q->queueChannels = channels;
    q->singleVoice = 1;
    g_Audio.queues[slot] = q;
    DebugConsole->Output("create queue %d\n", kAudioQueueBase + slot);
    return kAudioQueueBase + slot;
}

int32_t Audio_QueueSound(int32_t queueId, int32_t bufferId, int32_t offset, int32_t length)
{
    if (!Running()) return -1;
    CSound* q = QueueOf(queueId);
    if (q == nullptr) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    const int32_t piece = Audio_CreateBufferSound(bufferId, q->queueFormat, q->sampleRate, offset, length, q->queueChannels);
    // A failed creation gives -1, for which Audio_GetSound returns null, so both cases end in the
    // test below.
    CSound* pieceSound = Audio_GetSound(piece);
    if (piece < 0 || pieceSound == nullptr) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", piece);
        return -1;
    }
    CSoundInstance* v = QueueVoice(queueId);
    // The first piece gets a voice and sets it up; later pieces join that voice while it still
    // belongs to the queue.
    if (v == nullptr) {
        v = Audio_AllocVoice(queueId, 10.0f);
        if (v == nullptr) {
            // The piece is not queued anywhere yet, so it has to be freed here or nothing would
            // ever do it.
            Audio_FreeBufferSound(piece);
            return -1;
        }
        v->instanceId = g_Audio.nextInstanceId++;
        v->soundId = queueId;
        v->gain = 1.0f;
        v->ramp = AudioGainRamp{};
        v->listenerMask = g_Audio.defaultListenerMask;
        v->looping = 0;
        v->priority = 10.0f;
        const ALuint source = Audio_VoiceSource(v);
        alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(source, AL_GAIN, q->gain);
        alSourcef(source, AL_PITCH, q->pitch);
        // Relative to the listener at position zero, so the queue sounds the same wherever the
        // listener moves.
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcei(source, AL_DISTANCE_MODEL, 0);
        q->queueVoice = v;
    }
    const ALuint source = Audio_VoiceSource(v);
    const ALuint name = static_cast<ALuint>(pieceSound->libraryBuffer);
    alGetError();
    alSourceQueueBuffers(source, 1, &name);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
    // A looping source does not report buffers as processed, so with looping on the pieces would
    // never be freed.
    alSourcei(source, AL_LOOPING, 0);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return v->instanceId;
}

void Audio_ProcessQueue(CSoundInstance* v, int32_t queueId, bool shutDown)
{
    if (v == nullptr) return;
    const ALuint source = Audio_VoiceSource(v);
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint name = 0;
        // Takes the oldest finished piece off the source. This has to come before the free below,
        // since a queued buffer cannot be deleted.
        alSourceUnqueueBuffers(source, 1, &name);
        int32_t noted = -1;
        for (int32_t slot = 0; slot < g_Audio.bufferSoundCount; ++slot) {
            const CSound* s = g_Audio.bufferSounds[slot];
            // The source knows a piece just by its library name, so the table is searched for the
            // record with that name. Without a match the event carries buffer id -1.
            if (s == nullptr || s->libraryBuffer != static_cast<int32_t>(name)) continue;
            // Read before the free, because the record no longer exists after it.
            noted = s->sourceBufferId;
            Audio_FreeBufferSound(kAudioBufferSoundBase + slot);
            break;
        }
        // A voice that no longer plays a queue still has its pieces freed, but no event is posted.
        if (!Audio_IsQueueId(v->soundId)) continue;
        static const char* const kKeys[] = {"queue_id", "buffer_id", "queue_shutdown"};
        const double values[] = {static_cast<double>(queueId), static_cast<double>(noted), shutDown ? 1.0 : 0.0};
        Audio_PostMapEvent(Audio_NewMap(3, kKeys, values, nullptr), 74);
    }
}

void Audio_ProcessQueues()
{
    for (int32_t slot = 0; slot < g_Audio.queueCount; ++slot) {
        if (g_Audio.queues[slot] == nullptr) continue;
        const int32_t id = kAudioQueueBase + slot;
        for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
            CSoundInstance* v = g_Audio.voices[i];
            if (v->soundId != id || v->stopping) continue;
            Audio_ProcessQueue(v, id, false);
            // A queue plays on one voice, so the search ends at the first one.
            break;
        }
    }
}

int32_t Audio_FreePlayQueue(int32_t queueId)
{
    CSound* q = QueueOf(queueId);
    if (q == nullptr) return 0;
    if (CSoundInstance* v = QueueVoice(queueId)) {
        // Played and stopped at once: every piece still queued counts as played.
        const ALuint source = Audio_VoiceSource(v);
        alSourcePlay(source);
        alSourceStop(source);
        // Sends the events for the remaining pieces with queue_shutdown set to 1. It has to run
        // while the voice still carries the queue's id, or no event would be posted.
        Audio_ProcessQueue(v, queueId, true);
        Audio_StopVoice(v, true);
        // Cuts the voice loose from the id, which a new queue in the same slot may get.
        v->soundId = -1;
    }
    Audio_FreeSoundRecord(q);
    g_Audio.queues[queueId - kAudioQueueBase] = nullptr;
    return 1;
}

// ---- streams ----

int32_t Audio_CreateStream(const char* name)
{
    std::string path;
    if (name != nullptr && name[0] != '\0') {
        // A file in the save area wins over one of the same name in the bundle; the bundle is
        // tried when the first cannot be opened.
        path = LoadSave_SavePathOf(name);
        if (path.empty() || !LoadSave_CanOpen(path.c_str())) path = LoadSave_BundlePathOf(name);
        if (!path.empty() && !LoadSave_CanOpen(path.c_str())) path.clear();
    }
    if (path.empty()) {
        DebugConsole->Output("audio_create_stream : could not file file '%s'\n", name != nullptr ? name : "");
        return -1;
    }
    const int32_t slot = TakeSlot(g_Audio.streams, g_Audio.streamCount, 1);
    auto* s = new CSound;
    // Two separate copies, because Audio_FreeSoundRecord frees both. With streamPath already set,
    // Audio_ResolveStreamPath has nothing left to look up.
    s->fileName = String_Duplicate(path.c_str());
    s->streamPath = String_Duplicate(path.c_str());
    s->libraryBuffer = 0;
    s->length = 0.0f;
    s->streamed = s->compressed = 1;
    g_Audio.streams[slot] = s;
    DebugConsole->Output("create stream %d\n", kAudioStreamBase + slot);
    return kAudioStreamBase + slot;
}

int32_t Audio_DestroyStream(int32_t id)
{
    if (id < kAudioStreamBase || id >= kAudioInstanceBase) {
        DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    const int32_t slot = id - kAudioStreamBase;
    CSound* s = slot < g_Audio.streamCount ? g_Audio.streams[slot] : nullptr;
    // Destroying a stream twice gives -1, also while the record still waits to be freed.
    if (s == nullptr || s->destroyed) return -1;
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i)
        if (g_Audio.voices[i]->soundId == id) Audio_StopVoice(g_Audio.voices[i], true);
    // Freed by the Ogg step once no decoder reads it.
    s->destroyed = 1;
    return 1;
}

// ---- recording ----

int32_t Audio_GetRecorderCount()
{
    ClearRecorderList();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    if (list == nullptr) return 0;
    int32_t n = 0;
    // The list is a run of zero-terminated names closed by an empty one. "A", "B" and then an
    // empty name count as 2; a second pass copies them.
    for (const char* p = list; *p != '\0'; p += std::strlen(p) + 1) ++n;
    g_recorderNames = static_cast<char**>(QV_ALLOC(sizeof(char*) * static_cast<size_t>(n > 0 ? n : 1), true));
    for (const char* p = list; *p != '\0'; p += std::strlen(p) + 1) g_recorderNames[g_recorderCount++] = String_Duplicate(p);
    return g_recorderCount;
}

int32_t Audio_GetRecorderInfo(int32_t index)
{
    if (index < 0 || index > g_recorderCount) {
        DebugConsole->Output("audio_get_recorder_info: device %d not available\n", index);
        return -1;
    }
    const char* name = RecorderName(index);
    if (name == nullptr) {
        DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", index);
        return -1;
    }
    static const char* const kKeys[] = {"name", "index", "data_format", "sample_rate", "channels"};
    const char* const texts[] = {name, nullptr, nullptr, nullptr, nullptr};
    const double values[] = {0, static_cast<double>(index), 4, kCaptureRate, 0};
    return Audio_NewMap(5, kKeys, values, texts);
}

int32_t Audio_StartRecording(int32_t index)
{
    if (index < 0 || index > g_recorderCount) {
        DebugConsole->Output("audio_start_recording: device %d out of range\n", index);
        return -1;
    }
    const char* name = RecorderName(index);
    if (name == nullptr) {
        DebugConsole->Output("audio_start_recording: device %d not available\n", index);
        return -1;
    }
    // One pass does two jobs: it remembers the first empty slot and refuses a device that is
    // already recording. Devices are compared by name, since an index can mean another device
    // after a new listing.
    int32_t slot = -1;
    for (int32_t i = 0; i < g_recordingCount; ++i) {
        const RecordingSlot* r = g_recordings[i];
        if (r == nullptr) {
            if (slot < 0) slot = i;
            continue;
        }
        if (r->recording && std::strcmp(r->deviceName, name) == 0) {
            DebugConsole->Output("audio_start_recording: device %d already recording\n", index);
            return -1;
        }
    }
    if (slot < 0) {
        slot = g_recordingCount++;
        g_recordings = static_cast<RecordingSlot**>(
            QV_REALLOC(g_recordings, sizeof(RecordingSlot*) * static_cast<size_t>(g_recordingCount)));
        // If the device does not open, the new slot stays empty, to be used by the next attempt
        // and skipped elsewhere.
        g_recordings[slot] = nullptr;
    }
    // The device's own store holds 32000 samples, which is 2 seconds at 16000 Hz;
    // Audio_ProcessRecording has to fetch them before it is full.
    ALCdevice* device = alcCaptureOpenDevice(name, kCaptureRate, AL_FORMAT_MONO16, 32000);
    if (device == nullptr) {
        DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name);
        return -1;
    }
    auto* r = new RecordingSlot;
    r->deviceName = String_Duplicate(name);
    r->device = device;
    g_recordings[slot] = r;
    alcCaptureStart(device);
    r->recording = 1;
    return slot;
}

int32_t Audio_StopRecording(int32_t slot)
{
    if (slot < 0 || slot >= g_recordingCount || g_recordings[slot] == nullptr) {
        DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", slot);
        return -1;
    }
    CloseRecording(slot);
    return 0;
}

void Audio_ProcessRecording()
{
    for (int32_t slot = 0; slot < g_recordingCount; ++slot) {
        RecordingSlot* r = g_recordings[slot];
        if (r == nullptr || !r->recording) continue;
        ALCint n = 0;
        alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &n);
        // Waits for more than a tenth of a second: 1600 samples at 16000 Hz are not enough, 1601
        // are. Until then the samples stay in the device.
        if (!(static_cast<float>(n) / static_cast<float>(r->sampleRate) > 0.1f)) continue;
        // Two bytes for each 16-bit mono sample: 1601 samples need 3202 bytes.
        const int32_t id = Buffer_Create(n * 2, buffer_fast, 0);
        IBuffer* buffer = Buffer_Get(id);
        if (buffer == nullptr) continue;
        alcCaptureSamples(r->device, buffer->m_pData, n);
        // The samples were written straight into the memory, past the buffer's own write calls, so
        // the used size is set by hand.
        buffer->m_UsedSize = n * 2 < buffer->m_Size ? n * 2 : buffer->m_Size;
        static const char* const kKeys[] = {"buffer_id", "channel_index", "data_len"};
        const double values[] = {static_cast<double>(id), static_cast<double>(slot), static_cast<double>(n) * 2};
        // Hands the buffer over with the map: it is freed if the event cannot be posted, so it
        // must not be used after this call.
        Audio_PostMapEventWithBuffer(Audio_NewMap(3, kKeys, values, nullptr), id, 73);
    }
}

void Audio_FreeRecorders()
{
    // Running devices are closed before the table that holds them is freed; the name list goes
    // last and is independent of them.
    for (int32_t i = 0; i < g_recordingCount; ++i)
        if (g_recordings[i] != nullptr) CloseRecording(i);
    QV_FREE(g_recordings);
    g_recordings = nullptr;
    g_recordingCount = 0;
    ClearRecorderList();
}
