// The registry as its registrars fill it: every name in its slot with its read-only flag, the
// split between the per-instance and the game-wide group, lookups by name and id, the routes by
// which instances and structs reach a variable, the list of names, and the folder texts.
#include <cstdio>
#include <fstream>

#include "VariablesTestSupport.h"
#include "support/TempDir.h"

namespace {

// The two groups in registration order; "*" marks a read-only variable.
const char* const kInstanceGroup[] = {
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed", "friction", "gravity",
    "gravity_direction", "in_collision_tree*", "object_index*", "id*", "alarm", "solid", "visible", "persistent", "depth",
    "bbox_left*", "bbox_right*", "bbox_top*", "bbox_bottom*", "sprite_index", "image_index", "image_single", "image_number*",
    "sprite_width*", "sprite_height*", "sprite_xoffset*", "sprite_yoffset*", "image_xscale", "image_yscale", "image_angle",
    "image_alpha", "image_blend", "image_speed", "mask_index", "path_index*", "path_position", "path_positionprevious",
    "path_speed", "path_scale", "path_orientation", "path_endaction", "timeline_index", "timeline_position",
    "timeline_speed", "timeline_running", "timeline_loop", "async_load*", "event_data*", "iap_data*", "phy_rotation",
    "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x", "phy_linear_velocity_y",
    "phy_speed_x", "phy_speed_y", "phy_angular_damping", "phy_linear_damping", "phy_bullet", "phy_fixed_rotation",
    "phy_active", "phy_mass*", "phy_inertia*", "phy_com_x*", "phy_com_y*", "phy_speed*", "phy_dynamic*", "phy_kinematic*",
    "phy_sleeping*", "phy_position_xprevious*", "phy_position_yprevious*", "phy_collision_points*", "phy_collision_x*",
    "phy_collision_y*", "phy_col_normal_x*", "phy_col_normal_y*", "display_aa*", "delta_time*", "webgl_enabled*", "layer",
    "in_sequence*", "sequence_instance*",
};
// Entry k belongs to id 89 + k, because this group is registered after the per-instance one.
// Inserting or moving a name shifts the ids behind it, and the ids and counts written out in the
// tests below have to follow.
const char* const kGlobalGroup[] = {
    "argument_relative*", "argument", "argument0", "argument1", "argument2", "argument3", "argument4", "argument5",
    "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12", "argument13",
    "argument14", "argument15", "argument_count*", "debug_mode*", "pointer_invalid*", "pointer_null*", "undefined*",
    "NaN*", "infinity*", "room", "room_first*", "room_last*", "transition_kind", "transition_steps", "score", "lives",
    "health", "game_id*", "game_display_name*", "game_project_name*", "game_save_id*", "working_directory*",
    "temp_directory*", "program_directory*", "instance_count*", "instance_id*", "room_width", "room_height",
    "room_caption", "room_speed", "room_persistent", "background_color", "background_showcolor", "background_colour",
    "background_showcolour", "background_visible", "background_foreground", "background_index", "background_x",
    "background_y", "background_width*", "background_height*", "background_htiled", "background_vtiled",
    "background_xscale", "background_yscale", "background_hspeed", "background_vspeed", "background_blend",
    "background_alpha", "view_enabled", "view_current*", "view_visible", "view_xview", "view_yview", "view_wview",
    "view_hview", "view_xport", "view_yport", "view_wport", "view_hport", "view_angle", "view_hborder", "view_vborder",
    "view_hspeed", "view_vspeed", "view_object", "view_surface_id", "view_camera", "mouse_x*", "mouse_y*",
    "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey", "keyboard_lastchar", "keyboard_string",
    "cursor_sprite", "show_score", "show_lives", "show_health", "caption_score", "caption_lives", "caption_health",
    "fps*", "fps_real*", "current_time*", "current_year*", "current_month*", "current_day*", "current_weekday*",
    "current_hour*", "current_minute*", "current_second*", "event_type*", "event_number*", "event_object*",
    "event_action*", "error_occurred", "error_last", "application_surface*", "font_texture_page_size",
};

// Renders a variable in the notation of the two tables, so that name and flag are compared as one
// string. The id must be a registered one, since it indexes the registry array directly.
std::string Listed(int32_t id)
{
    return std::string(Variable_BuiltIn_GetName(id)) + (g_BuiltinVariables[id].writable ? "" : "*");
}

}  // namespace

using VariableRegistry = VariablesTest;

TEST_F(VariableRegistry, EveryNameHasItsSlotAndReadOnlyFlagInRegistrationOrder)
{
    // Both sizes are asserted because the loops below index the tables and the registry up to
    // them; a mismatch has to end the test first.
    ASSERT_EQ(Variable_BuiltIn_InstanceCount(), 89);
    ASSERT_EQ(Variable_BuiltIn_Count(), 89 + 118);
    // A name inserted or dropped makes the ids after it fail too, so the first id reported is the
    // place to look.
    for (int32_t id = 0; id < 89; ++id) EXPECT_EQ(Listed(id), kInstanceGroup[id]) << "id " << id;
    for (int32_t k = 0; k < 118; ++k) EXPECT_EQ(Listed(89 + k), kGlobalGroup[k]) << "id " << 89 + k;
    for (int32_t id = 0; id < Variable_BuiltIn_Count(); ++id) {
        const BuiltinVariable& slot = g_BuiltinVariables[id];
        EXPECT_NE(slot.getter, nullptr) << slot.name;
        // Flag and setter have to agree: a slot marked writable without a setter would leave a
        // write with nothing to call.
        EXPECT_EQ(slot.writable, slot.setter != nullptr) << slot.name;
    }
    // The aliases share their routines, each in its own slot.
    const BuiltinVariable& color = g_BuiltinVariables[Variable_BuiltIn_Find("background_color")];
    const BuiltinVariable& colour = g_BuiltinVariables[Variable_BuiltIn_Find("background_colour")];
    EXPECT_EQ(color.getter, colour.getter);
    EXPECT_EQ(color.setter, colour.setter);
    EXPECT_EQ(g_BuiltinVariables[Variable_BuiltIn_Find("background_showcolor")].setter,
              g_BuiltinVariables[Variable_BuiltIn_Find("background_showcolour")].setter);
}

TEST_F(VariableRegistry, LookupsByNameAndById)
{
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("argument_relative"), 89);
    // Lookup is case-sensitive, so the registered lower-case x does not answer for this.
    EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("alarm"), 16);
    // The count is the first id without a variable. It and a negative id give a printable
    // placeholder rather than null.
    EXPECT_STREQ(Variable_BuiltIn_GetName(Variable_BuiltIn_Count()), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
    // The variable-name tables resolve a registered name to its id before any other table.
    EXPECT_EQ(Code_Variable_FindOrAddGlobal("room"), Variable_BuiltIn_Find("room"));

    // Get: the result is unset first; an id past the registered ones reaches no getter.
    self->x = 12.5f;
    RValue result;
    RValue_InitReal(&result, 99.0);
    EXPECT_TRUE(Variable_BuiltIn_Get(self, 0, kBuiltinNoArrayIndex, &result));
    EXPECT_EQ(Text(result), "12.5");
    // The result holds 12.5 when the loop starts, so finding it unset proves that a failed Get
    // clears it instead of leaving the old value.
    for (int32_t id : {Variable_BuiltIn_Count(), 9999, 10000, -1}) {
        EXPECT_FALSE(Variable_BuiltIn_Get(self, id, kBuiltinNoArrayIndex, &result)) << id;
        EXPECT_EQ(result.Kind(), VALUE_UNSET) << id;
    }
    // A second initialisation starts from an empty registry.
    Variable_BuiltIn_Init();
    // 207 again rather than 414: the second run replaces the entries of the first instead of
    // adding to them.
    EXPECT_EQ(Variable_BuiltIn_Count(), 89 + 118);
    EXPECT_EQ(Variable_BuiltIn_Find("font_texture_page_size"), 89 + 117);
}

TEST_F(VariableRegistry, ThePlatformRegistrarAddsItsNamesLastToTheGameWideGroup)
{
    // The hook has to be in place before Init, which calls it; the Init in SetUp ran without it.
    // TearDown resets the hooks, so the extra name does not carry over to other tests.
    g_VariableHooks.registerPlatformVariables = [] {
        // The comma expression fills the result and then returns true, which tells the caller that
        // a value was read. The null setter makes the name read-only.
        Variable_BuiltIn_Add("os_type", [](CInstance*, int32_t, RValue* r) { return RValue_InitReal(r, 0.0), true; }, nullptr);
    };
    Variable_BuiltIn_Init();
    // The assembler learned its names in SetUp and would not know os_type in the script below
    // without this second pass.
    NameBuiltins();
    EXPECT_EQ(Variable_BuiltIn_Find("os_type"), 89 + 118);
    // The per-instance group keeps its size, so id 207 falls in the game-wide group and Run
    // addresses it through the built-in target.
    EXPECT_EQ(Variable_BuiltIn_InstanceCount(), 89);
    EXPECT_EQ(Run("os_type"), "0");
}

TEST_F(VariableRegistry, InstancesReachTheRegistryAndStructsKeepInstanceNamesAsTheirOwn)
{
    // A struct given x keeps it as its own property; the instance's x is its field.
    KXObjectBase* s = KXObjectBase_Alloc(4, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue seven = Real(7.0);
    const int32_t x = Variable_BuiltIn_Find("x");
    // Struct and instance are addressed with the same id; what the target is decides where the
    // value goes.
    EXPECT_TRUE(Variable_SetOnInstance(s, x, ARRAY_INDEX_NONE, &seven));
    self->x = 3.0f;
    RValue result;
    RValue_InitUndefined(&result);
    ASSERT_TRUE(Variable_GetFromInstance(s, x, ARRAY_INDEX_NONE, &result, false, false));
    EXPECT_EQ(Text(result), "7");
    ASSERT_TRUE(Variable_GetFromInstance(self, x, ARRAY_INDEX_NONE, &result, false, false));
    EXPECT_EQ(Text(result), "3");
    // The 7 given to the struct must not have reached the instance's field.
    EXPECT_EQ(self->x, 3.0f);
    // A struct that never got the name reads nothing: no getter runs on a struct.
    EXPECT_FALSE(Variable_GetFromInstance(s, Variable_BuiltIn_Find("speed"), ARRAY_INDEX_NONE, &result, false, false));
    // The result held 3 from the read before, so this also shows that a failed read clears it.
    EXPECT_EQ(result.Kind(), VALUE_UNSET);
    // Game-wide getters ignore self: fps through a struct is the game's rate.
    ASSERT_TRUE(Variable_GetFromInstance(s, Variable_BuiltIn_Find("fps"), ARRAY_INDEX_NONE, &result, false, false));
    // 58 is the answer of the fixture's fps hook.
    EXPECT_EQ(Text(result), "58");
    RValue_Release(&result);
    // Comes last because s is used up to here; the struct allocated above is freed with the other
    // objects.
    GC_FreeAllObjects();
}

TEST_F(VariableRegistry, ReadOnlyVariablesRefuseWritesWithTheirName)
{
    // The refusals cover both groups: image_number and phy_mass per instance, fps and
    // instance_count game-wide. The room_width case is the counterpart, a writable variable that
    // takes 800 through the same path.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"image_number=3", "error: unable to set built in variable image_number\n"},
        {"fps=5", "error: unable to set built in variable fps\n"},
        {"instance_count=1", "error: unable to set built in variable instance_count\n"},
        {"phy_mass=2", "error: unable to set built in variable phy_mass\n"},
        {"room_width=800; room_width", "800"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
}

TEST_F(VariableRegistry, PushOfABuiltInHandsNoInstance)
{
    // The push of a built-in gives game-wide getters their value and per-instance ones no
    // instance to read: the zero-filled value is pushed.
    self->x = 5.0f;
    // Each push.b counts as a read, so the four values come back joined in script order. x gives 0
    // although self->x is 5, while undefined is game-wide and gives its own value.
    EXPECT_EQ(Run("push.b fps; push.b x; push.b alarm; push.b undefined"), "58,0,0,undefined");
    // An id not below the count reaches no getter.
    EXPECT_EQ(Run("push.b 207"), "error: DoPushBuiltin :: variable index is out of range 207 max is 207");
}

TEST_F(VariableRegistry, TheListOfNamesMarksReadOnlyOnes)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    char here[4096];
    // The dump goes to vnames.txt in the current folder, so the test moves into the temporary one
    // and needs this path to get back.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Variable_BuiltIn_Dump();
    // Done before the checks, because the current folder belongs to the whole process and a failed
    // assertion further down would leave it changed.
    ASSERT_EQ(chdir(here), 0);
    std::ifstream file(dir.file("vnames.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // One line for each of the 89 + 118 variables, so the line index equals the id. Asserted
    // before lines[206] is read.
    ASSERT_EQ(lines.size(), 207u);
    EXPECT_EQ(lines[0], "x");
    EXPECT_EQ(lines[13], "in_collision_tree*");
    EXPECT_EQ(lines[206], "font_texture_page_size");
}

TEST_F(VariableRegistry, FolderTextsEndInOneSeparator)
{
    // A trailing backslash counts as a separator too and gets no slash behind it. The empty and
    // the null text both become a lone slash.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "/"}, {"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"C:\\games\\", "C:\\games\\"}, {nullptr, "/"},
    };
    for (const auto& c : cases) {
        RValue result;
        RValue_InitUndefined(&result);
        Variable_BuiltIn_SetDirectory(&result, c.text);
        // Text puts strings in single quotes, hence the quotes around the expected folder.
        EXPECT_EQ(Text(result), std::string("'") + c.expected + "'") << (c.text ? c.text : "null");
        RValue_Release(&result);
    }
}

TEST_F(VariableRegistry, TheWorkingFolderComesFromTheGameFileOnce)
{
    // The folder runs up to and including the last slash, or the last backslash when there is no
    // slash. A separator at position 0 counts as none, so "/data.win" gives an empty folder just
    // as "data.win" does. The logged flag says whether a folder was found and printed.
    const struct {
        const char* gameFile;
        const char* folder;
        bool logged;
    } cases[] = {
        {"/games/x/data.win", "/games/x/", true},
        {"a/b\\c.win", "a/", true},  // a "/" wins over a later "\\"
        {"a\\b\\c.win", "a\\b\\", true},
        {"data.win", "", false},
        {"/data.win", "", false},  // the separator is the first character
        {"", "", false},
    };
    for (const auto& c : cases) {
        // Init keeps a folder that is already set, so without this the later cases would still see
        // the first one's.
        Variable_BuiltIn_FreeWorkingDirectory();
        // Made anew for each case, before Init runs, so that its text holds that case's output
        // alone.
        ConsoleCapture verbose(VerboseConsole);
        Variable_BuiltIn_InitWorkingDirectory(c.gameFile);
        // When no folder is found an empty string is expected, not null; null is the state after
        // the folder has been freed, as checked at the end.
        EXPECT_STREQ(Variable_BuiltIn_WorkingDirectory(), c.folder) << c.gameFile;
        const std::string banner = "#########################################################################\n";
        // The folder is printed between two banner lines, and nothing at all is printed when it is
        // empty.
        EXPECT_EQ(verbose.Text(), c.logged ? banner + "####!!!!$$$$$$ pwd - " + c.folder + "\n" + banner : "") << c.gameFile;
    }
    // Set once: a later game file changes nothing until it is forgotten.
    Variable_BuiltIn_FreeWorkingDirectory();
    Variable_BuiltIn_InitWorkingDirectory("/first/data.win");
    Variable_BuiltIn_InitWorkingDirectory("/second/data.win");
    // The first game file's folder must survive the second call.
    EXPECT_EQ(Run("working_directory"), "'/first/'");
    Variable_BuiltIn_FreeWorkingDirectory();
    EXPECT_EQ(Variable_BuiltIn_WorkingDirectory(), nullptr);
    // With the folder forgotten the variable still reads as a lone slash, the same text a null
    // folder gives in the test above.
    EXPECT_EQ(Run("working_directory"), "'/'");
}
