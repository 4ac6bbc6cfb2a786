// The internal operator built-ins from compiled code, under both loops: struct literals with
// constructors, their statics and inheritance, methods bound to their struct, array and object
// literals, function literals, typeof, new, instanceof, for-in; and try, catch and finally
// with thrown values of every kind, across script calls, nested runs and a growing stack.
#include "JSTestSupport.h"

#include <algorithm>
#include <functional>

namespace {

// The value of the running code's argument i.
void Arg(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A call without an argument asks for argument 0. An index outside the run's arguments leaves
    // the result as it was.
    const int32_t i = argc > 0 ? RValue_ToInt32(&args[0]) : 0;
    // Read from the code that called this built-in: its arguments are the run's.
    if (i >= 0 && i < VM_RunningArgCount()) RValue_Copy(result, &VM_RunningArgs()[i]);
}
// Stands in for the method built-in: a method value of a function index, bound to the context
// when that is an object.
void MethodOf(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // args[0] is the context and args[1] the function index. Programs push the index first and the
    // context second, since the last value pushed becomes the first argument.
    if (argc < 2) return;
    // Any context that is no object, such as the undefined that programs push through undef,
    // becomes a null pointer and gives a method bound to nothing.
    KXObjectBase* context = args[0].Kind() == VALUE_OBJECT ? args[0].pObj : nullptr;
    Method_FromCallIndex(result, RValue_ToInt32(&args[1]), reinterpret_cast<CInstance*>(context));
}
// Calls a function value from native code (a nested run), passing on its status.
int32_t g_callStatus = -1;
void CallFunction(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (argc < 1 || args[0].Kind() != VALUE_OBJECT) return;
    // args[0] is the function itself, so the call gets the arguments after it. The status is kept
    // in a global because a built-in has only its result to give back to the script, and the test
    // wants to see it after the run.
    g_callStatus = JS_CallFunctionObject(self, other, result, args[0].pObj, argc - 1, args + 1);
}
void Undef(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitUndefined(result); }
void SetPrototype(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc == 2 && args[0].Kind() == VALUE_OBJECT && args[1].Kind() == VALUE_OBJECT) {
        args[0].pObj->m_prototype = args[1].pObj;
        // The prototype pointer is set directly, so the collector has to be told that the first
        // object now refers to the second. Otherwise it could miss that reference.
        GC_WriteBarrier(args[0].pObj, args[1].pObj);
    }
}
void StackSize(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitReal(result, VM_CurrentContext->stackSize); }

// Runs small assembled programs against the operator built-ins, once per loop. SetUp registers the
// native helpers above under the names that the programs call, and the programs are texts joined
// from pieces, which is why most helpers return code rather than values.
class Operators : public JSTest {
protected:
    void SetUp() override
    {
        JSTest::SetUp();
        Builtin("arg", Arg);
        Builtin("method", MethodOf);
        Builtin("call_fn", CallFunction);
        Builtin("undef", Undef);
        Builtin("stack_size", StackSize);
        Builtin("set_proto", SetPrototype);
        // Reset so that a status left by an earlier test cannot satisfy a later check.
        g_callStatus = -1;
    }

    // The classes of the constructor cases: Point(x) with a static count and a bound getX,
    // Child() inheriting from Point with a static of its own, and Plain, a script that is no
    // constructor. Made again for each case, so that their statics start afresh.
    struct Classes {
        // Call indices, in the form that call.i and New take. The index in the script table is
        // this number less kCallIndexScriptBase.
        int32_t getX, point, child, plain;
        std::string suffix;  // of the scripts' names
    };
    Classes MakeClasses(const std::string& suffix)
    {
        Classes c{};
        c.suffix = suffix;
        c.getX = Script(Code("push.v $x$ self\nret.v\n"));
        // The static part runs only until setstatic marks it done, so count starts at 0 once and
        // each construction adds 1: two constructions leave 2. The rest stores the first argument
        // in x, then binds getX to the struct being built by pushing its index and @@This@@ for
        // the method built-in.
        c.point = Constructor(Code("isstaticok\nbt ready\npush.e 0\nconv.i.v\npop.v.v $count$ static\nsetstatic\n"
                                   "ready: push.v $count$ static\npush.e 1\nconv.i.v\nadd.v.v\npop.v.v $count$ static\n"
                                   "push.e 0\nconv.i.v\ncall.i arg argc=1\npop.v.v $x$ self\n"
                                   "push.i " + std::to_string(c.getX) + "\nconv.i.v\ncall.i @@This@@ argc=0\ncall.i method argc=2\n"
                                   "pop.v.v $getX$ self\nexit.i\n",
                                   Entry("qvl_Script_Point" + suffix, 1)));
        // The parent's statics are copied before the child sets up its own. Point is then called
        // as an ordinary function with 5, so it fills the same struct with x = 5 and getX, and the
        // child adds y = 7.
        c.child = Constructor(Code("push.i " + std::to_string(c.point) + "\nconv.i.v\ncall.i @@CopyStatic@@ argc=1\npopz.v\n"
                                   "isstaticok\nbt ready\npush.e 10\nconv.i.v\npop.v.v $childStatic$ static\nsetstatic\n"
                                   "ready: push.e 5\nconv.i.v\ncall.i " + std::to_string(c.point) + " argc=1\npopz.v\n"
                                   "push.e 7\nconv.i.v\npop.v.v $y$ self\nexit.i\n",
                                   Entry("qvl_Script_Child" + suffix, 0)));
        // Made through Script and not Constructor, and in that alone unlike the others as far as
        // new is concerned.
        c.plain = Script(Code("exit.i\n", Entry("qvl_Script_Plain" + suffix, 0)));
        return c;
    }
    static CodeImage::Entry Entry(const std::string& name, uint16_t arguments)
    {
        CodeImage::Entry e;
        e.name = name;
        e.arguments = arguments;
        return e;
    }
    // "new" of the constructor (its call index) with one real argument, or none.
    static std::string New(int32_t constructor, const char* argument = nullptr)
    {
        // The argument is pushed before the constructor, because the last value pushed is the
        // first argument and @@NewQVLObject@@ expects the constructor there. argc counts the
        // constructor too, hence 2 with one argument and 1 with none.
        std::string text;
        if (argument != nullptr) text += "push.d " + std::string(argument) + "\nconv.d.v\n";
        text += "push.i " + std::to_string(constructor) + "\nconv.i.v\n";
        return text + "call.i @@NewQVLObject@@ argc=" + std::string(argument != nullptr ? "2" : "1") + "\n";
    }
    // The first line of an outcome (an uncaught error's report goes on with its call stack).
    std::string FirstLine(CCode* code)
    {
        const std::string all = Outcome(code);
        // Without a line break find gives npos, and substr then returns the whole text.
        return all.substr(0, all.find('\n'));
    }
};

TEST_P(Operators, StructLiteralsWithConstructorsStaticsInheritanceAndBoundMethods)
{
    struct Case {
        const char* name;
        // A function rather than a text, because the call indices it writes into the program exist
        // only after the loop has made the classes for that case.
        std::function<std::string(const Classes&)> program;
        const char* outcome;
    };
    const Case cases[] = {
        {"members set by the constructor", [&](const Classes& c) { return New(c.point, "3.0") + "push.v $x$ stacktop\nret.v\n"; }, "real 3"},
        {"the class name is the script's",
         [&](const Classes& c) { return New(c.point, "3.0") + "call.i @@typeof@@ argc=1\nret.v\n"; }, "string object"},
        {"statics count every construction",
         [&](const Classes& c) { return New(c.point, "1.0") + "popz.v\n" + New(c.point, "2.0") + "push.v $count$ stacktop\nret.v\n"; },
         "real 2"},
        {"a method bound to its struct ignores the caller's self",
         [&](const Classes& c) {
             // The fresh object pushed before the method is the self of the call, and it has no x.
             // Getting 4 shows that the method went to the struct it was bound to when that was
             // constructed.
             return New(c.point, "4.0") + "pop.v.v $p$ local\ncall.i @@NewObject@@ argc=0\npush.v $p$ local\npush.v $getX$ stacktop\n"
                                          "call.v argc=0\nret.v\n";
         },
         "real 4"},
        {"the parent's members", [&](const Classes& c) { return New(c.child) + "push.v $x$ stacktop\nret.v\n"; }, "real 5"},
        {"the child's members", [&](const Classes& c) { return New(c.child) + "push.v $y$ stacktop\nret.v\n"; }, "real 7"},
        {"the child's statics", [&](const Classes& c) { return New(c.child) + "push.v $childStatic$ stacktop\nret.v\n"; }, "real 10"},
        {"statics copied from the parent once",
         [&](const Classes& c) {
             // Point's count is 2 when the first Child copies it; the later ones copy nothing.
             return New(c.point, "1.0") + "popz.v\n" + New(c.point, "1.0") + "popz.v\n" + New(c.child) + "popz.v\n" + New(c.child) +
                    "push.v $count$ stacktop\nret.v\n";
         },
         "real 2"},
        {"the parent's method bound to the child",
         [&](const Classes& c) {
             // The same call with undefined as its self. The method was bound inside Point's code
             // but to the child struct, whose x is the 5 that the child passed on.
             return New(c.child) + "pop.v.v $p$ local\ncall.i undef argc=0\npush.v $p$ local\npush.v $getX$ stacktop\ncall.v argc=0\nret.v\n";
         },
         "real 5"},
        {"the constructor becomes a global method value",
         [&](const Classes& c) { return New(c.point, "1.0") + "popz.v\ncall.i @@Global@@ argc=0\npush.v $Point" + c.suffix + "$ stacktop\n" +
                                       "call.i @@typeof@@ argc=1\nret.v\n"; },
         "string function"},
        {"a script that is no constructor", [&](const Classes& c) { return New(c.plain); },
         "error: target function for 'new' must be a constructor"},
        {"a number that names no script", [&](const Classes&) { return New(99) + "ret.v\n"; },
         "error: Unable to find a handler for exception TypeError: Trying to construct something that isn't a function"},
        {"an unset constructor",
         [&](const Classes&) { return "call.i undef argc=0\npop.v.v $u$ local\npush.v $never$ local\ncall.i @@NewQVLObject@@ argc=1\nret.v\n"; },
         "error: Unable to find a handler for exception ReferenceError: Trying to find a constructor which does not exist"},
    };
    // Names the local variables that the programs use. None of the programs assigns never, so
    // reading it gives an unset value for the last row.
    NameLocals("", {"p", "u", "never"});
    int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running number makes the script names differ from case to case, so the global Point
        // looked up in one case cannot be one that an earlier case left behind.
        const Classes classes = MakeClasses(std::to_string(number++));
        EXPECT_EQ(FirstLine(Code(c.program(classes))), c.outcome);
    }
    // The struct's class: the constructor's display name; its prototype: the constructor's statics.
    const Classes classes = MakeClasses("");
    RValue made = VMHarness::Run(Code(New(classes.child) + "ret.v\n"));
    ASSERT_EQ(made.Kind(), VALUE_OBJECT);
    // The class is the script's name without "qvl_Script_". The prototype is compared with the
    // statics object of the constructor's code, found by turning the call index back into a script
    // table index.
    EXPECT_STREQ(made.pObj->m_class, "Child");
    EXPECT_EQ(made.pObj->m_prototype, VM_CodeStatics(Script_Find(classes.child - kCallIndexScriptBase)->GetCode()));
}

TEST_P(Operators, LiteralsTypeofNewAndInstanceof)
{
    // Declares three arguments and returns 2, so the length row expects 3 and the call row 2. The
    // two numbers cannot be taken for each other.
    const int32_t literal = Script(Code("push.e 2\nconv.i.v\nret.v\n", Entry("qvl_Script_literal", 3)));
    const std::string fn = "push.i " + std::to_string(literal) + "\nconv.i.v\ncall.i @@script_ref@@ argc=1\n";
    struct Case {
        const char* name;
        std::string program;
        const char* outcome;
    };
    // Operands are pushed in reverse: 3, 2, 1 makes the array [1, 2, 3]. The index pushed before
    // them stays beneath the finished array for the element read, so index 2 gives 3 and index 3
    // is past the end. In an object literal the value is pushed before its name, and a name left
    // without a partner does not disturb the pairs before it.
    const Case cases[] = {
        {"typeof a number", "push.d 1.0\nconv.d.v\ncall.i @@typeof@@ argc=1\nret.v", "string number"},
        {"typeof a string", "push.s \"a\"\nconv.s.v\ncall.i @@typeof@@ argc=1\nret.v", "string string"},
        {"typeof undefined", "call.i undef argc=0\ncall.i @@typeof@@ argc=1\nret.v", "string undefined"},
        {"typeof null", "call.i @@Null@@ argc=0\ncall.i @@typeof@@ argc=1\nret.v", "string object"},
        {"typeof no object", "call.i @@NullObject@@ argc=0\ncall.i @@typeof@@ argc=1\nret.v", "string object"},
        {"typeof a script array", "call.i @@NewQVLArray@@ argc=0\ncall.i @@typeof@@ argc=1\nret.v", "string [[unknown]]"},
        {"typeof a function literal", fn + "call.i @@typeof@@ argc=1\nret.v", "string function"},
        {"typeof a bool", "push.b true\nconv.b.v\ncall.i @@typeof@@ argc=1\nret.v", "string boolean"},
        {"a script array literal",
         "push.e 1\nconv.i.v\npush.s \"b\"\nconv.s.v\npush.d 1.0\nconv.d.v\ncall.i @@NewQVLArray@@ argc=2\npush.v $a$ element\nret.v",
         "string b"},
        {"an array object literal's last element",
         "push.e 2\nconv.i.v\npush.d 3.0\nconv.d.v\npush.d 2.0\nconv.d.v\npush.d 1.0\nconv.d.v\ncall.i @@NewArray@@ argc=3\n"
         "push.v $a$ element\nret.v",
         "real 3"},
        {"an array object literal read past its end",
         "push.e 3\nconv.i.v\npush.d 3.0\nconv.d.v\npush.d 2.0\nconv.d.v\npush.d 1.0\nconv.d.v\ncall.i @@NewArray@@ argc=3\n"
         "push.v $a$ element\nret.v",
         "undefined"},
        {"an array object literal's element",
         "push.d 1.0\nconv.d.v\npush.d 3.0\nconv.d.v\npush.d 2.0\nconv.d.v\ncall.i @@NewArray@@ argc=2\npush.v $a$ element\nret.v",
         "real 3"},
        {"an object literal",
         "push.d 5.0\nconv.d.v\npush.s \"k\"\nconv.s.v\ncall.i @@NewObject@@ argc=2\npush.v $k$ stacktop\nret.v", "real 5"},
        {"an object literal with an unpaired name",
         "push.s \"lone\"\nconv.s.v\npush.d 5.0\nconv.d.v\npush.s \"k\"\nconv.s.v\ncall.i @@NewObject@@ argc=3\npush.v $k$ stacktop\nret.v",
         "real 5"},
        {"a function literal's length", fn + "push.v $length$ stacktop\nret.v", "real 3"},
        {"a function literal called", fn + "call.i call_fn argc=1\nret.v", "real 2"},
        {"new of a function literal gives an object of its prototype",
         fn + "pop.v.v $f$ local\npush.v $f$ local\ncall.i @@new@@ argc=1\npush.v $f$ local\ncall.i @@instanceof@@ argc=2\nret.v",
         "bool 1"},
        {"instanceof of an unrelated object", "call.i @@NewObject@@ argc=0\n" + fn + "call.i @@instanceof@@ argc=2\nret.v", "bool 0"},
        {"new of a number", "push.d 5.0\nconv.d.v\ncall.i @@new@@ argc=1\nret.v",
         "error: Unable to find a handler for exception TypeError: Trying to construct something which isn't an object"},
        {"new of an unset value", "push.v $never$ local\ncall.i @@new@@ argc=1\nret.v",
         "error: Unable to find a handler for exception ReferenceError: Trying to find a constructor which does not exist"},
        {"new of a struct", "call.i @@NewObject@@ argc=0\ncall.i @@new@@ argc=1\nret.v",
         "error: Unable to find a handler for exception TypeError: Trying to construct something that isn't a function"},
        {"instanceof with no left side", "push.v $never$ local\npush.d 1.0\nconv.d.v\ncall.i @@instanceof@@ argc=2\nret.v",
         "error: Unable to find a handler for exception ReferenceError: lhs of instanceof does not exist"},
        {"instanceof of a number", "push.d 1.0\nconv.d.v\npush.d 1.0\nconv.d.v\ncall.i @@instanceof@@ argc=2\nret.v",
         "error: Unable to find a handler for exception TypeError: Trying to look for instances of something which isn't an object"},
        {"instanceof of a struct", "push.d 1.0\nconv.d.v\ncall.i @@NewObject@@ argc=0\ncall.i @@instanceof@@ argc=2\nret.v",
         "error: Unable to find a handler for exception TypeError: Trying to find instances of something which isn't a function (2)"},
        {"instanceof with a prototype that is no object",
         fn + "pop.v.v $f$ local\npush.d 9.0\nconv.d.v\npush.v $f$ local\npop.v.v $prototype$ stacktop\ncall.i @@NewObject@@ argc=0\n"
              "push.v $f$ local\ncall.i @@instanceof@@ argc=2\nret.v",
         "error: Unable to find a handler for exception TypeError: Left-hand side of instanceof is not an object"},
        {"this and other", "call.i @@This@@ argc=0\ncall.i @@typeof@@ argc=1\nret.v", "string object"},
        {"the global object", "call.i @@Global@@ argc=0\ncall.i @@GlobalScope@@ argc=0\nset.v.v js_seq\nret.b", "bool 1"},
        {"delete leaves undefined", "push.s \"x\"\nconv.s.v\ncall.i @@delete@@ argc=1\ncall.i @@typeof@@ argc=1\nret.v",
         "string undefined"},
    };
    // f holds the function literal in rows that need it twice. never stays unassigned, so it
    // stands for a variable that does not exist in the new and instanceof rows. With an unset left
    // side and a number on the right, the left side is the one reported.
    NameLocals("", {"f", "never"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstLine(Code(c.program)), c.outcome);
    }
}

TEST_P(Operators, ForInLoopsVisitEnumerableNamesOnceAndEndOnUndefined)
{
    // for (k in subject) keys += k
    const std::string loop = "pop.v.v $o$ local\npush.s \"\"\nconv.s.v\npop.v.v $keys$ local\n"
                             "push.v $o$ local\ncall.i @@ForInIterator@@ argc=1\npop.v.v $it$ local\n"
                             // No iterator (an undefined or null subject): no body runs.
                             "push.v $it$ local\ncall.i @@typeof@@ argc=1\npush.s \"undefined\"\nconv.s.v\nset.v.v js_seq\nbt done\n"
                             "next: push.v $it$ local\ncall.i @@ForInIteratorGetNext@@ argc=1\npop.v.v $k$ local\n"
                             "push.v $k$ local\ncall.i @@typeof@@ argc=1\npush.s \"undefined\"\nconv.s.v\nset.v.v js_seq\nbt done\n"
                             "push.v $keys$ local\npush.v $k$ local\nadd.v.v\npop.v.v $keys$ local\nb next\n"
                             "done: push.v $it$ local\ncall.i @@ForInIteratorDelete@@ argc=1\npopz.v\npush.v $keys$ local\nret.v\n";
    // Names the locals of the loop and of the subject together, since the two texts are joined
    // into one program.
    NameLocals("", {"o", "keys", "it", "k", "proto"});
    // {a:1, b:2} whose prototype is {b:20, c:3}.
    const std::string subject = "push.d 3.0\nconv.d.v\npush.s \"c\"\nconv.s.v\npush.d 20.0\nconv.d.v\npush.s \"b\"\nconv.s.v\n"
                                "call.i @@NewObject@@ argc=4\npop.v.v $proto$ local\n"
                                "push.d 2.0\nconv.d.v\npush.s \"b\"\nconv.s.v\npush.d 1.0\nconv.d.v\npush.s \"a\"\nconv.s.v\n"
                                "call.i @@NewObject@@ argc=4\npop.v.v $o$ local\n"
                                "push.v $proto$ local\npush.v $o$ local\ncall.i set_proto argc=2\npopz.v\npush.v $o$ local\n";
    JSScopedValue joined;
    joined.v = VMHarness::Run(Code(subject + loop));
    std::string keys = TextOf(joined.v);
    // Sorted because the order of the visit is not what is tested. The joined text still shows a
    // name visited twice: b lives on both objects, and a second visit would give "abbc".
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, "abc") << "b of the prototype is shadowed";
    // An undefined subject gives no iterator, so the program jumps to done at once and returns the
    // empty text. It still hands the missing iterator to @@ForInIteratorDelete@@, which has to
    // accept that.
    EXPECT_EQ(Outcome(Code("call.i undef argc=0\n" + loop)), "string ");
    EXPECT_EQ(Outcome(Code("push.d 1.0\nconv.d.v\npush.s \"z\"\nconv.s.v\ncall.i @@NewObject@@ argc=2\n" + loop)), "string z");
    // A script array is no object to this built-in. The conversion to an object inside it throws,
    // so the loop never starts.
    EXPECT_EQ(FirstLine(Code("call.i @@NewQVLArray@@ argc=0\ncall.i @@ForInIterator@@ argc=1\nret.v\n")),
              "error: unhandled type (2) for F_JS_ToObject");
    // The number stands where the loop keeps its iterator, as it would if a loop body had left a
    // value on the stack.
    EXPECT_EQ(FirstLine(Code("push.d 1.0\nconv.d.v\ncall.i @@ForInIteratorGetNext@@ argc=1\nret.v\n")),
              "error: For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
}

// ---------------------------------------------------------------------------------------------
// try, catch, finally and throw

class TryCatch : public Operators {
protected:
    // try { <body> } catch (e) { <handler> }: the handler finds the caught value in the local e
    // and leaves its result for ret.v.
    std::string TryProgram(const std::string& body, const std::string& handler = "push.v $e$ local\n")
    {
        // The finally target is pushed first and the catch target second, with -1 for none, and
        // {catch} stands for the position of the label. An exception arrives at catch with the
        // thrown value on top of the stack, so it must be stored in e before the unhook and finish
        // calls push their results. The body has to leave the stack as it found it, for the path
        // without a throw.
        return "push.i -1\nconv.i.v\npush.i {catch}\nconv.i.v\ncall.i @@try_hook@@ argc=2\npopz.v\n" + body +
               "call.i @@try_unhook@@ argc=0\npopz.v\npush.s \"nothing thrown\"\nconv.s.v\nret.v\n"
               "catch: pop.v.v $e$ local\ncall.i @@try_unhook@@ argc=0\npopz.v\ncall.i @@finish_catch@@ argc=0\npopz.v\n" +
               handler + "ret.v\n";
    }
    // push must leave one value of type v on the stack. The popz.v takes off the call's result, so
    // that the code written after the throw starts from a balanced stack.
    static std::string Throw(const std::string& push) { return push + "call.i @@throw@@ argc=1\npopz.v\n"; }
};

TEST_P(TryCatch, ThrownValuesOfEveryKindReachTheCatchBlock)
{
    NameLocals("", {"e", "log", "depth"});
    const int32_t thrower = Script(Code(Throw("push.d 7.5\nconv.d.v\n") + "exit.i\n"));
    const int32_t failing = Script(Code("push.s \"deep failure\"\nconv.s.v\ncall.i $FAIL argc=1\npopz.v\nexit.i\n"));
    // Pushes a method value of the thrower bound to nothing, for call_fn to run. This way the
    // throw happens in a run started by native code.
    const std::string thrownFunction = "push.i " + std::to_string(thrower) + "\nconv.i.v\ncall.i undef argc=0\ncall.i method argc=2\n";
    struct Case {
        const char* name;
        std::string body;
        std::string handler;
        const char* outcome;
    };
    const std::string caughtValue = "push.v $e$ local\n";
    const std::string message = "push.v $e$ local\npush.v $message$ stacktop\n";
    const std::string nameAndMessage = "push.v $e$ local\npush.v $name$ stacktop\npush.s \": \"\nconv.s.v\nadd.v.v\n"
                                       "push.v $e$ local\npush.v $message$ stacktop\nadd.v.v\n";
    // A thrown value arrives in e as it was thrown, whatever its kind. Errors that the runtime
    // raises arrive as objects instead, so those rows read message and name from e.
    const Case cases[] = {
        {"a real", Throw("push.d 3.5\nconv.d.v\n"), caughtValue, "real 3.5"},
        {"a string", Throw("push.s \"boom\"\nconv.s.v\n"), caughtValue, "string boom"},
        {"a bool", Throw("push.b true\nconv.b.v\n"), caughtValue, "bool 1"},
        {"undefined", Throw("call.i undef argc=0\n"), caughtValue, "undefined"},
        {"a struct", Throw("push.d 1.0\nconv.d.v\npush.s \"a\"\nconv.s.v\ncall.i @@NewObject@@ argc=2\n"),
         "push.v $e$ local\npush.v $a$ stacktop\n", "real 1"},
        {"a script array", Throw("push.s \"x\"\nconv.s.v\ncall.i @@NewQVLArray@@ argc=1\n"),
         "push.e 0\nconv.i.v\npush.v $e$ local\npush.v $x$ element\n", "string x"},
        {"nothing", "", caughtValue, "string nothing thrown"},
        {"a runtime error", "push.s \"bad\"\nconv.s.v\ncall.i $FAIL argc=1\npopz.v\n", message, "string bad"},
        {"a runtime error in a called script", "call.i " + std::to_string(failing) + " argc=0\npopz.v\n", message,
         "string deep failure"},
        {"a TypeError of the runtime", "push.d 5.0\nconv.d.v\ncall.i @@new@@ argc=1\npopz.v\n", nameAndMessage,
         "string TypeError: Trying to construct something which isn't an object"},
        {"a ReferenceError of an operator", "push.v $never$ local\npush.d 1.0\nconv.d.v\nadd.v.v mode=1\npopz.v\n", nameAndMessage,
         "string ReferenceError: could not find variable before '+' operator"},
        {"thrown in a called script", "call.i " + std::to_string(thrower) + " argc=0\npopz.v\n", caughtValue, "real 7.5"},
        {"thrown in a nested run", thrownFunction + "call.i call_fn argc=1\npopz.v\n", caughtValue, "real 7.5"},
    };
    // Sets the names again, now with never in place of depth, before the programs are made. The
    // ReferenceError row reads never without assigning it.
    NameLocals("", {"e", "log", "never"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Outcome(CodeWithLabels(TryProgram(c.body, c.handler))), c.outcome);
        // Once the catch block has finished, neither flag may be left, or the next case would
        // begin with an exception under way.
        EXPECT_FALSE(g_VMException.pending);
        EXPECT_FALSE(g_VMException.thrown);
    }
    // Only the last row goes through call_fn, and SetUp put -1 here, so the 2 comes from that
    // row's nested run.
    EXPECT_EQ(g_callStatus, 2) << "the native that ran the throwing code saw the pending exception";
}

TEST_P(TryCatch, ValuesPushedInsideTheTryAreReleasedWhenTheCatchTakesOver)
{
    // Strings held on the stack inside the try, in the throwing frame, in the frames between and
    // in a run nested in a built-in, are released when the exception lands (the fixture counts
    // string records); the one held beneath the try stays for the catch block, which adds it.
    const std::string held = "push.s \"held\"\nconv.s.v\npush.s \"slot\"\n";
    // These scripts leave two strings on their stacks when they are left by the throw, one
    // converted to a value and one still a bare string slot, so both forms have to be released.
    const int32_t thrower = Script(Code(held + Throw("push.s \"boom\"\nconv.s.v\n") + "exit.i\n"));
    const int32_t failing = Script(Code(held + "push.s \"bad\"\nconv.s.v\ncall.i $FAIL argc=1\npopz.v\nexit.i\n"));
    // Holds strings of its own while it calls the thrower, which makes it the frame in the middle.
    // It has no try, so the exception passes through it and its popz.v and exit.i do not run.
    const int32_t between = Script(Code(held + "call.i " + std::to_string(thrower) + " argc=0\npopz.v\nexit.i\n"));
    const std::string function = "push.i " + std::to_string(between) + "\nconv.i.v\ncall.i undef argc=0\ncall.i method argc=2\n";
    struct Case {
        const char* name;
        std::string body;
        const char* outcome;
        // Adds e to whatever lies under it on the stack. It gives "below boom" only if the stack
        // was cut back to exactly where it stood when the try was hooked: anything left from the
        // body would be added instead.
        std::string handler = "push.v $e$ local\nadd.v.v mode=1\n";
    };
    // In the with-block rows the throw leaves the block before popenv, so the strings held inside
    // the block and the ones held before it must both go.
    const Case cases[] = {
        {"thrown in the same frame", held + Throw("push.s \"boom\"\nconv.s.v\n"), "string below boom"},
        {"thrown in a called script", held + "call.i " + std::to_string(thrower) + " argc=0\npopz.v\n", "string below boom"},
        {"thrown two calls deep", held + "call.i " + std::to_string(between) + " argc=0\npopz.v\n", "string below boom"},
        {"a runtime error in a called script", held + "call.i " + std::to_string(failing) + " argc=0\npopz.v\n",
         "string below bad", "push.v $e$ local\npush.v $message$ stacktop\nadd.v.v mode=1\n"},
        {"thrown in a nested run", held + function + "call.i call_fn argc=1\npopz.v\n", "string below boom"},
        {"thrown inside a with-block",
         held + "push.i -1\npushenv wd\nwt: " + held + Throw("push.s \"boom\"\nconv.s.v\n") + "popz.s\npopz.v\nwd: popenv wt\n",
         "string below boom"},
        {"thrown in a called script inside a with-block",
         held + "push.i -1\npushenv wd\nwt: " + held + "call.i " + std::to_string(thrower) + " argc=0\npopz.v\npopz.s\npopz.v\n" +
             "wd: popenv wt\n",
         "string below boom"},
    };
    NameLocals("", {"e", "log"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pushed before the try is hooked, so it lies beneath the part of the stack that the
        // exception clears.
        const std::string program = "push.s \"below \"\nconv.s.v\n" + TryProgram(c.body, c.handler);
        EXPECT_EQ(Outcome(CodeWithLabels(program)), c.outcome);
    }
}

TEST_P(TryCatch, ATryWithNeitherCatchNorFinallyIsCrossed)
{
    // Its frame and the frames beneath it release what they hold (the fixture counts string
    // records), and a try beneath it still catches.
    const std::string held = "push.s \"held\"\nconv.s.v\npush.s \"slot\"\n";
    // Both targets are -1: the hook makes a record that has nowhere to send an exception.
    const std::string neither = "push.i -1\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ argc=2\npopz.v\n";
    const int32_t thrower = Script(Code(held + Throw("push.s \"boom\"\nconv.s.v\n") + "exit.i\n"));
    // Hooks its empty try and then calls the thrower. The unhook after the call is passed over by
    // the throw, so the record has to be dropped by whatever carries the exception on.
    const int32_t crossing = Script(Code(held + neither + "call.i " + std::to_string(thrower) + " argc=0\npopz.v\n" +
                                         "call.i @@try_unhook@@ argc=0\npopz.v\nexit.i\n"));
    const std::string callCrossing = "call.i " + std::to_string(crossing) + " argc=0\npopz.v\n";
    // The thrown value is a string and not an error object, so the report has no call stack to
    // show.
    const std::string unhandled = "error: Unable to find a handler for exception boom\nNO CALLSTACK\n";
    NameLocals("", {"e", "log"});
    struct Case {
        const char* name;
        std::string program;
        std::string outcome;
    };
    // The first row puts a real catch under the crossed try and must land there. The second has no
    // other try, and the third hooks the empty try in the outermost frame itself. Both of these
    // have to end as uncaught, not as handled by the empty record.
    const Case cases[] = {
        {"a catch beneath it", "push.s \"below \"\nconv.s.v\n" + TryProgram(held + callCrossing, "push.v $e$ local\nadd.v.v mode=1\n"),
         "string below boom"},
        {"nothing beneath it", held + callCrossing + "exit.i\n", unhandled},
        {"in the run's own frame", held + neither + "call.i " + std::to_string(thrower) + " argc=0\npopz.v\nexit.i\n", unhandled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Outcome(CodeWithLabels(c.program)), c.outcome);
        EXPECT_FALSE(g_VMException.pending);
    }
}

TEST_P(TryCatch, FinallyBlocksRunAndThrowOn)
{
    NameLocals("", {"e", "log"});
    // try { try { throw 1 } finally { log = "finally ran" } } catch (e) { log + e }
    const std::string program =
        "push.i -1\nconv.i.v\npush.i {outer}\nconv.i.v\ncall.i @@try_hook@@ argc=2\npopz.v\n"
        "push.s \"\"\nconv.s.v\npop.v.v $log$ local\n"
        "push.i {finally}\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ argc=2\npopz.v\n"
        "push.d 1.0\nconv.d.v\ncall.i @@throw@@ argc=1\npopz.v\n"
        "call.i @@try_unhook@@ argc=0\npopz.v\nb after\n"
        "finally: popz.v\ncall.i @@try_unhook@@ argc=0\npopz.v\n"
        "push.s \"finally ran \"\nconv.s.v\npop.v.v $log$ local\ncall.i @@finish_finally@@ argc=0\npopz.v\n"
        "after: call.i @@try_unhook@@ argc=0\npopz.v\npush.s \"not rethrown\"\nconv.s.v\nret.v\n"
        "outer: pop.v.v $e$ local\ncall.i @@try_unhook@@ argc=0\npopz.v\ncall.i @@finish_catch@@ argc=0\npopz.v\n"
        "push.v $log$ local\npush.v $e$ local\nadd.v.v mode=1\nret.v\n";
    // The inner try has only a finally block, which is entered with the thrown 1 on the stack and
    // drops it first. It sets log, and @@finish_finally@@ then throws the same 1 on to the outer
    // catch, which adds it to log: "finally ran " + 1. If nothing were thrown on, the program
    // would return "not rethrown".
    EXPECT_EQ(Outcome(CodeWithLabels(program)), "string finally ran 1");
    // A finally block reached without an exception finishes quietly.
    const std::string quiet = "push.i {finally}\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ argc=2\npopz.v\n"
                              "call.i @@try_unhook@@ argc=0\npopz.v\n"
                              "finally: call.i @@finish_finally@@ argc=0\npopz.v\npush.s \"done\"\nconv.s.v\nret.v\n";
    // Here the block is reached by running into it, so no thrown value is on the stack and it has
    // no popz.v at its start.
    EXPECT_EQ(Outcome(CodeWithLabels(quiet)), "string done");
}

TEST_P(TryCatch, UncaughtThrowsReportTheirTextAndTheCallstack)
{
    EXPECT_EQ(Outcome(Code(Throw("push.d 5.0\nconv.d.v\n") + "exit.i\n")),
              "error: Unable to find a handler for exception 5\nNO CALLSTACK\n");
    const std::string report = Outcome(Code("push.d 5.0\nconv.d.v\ncall.i @@new@@ argc=1\nexit.i\n"));
    // rfind with position 0 asks whether the report starts with this text. The call stack follows
    // it and is checked separately.
    EXPECT_EQ(report.rfind("error: Unable to find a handler for exception TypeError: Trying to construct something which isn't an object\n", 0), 0u)
        << report;
    EXPECT_NE(report.find("qvl_Script_test"), std::string::npos) << "the error object's callstack names the code";
    EXPECT_FALSE(g_VMException.pending);
    EXPECT_FALSE(g_VMException.thrown);
}

TEST_P(TryCatch, ARecordKeepsItsPlaceWhileTheStackGrowsInsideTheTry)
{
    NameLocals("", {"e", "log"});
    // A script that calls itself 2000 times and throws at the bottom: the stack block is moved
    // to larger ones on the way down; the catch of the outermost run still lands in place.
    const std::string recurse = "push.v $depth$ global\npush.e 1\nconv.i.v\nsub.v.v\npop.v.v $depth$ global\n"
                                "push.v $depth$ global\npush.e 0\nconv.i.v\nset.v.v gt\nbf bottom\ncall.i SELF argc=0\npopz.v\nexit.i\n"
                                "bottom: call.i stack_size argc=0\ncall.i @@throw@@ argc=1\npopz.v\nexit.i\n";
    CodeImage::Entry entry;
    entry.name = "qvl_Script_recurse";
    // The script calls itself, so its code needs its own call index before it is added. This is
    // the index that the next script will get, and the assertion below stops the test if the guess
    // is off.
    const int32_t index = 100000 + Script_GetCount();
    std::string text = recurse;
    text.replace(text.find("SELF"), 4, std::to_string(index));
    ASSERT_EQ(Script(Code(text, entry)), index);
    // Each call takes 1 from depth and calls again while it is above 0, so 2000 calls are open
    // when the last one throws the stack size. The 1.0 pushed in the body is still held at that
    // moment and has to be dropped. The handler then adds 1 to the size it caught.
    const std::string program = "push.d 2000.0\nconv.d.v\npop.v.v $depth$ global\n" +
                                TryProgram("push.d 1.0\nconv.d.v\ncall.i " + std::to_string(index) + " argc=0\npopz.v\n",
                                           "push.v $e$ local\npush.d 1.0\nconv.d.v\nadd.v.v\n");
    const std::string outcome = Outcome(CodeWithLabels(program));
    // Stops here if the outcome is an error text, since the conversion below would throw on one.
    ASSERT_EQ(outcome.rfind("real ", 0), 0u) << outcome;
    // substr(5) skips "real ". The 1 is the one that the handler added, so the comparison is
    // really between the stack size and 32768.
    EXPECT_GT(std::stod(outcome.substr(5)), 32768 + 1) << "the stack grew inside the try block";
}

TEST_P(TryCatch, HandlersTheWalkCannotFindRunWithTheStackCheckedAtEveryInstruction)
{
    NameLocals("", {"e", "log"});
    // The try's targets come from variables: the walk cannot tell where its handlers are, so the
    // code runs with every instruction checking the stack, and still gives what it gives.
    auto hookFrom = [](const std::string& catchTarget) {
        // Sends both targets through global variables, then pushes them in the usual order,
        // finally first. At the hook call they are no longer constants that can be read from the
        // instructions before it.
        return "push.i -1\nconv.i.v\npop.v.v $fin$ global\npush.i " + catchTarget +
               "\nconv.i.v\npop.v.v $cat$ global\npush.v $fin$ global\npush.v $cat$ global\n"
               "call.i @@try_hook@@ argc=2\npopz.v\n";
    };
    const std::string throwIt = Throw("push.d 3.5\nconv.d.v\n");
    CCode* code = CodeWithLabels(hookFrom("{catch}") + throwIt +
                                 "call.i @@try_unhook@@ argc=0\npopz.v\npush.s \"nothing thrown\"\nconv.s.v\nret.v\n"
                                 "catch: pop.v.v $e$ local\ncall.i @@try_unhook@@ argc=0\npopz.v\n"
                                 "call.i @@finish_catch@@ argc=0\npopz.v\npush.v $e$ local\npush.d 1.0\nconv.d.v\nadd.v.v\nret.v\n");
    // The caught 3.5 plus the 1.0 that the handler adds: the right result shows that the value
    // landed in place although the handler was unknown beforehand.
    EXPECT_EQ(Outcome(code), "real 4.5");
    EXPECT_TRUE(code->m_pCode->m_checkEveryInstruction);
    // A handler entered with less on the stack than it takes raises a named error, not a read
    // below the frame.
    const std::string takesTooMuch = "catch: call.i @@try_unhook@@ argc=0\npopz.v\npopz.v\npopz.v\nexit.i\n";
    // Only the thrown value is on the stack when this catch block is entered. Its first popz.v
    // takes the result of the unhook call, the second takes the thrown value and the third finds
    // nothing left.
    CCode* underflow = CodeWithLabels(hookFrom("{catch}") + throwIt + "exit.i\n" + takesTooMuch);
    EXPECT_EQ(FirstLine(underflow), "error: Stack underflow: the code takes more off the stack than it put on");
    EXPECT_FALSE(g_VMException.pending);
}

TEST_P(TryCatch, AHookThePreparationDidNotSeeTurnsTheChecksOnAsItRuns)
{
    NameLocals("", {"e", "log"});
    // The hook called through a function value: preparation sees a call of a value, so the
    // handler it names is unknown to it until the hook runs.
    int32_t hook = -1;
    // The program needs the built-in's index as a number to make a method value of it, so the test
    // cannot go on without it.
    ASSERT_TRUE(Code_Function_Find("@@try_hook@@", &hook));
    // The function is pushed last and becomes the first argument of call_fn, which passes the
    // remaining two on. The hook therefore gets the catch target and the finally target just as in
    // a direct call with argc=2.
    CCode* code = CodeWithLabels(
        "push.i -1\nconv.i.v\npush.i {catch}\nconv.i.v\npush.i " + std::to_string(hook) +
        "\nconv.i.v\ncall.i undef argc=0\ncall.i method argc=2\ncall.i call_fn argc=3\npopz.v\n" +
        Throw("push.d 3.5\nconv.d.v\n") + "exit.i\n" +
        // Entered where the call through the value left its function beneath the thrown value.
        "catch: call.i @@try_unhook@@ argc=0\npopz.v\npopz.v\npopz.v\npopz.v\nexit.i\n");
    EXPECT_EQ(FirstLine(code), "error: Stack underflow: the code takes more off the stack than it put on");
    // Here the switch is turned on during the run, by the hook itself, and not when the code was
    // prepared. The named error above shows that it takes effect within the same run.
    EXPECT_TRUE(code->m_pCode->m_checkEveryInstruction);
}

// Runs each test of the suite twice, once under the prepared loop and once under the debug loop,
// with the same expected outcomes.
INSTANTIATE_TEST_SUITE_P(BothLoops, Operators, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);
// GoogleTest instantiates parameterised tests by suite name. TryCatch derives from Operators but
// does not share its instantiation, so without this line its tests would not run.
INSTANTIATE_TEST_SUITE_P(BothLoops, TryCatch, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

}  // namespace
