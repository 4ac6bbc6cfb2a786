/*
 * Exercises RValue through the calls other code makes on it: conversions, copy and release, string
 * records and their handles, text form and binary form. The conversions run from one table, while
 * the later groups build values, pass them through a call and compare payloads, reference counts
 * or bytes. Failures are checked in two ways: RaisedText gives back the text of an error that
 * leaves the call, and ValueErrorCaptureScope lets the call return and reports that something was
 * raised. Plain assignment of an RValue counts no reference, so tests that store one value in
 * several places balance the counts themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ValueTestSupport.h"
#include "value/ValueBuffer.h"

namespace {

using RValueTest = ValueTest;

// ---------------------------------------------------------------------------------------------
// Conversions: one table of (input, conversion, expected answer or the error it raises).

enum class Conv { Bool, Int32, Int64, Real, Ptr };

// One row of the table. The table is filled during static initialisation, so a row keeps a
// function that makes its value instead of the value itself; strings and other payloads come into
// being when the loop asks for them.
struct ConversionCase {
    const char* name;
    std::function<RValue()> make;  // the value (released after the case)
    Conv conv;
    // A double is wide enough for each answer in the table: the largest, 1099511627776, is far
    // below 2^53, where whole numbers stop being exact.
    double expected;               // the answer (pointers as their integer)
    // When this is set, the expected answer is not looked at: the test compares the text and then
    // checks for 0.
    const char* error;             // the raised text, or null
};

// Brings the five result types to one double so that a single comparison serves the whole table.
// Pointers pass through the signed intptr_t, so an int32 of -1 turned into a pointer reads as -1
// and not as a huge unsigned number.
double Convert(Conv conv, const RValue* v)
{
    switch (conv) {
    case Conv::Bool: return RValue_ToBool(v) ? 1 : 0;
    case Conv::Int32: return RValue_ToInt32(v);
    case Conv::Int64: return static_cast<double>(RValue_ToInt64(v));
    case Conv::Real: return RValue_ToReal(v);
    case Conv::Ptr: return static_cast<double>(reinterpret_cast<intptr_t>(RValue_ToPtr(v)));
    }
    // Each enumerator returns from the switch, so this line only gives the function a result on
    // the remaining path.
    return 0;
}

// A string value with no record behind it. This is not the same as an empty text: converted to
// real, the null record answers 0 while "" raises an error.
RValue NullString() { return OfKind(VALUE_STRING); }

// The rows pin down rules that are easy to break. A number is true only above 0.5, so 0.5 and -3
// are false. Reals lose their fraction toward zero (-2.7 gives -2), and out-of-range reals and NaN
// give INT32_MIN, whereas text beyond 32 bits stops at INT32_MAX. An int64 keeps its low 32 bits:
// 0x100000005 gives 5. Text is read up to the first character that does not fit, and raises only
// when no number starts it. Pointer text is hexadecimal, and text that is not hex gives null
// without an error.
const ConversionCase kConversions[] = {
    {"bool real 0.5", [] { return Real(0.5); }, Conv::Bool, 0, nullptr},
    {"bool real 0.500001", [] { return Real(0.500001); }, Conv::Bool, 1, nullptr},
    {"bool TRUE", [] { return Str("TRUE"); }, Conv::Bool, 1, nullptr},
    {"bool tRuE", [] { return Str("tRuE"); }, Conv::Bool, 1, nullptr},
    {"bool False", [] { return Str("False"); }, Conv::Bool, 0, nullptr},
    {"bool string 0.7", [] { return Str("0.7"); }, Conv::Bool, 1, nullptr},
    {"bool string 0.2xyz", [] { return Str("0.2xyz"); }, Conv::Bool, 0, nullptr},
    {"bool yes", [] { return Str("yes"); }, Conv::Bool, 0, "unable to convert string \"yes\" to bool"},
    {"bool null record", NullString, Conv::Bool, 0, nullptr},
    {"bool int32 1", [] { return Int32(1); }, Conv::Bool, 1, nullptr},
    {"bool int32 0", [] { return Int32(0); }, Conv::Bool, 0, nullptr},
    {"bool int64 -3", [] { return Int64(-3); }, Conv::Bool, 0, nullptr},
    {"bool int64 2", [] { return Int64(2); }, Conv::Bool, 1, nullptr},
    {"bool undefined", [] { return OfKind(VALUE_UNDEFINED); }, Conv::Bool, 0, nullptr},
    {"bool array", [] { return OfKind(VALUE_ARRAY); }, Conv::Bool, 0, "bool argument is array"},
    {"bool ptr", [] { return OfKind(VALUE_PTR); }, Conv::Bool, 0, "bool argument is ptr"},
    {"bool unset", [] { return OfKind(VALUE_UNSET); }, Conv::Bool, 0, "bool argument is unset"},
    {"bool null", [] { return OfKind(VALUE_NULL); }, Conv::Bool, 0, "bool argument incorrect type 12"},
    {"bool vec3", [] { return OfKind(VALUE_VEC3); }, Conv::Bool, 0, "bool argument incorrect type 4"},

    {"i32 -2.7", [] { return Real(-2.7); }, Conv::Int32, -2, nullptr},
    {"i32 2.999", [] { return Real(2.999); }, Conv::Int32, 2, nullptr},
    {"i32 out of range", [] { return Real(3e9); }, Conv::Int32, INT32_MIN, nullptr},
    {"i32 NaN", [] { return Real(std::nan("")); }, Conv::Int32, INT32_MIN, nullptr},
    {"i32 12abc", [] { return Str("12abc"); }, Conv::Int32, 12, nullptr},
    {"i32 spaces and sign", [] { return Str("  -45.9"); }, Conv::Int32, -45, nullptr},
    {"i32 beyond 32 bits", [] { return Str("99999999999"); }, Conv::Int32, INT32_MAX, nullptr},
    {"i32 abc", [] { return Str("abc"); }, Conv::Int32, 0, "unable to convert string \"abc\" to integer"},
    {"i32 sign only", [] { return Str("-"); }, Conv::Int32, 0, "unable to convert string \"-\" to integer"},
    {"i32 null record", NullString, Conv::Int32, 0, nullptr},
    {"i32 int64 low bits", [] { return Int64(0x100000005LL); }, Conv::Int32, 5, nullptr},
    {"i32 bool", [] { RValue v; RValue_InitBool(&v, true); return v; }, Conv::Int32, 1, nullptr},
    {"i32 array", [] { return OfKind(VALUE_ARRAY); }, Conv::Int32, 0, "I32 argument is array"},
    {"i32 undefined", [] { return OfKind(VALUE_UNDEFINED); }, Conv::Int32, 0, "I32 argument is undefined"},
    {"i32 unset", [] { return OfKind(VALUE_UNSET); }, Conv::Int32, 0, "I32 argument is unset"},
    {"i32 accessor", [] { return OfKind(VALUE_ACCESSOR); }, Conv::Int32, 0, "I32 argument incorrect type 11"},

    {"i64 1e10", [] { return Real(1e10); }, Conv::Int64, 1e10, nullptr},
    {"i64 -9000000000x", [] { return Str("-9000000000x"); }, Conv::Int64, -9e9, nullptr},
    {"i64 text", [] { return Str("x1"); }, Conv::Int64, 0, "unable to convert string \"x1\" to int64"},
    {"i64 int32 sign-extended", [] { return Int32(-1); }, Conv::Int64, -1, nullptr},
    {"i64 array", [] { return OfKind(VALUE_ARRAY); }, Conv::Int64, 0, "INT64 argument is array"},
    {"i64 undefined", [] { return OfKind(VALUE_UNDEFINED); }, Conv::Int64, 0, "I64 argument is undefined"},
    {"i64 unset", [] { return OfKind(VALUE_UNSET); }, Conv::Int64, 0, "I64 argument is unset"},
    {"i64 null", [] { return OfKind(VALUE_NULL); }, Conv::Int64, 0, "I64 argument incorrect type 12"},

    {"real 3.5e2 text", [] { return Str("3.5e2kg"); }, Conv::Real, 350, nullptr},
    {"real .5", [] { return Str("  .5"); }, Conv::Real, 0.5, nullptr},
    {"real x", [] { return Str("x"); }, Conv::Real, 0, "unable to convert string \"x\" to number"},
    {"real empty", [] { return Str(""); }, Conv::Real, 0, "unable to convert string \"\" to number"},
    {"real null record", NullString, Conv::Real, 0, nullptr},
    {"real int32", [] { return Int32(-3); }, Conv::Real, -3, nullptr},
    {"real int64", [] { return Int64(1LL << 40); }, Conv::Real, 1099511627776.0, nullptr},
    {"real array", [] { return OfKind(VALUE_ARRAY); }, Conv::Real, 0, "REAL argument is array"},
    {"real undefined", [] { return OfKind(VALUE_UNDEFINED); }, Conv::Real, 0, "REAL argument is undefined"},
    {"real unset", [] { return OfKind(VALUE_UNSET); }, Conv::Real, 0, "REAL argument is unset"},
    {"real iterator", [] { return OfKind(VALUE_ITERATOR); }, Conv::Real, 0, "REAL argument incorrect type 14"},

    {"ptr ff", [] { return Str("ff"); }, Conv::Ptr, 255, nullptr},
    {"ptr 0x1A", [] { return Str("0x1A"); }, Conv::Ptr, 26, nullptr},
    {"ptr not hex", [] { return Str("zz"); }, Conv::Ptr, 0, nullptr},
    {"ptr real", [] { return Real(2.9); }, Conv::Ptr, 2, nullptr},
    {"ptr int32 sign-extended", [] { return Int32(-1); }, Conv::Ptr, -1, nullptr},
    {"ptr int64 all 64 bits", [] { return Int64(0x123456789LL); }, Conv::Ptr, 4886718345.0, nullptr},
    {"ptr array", [] { return OfKind(VALUE_ARRAY); }, Conv::Ptr, 0, "PTR argument is array"},
    {"ptr undefined", [] { return OfKind(VALUE_UNDEFINED); }, Conv::Ptr, 0, "PTR argument is undefined"},
    {"ptr unset", [] { return OfKind(VALUE_UNSET); }, Conv::Ptr, 0, "PTR argument is unset"},
    {"ptr null", [] { return OfKind(VALUE_NULL); }, Conv::Ptr, 0, "PTR argument incorrect type 12"},
};

TEST_F(RValueTest, ConversionsAnswerOrRaiseTheirTexts)
{
    // Each value is made once and converted once, or twice if it should raise, which also shows
    // that a failed conversion leaves the value usable.
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.name);
        RValue v = c.make();
        // No row expects this number, so a conversion that never delivers an answer cannot match
        // by accident.
        double answer = -12345;
        const std::string raised = RaisedText([&] { answer = Convert(c.conv, &v); });
        if (c.error != nullptr) {
            EXPECT_EQ(raised, c.error);
            // Captured, the same conversion answers its neutral value and only sets the flag.
            ValueErrorCaptureScope capture;
            // The neutral value is 0 for all five conversions, so the literal is used here and not
            // the expected field of the row.
            EXPECT_EQ(Convert(c.conv, &v), 0);
            EXPECT_TRUE(capture.Raised());
        } else {
            EXPECT_EQ(raised, "");
            EXPECT_EQ(answer, c.expected);
        }
        // Both branches use EXPECT and not ASSERT, so a failed row still gets here and gives up
        // its string before the next row starts.
        RValue_Release(&v);
    }
}

// The third way an error can end: the installed handler returns, and the conversion then carries
// on and answers 0 or false.
TEST_F(RValueTest, AHandlerThatReturnsLeavesTheNeutralAnswer)
{
    // Static, so that the handler can reach it without capturing anything. It outlives the test
    // body, hence the clear before use.
    static std::string seen;
    seen.clear();
    Value_SetErrorHandler([](const char* text) { seen = text; });
    ScopedValue s;
    RValue_InitString(&s, "nope");
    EXPECT_EQ(RValue_ToInt32(&s), 0);
    EXPECT_EQ(seen, "unable to convert string \"nope\" to integer");
    // A long string is quoted whole.
    const std::string longText(2000, 'q');
    // Two thousand characters would overrun or be cut by a modest fixed-size message buffer; the
    // comparison below would show either.
    RValue_SetString(&s, longText.c_str());
    EXPECT_FALSE(RValue_ToBool(&s));
    EXPECT_EQ(seen, "unable to convert string \"" + longText + "\" to bool");
}

// A struct is first turned into a number by the hook, and that number is then converted by the
// ordinary rules. With 0.75 the two steps can be told apart: it is above 0.5, so it is true, yet
// it truncates to 0 as an integer.
TEST_F(RValueTest, StructsConvertThroughToNumberThenAgain)
{
    g_ValueHooks.structToNumber = [](KXObjectBase*, RValue* r) { RValue_InitReal(r, 0.75); };
    RValue obj = OfKind(VALUE_OBJECT);
    // The address is made up and must not be followed. That holds here because the hook ignores
    // its object argument and ToPtr only hands the address back.
    obj.pObj = reinterpret_cast<KXObjectBase*>(uintptr_t{0x1000});
    EXPECT_TRUE(RValue_ToBool(&obj));
    EXPECT_EQ(RValue_ToInt32(&obj), 0);
    EXPECT_EQ(RValue_ToInt64(&obj), 0);
    EXPECT_EQ(RValue_ToReal(&obj), 0.75);
    // ToPtr answers the object itself.
    EXPECT_EQ(RValue_ToPtr(&obj), obj.pObj);
    // The default ToNumber of a struct is NaN.
    ValueHooks_Reset();
    // With the hooks reset the number is NaN, which is not greater than 0.5, so the struct is also
    // false.
    EXPECT_TRUE(std::isnan(RValue_ToReal(&obj)));
    EXPECT_FALSE(RValue_ToBool(&obj));
}

// Under a locale with a decimal comma, the C library's own number reading would stop at the point
// and make 2 out of "2.5", and its printing would give "2,50". Both directions must keep the
// point.
TEST_F(RValueTest, NumberTextsIgnoreTheProcessLocale)
{
    const char* const kCommaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"};
    const char* chosen = nullptr;
    // Copied into a string because setlocale returns a pointer to storage that the next setlocale
    // call may overwrite.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* name : kCommaLocales) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    // Skipping here needs no clean-up: it happens only when each setlocale call failed, and a
    // failed call leaves the locale as it was.
    if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    ScopedValue s;
    RValue_InitString(&s, "2.5");
    const double parsed = RValue_ToReal(&s);
    RValue r = Real(2.5);
    const std::string text = TextOf(&r);
    // The locale belongs to the whole process, so both results are collected first and the old
    // locale is put back before anything is compared.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(parsed, 2.5);
    EXPECT_EQ(text, "2.50");
}

// ---------------------------------------------------------------------------------------------
// Copy and release

struct OwnedProbe final : RValueOwned {
    explicit OwnedProbe(int* counter) : destroyed(counter) {}
    ~OwnedProbe() override { ++*destroyed; }
    // The counter lives outside the probe, so it can still be read once the probe has been
    // deleted.
    int* destroyed;
};

// Copying a string shares its record and raises the count, here from 1 to 2, instead of
// duplicating the text. Release drops one count and also wipes kind, payload and flags, so the
// released value no longer points at the record.
TEST_F(RValueTest, CopyAndReleaseKeepStringCountsAndLeaveUndefined)
{
    RValue a = Str("hello");
    RefString* record = a.pRefString;
    RValue b;
    RValue_Copy(&b, &a);
    EXPECT_EQ(b.pRefString, record);
    EXPECT_EQ(record->m_refCount.load(), 2);
    RValue_Release(&a);
    EXPECT_EQ(a.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(a.v64, 0);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(record->m_refCount.load(), 1);
    // Assigning a value to itself changes nothing.
    RValue_Assign(&b, &b);
    // The count is 1 at this point, so an assignment that released the target before taking a
    // reference to the source would free the record it was about to share.
    EXPECT_EQ(record->m_refCount.load(), 1);
    EXPECT_STREQ(RValue_GetStringPtr(&b), "hello");
    // SetString may be given the value's own text.
    RValue_SetString(&b, RValue_GetStringPtr(&b) + 1);
    // The argument pointed one character into the record that b alone was holding. The new text
    // therefore has to be copied before the old record is released, or it would be read from freed
    // memory.
    EXPECT_STREQ(RValue_GetStringPtr(&b), "ello");
    RValue_Release(&b);
}

TEST_F(RValueTest, CopyCarriesPayloadsByKind)
{
    // Kinds without a payload of their own copy kind and flags only.
    for (uint32_t kind : {uint32_t{VALUE_VEC3}, uint32_t{VALUE_VEC4}, uint32_t{VALUE_VEC44}, uint32_t{VALUE_ACCESSOR},
                          uint32_t{VALUE_NULL}, uint32_t{VALUE_UNSET}}) {
        // The extra high bit is not part of the kind number; it shows that a copy carries the
        // whole kind word and not just the masked kind.
        RValue src = OfKind(kind | 0x01000000);
        // A payload that must not arrive: the copy is expected to end with 0 here although the
        // source holds 0x1234.
        src.v64 = 0x1234;
        src.flags = 5;
        RValue dst;
        RValue_Copy(&dst, &src);
        EXPECT_EQ(dst.kind, kind | 0x01000000);
        EXPECT_EQ(dst.flags, 5u);
        EXPECT_EQ(dst.v64, 0) << kind;
    }
    // Pointers keep all 64 bits; int64 its 8 bytes; int32 its 4.
    RValue p = OfKind(VALUE_PTR);
    // Wider than 32 bits on purpose. Copied through a 32-bit field it would shrink to 0x56789ABC.
    p.ptr = reinterpret_cast<void*>(uintptr_t{0x123456789ABCull});
    RValue q;
    RValue_Copy(&q, &p);
    EXPECT_EQ(q.ptr, p.ptr);
    RValue i = Int64(-5);
    RValue j;
    RValue_Copy(&j, &i);
    EXPECT_EQ(j.v64, -5);
    RValue k = Int32(-7);
    RValue l;
    RValue_Copy(&l, &k);
    EXPECT_EQ(l.v32, -7);
    EXPECT_EQ(l.Kind(), VALUE_INT32);
}

TEST_F(RValueTest, ReleaseDestroysOnlyOwnedPointees)
{
    int destroyed = 0;
    auto* probe = new OwnedProbe(&destroyed);
    RValue owned;
    RValue_InitPtr(&owned, probe);
    // InitPtr alone makes a borrowed pointer. Setting this flag is what makes Release destroy the
    // object behind it.
    owned.flags = RVF_OWNED;
    RValue borrowed;
    RValue_InitPtr(&borrowed, probe);
    // The borrowed value goes first, while the probe still exists. The counter stays at 0 after it
    // and reaches 1 only with the owning value.
    RValue_Release(&borrowed);
    EXPECT_EQ(destroyed, 0);
    RValue_Release(&owned);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(owned.Kind(), VALUE_UNDEFINED);
}

// Copying an array value shares the array, adds a reference and stamps it with the owner that is
// current at that moment. A new array starts with a count of 1 and owner 0.
TEST_F(RValueTest, ArrayCopiesCountReferencesAndClaimTheCurrentOwner)
{
    RValue a = ArrayOf({Real(1)});
    // Kept so that the array can be inspected after both values have been released, which works
    // only because a count of 0 does not free it.
    RefDynamicArrayOfRValue* arr = a.pArray;
    EXPECT_EQ(arr->m_refCount, 1);
    EXPECT_EQ(arr->m_Owner, 0);
    g_CurrentArrayOwner = 77;
    RValue b;
    RValue_Copy(&b, &a);
    EXPECT_EQ(arr->m_refCount, 2);
    EXPECT_EQ(arr->m_Owner, 77);
    // Changed between the copy and the releases: if releasing also claimed the array, the owner
    // would end as 99 and not stay 77.
    g_CurrentArrayOwner = 99;
    RValue_Release(&b);
    RValue_Release(&a);
    // The count reaches 0 without freeing anything; the owner, once set, stays.
    EXPECT_EQ(arr->m_refCount, 0);
    EXPECT_EQ(arr->m_Owner, 77);
    // A null array copies as a null array.
    RValue n = OfKind(VALUE_ARRAY);
    RValue m;
    RValue_Copy(&m, &n);
    EXPECT_EQ(m.pArray, nullptr);
    RValue_Release(&m);
}

TEST_F(RValueTest, KindNames)
{
    // The position in this list is the kind number, so the order matters: "number" is 0 and
    // "iterator" is 14.
    const char* const expected[] = {"number", "string", "array", "ptr",   "vec3", "undefined", "struct", "int32",
                                    "vec4",   "vec44",  "int64", "accessor", "null", "bool",   "iterator"};
    // The top bit is set on each kind to show that the name is looked up after the higher bits are
    // masked off.
    for (uint32_t k = 0; k < 15; ++k) EXPECT_STREQ(RValue_KindNameOf(k | 0x80000000u), expected[k]);
    EXPECT_STREQ(RValue_KindNameOf(VALUE_UNSET), "unknown");
    EXPECT_STREQ(RValue_KindNameOf(15), "unknown");
    RValue s = OfKind(VALUE_STRING);
    EXPECT_STREQ(RValue_KindName(&s), "string");
    // A string without a record gives null and not "", the same answer as a value that is no
    // string at all.
    EXPECT_EQ(RValue_GetStringPtr(&s), nullptr);
    RValue r = Real(1);
    EXPECT_EQ(RValue_GetStringPtr(&r), nullptr);
}

// ---------------------------------------------------------------------------------------------
// String records and their handles

TEST_F(RValueTest, HandlesNameLiveRecordsOnly)
{
    RefString* a = RefString_Create("alpha");
    // The second argument limits how much of the text is taken: 2 keeps "be" out of "beta".
    RefString* b = RefString_Create("beta", 2);
    EXPECT_STREQ(b->Get(), "be");
    EXPECT_EQ(b->Size(), 2);
    const uint32_t ha = RefString_Handle(a);
    const uint32_t hb = RefString_Handle(b);
    EXPECT_NE(ha, 0u);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(RefString_FromHandle(ha), a);
    EXPECT_EQ(RefString_FromHandle(hb), b);
    EXPECT_EQ(RefString_Handle(nullptr), 0u);
    EXPECT_EQ(RefString_FromHandle(0), nullptr);
    EXPECT_EQ(RefString_FromHandle(ha + 1), nullptr);        // not the start of a record
    EXPECT_EQ(RefString_FromHandle(0xFFFFFFF0u), nullptr);   // beyond every record made
    // A handle follows the life of its record. The count goes 1, 2, 1 and the handle still finds
    // the record; the next release brings it to 0 and the same handle finds nothing.
    RefString_AddRef(a);
    RefString_Release(a);
    EXPECT_EQ(RefString_FromHandle(ha), a);
    RefString_Release(a);
    EXPECT_EQ(RefString_FromHandle(ha), nullptr);            // freed
    RefString_Release(nullptr);
    // A freed record is used again.
    RefString* c = RefString_Create("gamma");
    // The new record takes the freed place and with it the old handle, so ha now names "gamma". A
    // handle kept beyond the release of its record may therefore lead to a different text.
    EXPECT_EQ(RefString_Handle(c), ha);
    RefString_Release(c);
    RefString_Release(b);
}

TEST_F(RValueTest, RecordsAreSharedSafelyBetweenThreads)
{
    RefString* shared = RefString_Create("shared");
    // Each round adds and drops one reference to the shared record and also makes and frees a
    // private one, so three threads press on the counter and on the record storage at once. The
    // creator's own reference keeps the shared count from reaching 0 meanwhile.
    auto work = [shared] {
        for (int i = 0; i < 20000; ++i) {
            RefString* mine = RefString_Create("x");
            RefString_AddRef(shared);
            RefString_Release(mine);
            RefString_Release(shared);
        }
    };
    std::thread t1(work), t2(work), t3(work);
    t1.join();
    t2.join();
    t3.join();
    // After 60000 balanced pairs the creator's reference is left. A lost update would show as
    // another number.
    EXPECT_EQ(shared->m_refCount.load(), 1);
    RefString_Release(shared);
}

// The main thread makes records and values and hands them to a worker, which drops them, as the
// audio, HTTP and collector threads drop the strings they were given; meanwhile the main thread
// goes on making records (taking the freed ones again) and both share one more record. Run
// under the race detector, this shows whether releasing on another thread races with making.
TEST_F(RValueTest, StringsMadeOnOneThreadAreReleasedSafelyOnAnother)
{
    constexpr int kCount = 20000;
    // Taken before the shared record is made, so the final comparison covers that record as well
    // as the handed-over ones.
    const int64_t live = RefString_LiveCount();
    RefString* shared = RefString_Create("shared by both");
    std::mutex lock;
    std::vector<RValue> handed;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::vector<RValue> taken;
        for (;;) {
            // The flag is read before the list is taken. Read afterwards, it could turn true after
            // values had been pushed behind the swap, and the worker would leave without them. The
            // acquire pairs with the release store in the main thread, so a true flag means that
            // all pushes have happened.
            const bool last = done.load(std::memory_order_acquire);
            {
                std::lock_guard<std::mutex> hold(lock);
                // Swapping with an empty vector keeps the lock short. The releases then run
                // outside it and can truly overlap with the main thread making records.
                taken.swap(handed);
            }
            for (RValue& v : taken) {
                RValue_Release(&v);
                RefString_Release(shared);
            }
            taken.clear();
            if (last) break;
        }
    });
    for (int i = 0; i < kCount; ++i) {
        RValue v;
        RValue_InitString(&v, ("text " + std::to_string(i)).c_str());
        // Taken before the value is pushed, because the worker drops one shared reference for each
        // value it receives and may do so at once.
        RefString_AddRef(shared);
        RefString* mine = RefString_Create("made and dropped here");
        {
            std::lock_guard<std::mutex> hold(lock);
            // The pushed copy carries the string's only reference, so v is not released here; from
            // now on the worker is responsible for it.
            handed.push_back(v);
        }
        // Were a record handed out again while still in use, the text could have been overwritten
        // by now.
        EXPECT_STREQ(mine->Get(), "made and dropped here");
        RefString_Release(mine);
    }
    done.store(true, std::memory_order_release);
    worker.join();
    // The main thread added 20000 references and the worker dropped 20000, which leaves the first
    // one.
    EXPECT_EQ(shared->m_refCount.load(), 1);
    RefString_Release(shared);
    EXPECT_EQ(RefString_LiveCount(), live);
}

// A null right side counts as an empty text, and repeating zero or fewer times gives a real record
// with an empty text, not null.
TEST_F(RValueTest, ConcatAndRepeat)
{
    RefString* ab = RefString_Create("ab");
    RefString* cd = RefString_Create("cd");
    RefString* abcd = RefString_Concat(ab, cd);
    EXPECT_STREQ(abcd->Get(), "abcd");
    EXPECT_EQ(abcd->Size(), 4);
    RefString* onlyAb = RefString_Concat(ab, nullptr);
    EXPECT_STREQ(onlyAb->Get(), "ab");
    RefString* three = RefString_Repeat(ab, 3);
    EXPECT_STREQ(three->Get(), "ababab");
    RefString* none = RefString_Repeat(ab, 0);
    EXPECT_STREQ(none->Get(), "");
    RefString* negative = RefString_Repeat(ab, -4);
    EXPECT_STREQ(negative->Get(), "");
    // Each call gave its caller a reference to give back, the empty results included.
    for (RefString* s : {ab, cd, abcd, onlyAb, three, none, negative}) RefString_Release(s);
}

// The sizes in the messages include the terminator. Two bytes times 2^30 is 2147483648, plus one
// makes 2147483649. For INT64_MAX the sum is 2 x (2^63 - 1) + 1 = 18446744073709551615, the
// largest unsigned 64-bit number.
TEST_F(RValueTest, ImpossibleStringSizesRaiseTheAllocationError)
{
    RefString* ab = RefString_Create("ab");
    // 2 x 2^30 bytes is one past the longest record.
    EXPECT_EQ(RaisedText([&] { RefString_Repeat(ab, 1LL << 30); }),
              "Memory allocation failed: Attempting to allocate 2147483649 bytes\n");
    // A product beyond 64 bits does not wrap round to a small size.
    EXPECT_EQ(RaisedText([&] { RefString_Repeat(ab, INT64_MAX); }),
              "Memory allocation failed: Attempting to allocate 18446744073709551615 bytes\n");
    EXPECT_EQ(RaisedText([] { RefString_Alloc(int64_t{INT32_MAX} + 1); }),
              "Memory allocation failed: Attempting to allocate 2147483649 bytes\n");
    {
        ValueErrorCaptureScope capture;
        // Under capture the call comes back with null, so a caller that captures errors has to
        // check the result before using it.
        EXPECT_EQ(RefString_Repeat(ab, 1LL << 40), nullptr);
        EXPECT_TRUE(capture.Raised());
    }
    // Two records whose lengths together pass the limit: their sizes are forged, as no test
    // can hold gigabytes; the check comes before any byte is copied.
    RefString* cd = RefString_Create("cd");
    struct ConcatCase {
        int32_t left, right;
        const char* error;
    };
    // The lengths have to be added in more than 32 bits: INT32_MAX + 1 would turn negative in an
    // int32_t and slip under the limit. With both at INT32_MAX the sum and its terminator come to
    // 4294967295.
    const ConcatCase concats[] = {
        {INT32_MAX, 1, "Memory allocation failed: Attempting to allocate 2147483649 bytes\n"},
        {1, INT32_MAX, "Memory allocation failed: Attempting to allocate 2147483649 bytes\n"},
        {INT32_MAX, INT32_MAX, "Memory allocation failed: Attempting to allocate 4294967295 bytes\n"},
    };
    for (const ConcatCase& c : concats) {
        ab->m_size = c.left;
        cd->m_size = c.right;
        EXPECT_EQ(RaisedText([&] { RefString_Concat(ab, cd); }), c.error);
        ValueErrorCaptureScope capture;
        EXPECT_EQ(RefString_Concat(ab, cd), nullptr);
        EXPECT_TRUE(capture.Raised());
    }
    // The true lengths go back before the releases, so the records are given up with the sizes
    // they were made with.
    ab->m_size = 2;
    cd->m_size = 2;
    RefString_Release(cd);
    RefString_Release(ab);
}

// ---------------------------------------------------------------------------------------------
// Text form

TEST_F(RValueTest, TextFormOfScalars)
{
    struct Case {
        RValue v;
        const char* text;
    };
    RValue boolFalse, boolTrue;
    RValue_InitBool(&boolFalse, false);
    RValue_InitBool(&boolTrue, true);
    // Neither truncation nor the 0.5 rule would make this true, yet the text is "1": the text form
    // of a bool asks only whether the number differs from zero.
    boolTrue.val = 0.3;
    RValue ptr = OfKind(VALUE_PTR);
    ptr.ptr = reinterpret_cast<void*>(uintptr_t{0xFF});
    RValue nullObject = OfKind(VALUE_OBJECT);
    // Whole reals within the int64 range print without decimals and the others with two. The range
    // ends show the boundary: -2^63 still fits and prints bare, while 2^63 is one too large and
    // gets ".00". Pointers print as sixteen upper-case hex digits. The string row has no record,
    // so the table leaves nothing to release.
    const Case cases[] = {
        {Real(3), "3"},
        {Real(2.5), "2.50"},
        {Real(-2.5), "-2.50"},
        {Real(1e20), "100000000000000000000.00"},
        {Real(-0.0), "0"},
        {Real(1.005), "1.00"},  // the binary value lies just below 1.005
        {Real(0.125), "0.12"},  // exact ties round to even
        {Real(std::nan("")), "NaN"},
        {Real(INFINITY), "inf"},
        {Real(-9223372036854775808.0), "-9223372036854775808"},
        {Real(9223372036854775808.0), "9223372036854775808.00"},
        {Int32(-7), "-7"},
        {Int64(INT64_MIN), "-9223372036854775808"},
        {boolFalse, "0"},
        {boolTrue, "1"},
        {OfKind(VALUE_UNDEFINED), "undefined"},
        {ptr, "00000000000000FF"},
        {nullObject, "null"},
        {OfKind(VALUE_STRING), ""},
        {OfKind(VALUE_VEC3), ""},
        {OfKind(VALUE_NULL), ""},
        {OfKind(VALUE_ITERATOR), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(&c.v), c.text) << c.text;
    RValue unset = OfKind(VALUE_UNSET);
    EXPECT_EQ(RaisedText([&] { TextOf(&unset); }), "STRING argument is unset");
}

TEST_F(RValueTest, TextFormOfArraysQuotesStringsInside)
{
    RValue s = Str("top");
    EXPECT_EQ(TextOf(&s), "top");
    RValue_Release(&s);
    // Elements are joined by a bare comma, with one space inside each bracket. An empty array
    // keeps both spaces, which is why the nested case below ends in "[  ]".
    RValue a = ArrayOf({Real(1), Str("a"), Real(2.5)});
    EXPECT_EQ(TextOf(&a), "[ 1,\"a\",2.50 ]");
    RValue_Release(&a);
    RValue nested = ArrayOf({ArrayOf({Real(1)}), Str("x"), ArrayOf({})});
    EXPECT_EQ(TextOf(&nested), "[ [ 1 ],\"x\",[  ] ]");
    RValue_Release(&nested);
    RValue nullArray = OfKind(VALUE_ARRAY);
    // A null array gives the warning text too, and with its quotes even at the top level, unlike
    // an ordinary string.
    EXPECT_EQ(TextOf(&nullArray), "\"Warning: recursive array found\"");
}

TEST_F(RValueTest, RecursionGuardStopsAtAncestorsButNotSiblings)
{
    // a = [1, a]
    RValue a = ArrayOf({Real(1), Real(0)});
    // A plain assignment, so the array holds itself without counting it. Its count stays 1, and
    // the one release at the end balances it.
    a.pArray->m_Array[1] = a;
    EXPECT_EQ(TextOf(&a), "[ 1,\"Warning: recursive array found\" ]");
    // The mark is gone afterwards: converting again gives the same text.
    EXPECT_EQ(TextOf(&a), "[ 1,\"Warning: recursive array found\" ]");
    // b = [c, c] with c = ["s"]: the sibling is converted in full, strings quoted at any depth.
    RValue c = ArrayOf({Str("s")});
    RValue b = ArrayOf({c, c});
    // b refers to c twice but c was made with a single reference; this adds the second so that the
    // count matches the two holders.
    Array_IncRef(c.pArray);
    // Only arrays that are still being converted count as recursive. The first c is finished when
    // the second is reached, so it must not trigger the warning.
    EXPECT_EQ(TextOf(&b), "[ [ \"s\" ],[ \"s\" ] ]");
    RValue_Release(&b);
    RValue_Release(&a);
}

TEST_F(RValueTest, TextBufferGrowsAndStaysTerminated)
{
    ValueTextBuffer buffer;
    std::string expected;
    // The numbers 0 to 199 add up to 490 characters (10 + 180 + 300), appended in small pieces so
    // that the invariants are checked after each step.
    for (int i = 0; i < 200; ++i) {
        RValue v = Int32(i);
        RValue_AppendText(&buffer, &v);
        expected += std::to_string(i);
        // Strictly greater, because the terminator needs one byte beyond the length.
        ASSERT_GT(buffer.capacity, buffer.Length());
        ASSERT_EQ(std::strlen(buffer.Text()), buffer.Length());
    }
    EXPECT_EQ(buffer.Text(), expected);
    buffer.Clear();
    EXPECT_STREQ(buffer.Text(), "");
}

// ---------------------------------------------------------------------------------------------
// Binary form

bool SameValue(const RValue* a, const RValue* b)
{
    // Compares the full kind word, so a change in the bits above the kind number also counts as a
    // difference.
    if (a->kind != b->kind) return false;
    switch (a->Kind()) {
    case VALUE_STRING:
        // Both values need a record here: a std::string cannot be built from a null pointer.
        return std::string(RValue_GetStringPtr(a)) == RValue_GetStringPtr(b);
    case VALUE_ARRAY:
        if ((a->pArray == nullptr) != (b->pArray == nullptr)) return false;
        if (a->pArray == nullptr) return true;
        if (a->pArray->m_length != b->pArray->m_length) return false;
        // Recurses without a guard against cycles, so it must not be given an array that contains
        // itself.
        for (int32_t i = 0; i < a->pArray->m_length; ++i)
            if (!SameValue(&a->pArray->m_Array[i], &b->pArray->m_Array[i])) return false;
        return true;
    case VALUE_INT32:
        // An int32 owns only four bytes of the payload; the other half is not part of the value
        // and is left out.
        return a->v32 == b->v32;
    default:
        return a->v64 == b->v64;
    }
}

RValue RoundTripSample()
{
    RValue boolean;
    RValue_InitBool(&boolean, true);
    RValue ptr = OfKind(VALUE_PTR);
    ptr.ptr = reinterpret_cast<void*>(uintptr_t{0xABCDEF0123ull});
    // The int64 has 63 significant bits and would lose its low digits if it passed through a
    // double, and the pointer above needs more than 32. The nested and empty arrays check that the
    // reader finds its way back to the outer level. The caller releases the result.
    return ArrayOf({Int64(0x7123456789ABCDEFLL), ArrayOf({Str("inner"), Real(-1.5), ArrayOf({})}), Str("text"),
                    Int32(-9), boolean, ptr, OfKind(VALUE_UNDEFINED), OfKind(VALUE_UNSET)});
}

TEST_F(RValueTest, BinaryFormRoundTrips)
{
    RValue sample = RoundTripSample();
    MemoryValueBuffer buffer;
    ASSERT_TRUE(RValue_WriteToBuffer(&sample, &buffer));
    ScopedValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    EXPECT_TRUE(SameValue(&back.v, &sample));
    // Nothing left over means that the reader took exactly the bytes the writer produced.
    EXPECT_EQ(buffer.Remaining(), 0u);
    RValue_Release(&sample);

    // Kinds that write only their kind word come back with a zero payload.
    RValue object = OfKind(VALUE_OBJECT);
    object.pObj = reinterpret_cast<KXObjectBase*>(uintptr_t{0x5000});
    MemoryValueBuffer b2;
    ASSERT_TRUE(RValue_WriteToBuffer(&object, &b2));
    // The four bytes are the kind word. The address is not written, as it would mean nothing when
    // read back.
    EXPECT_EQ(b2.Size(), 4u);
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b2));
    EXPECT_EQ(back->Kind(), VALUE_OBJECT);
    EXPECT_EQ(back->pObj, nullptr);
}

TEST_F(RValueTest, BinaryFormLayout)
{
    MemoryValueBuffer buffer;
    RValue i = Int32(7);
    RValue_WriteToBuffer(&i, &buffer);
    RValue nullString = OfKind(VALUE_STRING);
    RValue_WriteToBuffer(&nullString, &buffer);
    // Kind words and int32 values are four bytes, low byte first. The first eight are kind 7 and
    // value 7; then come kind 1 and the missing text, written as the byte 4 and a terminator, 14
    // bytes in all.
    const uint8_t expected[] = {7, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 4, 0};
    ASSERT_EQ(buffer.Size(), sizeof expected);
    EXPECT_EQ(std::memcmp(buffer.Data(), expected, sizeof expected), 0);
    // A missing text comes back as the one-character text 0x04.
    ScopedValue back;
    // Reads run in the order of the writes: the first takes the int32 and the second, into the
    // same value, takes the string.
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    EXPECT_STREQ(RValue_GetStringPtr(&back.v), "\x04");
}

TEST_F(RValueTest, ANullArrayDoesNotShiftTheValuesAfterIt)
{
    // The null array has to write a length like any other. Without it the reader would take the
    // next kind word, 7 for int32, as the number of elements. It comes back as an empty array and
    // not as null.
    RValue a = ArrayOf({OfKind(VALUE_ARRAY), Int32(42)});
    MemoryValueBuffer buffer;
    ASSERT_TRUE(RValue_WriteToBuffer(&a, &buffer));
    RValue_Release(&a);
    ScopedValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &buffer));
    ASSERT_EQ(back->pArray->m_length, 2);
    EXPECT_EQ(back->pArray->m_Array[0].Kind(), VALUE_ARRAY);
    EXPECT_EQ(back->pArray->m_Array[0].pArray->m_length, 0);
    EXPECT_EQ(back->pArray->m_Array[1].Kind(), VALUE_INT32);
    EXPECT_EQ(back->pArray->m_Array[1].v32, 42);
}

TEST_F(RValueTest, DamagedBinaryDataFailsCleanly)
{
    RValue sample = RoundTripSample();
    MemoryValueBuffer whole;
    ASSERT_TRUE(RValue_WriteToBuffer(&sample, &whole));
    RValue_Release(&sample);
    // Every truncation fails and leaves the value undefined.
    for (size_t size = 0; size < whole.Size(); ++size) {
        // Each cut offers one byte more than the last, so the data ends once at each possible
        // place: inside a kind word, a count, a text or a payload.
        MemoryValueBuffer cut(whole.Data(), size);
        ScopedValue v;
        // Starts as a real, so that an undefined result afterwards must have been set by the
        // failed read.
        RValue_InitReal(&v, 5);
        EXPECT_FALSE(RValue_ReadFromBuffer(&v, &cut)) << size;
        EXPECT_EQ(v->Kind(), VALUE_UNDEFINED) << size;
        // Dropping the last reference does not free an array, so those partly read from this cut
        // are cleared away before the next.
        GC_FreeAllObjects();
    }

    struct Damage {
        const char* name;
        std::vector<int32_t> words;
    };
    // Each row breaks one rule: a count far larger than the single word that follows, a count
    // below zero, an unknown kind, and a text whose four bytes contain no zero.
    const Damage damages[] = {
        {"count beyond the data", {VALUE_ARRAY, 0x7FFFFFFF, VALUE_UNDEFINED}},
        {"negative count", {VALUE_ARRAY, -1}},
        {"not a kind", {99}},
        {"string without terminator", {VALUE_STRING, 0x41414141}},
    };
    for (const Damage& d : damages) {
        MemoryValueBuffer buffer(d.words.data(), d.words.size() * sizeof(int32_t));
        ScopedValue v;
        EXPECT_FALSE(RValue_ReadFromBuffer(&v, &buffer)) << d.name;
        EXPECT_EQ(v->Kind(), VALUE_UNDEFINED) << d.name;
    }

    // Arrays nested beyond the limit are refused without exhausting the stack.
    MemoryValueBuffer deep;
    // Each round opens an array with one element, so the finished data is complete and well
    // formed. Only its depth of 5000 can be the reason for the refusal.
    for (int i = 0; i < 5000; ++i) {
        deep.WriteS32(VALUE_ARRAY);
        deep.WriteS32(1);
    }
    deep.WriteS32(VALUE_UNDEFINED);
    ScopedValue v;
    EXPECT_FALSE(RValue_ReadFromBuffer(&v, &deep));
    EXPECT_EQ(v->Kind(), VALUE_UNDEFINED);
}

TEST_F(RValueTest, AnArrayHoldingItselfIsNotWrittenForever)
{
    RValue a = ArrayOf({Real(1), Real(0)});
    // The array now contains itself, uncounted, as in the text test. Writing has no warning text
    // to put in its place, so the whole call answers false.
    a.pArray->m_Array[1] = a;
    MemoryValueBuffer buffer;
    EXPECT_FALSE(RValue_WriteToBuffer(&a, &buffer));
    RValue_Release(&a);
}

}  // namespace
