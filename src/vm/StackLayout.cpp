#include "vm/StackLayout.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "value/RValue.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/Handlers.h"
#include "vm/Instruction.h"
#include "vm/Interpreter.h"
#include "vm/StackEffect.h"
#include "vm/VMStack.h"

struct VMStackLayout {
    int32_t startOffset = 0;
    int32_t size = 0;              // of the code; its end has a layout of its own, after the last index
    std::vector<int32_t> offsets;  // of each instruction
    std::vector<int32_t> ends;     // the offset after each instruction
    std::vector<int32_t> pops;     // the bytes each instruction takes off (its own operands)
    std::vector<int32_t> cellStart;  // into cells; -1 where the layout is not known
    std::vector<int32_t> cellCount;
    std::string cells;
    VMStackLayout* next = nullptr;
};

namespace {

using Cells = std::string;

constexpr char kValueCells[] = {kCellValueRest, kCellValueRest, kCellValueRest, kCellValue, 0};

// Every whole value is three rest cells followed by its lowest cell; nothing else may hold a
// rest cell.
bool WellFormed(const Cells& c)
{
    for (size_t i = 0; i < c.size();) {
        if (c[i] == kCellValue) return false;
        if (c[i] != kCellValueRest) {
            ++i;
            continue;
        }
        if (i + 3 >= c.size() || c[i + 1] != kCellValueRest || c[i + 2] != kCellValueRest || c[i + 3] != kCellValue)
            return false;
        i += 4;
    }
    return true;
}

// Takes the top bytes off; false when they are not whole entries of plain size.
bool Pop(Cells& c, int32_t bytes)
{
    if (bytes < 0 || bytes % 4 != 0) return false;
    const size_t n = static_cast<size_t>(bytes / 4);
    if (n > c.size()) return false;
    const size_t keep = c.size() - n;
    if (keep > 0 && c[keep - 1] == kCellValueRest) return false;
    if (c.find(kCellWith, keep) != Cells::npos) return false;
    c.resize(keep);
    return true;
}

void PushPlain(Cells& c, int32_t bytes, char kind = kCellPlain) { c.append(static_cast<size_t>(bytes / 4), kind); }

// A result of the width: a whole value at 16 bytes, a string slot where the type says so.
void PushResult(Cells& c, int32_t bytes, bool isString)
{
    if (bytes == 16) c += kValueCells;
    else if (bytes == 4 && isString) c += static_cast<char>(kCellString);
    else PushPlain(c, bytes);
}

// Rotates the top bytes of the stack in address order (the top first), as the handlers' own
// std::rotate over the stack memory does.
bool RotateTop(Cells& c, int32_t bytes, int32_t middle)
{
    if (bytes <= 0 || bytes % 4 != 0 || middle % 4 != 0 || middle < 0 || middle > bytes) return false;
    const size_t n = static_cast<size_t>(bytes / 4);
    if (n > c.size()) return false;
    std::string top(c.end() - static_cast<std::ptrdiff_t>(n), c.end());
    std::reverse(top.begin(), top.end());
    std::rotate(top.begin(), top.begin() + middle / 4, top.end());
    std::reverse(top.begin(), top.end());
    c.replace(c.size() - n, n, top);
    return top.find(kCellWith) == std::string::npos && WellFormed(c);
}

// What one instruction leaves on the stack when it goes on to the next; false when the walk
// cannot follow it.
bool Transfer(uint32_t word, const uint8_t* operand, Cells& c)
{
    const uint32_t t1 = VM_Type1(word);
    const uint32_t t2 = VM_Type2(word);
    const VMStackEffect effect = VM_InstructionStackEffect(word, operand);
    switch (VM_Slot(word)) {
    case SLOT_PUSH:
        if (!Pop(c, effect.pop)) return false;
        if (t1 == VMT_VARIABLE) c += kValueCells;
        // A debugger string is a string record of its own too.
        else PushResult(c, kVMPushWidth[t1], t1 == VMT_STRING || t1 == VMT_DEBUGSTRING);
        return true;
    case SLOT_POP:
        if (t1 == VMT_IMMEDIATE) {
            const int32_t w = VM_StackEntrySize(t2);
            const int32_t k = static_cast<int8_t>(word & 0xFF);
            const int32_t m = static_cast<int8_t>((word >> 8) & 0xFF);
            if (k > 0 && w > 0 && !RotateTop(c, w + 4 * k, w)) return false;
            if (m < 0) {
                PushPlain(c, -4 * m);
                return true;
            }
            return Pop(c, 4 * m);
        }
        if (!Pop(c, effect.pop)) return false;
        if (effect.push > 0) c += kValueCells;
        return true;
    case SLOT_DUP: {
        const int32_t w = VM_StackEntrySize(t1);
        if (w == 0) return true;
        const uint32_t low = word & 0xFFFF;
        if ((word & WORD_UNSIGNED_FLAG) != 0) {
            const int32_t e = static_cast<int32_t>(low & 0x7FF);
            const int32_t d = static_cast<int32_t>((low >> 11) & 0xF);
            if (e + d == 0) return true;
            return RotateTop(c, (e + d) * w, e * w);
        }
        const size_t n = static_cast<size_t>(effect.push / 4);
        if (n > c.size()) return false;
        const size_t from = c.size() - n;
        if (from > 0 && c[from - 1] == kCellValueRest) return false;
        const Cells copy = c.substr(from);
        if (copy.find(kCellWith) != Cells::npos) return false;
        c += copy;
        return true;
    }
    case SLOT_CONV: {
        if (!Pop(c, effect.pop)) return false;
        const uint32_t mode = VM_Mode(word);
        if ((mode & 3) == 0 && (t1 >= VMT_DEBUGSTRING || t2 >= VMT_DEBUGSTRING)) PushPlain(c, effect.push, kCellUnknown);
        else PushResult(c, effect.push, (mode & 3) == 0 && t2 == VMT_STRING);
        return true;
    }
    case SLOT_MUL:
    case SLOT_ADD:
        if (!Pop(c, effect.pop)) return false;
        PushResult(c, effect.push, VM_ArithmeticResultIsString(word));
        return true;
    case SLOT_PUSHENV:
        if (!Pop(c, effect.pop)) return false;
        c += static_cast<char>(kCellWith);
        return true;
    case SLOT_POPENV:
        if (c.empty() || c.back() != kCellWith) return false;
        c.pop_back();
        return true;
    default:
        // Everything else leaves numbers, or a whole value at 16 bytes.
        if (!Pop(c, effect.pop)) return false;
        PushResult(c, effect.push, false);
        return true;
    }
}

enum State : uint8_t { kUnreached, kKnown, kConflict };

class LayoutWalk {
public:
    LayoutWalk(const VMBuffer& buffer, VMStackLayout& layout) : m_buffer(buffer), m_layout(layout)
    {
        // One more state than instructions: the end of the code, which code may run off.
        const size_t n = layout.offsets.size() + 1;
        m_state.assign(n, kUnreached);
        m_at.resize(n);
    }

    void Run(int32_t start)
    {
        Reach(start, Cells());
        while (!m_work.empty()) {
            const int32_t i = m_work.back();
            m_work.pop_back();
            if (i < static_cast<int32_t>(m_layout.offsets.size())) Step(i);
        }
        for (size_t i = 0; i < m_state.size(); ++i) {
            if (m_state[i] != kKnown) continue;
            m_layout.cellStart[i] = static_cast<int32_t>(m_layout.cells.size());
            m_layout.cellCount[i] = static_cast<int32_t>(m_at[i].size());
            m_layout.cells += m_at[i];
        }
    }

private:
    int32_t IndexAt(int64_t target) const
    {
        if (target == m_buffer.m_size) return static_cast<int32_t>(m_layout.offsets.size());
        return target < 0 || target > m_buffer.m_size ? -1 : m_buffer.m_pIndexMap[target / 4];
    }

    void Reach(int32_t i, const Cells& c)
    {
        if (i < 0) return;
        const auto k = static_cast<size_t>(i);
        if (m_state[k] == kUnreached) {
            m_state[k] = kKnown;
            m_at[k] = c;
            m_work.push_back(i);
        } else if (m_state[k] == kKnown && m_at[k] != c) {
            Conflict(i);
        }
    }

    void Conflict(int32_t i)
    {
        if (i < 0 || m_state[static_cast<size_t>(i)] == kConflict) return;
        m_state[static_cast<size_t>(i)] = kConflict;
        m_at[static_cast<size_t>(i)].clear();
        m_work.push_back(i);
    }

    void Step(int32_t i)
    {
        const auto k = static_cast<size_t>(i);
        const int32_t offset = m_layout.offsets[k];
        const uint8_t* at = m_buffer.m_pBuffer + offset;
        const uint32_t word = VM_ReadWord(at);
        const int32_t next = i + 1;
        const int32_t target = IndexAt(VM_BranchTarget(word, offset));
        const uint32_t slot = VM_Slot(word);
        if (slot == SLOT_RET || slot == SLOT_EXIT) return;
        if (slot >= SLOT_MUL && slot <= SLOT_SUB && VM_ArithmeticAlwaysRaises(word)) return;
        const bool known = m_state[k] == kKnown;
        Cells after = m_at[k];
        const bool ok = known && Transfer(word, at + 4, after);
        auto reach = [&](int32_t j, const Cells& c) {
            if (ok) Reach(j, c);
            else Conflict(j);
        };
        switch (slot) {
        case SLOT_BRANCH: return reach(target, after);
        case SLOT_BRANCHTRUE:
        case SLOT_BRANCHFALSE:
        case SLOT_PUSHENV:
            reach(next, after);
            return reach(target, after);
        case SLOT_POPENV:
            reach(next, after);
            // Back to the block's body with its frame still there.
            if (VM_TypeByte(word) != POPENV_DROP_TYPES) {
                if (known) Reach(target, m_at[k]);
                else Conflict(target);
            }
            return;
        default: return reach(next, after);
        }
    }

    const VMBuffer& m_buffer;
    VMStackLayout& m_layout;
    std::vector<uint8_t> m_state;
    std::vector<Cells> m_at;
    std::vector<int32_t> m_work;
};

VMStackLayout* BuildLayout(const VMBuffer& buffer, int32_t startOffset)
{
    auto* layout = new VMStackLayout;
    layout->startOffset = startOffset;
    layout->size = buffer.m_size;
    for (int32_t offset = 0; offset < buffer.m_size;) {
        const uint32_t word = VM_ReadWord(buffer.m_pBuffer + offset);
        const int32_t size = VM_InstructionSize(word);
        layout->offsets.push_back(offset);
        layout->ends.push_back(offset + size);
        layout->pops.push_back(VM_InstructionStackEffect(word, buffer.m_pBuffer + offset + 4).pop);
        offset += size;
    }
    const size_t n = layout->offsets.size() + 1;
    layout->cellStart.assign(n, -1);
    layout->cellCount.assign(n, 0);
    if (startOffset >= 0 && startOffset < buffer.m_size) {
        LayoutWalk walk(buffer, *layout);
        walk.Run(buffer.m_pIndexMap[startOffset / 4]);
    }
    return layout;
}

// The index of the instruction at pc, or of the one ending at pc (suspended); -1 when none.
int32_t InstructionIndex(const VMStackLayout& layout, int32_t pc, bool suspended)
{
    if (!suspended && pc == layout.size) return static_cast<int32_t>(layout.offsets.size());
    const auto& list = suspended ? layout.ends : layout.offsets;
    const auto it = std::lower_bound(list.begin(), list.end(), pc);
    if (it == list.end() || *it != pc) return -1;
    return static_cast<int32_t>(it - list.begin());
}

// The cells before the instruction, for the context's innermost frame.
const VMStackLayout* FrameLayout(VMExecContext* context)
{
    if (context->unwindUncertain || context->pCode == nullptr || context->pBuffer == nullptr ||
        context->pCode->m_pCode != context->pBuffer || context->pFrame == nullptr)
        return nullptr;
    return VM_StackLayoutOf(context->pBuffer, context->pCode->m_startOffset);
}

struct Owned {
    uint8_t* at;
    char kind;
};

void ReleaseAll(const std::vector<Owned>& owned)
{
    for (const Owned& o : owned) {
        if (o.kind == kCellString) {
            RefString_Release(Stack_String(o.at));
            const uint32_t none = 0;
            std::memcpy(o.at, &none, 4);
        } else {
            RValue v = Stack_Value(o.at);
            RValue_Release(&v);
            Stack_SetValue(o.at, Value_Undefined());
        }
    }
}

}  // namespace

const VMStackLayout* VM_StackLayoutOf(VMBuffer* buffer, int32_t startOffset)
{
    if (buffer == nullptr || !buffer->IsPrepared() || buffer->m_damaged) return nullptr;
    for (VMStackLayout* l = buffer->m_pLayouts; l != nullptr; l = l->next)
        if (l->startOffset == startOffset) return l;
    // Planted breakpoints replace instruction words: the walk must see the code's own, so it
    // waits until none is planted in this code.
    for (int32_t offset = 0; offset < buffer->m_size;) {
        const uint8_t* at = buffer->m_pBuffer + offset;
        const uint32_t word = VM_ReadWord(at);
        const int32_t size = VM_InstructionSize(word);
        const uint8_t* condition = nullptr;
        int32_t length = 0;
        if (size > buffer->m_size - offset || VM_FindBreakpoint(at, &condition, &length)) return nullptr;
        offset += size;
    }
    VMStackLayout* layout = BuildLayout(*buffer, startOffset);
    layout->next = buffer->m_pLayouts;
    buffer->m_pLayouts = layout;
    return layout;
}

void VM_FreeStackLayouts(VMBuffer* buffer)
{
    for (VMStackLayout* l = buffer->m_pLayouts; l != nullptr;) {
        VMStackLayout* next = l->next;
        delete l;
        l = next;
    }
    buffer->m_pLayouts = nullptr;
}

const char* VM_StackLayoutAt(const VMStackLayout* layout, int32_t pc, int32_t* length)
{
    if (layout == nullptr) return nullptr;
    const int32_t i = InstructionIndex(*layout, pc, false);
    if (i < 0 || layout->cellStart[static_cast<size_t>(i)] < 0) return nullptr;
    *length = layout->cellCount[static_cast<size_t>(i)];
    return layout->cells.data() + layout->cellStart[static_cast<size_t>(i)];
}

void VM_ReleaseFrameStack(VMExecContext* context, uint8_t* sp, int32_t keepTop)
{
    VM_ReleaseFrameStackAt(context, sp, context->currentPc, keepTop);
}

void VM_ReleaseFrameStackAt(VMExecContext* context, uint8_t* sp, int32_t pc, int32_t keepTop)
{
    int32_t n = 0;
    const char* cells = VM_StackLayoutAt(FrameLayout(context), pc, &n);
    if (cells == nullptr) return;
    uint8_t* const base = reinterpret_cast<uint8_t*>(context->pFrame);
    // Walks down from the top, checking that the layout covers the stack exactly before
    // anything is released.
    std::vector<Owned> owned;
    uint8_t* at = sp;
    int32_t skipped = 0;
    for (int32_t i = n - 1; i >= 0;) {
        const char c = cells[i];
        int32_t size = 4;
        if (c == kCellValue) {
            size = 16;
            i -= 4;
        } else {
            if (c == kCellWith && (size = VM_WithFrameSize(at, base)) < 0) return;
            i -= 1;
        }
        if (base - at < size) return;
        if (skipped < keepTop) {
            skipped += size;
            if (skipped > keepTop) return;
        } else if (c == kCellValue || c == kCellString) {
            owned.push_back({at, c});
        }
        at += size;
    }
    if (skipped != keepTop || at != base) return;
    ReleaseAll(owned);
}

void VM_ReleaseFrameStackOnThrow(VMExecContext* context, int32_t pc, bool suspended, const uint8_t* above)
{
    const VMStackLayout* layout = FrameLayout(context);
    if (layout == nullptr) return;
    const int32_t i = InstructionIndex(*layout, pc, suspended);
    if (i < 0 || i >= static_cast<int32_t>(layout->offsets.size())) return;
    const auto k = static_cast<size_t>(i);
    if (layout->cellStart[k] < 0) return;
    const char* cells = layout->cells.data() + layout->cellStart[k];
    const int32_t n = layout->cellCount[k];
    // The instruction's own operands are its handler's to release.
    const int32_t keep = n - layout->pops[k] / 4;
    if (keep <= 0 || cells[keep - 1] == kCellValueRest) return;
    uint8_t* const base = reinterpret_cast<uint8_t*>(context->pFrame);
    const int64_t room = base - context->pStack;
    // What lies at or beyond the position stays (a catch block goes on from it); the position
    // must fall between two entries of the layout.
    const int64_t from = above != nullptr ? base - above : 0;
    if (from < 0 || from % 4 != 0) return;
    // Walks up from the frame: each cell is 4 bytes, a with-block frame as many as its words
    // say, read from below.
    std::vector<Owned> owned;
    int64_t depth = 0;
    bool between = from == 0;
    for (int32_t j = 0; j < keep; ++j) {
        if (depth == from && (j == 0 || cells[j - 1] != kCellValueRest)) between = true;
        const char c = cells[j];
        int64_t size = 4;
        if (c == kCellWith && (size = VM_WithFrameSizeBelow(base - depth, context->pStack)) < 0) return;
        if (depth + size > room) return;
        if (depth >= from && (c == kCellString || c == kCellValue)) owned.push_back({base - depth - 4, c});
        depth += size;
    }
    if (depth == from) between = true;
    if (!between) return;
    ReleaseAll(owned);
}
