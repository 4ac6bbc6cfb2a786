// Code for the built-in tests written as calls: each argument pushes one value, a call pops
// them, and a statement drops its result, keeps it in a local or returns it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The code that pushes one argument.
struct Arg {
    std::string code;
};
inline Arg N(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "push.d %.6f\nconv.d.v\n", v);
    return {text};
}
inline Arg S(const std::string& text) { return {"push.s \"" + text + "\"\nconv.s.v\n"}; }
inline Arg Local(const std::string& name) { return {"push.l.v $" + name + "$\n"}; }
inline std::string CallOf(const std::string& name, const std::vector<Arg>& args)
{
    std::string code;
    for (auto a = args.rbegin(); a != args.rend(); ++a) code += a->code;
    return code + "call.i " + name + " argc=" + std::to_string(args.size()) + "\n";
}
// A call whose result is the argument.
inline Arg C(const std::string& name, const std::vector<Arg>& args) { return {CallOf(name, args)}; }
// A call as a statement, and a call whose result the code returns.
inline std::string Do(const std::string& name, const std::vector<Arg>& args) { return CallOf(name, args) + "popz.v\n"; }
inline std::string Value(const std::string& name, const std::vector<Arg>& args) { return CallOf(name, args) + "ret.v\n"; }
inline std::string Keep(const std::string& local, const std::string& name, const std::vector<Arg>& args)
{
    return CallOf(name, args) + "pop.v.v $" + local + "$ local\n";
}

inline std::string RealText(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "real %.17g", v);
    return text;
}

