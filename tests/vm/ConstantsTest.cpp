/*
 * Checks the table of built-in script constants: what it holds, in which order, and how names are
 * looked up, added, refused and released. The lists in kFamilies are the expected content;
 * ExpectedTable picks those that apply for a given header flag, Expand turns their text into name
 * and value pairs, and ExpectTableIs compares these with the registered table index by index. The
 * table, its header flag and its hooks are state shared by the whole process, so the fixture
 * resets them around each test. The tests set the flag or a hook before Code_Constant_Init, since
 * they expect the registration to reflect it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "value/RValue.h"
#include "vm/Constants.h"

namespace {

// Tells under which header flag a family is expected. Always applies under both, the other two
// exclude each other.
enum Condition { Always, HeaderFlagSet, HeaderFlagClear };

// One run of constants registered together. Its place in kFamilies matters, because the comparison
// goes by index: os_psp has a family of its own so that it can drop out between os_macosx and
// os_ios without moving its neighbours. A name may occur in two families, as ev_social does, and
// then counts as two entries.
struct Family {
    Condition when;
    const char* list;  // "name value, ..."; "x1 to x8 21 to 28" for numbered runs; ';' separates too
};

// Registered twice, with the same values.
const char* const kAudioFamily =
    "audio_falloff_none 0, audio_falloff_inverse_distance 1, audio_falloff_inverse_distance_clamped "
    "2, audio_falloff_linear_distance 3, audio_falloff_linear_distance_clamped 4, "
    "audio_falloff_exponent_distance 5, audio_falloff_exponent_distance_clamped 6, audio_old_system "
    "0, audio_new_system 1, audio_mono 0, audio_stereo 1, audio_3d 2";

// Every built-in constant in registration order, written as the families are documented.
const Family kFamilies[] = {
    {Always,
     "self -1, other -2, all -3, noone -4, global -5, local -7, true 1, false 0, pi 3.1415927410125732"},
    {Always,
     "pr_pointlist 1, pr_linelist 2, pr_linestrip 3, pr_trianglelist 4, pr_trianglestrip 5, "
     "pr_trianglefan 6"},
    {Always,
     "c_aqua 16776960, c_black 0, c_blue 16711680, c_dkgray 4210752, c_fuchsia 16711935, c_gray "
     "8421504, c_green 32768, c_lime 65280, c_ltgray 12632256, c_maroon 128, c_navy 8388608, c_olive "
     "32896, c_purple 8388736, c_red 255, c_silver 12632256, c_teal 8421376, c_white 16777215, "
     "c_yellow 65535, c_orange 4235519"},
    {Always,
     "bm_normal 0, bm_add 1, bm_max 2, bm_subtract 3, bm_zero 1, bm_one 2, bm_src_color 3, "
     "bm_src_colour 3, bm_inv_src_color 4, bm_inv_src_colour 4, bm_src_alpha 5, bm_inv_src_alpha 6, "
     "bm_dest_alpha 7, bm_inv_dest_alpha 8, bm_dest_color 9, bm_dest_colour 9, bm_inv_dest_colour 10, "
     "bm_src_alpha_sat 11"},
    {HeaderFlagSet,
     "tf_point 0, tf_linear 1, tf_anisotropic 2, mip_off 0, mip_on 1, mip_markedonly 2"},
    {Always, kAudioFamily},
    {Always,
     "fa_left 0, fa_center 1, fa_right 2, fa_top 0, fa_middle 1, fa_bottom 2"},
    {Always,
     "mb_any -1, mb_none 0, mb_left 1, mb_right 2, mb_middle 3"},
    {Always,
     "vk_nokey 0, vk_anykey 1, vk_enter 13, vk_return 13, vk_shift 16, vk_control 17, vk_alt 18, "
     "vk_escape 27, vk_space 32, vk_backspace 8, vk_tab 9, vk_pause 19, vk_printscreen 44, vk_left 37, "
     "vk_right 39, vk_up 38, vk_down 40, vk_home 36, vk_end 35, vk_delete 46, vk_insert 45, vk_pageup "
     "33, vk_pagedown 34, vk_f1 to vk_f12 112 to 123, vk_numpad0 to vk_numpad9 96 to 105, vk_divide "
     "111, vk_multiply 106, vk_subtract 109, vk_add 107, vk_decimal 110, vk_lshift 160, vk_lcontrol "
     "162, vk_lalt 164, vk_rshift 161, vk_rcontrol 163, vk_ralt 165"},
    {Always,
     "gp_face1 32769, gp_face2 32770, gp_face3 32771, gp_face4 32772, gp_shoulderl 32773, gp_shoulderr "
     "32774, gp_shoulderlb 32775, gp_shoulderrb 32776, gp_select 32777, gp_start 32778, gp_stickl "
     "32779, gp_stickr 32780, gp_padu 32781, gp_padd 32782, gp_padl 32783, gp_padr 32784, gp_axislh "
     "32785, gp_axislv 32786, gp_axisrh 32787, gp_axisrv 32788"},
    {Always,
     "ev_create 0, ev_destroy 1, ev_clean_up 12, ev_step 3, ev_alarm 2, ev_keyboard 5, ev_mouse 6, "
     "ev_collision 4, ev_other 7, ev_draw 8, ev_keypress 9, ev_keyrelease 10, ev_trigger 11"},
    {HeaderFlagSet,
     "ev_cleanup 12, ev_gesture 13, ev_pre_create 14"},
    {Always,
     "ev_left_button 0, ev_right_button 1, ev_middle_button 2, ev_no_button 3, ev_left_press 4, "
     "ev_right_press 5, ev_middle_press 6, ev_left_release 7, ev_right_release 8, ev_middle_release 9, "
     "ev_mouse_enter 10, ev_mouse_leave 11, ev_global_press 12, ev_global_release 13, "
     "ev_joystick1_left 16, ev_joystick1_right 17, ev_joystick1_up 18, ev_joystick1_down 19, "
     "ev_joystick1_button1 to ev_joystick1_button8 21 to 28, ev_joystick2_left 31, ev_joystick2_right "
     "32, ev_joystick2_up 33, ev_joystick2_down 34, ev_joystick2_button1 to ev_joystick2_button8 36 to "
     "43, ev_global_left_button 50, ev_global_right_button 51, ev_global_middle_button 52, "
     "ev_global_left_press 53, ev_global_right_press 54, ev_global_middle_press 55, "
     "ev_global_left_release 56, ev_global_right_release 57, ev_global_middle_release 58, "
     "ev_mouse_wheel_up 60, ev_mouse_wheel_down 61"},
    {Always,
     "ev_outside 0, ev_boundary 1, ev_game_start 2, ev_game_end 3, ev_room_start 4, ev_room_end 5, "
     "ev_no_more_lives 6, ev_animation_end 7, ev_end_of_path 8, ev_no_more_health 9, ev_user0 to "
     "ev_user15 10 to 25, ev_close_button 30, ev_outside_view0 to ev_outside_view7 40 to 47, "
     "ev_boundary_view0 to ev_boundary_view7 50 to 57, ev_animation_update 58, ev_animation_event 59, "
     "ev_web_image_load 60, ev_web_sound_load 61, ev_web_async 62, ev_dialog_async 63, ev_web_iap 66, "
     "ev_web_cloud 67, ev_web_networking 68, ev_web_steam 69, ev_social 70, ev_push_notification 71, "
     "ev_async_save_load 72, ev_audio_recording 73, ev_audio_playback 74, ev_system_event 75, "
     "ev_broadcast_message 76"},
    {Always,
     "ev_step_normal 0, ev_step_begin 1, ev_step_end 2"},
    {HeaderFlagSet,
     "ev_gesture_tap 0, ev_gesture_double_tap 1, ev_gesture_drag_start 2, ev_gesture_dragging 3, "
     "ev_gesture_drag_end 4, ev_gesture_flick 5, ev_gesture_pinch_start 6, ev_gesture_pinch_in 7, "
     "ev_gesture_pinch_out 8, ev_gesture_pinch_end 9, ev_gesture_rotate_start 10, ev_gesture_rotating "
     "11, ev_gesture_rotate_end 12, ev_global_gesture_tap 64, ev_global_gesture_double_tap 65, "
     "ev_global_gesture_drag_start 66, ev_global_gesture_dragging 67, ev_global_gesture_drag_end 68, "
     "ev_global_gesture_flick 69, ev_global_gesture_pinch_start 70, ev_global_gesture_pinch_in 71, "
     "ev_global_gesture_pinch_out 72, ev_global_gesture_pinch_end 73, ev_global_gesture_rotate_start "
     "74, ev_global_gesture_rotating 75, ev_global_gesture_rotate_end 76"},
    {Always,
     "ev_async 62, ev_dialog 63, ev_gui 64, ev_iap 66, ev_cloud 67, ev_networking 68, ev_steam 69, "
     "ev_social 70, ev_push_notification 71, ev_save_load 72, ev_audio_recording 73, ev_audio_playback "
     "74, ev_system_event 75"},
    {Always,
     "ty_real 0, ty_string 1, dll_cdecl 0, dll_stdcall 1"},
    {Always,
     "fa_readonly 1, fa_hidden 2, fa_sysfile 4, fa_volumeid 8, fa_directory 16, fa_archive 32"},
    {Always,
     "cr_default 0, cr_none -1, cr_arrow -2, cr_cross -3, cr_beam -4, cr_size_nesw -6, cr_size_ns -7, "
     "cr_size_nwse -8, cr_size_we -9, cr_uparrow -10, cr_hourglass -11, cr_drag -12, cr_nodrop -13, "
     "cr_hsplit -14, cr_vsplit -15, cr_multidrag -16, cr_sqlwait -17, cr_no -18, cr_appstart -19, "
     "cr_help -20, cr_handpoint -21, cr_size_all -22"},
    {Always,
     "pt_shape_pixel 0, pt_shape_disk 1, pt_shape_square 2, pt_shape_line 3, pt_shape_star 4, "
     "pt_shape_circle 5, pt_shape_ring 6, pt_shape_sphere 7, pt_shape_flare 8, pt_shape_spark 9, "
     "pt_shape_explosion 10, pt_shape_cloud 11, pt_shape_smoke 12, pt_shape_snow 13; ps_distr_linear "
     "0, ps_distr_gaussian 1, ps_distr_invgaussian 2; ps_shape_rectangle 0, ps_shape_ellipse 1, "
     "ps_shape_diamond 2, ps_shape_line 3; ps_force_constant 0, ps_force_linear 1, ps_force_quadratic "
     "2; ps_deflect_vertical 0, ps_deflect_horizontal 1; ps_change_all 0, ps_change_shape 1, "
     "ps_change_motion 2"},
    {Always,
     "ef_explosion 0, ef_ring 1, ef_ellipse 2, ef_firework 3, ef_smoke 4, ef_smokeup 5, ef_star 6, "
     "ef_spark 7, ef_flare 8, ef_cloud 9, ef_rain 10, ef_snow 11"},
    {Always,
     "display_landscape 0, display_portrait 1, display_landscape_flipped 2, display_portrait_flipped 3"},
    {Always,
     "os_unknown -1, os_win32 0, os_windows 0, os_macosx 1"},
    {HeaderFlagClear,
     "os_psp 2"},
    {Always,
     "os_ios 3, os_android 4, os_symbian 5, os_linux 6, os_winphone 7, os_tizen 8, os_win8native 9, "
     "os_wiiu 10, os_3ds 11, os_psvita 12, os_bb10 13, os_ps4 14, os_xboxone 15, os_ps3 16, os_xbox360 "
     "17, os_uwp 18"},
    {Always,
     "phy_joint_anchor_1_x 0, phy_joint_anchor_1_y 1, phy_joint_anchor_2_x 2, phy_joint_anchor_2_y 3, "
     "phy_joint_reaction_force_x 4, phy_joint_reaction_force_y 5, phy_joint_reaction_torque 6, "
     "phy_joint_angle 8, phy_joint_motor_speed 7, phy_joint_motor_torque 9, phy_joint_max_motor_torque "
     "10, phy_joint_translation 11, phy_joint_speed 12, phy_joint_motor_force 13, "
     "phy_joint_max_motor_force 14, phy_joint_length_1 15, phy_joint_length_2 16, "
     "phy_joint_damping_ratio 17, phy_joint_frequency 18"},
    {Always,
     "phy_debug_render_shapes 1, phy_debug_render_joints 2, phy_debug_render_coms 4, "
     "phy_debug_render_aabb 8, phy_debug_render_obb 16, phy_debug_render_core_shapes 32, "
     "phy_debug_render_collision_pairs 64"},
    {Always, kAudioFamily},
    {Always,
     "matrix_view 0, matrix_projection 1, matrix_world 2"},
    {Always,
     "ov_friends 0, ov_community 1, ov_players 2, ov_settings 3, ov_gamegroup 4, ov_achievements 5; "
     "lb_sort_none 0, lb_sort_ascending 1, lb_sort_descending 2; lb_disp_none 0, lb_disp_numeric 1, "
     "lb_disp_time_sec 2"},
    {Always,
     "ugc_result_success 1, ugc_filetype_community 0, ugc_visibility_public 0, "
     "ugc_visibility_friends_only 1, ugc_visibility_private 2; ugc_query_RankedByPublicationDate 1, "
     "ugc_query_AcceptedForGameRankedByAcceptanceDate 2, ugc_query_RankedByTrend 3, "
     "ugc_query_FavoritedByFriendsRankedByPublicationDate 4, "
     "ugc_query_CreatedByFriendsRankedByPublicationDate 5, "
     "ugc_query_CreatedByFollowedUsersRankedByPublicationDate 7, ugc_query_RankedByTotalVotesAsc 9, "
     "ugc_query_RankedByVotesUp 10, ugc_query_RankedByTextSearch 11; ugc_sortorder_CreationOrderDesc "
     "0, ugc_sortorder_CreationOrderAsc 1, ugc_sortorder_TitleAsc 2, ugc_sortorder_LastUpdatedDesc 3, "
     "ugc_sortorder_SubscriptionDateDesc 4, ugc_sortorder_VoteScoreDesc 5, ugc_sortorder_ForModeration "
     "6; ugc_list_Published 0, ugc_list_VotedOn 1, ugc_list_VotedUp 2, ugc_list_VotedDown 3, "
     "ugc_list_WillVoteLater 4, ugc_list_Favorited 5, ugc_list_Subscribed 6, ugc_list_UsedOrPlayed 7, "
     "ugc_list_Followed 8; ugc_match_Items_Mtx 1, ugc_match_Items_ReadyToUse 2, ugc_match_Collections "
     "3, ugc_match_Artwork 4, ugc_match_Videos 5, ugc_match_Screenshots 6, ugc_match_AllGuides 7, "
     "ugc_match_WebGuides 8, ugc_match_IntegratedGuides 9, ugc_match_UsableInGame 10, "
     "ugc_match_ControllerBindings 11"},
    {Always,
     "timezone_local 0, timezone_utc 1"},
    {Always,
     "buffer_fixed 0, buffer_grow 1, buffer_wrap 2, buffer_fast 3, buffer_vbuffer 4; buffer_u8 1, "
     "buffer_s8 2, buffer_u16 3, buffer_s16 4, buffer_u32 5, buffer_s32 6, buffer_f16 7, buffer_f32 8, "
     "buffer_f64 9, buffer_bool 10, buffer_string 11, buffer_u64 12, buffer_text 13; buffer_seek_start "
     "0, buffer_seek_relative 1, buffer_seek_end 2"},
};

// One row of the expected table. The name is an owned string because the names of a numbered run
// are built while expanding and have no literal to point to.
struct Expected {
    std::string name;
    double value;
};

// Gives the digits at the end of a name, or an empty string if it ends in something else. Digits
// further inside stay out: "ev_joystick1_button8" gives "8".
std::string TrailingDigits(const std::string& s)
{
    // Walks back from the end to the first character that is not a digit. The test for zero comes
    // first, so an empty or all-digit name does not read before its start.
    size_t end = s.size();
    while (end > 0 && s[end - 1] >= '0' && s[end - 1] <= '9') --end;
    return s.substr(end);
}

// Appends the entries of one list to out, keeping what is already there. The result goes through a
// parameter because the ASSERT macros need a function returning void; a failed one ends this call
// only, and ExpectedTable goes on with the next family.
void Expand(const char* list, std::vector<Expected>& out)
{
    std::string text(list);
    // Semicolons only group related names for the reader. Made into commas, they leave a single
    // separator for getline to split at.
    for (char& c : text)
        if (c == ';') c = ',';
    std::stringstream entries(text);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        std::stringstream words(entry);
        std::vector<std::string> w;
        // Reading by words drops the space after a comma and makes it harmless that a literal
        // breaks between a name and its value.
        for (std::string word; words >> word;) w.push_back(word);
        // The plain form, "name value". strtod covers the negative values and the fraction of pi
        // as well as the whole numbers.
        if (w.size() == 2) {
            out.push_back({w[0], std::strtod(w[1].c_str(), nullptr)});
            continue;
        }
        // Anything else must be a run of six words, such as "vk_f1 to vk_f12 112 to 123". The
        // count is checked before the words are indexed, and a stray separator that leaves an
        // empty entry fails here too.
        ASSERT_EQ(w.size(), 6u) << entry;
        ASSERT_EQ(w[1], "to");
        ASSERT_EQ(w[4], "to");
        const std::string firstDigits = TrailingDigits(w[0]);
        // The part shared by the names of the run: "vk_f1" without its "1" gives "vk_f", and
        // "ev_joystick1_button1" gives "ev_joystick1_button".
        const std::string prefix = w[0].substr(0, w[0].size() - firstDigits.size());
        const int first = std::atoi(firstDigits.c_str());
        const int last = std::atoi(TrailingDigits(w[2]).c_str());
        const int value = std::atoi(w[3].c_str());
        // Both ranges must be equally long, or the list itself is mistyped. For the function keys,
        // 123 - 112 and 12 - 1 are both 11.
        ASSERT_EQ(std::atoi(w[5].c_str()) - value, last - first) << entry;
        // Each number keeps its distance from the first: vk_f12 gets 112 + 12 - 1 = 123. A run may
        // start at 0, as ev_user0 does with value 10.
        for (int i = first; i <= last; ++i) out.push_back({prefix + std::to_string(i), double(value + i - first)});
    }
}

// Builds the whole table expected for one state of the flag, in the order of kFamilies.
std::vector<Expected> ExpectedTable(bool headerFlag)
{
    std::vector<Expected> all;
    for (const Family& f : kFamilies) {
        // With the flag set, HeaderFlagSet gives true == true and is kept, while HeaderFlagClear
        // gives false == true and is dropped; with it clear, both turn round. Always is tested
        // first because the second comparison alone would treat it like HeaderFlagClear.
        if (f.when == Always || (f.when == HeaderFlagSet) == headerFlag) Expand(f.list, all);
    }
    return all;
}

// Counts the registrar's runs. It is a global because the registrar is a plain function without
// arguments; SetUp sets it back to 0.
int g_registrarCalls = 0;
void AddPlatformConstants()
{
    ++g_registrarCalls;
    // This name is in none of the families, so finding it in the table shows that the registrar
    // ran.
    Code_Constant_AddReal("os_type", 6);
}

// Stands in for the game's asset lookup. The names are compared exactly, and -1 is the answer for
// a name that is no asset.
int32_t FindAsset(const char* name)
{
    if (std::strcmp(name, "spr_player") == 0) return 3;
    // The same name is 255 in the table, so the value found tells which source answered.
    if (std::strcmp(name, "c_red") == 0) return 9;  // an asset named like a constant
    return -1;
}

// Gives each test an empty table and known settings, with helpers to compare the table and to read
// the messages shown.
class ConstantsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests that skip Code_Constant_Init rely on this: they expect the first name they define
        // at index 0.
        Code_Constant_Free();
        Code_Constant_SetHeaderFlag(0);
        // MessagesOf reads the messages from stderr, so they must go there instead of to a dialog
        // that would wait for an answer.
        Platform_SetHeadless(true);
        MessageBox_SetCaption(nullptr);
        g_registrarCalls = 0;
    }
    void TearDown() override
    {
        Code_Constant_Free();
        // Freeing the table leaves the flag as it was, so it needs a reset of its own, or a later
        // test would start with the extra groups.
        Code_Constant_SetHeaderFlag(0);
        // The two hooks point to functions of these tests and must not stay installed for whatever
        // runs next in the process.
        Code_Constant_SetPlatformRegistrar(nullptr);
        Code_Constant_SetAssetLookup(nullptr);
        Platform_SetHeadless(false);
    }

    // Runs the call and returns all that it wrote to stderr, an empty string if nothing. It is a
    // template so that lambdas with and without captures can be passed directly.
    template <typename F>
    std::string MessagesOf(F call)
    {
        ::testing::internal::CaptureStderr();
        call();
        // Reading the text also ends the capture. Google Test allows one capture of stderr at a
        // time, so calls of this helper cannot be nested.
        return ::testing::internal::GetCapturedStderr();
    }

    // Compares the table with the expected rows in count, order, name, kind and exact value.
    // Comparing by index also catches a constant registered in the wrong place, which a lookup by
    // name would miss.
    static void ExpectTableIs(const std::vector<Expected>& expected)
    {
        // Has to stop the helper on a mismatch, because the loop runs to the table's count and
        // would otherwise index past the end of expected.
        ASSERT_EQ(Code_Constant_Count(), static_cast<int32_t>(expected.size()));
        for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
            const RValue* v = Code_Constant_ValueAt(i);
            // One side is a std::string, so this compares the text and not the pointers.
            EXPECT_EQ(Code_Constant_NameAt(i), expected[i].name) << "entry " << i;
            EXPECT_EQ(v->Kind(), VALUE_REAL) << expected[i].name;
            EXPECT_EQ(v->val, expected[i].value) << expected[i].name;
        }
    }

    // The value Code_Constant_Find gives for a name, matched without regard to case, or NaN if
    // there is none. NaN equals nothing, so an EXPECT_EQ on a missing name fails instead of
    // reading through null. An EXPECT_NE would pass on it.
    static double RealOf(const char* name)
    {
        const RValue* v = Code_Constant_Find(name);
        return v != nullptr ? v->val : std::nan("");
    }
};

TEST_F(ConstantsTest, FirstStartRegistersEveryFamilyInOrderWithoutTheHeaderGroups)
{
    Code_Constant_Init();
    ExpectTableIs(ExpectedTable(false));
    // One name from each of the three groups that depend on the flag being set.
    EXPECT_EQ(Code_Constant_Find("tf_linear"), nullptr);
    EXPECT_EQ(Code_Constant_Find("ev_pre_create"), nullptr);
    EXPECT_EQ(Code_Constant_Find("ev_global_gesture_tap"), nullptr);
    EXPECT_EQ(RealOf("os_psp"), 2);
}

TEST_F(ConstantsTest, HeaderFieldAboveOneAddsItsGroupsAndDropsOsPsp)
{
    // 2 is the smallest whole number above 1, the limit that the end of this test checks from the
    // other side.
    Code_Constant_SetHeaderFlag(2);
    Code_Constant_Init();
    ExpectTableIs(ExpectedTable(true));
    EXPECT_EQ(Code_Constant_Find("os_psp"), nullptr);
    EXPECT_EQ(RealOf("ev_cleanup"), 12);
    EXPECT_EQ(RealOf("ev_global_gesture_rotate_end"), 76);

    // The flag outlives the shut-down (a hand-over keeps the previous game's value); a field of
    // 1 is not above 1.
    Code_Constant_Free();
    Code_Constant_Init();
    ExpectTableIs(ExpectedTable(true));
    Code_Constant_Free();
    // The flag still holds 2 from above, so it has to be set anew for the table to go back to the
    // shorter form.
    Code_Constant_SetHeaderFlag(1);
    Code_Constant_Init();
    ExpectTableIs(ExpectedTable(false));
}

TEST_F(ConstantsTest, PiIsTheSinglePrecisionValueAndTheAudioFamilyComesTwice)
{
    Code_Constant_Init();
    EXPECT_EQ(RealOf("pi"), 3.1415927410125732);
    // This is pi in double precision. The table holds the nearest float widened to double, which
    // differs from the eighth significant digit on. The line before rules out that this passes on
    // a missing name.
    EXPECT_NE(RealOf("pi"), 3.141592653589793);

    std::vector<int32_t> at;
    // Scans by index because a lookup by name reports a single entry and would hide the second
    // one.
    for (int32_t i = 0; i < Code_Constant_Count(); ++i)
        if (std::strcmp(Code_Constant_NameAt(i), "audio_3d") == 0) at.push_back(i);
    ASSERT_EQ(at.size(), 2u);
    // The family has 12 entries and audio_3d is its last, so its first lies 11 back and the entry
    // before the family 12 back. That entry and the one after audio_3d pin down where the second
    // copy sits.
    EXPECT_STREQ(Code_Constant_NameAt(at[1] - 12), "phy_debug_render_collision_pairs");
    EXPECT_STREQ(Code_Constant_NameAt(at[1] + 1), "matrix_view");
}

TEST_F(ConstantsTest, FindIgnoresCaseAndFindValueDoesNot)
{
    Code_Constant_Init();
    EXPECT_EQ(RealOf("C_RED"), 255);
    EXPECT_EQ(RealOf("Vk_Enter"), 13);

    RValue out;
    // A miss still writes to out: real -1. Since self is also -1, the return value is what tells a
    // miss from a hit.
    EXPECT_FALSE(Code_Constant_FindValue("C_RED", &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, -1);
    EXPECT_TRUE(Code_Constant_FindValue("c_red", &out));
    EXPECT_EQ(out.val, 255);

    // The last two letters are Cyrillic, so their bytes lie outside ASCII and are compared as they
    // are.
    EXPECT_EQ(Code_Constant_Find("c_rед"), nullptr);  // only ASCII folds
    EXPECT_EQ(Code_Constant_Find("no_such_constant"), nullptr);
    EXPECT_EQ(Code_Constant_Find(nullptr), nullptr);
    // out still held 255 from the hit above, so the -1 shows that a miss overwrites an old result.
    EXPECT_FALSE(Code_Constant_FindValue("no_such_constant", &out));
    EXPECT_EQ(out.val, -1);
}

TEST_F(ConstantsTest, LaterConstantsShadowEarlierOnes)
{
    Code_Constant_Init();
    // A game constant named like a built-in one: defined with real 0, found from then on.
    ASSERT_TRUE(Code_Constant_DefineName("c_red"));
    // The built-in 255 is still in the table; the newer entry hides it because the search prefers
    // the latest match.
    EXPECT_EQ(RealOf("c_red"), 0);
    RValue out;
    ASSERT_TRUE(Code_Constant_FindValue("c_red", &out));
    EXPECT_EQ(out.val, 0);

    // Differing only in case: the newest wins ignoring case, the exact name keeps its own.
    Code_Constant_AddReal("C_Red", 5);
    // Three entries now match without regard to case, with 255, 0 and 5 in order of age, and the
    // newest wins.
    EXPECT_EQ(RealOf("c_red"), 5);
    ASSERT_TRUE(Code_Constant_FindValue("c_red", &out));
    // Only the two entries spelled c_red match here, and the newer of them holds 0.
    EXPECT_EQ(out.val, 0);
    ASSERT_TRUE(Code_Constant_FindValue("C_Red", &out));
    EXPECT_EQ(out.val, 5);
}

TEST_F(ConstantsTest, FindValueAsksTheAssetsFirst)
{
    Code_Constant_SetAssetLookup(FindAsset);
    Code_Constant_Init();
    RValue out;
    ASSERT_TRUE(Code_Constant_FindValue("spr_player", &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    // No constant has this name, so the 3 can only be the asset's index, handed back as a real.
    EXPECT_EQ(out.val, 3);
    ASSERT_TRUE(Code_Constant_FindValue("c_red", &out));
    EXPECT_EQ(out.val, 9);
    // Code_Constant_Find looks at the table alone, so it does not see the asset of the same name.
    EXPECT_EQ(RealOf("c_red"), 255);  // the table itself is unchanged
}

TEST_F(ConstantsTest, PlatformRegistrarAddsAfterTheBuiltInFamilies)
{
    Code_Constant_SetPlatformRegistrar(AddPlatformConstants);
    Code_Constant_Init();
    EXPECT_EQ(g_registrarCalls, 1);
    // The registrar adds a single constant, so it must be the last entry, directly after the last
    // name of the last family.
    const int32_t last = Code_Constant_Count() - 1;
    EXPECT_STREQ(Code_Constant_NameAt(last), "os_type");
    EXPECT_STREQ(Code_Constant_NameAt(last - 1), "buffer_seek_end");
}

TEST_F(ConstantsTest, IdentifierRule)
{
    // A valid name starts with an ASCII letter or an underscore and goes on with letters, digits
    // or underscores. Empty and null texts are refused as well.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"_a1", true},   {"abc", true},   {"A", true},      {"_", true},   {"vk_F12", true},
        {"", false},     {"1abc", false}, {"9lives", false}, {"a-b", false}, {"a b", false},
        {"é", false},    {"ab$", false},  {nullptr, false},
    };
    // A null text is replaced in the failure message, because a null pointer must not be streamed
    // as a string.
    for (const auto& c : cases) EXPECT_EQ(Code_Constant_IsValidName(c.text), c.valid) << (c.text ? c.text : "(null)");
}

TEST_F(ConstantsTest, DefineNameTrimsAndRefusesInvalidNamesWithTheMessage)
{
    std::string shown = MessagesOf([] { EXPECT_TRUE(Code_Constant_DefineName(" \tmy_const \r\n")); });
    EXPECT_EQ(shown, "");
    // Code_Constant_Init is not called in this test, so the table holds only what the test
    // defines.
    ASSERT_EQ(Code_Constant_Count(), 1);
    EXPECT_STREQ(Code_Constant_NameAt(0), "my_const");
    EXPECT_EQ(Code_Constant_ValueAt(0)->Kind(), VALUE_REAL);
    EXPECT_EQ(Code_Constant_ValueAt(0)->val, 0);

    shown = MessagesOf([] { EXPECT_FALSE(Code_Constant_DefineName("  9lives ")); });
    // The name is shown trimmed, and the message puts two spaces after it.
    EXPECT_EQ(shown, "Constant name 9lives  is not valid.\n");
    shown = MessagesOf([] { EXPECT_FALSE(Code_Constant_DefineName("   ")); });
    // Trimming leaves an empty name, so the one space before it and the two after it meet as
    // three.
    EXPECT_EQ(shown, "Constant name   is not valid.\n");
    // The name is shown as text, never read as a format.
    shown = MessagesOf([] { EXPECT_FALSE(Code_Constant_DefineName("%s%n%x")); });
    EXPECT_EQ(shown, "Constant name %s%n%x  is not valid.\n");
    // None of the three refused names left an entry behind.
    EXPECT_EQ(Code_Constant_Count(), 1);
}

TEST_F(ConstantsTest, PrepareDefinesTheOptionNamesUpToTheFirstInvalidOne)
{
    for (const char* name : {"alpha", " beta ", "2bad", "gamma"}) Code_Constant_AddOptionName(name);
    // Starts at a value that is neither of the expected answers, 0 and 1, so the check shows that
    // the call set it.
    int answer = -1;
    std::string shown = MessagesOf([&] { answer = Code_Constant_Prepare(); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(shown, "Constant name 2bad  is not valid.\n");
    // The names before the invalid one stay defined although the whole call answers 0; gamma,
    // which comes after it, is not reached.
    EXPECT_EQ(RealOf("alpha"), 0);
    EXPECT_EQ(RealOf("beta"), 0);
    EXPECT_EQ(Code_Constant_Find("gamma"), nullptr);

    Code_Constant_Free();
    Code_Constant_ClearOptionNames();
    for (const char* name : {"alpha", "gamma"}) Code_Constant_AddOptionName(name);
    EXPECT_EQ(Code_Constant_Prepare(), 1);
    EXPECT_EQ(Code_Constant_Count(), 2);

    // Shut-down forgets the list, so the next game starts without the last one's names.
    Code_Constant_Free();
    // An empty list counts as success and defines nothing.
    EXPECT_EQ(Code_Constant_Prepare(), 1);
    EXPECT_EQ(Code_Constant_Count(), 0);
}

TEST_F(ConstantsTest, ValuesAreCopiesReleasedByFree)
{
    // Other live strings may exist already, so the checks below compare with this count and not
    // with zero.
    const int64_t before = RefString_LiveCount();
    RValue text;
    RValue_InitString(&text, "hello");
    Code_Constant_Add("greeting", &text);
    RValue_Release(&text);
    // The caller's value is gone, so the one string left is held by the table. Had the table kept
    // only the caller's pointer, the count would be back at before.
    EXPECT_EQ(RefString_LiveCount(), before + 1);

    RValue out;
    ASSERT_TRUE(Code_Constant_FindValue("greeting", &out));
    EXPECT_STREQ(RValue_GetStringPtr(&out), "hello");
    // The value found is the caller's to release, apart from the table's own. Kept until after the
    // free, it would hold a string alive and upset the count below.
    RValue_Release(&out);

    Code_Constant_Free();
    EXPECT_EQ(RefString_LiveCount(), before);
    EXPECT_EQ(Code_Constant_Count(), 0);
    EXPECT_EQ(Code_Constant_Find("greeting"), nullptr);
    // With the table empty, index 0 is already out of range and answers null.
    EXPECT_EQ(Code_Constant_NameAt(0), nullptr);
}

}  // namespace
