// A native library of the kind a game brings, for the extension tests: one export for every call
// shape, each answering what it received so that a test sees every argument in its place, plus
// init and final functions, a null text, and the engine entry points of "RegisterCallbacks"
// posting an event from a thread of the library's own.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

namespace {

std::string g_text;  // the last text answer; the library keeps it

void Describe(std::string& out, double d)
{
    char t[40];
    std::snprintf(t, sizeof t, "n%g", d);
    out += out.empty() ? "" : ",";
    out += t;
}
void Describe(std::string& out, const char* s)
{
    out += out.empty() ? "" : ",";
    out += s != nullptr ? std::string("t") + s : std::string("null");
}

// Number answers weigh each argument by its place: a number x at place i gives x * 10^i, a text
// its length * 10^i (a null text -1 * 10^i).
double Weigh(double d) { return d; }
double Weigh(const char* s) { return s != nullptr ? static_cast<double>(std::strlen(s)) : -1.0; }

template <typename R, typename... A>
R Shape(A... a)
{
    if constexpr (!std::is_pointer_v<R>) {
        double sum = 0, place = 1;
        ((sum += Weigh(a) * place, place *= 10), ...);
        return sum;
    } else {
        g_text.clear();
        (Describe(g_text, a), ...);
        g_text = "[" + g_text + "]";
        return g_text.c_str();
    }
}

// The engine's entry points, as "RegisterCallbacks" hands them over.
using PostMapEvent = void (*)(int, int);
using CreateMap = int (*)(int, ...);
using AddReal = void (*)(int, const char*, double);
using AddString = void (*)(int, const char*, const char*);
PostMapEvent g_post = nullptr;
CreateMap g_create = nullptr;
AddReal g_addReal = nullptr;
AddString g_addString = nullptr;
int g_registered = 0;
int g_inits = 0;
int g_finals = 0;

}  // namespace

#define R_1 double
#define R_2 const char*
#define MIX0(r) \
    extern "C" R_##r mix_##r() { return Shape<R_##r>(); }
#define MIX1(r, a) \
    extern "C" R_##r mix_##r##_##a(R_##a x0) { return Shape<R_##r>(x0); }
#define MIX2(r, a, b) \
    extern "C" R_##r mix_##r##_##a##b(R_##a x0, R_##b x1) { return Shape<R_##r>(x0, x1); }
#define MIX3(r, a, b, c) \
    extern "C" R_##r mix_##r##_##a##b##c(R_##a x0, R_##b x1, R_##c x2) { return Shape<R_##r>(x0, x1, x2); }
#define MIX4(r, a, b, c, d)                                                 \
    extern "C" R_##r mix_##r##_##a##b##c##d(R_##a x0, R_##b x1, R_##c x2, R_##d x3) \
    {                                                                       \
        return Shape<R_##r>(x0, x1, x2, x3);                                \
    }
// Every mix of numbers (1) and texts (2) for the places left.
#define L4(M, ...) M(__VA_ARGS__, 1) M(__VA_ARGS__, 2)
#define L3(M, ...) L4(M, __VA_ARGS__, 1) L4(M, __VA_ARGS__, 2)
#define L2(M, ...) L3(M, __VA_ARGS__, 1) L3(M, __VA_ARGS__, 2)
#define L1(M, ...) L2(M, __VA_ARGS__, 1) L2(M, __VA_ARGS__, 2)
#define MIXED(r) MIX0(r) L4(MIX1, r) L3(MIX2, r) L2(MIX3, r) L1(MIX4, r)
MIXED(1)
MIXED(2)

#define P5 double x0, double x1, double x2, double x3, double x4
#define A5 x0, x1, x2, x3, x4
#define P6 P5, double x5
#define A6 A5, x5
#define P7 P6, double x6
#define A7 A6, x6
#define P8 P7, double x7
#define A8 A7, x7
#define P9 P8, double x8
#define A9 A8, x8
#define P10 P9, double x9
#define A10 A9, x9
#define P11 P10, double x10
#define A11 A10, x10
#define P12 P11, double x11
#define A12 A11, x11
#define P13 P12, double x12
#define A13 A12, x12
#define P14 P13, double x13
#define A14 A13, x13
#define P15 P14, double x14
#define A15 A14, x14
#define P16 P15, double x15
#define A16 A15, x15
#define REALS(n)                                                       \
    extern "C" double reals_1_##n(P##n) { return Shape<double>(A##n); } \
    extern "C" const char* reals_2_##n(P##n) { return Shape<const char*>(A##n); }
REALS(5)
REALS(6)
REALS(7)
REALS(8)
REALS(9)
REALS(10)
REALS(11)
REALS(12)
REALS(13)
REALS(14)
REALS(15)
REALS(16)

extern "C" const char* null_text() { return nullptr; }

extern "C" double ext_init()
{
    ++g_inits;
    return 0;
}
extern "C" double ext_final()
{
    ++g_finals;
    return 0;
}
extern "C" double init_count() { return g_inits; }
extern "C" double final_count() { return g_finals; }

extern "C" void myRegisterCallbacksHere(PostMapEvent post, CreateMap create, AddReal addReal, AddString addString)
{
    g_post = post;
    g_create = create;
    g_addReal = addReal;
    g_addString = addString;
    ++g_registered;
}
extern "C" double registered_count() { return g_registered; }

// Builds a map of ("name" -> text, "value" -> number) plus "extra" -> number and "tag" -> text on
// a thread of its own and posts it as the event number given.
extern "C" double post_from_thread(double eventNumber, const char* name)
{
    if (g_post == nullptr) return -1;
    const std::string copy = name != nullptr ? name : "";
    int id = -1;
    std::thread worker([&] {
        id = g_create(2, "name", 0.0, copy.c_str(), "value", 42.5, static_cast<const char*>(nullptr));
        g_addReal(id, "extra", 7.0);
        g_addString(id, "tag", "from thread");
        g_post(id, static_cast<int>(eventNumber));
    });
    worker.join();
    return id;
}
