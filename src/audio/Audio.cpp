// The sound engine's catalogue: the sound assets of the game data (chunk "SOND"), the audio data
// behind them ("AUDO"), the engine's start-up over the audio library, and the audio id space.
#include "audio/Audio.h"

#include <cstring>

#include "audio/AudioGroup.h"
#include "audio/AudioHooks.h"
#include "audio/SoundEngine.h"
#include "audio/OggAudio.h"
#include "audio/Wave.h"
#include "data/Buffers.h"
#include "data/DsServices.h"
#include "data/Files.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "platform/Timing.h"
#include "vm/InterpreterSupport.h"

// Keeps the table of the game's sounds and turns their data into something playable. Audio_Load
// makes the records, Audio_WAVs then points them at entries inside the file image, and
// Audio_PrepareSound makes a library buffer or notes where the compressed bytes lie. The records
// hold pointers into that image, so it has to stay in memory as long as they do. The state is
// shared through g_Audio, whose four sound tables are reached by id ranges in Audio_GetSound.
// Audio_Shutdown takes it down again, ending the readers of the data before the data's records.
bool Audio_Disabled = false;
bool Audio_Enabled = false;
AudioEngineState g_Audio;
namespace {

// The clock and the map builder work without any set-up; the four null hooks have to be installed
// by the program, which is why the table below lists them as required.
constexpr AudioHooks kDefaultAudioHooks = {Timing_Time, DsMap_CreateWithPairs, nullptr, nullptr, nullptr, nullptr};

}  // namespace

AudioHooks g_AudioHooks = kDefaultAudioHooks;

namespace {

const HookTable kAudioHooks("AudioHooks",
                            {QV_OPTIONAL_HOOK(g_AudioHooks, clock, "the program clock by default, the one the engine wants"),
                             QV_OPTIONAL_HOOK(g_AudioHooks, createMap, "the data structures' own map builder by default"),
                             QV_REQUIRED_HOOK(g_AudioHooks, postMapEvent), QV_REQUIRED_HOOK(g_AudioHooks, postMapEventWithBuffer),
                             QV_REQUIRED_HOOK(g_AudioHooks, resolveReadPath), QV_REQUIRED_HOOK(g_AudioHooks, setDebugFlags)});

}  // namespace

void AudioHooks_Reset() { g_AudioHooks = kDefaultAudioHooks; }

// Takes over the map: it goes to the hook or is destroyed, so the caller must not use it
// afterwards. A negative map is ignored, which lets callers pass the result of Audio_NewMap
// unchecked.
void Audio_PostMapEvent(int32_t map, int32_t event)
{
    if (map < 0) return;
    if (g_AudioHooks.postMapEvent != nullptr) g_AudioHooks.postMapEvent(map, event);
    else DsMap_Destroy(map);
}

// Takes over both the map and the buffer. When the map could not be made, or no hook is installed,
// the buffer is freed here, so captured data does not pile up.
void Audio_PostMapEventWithBuffer(int32_t map, int32_t buffer, int32_t event)
{
    if (g_AudioHooks.postMapEventWithBuffer != nullptr && map >= 0) {
        g_AudioHooks.postMapEventWithBuffer(map, buffer, event);
        return;
    }
    if (map >= 0) DsMap_Destroy(map);
    Buffer_Free(buffer);
}

int32_t Audio_NewMap(int count, const char* const* keys, const double* reals, const char* const* strings)
{
    return g_AudioHooks.createMap != nullptr ? g_AudioHooks.createMap(count, keys, reals, strings) : -1;
}

namespace {

SoundHardware* g_soundHardware = nullptr;

// Nine fields of four bytes; the reads and skips in Audio_Load add up to these 36.
constexpr int64_t kSoundEntryBytes = 36;

// Works on references, so the caller's pointer and count are reset too and a second call finds
// nothing to free. Empty slots are fine because Audio_FreeSoundRecord ignores null.
void FreeTable(CSound**& table, int32_t& count)
{
    for (int32_t i = 0; i < count; ++i) Audio_FreeSoundRecord(table[i]);
    QV_FREE(table);
    table = nullptr;
    count = 0;
}

void FreeSoundTables()
{
    // The names go first: they share soundCount with the sounds, and FreeTable sets that to 0.
    for (int32_t i = 0; i < g_Audio.soundCount; ++i) QV_FREE(g_Audio.soundNames[i]);
    QV_FREE(g_Audio.soundNames);
    g_Audio.soundNames = nullptr;
    FreeTable(g_Audio.sounds, g_Audio.soundCount);
    FreeTable(g_Audio.bufferSounds, g_Audio.bufferSoundCount);
    FreeTable(g_Audio.queues, g_Audio.queueCount);
    FreeTable(g_Audio.streams, g_Audio.streamCount);
}

// A text reference of a record: null for 0, false when it does not resolve inside the file.
bool ReadText(const DataReader& file, uint32_t offset, const char** text)
{
    *text = nullptr;
    if (offset == 0) return true;
    *text = file.TextAt(offset);
    return *text != nullptr;
}

// The storage flags of a sound's kind.
void SetKind(CSound* sound, uint32_t kind)
{
    // Kind 0 leaves both flags clear and is prepared as WAVE data; kinds 1 to 99 set both, just as
    // 100 does.
    if (kind < 100) {
        sound->streamed = sound->compressed = kind > 0;
    } else if (kind == 100) {
        sound->streamed = sound->compressed = 1;
    } else if (kind == 102) {
        sound->compressed = 1;
    } else if (kind == 103) {
        // The compressed flag stays clear here: the sound is decoded once in Audio_PrepareSound
        // and then plays from its library buffer.
        sound->decodeAtLoad = 1;
    }
}

CSound* SlotOf(CSound** table, int32_t count, int32_t index)
{
    return index >= 0 && index < count ? table[index] : nullptr;
}

}  // namespace

// ---- chunks ----

bool Audio_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    VerboseConsole->Output("Audio_Load()\n");
    const DataReader file(image, imageSize);
    // The reader r is confined to the chunk, but the offsets it yields count from the start of the
    // image, so they are followed through file.
    DataReader r = file.Window(body - image, size);
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) return false;
    // Sounds of an earlier game point into its data: they go before the new ones come.
    Audio_StopAll(true);
    FreeSoundTables();
    // Room for at least one pointer keeps the table non-null for an empty chunk. The slots have to
    // start as null, since skipped entries are never written.
    g_Audio.sounds = static_cast<CSound**>(QV_ALLOC(sizeof(CSound*) * (count > 0 ? count : 1), true));
    g_Audio.soundNames = static_cast<char**>(QV_ALLOC(sizeof(char*) * (count > 0 ? count : 1), true));
    // Set before the records are read: if a damaged entry ends the loop early, the slots filled so
    // far are still freed with the table.
    g_Audio.soundCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = r.ReadU32();
        // A zero offset leaves an empty slot instead of closing the gap, so later sounds keep
        // their ids.
        if (offset == 0) continue;
        DataReader e = file.Window(offset, kSoundEntryBytes);
        const uint32_t nameOffset = e.ReadU32();
        const uint32_t kind = e.ReadU32();
        e.Skip(4);
        const uint32_t fileNameOffset = e.ReadU32();
        e.Skip(4);
        const float volume = e.ReadF32();
        e.Skip(4);
        const int32_t group = e.ReadI32();
        const int32_t audioIndex = e.ReadI32();
        const char* name = nullptr;
        const char* fileName = nullptr;
        // Checked before the record is allocated, so a damaged entry leaves nothing half-built
        // behind.
        if (!e.Ok() || !ReadText(file, nameOffset, &name) || !ReadText(file, fileNameOffset, &fileName)) return false;
        auto* sound = new CSound;
        sound->fileName = String_Duplicate(fileName);
        sound->gain = volume;
        sound->group = group;
        sound->audioIndex = audioIndex;
        SetKind(sound, kind);
        g_Audio.sounds[i] = sound;
        QV_FREE(g_Audio.soundNames[i]);
        g_Audio.soundNames[i] = String_Duplicate(name);
    }
    return true;
}

bool Audio_WAVs(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize, int group)
{
    // Touches just the sounds of the given group, so reading one group's data leaves the pointers
    // of the others as they are. It needs the records of Audio_Load.
    VerboseConsole->Output("Audio_WAVs()\n");
    const DataReader file(image, imageSize);
    DataReader r = file.Window(body - image, size);
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) return false;
    const int64_t table = r.Position();
    for (int32_t i = 0; i < g_Audio.soundCount; ++i) {
        CSound* sound = g_Audio.sounds[i];
        if (sound == nullptr) continue;
        if (!AudioGroup_TableExists()) sound->group = 0;
        if (sound->group != group) continue;
        // Cleared before the checks, so a sound whose index or offset gives no data does not keep
        // a pointer from an earlier read.
        sound->audioEntry = nullptr;
        sound->audioLength = 0;
        // An index beyond the chunk's entries leaves the sound without data.
        if (sound->audioIndex < 0 || static_cast<uint32_t>(sound->audioIndex) >= count) continue;
        // The offsets follow the count, four bytes apart: audioIndex 3 is read at table + 12.
        const uint32_t offset = r.U32At(table + 4 * static_cast<int64_t>(sound->audioIndex));
        if (offset == 0) continue;
        DataReader entry = file.Window(offset, 4);
        const uint32_t length = entry.ReadU32();
        // An entry is a four-byte length and then the payload. For offset 2000 and length 100,
        // bytes 2004 to 2103 have to lie inside the image.
        if (!entry.Ok() || !file.Contains(static_cast<int64_t>(offset) + 4, length)) return false;
        // Points at the length field, not at the payload; Audio_PrepareSound adds the 4.
        sound->audioEntry = image + offset;
        sound->audioLength = length;
    }
    return r.Ok();
}

// ---- start-up ----

ALenum Audio_CheckError(const char* label)
{
    // Reading the error also clears it, so a later check reports what happened after this one.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return error;
    if (label != nullptr) DebugConsole->Output("OpenAL error: %d (%s)\n", error, label);
    else DebugConsole->Output("OpenAL error: %d\n", error);
    return error;
}

void Audio_CreateSources(int32_t n)
{
    g_Audio.channelCount = n;
    QV_FREE(g_Audio.sources);
    // One slot is allocated even for n = 0, because a null sources pointer means that the engine
    // is not running.
    g_Audio.sources = static_cast<ALuint*>(QV_ALLOC(sizeof(ALuint) * static_cast<size_t>(n > 0 ? n : 1), true));
    alGenSources(n, g_Audio.sources);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("Error creating audio sources %d\n", error);
    g_OggAudio.Init(4, n);
    g_Audio.voiceLimit = n;
    Audio_CheckError("Audio_CreateSources");
}

bool Audio_Init()
{
    if (g_soundHardware == nullptr) g_soundHardware = new SoundHardware;
    // Runs before the two flags are tested, so the hardware object exists even when audio is
    // disabled.
    g_soundHardware->Init();
    if (Audio_Disabled) {
        Audio_Enabled = false;
        return false;
    }
    if (!Audio_Enabled) return false;
    if (g_Audio.listener == nullptr) g_Audio.listener = new CAudioListener;
    Audio_CreateSources(128);
    alDistanceModel(AL_INVERSE_DISTANCE);
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    // Two vectors in a row: the listener looks along +z, with +y as up.
    const ALfloat orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
    Audio_CheckError("Audio_Init");
    return true;
}

void Audio_Prepare()
{
    AudioGroup_AddSounds();
    // Passing group 0 makes Audio_PrepareSound skip sounds of other groups when there is a group
    // table.
    for (int32_t i = 0; i < g_Audio.soundCount; ++i)
        if (g_Audio.sounds[i] != nullptr) Audio_PrepareSound(g_Audio.sounds[i], 0);
}

bool AudioGroup_Start()
{
    Audio_Prepare();
    return true;
}

void Audio_PrepareSound(CSound* sound, int32_t group)
{
    // A sound without an entry has no data to prepare, so Audio_WAVs has to come first.
    if (Audio_Disabled || sound == nullptr || sound->audioEntry == nullptr) return;
    if (!AudioGroup_TableExists()) sound->group = 0;
    else if (sound->group != group) return;
    // Tested before the compressed flag, because streamed kinds set both. Dropping the stored path
    // makes Audio_ResolveStreamPath look the file up again.
    if (sound->streamed) {
        QV_FREE(sound->streamPath);
        sound->streamPath = nullptr;
        return;
    }
    const uint8_t* payload = sound->audioEntry + 4;
    if (sound->decodeAtLoad) {
        // DecompressOgg is given just the record, so the data fields are filled before the call.
        sound->compressedData = payload;
        sound->compressedLength = static_cast<int32_t>(sound->audioLength);
        const ALuint buffer = DecompressOgg(sound);
        sound->libraryBuffer = static_cast<int32_t>(buffer);
        if (buffer != 0) alBufferOwnData(buffer);
        return;
    }
    if (sound->compressed) {
        sound->compressedData = payload;
        sound->compressedLength = static_cast<int32_t>(sound->audioLength);
        return;
    }
    // The samples of a WAVE buffer lie inside the payload itself, so the image must outlive this
    // buffer.
    const ALuint buffer = Wave_CreateBuffer(payload, sound->audioLength);
    if (alGetError() == AL_NO_ERROR && buffer != 0) sound->libraryBuffer = static_cast<int32_t>(buffer);
}

void Audio_PostSystemStatus()
{
    // Tests both hooks before building the map, so none is made that could not be delivered.
    if (g_AudioHooks.createMap == nullptr || g_AudioHooks.postMapEvent == nullptr) return;
    static const char* const kKeys[] = {"event_type", "status"};
    static const char* const kTexts[] = {"audio_system_status", "available"};
    static const double kReals[] = {0, 0};
    const int32_t map = g_AudioHooks.createMap(2, kKeys, kReals, kTexts);
    if (map >= 0) g_AudioHooks.postMapEvent(map, 75);
}

void Audio_Shutdown()
{
    if (g_Audio.voices != nullptr) Audio_StopAll(true);
    // The decoders and the group loaders read the sounds' data: they end before it goes.
    g_OggAudio.Shutdown();
    AudioGroup_StopLoaders();
    Audio_FreeRecorders();
    Audio_FreeEmitters();
    // The voices are deleted after the decoders and loaders have ended, and their count is reset
    // with the array.
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) delete g_Audio.voices[i];
    QV_FREE(g_Audio.voices);
    g_Audio.voices = nullptr;
    g_Audio.voiceCount = g_Audio.voiceCapacity = 0;
    MCI_CloseAll();
    FreeSoundTables();
    if (g_Audio.sources != nullptr && g_Audio.channelCount > 0) alDeleteSources(g_Audio.channelCount, g_Audio.sources);
    QV_FREE(g_Audio.sources);
    g_Audio.sources = nullptr;
    g_Audio.channelCount = g_Audio.voiceLimit = 0;
    delete g_Audio.listener;
    g_Audio.listener = nullptr;
    // Puts the settings back to their start values, so a later Audio_Init does not inherit them.
    g_Audio.defaultListenerMask = 1;
    g_Audio.falloffModel = 0;
    g_Audio.now = 0;
    AudioGroup_Free();
    SoundHardware_Close();
    delete g_soundHardware;
    g_soundHardware = nullptr;
    alGetError();
}

// ---- ids ----

CSound* Audio_GetSound(int32_t id)
{
    // The bases rise from sounds through buffer sounds and queues to streams, so the first
    // comparison that holds picks the table. Id kAudioQueueBase + 2 is queues[2]; instance ids
    // give null.
    if (id < 0) return nullptr;
    if (id < kAudioBufferSoundBase) return SlotOf(g_Audio.sounds, g_Audio.soundCount, id);
    if (id < kAudioQueueBase) return SlotOf(g_Audio.bufferSounds, g_Audio.bufferSoundCount, id - kAudioBufferSoundBase);
    if (id < kAudioStreamBase) return SlotOf(g_Audio.queues, g_Audio.queueCount, id - kAudioQueueBase);
    if (id < kAudioInstanceBase) {
        CSound* stream = SlotOf(g_Audio.streams, g_Audio.streamCount, id - kAudioStreamBase);
        // A destroyed stream keeps its slot until the Ogg step frees it, but is hidden from
        // lookups at once.
        return stream != nullptr && !stream->destroyed ? stream : nullptr;
    }
    return nullptr;
}

// Frees what the record owns, but not its slot: the caller has to clear that pointer. The test for
// a positive buffer leaves out queues, which hold -1, and streams, which hold 0.
void Audio_FreeSoundRecord(CSound* sound)
{
    if (sound == nullptr) return;
    if (sound->libraryBuffer > 0) {
        const ALuint buffer = static_cast<ALuint>(sound->libraryBuffer);
        alDeleteBuffers(1, &buffer);
    }
    QV_FREE(sound->fileName);
    QV_FREE(sound->streamPath);
    delete sound;
}

// Looks the file up once and keeps the path in the record. A failure stores nothing, so the next
// call tries again.
bool Audio_ResolveStreamPath(CSound* sound)
{
    if (sound->streamPath != nullptr) return true;
    if (sound->fileName == nullptr) return false;
    const std::string path = LoadSave_BundlePathOf(sound->fileName);
    if (path.empty() || !LoadSave_CanOpen(path.c_str())) return false;
    sound->streamPath = String_Duplicate(path.c_str());
    return true;
}

bool Audio_Exists(int32_t id)
{
    if (Audio_Disabled) return false;
    // Comes before the range test below, since instance ids are also above the queue base.
    if (Audio_IsInstanceId(id)) {
        const CSoundInstance* voice = Audio_FindVoice(id);
        return voice != nullptr && Audio_IsPlaying(id);
    }
    if (id >= kAudioQueueBase) return true;  // every queue and stream id
    if (id >= 0 && id < g_Audio.soundCount) return g_Audio.sounds[id] != nullptr;
    return false;
}

int32_t Audio_SoundNumber() { return g_Audio.soundCount; }

const char* Audio_SoundName(int32_t index)
{
    return index >= 0 && index < g_Audio.soundCount ? g_Audio.soundNames[index] : nullptr;
}

// The loop runs to the end, so of two sounds with the same name the later one wins: at 2 and 7 the
// answer is 7. No match gives -1.
int32_t Audio_FindSoundByName(const char* text)
{
    if (text == nullptr) return -1;
    int32_t found = -1;
    for (int32_t i = 0; i < g_Audio.soundCount; ++i)
        if (g_Audio.soundNames[i] != nullptr && std::strcmp(g_Audio.soundNames[i], text) == 0) found = i;
    return found;
}

const char* Audio_GetName(int32_t id)
{
    if (Audio_Enabled && Audio_IsInstanceId(id)) {
        const CSoundInstance* voice = Audio_FindVoice(id);
        // A voice is named after the sound it plays; a voice that is gone becomes -1 and ends as
        // "<undefined>".
        id = voice != nullptr ? voice->soundId : -1;
    }
    const char* name = Audio_SoundName(id);
    return name != nullptr && id >= 0 ? name : "<undefined>";
}
