// Audio groups: the sounds whose data lives in a file of its own beside the game
// ("audiogroup%d.dat"), loaded while the game runs on a loader thread and unloaded once none of
// its sounds plays. Group 0 is the game data's own audio and always loaded.
#include "audio/AudioGroup.h"

#include <cstdio>
#include <cstring>

#include "audio/Audio.h"
#include "audio/OggAudio.h"
#include "audio/SoundEngine.h"
#include "data/Files.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Thread.h"
#include "vm/InterpreterSupport.h"

namespace {

// Takes each audio group round four states: unloaded, loading, loaded, unloading and back.
// AudioGroup_LoadGroup reads and checks the file on the calling thread, then a loader thread
// prepares the sounds one by one. Neither a load nor an unload ends by itself: AudioGroup_Poll
// notices that the thread has ended or the voices are silent and takes the last step.
// AudioGroup_Load and then AudioGroup_AddSounds have to run first, as a group without sounds is
// refused.
enum GroupState { kUnloaded = 0, kLoading = 1, kLoaded = 2, kUnloading = 3 };

// Indexed by GroupState, so the order here has to follow the enum.
const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

// Owns the file data, the name, the loader and the array of pointers; the sounds pointed to belong
// to g_Audio and are not freed with the group.
struct CAudioGroup {
    int32_t state = kUnloaded;
    int32_t id = 0;
    int32_t soundCount = 0;
    int32_t soundsListed = 0;
    int32_t soundsPrepared = 0;
    int32_t progress = 0;  // under the loader's termination mutex
    uint8_t* fileData = nullptr;
    int64_t fileSize = 0;
    char* name = nullptr;
    Thread* loader = nullptr;
    CSound** sounds = nullptr;
};

CAudioGroup** g_groups = nullptr;
int32_t g_groupCount = 0;

CAudioGroup* GroupOf(int32_t id) { return id >= 0 && id < g_groupCount ? g_groups[id] : nullptr; }

void SetState(CAudioGroup* g, int32_t state)
{
    g->state = state;
    DebugConsole->Output("Audio group %d -> %s\n", g->id, kStateNames[state]);
}

// Runs on the loader's own thread. A quit request is looked at before each sound, so whoever stops
// the thread waits for one Audio_PrepareSound at most, and the sounds after it stay unprepared.
int LoaderThread(Thread* thread)
{
    auto* g = static_cast<CAudioGroup*>(thread->argument);
    for (int32_t i = 0; i < g->soundsListed; ++i) {
        if (thread->QuitRequested()) break;
        Audio_PrepareSound(g->sounds[i], g->id);
        ++g->soundsPrepared;
        // Taken after the preparation, so AudioGroup_Progress does not wait for a whole sound. The
        // percentage is cut to an integer: 3 of 8 sounds give 300 / 8 = 37.
        MutexLock lock(thread->termMutex);
        g->progress = g->soundsPrepared * 100 / g->soundCount;
    }
    return 0;
}

// A softly stopped voice still counts, since it stays active until Audio_ReleaseVoice clears it.
// Ids from kAudioBufferSoundBase up are left out whatever group their sound names.
bool GroupSoundActive(int32_t id)
{
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        const CSoundInstance* v = g_Audio.voices[i];
        if (!v->active) continue;
        const CSound* s = Audio_GetSound(v->soundId);
        if (s != nullptr && v->soundId < kAudioBufferSoundBase && s->group == id) return true;
    }
    return false;
}

// The group's buffers and data go; the buffers first, as they point into the file.
void ReleaseData(CAudioGroup* g)
{
    for (int32_t i = 0; i < g->soundsListed; ++i) {
        CSound* s = g->sounds[i];
        if (s->libraryBuffer > 0) {
            const ALuint buffer = static_cast<ALuint>(s->libraryBuffer);
            if (alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
        }
        s->libraryBuffer = -1;
        // Nothing may read the file through the sound once it is gone.
        s->compressedData = nullptr;
        s->compressedLength = 0;
        s->audioEntry = nullptr;
        s->audioLength = 0;
    }
    QV_FREE(g->fileData);
    // AudioGroup_Free frees this pointer whatever the state, so a stale one would be freed twice.
    g->fileData = nullptr;
    g->fileSize = 0;
}

void WaitForLoader(CAudioGroup* g)
{
    if (g->loader == nullptr) return;
    if (g->loader->HasHandle()) g->loader->Stop();
    delete g->loader;
    g->loader = nullptr;
}

}  // namespace

void AudioGroup_Free()
{
    for (int32_t i = 0; i < g_groupCount; ++i) {
        CAudioGroup* g = g_groups[i];
        if (g == nullptr) continue;
        // The thread reads the sounds array and writes the group's counters, so it has to end
        // before either is freed.
        WaitForLoader(g);
        QV_FREE(g->fileData);
        QV_FREE(g->name);
        QV_FREE(g->sounds);
        delete g;
    }
    QV_FREE(g_groups);
    g_groups = nullptr;
    g_groupCount = 0;
}

void AudioGroup_StopLoaders()
{
    for (int32_t i = 0; i < g_groupCount; ++i)
        if (g_groups[i] != nullptr) WaitForLoader(g_groups[i]);
}

// The chunk holds a count and that many offsets, each leading to a 4-byte entry with the offset of
// the group's name. Offsets run from the start of the file image, not of the chunk. A count of 0
// succeeds without a table.
bool AudioGroup_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    VerboseConsole->Output("AudioGroup_Load()\n");
    AudioGroup_Free();
    const DataReader file(image, imageSize);
    DataReader r = file.Window(body - image, size);
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) return false;
    if (count == 0) return true;
    g_groups = static_cast<CAudioGroup**>(QV_ALLOC(sizeof(CAudioGroup*) * count, true));
    // Set before the groups are made: after a failure halfway AudioGroup_Free still finds those
    // already in the table.
    g_groupCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = r.ReadU32();
        DataReader entry = file.Window(offset, 4);
        const uint32_t nameOffset = entry.ReadU32();
        const char* name = nameOffset != 0 ? file.TextAt(nameOffset) : nullptr;
        if (!entry.Ok() || (nameOffset != 0 && name == nullptr)) return false;
        auto* group = new CAudioGroup;
        group->id = static_cast<int32_t>(i);
        group->name = String_Duplicate(name);
        g_groups[i] = group;
    }
    return true;
}

bool AudioGroup_TableExists() { return g_groupCount > 0; }

int32_t AudioGroup_Count() { return g_groupCount; }

// Group 0 is answered before the lookup, so it is loaded even without a table. A group being
// unloaded already answers false, which keeps Audio_PlaySimpleSound from starting voices on data
// about to go.
bool AudioGroup_IsLoaded(int32_t id)
{
    if (id == 0) return true;
    const CAudioGroup* g = GroupOf(id);
    return g != nullptr && g->state == kLoaded;
}

const char* AudioGroup_Name(int32_t id)
{
    const CAudioGroup* g = GroupOf(id);
    return g != nullptr && g->name != nullptr ? g->name : "<undefined>";
}

// Counts the sounds of each group, allocates arrays of exactly that size, then fills them in table
// order. Sounds of groups 1, 0, 1 give group 1 a count of 2 and a list of sounds 0 and 2. It
// replaces the arrays a loader reads, so no loader may be running.
void AudioGroup_AddSounds()
{
    if (g_groupCount == 0) return;
    for (int32_t k = 0; k < g_groupCount; ++k) {
        CAudioGroup* g = g_groups[k];
        if (g == nullptr) continue;
        QV_FREE(g->sounds);
        g->sounds = nullptr;
        g->soundCount = g->soundsListed = 0;
    }
    for (int32_t i = 0; i < g_Audio.soundCount; ++i) {
        const CSound* s = g_Audio.sounds[i];
        if (s != nullptr && s->group >= 0 && s->group < g_groupCount && g_groups[s->group] != nullptr)
            ++g_groups[s->group]->soundCount;
    }
    for (int32_t k = 0; k < g_groupCount; ++k) {
        CAudioGroup* g = g_groups[k];
        if (g != nullptr && g->soundCount > 0)
            g->sounds = static_cast<CSound**>(QV_ALLOC(sizeof(CSound*) * static_cast<size_t>(g->soundCount), true));
    }
    for (int32_t i = 0; i < g_Audio.soundCount; ++i) {
        CSound* s = g_Audio.sounds[i];
        if (s == nullptr || s->group < 0 || s->group >= g_groupCount) continue;
        CAudioGroup* g = g_groups[s->group];
        if (g != nullptr && g->sounds != nullptr) g->sounds[g->soundsListed++] = s;
    }
}

bool AudioGroup_LoadGroup(int32_t id)
{
    CAudioGroup* g = id > 0 ? GroupOf(id) : nullptr;
    // A group still unloading is refused too; it can be loaded again once the poll has brought it
    // back to kUnloaded.
    if (g == nullptr || g->soundCount == 0 || g->state != kUnloaded) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", id);
    int64_t size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(name, &size);
    if (data == nullptr) {
        DebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    // "FORM", its size, then the one chunk: "AUDO" with a size that is not 0 and fits the file.
    const DataReader file(data, size);
    // The chunk tag is at byte 8 and its size at byte 12. A chunk of 100 bytes needs a file of at
    // least 116.
    DataReader header = file.Window(0, 16);
    header.Skip(8);
    const uint32_t tag = header.ReadU32();
    const uint32_t chunkSize = header.ReadU32();
    if (!header.Ok() || std::memcmp(&tag, "AUDO", 4) != 0 || chunkSize == 0 || !file.Contains(16, chunkSize)) {
        DebugConsole->Output("Format error loading %s\n", name);
        QV_FREE(data);
        return false;
    }
    if (!Audio_WAVs(data + 16, chunkSize, data, size, id)) {
        DebugConsole->Output("Format error loading %s\n", name);
        // Some sounds may already point into the data by now, so they let go of it before it is
        // freed.
        for (int32_t i = 0; i < g->soundsListed; ++i) {
            g->sounds[i]->audioEntry = nullptr;
            g->sounds[i]->audioLength = 0;
        }
        QV_FREE(data);
        return false;
    }
    g->fileData = data;
    g->fileSize = size;
    SetState(g, kLoading);
    g->soundsPrepared = 0;
    g->progress = 0;
    // The loader of an earlier load has ended (the poll waited for it); a fresh one starts.
    WaitForLoader(g);
    g->loader = new Thread;
    if (!g->loader->Start(LoaderThread, g, "Audio group load thread", THREAD_PRIORITY_NORMAL)) {
        DebugConsole->Output("Failed to load %s\n", name);
        delete g->loader;
        g->loader = nullptr;
        ReleaseData(g);
        SetState(g, kUnloaded);
        return false;
    }
    return true;
}

// Only starts the unload; the poll frees the data. A buffer voice stopped here is muted at once,
// cut on the second tick and found silent by the poll of the third, so the file stays at least
// that long.
bool AudioGroup_UnloadGroup(int32_t id)
{
    CAudioGroup* g = id > 0 ? GroupOf(id) : nullptr;
    if (g == nullptr || g->state != kLoaded) return false;
    SetState(g, kUnloading);
    AudioGroup_StopAll(id);
    return true;
}

// Can reach 100 while AudioGroup_IsLoaded is still false, between the loader's last sound and the
// next poll.
float AudioGroup_Progress(int32_t id)
{
    if (id == 0) return 100.0f;
    CAudioGroup* g = GroupOf(id);
    if (g == nullptr) return 0.0f;
    if (g->state == kLoaded) return 100.0f;
    if (g->state != kLoading || g->loader == nullptr) return 0.0f;
    MutexLock lock(g->loader->termMutex);
    return static_cast<float>(g->progress);
}

void AudioGroup_StopAll(int32_t id)
{
    for (int32_t i = 0; i < g_Audio.voiceCount; ++i) {
        CSoundInstance* v = g_Audio.voices[i];
        if (!v->active || v->soundId >= kAudioBufferSoundBase) continue;
        const CSound* s = Audio_GetSound(v->soundId);
        if (s != nullptr && s->group == id) Audio_StopVoice(v, false);
    }
}

void AudioGroup_SetGain(int32_t id, float gain, int32_t milliseconds)
{
    // Without a table every sound is of group 0.
    if (id != 0 && GroupOf(id) == nullptr) return;
    for (int32_t i = 0; i < g_Audio.soundCount; ++i)
        if (g_Audio.sounds[i] != nullptr && g_Audio.sounds[i]->group == id) Audio_SoundGain(i, gain, milliseconds);
}

void AudioGroup_Poll()
{
    for (int32_t id = 1; id < g_groupCount; ++id) {
        CAudioGroup* g = g_groups[id];
        if (g == nullptr) continue;
        if (g->state == kUnloading) {
            // The decoders and sync slots read the file too: it goes only once none uses it.
            if (GroupSoundActive(id) || g_OggAudio.GroupInUse(id)) continue;
            ReleaseData(g);
            SetState(g, kUnloaded);
        } else if (g->state == kLoading) {
            if (g->loader == nullptr || g->loader->IsRunning()) continue;
            // The state changes before the event is posted, so by the time the event is handled
            // the group's sounds can be played.
            SetState(g, kLoaded);
            WaitForLoader(g);
            static const char* const kKeys[] = {"type", "group_id"};
            const char* const texts[] = {"audiogroup_load", nullptr};
            const double values[] = {0, static_cast<double>(id)};
            Audio_PostMapEvent(Audio_NewMap(2, kKeys, values, texts), 72);
        }
    }
}
