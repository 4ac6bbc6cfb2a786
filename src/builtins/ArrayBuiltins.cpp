// The array handlers of the Math group. They change the array object itself, whichever values
// hold it; none copies first.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "builtins/BuiltinSupport.h"
#include "builtins/Builtins.h"
#include "data/DsCompare.h"
#include "value/Array.h"
#include "value/GC.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"

namespace {

// No array built-in makes an array longer than this (2 GiB of values): a script's huge count
// is refused instead of taking the machine's memory.
constexpr int64_t kArrayLengthLimit = int64_t{1} << 27;

// Raises the script error itself, so callers simply return. The length is 64 bits wide so that
// they can add to an int32 without overflow. Index 134217727 needs length 134217728 and passes;
// the next index is refused. Just the upper end is tested: a negative length passes.
bool LengthAllowed(int64_t length, const char* builtin)
{
    if (length <= kArrayLengthLimit) return true;
    VM_Error("%s :: array size %lld is larger than the %lld elements an array can have", builtin,
             static_cast<long long>(length), static_cast<long long>(kArrayLengthLimit));
    return false;
}

// The current copy-on-write owner for the lifetime of the scope, put back afterwards.
class OwnerScope {
public:
    // The initialiser saves the old owner before the body replaces it. Nested scopes unwind in
    // reverse, so each one puts back what it found.
    explicit OwnerScope(int64_t owner) : m_saved(g_CurrentArrayOwner) { g_CurrentArrayOwner = owner; }
    ~OwnerScope() { g_CurrentArrayOwner = m_saved; }
    // A copy would restore the saved owner a second time, at the wrong moment.
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    int64_t m_saved;
};

// ArrayIndexError is shared by the element accesses and keeps its last value. It has to be cleared
// before an access whose outcome is tested, or an earlier failure would be reported as a new one.
void ClearIndexError() { ArrayIndexError.occurred = 0; }

// Turns a recorded index failure into a script error and answers true, so that the caller can
// stop. The format must take two ints, the index first and the length second.
bool IndexErrorRaised(const char* format)
{
    if (ArrayIndexError.occurred == 0) return false;
    VM_Error(format, static_cast<int32_t>(ArrayIndexError.index), ArrayIndexError.length);
    return true;
}

// The cell that holds the array of argument i (followed through an element reference), or null.
RValue* ArrayCell(RValue* args, int32_t argc, int32_t i)
{
    // An argument that was not passed is treated like one that is not an array, so args is not
    // read past argc.
    if (i >= argc) return nullptr;
    // The const is taken off because callers write through the cell. They get the cell and not the
    // array because Array_SetElement and Variable_GetValue work on the cell.
    auto* v = const_cast<RValue*>(Value_Deref(&args[i]));
    return v->Kind() == VALUE_ARRAY && v->pArray != nullptr ? v : nullptr;
}

// ---- measuring ----

void F_ArrayLength(BUILTIN_ARGS)
{
    // Anything that is not an array measures 0, without an error.
    const RefDynamicArrayOfRValue* a = argc > 0 && args[0].Kind() == VALUE_ARRAY ? args[0].pArray : nullptr;
    Result_Real(result, a != nullptr ? a->m_length : 0);
}

void F_ArrayLength2D(BUILTIN_ARGS)
{
    const int32_t n = ARG_INT(1);
    const RefDynamicArrayOfRValue* a = args[0].Kind() == VALUE_ARRAY ? args[0].pArray : nullptr;
    double length = 0;
    // The order of the tests matters: the index is checked before the element is read, and the
    // element's kind before its array pointer. For [[1, 2], [3]], row 0 gives 2, row 1 gives 1 and
    // row 5 gives 0.
    if (a != nullptr && n >= 0 && n < a->m_length && a->m_Array[n].Kind() == VALUE_ARRAY && a->m_Array[n].pArray != nullptr)
        length = a->m_Array[n].pArray->m_length;
    Result_Real(result, length);
}

void F_ArrayHeight2D(BUILTIN_ARGS)
{
    // The height is the number of rows, which is the length of the outer array: [[1, 2], [3]]
    // gives 2.
    const RefDynamicArrayOfRValue* a = argc == 1 && args[0].Kind() == VALUE_ARRAY ? args[0].pArray : nullptr;
    Result_Real(result, a != nullptr ? a->m_length : 0);
}

// ---- creating and reading ----

void F_ArrayCreate(BUILTIN_ARGS)
{
    const int32_t n = ARG_INT(0);
    // The empty array becomes the result first, so a count below 1 or a refused one still answers
    // with an array.
    RefDynamicArrayOfRValue* a = Result_NewArray(result, 0);
    if (n < 1 || !LengthAllowed(n, "array_create") || !Array_Resize(a, n)) return;
    if (argc >= 2) {
        GCOwnerScope holder(a);
        for (int32_t i = n - 1; i >= 0; --i) {
            RValue_Release(&a->m_Array[i]);
            RValue_Copy(&a->m_Array[i], &args[1]);
        }
    }
}

void F_ArrayGet(BUILTIN_ARGS)
{
    RValue* cell = ArrayCell(args, argc, 0);
    if (cell == nullptr) {
        // The error names the kind of the argument as it was passed, not of what it refers to;
        // with no argument at all it reports undefined.
        const uint32_t kind = argc > 0 ? args[0].kind : VALUE_UNDEFINED;
        VM_Error("array_get :: argument 0 is not an array %d(%08x)", static_cast<int32_t>(kind), kind);
        return;
    }
    const int32_t index = ARG_INT(1);
    const bool forWrite = argc > 2 && ARG_BOOL(2);
    ClearIndexError();
    Variable_GetValue(result, cell, self, index, forWrite, false);
    IndexErrorRaised("array_get :: Index [%d] out of range [%d]");
}

// ---- writing one-dimensional arrays ----

enum class SetForm { Plain, Pre, Post };

// One body for three built-ins that differ in their result, much like x = v, ++x and x++. Where
// the element holds 5 and 6 is written, array_set leaves the result alone, array_set_pre gives 6
// and array_set_post gives 5.
template <SetForm Form>
void F_ArraySet(BUILTIN_ARGS)
{
    static constexpr const char* kName = Form == SetForm::Plain ? "array_set" : Form == SetForm::Pre ? "array_set_pre" : "array_set_post";
    RValue* cell = ArrayCell(args, argc, 0);
    if (Form != SetForm::Post) {
        if (cell == nullptr) {
            VM_Error("%s :: argument 0 is not an array", kName);
            return;
        }
        if (argc != 3) {
            VM_Error("%s :: takes 3 arguments", kName);
            return;
        }
    }
    const int32_t index = ARG_INT(1);
    ClearIndexError();
    if (Form == SetForm::Post) {
        // The post form does not refuse a non-array beforehand: the read goes through argument 0
        // itself, and the function returns before the write.
        RValue* read = cell != nullptr ? cell : (argc > 0 ? &args[0] : nullptr);
        if (read == nullptr) return;
        // The old value must be fetched before Array_SetElement replaces it. If this read reports
        // a bad index, nothing is written.
        Variable_GetValue(result, read, self, index, false, false);
        if (IndexErrorRaised("array_set_post :: variable Index [%d] out of range [%d]") || cell == nullptr) return;
    }
    // Widened before the addition, because index 2147483647 plus 1 would overflow an int32.
    if (!LengthAllowed(static_cast<int64_t>(index) + 1, kName)) return;
    Array_SetElement(cell, &args[2], self, index);
    if (IndexErrorRaised(Form == SetForm::Plain ? "array_set :: variable Index [%d] out of range [%d]"
                         : Form == SetForm::Pre ? "array_set_pre :: variable Index [%d] out of range [%d]"
                                                : "array_set_post :: variable Index [%d] out of range [%d]"))
        return;
    // Reached only after the write went through without an index error.
    if (Form == SetForm::Pre) Result_Copy(result, &args[2]);
}

// ---- two-dimensional forms ----

void F_ArrayGet2D(BUILTIN_ARGS)
{
    RValue* cell = ArrayCell(args, argc, 0);
    if (cell == nullptr) {
        VM_Error("array_get_2D :: argument 0 is not an array");
        return;
    }
    if (argc != 3) {
        VM_Error("array_get_2D :: takes 3 arguments");
        return;
    }
    const int32_t r = ARG_INT(1), c = ARG_INT(2);
    // The array's own owner is current for the row read and the column read, and is put back on
    // every return below.
    OwnerScope owner(cell->pArray->m_Owner);
    ClearIndexError();
    // A temporary that holds the row between the two reads; every way out after the first read has
    // to release it.
    RValue row;
    RValue_InitUndefined(&row);
    Variable_GetValue(&row, cell, self, r, false, false);
    if (IndexErrorRaised("array_get_2d :: variable Index [%d] out of range [%d]")) {
        RValue_Release(&row);
        return;
    }
    if (row.Kind() != VALUE_ARRAY || row.pArray == nullptr) {
        RValue_Release(&row);
        VM_Error("array_get_2D :: first referenced entry is not an array");
        return;
    }
    Variable_GetValue(result, &row, self, c, false, false);
    // Not before this point, since the column was just read through row. Releasing before the
    // error test covers success and failure alike.
    RValue_Release(&row);
    IndexErrorRaised("array_get_2d :: variable Index [%d] out of range [%d]");
}

// Works in two steps: it fetches a pointer to the row's cell inside the outer array, then writes
// the column through that pointer. A copy of the row, as array_get_2D uses, would not do for
// writing.
template <SetForm Form>
void F_ArraySet2D(BUILTIN_ARGS)
{
    static constexpr const char* kLower = Form == SetForm::Plain ? "array_set_2d" : Form == SetForm::Pre ? "array_set_2d_pre" : "array_set_2d_post";
    static constexpr const char* kUpper = Form == SetForm::Plain ? "array_set_2D" : Form == SetForm::Pre ? "array_set_2D_pre" : "array_set_2D_post";
    RValue* cell = ArrayCell(args, argc, 0);
    if (cell == nullptr) {
        VM_Error("%s :: argument 0 is not an array", kLower);
        return;
    }
    if (argc != 4) {
        VM_Error("%s :: takes 4 arguments", kLower);
        return;
    }
    const int32_t r = ARG_INT(1), c = ARG_INT(2);
    // Both indices are tested before the first access, so a column that is too large leaves the
    // outer array untouched.
    if (!LengthAllowed(static_cast<int64_t>(r) + 1, kLower) || !LengthAllowed(static_cast<int64_t>(c) + 1, kLower)) return;
    char outOfRange[64];
    // The doubled percent signs come out as %d, which makes this a format for IndexErrorRaised.
    // The longest name has 17 characters and gives 58 in all plus the terminator, so 64 is enough;
    // a longer name needs the buffer checked again.
    std::snprintf(outOfRange, sizeof outOfRange, "%s :: variable Index [%%d] out of range [%%d]", kLower);
    RValue rowRef;
    RValue_InitUndefined(&rowRef);
    {
        // The inner block limits the owner change to the row lookup. The column write further down
        // runs under the owner that was current when the built-in was called.
        OwnerScope owner(cell->pArray->m_Owner);
        ClearIndexError();
        Variable_GetValue(&rowRef, cell, self, r, true, true);
    }
    if (IndexErrorRaised(outOfRange)) return;
    // The two true flags above ask for a pointer to the cell instead of its value. Any other
    // answer becomes null here and ends in the error below. The pointer is taken out before rowRef
    // is released.
    RValue* row = rowRef.Kind() == VALUE_PTR ? static_cast<RValue*>(rowRef.ptr) : nullptr;
    RValue_Release(&rowRef);
    if (row == nullptr || row->Kind() != VALUE_ARRAY || row->pArray == nullptr) {
        VM_Error("%s :: first referenced entry is not an array", kUpper);
        return;
    }
    if (Form == SetForm::Post) {
        // As in the one-dimensional post form, the old value is read before it is replaced.
        Variable_GetValue(result, row, self, c, false, false);
        if (IndexErrorRaised(outOfRange)) return;
    }
    Array_SetElement(row, &args[3], self, c);
    if (IndexErrorRaised(outOfRange)) return;
    if (Form == SetForm::Pre) Result_Copy(result, &args[3]);
}

// ---- comparing ----

// Pairs already under comparison count as equal, so arrays that hold themselves end.
struct ComparePair {
    const RefDynamicArrayOfRValue* a;
    const RefDynamicArrayOfRValue* b;
};

// Compares element by element and calls itself for nested arrays. The open list holds the pairs on
// the current path, from the outermost arrays down to this one.
bool ArraysEqual(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b, std::vector<ComparePair>& open)
{
    if (a == b) return true;
    if (a->m_length != b->m_length) return false;
    // With a = [a] and b = [b], the elements lead back to the pair (a, b), which is found here and
    // ends the recursion.
    for (const ComparePair& p : open)
        if (p.a == a && p.b == b) return true;
    // Nesting deeper than the limit counts as unequal, which bounds the depth of the recursion.
    if (open.size() >= static_cast<size_t>(kValueNestingLimit)) return false;
    open.push_back({a, b});
    bool equal = true;
    for (int32_t i = 0; equal && i < a->m_length; ++i) {
        const RValue& x = a->m_Array[i];
        const RValue& y = b->m_Array[i];
        if (x.Kind() == VALUE_ARRAY && y.Kind() == VALUE_ARRAY && x.pArray != nullptr && y.pArray != nullptr) {
            equal = ArraysEqual(x.pArray, y.pArray, open);
        } else {
            // Numbers are compared with the tolerance MathEpsilon. An array set against a
            // non-array comes here as well.
            equal = RValue_Compare(&x, &y, MathEpsilon) == 0;
        }
    }
    // Taken off again so that the list holds just the current path; the same pair met later in
    // another element is compared afresh.
    open.pop_back();
    return equal;
}

void F_ArrayEquals(BUILTIN_ARGS)
{
    // Set first, so that the error returns below leave false as the answer.
    Result_Bool(result, false);
    if (argc != 2) {
        VM_Error("array_equals :: takes 2 arguments");
        return;
    }
    const RValue* a = ArrayCell(args, argc, 0);
    const RValue* b = ArrayCell(args, argc, 1);
    if (a == nullptr) {
        VM_Error("array_equals :: argument 0 is not an array");
        return;
    }
    if (b == nullptr) {
        VM_Error("array_equals :: argument 1 is not an array");
        return;
    }
    std::vector<ComparePair> open;
    Result_Bool(result, ArraysEqual(a->pArray, b->pArray, open));
}

// ---- copying, resizing and the list operations ----

void F_ArrayCopy(BUILTIN_ARGS)
{
    if (argc != 5) {
        VM_Error("array_copy :: takes 5 arguments");
        return;
    }
    RValue* dest = ArrayCell(args, argc, 0);
    const RValue* src = ArrayCell(args, argc, 2);
    if (dest == nullptr) {
        VM_Error("array_copy :: argument 0 is not an array");
        return;
    }
    if (src == nullptr) {
        VM_Error("array_copy :: argument 2 is not an array");
        return;
    }
    // Held in 64 bits, so that the sums of indices and counts below can not overflow.
    const int64_t di = ARG_INT(1), si = ARG_INT(3), n = ARG_INT(4);
    RefDynamicArrayOfRValue* from = src->pArray;
    // Only the counts whose source index lies inside the source do anything.
    const int64_t high = std::min<int64_t>(n, from->m_length - si) - 1;
    // Offsets before the start of the source are skipped, not moved up. With 5 source elements,
    // source index -2 and count 4, low is 2 and high is 3: elements 0 and 1 go to destination
    // index + 2 and + 3.
    const int64_t low = std::max<int64_t>(0, -si);
    // Also covers a count of 0 or less, where high is at most -1.
    if (high < low) return;
    if (!LengthAllowed(di + high + 1, "array_copy")) return;
    // From the highest index down, so that a copy towards higher indices within one array reads
    // each source value before it is overwritten.
    for (int64_t k = high; k >= low; --k) {
        // The length is read again in each round, in case the source became shorter after the
        // bounds were worked out.
        if (si + k >= from->m_length) continue;
        Array_SetElement(dest, &from->m_Array[si + k], self, static_cast<int32_t>(di + k));
    }
}

// Raises the error itself. Its callers ask before they touch the elements, so a refused array is
// unchanged.
bool Mutable(const RefDynamicArrayOfRValue* a)
{
    if ((a->m_arrayFlags & ARRAY_IMMUTABLE) == 0) return true;
    VM_Error("Unable to resize an immutable array");
    return false;
}

void F_ArrayResize(BUILTIN_ARGS)
{
    const int32_t n = ARG_INT(1);
    RValue* cell = ArrayCell(args, argc, 0);
    if (cell == nullptr) {
        VM_Error("array_resize :: argument 0 is not an array");
        return;
    }
    // A negative size has no meaning: the array stays as it is.
    if (!Mutable(cell->pArray) || n < 0 || !LengthAllowed(n, "array_resize")) return;
    // Refused, the array keeps its elements.
    (void)Array_Resize(cell->pArray, n);
}

void F_ArrayPush(BUILTIN_ARGS)
{
    RValue* cell = ArrayCell(args, argc, 0);
    if (cell == nullptr) {
        VM_Error("array_push :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* a = cell->pArray;
    // argc counts the array too, so the rest are the values to add.
    const int32_t k = argc - 1;
    const int64_t length = a->m_length;
    if (k <= 0 || !LengthAllowed(length + k, "array_push")) return;
    OwnerScope owner(a->m_Owner);
    // From the last value down: pushing two onto length 3 writes index 4 first, which brings the
    // array to its final length, and then index 3. The length was saved beforehand because that
    // first write changes it.
    for (int32_t i = k - 1; i >= 0; --i) Array_SetElement(cell, &args[1 + i], self, static_cast<int32_t>(length + i));
}

void F_ArrayPop(BUILTIN_ARGS)
{
    RValue* cell = ArrayCell(args, argc, 0);
    if (cell == nullptr) {
        VM_Error("array_pop :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* a = cell->pArray;
    // Popping an empty array answers undefined and is no error.
    if (a->m_length == 0) {
        Result_Undefined(result);
        return;
    }
    // The copy has to be made before the shrink below drops the element.
    Result_Copy(result, &a->m_Array[a->m_length - 1]);
    (void)Array_Resize(a, a->m_length - 1);  // shrinking always succeeds
}

void F_ArrayInsert(BUILTIN_ARGS)
{
    int32_t i = ARG_INT(1);
    if (i < 0) {
        VM_Error("array_insert :: base index cannot be negative");
        i = 0;
    }
    RValue* cell = ArrayCell(args, argc, 0);
    if (cell == nullptr) {
        VM_Error("array_insert :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* a = cell->pArray;
    // The array and the index are not among the values to insert.
    const int32_t k = argc - 2;
    if (!Mutable(a) || k <= 0) return;
    const int32_t length = a->m_length;
    // The final length is worked out from the larger of the two. Two values into length 3 give 5
    // at index 1, but 7 at index 5, because the array is first extended up to the index.
    if (!LengthAllowed(static_cast<int64_t>(std::max(i, length)) + k, "array_insert")) return;
    if (i < length) {
        if (!Array_Resize(a, length + k)) return;
        // The elements move as raw bytes, so no reference is taken or released. With [a, b, c],
        // index 1 and two values, b and c go to 3 and 4. The ranges can overlap, hence memmove.
        std::memmove(static_cast<void*>(a->m_Array + i + k), a->m_Array + i, sizeof(RValue) * static_cast<size_t>(length - i));
        // The gap still holds the bytes of elements that now live k places higher. Without
        // clearing it, Array_SetElement would find those old values in the slots it overwrites,
        // though they belong to the moved elements.
        std::memset(static_cast<void*>(a->m_Array + i), 0, sizeof(RValue) * static_cast<size_t>(k));
    } else if (!Array_Resize(a, i + k)) {
        return;
    }
    OwnerScope owner(a->m_Owner);
    for (int32_t j = 0; j < k; ++j) Array_SetElement(cell, &args[2 + j], self, i + j);
}

void F_ArrayDelete(BUILTIN_ARGS)
{
    const int32_t i = ARG_INT(1);
    int32_t n = ARG_INT(2);
    if (i < 0) {
        VM_Error("array_delete :: base index cannot be negative");
        return;
    }
    RValue* cell = ArrayCell(args, argc, 0);
    if (cell == nullptr) {
        VM_Error("array_delete :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* a = cell->pArray;
    if (!Mutable(a)) return;
    // An index equal to the length passes; the count is then cut to 0 below and nothing changes.
    if (i > a->m_length) {
        VM_Error("array_delete :: index is not within the array bounds");
        return;
    }
    // A negative count has no meaning: nothing is deleted.
    if (n <= 0) return;
    // Cuts the count to what is there: index 3 and count 10 in an array of 5 delete 2. The sum is
    // 64 bits wide because a huge count would overflow an int32.
    if (static_cast<int64_t>(i) + n >= a->m_length) n = a->m_length - i;
    // The deleted values are released before the move writes over them.
    for (int32_t j = i; j < i + n; ++j) RValue_Release(&a->m_Array[j]);
    std::memmove(static_cast<void*>(a->m_Array + i), a->m_Array + i + n, sizeof(RValue) * static_cast<size_t>(a->m_length - i - n));
    // After the move the last n slots repeat values that now sit lower. Clearing them leaves one
    // slot per value: deleting 2 at index 1 of five moves elements 3 and 4 to slots 1 and 2 and
    // zeroes slots 3 and 4.
    std::memset(static_cast<void*>(a->m_Array + a->m_length - n), 0, sizeof(RValue) * static_cast<size_t>(n));
    a->m_length -= n;
}

// ---- sorting ----

// The elements sorted as copies, so that a comparator that changes the array, answers
// inconsistently or raises an error can not break the sort: a merge sort never reads past its
// runs whatever the comparator says. The copies are released on every way out.
struct SortCopies {
    std::vector<RValue> values;
    ~SortCopies()
    {
        for (RValue& v : values) RValue_Release(&v);
    }
};

// Merges sorted runs of 1, 2, 4 and so on, without recursion; five elements take three passes. The
// sort is stable: less is asked whether the right value precedes the left, and on a tie the left
// one is taken.
template <typename Less>
void MergeSort(std::vector<RValue>& values, Less less)
{
    const size_t n = values.size();
    std::vector<RValue> scratch(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            // Both ends are cut to n, so the last run may be short or have no partner. With n 5
            // and width 2, the block at 4 has mid and hi at 5, and its one element is just copied.
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, out = lo;
            while (i < mid && j < hi) scratch[out++] = less(values[j], values[i]) ? values[j++] : values[i++];
            while (i < mid) scratch[out++] = values[i++];
            while (j < hi) scratch[out++] = values[j++];
        }
        // The values are replaced only after a complete pass. If less leaves by an exception,
        // values still holds the full set for SortCopies to release.
        values.swap(scratch);
    }
}

void F_ArraySort(BUILTIN_ARGS)
{
    RValue* cell = ArrayCell(args, argc, 0);
    if (cell == nullptr) {
        VM_Error("array_sort :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* a = cell->pArray;
    if (!Mutable(a)) return;
    SortCopies copies;
    copies.values.resize(static_cast<size_t>(a->m_length));
    {
        // The copies belong to no array while they are being sorted, so no owner is set; the scope
        // further down names the array when they are written back.
        GCOwnerScope none(nullptr);
        for (int32_t i = 0; i < a->m_length; ++i) RValue_Copy(&copies.values[static_cast<size_t>(i)], &a->m_Array[i]);
    }
    const RValue order = argc > 1 ? args[1] : RValue{};
    // A callable second argument is the comparator. Anything else is read as a flag, true for
    // ascending.
    if (argc > 1 && VM_IsCallable(&order)) {
        MergeSort(copies.values, [&](const RValue& x, const RValue& y) {
            // Local copies, because Method_Call takes pointers to values that are not const.
            RValue pair[2] = {x, y};
            RValue* pointers[2] = {&pair[0], &pair[1]};
            RValue answer;
            RValue_InitUndefined(&answer);
            Method_Call(self, other, &answer, 2, &order, pointers);
            const int32_t c = RValue_ToInt32(&answer);
            RValue_Release(&answer);
            // A negative answer puts x before y, so a comparator that returns x - y on whole
            // numbers sorts upwards. 0 keeps the existing order.
            return c < 0;
        });
    } else {
        const bool ascending = argc > 1 ? ARG_BOOL(1) : true;
        MergeSort(copies.values, [&](const RValue& x, const RValue& y) {
            const int32_t c = RValue_Compare(&x, &y, MathEpsilon);
            // Descending turns the test round instead of reversing the result, and it stays
            // strict, so equal elements keep their order in both directions.
            return ascending ? c < 0 : c > 0;
        });
    }
    // The sorted copies become the elements; what the array held meanwhile is released.
    // The same length as before: the storage is there already.
    (void)Array_Resize(a, static_cast<int32_t>(copies.values.size()));
    // The array owns the elements again from here on, so it is the holder while the copies are
    // written back.
    GCOwnerScope holder(a);
    for (size_t i = 0; i < copies.values.size(); ++i) {
        RValue_Release(&a->m_Array[i]);
        RValue_Copy(&a->m_Array[i], &copies.values[i]);
    }
}

// The owner stays set after the call, unlike with OwnerScope, and applies to the array operations
// that follow.
void F_ArraySetOwner(BUILTIN_ARGS) { g_CurrentArrayOwner = ARG_INT64(0); }

}  // namespace

// Each row has the script's name, the handler and its argument count. The count is -1 where the
// handler takes a varying number of values, as array_push does. Two names may share a handler.
const BuiltinEntry kMathArrayBuiltins[] = {
    {"array_length", F_ArrayLength, 1},
    {"array_length_1d", F_ArrayLength, 1},
    {"array_length_2d", F_ArrayLength2D, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_get", F_ArrayGet, 2},
    {"array_set", F_ArraySet<SetForm::Plain>, 3},
    {"array_set_pre", F_ArraySet<SetForm::Pre>, 3},
    {"array_set_post", F_ArraySet<SetForm::Post>, 3},
    {"array_get_2D", F_ArrayGet2D, 2},
    {"array_set_2D", F_ArraySet2D<SetForm::Plain>, 3},
    {"array_set_2D_pre", F_ArraySet2D<SetForm::Pre>, 3},
    {"array_set_2D_post", F_ArraySet2D<SetForm::Post>, 3},
    {"array_equals", F_ArrayEquals, 2},
    {"array_create", F_ArrayCreate, -1},
    {"array_copy", F_ArrayCopy, 5},
    {"array_resize", F_ArrayResize, 2},
    {"array_push", F_ArrayPush, -1},
    {"array_pop", F_ArrayPop, 1},
    {"array_insert", F_ArrayInsert, -1},
    {"array_delete", F_ArrayDelete, 3},
    {"array_sort", F_ArraySort, 2},
    {"@@array_set_owner@@", F_ArraySetOwner, 1},
};
// Worked out from the table, so a new row needs no change here.
const size_t kMathArrayBuiltinCount = sizeof kMathArrayBuiltins / sizeof kMathArrayBuiltins[0];
