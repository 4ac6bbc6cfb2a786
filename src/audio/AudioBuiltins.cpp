// The audio built-in functions scripts call to play sounds.
// not built yet: emitters, the listener, audio groups, buffer sounds, queues, streams, recording,
// sync groups and the remaining settings of the group; these are registered as they are built.
#include "audio/Audio.h"
#include "audio/SoundEngine.h"
#include "audio/Wave.h"
#include "value/Arguments.h"
#include "vm/BuiltinTable.h"

namespace {

void Real(RValue* result, double v) { RValue_InitReal(result, v); }

#define AUDIO_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
// Under "-noaudio" a handler leaves its result undefined and reads nothing.
#define UNLESS_NOAUDIO                                                                                                 \
    if (Audio_Disabled) return;                                                                                        \
    (void)result;                                                                                                      \
    (void)argc;                                                                                                        \
    (void)args

AUDIO_BUILTIN(F_MCI_command)
{
    RValue_SetString(result, MCI_command(Arg_GetString(args, argc, 0)));
}

AUDIO_BUILTIN(F_audio_system)
{
    UNLESS_NOAUDIO;
    Real(result, Audio_Enabled ? 1 : 0);
}

AUDIO_BUILTIN(F_audio_play_sound)
{
    UNLESS_NOAUDIO;
    const int32_t sound = Arg_GetInt32(args, argc, 0);
    const double priority = Arg_GetReal(args, argc, 1);
    const int32_t loop = Arg_GetInt32(args, argc, 2);
    Real(result, Audio_PlaySimpleSound(sound, priority, loop));
}

AUDIO_BUILTIN(F_audio_stop_sound)
{
    UNLESS_NOAUDIO;
    Audio_StopSound(Arg_GetInt32(args, argc, 0));
}

AUDIO_BUILTIN(F_audio_pause_sound)
{
    UNLESS_NOAUDIO;
    Audio_PauseSound(Arg_GetInt32(args, argc, 0));
}

AUDIO_BUILTIN(F_audio_resume_sound)
{
    UNLESS_NOAUDIO;
    Audio_ResumeSound(Arg_GetInt32(args, argc, 0));
}

AUDIO_BUILTIN(F_audio_pause_all)
{
    UNLESS_NOAUDIO;
    Audio_PauseAll();
}

AUDIO_BUILTIN(F_audio_resume_all)
{
    UNLESS_NOAUDIO;
    Audio_ResumeAll();
}

AUDIO_BUILTIN(F_audio_is_playing)
{
    UNLESS_NOAUDIO;
    Real(result, Audio_IsPlaying(Arg_GetInt32(args, argc, 0)) ? 1 : 0);
}

AUDIO_BUILTIN(F_audio_is_paused)
{
    UNLESS_NOAUDIO;
    Real(result, Audio_IsPaused(Arg_GetInt32(args, argc, 0)) ? 1 : 0);
}

AUDIO_BUILTIN(F_audio_exists)
{
    UNLESS_NOAUDIO;
    Real(result, Audio_Exists(Arg_GetInt32(args, argc, 0)) ? 1 : 0);
}

AUDIO_BUILTIN(F_audio_system_is_available) { Real(result, 1); (void)argc; (void)args; }

// No "-noaudio" shortcut: Audio_Exists itself answers false then.
AUDIO_BUILTIN(F_audio_sound_is_playable) { Real(result, Audio_Exists(Arg_GetInt32(args, argc, 0)) ? 1 : 0); }

AUDIO_BUILTIN(F_audio_channel_num)
{
    UNLESS_NOAUDIO;
    Audio_SetChannelCount(Arg_GetInt32(args, argc, 0));
}

AUDIO_BUILTIN(F_audio_sound_gain)
{
    UNLESS_NOAUDIO;
    Audio_SoundGain(Arg_GetInt32(args, argc, 0), Arg_GetFloat(args, argc, 1), Arg_GetInt32(args, argc, 2));
}

AUDIO_BUILTIN(F_audio_sound_pitch)
{
    UNLESS_NOAUDIO;
    Audio_SoundPitch(Arg_GetInt32(args, argc, 0), Arg_GetFloat(args, argc, 1));
}

AUDIO_BUILTIN(F_audio_stop_all)
{
    UNLESS_NOAUDIO;
    Audio_StopAll(false);
}

AUDIO_BUILTIN(F_audio_sound_length)
{
    UNLESS_NOAUDIO;
    Real(result, Audio_SoundLength(Arg_GetInt32(args, argc, 0)));
}

AUDIO_BUILTIN(F_audio_sound_get_gain)
{
    UNLESS_NOAUDIO;
    Real(result, Audio_GetSoundGain(Arg_GetInt32(args, argc, 0)));
}

AUDIO_BUILTIN(F_audio_sound_get_pitch)
{
    UNLESS_NOAUDIO;
    Real(result, Audio_GetSoundPitch(Arg_GetInt32(args, argc, 0)));
}

AUDIO_BUILTIN(F_audio_get_name)
{
    UNLESS_NOAUDIO;
    RValue_SetString(result, Audio_GetName(Arg_GetInt32(args, argc, 0)));
}

AUDIO_BUILTIN(F_audio_sound_set_track_position)
{
    UNLESS_NOAUDIO;
    Audio_SetTrackPos(Arg_GetInt32(args, argc, 0), Arg_GetFloat(args, argc, 1));
}

AUDIO_BUILTIN(F_audio_sound_get_track_position)
{
    UNLESS_NOAUDIO;
    Real(result, Audio_GetTrackPos(Arg_GetInt32(args, argc, 0)));
}

}  // namespace

void Audio_RegisterBuiltins()
{
    Code_Function_Add("MCI_command", F_MCI_command, 1);
    Code_Function_Add("audio_system", F_audio_system, 0);
    Code_Function_Add("audio_play_sound", F_audio_play_sound, 3);
    Code_Function_Add("audio_stop_sound", F_audio_stop_sound, 1);
    Code_Function_Add("audio_pause_sound", F_audio_pause_sound, 1);
    Code_Function_Add("audio_resume_sound", F_audio_resume_sound, 1);
    Code_Function_Add("audio_pause_all", F_audio_pause_all, 0);
    Code_Function_Add("audio_resume_all", F_audio_resume_all, 0);
    Code_Function_Add("audio_is_playing", F_audio_is_playing, 1);
    Code_Function_Add("audio_is_paused", F_audio_is_paused, 1);
    Code_Function_Add("audio_exists", F_audio_exists, 1);
    Code_Function_Add("audio_system_is_available", F_audio_system_is_available, 0);
    Code_Function_Add("audio_sound_is_playable", F_audio_sound_is_playable, 1);
    Code_Function_Add("audio_channel_num", F_audio_channel_num, 1);
    Code_Function_Add("audio_sound_gain", F_audio_sound_gain, 3);
    Code_Function_Add("audio_sound_pitch", F_audio_sound_pitch, 2);
    Code_Function_Add("audio_stop_all", F_audio_stop_all, 0);
    Code_Function_Add("audio_sound_length", F_audio_sound_length, 1);
    Code_Function_Add("audio_sound_get_gain", F_audio_sound_get_gain, 1);
    Code_Function_Add("audio_sound_get_pitch", F_audio_sound_get_pitch, 1);
    Code_Function_Add("audio_get_name", F_audio_get_name, 1);
    Code_Function_Add("audio_sound_set_track_position", F_audio_sound_set_track_position, 2);
    Code_Function_Add("audio_sound_get_track_position", F_audio_sound_get_track_position, 1);
}
