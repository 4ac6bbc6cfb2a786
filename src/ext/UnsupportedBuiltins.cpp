// The built-ins of services this platform lacks: console platforms, the Windows shells, push
// notifications, in-app purchases, advertising, cloud saving, analytics and social networks.
// Every name stays registered, so that a game made for several platforms loads and runs; each
// answers a fixed neutral value, some with a log line.
#include "ext/PlatformGroups.h"

#include "ext/ExtBuiltins.h"

#include <cstring>

#include "data/BuiltinRows.h"
#include "platform/Console.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"
#include "vm/RuntimeError.h"

namespace {

// True only when argument i was passed and holds a string. The bound is tested before args[i] is
// read, so a missing argument counts as "not a string" and nothing past the end of the array is
// touched. Only the upper bound is tested, so i must not be negative.
bool IsString(const RValue* args, int32_t argc, int32_t i) { return i < argc && args[i].Kind() == VALUE_STRING; }
// The same test for a number. Only VALUE_REAL passes, so a value of any other kind fails here even
// if it could be converted to a number. F_AnalyticsEventExt relies on this to check the second
// half of each pair.
bool IsReal(const RValue* args, int32_t argc, int32_t i) { return i < argc && args[i].Kind() == VALUE_REAL; }

// Names only: all of them share one handler, Platform_NotSupported, and are registered in a loop
// at the end of PlatformGroups_RegisterServices, so a name added here needs no other change. A
// yes-or-no name such as xboxone_user_is_active therefore answers -1 too, not 0. The uwp_ names in
// this list answer silently, unlike the uwp_ names in PlatformGroups_RegisterShell, which log a
// line and answer 0.
constexpr const char* kConsoleNames[] = {
    "ps4_share_screenshot_enable", "ps4_share_video_enable", "ps4_touchpad_mouse_enable", "xboxone_get_user_count",
    "xboxone_get_user", "xboxone_get_activating_user", "xboxone_user_is_active", "xboxone_user_is_guest",
    "xboxone_user_is_signed_in", "xboxone_user_is_remote", "xboxone_gamedisplayname_for_user",
    "xboxone_appdisplayname_for_user", "xboxone_user_id_for_user", "xboxone_agegroup_for_user",
    "xboxone_gamerscore_for_user", "xboxone_reputation_for_user", "xboxone_user_for_pad",
    "xboxone_pad_count_for_user", "xboxone_pad_for_user", "xboxone_sponsor_for_user", "xboxone_show_account_picker",
    "xboxone_sprite_add_from_gamerpicture", "xboxone_show_profile_card_for_user", "xboxone_verify_string_async",
    "xboxone_generate_player_session_id", "xboxone_set_savedata_user", "xboxone_get_savedata_user",
    "xboxone_get_file_error", "xboxone_was_terminated", "xboxone_is_suspending", "xboxone_is_constrained",
    "xboxone_suspend", "xboxone_show_help", "xboxone_check_privilege", "xboxone_fire_event",
    "xboxone_get_stats_for_user", "xboxone_stats_setup", "xboxone_stats_set_stat_real", "xboxone_stats_set_stat_int",
    "xboxone_stats_set_stat_string", "xboxone_stats_delete_stat", "xboxone_stats_get_stat",
    "xboxone_stats_get_stat_names", "xboxone_stats_add_user", "xboxone_stats_remove_user",
    "xboxone_stats_flush_user", "xboxone_stats_get_leaderboard", "xboxone_stats_get_social_leaderboard",
    "xboxone_achievements_set_progress", "xboxone_set_rich_presence", "xboxone_matchmaking_create",
    "xboxone_matchmaking_find", "xboxone_matchmaking_start", "xboxone_matchmaking_stop",
    "xboxone_matchmaking_session_get_users", "xboxone_matchmaking_session_leave", "xboxone_matchmaking_send_invites",
    "xboxone_matchmaking_set_joinable_session", "xboxone_matchmaking_join_invite",
    "xboxone_matchmaking_join_session", "xboxone_matchmaking_set_find_timeout", "xboxone_chat_add_user_to_channel",
    "xboxone_chat_remove_user_from_channel", "xboxone_chat_set_muted", "xboxone_chat_get_muted",
    "xboxone_chat_add_user", "xboxone_chat_remove_user", "xboxone_chat_set_communication_relationship",
    "xboxone_set_service_configuration_id", "xboxone_read_player_leaderboard", "xboxlive_get_user_count",
    "xboxlive_get_user", "xboxlive_get_activating_user", "xboxlive_user_is_active", "xboxlive_user_is_guest",
    "xboxlive_user_is_signed_in", "xboxlive_user_is_signing_in", "xboxlive_user_is_remote",
    "xboxlive_gamedisplayname_for_user", "xboxlive_appdisplayname_for_user", "xboxlive_gamertag_for_user",
    "xboxlive_user_id_for_user", "xboxlive_agegroup_for_user", "xboxlive_gamerscore_for_user",
    "xboxlive_reputation_for_user", "xboxlive_user_for_pad", "xboxlive_pad_count_for_user", "xboxlive_pad_for_user",
    "xboxlive_sponsor_for_user", "xboxlive_show_account_picker", "xboxlive_sprite_add_from_gamerpicture",
    "xboxlive_show_profile_card_for_user", "xboxlive_verify_string_async", "xboxlive_get_store_id",
    "xboxlive_get_token_and_signature", "xboxlive_generate_player_session_id", "xboxlive_read_player_leaderboard",
    "xboxlive_set_savedata_user", "xboxlive_get_savedata_user", "xboxlive_get_file_error", "uwp_was_terminated",
    "uwp_is_suspending", "uwp_is_constrained", "uwp_suspend", "uwp_show_help", "uwp_check_privilege",
    "xboxlive_fire_event", "xboxlive_get_stats_for_user", "xboxlive_stats_setup", "xboxlive_stats_set_stat_real",
    "xboxlive_stats_set_stat_int", "xboxlive_stats_set_stat_string", "xboxlive_stats_delete_stat",
    "xboxlive_stats_get_stat", "xboxlive_stats_get_stat_names", "xboxlive_stats_add_user",
    "xboxlive_stats_remove_user", "xboxlive_stats_flush_user", "xboxlive_stats_get_leaderboard",
    "xboxlive_stats_get_social_leaderboard", "xboxlive_achievements_set_progress", "xboxlive_set_rich_presence",
    "xboxlive_matchmaking_create", "xboxlive_matchmaking_find", "xboxlive_matchmaking_start",
    "xboxlive_matchmaking_stop", "xboxlive_matchmaking_session_get_users", "xboxlive_matchmaking_session_leave",
    "xboxlive_matchmaking_send_invites", "xboxlive_matchmaking_set_joinable_session",
    "xboxlive_matchmaking_join_invite", "xboxlive_matchmaking_join_session", "xboxlive_matchmaking_set_find_timeout",
    "xboxlive_chat_add_user_to_channel", "xboxlive_chat_remove_user_from_channel", "xboxlive_chat_set_muted",
    "xboxlive_chat_get_muted", "xboxlive_chat_add_user", "xboxlive_chat_remove_user",
    "xboxlive_chat_set_communication_relationship", "xboxlive_set_service_configuration_id",
    "psn_get_leaderboard_score_range", "psn_default_user_name", "psn_name_for_pad", "psn_account_id_for_pad",
    "psn_unlock_trophy", "psn_get_trophy_unlock_state", "psn_init_np_libs", "psn_exit_np_libs",
    "psn_get_leaderboard_score", "psn_post_leaderboard_score", "psn_post_leaderboard_score_comment",
    "psn_check_np_availability", "psn_tick_error_dialog", "psn_get_friends_scores", "psn_name_for_user",
    "psn_default_user", "psn_user_for_pad", "matchmaking_reset_create_params", "matchmaking_add_create_param",
    "matchmaking_session_create", "matchmaking_session_get_users", "matchmaking_session_get_owner",
    "matchmaking_session_set_closed", "matchmaking_session_set_open", "matchmaking_session_set_hidden",
    "matchmaking_reset_find_params", "matchmaking_add_find_param", "matchmaking_session_find",
    "matchmaking_session_join", "matchmaking_session_leave", "matchmaking_session_update", "matchmaking_start",
    "matchmaking_stop", "matchmaking_session_invite_start", "matchmaking_send_invites_no_ui",
    "matchmaking_send_invites", "matchmaking_tick_invites", "matchmaking_join_invite", "psn_np_commerce_dialog_open",
    "psn_np_commerce_dialog_tick", "psn_set_content_restriction", "psn_load_modules", "psn_get_avatar_url",
    "psn_get_tus_data", "psn_set_tus_data", "psn_get_tus_variable", "psn_set_tus_variable", "psn_delete_tus_data",
    "psn_content_restriction_add", "psn_mask_profanity", "psn_tick", "psn_init_trophy", "psn_init_leaderboard",
    "psn_np_status", "psn_show_error_dialog", "ps4_gamepad_reset_color", "ps4_gamepad_reset_colour",
    "ps4_delete_slot", "video_open", "video_close", "video_draw", "video_set_volume", "switch_get_operation_mode",
    "switch_get_performance_mode", "switch_set_performance_config", "switch_set_cpu_boost_mode",
    "switch_get_performance_config", "switch_language_get_desired_language", "switch_set_local_network_mode",
    "switch_controller_vibration_permitted", "switch_controller_show_strap_guide", "switch_controller_support_show",
    "switch_controller_support_set_defaults", "switch_controller_support_set_all",
    "switch_controller_support_set_identification_color", "switch_controller_support_set_identification_colour",
    "switch_controller_support_set_show_explain_text", "switch_controller_support_set_show_identification_colors",
    "switch_controller_support_set_show_identification_colours", "switch_controller_support_set_left_justify",
    "switch_controller_support_set_permit_joycon_dual", "switch_controller_support_set_singleplayer_only",
    "switch_controller_support_set_maintain_connections", "switch_controller_support_set_player_min",
    "switch_controller_support_set_player_max", "switch_controller_support_set_explain_text",
    "switch_controller_support_get_player_count", "switch_controller_support_get_selected_id",
    "switch_controller_joycon_set_holdtype", "switch_controller_joycon_get_holdtype",
    "switch_controller_joycon_left_connected", "switch_controller_joycon_right_connected",
    "switch_controller_set_supported_styles", "switch_controller_get_supported_styles",
    "switch_controller_set_handheld_activation_mode", "switch_controller_get_handheld_activation_mode",
    "switch_controller_vibrate_hd", "switch_controller_acceleration", "switch_controller_angular_velocity",
    "switch_controller_direction", "switch_controller_angle", "switch_controller_is_at_rest",
    "switch_controller_get_sixaxis_handle_count", "switch_controller_set_gyro_zero_drift_mode",
    "switch_controller_get_gyro_zero_drift_mode", "switch_controller_is_sensor_fusion_enabled",
    "switch_controller_enable_sensor_fusion", "switch_controller_set_sensor_fusion_params",
    "switch_controller_get_sensor_fusion_params", "switch_controller_reset_sensor_fusion_params",
    "switch_screenshot_disable", "switch_screenshot_enable", "switch_screenshot_set_orientation",
    "switch_recording_enable", "switch_recording_disable", "switch_save_data_mount", "switch_save_data_commit",
    "switch_save_data_unmount", "switch_theme_set", "switch_add_ssl_certificate", "switch_accounts_get_accounts",
    "switch_accounts_get_nickname", "switch_accounts_get_handle", "switch_accounts_open_preselected_user",
    "switch_accounts_open_user", "switch_accounts_close_user", "switch_accounts_login_user",
    "switch_accounts_is_user_open", "switch_accounts_is_user_online", "switch_accounts_select_account",
    "switch_accounts_get_online_token", "switch_accounts_network_service_available", "switch_irsensor_get_mode",
    "switch_irsensor_set_mode", "switch_accounts_get_netid", "switch_irsensor_common_config_set_all",
    "switch_irsensor_common_config_set_exposure_time", "switch_irsensor_common_config_set_light_target",
    "switch_irsensor_common_config_set_gain", "switch_irsensor_common_config_is_negative_image_used",
    "switch_irsensor_cluster_config_set_defaults", "switch_irsensor_cluster_config_set_window_of_interest",
    "switch_irsensor_cluster_config_set_object_pixel_count_min",
    "switch_irsensor_cluster_config_set_object_pixel_count_max",
    "switch_irsensor_cluster_config_set_object_intensity_min",
    "switch_irsensor_cluster_config_set_external_light_filtering", "switch_irsensor_cluster_create_state_buffer",
    "switch_irsensor_moment_config_set_defaults", "switch_irsensor_moment_config_set_window_of_interest",
    "switch_irsensor_moment_config_set_preprocess",
    "switch_irsensor_moment_config_set_preprocess_intensity_threshold", "switch_irsensor_moment_create_state_buffer",
    "switch_irsensor_image_config_set_defaults", "switch_irsensor_image_config_set_format",
    "switch_irsensor_image_config_set_orig_format", "switch_irsensor_image_config_set_trimming_format",
    "switch_irsensor_image_config_set_trimming_start", "switch_irsensor_image_config_set_external_light_filtering",
    "switch_irsensor_image_create_state_buffers", "switch_irsensor_hand_config_set_mode",
    "switch_irsensor_hand_create_state_buffers", "switch_bnvib_load", "switch_bnvib_unload",
    "switch_bnvib_get_value", "switch_bnvib_is_looping", "switch_bnvib_get_loop_end_position",
    "switch_bnvib_get_loop_interval", "switch_bnvib_get_loop_start_position", "switch_bnvib_get_length",
    "switch_bnvib_get_sampling_rate", "switch_matchmaking_start", "switch_matchmaking_stop",
    "switch_matchmaking_session_create", "switch_matchmaking_session_leave", "switch_matchmaking_session_find",
    "switch_matchmaking_session_join", "switch_matchmaking_session_autojoin", "switch_gameserver_login_user",
    "switch_gameserver_logout_user", "switch_controller_get_default joycon_assignment",
    "switch_controller_set_default_joycon_assignment", "switch_controller_start_lr_assignment",
    "switch_controller_stop_lr_assignment", "switch_leaderboard_get_scores", "switch_leaderboard_post_score",
    "switch_leaderboard_post_common_data", "switch_error_show_os_code", "switch_show_store",
    "switch_show_store_product_details", "switch_show_store_aoc_list", "switch_error_get_os_code_info",
    "switch_error_begin", "switch_error_end", "switch_error_set_application_code", "switch_error_set_dialog_message",
    "switch_error_set_fullscreen_message", "switch_error_set_language_code", "switch_query_store",
    "switch_mount_aoc_content", "switch_free_communication_start", "switch_free_communication_end",
    "switch_free_communication_available", "switch_check_profanity", "switch_mask_profanity",
};
// The console names that take any number of arguments.
constexpr const char* kAnyCountNames[] = {
    "xboxone_fire_event", "xboxone_get_stats_for_user", "xboxlive_gamertag_for_user", "xboxlive_get_token_and_signature",
    "xboxlive_fire_event", "xboxlive_get_stats_for_user", "xboxlive_matchmaking_create", "xboxlive_matchmaking_find",
    "switch_controller_acceleration", "switch_controller_angular_velocity", "switch_controller_direction",
    "switch_controller_angle", "switch_controller_is_at_rest", "switch_accounts_select_account",
    "switch_leaderboard_get_scores", "switch_leaderboard_post_common_data", "switch_show_store",
    "switch_show_store_product_details", "switch_show_store_aoc_list",
};

// Shared by the whole kWin8 table. It reads no arguments, so one handler can serve names with
// anything from zero to eight of them. The log line does not say which built-in was called.
QV_EXT_BUILTIN(F_Win8)
{
    DebugConsole->Output("Windows8 functionality not supported\n");
    Result_Real(result, 0);
}
// Counterpart of F_Win8 for the kUwp table, kept apart only by its log text; the answer is the
// same 0.
QV_EXT_BUILTIN(F_Uwp)
{
    DebugConsole->Output("Windows UWP functionality not supported\n");
    Result_Real(result, 0);
}
// The one push built-in that logs and answers 0. The other five push names go to
// Platform_NotSupported, so they answer -1 without a log line.
QV_EXT_BUILTIN(F_PushLocalNotification)
{
    DebugConsole->Output("Push notification functionality not supported on this platform\n");
    Result_Real(result, 0);
}
// Shared by all eight iap_ names. It writes no result, so the caller gets back whatever the result
// slot held before the call.
QV_EXT_BUILTIN(F_Iap)
{
    // This line goes to OutputConsole, while the other notices in these handlers go to
    // DebugConsole, so the two can be shown or silenced separately if the consoles are set up
    // differently.
    OutputConsole->Output("IAP routine has been deprecated. Please see Helpdesk for more details. \n");
}

// One text for all the winphone_ handlers. It is always printed through "%s", so a percent sign
// added to it later would be printed as it stands and not read as a format code.
constexpr const char* kWinPhoneText = "Windows Phone functionality not supported on this platform\n";
// Logs and leaves the result slot untouched. Use F_WinPhoneLogZero for a name that has to answer a
// definite 0.
QV_EXT_BUILTIN(F_WinPhoneLog) { DebugConsole->Output("%s", kWinPhoneText); }
// Differs from F_WinPhoneLog only in writing a result; in the table it serves
// winphone_tile_wide_content.
QV_EXT_BUILTIN(F_WinPhoneLogZero)
{
    DebugConsole->Output("%s", kWinPhoneText);
    Result_Real(result, 0);
}

// The one-text tile functions, each with its own usage text.
template <const char* Usage>
QV_EXT_BUILTIN(F_WinPhoneText)
{
    // The 0 is written before the arguments are looked at, so both branches below give the same
    // answer and differ only in what they log.
    Result_Real(result, 0);
    // A wrong count or a non-string argument is not a script error here: the else branch prints
    // the usage text and the game carries on.
    if (argc == 1 && IsString(args, argc, 0)) {
        DebugConsole->Output("%s", kWinPhoneText);
    } else {
        // Usage is the template parameter, so each tile function has its own instance of this
        // handler and can name itself in the message without being told at run time which built-in
        // was called.
        DebugConsole->Output("%s", Usage);
    }
}
// Builds the usage text of one tile function at compile time. QV_USAGE(winphone_tile_title, title)
// defines kUsage_winphone_tile_title as "incorrect arguments to winphone_tile_title( title )" plus
// a newline. A named array is needed because C++ does not accept a string literal as a template
// argument, whereas the address of an array with static storage is allowed.
#define QV_USAGE(fn, arg) constexpr char kUsage_##fn[] = "incorrect arguments to " #fn "( " #arg " )\n";
// Each name given here must match a QV_TILE entry in PlatformGroups_RegisterServices letter for
// letter, since both macros paste it into the same kUsage_ identifier; an entry without its usage
// line does not compile. The macro already ends in a semicolon, so none follows these lines.
QV_USAGE(winphone_tile_title, title)
QV_USAGE(winphone_tile_small_background_image, filename)
QV_USAGE(winphone_tile_back_content, content)
QV_USAGE(winphone_tile_back_content_wide, content)
QV_USAGE(winphone_tile_back_image, filename)
QV_USAGE(winphone_tile_back_image_wide, filename)
QV_USAGE(winphone_tile_back_title, title)
QV_USAGE(winphone_tile_front_image, filename)
QV_USAGE(winphone_tile_front_image_small, filename)
QV_USAGE(winphone_tile_front_image_wide, filename)
QV_USAGE(winphone_tile_icon_image, filename)
QV_USAGE(winphone_tile_small_icon_image, filename)

QV_EXT_BUILTIN(F_WinPhoneCycleImages)
{
    // Set first so that the answer is 0 on the accepted path and is already in place when the
    // error below is raised.
    Result_Real(result, 0);
    // The name is registered with a count of -1, so the range of one to nine file names has to be
    // enforced here. Only the first argument is checked for its type: a call with a string
    // followed by two numbers still passes.
    if (argc >= 1 && argc <= 9 && IsString(args, argc, 0)) {
        DebugConsole->Output("%s", kWinPhoneText);
        return;
    }
    // Reached for zero arguments, for ten or more, and for a first argument that is not a string.
    // Unlike the one-text tile functions, this one prints its usage and then raises a script error
    // as well.
    DebugConsole->Output("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    VM_Error("Illegal argument count");
}

// Checks that argument i is an advertising slot, 0 to 4 inclusive: 4 passes, while 5 and -1 raise
// the error. It reports the error itself, so a caller only has to stop when it gets false and must
// not raise a second one.
bool SlotOk(const RValue* args, int32_t argc, int32_t i)
{
    // The conversion comes before the range test, so the test works on the integer that
    // Arg_GetInt32 returns and not on the script's raw value.
    const int32_t slot = Arg_GetInt32(args, argc, i);
    if (slot < 0 || slot > 4) {
        VM_Error("Illegal advertising slot number");
        return false;
    }
    return true;
}
// Only validates. The outcome of SlotOk can be dropped because nothing follows it, and no result
// is written whether the slot is good or bad.
QV_EXT_BUILTIN(F_AdsSlot) { SlotOk(args, argc, 0); }
QV_EXT_BUILTIN(F_AdsSlotZero)
{
    // The 0 is written only for a valid slot. After a bad one the result slot stays as it was, in
    // contrast to the cloud handlers, which write their 0 before checking.
    if (SlotOk(args, argc, 0)) Result_Real(result, 0);
}
// The slot is the third argument of ads_move, hence index 2; the first two arguments are not
// looked at.
QV_EXT_BUILTIN(F_AdsMove) { SlotOk(args, argc, 2); }

// Argument check shared by the two cloud save handlers. It raises the script error itself and
// returns false, and it never touches the result, so each caller has to put its failure value in
// place before calling it.
bool CloudArgumentsOk(const RValue* args, int32_t argc)
{
    if (argc != 2) {
        VM_Error("Illegal argument count");
        return false;
    }
    if (!IsString(args, argc, 0) && !IsString(args, argc, 1)) {
        VM_Error("Illegal argument type");
        return false;
    }
    return true;
}
// Checks that the named file exists and hands back a request id, but does not open, read or send
// the file. The answer is 0 on every failure, and a request id otherwise.
QV_EXT_BUILTIN(F_CloudFileSave)
{
    // This 0 is the answer for both early returns below. It must stay ahead of them, because
    // neither CloudArgumentsOk nor the missing-file branch writes a result.
    Result_Real(result, 0);
    if (!CloudArgumentsOk(args, argc)) return;
    const char* name = Arg_GetString(args, argc, 0);
    // The file lookup goes through the g_PlatformGroupServices hooks, so this handler does not
    // depend on a file system directly. The hook is called without a null test and must be set
    // before a game runs this built-in.
    if (!g_PlatformGroupServices.fileExists(name)) {
        // A missing file is only logged, not raised as a script error, so the script goes on and
        // can tell the failure from the 0 it receives. No request id is taken in this case.
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // Replaces the 0 written at the top. The id is asked for only after all checks have passed, so
    // a failed call does not ask the hook for one.
    Result_Real(result, g_PlatformGroupServices.requestId());
}
// As F_CloudFileSave but without the file lookup: the text to save is neither read nor stored.
QV_EXT_BUILTIN(F_CloudStringSave)
{
    Result_Real(result, 0);
    // The second write replaces the 0 above only when the arguments pass; otherwise that 0 remains
    // beside the error already raised.
    if (CloudArgumentsOk(args, argc)) Result_Real(result, g_PlatformGroupServices.requestId());
}
// Takes no arguments and so has nothing to reject: every call asks the hook for an id and answers
// with it.
QV_EXT_BUILTIN(F_CloudSynchronise) { Result_Real(result, g_PlatformGroupServices.requestId()); }

// Checks the shape of the call and sends nothing. The first argument is skipped without a type
// check; the rest are read as string and number pairs. No result is written on any path.
QV_EXT_BUILTIN(F_AnalyticsEventExt)
{
    // Fewer than three arguments cannot hold one full pair after the first argument, so such a
    // call returns quietly and raises no error.
    if (argc < 3) return;
    // Index i is the string of a pair and i + 1 its number. With five arguments the loop visits i
    // = 1 and i = 3. With four it visits only i = 1, because 3 + 1 is not below 4, so an unpaired
    // last argument is ignored and not reported.
    for (int32_t i = 1; i + 1 < argc; i += 2) {
        // Order matters within a pair: a number followed by a string fails just like two strings
        // do.
        if (!IsString(args, argc, i) || !IsReal(args, argc, i + 1)) {
            VM_Error("malformed analytics parameter must be string, number pair");
            // Stops at the first bad pair, so one call raises the error at most once however many
            // pairs are malformed.
            return;
        }
    }
}

}  // namespace

// Answers -1, which a script can tell apart from the 0 of Ext_Zero. It serves the console names
// and all push names but push_local_notification, and it logs nothing, so a game may call it every
// frame without filling the log.
QV_EXT_BUILTIN(Platform_NotSupported) { Result_Real(result, -1); }
// Silent zero, used for the advertising queries that ask whether something is available or active,
// and for the interstitial calls.
QV_EXT_BUILTIN(Ext_Zero) { Result_Real(result, 0); }
// Keeps the result a string, so that a script which joins or measures the answer does not meet a
// number instead.
QV_EXT_BUILTIN(Ext_EmptyString) { Result_Text(result, ""); }
// Deliberately does not touch the result slot. It fits names that are called for their effect; a
// name whose answer matters should use one of the handlers above.
QV_EXT_BUILTIN(Ext_Nothing) {}

void PlatformGroups_RegisterShell()
{
    // Each row is a name and its argument count, the count written as a one-character string so
    // that a row can be a plain pair of strings. The handler is not listed because all rows share
    // F_Win8.
    static const char* const kWin8[][2] = {
        {"win8_livetile_tile_notification", "4"}, {"win8_livetile_tile_clear", "0"}, {"win8_livetile_badge_notification", "1"},
        {"win8_livetile_badge_clear", "0"}, {"win8_livetile_queue_enable", "1"}, {"win8_appbar_enable", "1"},
        {"win8_appbar_add_element", "6"}, {"win8_appbar_remove_element", "1"}, {"win8_share_image", "3"},
        {"win8_share_screenshot", "2"}, {"win8_share_file", "3"}, {"win8_share_url", "3"}, {"win8_share_text", "3"},
        {"win8_settingscharm_add_entry", "2"}, {"win8_settingscharm_add_html_entry", "3"},
        {"win8_settingscharm_add_xaml_entry", "4"}, {"win8_settingscharm_set_xaml_property", "4"},
        {"win8_settingscharm_get_xaml_property", "3"}, {"win8_settingscharm_remove_entry", "1"}, {"win8_search_enable", "1"},
        {"win8_search_disable", "0"}, {"win8_search_add_suggestions", "1"}, {"win8_device_touchscreen_available", "0"},
        {"win8_secondarytile_pin", "8"}, {"win8_secondarytile_delete", "1"}, {"win8_secondarytile_badge_notification", "2"},
        {"win8_livetile_notification_begin", "1"}, {"win8_livetile_notification_secondary_begin", "2"},
        {"win8_livetile_notification_expiry", "1"}, {"win8_livetile_notification_tag", "1"},
        {"win8_livetile_notification_text_add", "1"}, {"win8_livetile_notification_image_add", "1"},
        {"win8_livetile_notification_end", "0"},
    };
    // Same layout as kWin8, with F_Uwp as the shared handler. Counts can differ between similar
    // names: uwp_appbar_add_element takes 7 where win8_appbar_add_element takes 6.
    static const char* const kUwp[][2] = {
        {"uwp_livetile_tile_clear", "0"}, {"uwp_livetile_badge_notification", "1"}, {"uwp_livetile_badge_clear", "0"},
        {"uwp_livetile_queue_enable", "1"}, {"uwp_secondarytile_pin", "8"}, {"uwp_secondarytile_delete", "1"},
        {"uwp_secondarytile_badge_notification", "2"}, {"uwp_secondarytile_tile_clear", "1"},
        {"uwp_secondarytile_badge_clear", "1"}, {"uwp_livetile_notification_begin", "1"},
        {"uwp_livetile_notification_secondary_begin", "2"}, {"uwp_livetile_notification_expiry", "1"},
        {"uwp_livetile_notification_tag", "1"}, {"uwp_livetile_notification_text_add", "1"},
        {"uwp_livetile_notification_image_add", "1"}, {"uwp_livetile_notification_end", "0"},
        {"uwp_livetile_notification_template_add", "1"}, {"uwp_appbar_enable", "1"}, {"uwp_appbar_add_element", "7"},
        {"uwp_appbar_remove_element", "1"}, {"uwp_device_touchscreen_available", "0"},
    };
    // Turns the count's first character into a number: "8" gives '8' - '0' = 8. Only that one
    // character is read, so a count of "10" would register as 1 and "-1" would not mean any count.
    // Rows here must stay within 0 to 9.
    for (const auto& row : kWin8) Code_Function_Add(row[0], F_Win8, row[1][0] - '0');
    for (const auto& row : kUwp) Code_Function_Add(row[0], F_Uwp, row[1][0] - '0');
}

void PlatformGroups_RegisterPush()
{
    // Printed once per registration, not when a script calls a push built-in.
    VerboseConsole->Output("InitPushFunctions...\n");
    // Each row gives the name, the handler and the argument count.
    static const BuiltinRow kRows[] = {
        {"push_local_notification", F_PushLocalNotification, 4},
        {"push_get_first_local_notification", Platform_NotSupported, 1},
        {"push_get_next_local_notification", Platform_NotSupported, 1},
        {"push_cancel_local_notification", Platform_NotSupported, 1},
        {"push_get_application_badge_number", Platform_NotSupported, 0},
        {"push_set_application_badge_number", Platform_NotSupported, 1},
    };
    BuiltinRows_Register(kRows);
}

void PlatformGroups_RegisterPurchases()
{
    // The counts differ from name to name although the handler is the same, since F_Iap never
    // reads its arguments.
    static const BuiltinRow kRows[] = {
        {"iap_activate", F_Iap, 1}, {"iap_status", F_Iap, 0},           {"iap_acquire", F_Iap, 2},
        {"iap_consume", F_Iap, 1},  {"iap_enumerate_products", F_Iap, 1}, {"iap_restore_all", F_Iap, 0},
        {"iap_product_details", F_Iap, 2}, {"iap_purchase_details", F_Iap, 2},
    };
    BuiltinRows_Register(kRows);
}

void PlatformGroups_RegisterServices()
{
    // A count of -1 means that any number of arguments is accepted. It is used for
    // winphone_tile_cycle_images and analytics_event_ext, whose handlers examine argc themselves.
    // QV_TILE, defined inside the list, makes a whole row with its trailing comma:
    // QV_TILE(winphone_tile_title) becomes the name as text, F_WinPhoneText with
    // kUsage_winphone_tile_title, and a count of 1. That is why no commas stand between the
    // QV_TILE entries.
    static const BuiltinRow kRows[] = {
        {"winphone_tile_count", F_WinPhoneLog, 1},
        {"winphone_tile_background_color", F_WinPhoneLog, 1},
        {"winphone_tile_background_colour", F_WinPhoneLog, 1},
        {"winphone_tile_wide_content", F_WinPhoneLogZero, 2},
#define QV_TILE(fn) {#fn, F_WinPhoneText<kUsage_##fn>, 1},
        QV_TILE(winphone_tile_title) QV_TILE(winphone_tile_small_background_image) QV_TILE(winphone_tile_back_content)
        QV_TILE(winphone_tile_back_content_wide) QV_TILE(winphone_tile_back_image) QV_TILE(winphone_tile_back_image_wide)
        QV_TILE(winphone_tile_back_title) QV_TILE(winphone_tile_front_image) QV_TILE(winphone_tile_front_image_small)
        QV_TILE(winphone_tile_front_image_wide) QV_TILE(winphone_tile_icon_image) QV_TILE(winphone_tile_small_icon_image)
#undef QV_TILE
        {"winphone_tile_cycle_images", F_WinPhoneCycleImages, -1},
        {"ads_disable", F_AdsSlot, 1},
        {"Palvex_DisableAds", F_AdsSlot, 0},
        {"ads_get_display_width", F_AdsSlotZero, 1},
        {"ads_get_display_height", F_AdsSlotZero, 1},
        {"ads_move", F_AdsMove, 3},
        {"ads_enable", Ext_Nothing, 3},
        {"Palvex_EnableAds", Ext_Nothing, 5},
        {"ads_event", Ext_Nothing, 1},
        {"ads_event_preload", Ext_Nothing, 1},
        {"ads_setup", Ext_Nothing, 2},
        {"ads_engagement_launch", Ext_Nothing, 1},
        {"ads_set_reward_callback", Ext_Nothing, 1},
        {"ads_engagement_available", Ext_Zero, 1},
        {"ads_engagement_active", Ext_Zero, 1},
        {"ads_interstitial_available", Ext_Zero, 0},
        {"ads_interstitial_display", Ext_Zero, 0},
        {"cloud_file_save", F_CloudFileSave, 2},
        {"cloud_string_save", F_CloudStringSave, 2},
        {"cloud_synchronise", F_CloudSynchronise, 0},
        {"analytics_event", Ext_Nothing, 1},
        {"analytics_event_ext", F_AnalyticsEventExt, -1},
        {"openfeint_start", Ext_Nothing, 0},
        {"openfeint_send_challenge", Ext_Nothing, 3},
        {"openfeint_send_invite", Ext_Nothing, 1},
        {"openfeint_send_social", Ext_Nothing, 3},
        {"openfeint_set_url", Ext_Nothing, 1},
        {"openfeint_send_result", Ext_Nothing, 2},
        {"Palvex_OF_StartDashboard", Ext_Nothing, 0},
        {"Palvex_OF_SendChallenge", Ext_Nothing, 3},
        {"Palvex_OF_SendInvite", Ext_Nothing, 1},
        {"Palvex_OF_SendSocial", Ext_Nothing, 3},
        {"Palvex_OF_SetURL", Ext_Nothing, 1},
        {"Palvex_OF_SendChallengeResult", Ext_Nothing, 2},
        {"openfeint_accept_challenge", Ext_EmptyString, 0},
        {"Palvex_OF_AcceptChallenge", Ext_EmptyString, 0},
        {"shop_leave_rating", Ext_Nothing, 4},
        {"Palvex_LeaveRating", Ext_Nothing, 4},
        {"clickable_add", Ext_Nothing, 6},
        {"clickable_add_ext", Ext_Nothing, 8},
        {"clickable_change", Ext_Nothing, 4},
        {"clickable_change_ext", Ext_Nothing, 5},
        {"clickable_delete", Ext_Nothing, 1},
        {"clickable_exists", Ext_Nothing, 1},
        {"clickable_set_style", Ext_Nothing, 2},
    };
    // Covers only the table above. The console names follow separately because they share one
    // handler and one count, so a bare list of names is enough for them.
    BuiltinRows_Register(kRows);
    // Each console name has a fixed count of its own on its console, which nothing here records:
    // every one takes any count, so that no call fails on its count before it answers.
    for (const char* name : kConsoleNames) Code_Function_Add(name, Platform_NotSupported, -1);
    (void)kAnyCountNames;
}
