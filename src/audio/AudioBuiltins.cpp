// The audio built-in functions scripts call to play sounds.
// not built yet: emitters, the listener, audio groups, buffer sounds, queues, streams, recording,
// sync groups and the remaining settings of the group; these are registered as they are built.
#include "audio/Audio.h"
#include "audio/SoundEngine.h"
#include "audio/Wave.h"
#include "value/Arguments.h"
#include "vm/BuiltinTable.h"

namespace {

// Under "-noaudio" a handler leaves its result undefined and reads nothing.

template <void (*Command)(int32_t)>
void IdCommand(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Command(Arg_GetInt32(args, argc, 0));
}

template <void (*Command)()>
void PlainCommand(RValue*, CInstance*, CInstance*, int32_t, RValue*)
{
    if (!Audio_Disabled) Command();
}

template <bool (*Query)(int32_t)>
void IdFlag(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, Query(Arg_GetInt32(args, argc, 0)) ? 1 : 0);
}

template <float (*Query)(int32_t)>
void IdReal(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, Query(Arg_GetInt32(args, argc, 0)));
}

// (id, float) setters.
template <void (*Setter)(int32_t, float)>
void IdFloat(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Setter(Arg_GetInt32(args, argc, 0), Arg_GetFloat(args, argc, 1));
}

void F_MCI_command(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetString(result, MCI_command(Arg_GetString(args, argc, 0)));
}

void F_audio_system(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    if (!Audio_Disabled) RValue_InitReal(result, Audio_Enabled ? 1 : 0);
}

void F_audio_play_sound(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    const int32_t sound = Arg_GetInt32(args, argc, 0);
    const double priority = Arg_GetReal(args, argc, 1);
    const int32_t loop = Arg_GetInt32(args, argc, 2);
    RValue_InitReal(result, Audio_PlaySimpleSound(sound, priority, loop));
}

void F_audio_system_is_available(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, 1); }

// No "-noaudio" shortcut: Audio_Exists itself answers false then.
void F_audio_sound_is_playable(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_InitReal(result, Audio_Exists(Arg_GetInt32(args, argc, 0)) ? 1 : 0);
}

void F_audio_sound_gain(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Audio_SoundGain(Arg_GetInt32(args, argc, 0), Arg_GetFloat(args, argc, 1), Arg_GetInt32(args, argc, 2));
}

void SoftStopAll() { Audio_StopAll(false); }

void F_audio_get_name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_SetString(result, Audio_GetName(Arg_GetInt32(args, argc, 0)));
}

}  // namespace

void Audio_RegisterBuiltins()
{
    Code_Function_Add("MCI_command", F_MCI_command, 1);
    Code_Function_Add("audio_system", F_audio_system, 0);
    Code_Function_Add("audio_play_sound", F_audio_play_sound, 3);
    Code_Function_Add("audio_stop_sound", IdCommand<Audio_StopSound>, 1);
    Code_Function_Add("audio_pause_sound", IdCommand<Audio_PauseSound>, 1);
    Code_Function_Add("audio_resume_sound", IdCommand<Audio_ResumeSound>, 1);
    Code_Function_Add("audio_pause_all", PlainCommand<Audio_PauseAll>, 0);
    Code_Function_Add("audio_resume_all", PlainCommand<Audio_ResumeAll>, 0);
    Code_Function_Add("audio_is_playing", IdFlag<Audio_IsPlaying>, 1);
    Code_Function_Add("audio_is_paused", IdFlag<Audio_IsPaused>, 1);
    Code_Function_Add("audio_exists", IdFlag<Audio_Exists>, 1);
    Code_Function_Add("audio_system_is_available", F_audio_system_is_available, 0);
    Code_Function_Add("audio_sound_is_playable", F_audio_sound_is_playable, 1);
    Code_Function_Add("audio_channel_num", IdCommand<Audio_SetChannelCount>, 1);
    Code_Function_Add("audio_sound_gain", F_audio_sound_gain, 3);
    Code_Function_Add("audio_sound_pitch", IdFloat<Audio_SoundPitch>, 2);
    Code_Function_Add("audio_stop_all", PlainCommand<SoftStopAll>, 0);
    Code_Function_Add("audio_sound_length", IdReal<Audio_SoundLength>, 1);
    Code_Function_Add("audio_sound_get_gain", IdReal<Audio_GetSoundGain>, 1);
    Code_Function_Add("audio_sound_get_pitch", IdReal<Audio_GetSoundPitch>, 1);
    Code_Function_Add("audio_get_name", F_audio_get_name, 1);
    Code_Function_Add("audio_sound_set_track_position", IdFloat<Audio_SetTrackPos>, 2);
    Code_Function_Add("audio_sound_get_track_position", IdReal<Audio_GetTrackPos>, 1);
}
