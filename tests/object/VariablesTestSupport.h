// The built-in variable tests' fixture: the registry filled by its real registrars, the
// assembler knowing every registered name by its id, code run on an instance of the test's
// room, and a world of the test's own behind the variable hooks: the room's settings,
// backgrounds and views, layers, the room table, the keyboard and mouse, the frame rates, the
// date and the folders.
//
// A script is written as statements joined by ";": "x=3.5" writes (a number, or a string in
// double quotes), "alarm[3]=5" writes an element, a bare name ("x", "alarm[12]") reads. The
// reads are joined by "," into the result; numbers as %.9g, strings in single quotes. Per-instance
// names are read and written on self, game-wide ones through the built-in target; "push.b name"
// reads with the push of a built-in. Whole numbers are written in full.
#pragma once

#include <charconv>
#include <cctype>
#include <cmath>
#include <memory>
#include <sstream>

#include "ObjectTestSupport.h"
#include "object/BuiltinVariables.h"
#include "object/VariableHooks.h"
#include "support/CodeImage.h"
#include "value/Array.h"
#include "value/BuiltinVariable.h"
#include "value/ScriptRef.h"
#include "vm/Interpreter.h"
#include "vm/ScriptTable.h"

// The test's room behind the hooks.
struct FakeRoomRecords {
    double fields[7] = {};                 // by RoomField
    double backgrounds[8][13] = {};        // by BackgroundField
    double views[8][17] = {};              // by ViewField
    std::string caption;
    bool hasCaption = false;
    std::vector<int32_t> staticLayers;     // ids of the layers not made for a depth
    std::vector<int32_t> dynamicLayers;
    std::vector<std::string> calls;        // goto, layer moves
};

// The keyboard, mouse and clocks behind the hooks.
struct FakeInput {
    int key = 0, lastKey = 0, lastChar = 0, button = 0, lastButton = 0;
    std::string keyboardString;
    int mouseX = 0, mouseY = 0;
};

class VariablesTest : public ObjectTest {
public:
    void SetUp() override
    {
        ObjectTest::SetUp();
        s_fixture = this;
        VariableHooks_Reset();
        Variable_BuiltIn_Init();
        NameBuiltins();
        Code_Function_Add("join", Join, -1);
        names.Function("join", Code_Function_Count() - 1);
        InstallWorld();
        // 0 "box" traces the other events no-more-lives and no-more-health; 1 "wall" has
        // collision events.
        ASSERT_TRUE(LoadObjects({ObjectDef{.name = "box", .events = {{7, 6, "no-more-lives"}, {7, 9, "no-more-health"}}},
                                 ObjectDef{.name = "wall"}}));
        Object_Lookup(1)->m_flags |= OBJECT_COLLISION_EVENTS;
        self = Spawn(100001, 0);
    }

    void TearDown() override
    {
        m_codes.clear();
        m_images.clear();
        for (RefString** caption : {g_VariableHooks.captionScore, g_VariableHooks.captionLives, g_VariableHooks.captionHealth}) {
            RefString_Release(*caption);
            *caption = nullptr;
        }
        Variable_BuiltIn_Free();
        VariableHooks_Reset();
        g_EventDataMapId = -1;
        s_fixture = nullptr;
        ObjectTest::TearDown();
    }

    // The assembler learns every registered name by its id (again after a new initialisation).
    void NameBuiltins()
    {
        for (int32_t id = 0; id < Variable_BuiltIn_Count(); ++id) names.BuiltinVariable(Variable_BuiltIn_GetName(id), id);
    }

    // The script's reads joined ("" when it only writes), or "error: " and the text of the runtime error it raised.
    std::string Run(const std::string& script, CInstance* on, std::vector<RValue> args = {})
    {
        return RunAssembly(Assemble(script), on, std::move(args));
    }
    std::string Run(const std::string& script) { return Run(script, self); }
    // The same for code written as assembly, on as both self and other.
    std::string RunAssembly(const std::string& assembly, CInstance* on, std::vector<RValue> args = {})
    {
        CCode* code = Compile(assembly);
        RValue result;
        RValue_InitUndefined(&result);
        std::string text;
        try {
            VM_Exec(code, on, on, &result, nullptr, static_cast<int32_t>(args.size()), args.data(), nullptr);
            // The joined reads; a script that only writes leaves nothing.
            const char* joined = RValue_GetStringPtr(&result);
            text = joined != nullptr ? joined : "";
        } catch (KXQVLException& exception) {
            text = "error: " + MessageOf(exception);
        }
        RValue_Release(&result);
        for (RValue& a : args) RValue_Release(&a);
        return text;
    }

    // The assembly of a script (see the header's comment).
    std::string Assemble(const std::string& script) const
    {
        std::string code;
        int reads = 0;
        std::stringstream statements(script);
        std::string statement;
        while (std::getline(statements, statement, ';')) {
            statement = Trim(statement);
            if (statement.empty()) continue;
            if (statement.rfind("push.b ", 0) == 0) {
                // A number is the raw operand (an id past the registered ones).
                const std::string name = Trim(statement.substr(7));
                code += "push.b.v " + (std::isdigit(static_cast<unsigned char>(name[0])) ? name : "$" + name + "$") + "\n";
                ++reads;
                continue;
            }
            const size_t equals = statement.find('=');
            std::string target = Trim(statement.substr(0, equals));
            std::string index;
            if (const size_t open = target.find('['); open != std::string::npos) {
                index = target.substr(open + 1, target.find(']') - open - 1);
                target = target.substr(0, open);
            }
            const std::string operand = "$" + target + "$ " + TargetOf(target) + (index.empty() ? "" : " index");
            const std::string pushIndex = index.empty() ? "" : "push.i " + index + "\n";
            if (equals == std::string::npos) {
                code += pushIndex + "push.v " + operand + "\n";
                ++reads;
                continue;
            }
            const std::string value = Trim(statement.substr(equals + 1));
            if (value.front() == '"')
                code += "push.s " + value + "\nconv.s.v\n" + pushIndex + "pop.v.v " + operand + "\n";
            else
                code += "push.d " + value + "\n" + pushIndex + "pop.v.d " + operand + "\n";
        }
        if (reads == 0) return code + "exit.i\n";
        return code + "call.i join argc=" + std::to_string(reads) + "\nret.v\n";
    }

    // A value as the tables write it.
    static std::string Text(const RValue& v)
    {
        char text[64];
        switch (v.Kind()) {
        case VALUE_REAL:
            // Whole numbers in full (an unsigned colour), others to single precision's digits.
            if (v.val == std::floor(v.val) && std::fabs(v.val) < 1e15)
                std::snprintf(text, sizeof text, "%.0f", v.val == 0.0 ? 0.0 : v.val);
            else
                std::snprintf(text, sizeof text, "%.9g", v.val);
            return text;
        case VALUE_STRING: return "'" + std::string(RValue_GetStringPtr(&v) != nullptr ? RValue_GetStringPtr(&v) : "") + "'";
        case VALUE_UNDEFINED: return "undefined";
        case VALUE_UNSET: return "unset";
        case VALUE_PTR: std::snprintf(text, sizeof text, "ptr %lld", static_cast<long long>(reinterpret_cast<intptr_t>(v.ptr))); return text;
        case VALUE_BOOL: return v.val != 0 ? "true" : "false";
        case VALUE_ARRAY: {
            std::string all = "[";
            for (int32_t i = 0; v.pArray != nullptr && i < v.pArray->m_length; ++i) all += (i > 0 ? "," : "") + Text(v.pArray->m_Array[i]);
            return all + "]";
        }
        default: std::snprintf(text, sizeof text, "kind %u", v.Kind()); return text;
        }
    }

    // An array value of reals.
    static RValue ArrayOf(std::initializer_list<double> reals)
    {
        RValue cell;
        RValue_InitUndefined(&cell);
        int32_t i = 0;
        for (double r : reals) {
            RValue element;
            RValue_InitReal(&element, r);
            Variable_SetValue(&cell, &element, nullptr, i++);
        }
        return cell;
    }
    static RValue Real(double d)
    {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    }
    static RValue String(const char* text)
    {
        RValue v;
        RValue_InitString(&v, text);
        return v;
    }

    CInstance* self = nullptr;
    FakeRoomRecords records;
    FakeInput input;
    VariableDate date{56, 34, 12, 1, 0, 123, 0};
    int32_t fontPageSize = 1024;  // Sunday 1 January 2023, 12:34:56

    // Enters code written as assembly as a script declaring that many arguments; answers its
    // call index. "SELF" in the text stands for that index.
    int32_t ScriptOf(std::string assembly, uint16_t arguments)
    {
        const int32_t index = 100000 + Script_GetCount();
        for (size_t at = assembly.find("SELF"); at != std::string::npos; at = assembly.find("SELF"))
            assembly.replace(at, 4, std::to_string(index));
        auto* script = new CScript;
        CCode* code = Compile(assembly, arguments);
        script->SetCode(code);
        script->m_pName = code->m_pName;
        EXPECT_EQ(100000 + Script_Add(script), index);
        return index;
    }

private:
    CCode* Compile(const std::string& assembly, uint16_t arguments = 0)
    {
        CodeImage::Entry entry;
        entry.arguments = arguments;
        entry.name = "qvl_Script_vars" + std::to_string(m_codes.size());
        entry.bytecode = Asm(assembly, names);
        m_images.push_back(std::make_unique<CodeImage>(17));
        const int32_t index = m_images.back()->Add(entry);
        m_images.back()->Install();
        m_codes.push_back(std::make_unique<CCode>(index));
        return m_codes.back().get();
    }

    std::string TargetOf(const std::string& name) const
    {
        const int32_t id = Variable_BuiltIn_Find(name.c_str());
        return id >= 0 && id >= Variable_BuiltIn_InstanceCount() ? "builtin" : "self";
    }

    static std::string Trim(const std::string& s)
    {
        const size_t first = s.find_first_not_of(' ');
        if (first == std::string::npos) return "";
        return s.substr(first, s.find_last_not_of(' ') - first + 1);
    }

    // join (values...): their texts joined by ",".
    static void Join(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        // The reads were pushed in script order, so the last one is the first argument.
        std::string all;
        for (int32_t i = argc - 1; i >= 0; --i) all += (i < argc - 1 ? "," : "") + Text(args[i]);
        RValue_SetString(result, all.c_str());
    }

    static FakeRoomRecords& Records() { return s_fixture->records; }

    void InstallWorld()
    {
        records = FakeRoomRecords{};
        input = FakeInput{};
        VariableHooks& v = g_VariableHooks;
        v.roomField = [](CRoom*, RoomField f) { return Records().fields[static_cast<int>(f)]; };
        v.setRoomField = [](CRoom*, RoomField f, double value) { Records().fields[static_cast<int>(f)] = value; };
        v.roomCaption = [](CRoom*) { return Records().hasCaption ? Records().caption.c_str() : nullptr; };
        v.setRoomCaption = [](CRoom*, const char* text) {
            Records().hasCaption = text != nullptr;
            Records().caption = text != nullptr ? text : "";
        };
        v.backgroundField = [](CRoom*, int32_t b, BackgroundField f) { return Records().backgrounds[b][static_cast<int>(f)]; };
        v.setBackgroundField = [](CRoom*, int32_t b, BackgroundField f, double value) { Records().backgrounds[b][static_cast<int>(f)] = value; };
        v.viewField = [](CRoom*, int32_t k, ViewField f) { return Records().views[k][static_cast<int>(f)]; };
        v.setViewField = [](CRoom*, int32_t k, ViewField f, double value) { Records().views[k][static_cast<int>(f)] = value; };
        v.staticLayerId = [](CRoom*, int32_t id) {
            for (int32_t layer : Records().staticLayers)
                if (layer == id) return id;
            return -1;
        };
        v.layerRemoveInstance = [](CRoom*, CInstance* i) {
            Records().calls.push_back("off layer " + std::to_string(i->m_layerID));
            i->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
        };
        v.layerAddInstance = [](CRoom*, int32_t id, CInstance* i) {
            for (const std::vector<int32_t>* list : {&Records().staticLayers, &Records().dynamicLayers})
                for (int32_t layer : *list)
                    if (layer == id) {
                        Records().calls.push_back("onto layer " + std::to_string(id));
                        i->m_InstanceFlags |= INSTANCE_ON_LAYER;
                        return true;
                    }
            return false;
        };
        v.roomFirst = [] { return 3; };
        v.roomLast = [] { return 9; };
        v.roomGoto = [](int32_t room, int32_t transition) {
            Records().calls.push_back("goto " + std::to_string(room) + " transition " + std::to_string(transition));
        };
        v.getKey = [] { return s_fixture->input.key; };
        v.setKey = [](int key) {
            if (key >= 0 && key < 256) s_fixture->input.key = key;
        };
        v.getLastKey = [] { return s_fixture->input.lastKey; };
        v.setLastKey = [](int key) { s_fixture->input.lastKey = key; };
        v.getLastChar = [] { return s_fixture->input.lastChar; };
        v.setLastChar = [](int c) { s_fixture->input.lastChar = c; };
        v.getKeyboardString = [] { return s_fixture->input.keyboardString.c_str(); };
        v.setKeyboardString = [](const char* text) { s_fixture->input.keyboardString = text != nullptr ? text : ""; };
        v.getMouseButton = [] { return s_fixture->input.button; };
        v.setMouseButton = [](int b) {
            if (b >= 1 && b <= 3) s_fixture->input.button = b;
        };
        v.getMouseLastButton = [] { return s_fixture->input.lastButton; };
        v.setMouseLastButton = [](int b) {
            if (b >= 1 && b <= 3) s_fixture->input.lastButton = b;
        };
        v.mouseRoomX = [] { return s_fixture->input.mouseX; };
        v.mouseRoomY = [] { return s_fixture->input.mouseY; };
        v.fps = [] { return 58; };
        v.fpsReal = [] { return 61.5f; };
        v.deltaTime = [] { return int64_t{16667}; };
        v.currentDate = [](VariableDate* d) { *d = s_fixture->date; };
        v.windowCaption = [] { return "Caption of the window"; };
        v.displayName = [] { return "The Game"; };
        v.savePrefix = [] { return "/home/p/.local/share/The Game"; };
        v.exePath = [] { return "/opt/game/quorvane"; };
        v.fontTexturePageSize = [] { return s_fixture->fontPageSize; };
        v.setFontTexturePageSize = [](int32_t size) { s_fixture->fontPageSize = size; };
    }

    static inline VariablesTest* s_fixture = nullptr;
    std::vector<std::unique_ptr<CodeImage>> m_images;
    std::vector<std::unique_ptr<CCode>> m_codes;
};
