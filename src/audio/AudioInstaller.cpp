#include "audio/AudioInstaller.h"

#include "audio/AudioHooks.h"
#include "audio/SoundEngine.h"
#include "audio/al/KXOpenAL.h"
#include "data/Files.h"

namespace {

// The file of the game folder the name gives; a name the sandbox refuses is not read.
bool ResolveReadPath(const char* name, char* out, int32_t size) { return LoadSave_BundlePath(out, size, name) && out[0] != '\0'; }

bool VoiceActive(int index)
{
    if (index < 0 || index >= g_Audio.voiceCount || g_Audio.voices == nullptr) return false;
    const CSoundInstance* voice = g_Audio.voices[index];
    return voice != nullptr && voice->active != 0;
}

}  // namespace

void Audio_InstallHooks()
{
    g_AudioHooks.resolveReadPath = ResolveReadPath;
    g_KXOpenALDebugDraw.voiceActive = VoiceActive;
}
