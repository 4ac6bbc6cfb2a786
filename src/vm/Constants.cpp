/*
 * Registers named constants in one growing table and answers searches for them by name or by
 * position. The built-in tables, the platform's registrar and the option names all end in
 * Code_Constant_Add, which copies name and value and enters the new position in two hash maps, one
 * exact and one ignoring case. Code_Constant_Init reads the header flag and the platform
 * registrar, so both have to be set before it runs. Code_Constant_Prepare turns the option names
 * into constants of value 0, and Code_Constant_Free empties the table again.
 */
#include "vm/Constants.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/HashMap.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "platform/TextRoutines.h"
#include "value/GC.h"
#include "value/RValue.h"

namespace {

// Changes only the 26 capital letters, whatever the locale, so 'Q' becomes 'q' while digits, '_'
// and bytes above 127 pass as they are.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Name keys compared ignoring ASCII case, for Code_Constant_Find.
struct FoldedNameTraits {
    // Names that Equal calls the same must hash alike, so the bytes are folded here by the same
    // function: "C_Red" and "c_red" give one hash.
    static uint32_t Hash(const char* key)
    {
        // FNV-1a over the folded bytes: no copy of the name is needed to hash it.
        uint32_t h = 2166136261u;
        for (const char* p = key; *p != '\0'; ++p) {
            // Without the cast a byte above 127 would be sign-extended where char is signed and
            // would flip the upper 24 bits of the hash as well.
            h ^= static_cast<unsigned char>(FoldAscii(*p));
            h *= 16777619u;
        }
        return h;
    }
    static bool Equal(const char* a, const char* b)
    {
        for (;; ++a, ++b) {
            if (FoldAscii(*a) != FoldAscii(*b)) return false;
            // Reached only when the two bytes agree, so a zero in a means that b ends here too. A
            // name that is a prefix of the other has already failed at its terminator.
            if (*a == '\0') return true;
        }
    }
};

using ExactMap = CHashMap<const char*, int32_t>;
using FoldedMap = CHashMap<const char*, int32_t, FoldedNameTraits>;

// Names (owned copies) and values, parallel, in registration order. Each name is a key of
// both maps, which hold the index of the latest entry of that name: a later registration
// shadows an earlier one, as a search from the end would find it.
struct CodeConstantTable {
    // The maps get these same pointers as keys, so a name has to stay allocated for as long as the
    // maps are in use.
    char** names = nullptr;
    RValue* values = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Made together with folded at the first registration and deleted together with it, so a null
    // test of one answers for both.
    ExactMap* exact = nullptr;
    FoldedMap* folded = nullptr;
};
CodeConstantTable Code_ConstantTable;

constexpr int32_t kInitialMapCapacity = 2048;

// Names waiting to be defined: they become constants only when Code_Constant_Prepare runs.
std::vector<std::string> g_optionNames;
// Read while the built-in constants are being added; changing it afterwards neither adds nor
// removes a constant.
bool g_headerFlag = false;

// The platform services register their own families (os, device, browser, achievement, asset
// and others) through Code_Constant_SetPlatformRegistrar, installed at start-up; without them
// there are none.
void NoPlatformConstants() {}
// The asset built-ins answer names through Code_Constant_SetAssetLookup, installed at start-up;
// without them no asset has a name.
int32_t NoAssetNamed(const char*) { return -1; }

// Neither hook is ever null, because the setters put the default back for a null argument; the
// calls through them therefore need no test.
ConstantRegistrar g_platformRegistrar = NoPlatformConstants;
AssetIndexLookup g_assetLookup = NoAssetNamed;

// Whether a hook is installed is told by comparing it with its default, as a null test would say
// yes at all times.
const HookTable kConstantHooks("Code_Constant", {
    HookSlot{"platformRegistrar", [] { return g_platformRegistrar != NoPlatformConstants; }, nullptr},
    HookSlot{"assetLookup", [] { return g_assetLookup != NoAssetNamed; }, nullptr},
});

// Answers -1 for a null name, for an unknown one, and while there are no maps: before the first
// registration and after Code_Constant_Free.
int32_t LatestIndex(const char* name, bool ignoreCase)
{
    CodeConstantTable& t = Code_ConstantTable;
    if (name == nullptr || t.exact == nullptr) return -1;
    const int32_t* index = ignoreCase ? t.folded->Find(name) : t.exact->Find(name);
    return index != nullptr ? *index : -1;
}

struct NamedValue {
    const char* name;
    double value;
};

// The length is deduced from the table, so a new row is registered without a count to update.
template <size_t N>
void AddFamily(const NamedValue (&family)[N])
{
    for (const NamedValue& c : family) Code_Constant_AddReal(c.name, c.value);
}

// prefix + first ... prefix + last, valued from firstValue upwards.
void AddNumbered(const char* prefix, int first, int last, int firstValue)
{
    // A longer name would be cut to 63 characters and registered in that form; the prefixes passed
    // in this code stay far below the limit.
    char name[64];
    for (int i = first; i <= last; ++i) {
        std::snprintf(name, sizeof name, "%s%d", prefix, i);
        // The value counts from the first suffix, not from zero: for "ev_joystick1_button" with
        // first 1 and firstValue 21, suffix 3 gets 21 + (3 - 1) = 23.
        Code_Constant_AddReal(name, firstValue + (i - first));
    }
}

// prefix + each ending, valued from firstValue upwards.
template <size_t N>
void AddEndings(const char* prefix, const char* const (&endings)[N], int firstValue)
{
    // The longest name built here is "ev_global_gesture_rotate_start" with 30 characters, so
    // nothing is cut.
    char name[96];
    for (size_t i = 0; i < N; ++i) {
        std::snprintf(name, sizeof name, "%s%s", prefix, endings[i]);
        // The position in the array is the offset: "drag_start" is at index 2, so
        // ev_gesture_drag_start is 0 + 2 = 2 and ev_global_gesture_drag_start is 64 + 2 = 66.
        Code_Constant_AddReal(name, firstValue + static_cast<int>(i));
    }
}

// The single-precision value of pi, widened: scripts have always seen this one.
constexpr double kSinglePrecisionPi = 3.1415927410125732;
// Stops the build if the literal is not exactly the widened float. It lies about 8.7e-8 above the
// double nearest to pi, so the two compare unequal.
static_assert(kSinglePrecisionPi == static_cast<double>(3.14159265358979323846f));

// The scopes count down from -1 and leave out -6, which is why local is -7.
constexpr NamedValue kScopeAndTruth[] = {
    {"self", -1}, {"other", -2}, {"all", -3},  {"noone", -4}, {"global", -5},
    {"local", -7}, {"true", 1},  {"false", 0}, {"pi", kSinglePrecisionPi},
};

constexpr NamedValue kPrimitiveTypes[] = {
    {"pr_pointlist", 1},     {"pr_linelist", 2},         {"pr_linestrip", 3},
    {"pr_trianglelist", 4}, {"pr_trianglestrip", 5}, {"pr_trianglefan", 6},
};

// Red is in the low byte, green in the next and blue in the third: c_orange is 255 + 160 * 256 +
// 64 * 65536 = 4235519. c_ltgray and c_silver are two names for one value.
constexpr NamedValue kColours[] = {
    {"c_aqua", 16776960},  {"c_black", 0},        {"c_blue", 16711680},   {"c_dkgray", 4210752},
    {"c_fuchsia", 16711935}, {"c_gray", 8421504}, {"c_green", 32768},     {"c_lime", 65280},
    {"c_ltgray", 12632256}, {"c_maroon", 128},    {"c_navy", 8388608},    {"c_olive", 32896},
    {"c_purple", 8388736}, {"c_red", 255},        {"c_silver", 12632256}, {"c_teal", 8421376},
    {"c_white", 16777215}, {"c_yellow", 65535},   {"c_orange", 4235519},
};

// Two series share the prefix and overlap: bm_normal to bm_subtract run from 0 to 3, and bm_zero
// to bm_src_alpha_sat from 1 to 11. bm_add and bm_zero are both 1, so the number alone does not
// tell which was meant.
constexpr NamedValue kBlendModes[] = {
    {"bm_normal", 0},          {"bm_add", 1},
    {"bm_max", 2},             {"bm_subtract", 3},
    {"bm_zero", 1},            {"bm_one", 2},
    {"bm_src_color", 3},       {"bm_src_colour", 3},
    {"bm_inv_src_color", 4},   {"bm_inv_src_colour", 4},
    {"bm_src_alpha", 5},       {"bm_inv_src_alpha", 6},
    {"bm_dest_alpha", 7},      {"bm_inv_dest_alpha", 8},
    {"bm_dest_color", 9},      {"bm_dest_colour", 9},
    {"bm_inv_dest_colour", 10}, {"bm_src_alpha_sat", 11},
};

constexpr NamedValue kTextureFilter[] = {
    {"tf_point", 0}, {"tf_linear", 1}, {"tf_anisotropic", 2},
    {"mip_off", 0},  {"mip_on", 1},    {"mip_markedonly", 2},
};

constexpr NamedValue kAudio[] = {
    {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6},
    {"audio_old_system", 0},
    {"audio_new_system", 1},
    {"audio_mono", 0},
    {"audio_stereo", 1},
    {"audio_3d", 2},
};

// Two series, horizontal and vertical, each counting from 0. The file attributes use the prefix
// fa_ too, but no name occurs in both tables, so neither shadows the other.
constexpr NamedValue kTextAlignment[] = {
    {"fa_left", 0}, {"fa_center", 1}, {"fa_right", 2}, {"fa_top", 0}, {"fa_middle", 1}, {"fa_bottom", 2},
};

constexpr NamedValue kMouseButtons[] = {
    {"mb_any", -1}, {"mb_none", 0}, {"mb_left", 1}, {"mb_right", 2}, {"mb_middle", 3},
};

// Keys carry the virtual-key code of their key.
constexpr NamedValue kKeys[] = {
    {"vk_nokey", 0},     {"vk_anykey", 1},     {"vk_enter", 13},  {"vk_return", 13},
    {"vk_shift", 16},    {"vk_control", 17},   {"vk_alt", 18},    {"vk_escape", 27},
    {"vk_space", 32},    {"vk_backspace", 8},  {"vk_tab", 9},     {"vk_pause", 19},
    {"vk_printscreen", 44}, {"vk_left", 37},   {"vk_right", 39},  {"vk_up", 38},
    {"vk_down", 40},     {"vk_home", 36},      {"vk_end", 35},    {"vk_delete", 46},
    {"vk_insert", 45},   {"vk_pageup", 33},    {"vk_pagedown", 34},
};
// After vk_f1..vk_f12 and vk_numpad0..vk_numpad9.
constexpr NamedValue kKeysAfterNumpad[] = {
    {"vk_divide", 111}, {"vk_multiply", 106}, {"vk_subtract", 109}, {"vk_add", 107},
    {"vk_decimal", 110}, {"vk_lshift", 160},  {"vk_lcontrol", 162}, {"vk_lalt", 164},
    {"vk_rshift", 161}, {"vk_rcontrol", 163}, {"vk_ralt", 165},
};

// The order is the numbering: AddBuiltinConstants derives each value from the position, so a name
// put in the middle would renumber all that follow it.
constexpr const char* kGamepadNames[] = {
    "gp_face1",  "gp_face2",  "gp_face3",   "gp_face4",   "gp_shoulderl", "gp_shoulderr", "gp_shoulderlb",
    "gp_shoulderrb", "gp_select", "gp_start", "gp_stickl", "gp_stickr", "gp_padu", "gp_padd",
    "gp_padl", "gp_padr", "gp_axislh", "gp_axislv", "gp_axisrh", "gp_axisrv",
};

constexpr NamedValue kEventTypes[] = {
    {"ev_create", 0},   {"ev_destroy", 1}, {"ev_clean_up", 12},  {"ev_step", 3},
    {"ev_alarm", 2},    {"ev_keyboard", 5}, {"ev_mouse", 6},     {"ev_collision", 4},
    {"ev_other", 7},    {"ev_draw", 8},    {"ev_keypress", 9},   {"ev_keyrelease", 10},
    {"ev_trigger", 11},
};
// ev_cleanup is a second spelling of ev_clean_up, which has the same value 12 and is registered
// whatever the header flag says.
constexpr NamedValue kEventTypesOfHeaderFlag[] = {
    {"ev_cleanup", 12}, {"ev_gesture", 13}, {"ev_pre_create", 14},
};

// The mouse events are split into three tables so that the numbered joystick buttons can be
// registered between them in order of value: 21 to 28 after this table and 36 to 43 after the
// next.
constexpr NamedValue kMouseEventsBeforeJoystick1Buttons[] = {
    {"ev_left_button", 0},    {"ev_right_button", 1},    {"ev_middle_button", 2},  {"ev_no_button", 3},
    {"ev_left_press", 4},     {"ev_right_press", 5},     {"ev_middle_press", 6},   {"ev_left_release", 7},
    {"ev_right_release", 8},  {"ev_middle_release", 9},  {"ev_mouse_enter", 10},   {"ev_mouse_leave", 11},
    {"ev_global_press", 12},  {"ev_global_release", 13}, {"ev_joystick1_left", 16}, {"ev_joystick1_right", 17},
    {"ev_joystick1_up", 18},  {"ev_joystick1_down", 19},
};
constexpr NamedValue kMouseEventsBeforeJoystick2Buttons[] = {
    {"ev_joystick2_left", 31}, {"ev_joystick2_right", 32}, {"ev_joystick2_up", 33}, {"ev_joystick2_down", 34},
};
constexpr NamedValue kMouseEventsAfterJoystickButtons[] = {
    {"ev_global_left_button", 50},   {"ev_global_right_button", 51},  {"ev_global_middle_button", 52},
    {"ev_global_left_press", 53},    {"ev_global_right_press", 54},   {"ev_global_middle_press", 55},
    {"ev_global_left_release", 56},  {"ev_global_right_release", 57}, {"ev_global_middle_release", 58},
    {"ev_mouse_wheel_up", 60},       {"ev_mouse_wheel_down", 61},
};

constexpr NamedValue kOtherEventsBeforeUser[] = {
    {"ev_outside", 0},       {"ev_boundary", 1},        {"ev_game_start", 2},   {"ev_game_end", 3},
    {"ev_room_start", 4},    {"ev_room_end", 5},        {"ev_no_more_lives", 6}, {"ev_animation_end", 7},
    {"ev_end_of_path", 8},   {"ev_no_more_health", 9},
};
// Begins at 58 because the numbered ev_boundary_view0 to ev_boundary_view7 take 50 to 57 just
// before.
constexpr NamedValue kOtherEventsAfterViews[] = {
    {"ev_animation_update", 58},  {"ev_animation_event", 59},     {"ev_web_image_load", 60},
    {"ev_web_sound_load", 61},    {"ev_web_async", 62},           {"ev_dialog_async", 63},
    {"ev_web_iap", 66},           {"ev_web_cloud", 67},           {"ev_web_networking", 68},
    {"ev_web_steam", 69},         {"ev_social", 70},              {"ev_push_notification", 71},
    {"ev_async_save_load", 72},   {"ev_audio_recording", 73},     {"ev_audio_playback", 74},
    {"ev_system_event", 75},      {"ev_broadcast_message", 76},
};

constexpr NamedValue kStepEvents[] = {{"ev_step_normal", 0}, {"ev_step_begin", 1}, {"ev_step_end", 2}};

// Used twice, for the plain and the global gestures; the 13 endings give 0 to 12 and 64 to 76.
// Reordering them changes the values of both series.
constexpr const char* kGestureEndings[] = {
    "tap",         "double_tap", "drag_start",   "dragging",     "drag_end",     "flick",       "pinch_start",
    "pinch_in",    "pinch_out",  "pinch_end",    "rotate_start", "rotating",     "rotate_end",
};

// ev_social, ev_push_notification, ev_audio_recording, ev_audio_playback and ev_system_event are
// also in kOtherEventsAfterViews with the same values. This table is registered later, so a value
// changed in the other one alone would not show in a lookup by name.
constexpr NamedValue kAsyncEvents[] = {
    {"ev_async", 62},          {"ev_dialog", 63},          {"ev_gui", 64},              {"ev_iap", 66},
    {"ev_cloud", 67},          {"ev_networking", 68},      {"ev_steam", 69},            {"ev_social", 70},
    {"ev_push_notification", 71}, {"ev_save_load", 72},    {"ev_audio_recording", 73}, {"ev_audio_playback", 74},
    {"ev_system_event", 75},
};

constexpr NamedValue kExtensionTypes[] = {{"ty_real", 0}, {"ty_string", 1}, {"dll_cdecl", 0}, {"dll_stdcall", 1}};

// Each value is a bit of its own, so attributes can be added up without loss: read-only and hidden
// together are 1 + 2 = 3.
constexpr NamedValue kFileAttributes[] = {
    {"fa_readonly", 1}, {"fa_hidden", 2}, {"fa_sysfile", 4}, {"fa_volumeid", 8}, {"fa_directory", 16}, {"fa_archive", 32},
};

// There is no cursor -5.
constexpr NamedValue kCursors[] = {
    {"cr_default", 0},      {"cr_none", -1},      {"cr_arrow", -2},      {"cr_cross", -3},
    {"cr_beam", -4},        {"cr_size_nesw", -6}, {"cr_size_ns", -7},    {"cr_size_nwse", -8},
    {"cr_size_we", -9},     {"cr_uparrow", -10},  {"cr_hourglass", -11}, {"cr_drag", -12},
    {"cr_nodrop", -13},     {"cr_hsplit", -14},   {"cr_vsplit", -15},    {"cr_multidrag", -16},
    {"cr_sqlwait", -17},    {"cr_no", -18},       {"cr_appstart", -19},  {"cr_help", -20},
    {"cr_handpoint", -21},  {"cr_size_all", -22},
};

// Six series that each start again at 0. The prefixes pt_shape_ and ps_shape_ belong to different
// ones: pt_shape_square and ps_shape_diamond are both 2.
constexpr NamedValue kParticles[] = {
    {"pt_shape_pixel", 0},      {"pt_shape_disk", 1},        {"pt_shape_square", 2},   {"pt_shape_line", 3},
    {"pt_shape_star", 4},       {"pt_shape_circle", 5},      {"pt_shape_ring", 6},     {"pt_shape_sphere", 7},
    {"pt_shape_flare", 8},      {"pt_shape_spark", 9},       {"pt_shape_explosion", 10}, {"pt_shape_cloud", 11},
    {"pt_shape_smoke", 12},     {"pt_shape_snow", 13},
    {"ps_distr_linear", 0},     {"ps_distr_gaussian", 1},    {"ps_distr_invgaussian", 2},
    {"ps_shape_rectangle", 0},  {"ps_shape_ellipse", 1},     {"ps_shape_diamond", 2},  {"ps_shape_line", 3},
    {"ps_force_constant", 0},   {"ps_force_linear", 1},      {"ps_force_quadratic", 2},
    {"ps_deflect_vertical", 0}, {"ps_deflect_horizontal", 1},
    {"ps_change_all", 0},       {"ps_change_shape", 1},      {"ps_change_motion", 2},
};

constexpr NamedValue kEffects[] = {
    {"ef_explosion", 0}, {"ef_ring", 1},  {"ef_ellipse", 2}, {"ef_firework", 3}, {"ef_smoke", 4},  {"ef_smokeup", 5},
    {"ef_star", 6},      {"ef_spark", 7}, {"ef_flare", 8},   {"ef_cloud", 9},    {"ef_rain", 10},  {"ef_snow", 11},
};

constexpr NamedValue kDisplayOrientation[] = {
    {"display_landscape", 0}, {"display_portrait", 1}, {"display_landscape_flipped", 2}, {"display_portrait_flipped", 3},
};

// Cut off before value 2, whose name os_psp depends on the header flag; the two halves let it be
// registered in its place.
constexpr NamedValue kOperatingSystemsBeforePsp[] = {
    {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1},
};
constexpr NamedValue kOperatingSystemsAfterPsp[] = {
    {"os_ios", 3},       {"os_android", 4}, {"os_symbian", 5},   {"os_linux", 6},     {"os_winphone", 7},
    {"os_tizen", 8},     {"os_win8native", 9}, {"os_wiiu", 10},  {"os_3ds", 11},      {"os_psvita", 12},
    {"os_bb10", 13},     {"os_ps4", 14},    {"os_xboxone", 15},  {"os_ps3", 16},      {"os_xbox360", 17},
    {"os_uwp", 18},
};

// The rows are not in order of value: phy_joint_angle (8) stands before phy_joint_motor_speed (7).
// The numbers count here, not the positions.
constexpr NamedValue kPhysicsJoints[] = {
    {"phy_joint_anchor_1_x", 0},         {"phy_joint_anchor_1_y", 1},       {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3},         {"phy_joint_reaction_force_x", 4}, {"phy_joint_reaction_force_y", 5},
    {"phy_joint_reaction_torque", 6},    {"phy_joint_angle", 8},            {"phy_joint_motor_speed", 7},
    {"phy_joint_motor_torque", 9},       {"phy_joint_max_motor_torque", 10}, {"phy_joint_translation", 11},
    {"phy_joint_speed", 12},             {"phy_joint_motor_force", 13},     {"phy_joint_max_motor_force", 14},
    {"phy_joint_length_1", 15},          {"phy_joint_length_2", 16},        {"phy_joint_damping_ratio", 17},
    {"phy_joint_frequency", 18},
};

// Single bits again, so several kinds can be asked for in one number: shapes and bounding boxes
// (aabb) are 1 + 8 = 9.
constexpr NamedValue kPhysicsDebugDrawing[] = {
    {"phy_debug_render_shapes", 1},      {"phy_debug_render_joints", 2},     {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8},        {"phy_debug_render_obb", 16},       {"phy_debug_render_core_shapes", 32},
    {"phy_debug_render_collision_pairs", 64},
};

constexpr NamedValue kMatrices[] = {{"matrix_view", 0}, {"matrix_projection", 1}, {"matrix_world", 2}};

constexpr NamedValue kOverlayAndLeaderboards[] = {
    {"ov_friends", 0},    {"ov_community", 1},      {"ov_players", 2},         {"ov_settings", 3},
    {"ov_gamegroup", 4},  {"ov_achievements", 5},
    {"lb_sort_none", 0},  {"lb_sort_ascending", 1}, {"lb_sort_descending", 2},
    {"lb_disp_none", 0},  {"lb_disp_numeric", 1},   {"lb_disp_time_sec", 2},
};

// The ugc_query_ values have gaps at 6 and 8, so they cannot be derived from the position. The
// names mix upper and lower case, which matters to Code_Constant_FindValue but not to
// Code_Constant_Find.
constexpr NamedValue kUserContent[] = {
    {"ugc_result_success", 1},
    {"ugc_filetype_community", 0},
    {"ugc_visibility_public", 0},
    {"ugc_visibility_friends_only", 1},
    {"ugc_visibility_private", 2},
    {"ugc_query_RankedByPublicationDate", 1},
    {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2},
    {"ugc_query_RankedByTrend", 3},
    {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4},
    {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5},
    {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7},
    {"ugc_query_RankedByTotalVotesAsc", 9},
    {"ugc_query_RankedByVotesUp", 10},
    {"ugc_query_RankedByTextSearch", 11},
    {"ugc_sortorder_CreationOrderDesc", 0},
    {"ugc_sortorder_CreationOrderAsc", 1},
    {"ugc_sortorder_TitleAsc", 2},
    {"ugc_sortorder_LastUpdatedDesc", 3},
    {"ugc_sortorder_SubscriptionDateDesc", 4},
    {"ugc_sortorder_VoteScoreDesc", 5},
    {"ugc_sortorder_ForModeration", 6},
    {"ugc_list_Published", 0},
    {"ugc_list_VotedOn", 1},
    {"ugc_list_VotedUp", 2},
    {"ugc_list_VotedDown", 3},
    {"ugc_list_WillVoteLater", 4},
    {"ugc_list_Favorited", 5},
    {"ugc_list_Subscribed", 6},
    {"ugc_list_UsedOrPlayed", 7},
    {"ugc_list_Followed", 8},
    {"ugc_match_Items_Mtx", 1},
    {"ugc_match_Items_ReadyToUse", 2},
    {"ugc_match_Collections", 3},
    {"ugc_match_Artwork", 4},
    {"ugc_match_Videos", 5},
    {"ugc_match_Screenshots", 6},
    {"ugc_match_AllGuides", 7},
    {"ugc_match_WebGuides", 8},
    {"ugc_match_IntegratedGuides", 9},
    {"ugc_match_UsableInGame", 10},
    {"ugc_match_ControllerBindings", 11},
};

constexpr NamedValue kTimeZones[] = {{"timezone_local", 0}, {"timezone_utc", 1}};

// Three series under one prefix: buffer kinds 0 to 4, data types 1 to 13 and seek bases 0 to 2.
// buffer_grow, buffer_u8 and buffer_seek_relative are therefore all 1.
constexpr NamedValue kBuffers[] = {
    {"buffer_fixed", 0},  {"buffer_grow", 1},   {"buffer_wrap", 2},     {"buffer_fast", 3},  {"buffer_vbuffer", 4},
    {"buffer_u8", 1},     {"buffer_s8", 2},     {"buffer_u16", 3},      {"buffer_s16", 4},   {"buffer_u32", 5},
    {"buffer_s32", 6},    {"buffer_f16", 7},    {"buffer_f32", 8},      {"buffer_f64", 9},   {"buffer_bool", 10},
    {"buffer_string", 11}, {"buffer_u64", 12},  {"buffer_text", 13},
    {"buffer_seek_start", 0}, {"buffer_seek_relative", 1}, {"buffer_seek_end", 2},
};

// The order of the calls fixes the position of each constant as Code_Constant_NameAt sees it, and
// lets the later of two equal names win. Moving a call can change both.
void AddBuiltinConstants()
{
    AddFamily(kScopeAndTruth);
    AddFamily(kPrimitiveTypes);
    AddFamily(kColours);
    AddFamily(kBlendModes);
    if (g_headerFlag) AddFamily(kTextureFilter);
    AddFamily(kAudio);
    AddFamily(kTextAlignment);
    AddFamily(kMouseButtons);

    AddFamily(kKeys);
    AddNumbered("vk_f", 1, 12, 112);
    AddNumbered("vk_numpad", 0, 9, 96);
    AddFamily(kKeysAfterNumpad);

    // gp_face1 is 32769, gp_start at index 9 is 32778, and the last, gp_axisrv at index 19, is
    // 32788.
    for (size_t i = 0; i < std::size(kGamepadNames); ++i) Code_Constant_AddReal(kGamepadNames[i], 32769 + static_cast<int>(i));

    AddFamily(kEventTypes);
    if (g_headerFlag) AddFamily(kEventTypesOfHeaderFlag);

    AddFamily(kMouseEventsBeforeJoystick1Buttons);
    AddNumbered("ev_joystick1_button", 1, 8, 21);
    AddFamily(kMouseEventsBeforeJoystick2Buttons);
    AddNumbered("ev_joystick2_button", 1, 8, 36);
    AddFamily(kMouseEventsAfterJoystickButtons);

    AddFamily(kOtherEventsBeforeUser);
    // ev_user0 is 10 and ev_user15 is 25, which fits between ev_no_more_health (9) and
    // ev_close_button (30).
    AddNumbered("ev_user", 0, 15, 10);
    Code_Constant_AddReal("ev_close_button", 30);
    AddNumbered("ev_outside_view", 0, 7, 40);
    AddNumbered("ev_boundary_view", 0, 7, 50);
    AddFamily(kOtherEventsAfterViews);

    AddFamily(kStepEvents);
    if (g_headerFlag) {
        AddEndings("ev_gesture_", kGestureEndings, 0);
        AddEndings("ev_global_gesture_", kGestureEndings, 64);
    }
    AddFamily(kAsyncEvents);
    AddFamily(kExtensionTypes);
    AddFamily(kFileAttributes);
    AddFamily(kCursors);
    AddFamily(kParticles);
    AddFamily(kEffects);
    AddFamily(kDisplayOrientation);

    AddFamily(kOperatingSystemsBeforePsp);
    // With the header flag on, value 2 is left without a name here; the systems after it keep
    // their numbers from 3 upwards either way.
    if (!g_headerFlag) Code_Constant_AddReal("os_psp", 2);
    AddFamily(kOperatingSystemsAfterPsp);

    AddFamily(kPhysicsJoints);
    AddFamily(kPhysicsDebugDrawing);
    // The repeat takes twelve more positions, so Code_Constant_Count and a walk by index see these
    // names twice.
    AddFamily(kAudio);  // registered a second time, with the same values
    AddFamily(kMatrices);
    AddFamily(kOverlayAndLeaderboards);
    AddFamily(kUserContent);
    AddFamily(kTimeZones);
    AddFamily(kBuffers);
}

}  // namespace

// Adds an entry even when the name is already there: the older one keeps its position and value
// and can still be read by index, while searches by name go to the new one. A null name is taken
// as the empty name and a null value as undefined.
void Code_Constant_Add(const char* name, const RValue* value)
{
    if (name == nullptr) name = "";
    CodeConstantTable& t = Code_ConstantTable;
    if (t.count >= t.capacity) {
        // Doubling rather than one entry at a time: Init alone adds about 900.
        const int32_t capacity = t.capacity < 64 ? 64 : t.capacity * 2;
        // The capacity goes 64, 128, 256, 512, 1024, so about 900 entries need five steps. The
        // values may be moved as plain bytes, and pointers handed out earlier by
        // Code_Constant_Find or Code_Constant_ValueAt do not survive a move.
        t.names = static_cast<char**>(QV_REALLOC(t.names, sizeof(char*) * static_cast<size_t>(capacity)));
        t.values = static_cast<RValue*>(QV_REALLOC(t.values, sizeof(RValue) * static_cast<size_t>(capacity)));
        t.capacity = capacity;
    }
    if (t.exact == nullptr) {
        t.exact = new ExactMap(kInitialMapCapacity);
        t.folded = new FoldedMap(kInitialMapCapacity);
    }

    const int32_t index = t.count;
    const size_t length = std::strlen(name);
    // The caller's text may be gone right after the call, as the local buffer in AddNumbered is,
    // so the table takes a copy, with one byte more for the terminator.
    char* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, name, length + 1);
    t.names[index] = copy;
    {
        // The table is no object's storage: copies of objects name no holder.
        GCOwnerScope owner(nullptr);
        // The slot is raw memory until one of these two fills it. This has to happen before the
        // count takes it in, because Code_Constant_Free releases every counted value.
        if (value != nullptr)
            RValue_Copy(&t.values[index], value);
        else
            RValue_InitUndefined(&t.values[index]);
    }
    t.count = index + 1;
    // Insert replaces an equal key, so the maps always name the latest entry.
    t.exact->Insert(copy, index);
    // Names that differ only in case share one key here: after "Foo" and then "foo", either
    // spelling leads to "foo", whereas the exact map keeps the two apart.
    t.folded->Insert(copy, index);
}

void Code_Constant_AddReal(const char* name, double value)
{
    RValue v;
    RValue_InitReal(&v, value);
    Code_Constant_Add(name, &v);
}

// Takes an ASCII letter or '_' followed by letters, digits and '_': "_a1" passes, while "1a", "a
// b", an empty text and any byte above 127 do not. Surrounding blanks fail as well, so callers
// trim first.
bool Code_Constant_IsValidName(const char* text)
{
    if (text == nullptr || text[0] == '\0') return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
    }
    return true;
}

// Defines the trimmed name as 0, or shows a message and answers false. The trimmed copy belongs to
// this function and is freed on both paths, which is possible because Code_Constant_Add keeps a
// copy of its own.
bool Code_Constant_DefineName(const char* text)
{
    char* name = nullptr;
    String_TrimCopy(&name, text);
    const bool valid = name != nullptr && Code_Constant_IsValidName(name);
    if (valid) {
        Code_Constant_AddReal(name, 0.0);
    } else {
        const char* shown = name != nullptr ? name : "";
        const char* format = "Constant name %s  is not valid.";
        // This call only measures, so the message is whole however long the name is. A negative
        // result, which snprintf gives on an error, leads to an empty message.
        const int length = std::snprintf(nullptr, 0, format, shown);
        std::string message(static_cast<size_t>(length > 0 ? length : 0), '\0');
        // The size passed includes the terminator, for which std::string has room behind its last
        // character.
        std::snprintf(message.data(), message.size() + 1, format, shown);
        Base_ShowMessage(message.c_str());
    }
    QV_FREE(name);
    return valid;
}

// Stops at the first invalid name and answers 0: with "a", "1b" and "c", a is defined, 1b is
// reported and c is not tried. The list is kept, so a second call would register the valid names
// again.
int Code_Constant_Prepare()
{
    for (const std::string& name : g_optionNames) {
        if (!Code_Constant_DefineName(name.c_str())) return 0;
    }
    return 1;
}

// Ignores case and asks no asset lookup. The pointer leads into the table itself: writing through
// it changes the constant, and it is good only until the table grows or is freed.
RValue* Code_Constant_Find(const char* name)
{
    const int32_t index = LatestIndex(name, true);
    return index >= 0 ? &Code_ConstantTable.values[index] : nullptr;
}

// An asset hides a constant of the same name, since it is asked for first. The constant's name
// must match in case.
bool Code_Constant_FindValue(const char* name, RValue* out)
{
    if (out == nullptr) return false;
    // Set before the name is looked at, so that a failed search leaves -1 in out.
    RValue_InitReal(out, -1.0);
    if (name == nullptr) return false;
    const int32_t asset = g_assetLookup(name);
    if (asset >= 0) {
        // out is already a real from above, so only its number has to be replaced.
        out->val = asset;
        return true;
    }
    const int32_t index = LatestIndex(name, false);
    if (index < 0) return false;
    GCOwnerScope owner(nullptr);
    RValue_Copy(out, &Code_ConstantTable.values[index]);
    return true;
}

// The platform's constants come last, so one that repeats a built-in name wins in searches.
// Nothing is cleared first: a second call without Code_Constant_Free would register everything
// again.
void Code_Constant_Init()
{
    AddBuiltinConstants();
    g_platformRegistrar();
}

void Code_Constant_Free()
{
    CodeConstantTable& t = Code_ConstantTable;
    // The maps go before the names, because their keys point at them.
    delete t.exact;
    delete t.folded;
    t.exact = nullptr;
    t.folded = nullptr;
    for (int32_t i = 0; i < t.count; ++i) {
        QV_FREE(t.names[i]);
        // A value may hold something of its own, such as a string, which freeing the array alone
        // would not give back.
        RValue_Release(&t.values[i]);
    }
    QV_FREE(t.names);
    QV_FREE(t.values);
    // Back to the state at program start, so that the next Code_Constant_Add builds the table
    // afresh. The header flag and the two hooks stay as they were set.
    t.names = nullptr;
    t.values = nullptr;
    t.count = 0;
    t.capacity = 0;
    g_optionNames.clear();
}

int32_t Code_Constant_Count() { return Code_ConstantTable.count; }

// Positions run in order of registration and include shadowed entries, so one name can come up at
// several of them.
const char* Code_Constant_NameAt(int32_t index)
{
    return (index >= 0 && index < Code_ConstantTable.count) ? Code_ConstantTable.names[index] : nullptr;
}

const RValue* Code_Constant_ValueAt(int32_t index)
{
    return (index >= 0 && index < Code_ConstantTable.count) ? &Code_ConstantTable.values[index] : nullptr;
}

bool Code_Constant_HeaderFlag() { return g_headerFlag; }

// A field of 2 or more switches the flag on; 0, 1 and negative values switch it off.
void Code_Constant_SetHeaderFlag(int32_t headerField) { g_headerFlag = headerField > 1; }

void Code_Constant_ClearOptionNames() { g_optionNames.clear(); }

// Nothing is checked here: a null name is kept as an empty one, which Code_Constant_Prepare then
// refuses with a message.
void Code_Constant_AddOptionName(const char* name) { g_optionNames.emplace_back(name != nullptr ? name : ""); }

void Code_Constant_SetPlatformRegistrar(ConstantRegistrar registrar)
{
    g_platformRegistrar = registrar != nullptr ? registrar : NoPlatformConstants;
}

// Asked anew at each search, so a change takes effect at once, unlike a new platform registrar,
// which does nothing until Code_Constant_Init runs.
void Code_Constant_SetAssetLookup(AssetIndexLookup lookup) { g_assetLookup = lookup != nullptr ? lookup : NoAssetNamed; }
