// A small script form over the bytecode assembler: expressions and statements written as C++
// values that turn into the assembler's text. Every expression leaves one variable-typed value
// on the stack; conditions leave a bool for the branches.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace demo {

struct Expr {
    std::string code;
};

struct Cond {
    std::string code;
};

inline Expr Num(double value)
{
    char text[64];
    if (value == static_cast<double>(static_cast<int>(value)))
        std::snprintf(text, sizeof text, "push.i %d\nconv.i.v\n", static_cast<int>(value));
    else
        std::snprintf(text, sizeof text, "push.d %.9g\nconv.d.v\n", value);
    return {text};
}

inline Expr Str(const std::string& text) { return {"push.s \"" + text + "\"\nconv.s.v\n"}; }

// The names the scripts use, so that the game's variable chunk can list them: the game's own
// instance and global variables, and the run time's built-in ones (found by their name when
// the game loads).
struct VariableNames {
    std::set<std::string> instance, global, builtin;
};
inline VariableNames& UsedVariables()
{
    static VariableNames names;
    return names;
}
inline bool IsBuiltinVariable(const std::string& name)
{
    static const std::set<std::string> builtins = {"x", "y", "xprevious", "yprevious", "hspeed", "vspeed", "speed",
                                                   "direction", "image_index", "image_speed", "image_xscale", "image_yscale",
                                                   "image_blend", "image_alpha", "visible", "depth", "sprite_index", "id",
                                                   "gravity", "gravity_direction", "friction", "solid", "persistent",
                                                   "image_number", "object_index", "score", "lives", "health", "room",
                                                   "mouse_x", "mouse_y", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom",
                                                   "view_camera", "view_xview", "view_yview", "room_width", "room_height",
                                                   "alarm", "keyboard_string", "keyboard_lastchar", "path_index", "path_position",
                                                   "timeline_index", "timeline_position", "timeline_running", "event_data",
                                                   "phy_collision_points", "phy_collision_x", "phy_collision_y", "phy_position_x",
                                                   "phy_position_y", "phy_linear_velocity_x", "phy_linear_velocity_y",
                                                   "phy_angular_velocity", "phy_rotation"};
    return builtins.count(name) != 0;
}

// Variables of self (the run time's built-in ones among them) and of the global scope.
inline std::string SelfOperand(const std::string& name)
{
    (IsBuiltinVariable(name) ? UsedVariables().builtin : UsedVariables().instance).insert(name);
    return "$" + name + "$ self";
}
inline std::string GlobalOperand(const std::string& name)
{
    UsedVariables().global.insert(name);
    return "$" + name + "$ global";
}
inline Expr Self(const std::string& name) { return {"push.v " + SelfOperand(name) + "\n"}; }
// The other instance of a collision or a with-block, named like self's variables.
inline std::string OtherOperand(const std::string& name)
{
    (IsBuiltinVariable(name) ? UsedVariables().builtin : UsedVariables().instance).insert(name);
    return "$" + name + "$ other";
}
inline Expr Other(const std::string& name) { return {"push.v " + OtherOperand(name) + "\n"}; }
// The running script's argument n.
inline Expr Arg(int n)
{
    const std::string name = "argument" + std::to_string(n);
    UsedVariables().builtin.insert(name);
    return {"push.v $" + name + "$ argument\n"};
}
// A member of the struct or instance the expression gives.
inline Expr Member(const Expr& of, const std::string& name)
{
    UsedVariables().instance.insert(name);
    return {of.code + "push.v $" + name + "$ stacktop\n"};
}
inline Expr Global(const std::string& name) { return {"push.v " + GlobalOperand(name) + "\n"}; }

inline Expr Call(const std::string& function, std::vector<Expr> args = {})
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += it->code;
    return {code + "call.i " + function + " argc=" + std::to_string(args.size()) + "\n"};
}

inline Expr Binary(const Expr& a, const Expr& b, const char* op) { return {a.code + b.code + op + ".v.v\n"}; }
inline Expr operator+(const Expr& a, const Expr& b) { return Binary(a, b, "add"); }
inline Expr operator-(const Expr& a, const Expr& b) { return Binary(a, b, "sub"); }
inline Expr operator*(const Expr& a, const Expr& b) { return Binary(a, b, "mul"); }
inline Expr operator/(const Expr& a, const Expr& b) { return Binary(a, b, "div"); }
inline Expr operator%(const Expr& a, const Expr& b) { return Binary(a, b, "mod"); }

inline Cond Compare(const Expr& a, const Expr& b, const char* kind) { return {a.code + b.code + "set.v.v " + kind + "\n"}; }
inline Cond operator<(const Expr& a, const Expr& b) { return Compare(a, b, "lt"); }
inline Cond operator<=(const Expr& a, const Expr& b) { return Compare(a, b, "le"); }
inline Cond operator==(const Expr& a, const Expr& b) { return Compare(a, b, "eq"); }
inline Cond operator!=(const Expr& a, const Expr& b) { return Compare(a, b, "ne"); }
inline Cond operator>=(const Expr& a, const Expr& b) { return Compare(a, b, "ge"); }
inline Cond operator>(const Expr& a, const Expr& b) { return Compare(a, b, "gt"); }
// A value taken as true or false.
inline Cond Truth(const Expr& a) { return {a.code + "conv.v.b\n"}; }

// Statements are assembler text; a script is their concatenation, closed by End.
using Stmt = std::string;

inline Stmt SetSelf(const std::string& name, const Expr& value) { return value.code + "pop.v.v " + SelfOperand(name) + "\n"; }
inline Stmt SetGlobal(const std::string& name, const Expr& value) { return value.code + "pop.v.v " + GlobalOperand(name) + "\n"; }
inline Stmt Do(const Expr& call) { return call.code + "popz.v\n"; }
// An element of one of self's arrays (alarm[0], say), at a constant index.
inline Expr SelfAt(const std::string& name, int index) { return {"push.i " + std::to_string(index) + "\npush.v " + SelfOperand(name) + " index\n"}; }
inline Stmt SetSelfAt(const std::string& name, int index, const Expr& value)
{
    return value.code + "push.i " + std::to_string(index) + "\npop.v.v " + SelfOperand(name) + " index\n";
}
inline Stmt SetOther(const std::string& name, const Expr& value) { return value.code + "pop.v.v " + OtherOperand(name) + "\n"; }

// Labels are numbered per program so nested ifs never meet.
inline int& LabelCounter()
{
    static int counter = 0;
    return counter;
}

inline Stmt If(const Cond& cond, const Stmt& then, const Stmt& otherwise = "")
{
    const int n = ++LabelCounter();
    const std::string skip = "else" + std::to_string(n), done = "endif" + std::to_string(n);
    Stmt code = cond.code + "bf " + skip + "\n" + then;
    if (!otherwise.empty()) code += "b " + done + "\n";
    code += skip + ":\n" + otherwise;
    if (!otherwise.empty()) code += done + ":\n";
    return code;
}

// The body runs while the condition holds.
inline Stmt While(const Cond& cond, const Stmt& body)
{
    const int n = ++LabelCounter();
    const std::string top = "while" + std::to_string(n), done = "endwhile" + std::to_string(n);
    return top + ":\n" + cond.code + "bf " + done + "\n" + body + "b " + top + "\n" + done + ":\n";
}

// The body runs for each instance the target names (an object, an instance, all), as self.
inline Stmt With(const Expr& target, const Stmt& body)
{
    const int n = ++LabelCounter();
    const std::string top = "with" + std::to_string(n), done = "endwith" + std::to_string(n);
    return target.code + "conv.v.i\npushenv " + done + "\n" + top + ":\n" + body + done + ": popenv " + top + "\n";
}

// Statements run one after the other (inside an if, say).
inline Stmt Block(const std::vector<Stmt>& statements)
{
    Stmt code;
    for (const Stmt& s : statements) code += s;
    return code;
}

inline std::string Script(const std::vector<Stmt>& statements)
{
    // A label at the very end needs an instruction to stand on.
    return Block(statements) + "exit.i\n";
}

}  // namespace demo
