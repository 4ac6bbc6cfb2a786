// Whole small games played in the process as the program plays them: the game data file written
// by the test-game builder into a folder of its own, brought up by the real start-up (every
// built-in group, the window on SDL's offscreen driver, the silent audio device), then run
// frame by frame through the main loop with keys and mouse buttons posted as SDL events to the
// window, and read back through pixels, built-ins, files in the save area and the output.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../demo/Script.h"
#include "game/CommandLine.h"
#include "game/GameHeader.h"
#include "game/GameRun.h"
#include "game/MainLoop.h"
#include "game/ProcessEntry.h"
#include "game/ProcessServices.h"
#include "game/RunState.h"
#include "game/StartUp.h"
#include "game/Window.h"
#include "input/Input.h"
#include "input/InputState.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "room/Room.h"
#include "support/BytecodeAssembler.h"
#include "support/ConsoleCapture.h"
#include "support/EnvScope.h"
#include "support/GameDataBuilder.h"
#include "support/OffscreenDevice.h"
#include "support/TempDir.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"
#include "vm/GameServices.h"
#include "vm/RuntimeError.h"

class PlayedGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.Valid() && home.Valid());
        env.Set("SDL_VIDEODRIVER", "offscreen");
        env.Set("SDL_AUDIODRIVER", "dummy");
        env.Set("HOME", home.path().c_str());
        env.Set("XDG_DATA_HOME", nullptr);
        env.Set("XDG_CONFIG_HOME", nullptr);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    }
    void TearDown() override
    {
        Stop();
        // The names this test's scripts used are this game's; the next test's game lists its own.
        demo::UsedVariables() = {};
    }

    // The game ended and shut down as the program's pass ends it; another game may be built
    // and started after it, as a hand-over to the next game starts it.
    void Stop()
    {
        if (!m_started) return;
        m_started = false;
        if (Run_Room != nullptr) Run_GameEnd();
        IO_Shutdown();
        // The pointer goes back where a new process has it: left over a button, it would start
        // the next game's hover events.
        g_Input.pendingMouse = PendingMouse{};
        Game_Shutdown();
        Run_FreeGlobals();
        // A game that ended on an error leaves the abort mark; the next game starts without it,
        // as a hand-over starts it.
        VM_ErrorAbort = false;
        MainLoop_SetServices(nullptr);
        m_output.reset();
        game = GameDataBuilder{};
        names = AsmNames{};
        m_functions.clear();
        m_scripts.clear();
        m_locals.clear();
        codeLocals.clear();
        testBuiltins.clear();
    }

    // A code entry from assembler text; the built-ins it calls are linked by name.
    int32_t Code(const std::string& name, const std::string& text, uint16_t arguments = 0)
    {
        for (size_t at = text.find("call.i "); at != std::string::npos; at = text.find("call.i ", at + 1)) {
            const size_t from = text.find_first_not_of(' ', at + 7);
            const std::string function = text.substr(from, text.find_first_of(" \n", from) - from);
            if (function.empty() || std::isdigit(static_cast<unsigned char>(function[0])) != 0) continue;
            if (names.FindFunction(function) < 0) {
                names.Function(function);
                m_functions.push_back(function);
            }
        }
        return game.Code({.name = name, .bytecode = Asm(WithLabelOffsets(text), names), .argumentCount = arguments});
    }
    // "{label}" in an operand becomes the label's byte offset (the try hook's targets): the
    // text is assembled once with zeros there to find the labels.
    std::string WithLabelOffsets(const std::string& text)
    {
        if (text.find('{') == std::string::npos) return text;
        std::string probe = text;
        for (size_t open; (open = probe.find('{')) != std::string::npos;) probe.replace(open, probe.find('}', open) - open + 1, "0");
        const AsmCode first = Bytecode_Assemble(probe, names);
        EXPECT_TRUE(first.ok()) << first.errors;
        std::string out = text;
        for (size_t open; (open = out.find('{')) != std::string::npos;) {
            const size_t close = out.find('}', open);
            const auto label = first.labels.find(out.substr(open + 1, close - open - 1));
            EXPECT_NE(label, first.labels.end()) << out.substr(open, close - open + 1);
            out.replace(open, close - open + 1, label != first.labels.end() ? std::to_string(label->second) : "0");
        }
        return out;
    }
    // A script's code entry under the name compiled code gives it.
    int32_t ScriptCode(const std::string& script, const std::string& text, uint16_t arguments = 0, bool constructor = false)
    {
        const uint32_t code = static_cast<uint32_t>(Code("qvl_Script_" + script, text, arguments));
        m_scripts.push_back({.name = script, .codeIndex = code | (constructor ? 0x80000000u : 0u)});
        return static_cast<int32_t>(m_scripts.size() - 1);
    }
    // A function that a script file declares: a child entry that starts at the label's offset in
    // the file's code (an entry made with Code) and the script of that name.
    int32_t FunctionInFile(const std::string& function, int32_t fileCode, const std::string& text, const std::string& label)
    {
        const AsmCode assembled = Bytecode_Assemble(WithLabelOffsets(text), names);
        EXPECT_TRUE(assembled.ok()) << assembled.errors;
        const auto at = assembled.labels.find(label);
        EXPECT_NE(at, assembled.labels.end()) << label;
        const int32_t code = game.Code({.name = "qvl_Script_" + function, .parent = fileCode,
                                        .parentOffset = at != assembled.labels.end() ? static_cast<uint32_t>(at->second) : 0u});
        m_scripts.push_back({.name = function, .codeIndex = static_cast<uint32_t>(code)});
        return static_cast<int32_t>(m_scripts.size() - 1);
    }
    // The operand of a local variable of the code ("var" in the source): defined with the
    // others when the game starts.
    std::string LocalOperand(const std::string& name)
    {
        if (names.FindLocal(name) < 0) {
            names.Local(name);
            m_locals.push_back(name);
        }
        return "$" + name + "$ local";
    }

    // The call index of a script, as compiled code pushes a function reference.
    static int32_t ScriptIndex(int32_t script) { return 100000 + script; }

    // The references and variables the code made, written into the data file, and the game
    // started as the program starts it.
    void Start(const std::string& displayName, const std::vector<std::string>& options = {})
    {
        if (!m_scripts.empty()) game.Scripts(m_scripts);
        std::vector<FunctionSpec> functions;
        for (const std::string& f : m_functions) {
            std::vector<CodePlace> places = game.CallsTo(names.FindFunction(f));
            if (!places.empty()) functions.push_back({f, places});
        }
        game.Functions(functions, codeLocals);
        std::vector<VariableSpec> variables;
        // Global and instance variables share one index space, as a compiler numbers them: the
        // index + 100000 is the variable's id, which names one variable only.
        int32_t globals = 0, instances = 0;
        for (const std::string& n : demo::UsedVariables().global)
            variables.push_back({n, -5, globals++, game.ReferencesTo(names.FindVariable(n))});
        instances = globals;
        for (const std::string& n : demo::UsedVariables().instance) {
            EXPECT_EQ(demo::UsedVariables().global.count(n), 0u) << n << " is both a global and an instance variable";
            variables.push_back({n, -1, instances++, game.ReferencesTo(names.FindVariable(n))});
        }
        for (const std::string& n : demo::UsedVariables().builtin)
            variables.push_back({n, -1, -6, game.ReferencesTo(names.FindVariable(n))});
        for (const std::string& n : m_locals) {
            const int32_t id = names.FindLocal(n);
            variables.push_back({n, -7, id - 100000, game.ReferencesToLocal(id)});
        }
        game.Variables(variables, {.globals = static_cast<uint32_t>(globals), .instances = static_cast<uint32_t>(instances),
                                   .locals = static_cast<uint32_t>(m_locals.size())});
        game.SeedStrings(names.Strings());
        dataFile = folder.file("data.win");
        game.Write(dataFile);
        saveArea = home.path() + "/.local/share/" + displayName + "/";

        static const MainLoopServices noWaits{[] { return s_now; }, [](int64_t) {}};
        MainLoop_SetServices(&noWaits);
        m_output = std::make_unique<ConsoleCapture>(OutputConsole);
        m_started = true;
        Win32_RecordMainThread();
        std::vector<std::string> commandLine{"quorvane", "-game", dataFile, "-noerrors"};
        commandLine.insert(commandLine.end(), options.begin(), options.end());
        Game_SetCommandLine(commandLine);
        Game_ParseCommandLineTokens(Game_GetCommandLine());
        ASSERT_TRUE(Game_Init());
        for (const auto& [name, handler] : testBuiltins) Code_Function_Add(name.c_str(), handler, -1);
        // An error a script does not catch ends the program: here the test, with what it wrote.
        g_VMGameServices.exitProcess = [](int code) { throw ExitedWith{code}; };
        try {
            Game_StartUp();
        } catch (const ExitedWith& e) {
            FAIL() << "the game ended with exit code " << e.code << " as it started:\n" << Output();
        }
        VM_ShowErrors = false;
        ASSERT_TRUE(g_RunState.running) << Output();
        ASSERT_TRUE(Window_Exists());
    }

    struct ExitedWith {
        int code;
    };

    // The main loop's iterations, a frame period apart, with the window's events of each.
    void Frames(int count)
    {
        const int code = FramesToExit(count);
        if (code >= 0) FAIL() << "the game ended with exit code " << code << ":\n" << Output();
    }
    // As Frames, for a game that may end in them: its exit code then, else -1.
    int FramesToExit(int count)
    {
        for (int k = 0; k < count && g_RunState.running; ++k) {
            s_now += 16667;
            Win32_ProcessMessages();
            IO_CopyPendingPointerTable();
            try {
                MainLoop_Frame();
            } catch (const ExitedWith& e) {
                return e.code;
            }
        }
        return -1;
    }

    // Keys and mouse buttons as the window receives them (taken in at the next frame).
    void Key(SDL_Scancode key, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(Window_GetHandle());
        e.key.keysym.scancode = key;
        e.key.keysym.sym = SDL_GetKeyFromScancode(key);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Typed text, as the window's text input gives it.
    void Type(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(Window_GetHandle());
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void MouseTo(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(Window_GetHandle());
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void MouseButton(int x, int y, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(Window_GetHandle());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // A click: down in one frame, up in the next.
    void Click(int x, int y)
    {
        MouseTo(x, y);
        MouseButton(x, y, true);
        Frames(1);
        MouseButton(x, y, false);
        Frames(1);
    }

    // A built-in called as a script calls it, with real and string arguments.
    static RValue Builtin(const char* name, std::vector<RValue> args = {})
    {
        int32_t index = -1;
        RValue result{};
        RValue_InitUndefined(&result);
        BuiltinHandler handler = nullptr;
        if (!Code_Function_Find(name, &index)) {
            ADD_FAILURE() << "no built-in " << name;
            return result;
        }
        Code_Function_GetInfo(index, nullptr, &handler, nullptr);
        handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    static RValue Real(double v)
    {
        RValue r{};
        RValue_InitReal(&r, v);
        return r;
    }
    static RValue Text(const char* s)
    {
        RValue r{};
        RValue_InitString(&r, s);
        return r;
    }
    static double RealOf(RValue v)
    {
        const double d = RValue_ToReal(&v);
        RValue_Release(&v);
        return d;
    }
    static std::string TextOf(RValue v)
    {
        const char* s = v.Kind() == VALUE_STRING ? RValue_GetStringPtr(&v) : nullptr;
        std::string text = s != nullptr ? s : "";
        RValue_Release(&v);
        return text;
    }
    static double GlobalReal(const char* name) { return RealOf(Builtin("variable_global_get", {Text(name)})); }
    static double InstanceReal(double instance, const char* name)
    {
        return RealOf(Builtin("variable_instance_get", {Real(instance), Text(name)}));
    }

    // The window's last frame (0xAABBGGRR, rows from the top), of the game's window size or
    // of the size the game gave the window.
    void ReadFrame() { ReadFrame(g_GameHeader.windowWidth, g_GameHeader.windowHeight); }
    void ReadFrame(int width, int height)
    {
        int w = width, h = height;
        uint32_t* block = GR_D3D_ReadScreenPixels(0, 0, &w, &h);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        m_width = width;
        m_pixels.assign(block, block + static_cast<size_t>(width) * height);
        QV_FREE(block);
    }
    uint32_t At(int x, int y) const { return m_pixels.at(static_cast<size_t>(y) * m_width + x); }

    // Whether the row of pixels from x0 shows the text in the block font over the colour, drawn
    // at a whole-number scale.
    ::testing::AssertionResult TextRow(const std::string& text, int x0, int y, uint32_t back, int scale = 1) const;

    std::string Output() const { return m_output ? m_output->Text() : std::string(); }
    // No runtime error reached the output.
    ::testing::AssertionResult NoErrors() const
    {
        const std::string text = Output();
        if (text.find("ERROR") == std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << text;
    }

    // The names of code entries' locals, as the compiler records them for the game data.
    std::vector<CodeLocalsSpec> codeLocals;
    // Built-ins of the test, registered with the program's own before the game data links its
    // calls.
    std::vector<std::pair<std::string, BuiltinHandler>> testBuiltins;
    TempDir folder, home;
    EnvScope env;
    AsmNames names;
    GameDataBuilder game;
    std::string dataFile, saveArea;

private:
    static inline int64_t s_now = 1000000;
    bool m_started = false;
    std::vector<std::string> m_functions;
    std::vector<ScriptSpec> m_scripts;
    std::vector<std::string> m_locals;
    std::unique_ptr<ConsoleCapture> m_output;
    std::vector<uint32_t> m_pixels;
    int m_width = 0;
};

// A square texture page painted in solid rectangles (RGBA bytes), written as a PNG texture.
struct PagePicture {
    explicit PagePicture(int side) : size(side), rgba(static_cast<size_t>(side) * side * 4, 0) {}
    void Fill(int x0, int y0, int w, int h, uint32_t rgb)
    {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
                p[0] = rgb >> 16 & 0xFF;
                p[1] = rgb >> 8 & 0xFF;
                p[2] = rgb & 0xFF;
                p[3] = 0xFF;
            }
    }
    int size;
    std::vector<uint8_t> rgba;
};

// A page entry of a whole rectangle, uncropped.
inline TexturePageSpec PageEntry(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    return TexturePageSpec{.x = x, .y = y, .width = w, .height = h, .cropWidth = w, .cropHeight = h, .originalWidth = w, .originalHeight = h};
}

// The block font: every glyph a solid white box kBlockGlyphHeight high and BlockGlyphWidth
// wide, the space clear; so the pixels of a drawn text tell its characters and their places.
// Glyphs are drawn with a pixel of their surroundings all round: each box stands apart on the
// font's page entry (kBlockFontWidth x kBlockFontHeight, painted by PaintBlockFont).
constexpr int kBlockGlyphHeight = 8, kBlockFontWidth = 40, kBlockFontHeight = 24;
inline int BlockGlyphWidth(int code) { return 2 + code % 4; }
inline int BlockGlyphShift(int code) { return BlockGlyphWidth(code) + 2; }
inline void PaintBlockFont(PagePicture& page, int x, int y)
{
    for (int w = 2; w <= 5; ++w) page.Fill(x + 1 + 8 * (w - 2), y + 1, w, kBlockGlyphHeight, 0xFFFFFF);
}
inline std::vector<FontGlyphSpec> BlockGlyphs()
{
    std::vector<FontGlyphSpec> glyphs;
    for (int code = 32; code < 127; ++code) {
        const int w = BlockGlyphWidth(code);
        glyphs.push_back({.code = static_cast<uint16_t>(code), .x = static_cast<uint16_t>(1 + 8 * (w - 2)),
                          .y = static_cast<uint16_t>(code == ' ' ? kBlockGlyphHeight + 4 : 1), .width = static_cast<uint16_t>(w),
                          .height = kBlockGlyphHeight, .shift = static_cast<int16_t>(BlockGlyphShift(code))});
    }
    return glyphs;
}
// Whether column x of a line of the block font drawn from x0 falls inside a glyph's box.
inline bool BlockTextCovers(const std::string& text, int x0, int x)
{
    for (const char c : text) {
        if (c != ' ' && x >= x0 && x < x0 + BlockGlyphWidth(c)) return true;
        x0 += BlockGlyphShift(c);
    }
    return false;
}
inline int BlockTextWidth(const std::string& text)
{
    int w = 0;
    for (const char c : text) w += BlockGlyphShift(c);
    return w;
}

// The pixel of a colour as scripts and rooms give it (0xBBGGRR).
inline uint32_t Gml(uint32_t bgr) { return 0xFF000000u | bgr; }

// 0xAABBGGRR of an opaque 0xRRGGBB.
inline uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

inline ::testing::AssertionResult PlayedGame::TextRow(const std::string& text, int x0, int y, uint32_t back, int scale) const
{
    for (int x = x0 - 2; x < x0 + scale * BlockTextWidth(text); ++x) {
        const bool lit = x >= x0 && BlockTextCovers(text, 0, (x - x0) / scale);
        if (!PixelNear(At(x, y), lit ? 0xFFFFFFFFu : back))
            return ::testing::AssertionFailure() << "\"" << text << "\" from " << x0 << ": column " << x << std::hex << " is " << At(x, y);
    }
    return ::testing::AssertionSuccess();
}
