// The audio built-in functions: the script-visible face of the sound engine, registered in the
// order of the "Sound" group.
#include "audio/Audio.h"
#include "audio/AudioGroup.h"
#include "audio/AudioHooks.h"
#include "audio/OggAudio.h"
#include "audio/SoundEngine.h"
#include "audio/Wave.h"
#include "platform/Console.h"
#include "value/Arguments.h"
#include "vm/BuiltinTable.h"

namespace {

// Under "-noaudio" a handler leaves its result undefined and reads nothing.

int32_t Int(RValue* args, int32_t argc, int32_t i) { return Arg_GetInt32(args, argc, i); }
// Script reals are doubles while most engine calls take floats, so the value is narrowed here:
// 16777217 reaches the engine as 16777216.
float Real(RValue* args, int32_t argc, int32_t i) { return static_cast<float>(Arg_GetReal(args, argc, i)); }

// The engine function is a template argument, so each instantiation is a separate plain function
// with the handler signature that Code_Function_Add takes. Command must have exactly the type
// void(int32_t); a function that returns something goes through IdFlag or IdValue instead, because
// a return type is not converted when a template argument is matched.
template <void (*Command)(int32_t)>
void IdCommand(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Command(Int(args, argc, 0));
}

// For commands without parameters: the script's arguments are ignored. A function that has a
// parameter needs a small wrapper first, as SoftStopAll does for Audio_StopAll.
template <void (*Command)()>
void PlainCommand(RValue*, CInstance*, CInstance*, int32_t, RValue*)
{
    if (!Audio_Disabled) Command();
}

// Hands a bool to the script as the real 1 or 0. It also serves the group load and unload
// functions, where the call does work and the flag is its answer.
template <bool (*Query)(int32_t)>
void IdFlag(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, Query(Int(args, argc, 0)) ? 1 : 0);
}

// T comes first because the type of Query depends on it, so a registration has to spell it out, as
// in IdValue<float, Audio_SoundLength>. Both types in use, float and int32_t, fit a double
// exactly, so an id returns to the script as the same number.
template <typename T, T (*Query)(int32_t)>
void IdValue(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, Query(Int(args, argc, 0)));
}

// The engine's own failure value passes through unchanged: audio_emitter_create gives -1 when the
// engine is not running, but leaves the result undefined under "-noaudio".
template <int32_t (*Query)()>
void IntQuery(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    if (!Audio_Disabled) RValue_InitReal(result, Query());
}

// (id, float) setters: (float) reads single precision, else a double made float.
template <void (*Setter)(int32_t, float)>
void IdFloat(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Setter(Int(args, argc, 0), Arg_GetFloat(args, argc, 1));
}

// The same shape as IdFloat, but the value is read through Real, as a double narrowed afterwards.
// The choice between the two templates is made for each function in Audio_RegisterBuiltins.
template <void (*Setter)(int32_t, float)>
void IdDouble(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Setter(Int(args, argc, 0), Real(args, argc, 1));
}

// The second argument stays an integer all the way. It carries listener masks, whose separate bits
// must not be rounded by a trip through float.
template <void (*Setter)(int32_t, int32_t)>
void IdInt(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Setter(Int(args, argc, 0), Int(args, argc, 1));
}

// (index, x, y, z) with the index read from the arguments, or listener 0.
template <void (*Setter)(int32_t, float, float, float), bool Indexed>
void Triple(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    // Position of x in the arguments. With Indexed, (2, 10, 20, 0) calls Setter(2, 10, 20, 0);
    // without it, (10, 20, 0) calls Setter(0, 10, 20, 0).
    const int32_t first = Indexed ? 1 : 0;
    Setter(Indexed ? Int(args, argc, 0) : 0, Real(args, argc, first), Real(args, argc, first + 1),
           Real(args, argc, first + 2));
}

// Takes the look-at vector followed by the up vector, six reals in all. With Indexed the listener
// index comes first and shifts them by one, so look-at is read from arguments 1 to 3 and up from 4
// to 6.
template <bool Indexed>
void F_Orientation(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    const int32_t k = Indexed ? 1 : 0;
    Audio_ListenerOrientation(Indexed ? Int(args, argc, 0) : 0, Real(args, argc, k), Real(args, argc, k + 1),
                              Real(args, argc, k + 2), Real(args, argc, k + 3), Real(args, argc, k + 4),
                              Real(args, argc, k + 5));
}

// Component picks one of six numbers in the order Audio_EmitterGetComponent lays them out: 0 to 2
// are x, y and z, 3 to 5 are vx, vy and vz. An id without an emitter gives 0.
template <int Component>
void F_EmitterComponent(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, Audio_EmitterGetComponent(Int(args, argc, 0), Component));
}

// Passes the string on without looking at Audio_Disabled, so the result is set under "-noaudio" as
// well.
void F_MCI_command(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetString(result, MCI_command(Arg_GetString(args, argc, 0)));
}

// A script can meet three outcomes: undefined under "-noaudio", otherwise 1 or 0 according to
// Audio_Enabled.
void F_audio_system(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    if (!Audio_Disabled) RValue_InitReal(result, Audio_Enabled ? 1 : 0);
}

// The script passes priority before loop here, whereas audio_play_sound_on and audio_play_sound_at
// take priority last. Swapping the two reads would still compile.
void F_audio_play_sound(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    // Reading into locals fixes the order in which the arguments are converted; C++ leaves the
    // order unspecified inside a call's argument list.
    const int32_t sound = Int(args, argc, 0);
    const double priority = Arg_GetReal(args, argc, 1);
    const int32_t loop = Int(args, argc, 2);
    RValue_InitReal(result, Audio_PlaySimpleSound(sound, priority, loop));
}

// The emitter id comes first, then the sound id. The result is the id of the new instance, 0 when
// the sound does not exist or its group is not loaded, and -1 when nothing could be started for
// another reason.
void F_audio_play_sound_on(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    RValue_InitReal(result, Audio_PlaySound(Int(args, argc, 0), Int(args, argc, 1), Int(args, argc, 2),
                                            Arg_GetReal(args, argc, 3)));
}

// Argument order: sound, x, y, z, falloff reference, falloff maximum, falloff factor, loop,
// priority. It answers as audio_play_sound_on does, but no emitter takes part.
void F_audio_play_sound_at(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    RValue_InitReal(result, Audio_PlaySoundAt(Int(args, argc, 0), Real(args, argc, 1), Real(args, argc, 2),
                                              Real(args, argc, 3), Real(args, argc, 4), Real(args, argc, 5),
                                              Real(args, argc, 6), Int(args, argc, 7), Arg_GetReal(args, argc, 8)));
}

// A constant 1 that depends on neither Audio_Disabled nor Audio_Enabled, so a script gets 1 even
// under "-noaudio". audio_system is the function that reports the engine's state.
void F_audio_system_is_available(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, 1); }

// No "-noaudio" shortcut: Audio_Exists itself answers false then.
void F_audio_sound_is_playable(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_InitReal(result, Audio_Exists(Int(args, argc, 0)) ? 1 : 0);
}

// The short form of audio_set_master_gain: the index is fixed to listener 0, so the gain is the
// first argument here and the second one there.
void F_audio_master_gain(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Audio_SetMasterGain(0, Real(args, argc, 0));
}

void F_audio_get_type(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    const CSound* sound = Audio_GetSound(Int(args, argc, 0));
    // The conditionals nest to the right: -1 for an id without a sound, 1 for a streamed sound, 0
    // for any other. The null test has to come first because the next one reads through the
    // pointer.
    RValue_InitReal(result, sound == nullptr ? -1 : sound->streamed ? 1 : 0);
}

// The three reals are the reference distance, the maximum distance and the factor, in the same
// order as in audio_play_sound_at.
void F_audio_emitter_falloff(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Audio_EmitterFalloff(Int(args, argc, 0), Real(args, argc, 1), Real(args, argc, 2), Real(args, argc, 3));
}

// The music functions kept for old games only log.
template <const char* Text, bool AnswersZero>
void Deprecated(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Under "-noaudio" not even the message is logged.
    if (Audio_Disabled) return;
    // The text goes through "%s" so that it is printed as it stands and never read as a format.
    DebugConsole->Output("%s", Text);
    // Just one registration, audio_music_is_playing, sets AnswersZero, so a script that tests it
    // reads "not playing". The others leave the result alone.
    if (AnswersZero) RValue_InitReal(result, 0);
}
// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can. Each text brings its own newline.
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicIsPlaying[] = "audio_music_is_playing :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";

// Written out because no template above covers its shape of an id, a float and an integer. The
// gain is read in single precision, as IdFloat does.
void F_audio_sound_gain(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) Audio_SoundGain(Int(args, argc, 0), Arg_GetFloat(args, argc, 1), Int(args, argc, 2));
}

// Binds the argument of Audio_StopAll to false, which gives PlainCommand the parameterless
// function it requires.
void SoftStopAll() { Audio_StopAll(false); }

void F_audio_get_name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_SetString(result, Audio_GetName(Int(args, argc, 0)));
}

// Unlike audio_master_gain, this takes a listener index. An index other than 0 gives 0, the same
// answer as a gain of zero.
void F_audio_get_master_gain(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, Audio_GetMasterGain(Int(args, argc, 0)));
}

void F_audio_group_name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_SetString(result, AudioGroup_Name(Int(args, argc, 0)));
}

// Takes the same three kinds of argument as audio_sound_gain, but the id names an audio group
// instead of a sound.
void F_audio_group_set_gain(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) AudioGroup_SetGain(Int(args, argc, 0), Arg_GetFloat(args, argc, 1), Int(args, argc, 2));
}

// All six arguments are integers passed on in script order, so the compiler cannot notice two that
// are swapped.
void F_audio_create_buffer_sound(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    RValue_InitReal(result, Audio_CreateBufferSound(Int(args, argc, 0), Int(args, argc, 1), Int(args, argc, 2),
                                                    Int(args, argc, 3), Int(args, argc, 4), Int(args, argc, 5)));
}

void F_audio_create_play_queue(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled)
        RValue_InitReal(result, Audio_CreatePlayQueue(Int(args, argc, 0), Int(args, argc, 1), Int(args, argc, 2)));
}

void F_audio_queue_sound(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    RValue_InitReal(result, Audio_QueueSound(Int(args, argc, 0), Int(args, argc, 1), Int(args, argc, 2), Int(args, argc, 3)));
}

void F_audio_stop_recording(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_InitReal(result, Audio_StopRecording(Int(args, argc, 0)));
}

// Any positive number counts as true. 0 and negative numbers give false, unlike audio_debug, where
// -1 switches the flag on.
void F_audio_create_sync_group(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, g_OggAudio.CreateSyncGroup(Int(args, argc, 0) > 0));
}

void F_audio_play_in_sync_group(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, g_OggAudio.PlayInSyncGroup(Int(args, argc, 0), Int(args, argc, 1)));
}

// The counterpart of IdCommand for members of COggAudio. A member pointer carries no object, so
// each call is made on the one global g_OggAudio.
template <void (COggAudio::*Command)(int32_t)>
void SyncCommand(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) (g_OggAudio.*Command)(Int(args, argc, 0));
}

// Kept apart from IdFlag because SyncGroupIsPlaying is a member function and cannot be that
// template's plain function pointer.
void F_audio_sync_group_is_playing(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, g_OggAudio.SyncGroupIsPlaying(Int(args, argc, 0)) ? 1 : 0);
}

void F_audio_sync_group_get_track_pos(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, g_OggAudio.SyncGroupTrackPos(Int(args, argc, 0)));
}

// The hook is optional: with a null pointer the flags are dropped silently. Each call passes a
// complete value and merges nothing with flags sent earlier.
void SetDebugFlags(uint32_t flags)
{
    if (g_AudioHooks.setDebugFlags != nullptr) g_AudioHooks.setDebugFlags(flags);
}

void F_audio_sync_group_debug(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Audio_Disabled) return;
    const int32_t id = Int(args, argc, 0);
    g_OggAudio.SyncGroupDebug(id);
    // -1 is the id that turns the debugging off: it sends 0, and any other id sends 32. The group
    // call before it receives the id in both cases, so it sees the -1 too.
    SetDebugFlags(id == -1 ? 0u : 32u);
}

void F_audio_debug(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Any non-zero argument sends 16 and zero sends 0. After audio_sync_group_debug(3) has sent
    // 32, audio_debug(1) sends 16 alone, not 48.
    if (!Audio_Disabled) SetDebugFlags(Int(args, argc, 0) != 0 ? 16u : 0u);
}

void F_audio_create_stream(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Audio_Disabled) RValue_InitReal(result, Audio_CreateStream(Arg_GetString(args, argc, 0)));
}

}  // namespace

// Ties each script name to its handler, with the declared argument count as the last number. That
// count has to follow the handler's shape: an Indexed instantiation takes one argument more than
// the plain one, 4 against 3 for Triple and 7 against 6 for F_Orientation.
void Audio_RegisterBuiltins()
{
    Code_Function_Add("MCI_command", F_MCI_command, 1);
    // The three audio_listener_ functions without "set" always address listener 0. The
    // audio_listener_set_ versions further down use the same engine functions with an index in
    // front.
    Code_Function_Add("audio_listener_position", Triple<Audio_ListenerPosition, false>, 3);
    Code_Function_Add("audio_listener_velocity", Triple<Audio_ListenerVelocity, false>, 3);
    Code_Function_Add("audio_listener_orientation", F_Orientation<false>, 6);
    Code_Function_Add("audio_emitter_position", Triple<Audio_EmitterPosition, true>, 4);
    Code_Function_Add("audio_emitter_velocity", Triple<Audio_EmitterVelocity, true>, 4);
    Code_Function_Add("audio_system", F_audio_system, 0);
    Code_Function_Add("audio_emitter_create", IntQuery<Audio_CreateEmitter>, 0);
    Code_Function_Add("audio_emitter_free", IdCommand<Audio_EmitterFree>, 1);
    Code_Function_Add("audio_play_sound", F_audio_play_sound, 3);
    Code_Function_Add("audio_play_sound_on", F_audio_play_sound_on, 4);
    Code_Function_Add("audio_play_sound_at", F_audio_play_sound_at, 9);
    Code_Function_Add("audio_falloff_set_model", IdCommand<Audio_SetFalloffModel>, 1);
    Code_Function_Add("audio_stop_sound", IdCommand<Audio_StopSound>, 1);
    Code_Function_Add("audio_pause_sound", IdCommand<Audio_PauseSound>, 1);
    Code_Function_Add("audio_resume_sound", IdCommand<Audio_ResumeSound>, 1);
    Code_Function_Add("audio_pause_all", PlainCommand<Audio_PauseAll>, 0);
    Code_Function_Add("audio_resume_all", PlainCommand<Audio_ResumeAll>, 0);
    Code_Function_Add("audio_is_playing", IdFlag<Audio_IsPlaying>, 1);
    Code_Function_Add("audio_is_paused", IdFlag<Audio_IsPaused>, 1);
    // This and audio_sound_is_playable ask the same Audio_Exists. They differ under "-noaudio",
    // where this one leaves the result undefined and the other answers 0.
    Code_Function_Add("audio_exists", IdFlag<Audio_Exists>, 1);
    Code_Function_Add("audio_system_is_available", F_audio_system_is_available, 0);
    Code_Function_Add("audio_sound_is_playable", F_audio_sound_is_playable, 1);
    Code_Function_Add("audio_master_gain", F_audio_master_gain, 1);
    Code_Function_Add("audio_emitter_exists", IdFlag<Audio_EmitterExists>, 1);
    Code_Function_Add("audio_get_type", F_audio_get_type, 1);
    Code_Function_Add("audio_emitter_gain", IdDouble<Audio_EmitterGain>, 2);
    Code_Function_Add("audio_emitter_pitch", IdDouble<Audio_EmitterPitch>, 2);
    Code_Function_Add("audio_emitter_falloff", F_audio_emitter_falloff, 4);
    Code_Function_Add("audio_channel_num", IdCommand<Audio_SetChannelCount>, 1);
    // The deprecated functions keep their argument counts, although their handler reads no
    // arguments.
    Code_Function_Add("audio_play_music", Deprecated<kPlayMusic, false>, 2);
    Code_Function_Add("audio_stop_music", Deprecated<kStopMusic, false>, 0);
    Code_Function_Add("audio_pause_music", Deprecated<kPauseMusic, false>, 0);
    Code_Function_Add("audio_resume_music", Deprecated<kResumeMusic, false>, 0);
    Code_Function_Add("audio_music_is_playing", Deprecated<kMusicIsPlaying, true>, 0);
    Code_Function_Add("audio_music_gain", Deprecated<kMusicGain, false>, 2);
    Code_Function_Add("audio_sound_gain", F_audio_sound_gain, 3);
    Code_Function_Add("audio_sound_pitch", IdFloat<Audio_SoundPitch>, 2);
    Code_Function_Add("audio_stop_all", PlainCommand<SoftStopAll>, 0);
    Code_Function_Add("audio_sound_length", IdValue<float, Audio_SoundLength>, 1);
    Code_Function_Add("audio_emitter_get_gain", IdValue<float, Audio_EmitterGetGain>, 1);
    Code_Function_Add("audio_emitter_get_pitch", IdValue<float, Audio_EmitterGetPitch>, 1);
    // The six numbers must stay in step with the array in Audio_EmitterGetComponent; a changed
    // order there would silently swap what these names return.
    Code_Function_Add("audio_emitter_get_x", F_EmitterComponent<0>, 1);
    Code_Function_Add("audio_emitter_get_y", F_EmitterComponent<1>, 1);
    Code_Function_Add("audio_emitter_get_z", F_EmitterComponent<2>, 1);
    Code_Function_Add("audio_emitter_get_vx", F_EmitterComponent<3>, 1);
    Code_Function_Add("audio_emitter_get_vy", F_EmitterComponent<4>, 1);
    Code_Function_Add("audio_emitter_get_vz", F_EmitterComponent<5>, 1);
    Code_Function_Add("audio_listener_set_position", Triple<Audio_ListenerPosition, true>, 4);
    Code_Function_Add("audio_listener_set_velocity", Triple<Audio_ListenerVelocity, true>, 4);
    Code_Function_Add("audio_listener_set_orientation", F_Orientation<true>, 7);
    Code_Function_Add("audio_listener_get_data", IdValue<int32_t, Audio_GetListenerData>, 1);
    Code_Function_Add("audio_set_master_gain", IdDouble<Audio_SetMasterGain>, 2);
    Code_Function_Add("audio_get_master_gain", F_audio_get_master_gain, 1);
    Code_Function_Add("audio_sound_get_gain", IdValue<float, Audio_GetSoundGain>, 1);
    Code_Function_Add("audio_sound_get_pitch", IdValue<float, Audio_GetSoundPitch>, 1);
    Code_Function_Add("audio_get_name", F_audio_get_name, 1);
    Code_Function_Add("audio_sound_set_track_position", IdFloat<Audio_SetTrackPos>, 2);
    Code_Function_Add("audio_sound_get_track_position", IdValue<float, Audio_GetTrackPos>, 1);
    Code_Function_Add("audio_group_load", IdFlag<AudioGroup_LoadGroup>, 1);
    Code_Function_Add("audio_group_unload", IdFlag<AudioGroup_UnloadGroup>, 1);
    Code_Function_Add("audio_group_is_loaded", IdFlag<AudioGroup_IsLoaded>, 1);
    Code_Function_Add("audio_group_load_progress", IdValue<float, AudioGroup_Progress>, 1);
    Code_Function_Add("audio_group_name", F_audio_group_name, 1);
    Code_Function_Add("audio_group_stop_all", IdCommand<AudioGroup_StopAll>, 1);
    Code_Function_Add("audio_group_set_gain", F_audio_group_set_gain, 3);
    Code_Function_Add("audio_create_buffer_sound", F_audio_create_buffer_sound, 6);
    // Registered through IdValue, not IdCommand, so that the function's integer answer reaches the
    // script. The play queue and stream counterparts are handled the same way.
    Code_Function_Add("audio_free_buffer_sound", IdValue<int32_t, Audio_FreeBufferSound>, 1);
    Code_Function_Add("audio_create_play_queue", F_audio_create_play_queue, 3);
    Code_Function_Add("audio_free_play_queue", IdValue<int32_t, Audio_FreePlayQueue>, 1);
    Code_Function_Add("audio_queue_sound", F_audio_queue_sound, 4);
    Code_Function_Add("audio_start_recording", IdValue<int32_t, Audio_StartRecording>, 1);
    Code_Function_Add("audio_stop_recording", F_audio_stop_recording, 1);
    Code_Function_Add("audio_get_recorder_count", IntQuery<Audio_GetRecorderCount>, 0);
    Code_Function_Add("audio_get_recorder_info", IdValue<int32_t, Audio_GetRecorderInfo>, 1);
    Code_Function_Add("audio_sound_get_listener_mask", IdValue<int32_t, Audio_SoundGetListenerMask>, 1);
    Code_Function_Add("audio_sound_set_listener_mask", IdInt<Audio_SoundSetListenerMask>, 2);
    Code_Function_Add("audio_emitter_get_listener_mask", IdValue<int32_t, Audio_EmitterGetListenerMask>, 1);
    Code_Function_Add("audio_emitter_set_listener_mask", IdInt<Audio_EmitterSetListenerMask>, 2);
    Code_Function_Add("audio_get_listener_mask", IntQuery<Audio_GetListenerMask>, 0);
    Code_Function_Add("audio_set_listener_mask", IdCommand<Audio_SetListenerMask>, 1);
    Code_Function_Add("audio_get_listener_info", IdValue<int32_t, Audio_GetListenerInfo>, 1);
    Code_Function_Add("audio_get_listener_count", IntQuery<Audio_GetListenerCount>, 0);
    Code_Function_Add("audio_create_sync_group", F_audio_create_sync_group, 1);
    Code_Function_Add("audio_destroy_sync_group", SyncCommand<&COggAudio::DestroySyncGroup>, 1);
    Code_Function_Add("audio_play_in_sync_group", F_audio_play_in_sync_group, 4);
    Code_Function_Add("audio_start_sync_group", SyncCommand<&COggAudio::StartSyncGroup>, 1);
    Code_Function_Add("audio_pause_sync_group", SyncCommand<&COggAudio::PauseSyncGroup>, 1);
    Code_Function_Add("audio_resume_sync_group", SyncCommand<&COggAudio::ResumeSyncGroup>, 1);
    Code_Function_Add("audio_stop_sync_group", SyncCommand<&COggAudio::StopSyncGroup>, 1);
    Code_Function_Add("audio_sync_group_get_track_pos", F_audio_sync_group_get_track_pos, 1);
    Code_Function_Add("audio_sync_group_debug", F_audio_sync_group_debug, 1);
    Code_Function_Add("audio_sync_group_is_playing", F_audio_sync_group_is_playing, 1);
    Code_Function_Add("audio_create_stream", F_audio_create_stream, 1);
    Code_Function_Add("audio_destroy_stream", IdValue<int32_t, Audio_DestroyStream>, 1);
    Code_Function_Add("audio_debug", F_audio_debug, 1);
}
