// Writes the seed corpus of the game data fuzz target: games made by the test-game builder in
// every layout the loader reads, and a debug-information file.
//
//   game_data_seeds <folder>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/GameDataBuilder.h"
#include "support/VectorData.h"

namespace {

// Instruction words as the assembler writes them: push.i.e 1, conv.i.v, pop.v.v <variable>,
// push.v <variable> (at 16), call.i <function> argc=1, popz.v, push.v <variable>, pop.v.v
// <variable>, exit.i.
std::vector<uint8_t> SampleCode(uint32_t function, uint32_t variable)
{
    // Fourteen words, 56 bytes. The function number stands alone in the word after the call, at
    // byte 28. The variable number is joined to 0xA0000000 in the word after each push.v and
    // pop.v.v, at bytes 12, 20, 40 and 48: 100003 is 0x186A3, so the word becomes 0xA00186A3.
    // Adding or removing a word shifts these places and the child entry that FullGame starts at
    // byte 16.
    const uint32_t words[] = {0x840F0001u, 0x07520000u, 0x4555FFFFu, 0xA0000000u | variable, 0xC005FFFFu,
                              0xA0000000u | variable, 0xD9020001u, function, 0x9E050000u, 0xC005FFFFu,
                              0xA0000000u | variable, 0x4555FFFFu, 0xA0000000u | variable, 0x9D020000u};
    // Little-endian whatever the host's byte order: 0x840F0001 goes out as 01 00 0F 84.
    std::vector<uint8_t> code;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return code;
}

// Builds one game that touches nearly every chunk, with empty slots (std::nullopt) between filled
// ones so that indexes and positions differ. The version also picks the room layout further down.
// Entries refer to one another by index, so inserting or removing a sprite, object, code entry or
// sequence changes what the other specs point at.
GameDataBuilder FullGame(uint8_t version, int32_t major, bool newOptions)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = version, .configName = "Default", .displayName = "Seed", .majorVersion = major,
                 .infoFlags = 0x8002, .featureFlags = 0x4, .caption = "Seed", .roomOrder = {0, 1}});
    game.Options({.newLayout = newOptions,
                  .constants = {{"@@SleepMargin", "2"}, {"@@DrawColour", "0xFF00FF"}, {"Lives", "3"}}});
    // Texts are matched to ids by position, so each language lists as many texts as there are
    // entry ids: "bye" is "Bye" in the first and "Tschuess" in the second.
    game.Languages({.entryIds = {"hello", "bye"},
                    .languages = {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschuess"}}}});
    game.Tags({.names = {"enemy", "boss"}, .assets = {{(1 << 24) | 3, {"enemy", "boss"}}}});
    game.GlobalInitScripts({0});
    game.GameEndScripts({1});
    // The second number is an index into the code entries added below. 0 is the entry of scr_main;
    // 0xFFFFFFFF matches no entry, which gives a script without code.
    game.Scripts({{"scr_main", 0}, {"scr_none", 0xFFFFFFFFu}});
    game.TexturePages({{.page = 0}, {.page = 1}});
    game.Textures({{.flags = 1, .extra = 2, .data = TestPng(2, 2, 0xFF00FF00u)}});
    game.EmbeddedImages({{"pt_shape_pixel", 0}, {"pt_shape_disk", 1}});
    game.TextureGroups({{.name = "Default", .pages = {0}, .sprites = {0, 1}, .fonts = {0}}, {.name = "Empty"}});
    ShaderSpec shader{.name = "sh_tint", .attributes = {"in_Position", "in_Colour"}, .extended = true, .version = 2,
                      .extendedBlobs = {{1, 2, 3}, {}, {4}, {}, {5}}};
    shader.texts[2] = "attribute vec3 in_Position;\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n";
    shader.texts[3] = "void main() { gl_FragColor = vec4(1.0); }\n";
    shader.vertexBytes = std::vector<uint8_t>(68, 0);
    // Three shapes of shader: one with texts, bytes and blobs filled in, one marked empty, and one
    // with nothing but a name and its pixel bytes.
    game.Shaders({shader, ShaderSpec{.empty = true}, ShaderSpec{.name = "sh_lone", .pixelBytes = std::vector<uint8_t>(52, 0)}});
    game.Code({.name = "qvl_Script_scr_main", .bytecode = SampleCode(7, 100003), .localsCount = 1, .argumentCount = 1});
    // A child entry has no bytecode of its own: it starts 16 bytes into entry 0, four words in, at
    // the first push.v of SampleCode. The offset must stay on an instruction, not on the reference
    // word behind one.
    game.Code({.name = "qvl_Script_inner", .parent = 0, .parentOffset = 16});
    // The 7 here and the 100003 below are the numbers given to SampleCode; they must agree with it
    // for the occurrences to be found. The code entries are added first, since the lists are asked
    // of the same builder.
    game.Functions({{"show_debug_message", game.CallsTo(7)}}, {{"qvl_Script_scr_main", {{0, "i"}}}});
    // The -1 is the same instance value that SampleCode's push.v and pop.v.v carry in their low
    // half, 0xFFFF read as a signed 16-bit number.
    game.Variables({{"score", -1, 3, game.ReferencesTo(100003)}}, {.globals = 1, .instances = 4, .locals = 1});
    ObjectSpec parent{.name = "obj_parent", .sprite = 0, .solid = true, .depth = -5};
    parent.events = {{0, 0, 0}, {3, 0, 0}, {4, 2, 0}, {7, 10, 1}};
    ObjectSpec child{.name = "obj_child", .parent = 0, .physics = true, .points = {{0.0f, 0.0f}, {4.0f, 4.0f}}};
    child.events = {{4, 0, 0}};
    // The empty slot puts obj_child at index 2, not 1. The room below names objects 0 and 2 for
    // that reason.
    game.Objects({parent, std::nullopt, child});
    game.Paths({PathSpec{.name = "path_smooth", .kind = 1, .closed = true, .precision = 8, .points = {{0, 0}, {64, 0, 50}, {64, 64}}},
                std::nullopt, PathSpec{.name = "path_line", .points = {{1, 2}, {30, 40}}}});
    // Sprites in the plain and extended forms of each version and kind, tile sets and fonts.
    const std::vector<uint8_t> mask = {0xA0, 0x40};  // 3 x 2
    // Mask rows are padded to whole bytes: 3 pixels take one byte, so 2 rows make 2 bytes. 0xA0
    // begins with bits 101 and 0x40 with 010. spr_plain brings a mask for each of its two frames,
    // spr_v3 a single one for both. The sequence of spr_v3 has length 2, with keys 0 and 1 holding
    // the frame numbers 0 and 1.
    game.Sprites({SpriteSpec{.name = "spr_plain", .width = 3, .height = 2, .collisionKind = 1, .frames = {0, 1},
                             .masks = {mask, mask}},
                  std::nullopt,
                  SpriteSpec{.name = "spr_v3", .width = 3, .height = 2, .version = 3, .versionThreeBlock = true, .frames = {1, -1},
                             .masks = {mask},
                             .ownSequence = {SequenceSpec{.name = "spr_v3_seq", .loopMode = 1, .length = 2,
                                                          .messages = {{.key = 1, .channels = {{.messages = {"step"}}}}},
                                                          .tracks = {{.type = "SpriteFramesTrack",
                                                                      .keyframes = {{.key = 0, .channels = {IntKey(0, {0})}},
                                                                                    {.key = 1, .channels = {IntKey(0, {1})}}}}}}}},
                  SpriteSpec{.name = "spr_vector", .version = 2, .kind = 1, .frames = {0},
                             .vectorData = vectordata::Build({vectordata::Shape{.parts = {vectordata::Square(0, 0, 4)}}},
                                                             {vectordata::Frame{{vectordata::Object{}}}})},
                  SpriteSpec{.name = "spr_spine", .version = 2, .kind = 2, .skeletonJson = {'{', '}'}, .skeletonAtlas = {'a'},
                             .pages = {{2, 2, TestPng(2, 2, 0xFFFFFFFFu)}}}});
    // The tile list holds tileCount times framesPerTile numbers, here 2 x 2 = 4. Changing either
    // count means changing the list too.
    game.Backgrounds({BackgroundSpec{.name = "ts_a", .pageEntry = 0, .tileWidth = 1, .tileHeight = 1, .tileColumns = 2,
                                     .framesPerTile = 2, .tileCount = 2, .frameTime = 1000, .tiles = {0, 1, 1, 0}},
                      std::nullopt});
    FontSpec font;
    font.pageEntry = 1;
    font.floatSize = true;
    // A size with a fraction, which only the floating-point form can keep.
    font.size = 10.5f;
    font.antialias = 1;
    // The first glyph has a kerning pair with the second; the second has a shift but no width or
    // height given, as a blank character would.
    font.glyphs = {{.code = 'a', .width = 2, .height = 2, .shift = 3, .kerning = {{'b', -1}}}, {.code = 'b', .shift = 2}};
    game.Fonts({font, std::nullopt});
    // Versions 15 and up get layout 3, earlier ones layout 1. Both arms are int16_t because the
    // choice is made at run time, and braces refuse a narrowing conversion from int.
    RoomSpec first{.name = "rm_first", .caption = "First", .creationCode = 0, .flags = 0x5, .layout = version >= 15 ? int16_t{3} : int16_t{1},
                   .physics = true};
    first.views[0] = {.visible = true, .viewWidth = 320, .viewHeight = 240, .object = 0};
    first.backgrounds[1] = {.visible = true, .index = 0, .stretch = true};
    first.instances = {{.x = 16, .y = 32, .object = 0, .id = 100001, .creationCode = 1, .colour = 0x80FFFFFFu, .preCreateCode = 0},
                       {.object = 2, .id = 100002}};
    first.tiles = {{.x = 8, .y = 8, .background = 0}};
    // Refers to the sequences added at the end of this function, in reverse: seq_empty is 1 and
    // seq_a is 0.
    first.sequences = {1, 0};
    game.Rooms({first, std::nullopt, RoomSpec{.name = "rm_second", .persistent = true}});
    // Timelines, curves of every type and sequences with every kind of track, tag and key.
    game.TimeLines({{.name = "tl_a", .moments = {{0, 0}, {5, -1}}}, {.empty = true}});
    // Kept in a variable because it is used twice over: as the game's curve 0 here, and embedded
    // in the tracks and keys of seq_a below.
    const CurveSpec ramp{.name = "curve_a", .channels = {{.name = "x", .type = 1, .points = {{0, 0}, {0.5f, 2}, {1, 1}}},
                                                         {.name = "y", .type = 2, .iterations = 4, .points = {{0, 1, 0, 0, 0.2f, 0}, {1, 0}}}}};
    game.AnimCurves({ramp, CurveSpec{.name = "curve_empty"}});
    SequenceSpec sequence{.name = "seq_a", .loopMode = 1, .length = 30};
    sequence.messages = {{.key = 2, .channels = {{.channel = 0, .messages = {"hello", std::nullopt}}}}};
    sequence.moments = {{.key = 4, .channels = {{.channel = 0, .text = "show_debug_message"}}}};
    sequence.bindings = {{3, "show_debug_message"}, {-1, "missing"}};
    // Ten top-level tracks. The group nests two levels deeper, through a clip mask to its mask and
    // subject. In the RealTrack, the first key carries ramp itself beside a -1, while the second
    // gives just the number 0, the index of curve_a. The SequenceTrack's 0 is the index of seq_a
    // itself.
    sequence.tracks = {
        {.type = "GraphicTrack", .tags = {{.type = 0, .linkedTrack = 3}, {.type = 1}, {.type = 9}},
         .keyframes = {{.key = 0, .length = 10, .channels = {IntKey(0, {0})}}}},
        {.type = "AudioTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {0, -1, 0})}}}},
        {.type = "RealTrack", .name = "rotation", .resources = {ramp, std::nullopt}, .interpolation = 1,
         .keyframes = {{.key = 0, .channels = {RealKey(0, 1.0f, -1, ramp)}}, {.key = 5, .stretch = true, .channels = {RealKey(0, 2.0f, 0)}}}},
        {.type = "ColourTrack", .keyframes = {{.key = 0, .channels = {ColourKey(0, 0xFF0000FFu), ColourKey(1, 0xFFFFFFFFu, -1, ramp)}}}},
        {.type = "BoolTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {1})}}}},
        {.type = "StringTrack", .keyframes = {{.key = 0, .channels = {{.channel = 0, .text = "text"}}}}},
        {.type = "SequenceTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {0})}}}},
        {.type = "SpriteFramesTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {1})}}}},
        {.type = "InstanceTrack", .keyframes = {{.key = 0, .channels = {IntKey(0, {0})}}}},
        {.type = "GroupTrack", .subTracks = {{.type = "ClipMaskTrack", .subTracks = {{.type = "ClipMask_Mask"}, {.type = "ClipMask_Subject"}}}}},
    };
    game.Sequences({sequence, SequenceSpec{.name = "seq_empty"}});
    game.Extensions({ExtensionPackageSpec{.name = "Ext",
                                          .files = {ExtensionFileSpec{.fileName = "libext.so", .initName = "ext_init",
                                                                      .functions = {{.name = "ext_fn", .id = 1,
                                                                                     .externalName = "ext_fn",
                                                                                     .argumentKinds = {1, 2}}}},
                                                    std::nullopt}},
                     std::nullopt});
    game.AddRaw("NINE", {0, 0, 0, 0});
    game.Add("DAFL");
    return game;
}

// A game of bytecode 16 whose function chain passes through a function value (push.i) and a
// call: without "SEQN", "TAGS" and "ACRV" its occurrences point at the instructions, with
// them at the reference words after them.
GameDataBuilder ChainsGame(bool laterChunks)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 16, .displayName = "Seed", .roomOrder = {0}});
    game.Options({});
    // push.i <function>, popz.i, push.i.e 1, call.i <function> argc=1, popz.v, push.v <variable>,
    // popz.v, exit.i.
    const uint32_t words[] = {0xC0020000u, 7u,          0x9E020000u, 0x840F0001u, 0xD9020001u, 7u,
                              0x9E050000u, 0xC005FFFFu, 0xA0000000u | 100003u, 0x9E050000u, 0x9D020000u};
    std::vector<uint8_t> code;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(w >> (8 * i)));
    game.Code({.name = "qvl_Script_scr_chains", .bytecode = code});
    // Byte offsets written out by hand, as the first occurrence is a push.i and not a call: the
    // push.i is at 0 and the call.i is word 4, at 16. Their reference words lie 4 bytes further
    // on, at 4 and 20.
    game.Functions({{"show_debug_message", {{0, 0}, {0, 16}}}}, {{"qvl_Script_scr_chains", {{0, "i"}}}});
    game.Variables({{"score", -1, 3, game.ReferencesTo(100003)}}, {.globals = 1, .instances = 4, .locals = 1});
    game.Rooms({RoomSpec{.name = "rm_chains"}});
    // The three lists are empty, so the presence of these chunks is the one difference between the
    // two games' contents.
    if (laterChunks) {
        game.Sequences({});
        game.Tags({});
        game.AnimCurves({});
    }
    return game;
}

// A game whose code takes the forms a compiler writes: a script file whose code branches over
// the body of a function it declares (a child entry starting inside it), an instance read and
// written through a local with -9 as the target from the stack, and a try whose catch block calls
// a function.
GameDataBuilder CompiledFormsGame()
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17, .displayName = "Seed", .infoFlags = 0x8002, .roomOrder = {0}});
    game.Options({});
    // try_hook(84, -1); b over; body: inst.score += 1 (push.l inst, push.i.e -9, dup.i 4, push.v,
    // push.i.e 1, add.i.v, pop.i.v); b body; catch: pop.v.v inst; try_unhook(); finish_catch();
    // show_debug_message(1); over: exit.i.
    const uint32_t words[] = {0xC0020000u, 0xFFFFFFFFu, 0x07520000u, 0xC0020000u, 0x00000054u, 0x07520000u, 0xD9020002u,
                              0x00000008u, 0x9E050000u, 0xB6000019u, 0xC105FFF9u, 0xA00186A0u, 0x840FFFF7u, 0x86020004u,
                              0xC0050000u, 0x800186A3u, 0x840F0001u, 0x0C520000u, 0x45520000u, 0x800186A3u, 0xB67FFFF6u,
                              0x4555FFF9u, 0xA00186A0u, 0xD9020000u, 0x00000009u, 0x9E050000u, 0xD9020000u, 0x0000000Au,
                              0x9E050000u, 0x840F0001u, 0x07520000u, 0xD9020001u, 0x00000007u, 0x9E050000u, 0x9D020000u};
    // Branches count words from the branch itself. The one at byte 36 holds 0x19, 25 words, and
    // lands on 136, the exit.i. The one at byte 80 holds 0x7FFFF6, which is -10 in 23 bits, and
    // lands back on 40, the body. The catch block starts at byte 84, the number pushed for
    // try_hook; arguments are pushed last first, so -1 comes before it. A word added anywhere
    // means working these out again.
    std::vector<uint8_t> code;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(w >> (8 * i)));
    game.Code({.name = "qvl_Script_scr_file", .bytecode = code, .localsCount = 1});
    // Byte 40 is the body that the first branch jumps over, so this entry starts inside the code
    // of entry 0.
    game.Code({.name = "qvl_Script_bump", .parent = 0, .parentOffset = 40});
    game.Scripts({{"scr_file", 0}, {"bump", 1}});
    // The numbers 7 to 10 are those standing after the call.i words above, one for each function.
    game.Functions({{"show_debug_message", game.CallsTo(7)}, {"@@try_hook@@", game.CallsTo(8)}, {"@@try_unhook@@", game.CallsTo(9)},
                    {"@@finish_catch@@", game.CallsTo(10)}},
                   {{"qvl_Script_scr_file", {{0, "inst"}}}});
    // The two variables are told apart by number: 100003 is 0x186A3 and 100000 is 0x186A0. The -7
    // of inst matches the low half 0xFFF9 of the instructions that read and write it.
    game.Variables({{"score", -1, 3, game.ReferencesTo(100003)}, {"inst", -7, 0, game.ReferencesToLocal(100000)}},
                   {.globals = 0, .instances = 4, .locals = 1});
    game.Rooms({RoomSpec{.name = "rm_forms"}});
    return game;
}

// A game of the version whose rooms hold instance entries of the size (0: the version's own):
// one room of a single entry, one of several with code and tiles after them, and an empty one.
GameDataBuilder RoomEntriesGame(uint8_t version, int32_t entrySize)
{
    GameDataBuilder game;
    game.Header({.bytecodeVersion = version, .displayName = "Entries", .majorVersion = 1, .roomOrder = {0, 1, 2}});
    game.Options({});
    game.Code({.name = "qvl_create", .bytecode = SampleCode(7, 100003)});
    game.Objects({ObjectSpec{.name = "obj_a"}, ObjectSpec{.name = "obj_b"}});
    // With a single entry there is no neighbour from whose distance the entry size could be taken.
    RoomSpec single{.name = "rm_single", .layout = 1, .instanceEntrySize = entrySize};
    single.instances = {{.x = 3, .y = 4, .object = 1, .id = 100001, .creationCode = 0, .colour = 0x80FF00FFu}};
    RoomSpec several{.name = "rm_several", .layout = 1, .instanceEntrySize = entrySize};
    // Entries with different fields set, the last with -1 for its object, followed by tiles: an
    // entry size taken wrongly would also misplace what comes after.
    several.instances = {{.x = 1, .y = 2, .object = 0, .id = 100002, .xscale = 2.0f, .imageSpeed = 0.5f, .imageIndex = 1, .preCreateCode = 0},
                         {.x = 5, .y = 6, .object = 1, .id = 100003, .creationCode = 0, .angle = 90.0f},
                         {.x = 7, .y = 8, .object = -1, .id = 100004}};
    several.tiles = {{.x = 8, .y = 8, .background = 0}, {.x = 16, .y = 8, .background = 0}};
    game.Rooms({single, several, RoomSpec{.name = "rm_empty", .layout = 1, .instanceEntrySize = entrySize}});
    game.Functions({{"show_debug_message", game.CallsTo(7)}});
    game.Variables({{"score", -1, 3, game.ReferencesTo(100003)}}, {.globals = 1, .instances = 4, .locals = 1});
    return game;
}

// Takes the base class, so game files and the debug-information file go the same way. The
// reference is not const, so the builder must be a named variable, not a temporary. Each call
// returns 1, which main adds to its count.
int Save(const std::string& folder, const std::string& name, ContainerBuilder& builder)
{
    builder.Write(folder + "/" + name);
    return 1;
}

}  // namespace

// Builds each game in turn, saves it under its own name and adds up the count. A wrong number of
// arguments ends with 2 before anything is written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int written = 0;
    {
        // Nothing is added to this builder, so the file holds no chunks.
        GameDataBuilder empty;
        written += Save(folder, "form-only", empty);
    }
    // Version 14 pairs major version 2 with the old options layout; from 15 on, both are new.
    // Version 16 is left to the smaller games below. to_string receives the version as an int, so
    // the names end in digits, as in "game-v7".
    for (uint8_t version : {7, 8, 10, 11, 12, 13, 14, 15, 17}) {
        GameDataBuilder game = FullGame(version, version >= 14 ? 2 : 1, version >= 15);
        written += Save(folder, "game-v" + std::to_string(version), game);
    }
    {
        // The same arguments as the loop's version 17, so that this file differs from "game-v17"
        // by its alignment alone. It is set before Save writes the file.
        GameDataBuilder aligned = FullGame(17, 2, true);
        aligned.alignment = 16;
        written += Save(folder, "game-aligned", aligned);
    }
    for (bool laterChunks : {false, true}) {
        GameDataBuilder game = ChainsGame(laterChunks);
        written += Save(folder, laterChunks ? "functions-at-reference" : "functions-at-instruction", game);
    }
    {
        GameDataBuilder game = CompiledFormsGame();
        written += Save(folder, "compiled-forms", game);
    }
    // Instance entries of 36 bytes (version 15), 40 (version 16, and in a version-17 file).
    const struct {
        uint8_t version;
        int32_t entrySize;
        const char* name;
    } entryGames[] = {{15, 0, "room-entries-36"}, {16, 0, "room-entries-40"}, {17, 40, "room-entries-v17-40"}};
    for (const auto& e : entryGames) {
        GameDataBuilder game = RoomEntriesGame(e.version, e.entrySize);
        written += Save(folder, e.name, game);
    }
    {
        // Two line tables of unequal length and two sources, the second one absent.
        DebugInfoBuilder debug;
        debug.LineTables({0, 1}, {{1, 2, 3}, {4}});
        debug.Sources({std::string("show_debug_message(1);"), std::nullopt});
        debug.Instances({"inst_a"});
        written += Save(folder, "debug-info", debug);
    }
    // A full run counts 18: one empty, nine by version, one aligned, two with function chains, one
    // of compiled forms, three with room entries and the debug information.
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return written > 0 ? 0 : 1;
}
