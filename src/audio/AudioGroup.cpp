// The audio-group table as the chunk describes it.
// not built yet: loading and unloading group files ("audiogroup%d.dat") on the loader thread,
// the poll of the audio tick, progress, gains and stopping by group. Every group other than 0
// stays unloaded, so its sounds are refused with the not-loaded message.
#include "audio/AudioGroup.h"

#include "audio/Audio.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "vm/InterpreterSupport.h"

namespace {

enum GroupState { kUnloaded = 0, kLoading = 1, kLoaded = 2, kUnloading = 3 };

struct CAudioGroup {
    int32_t state = kUnloaded;
    int32_t id = 0;
    char* name = nullptr;
};

CAudioGroup** g_groups = nullptr;
int32_t g_groupCount = 0;

}  // namespace

void AudioGroup_Free()
{
    for (int32_t i = 0; i < g_groupCount; ++i) {
        if (g_groups[i] == nullptr) continue;
        QV_FREE(g_groups[i]->name);
        delete g_groups[i];
    }
    QV_FREE(g_groups);
    g_groups = nullptr;
    g_groupCount = 0;
}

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

bool AudioGroup_IsLoaded(int32_t id)
{
    if (id == 0) return true;
    return id > 0 && id < g_groupCount && g_groups[id] != nullptr && g_groups[id]->state == kLoaded;
}

const char* AudioGroup_Name(int32_t id)
{
    if (id < 0 || id >= g_groupCount || g_groups[id] == nullptr || g_groups[id]->name == nullptr) return "<undefined>";
    return g_groups[id]->name;
}

void AudioGroup_AddSounds() {}
