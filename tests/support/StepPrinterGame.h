// A game for tests of the real program that wait for steps rather than for time: its room's
// one instance prints a line to the output log at every step, so a test lets a number of steps
// run, however loaded the machine is, before it ends the program.
#pragma once

#include <string>

#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"

inline constexpr const char* kStepLine = "step shown\n";

// The header, options and the one room; the test sets the rest of the header.
inline void WriteStepPrinterGame(const std::string& path, HeaderSpec header, const OptionsSpec& options = {})
{
    AsmNames names;
    GameDataBuilder game;
    names.Function("show_debug_message", 0);
    if (header.lastInstanceId < 100001) header.lastInstanceId = 100010;
    header.roomOrder = {0};
    game.Header(header);
    game.Options(options);
    const int32_t step = game.Code({.name = "qvl_Object_printer_Step_0",
                                    .bytecode = Asm("push.s \"step shown\"\nconv.s.v\ncall.i show_debug_message argc=1\npopz.v\nexit.i\n", names)});
    game.Objects({ObjectSpec{.name = "printer", .events = {{3, 0, step}}}});
    RoomSpec room{.name = "rm_steps", .width = header.windowWidth, .height = header.windowHeight};
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001}};
    game.Rooms({room});
    game.Functions({{names.FunctionName(0), game.CallsTo(0)}});
    game.SeedStrings(names.Strings());
    game.Write(path);
}

// How many steps the output log shows.
inline size_t StepsShown(const std::string& output)
{
    size_t n = 0;
    for (size_t at = output.find(kStepLine); at != std::string::npos; at = output.find(kStepLine, at + 1)) ++n;
    return n;
}
