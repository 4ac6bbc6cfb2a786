// Generated programs run under both loops must agree: the prepared loop fuses common sequences
// into handlers with fast paths for reals, the debug loop runs every instruction plainly. The
// programs are well-typed random sequences of the shapes compiled code emits (locals changed by
// constants, compared and branched on, converted, bounded loops, arguments read, a variable of
// self changed, a script called with arguments built from reads and constants, an element of a
// local array read (and combined with a local) or written, two values compared, longer
// expressions, a local combined with a value on the stack, a script that needs no locals called,
// calling itself in turn) over locals of every plain kind and arrays, so both the fast paths and
// their fallbacks run, with the errors that mixed kinds raise. Values held on the stack across
// statements that may end the code early must be released however it ends.
#include <random>
#include <sstream>

#include "VMTestSupport.h"
#include "value/GC.h"
#include "value/Instance.h"

namespace {

constexpr int kLocals = 4;
const char* const kNames[kLocals] = {"a", "b", "c", "d"};

class Generator {
public:
    explicit Generator(uint32_t seed) : m_random(seed) {}

    std::string Program()
    {
        std::ostringstream out;
        for (int k = 0; k < kLocals; ++k) Init(out, k);
        SelfInit(out);
        // e: an array of three elements that only element reads use, mostly reals; f: one that
        // element writes use, sometimes the same array as e.
        for (int element = 2; element >= 0; --element) {
            if (Pick(0, 5) == 0) out << "push.s \"e" << element << "\"\nconv.s.v\n";
            else out << "push.d " << Real() << "\nconv.d.v\n";
            out << "push.i " << element << "\npop.v.v $e$ local index\n";
        }
        if (Pick(0, 3) == 0) out << "push.l.v $e$\npop.v.v $f$ local\n";
        else out << "push.d 0.5\nconv.d.v\npush.i 1\npop.v.v $f$ local index\n";
        const int statements = Pick(4, 14);
        for (int s = 0; s < statements; ++s) Statement(out, 0);
        out << "push.l.v $" << Local() << "$\nret.v\n";
        return out.str();
    }

    // The script the program calls (call.i @helper@): locals of its own, the two arguments it
    // is given read through its own scope, and the statements a program has, without calls; or,
    // now and then, code that reaches no locals: its arguments and constants combined, tested
    // and returned, and the recursive script @inner@ called on them.
    std::string Helper()
    {
        std::ostringstream out;
        if (Pick(0, 2) == 0) {
            for (int tests = Pick(0, 2); tests > 0; --tests) {
                const int label = m_labels++;
                char type;
                out << Argument() << Constant(&type) << "set." << type << ".v " << Compare() << "\n"
                    << (Pick(0, 1) != 0 ? "bt" : "bf") << " skip" << label << "\n"
                    << Value(2) << "ret.v\nskip" << label << ":\n";
            }
            if (Pick(0, 5) == 0) out << "exit.i\n";
            else out << Value(2) << "ret.v\n";
            return out.str();
        }
        m_inHelper = true;
        for (int k = 0; k < kLocals; ++k)
            if (Pick(0, 2) != 0) Init(out, k);
        const int statements = Pick(1, 5);
        for (int s = 0; s < statements; ++s) Statement(out, 1);
        if (Pick(0, 5) == 0) out << "exit.i\n";
        else out << Read() << "ret.v\n";
        m_inHelper = false;
        return out.str();
    }

    // inner(n, x) = n < 1 ? x : inner(n - 1, x op constant) [op x]: code without locals that
    // calls itself, with n a small real from its callers and x of any kind.
    std::string Inner()
    {
        std::ostringstream out;
        char type;
        out << "push.v $n$ id=0 outerarg\npush.e 1\nset.i.v lt\nbf deeper\npush.v $x$ id=1 outerarg\nret.v\n"
            << "deeper: push.v $x$ id=1 outerarg\n" << Constant(&type) << Operation(type)
            << "push.v $n$ id=0 outerarg\npush.e 1\nsub.i.v\ncall.i @inner@ argc=2\n";
        if (Pick(0, 1) != 0) out << "push.v $x$ id=1 outerarg\n" << Operation('v');
        out << "ret.v\n";
        return out.str();
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    const char* Local() { return kNames[Pick(0, kLocals - 1)]; }
    // The local an element write goes to: the array f mostly.
    const char* Written() { return Pick(0, 5) != 0 ? "f" : Local(); }
    // What a sequence reads: a local mostly, now and then an argument (the third is never passed).
    std::string Read()
    {
        if (Pick(0, 3) != 0) return std::string("push.l.v $") + Local() + "$\n";
        return "push.v $arg$ id=" + std::to_string(Pick(0, 5) == 0 ? 2 : Pick(0, 1)) + " outerarg\n";
    }

    const char* Compare()
    {
        static const char* const kCompares[] = {"lt", "le", "eq", "ne", "ge", "gt"};
        return kCompares[Pick(0, 5)];
    }
    std::string Argument() { return "push.v $arg$ id=" + std::to_string(Pick(0, 1)) + " outerarg\n"; }

    // A value of code without locals: an argument, a constant made a variable, one changed by a
    // constant, two combined, or inner called on one (x) with a depth of 0 to 4 (n, on top).
    std::string Value(int depth)
    {
        char type = 'i';
        std::string out;
        switch (depth > 0 ? Pick(0, 4) : Pick(0, 1)) {
        case 0: return Argument();
        case 1:
            out = Constant(&type);
            return out + "conv." + type + ".v\n";
        case 2:
            out = Value(depth - 1);
            out += Constant(&type);
            return out + Operation(type);
        case 3:
            out = Value(depth - 1);
            out += Value(depth - 1);
            return out + Operation('v');
        default:
            out = Value(depth - 1);
            return out + "push.e " + std::to_string(Pick(0, 4)) + "\nconv.i.v\ncall.i @inner@ argc=2\n";
        }
    }

    void Init(std::ostringstream& out, int k)
    {
        const char* name = kNames[k];
        switch (Pick(0, 9)) {
        case 0: out << "push.i " << Pick(-5, 5) << "\npop.v.i $" << name << "$ local\n"; break;
        case 1: out << "push.l " << Pick(-5, 5) << "\npop.v.l $" << name << "$ local\n"; break;
        case 2: out << "push.s \"" << Pick(0, 9) << "\"\npop.v.s $" << name << "$ local\n"; break;
        case 3: out << "push.b true\npop.v.b $" << name << "$ local\n"; break;
        case 4:
            // Left unset now and then: reading it is an error in both loops.
            if (Pick(0, 3) == 0) break;
            [[fallthrough]];
        case 5:
            if (Pick(0, 1) != 0) {
                // An array of one to three elements, reals and now and then a string.
                for (int e = Pick(0, 2); e >= 0; --e) {
                    if (Pick(0, 4) == 0) out << "push.s \"e" << e << "\"\nconv.s.v\n";
                    else out << "push.d " << Real() << "\nconv.d.v\n";
                    out << "push.i " << e << "\npop.v.v $" << name << "$ local index\n";
                }
                break;
            }
            [[fallthrough]];
        default: out << "push.d " << Real() << "\npop.v.d $" << name << "$ local\n"; break;
        }
    }

    // The variable x of self, of any plain kind, or left unset.
    void SelfInit(std::ostringstream& out)
    {
        switch (Pick(0, 5)) {
        case 0: out << "push.i 3\npop.v.i $x$ self\n"; break;
        case 1: out << "push.s \"4\"\npop.v.s $x$ self\n"; break;
        case 2: break;
        default: out << "push.d " << Real() << "\npop.v.d $x$ self\n"; break;
        }
    }

    std::string Real()
    {
        static const char* const kReals[] = {"0", "1", "-1", "0.5", "-3.25", "7", "1e300", "-1e300", "0.1", "2.5e-10"};
        return kReals[Pick(0, 9)];
    }

    // A constant push and the type the instruction that takes it names it by.
    std::string Constant(char* type)
    {
        switch (Pick(0, 3)) {
        case 0: *type = 'i'; return "push.e " + std::to_string(Pick(-3, 3)) + "\n";
        case 1: *type = 'i'; return "push.i.e " + std::to_string(Pick(-3, 3)) + "\n";
        case 2: *type = 'i'; return "push.i " + std::to_string(Pick(-100, 100)) + "\n";
        default: *type = 'd'; return "push.d " + Real() + "\n";
        }
    }

    std::string Operation(char type)
    {
        static const char* const kOps[] = {"add", "sub", "mul", "div"};
        return std::string(kOps[Pick(0, 3)]) + "." + type + ".v\n";
    }

    // An expression of reads and constants as compiled code pushes it, mostly computed left to
    // right (what it has so far combined with a read, a constant or two of them combined), now
    // and then of any shape; its type is the one the instruction that takes it names it by.
    std::string Expression(int depth, char* type)
    {
        if (depth == 0 || Pick(0, 3) == 0) {
            if (Pick(0, 2) == 0) return Constant(type);
            *type = 'v';
            // Now and then a fifth local, so that a long sequence reads more than it keeps at hand.
            return Pick(0, 19) == 0 ? "push.l.v $n0$\n" : Read();
        }
        char left, right;
        const bool leftDeep = Pick(0, 4) != 0;
        const std::string a = Expression(leftDeep ? depth - 1 : 1, &left);
        const std::string b = Expression(leftDeep ? Pick(0, 1) : depth - 1, &right);
        *type = left == 'v' || right == 'v' ? 'v' : left == 'd' || right == 'd' ? 'd' : 'i';
        static const char* const kOps[] = {"add", "sub", "mul", "div"};
        return a + b + kOps[Pick(0, 3)] + "." + right + "." + left + "\n";
    }

    // A longer expression, stored, dropped or compared.
    void Computed(std::ostringstream& out, const char* into)
    {
        char type;
        out << Expression(Pick(2, 4), &type);
        if (type != 'v') out << "conv." << type << ".v\n";
        if (into != nullptr) out << "pop.v.v $" << into << "$ local\n";
        else if (Pick(0, 4) == 0) out << "popz.v\n";
        else out << "pop.v.v $" << Local() << "$ local\n";
    }

    // local = local op constant, or one more constant step, or another local added.
    void Assignment(std::ostringstream& out)
    {
        if (Pick(0, 11) == 0) {
            Computed(out, nullptr);
            return;
        }
        if (Pick(0, 11) == 0) {
            // A value that no chain reads (a constant made a variable), then a local combined
            // with it.
            char type;
            out << Constant(&type) << "conv." << type << ".v\npush.l.v $" << Local() << "$\n" << Operation('v');
            if (Pick(0, 2) == 0) out << "popz.v\n";
            else out << "pop.v.v $" << Local() << "$ local\n";
            return;
        }
        if (Pick(0, 4) == 0) {
            // A local read as an index or a condition would be, then made a variable again.
            const char to = "ibd"[Pick(0, 2)];
            out << Read() << "conv.v." << to << "\nconv." << to << ".v\npop.v.v $" << Local() << "$ local\n";
            return;
        }
        char type;
        if (Pick(0, 4) == 0) {
            out << "push.v $x$ self\n" << Constant(&type) << Operation(type) << "pop.v.v $x$ self\n";
            return;
        }
        if (Pick(0, 3) == 0) {
            // An element of a local (an array or not) read at a number made an index, stored, or
            // first combined with a local read before it.
            const bool combined = Pick(0, 1) != 0;
            const std::string other = std::string("push.l.v $") + Local() + "$\n";
            out << (combined ? other : "") << Read() << "conv.v.i\npush.v $" << (Pick(0, 3) != 0 ? "e" : Local())
                << "$ local index\n" << (combined ? Operation('v') : "");
            if (combined && Pick(0, 3) == 0) out << "popz.v\n";
            else out << "pop.v.v $" << Local() << "$ local\n";
            return;
        }
        if (Pick(0, 7) == 0) {
            // An element of a local array (now and then another local) written at a number made
            // an index, a value of any kind.
            out << (Pick(0, 5) == 0 ? "push.s \"w\"\nconv.s.v\n" : "push.l.v $" + std::string(Local()) + "$\n") << Read()
                << "conv.v.i\npop.v.v $" << Written() << "$ local index\n";
            return;
        }
        if (Pick(0, 3) == 0) {
            // Two locals combined, the second maybe changed by a constant first.
            out << "push.l.v $" << Local() << "$\npush.l.v $" << Local() << "$\n";
            if (Pick(0, 1) != 0) out << Constant(&type) << Operation(type);
            out << Operation('v');
            if (Pick(0, 3) == 0) out << "popz.v\n";
            else out << "pop.v.v $" << Local() << "$ local\n";
            return;
        }
        out << Read() << Constant(&type) << Operation(type);
        switch (Pick(0, 2)) {
        case 0: out << Constant(&type) << Operation(type); break;
        case 1: out << "push.l.v $" << Local() << "$\nadd.v.v\n"; break;
        default: break;
        }
        out << "pop.v.v $" << Local() << "$ local\n";
    }

    // A call of the helper with one or two arguments built as compiled code builds them (a
    // read, or a constant made a variable), its result stored or dropped.
    void Call(std::ostringstream& out)
    {
        const int argc = Pick(1, 2);
        for (int i = 0; i < argc; ++i) {
            if (Pick(0, 2) != 0) {
                out << Read();
            } else {
                char type;
                out << Constant(&type) << "conv." << type << ".v\n";
            }
        }
        out << "call.i @helper@ argc=" << argc << "\n";
        if (Pick(0, 2) != 0) out << "pop.v.v $" << Local() << "$ local\n";
        else out << "popz.v\n";
    }

    void Statement(std::ostringstream& out, int depth)
    {
        const int label = m_labels++;
        if (!m_inHelper && Pick(0, 6) == 0) {
            Call(out);
            return;
        }
        switch (depth < 2 ? Pick(0, 4) : 0) {
        case 1: {
            char type;
            // Compared with a constant, or two values compared.
            if (Pick(0, 2) != 0) out << Read() << Constant(&type) << "set." << type << ".v ";
            else out << "push.l.v $" << Local() << "$\n" << Read() << "set.v.v ";
            out << Compare() << "\n" << (Pick(0, 1) != 0 ? "bt" : "bf") << " skip" << label << "\n";
            Statement(out, depth + 1);
            out << "skip" << label << ":\n";
            break;
        }
        case 2: {
            // A bounded loop over a counter of its own.
            const std::string n = std::string("$n") + std::to_string(depth) + "$";
            out << "push.e 0\nconv.i.v\npop.v.v " << n << " local\n"
                << "top" << label << ": push.l.v " << n << "\npush.e " << Pick(1, 6) << "\nset.i.v lt\nbf end" << label << "\n";
            Statement(out, depth + 1);
            // Filling an array as the counter goes grows it past its end and into the room its
            // growth left.
            if (Pick(0, 2) == 0)
                out << "push.l.v $" << Local() << "$\npush.l.v " << n << "\nconv.v.i\npop.v.v $" << Written() << "$ local index\n";
            // The counter stepped last, or by a longer expression, or followed by another local
            // changed, before the branch back to the test.
            const int step = Pick(0, 5);
            if (step == 1) out << "push.l.v " << n << "\npush.e 2\nmul.i.v\npush.e 1\nadd.i.v\npush.l.v " << n << "\nsub.v.v\n";
            else out << "push.l.v " << n << "\npush.e 1\nadd.i.v\n";
            out << "pop.v.v " << n << " local\n";
            if (step == 2) out << "push.l.v " << n << "\npush.e 1\nadd.i.v\npop.v.v $" << Local() << "$ local\n";
            if (step == 3) Computed(out, Local());
            out << "b top" << label << "\nend" << label << ":\n";
            break;
        }
        case 3: {
            // A value held beneath a statement, as a switch holds its value, which may end the
            // code early while the value is still there.
            out << "push.s \"held" << label << "\"\nconv.s.v\n";
            Statement(out, depth + 1);
            if (Pick(0, 1) != 0) {
                char type;
                out << Read() << Constant(&type) << "set." << type << ".v " << Compare() << "\nbt keep" << label
                    << "\n" << (Pick(0, 1) != 0 ? "exit.i\n" : "push.l.v $" + std::string(Local()) + "$\nret.v\n") << "keep"
                    << label << ":\n";
            }
            out << "popz.v\n";
            break;
        }
        default: Assignment(out); break;
        }
    }

    std::mt19937 m_random;
    int m_labels = 0;
    bool m_inHelper = false;
};

// A value as Describe gives it, an array with each element.
std::string Full(const RValue& v)
{
    if (v.Kind() != VALUE_ARRAY) return Describe(v);
    std::string all = "array [";
    for (int32_t i = 0; v.pArray != nullptr && i < v.pArray->m_length; ++i) all += (i > 0 ? ", " : "") + Describe(v.pArray->m_Array[i]);
    return all + "]";
}

std::string Replaced(std::string text, const std::string& what, const std::string& by)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size())) text.replace(at, what.size(), by);
    return text;
}

class DifferentialTest : public ::testing::Test, public VMHarness {
protected:
    // The result or error text and every local afterwards, under one loop.
    std::string RunUnder(bool debugLoop, const std::string& program, const std::string& helper, const std::string& inner,
                         uint32_t seed)
    {
        Start(debugLoop);
        // The variable is known before the instance is made, so the instance has its cell.
        const int32_t x = Code_Variable_FindOrAddInstance("x");
        names.Variable("x", x);
        auto* self = new CInstance(0.0f, 0.0f, 100001, 0, false);
        const std::string innerIndex = std::to_string(100000 + Script_GetCount());
        EXPECT_EQ(std::to_string(Script(Code(Replaced(inner, "@inner@", innerIndex)))), innerIndex);
        CCode* helperCode = Code(Replaced(helper, "@inner@", innerIndex));
        const std::string text = Replaced(program, "@helper@", std::to_string(Script(helperCode)));
        CCode* code = Code(text);
        KXObjectBase* locals = VM_CreateLocals(16);
        const int64_t strings = RefString_LiveCount();
        std::string seen;
        try {
            RValue result = Undefined();
            // Two arguments, of kinds the seed picks.
            RValue args[2] = {Real(seed % 3 == 0 ? 2.5 : -7.0), Undefined()};
            if (seed % 2 == 0) RValue_InitInt64(&args[1], 4);
            else RValue_InitReal(&args[1], 0.25);
            VM_Exec(code, self, self, &result, locals, 2, args, nullptr);
            seen = Full(result);
            RValue_Release(&result);
        } catch (KXQVLException& exception) {
            seen = "error: " + ThrownText(exception);
        }
        if (!debugLoop && code->m_pCode->m_pFused != nullptr) ++fusedPrograms;
        // The helper was called and found to need no locals.
        if (!debugLoop && helperCode->m_pCode->m_localsFree == 1) ++helpersWithoutLocals;
        if (!debugLoop && code->m_pCode->m_pChains != nullptr) ++chainPrograms;
        for (int k = 0; k < kLocals + 4; ++k) seen += " | " + Full(locals->m_slotArray[k]);
        const RValue* cell = self->FindOwnVar(x);
        seen += " | x " + (cell != nullptr ? Describe(*cell) : std::string("none"));
        VM_FreeLocals(locals);
        self->Free(false);
        // Arrays go with the collector, and the strings they hold with them.
        GC_FreeAllObjects();
        // Whatever the run left on its stack was released, however it ended.
        EXPECT_EQ(RefString_LiveCount(), strings) << "seed " << seed << (debugLoop ? " (debug loop)" : "") << ":\n" << text;
        Stop();
        return seen;
    }
    int fusedPrograms = 0;
    int helpersWithoutLocals = 0;
    int chainPrograms = 0;
};

TEST_F(DifferentialTest, GeneratedProgramsAgreeUnderBothLoops)
{
    for (int k = 0; k < kLocals; ++k) names.Local(kNames[k], 100000 + k);
    names.Local("n0", 100000 + kLocals);
    names.Local("n1", 100000 + kLocals + 1);
    names.Local("e", 100000 + kLocals + 2);
    names.Local("f", 100000 + kLocals + 3);
    int errors = 0;
    int callingPrograms = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        Generator generator(seed);
        const std::string text = generator.Program();
        const std::string helper = generator.Helper();
        const std::string inner = generator.Inner();
        const std::string prepared = RunUnder(false, text, helper, inner, seed);
        const std::string debug = RunUnder(true, text, helper, inner, seed);
        ASSERT_EQ(prepared, debug) << "seed " << seed << ":\n" << text << "helper:\n" << helper << "inner:\n" << inner;
        if (text.find("call.i") != std::string::npos) ++callingPrograms;
        if (prepared.rfind("error: ", 0) == 0) ++errors;
    }
    EXPECT_GT(fusedPrograms, 300);
    EXPECT_GT(chainPrograms, 150);
    EXPECT_GT(callingPrograms, 150);
    EXPECT_GT(helpersWithoutLocals, 30);
    // Both the clean runs and the failing ones must be well represented.
    EXPECT_GT(errors, 40);
    EXPECT_LT(errors, 360);
}

}  // namespace
