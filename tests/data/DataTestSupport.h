// The data tests' fixture: the buffer and file built-ins registered in the interpreter, a
// game folder (the bundle), a save area and a current folder of their own in a temporary
// folder, and scripts written as short lines that the fixture turns into bytecode:
//
//   $b = buffer_create(16, buffer_grow, 1)     a call whose result goes into local b
//   buffer_write($b, buffer_u8, 255)           a call whose result is dropped
//   return buffer_read($b, buffer_u8)          the result of the script
//
// Arguments are numbers, "texts" (without commas), $locals and the named constants below.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../vm/VMTestSupport.h"
#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/DataInstaller.h"
#include "data/DataStructures.h"
#include "data/DsCore.h"
#include "data/FileBuiltins.h"
#include "data/Files.h"
#include "data/LoadSaveFile.h"
#include "support/TempDir.h"

// The map is built at the first call and shared by the files that include this header. The values
// are doubles, so a script passes `true` as the real 1 and not as a bool.
inline const std::map<std::string, double>& DataConstants()
{
    static const std::map<std::string, double> constants = {
        {"buffer_fixed", 0},  {"buffer_grow", 1},   {"buffer_wrap", 2},   {"buffer_fast", 3},  {"buffer_vbuffer", 4},
        {"buffer_u8", 1},     {"buffer_s8", 2},     {"buffer_u16", 3},    {"buffer_s16", 4},   {"buffer_u32", 5},
        {"buffer_s32", 6},    {"buffer_f16", 7},    {"buffer_f32", 8},    {"buffer_f64", 9},   {"buffer_bool", 10},
        {"buffer_string", 11}, {"buffer_u64", 12},  {"buffer_text", 13},  {"buffer_seek_start", 0},
        {"buffer_seek_relative", 1}, {"buffer_seek_end", 2}, {"fa_directory", 16}, {"fa_readonly", 1},
        {"true", 1},          {"false", 0},
    };
    return constants;
}

// Gives each test an interpreter and folders of its own. A script goes through `Assemble` to
// bytecode and is run by the harness, while `CallValue` skips the bytecode and calls a built-in's
// handler directly. Both find built-ins through the names that `SetUp` collects.
class DataTest : public ::testing::Test, public VMHarness {
public:
    void SetUp() override
    {
        Start(false);
        Buffer_RegisterBuiltins();
        File_RegisterBuiltins();
        DS_RegisterBuiltins();
        // Tells the assembler the index of each built-in, so that `call.i` lines and `CallValue`
        // can use names. It has to follow the three registrations above; a function registered
        // later would stay unknown to the scripts.
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
        // The assertion leaves `SetUp` before any path is built on a folder that doesn't exist.
        ASSERT_TRUE(dir.Valid());
        bundle = dir.path() + "/game";
        save = dir.path() + "/save";
        work = dir.path() + "/work";
        for (const std::string& folder : {bundle, save, work}) std::filesystem::create_directories(folder);
        std::filesystem::create_directories(dir.path() + "/outside");
        char cwd[4096];
        // Kept for `TearDown`, with "/" as the fallback when the current folder can't be read.
        m_cwd = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
        ASSERT_EQ(chdir(work.c_str()), 0);
        s_save = save + "/";
        LoadSave_SetBundleFolder((bundle + "/").c_str());
        // `LoadSave_SetServices` is given the address, so the struct is static and still exists
        // after `SetUp` returns.
        static constexpr LoadSaveServices kServices = {SavePrefix, nullptr, nullptr};
        LoadSave_SetServices(&kServices);
        Data_InstallHooks();
        // Tests may switch the sandbox off. It is a global, so it is set back both here and in
        // `TearDown`.
        LoadSave_SandboxOff = false;
    }

    void TearDown() override
    {
        FileBin_Shutdown();
        Buffer_FreeAll();
        DS_FreeAll();
        LoadSave_ClearRedirection();
        LoadSave_SetServices(nullptr);
        LoadSave_SetBundleFolder("");
        LoadSave_SandboxOff = false;
        // The process leaves the test's folder before `dir` is destroyed, which happens after
        // `TearDown`. Otherwise the next test would start in a folder of this one.
        EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        Stop();
    }

    using VMHarness::Outcome;
    // The bytecode of the script lines.
    std::string Assemble(const std::string& script)
    {
        std::string code;
        size_t begin = 0;
        bool returned = false;
        while (begin < script.size()) {
            size_t end = script.find('\n', begin);
            if (end == std::string::npos) end = script.size();
            std::string line = Trim(script.substr(begin, end - begin));
            begin = end + 1;
            if (line.empty()) continue;
            std::string target;
            bool isReturn = false;
            if (line.rfind("return ", 0) == 0) {
                isReturn = true;
                line = Trim(line.substr(7));
            } else if (line[0] == '$' && line.find('=') != std::string::npos && line.find('=') < line.find('(')) {
                // An '=' counts as an assignment only when it stands before the first '(', so one
                // inside a quoted argument is left alone. Without any '(' the search gives `npos`,
                // and `$x = 5` is an assignment too.
                target = Trim(line.substr(1, line.find('=') - 1));
                line = Trim(line.substr(line.find('=') + 1));
            }
            const size_t open = line.find('(');
            if (open == std::string::npos) {
                code += Push(line);
            } else {
                const std::string name = Trim(line.substr(0, open));
                // The list ends at the last ')' of the line, so a text argument may contain one.
                const std::vector<std::string> args = Split(line.substr(open + 1, line.rfind(')') - open - 1));
                // Arguments are pushed last to first, which leaves the first on top of the stack
                // for the call. `buffer_write($b, buffer_u8, 255)` pushes 255, then 1, then the
                // local.
                for (size_t i = args.size(); i-- > 0;) code += Push(args[i]);
                code += "call.i " + name + " argc=" + std::to_string(args.size()) + "\n";
            }
            if (isReturn) {
                code += "ret.v\n";
                returned = true;
                // Lines after a `return` are not assembled.
                break;
            }
            // Each line takes its own result off the stack, either dropping it or storing it in
            // the local, so nothing piles up between lines.
            code += target.empty() ? "popz.v\n" : "pop.v.v $" + target + "$ local\n";
        }
        // A script without `return` answers real 0.
        if (!returned) code += "push.d 0.0\nconv.d.v\nret.v\n";
        return code;
    }

    // The script's result described ("real 3", "string ab", "error: ...").
    std::string Eval(const std::string& script) { return Outcome(Code(Assemble(script))); }

    // Calls a built-in by name with the values (released here); the result described, or
    // "error: " and the message.
    std::string CallDescribed(const char* name, std::vector<RValue> args)
    {
        RValue result = CallValue(name, std::move(args));
        std::string text = result.Kind() == VALUE_UNSET ? m_error : Describe(result);
        RValue_Release(&result);
        return text;
    }
    // The same, answering the value (unset after an error; the caller releases it).
    RValue CallValue(const char* name, std::vector<RValue> args)
    {
        const BuiltinFunctionEntry* entry = Code_Function_Entry(names.FindFunction(name));
        RValue result = Undefined();
        try {
            // The handler runs with null in place of both instances, so only built-ins that don't
            // need one can be called this way.
            entry->handler(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        } catch (KXQVLException& exception) {
            // The message is copied out before the thrown value is released. The result is then
            // released as well, since the handler may have set it before it threw, and unset marks
            // the error for `CallDescribed`.
            m_error = "error: " + MessageOf(exception.value);
            ReleaseThrown(exception.value);
            RValue_Release(&result);
            RValue_InitUnset(&result);
        }
        // Reached after a normal return and after a caught error alike, so the arguments are
        // released once on either path.
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    static RValue Text(const std::string& text)
    {
        RValue v;
        v.pRefString = RefString_Create(text.data(), static_cast<int64_t>(text.size()));
        v.flags = 0;
        v.kind = VALUE_STRING;
        return v;
    }

    // The result value itself (the caller releases it).
    RValue Value(const std::string& script) { return VMHarness::Run(Code(Assemble(script))); }

    std::string bundle, save, work;
    TempDir dir;

private:
    static std::string Trim(const std::string& s)
    {
        const size_t a = s.find_first_not_of(" \t");
        if (a == std::string::npos) return {};
        return s.substr(a, s.find_last_not_of(" \t") - a + 1);
    }
    // Splits at commas outside double quotes, so `1, "a,b", $c` gives three parts. Each quote
    // toggles the state, and a backslash doesn't escape one. The loop runs one step past the last
    // character to close the final part, and a blank list gives no parts, hence argc=0.
    static std::vector<std::string> Split(const std::string& s)
    {
        std::vector<std::string> parts;
        if (Trim(s).empty()) return parts;
        size_t begin = 0;
        bool quoted = false;
        for (size_t i = 0; i <= s.size(); ++i) {
            if (i < s.size() && s[i] == '"') quoted = !quoted;
            if (i == s.size() || (s[i] == ',' && !quoted)) {
                parts.push_back(Trim(s.substr(begin, i - begin)));
                begin = i + 1;
            }
        }
        return parts;
    }
    // Turns one argument into a push and, for texts and numbers, a conversion to a value; locals
    // are values already. `buffer_u8` becomes 1 and then `push.d 1.0`. A word that is neither
    // quoted, a local, a constant nor a number makes `std::stod` throw, and so does an empty
    // argument.
    static std::string Push(const std::string& arg)
    {
        if (arg[0] == '"') return "push.s " + arg + "\nconv.s.v\n";
        if (arg[0] == '$') return "push.l.v $" + arg.substr(1) + "$\n";
        double value = 0;
        const auto constant = DataConstants().find(arg);
        if (constant != DataConstants().end()) value = constant->second;
        else value = std::stod(arg);
        char text[64];
        // 17 significant digits bring any double back exactly. A whole number prints without a
        // point and gets ".0" below; forms with an exponent, such as 1e+20, are left as they are.
        std::snprintf(text, sizeof text, "%.17g", value);
        std::string number = text;
        if (number.find_first_of(".en") == std::string::npos) number += ".0";
        return "push.d " + number + "\nconv.d.v\n";
    }
    static const char* SavePrefix() { return s_save.c_str(); }
    // Static because the services struct holds a plain function pointer, and `SavePrefix` has no
    // object to read from.
    static inline std::string s_save;
    std::string m_cwd;
    std::string m_error;
};
