#include "vm/Code.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "vm/CallFrame.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/BuiltinTable.h"
#include "vm/Handlers.h"
#include "vm/PreparedLoop.h"
#include "vm/StackEffect.h"
#include "vm/StackLayout.h"

CodeList g_CodeList;

namespace {

CodeChunkInfo g_chunk;
int32_t g_entryCount = 0;

struct CodeTable {
    CCode** entries = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
};
CodeTable g_table;

// Damaged or hostile code must not make the walk slow or the stack huge.
constexpr int32_t kMaxStackDepth = 8 * 1024 * 1024;
constexpr uint8_t kMaxDepthRaises = 64;

uint32_t ReadU32(const uint8_t* at)
{
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
uint16_t ReadU16(const uint8_t* at)
{
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

// A text of the image at a file offset, or null when it does not end inside the image.
const char* ImageText(uint32_t offset)
{
    if (offset == 0 || offset >= static_cast<uint64_t>(g_chunk.imageSize)) return nullptr;
    const void* end = std::memchr(g_chunk.image + offset, 0, static_cast<size_t>(g_chunk.imageSize - offset));
    return end != nullptr ? reinterpret_cast<const char*>(g_chunk.image + offset) : nullptr;
}

// The start offsets of the code entries of the code chunk, by the bytecode they run: a parent
// and its child entries (the functions a script file declares) share one bytecode, each
// starting at its own offset. Worked out once per code chunk, on first use.
struct SharedStart {
    const uint8_t* bytecode;
    int32_t start;
    bool operator<(const SharedStart& other) const { return bytecode < other.bytecode; }
};
std::vector<SharedStart> g_sharedStarts;
bool g_sharedStartsMade = false;

std::vector<int32_t> SharedEntryStarts(const uint8_t* bytecode);

// Whether the bytes [offset, offset + length) of the image exist.
bool InImage(int64_t offset, int64_t length)
{
    return offset >= 0 && length >= 0 && offset <= g_chunk.imageSize - length;
}

// Which 4-byte slots near the top of the stack hold a -9 or a -10 that the code pushed there as
// a constant (bit k: the slot k slots below the top). A push or pop whose target comes off the
// stack takes, besides that target, the instance value (-9) or the container and key (-10) that
// compiled code puts beneath it: without following the constants from their push through dup,
// every `inst.x` in a loop would look like growth.
struct TargetMarks {
    uint64_t stackTop = 0;
    uint64_t element = 0;
    bool operator==(const TargetMarks&) const = default;
};

uint64_t ShiftDown(uint64_t m, int64_t slots) { return slots >= 64 ? 0 : m >> slots; }
uint64_t ShiftUp(uint64_t m, int64_t slots) { return slots >= 64 ? 0 : m << slots; }
uint64_t LowSlots(int64_t slots) { return slots >= 64 ? ~uint64_t{0} : (uint64_t{1} << slots) - 1; }
TargetMarks Join(const TargetMarks& a, const TargetMarks& b) { return {a.stackTop & b.stackTop, a.element & b.element}; }

// An int32 constant that the instruction pushes as a 4-byte slot.
bool PushedInt(uint32_t word, const uint8_t* operand, int32_t* value)
{
    const uint32_t slot = VM_Slot(word);
    if (slot == SLOT_PUSHIMMEDIATE || (slot == SLOT_PUSH && VM_Type1(word) == VMT_IMMEDIATE)) {
        *value = VM_Immediate(word);
        return true;
    }
    if (slot == SLOT_PUSH && VM_Type1(word) == VMT_INT && VM_HasOperand(word)) {
        *value = VM_ReadInt32(operand);
        return true;
    }
    return false;
}

// The marks after the instruction, as it leaves the stack for the next one.
TargetMarks MarksAfter(uint32_t word, const uint8_t* operand, const VMStackEffect& effect, const TargetMarks& in)
{
    const uint32_t slot = VM_Slot(word);
    auto moved = [&](const TargetMarks& m) {
        return TargetMarks{ShiftUp(ShiftDown(m.stackTop, effect.pop / 4), effect.push / 4),
                           ShiftUp(ShiftDown(m.element, effect.pop / 4), effect.push / 4)};
    };
    int32_t constant = 0;
    if (PushedInt(word, operand, &constant)) {
        TargetMarks out = moved(in);
        if (constant == TARGET_STACKTOP) out.stackTop |= 1;
        if (constant == TARGET_ELEMENT) out.element |= 1;
        return out;
    }
    switch (slot) {
    case SLOT_DUP:
        if ((word & WORD_UNSIGNED_FLAG) != 0) {
            // A swap: what it moves is no longer known.
            const uint64_t keep = ~LowSlots(effect.need / 4);
            return {in.stackTop & keep, in.element & keep};
        } else {
            const int64_t copied = effect.push / 4;
            return {ShiftUp(in.stackTop, copied) | (in.stackTop & LowSlots(copied)),
                    ShiftUp(in.element, copied) | (in.element & LowSlots(copied))};
        }
    case SLOT_POP:
        if (VM_Type1(word) == VMT_IMMEDIATE) {
            // A slot move: the slots it turns round are no longer known.
            const uint64_t keep = ~LowSlots((effect.need + 3) / 4);
            return moved({in.stackTop & keep, in.element & keep});
        }
        return moved(in);
    case SLOT_PUSHENV:
    case SLOT_POPENV:
        // The with-block frame's size is a bound, not its size.
        return {};
    default:
        return moved(in);
    }
}

// Depth walk over the instructions: the most bytes the stack can hold above the start position
// at each instruction, raised along every edge until nothing changes. Instructions that no
// entry, branch or handler reaches never run and count for nothing.
class DepthWalk {
public:
    DepthWalk(const VMBuffer& buffer, const std::vector<int32_t>& offsets, const std::vector<uint8_t>& joins, int32_t tryHook)
        : m_buffer(buffer), m_offsets(offsets), m_joins(joins), m_tryHook(tryHook), m_state(offsets.size())
    {
    }

    void Seed(int32_t index, int32_t depth) { Reach(index, depth, TargetMarks{}); }
    int32_t MaxDepth() const { return m_max; }
    const char* Fault() const { return m_fault; }
    int32_t FaultOffset() const { return m_faultOffset; }
    // A try statement whose handlers the walk could not find: they may be entered at a depth it
    // does not know.
    bool Undecided() const { return m_undecided; }
    const std::vector<int32_t>& HandlerTargets() const { return m_handlerTargets; }

    bool Run()
    {
        while (!m_work.empty() && m_fault == nullptr) {
            const int32_t i = m_work.back();
            m_work.pop_back();
            Step(i);
        }
        return m_fault == nullptr;
    }

private:
    struct State {
        int32_t depth = -1;  // -1: not reached
        uint8_t raises = 0;
        TargetMarks marks{};
    };

    void Reach(int32_t index, int64_t depth, const TargetMarks& marks)
    {
        if (index < 0) return;
        State& s = m_state[static_cast<size_t>(index)];
        if (depth > kMaxStackDepth) return Fail("the stack depth passes the limit", index);
        if (s.depth < 0) {
            s.depth = static_cast<int32_t>(depth);
            s.marks = marks;
            m_work.push_back(index);
            return;
        }
        bool changed = false;
        // A constant counts only where every path into the instruction put it there.
        const TargetMarks joined = Join(s.marks, marks);
        if (!(joined == s.marks)) {
            s.marks = joined;
            changed = true;
        }
        if (depth > s.depth) {
            if (++s.raises > kMaxDepthRaises) return Fail("the stack grows without bound", index);
            s.depth = static_cast<int32_t>(depth);
            changed = true;
        }
        if (changed) m_work.push_back(index);
    }

    void Fail(const char* text, int32_t index)
    {
        if (m_fault != nullptr) return;
        m_fault = text;
        m_faultOffset = m_offsets[static_cast<size_t>(index)];
    }

    // Index of the instruction at a target offset; -1 at the end of the code.
    int32_t IndexAt(int64_t target) const
    {
        return target >= m_buffer.m_size ? -1 : m_buffer.m_pIndexMap[target / 4];
    }

    // The constant of an argument that compiled code pushes as a number and makes a whole value
    // right away, ending at instruction i; false for anything else.
    bool ConstantArgument(int32_t i, int32_t* value) const
    {
        if (i < 1) return false;
        const uint8_t* conv = m_buffer.m_pBuffer + m_offsets[static_cast<size_t>(i)];
        const uint8_t* push = m_buffer.m_pBuffer + m_offsets[static_cast<size_t>(i) - 1];
        const uint32_t word = VM_ReadWord(conv);
        if (VM_Slot(word) != SLOT_CONV || VM_Type2(word) != VMT_VARIABLE) return false;
        return PushedInt(VM_ReadWord(push), push + 4, value);
    }

    // The try statement's hook, called with the catch and the finally offsets: each handler is
    // entered with the stack the try began with and the thrown value on it.
    void HandlersOfTry(int32_t i, int64_t depth)
    {
        // The two arguments, made right before the call with no way into their middle.
        int32_t catchTarget = -1, finallyTarget = -1;
        const bool straight = i >= 4 && !m_joins[static_cast<size_t>(i)] && !m_joins[static_cast<size_t>(i) - 1] &&
                              !m_joins[static_cast<size_t>(i) - 2] && !m_joins[static_cast<size_t>(i) - 3];
        if (!straight || !ConstantArgument(i - 1, &catchTarget) || !ConstantArgument(i - 3, &finallyTarget)) {
            m_undecided = true;
            return;
        }
        for (const int32_t target : {catchTarget, finallyTarget}) {
            // A target that is no instruction is dropped when the hook runs.
            if (target < 0 || target >= m_buffer.m_size || target % 4 != 0) continue;
            const int32_t index = m_buffer.m_pIndexMap[target / 4];
            if (m_offsets[static_cast<size_t>(index)] != target) continue;
            m_handlerTargets.push_back(target);
            Reach(index, depth - 32 + 16, TargetMarks{});
        }
    }

    void Step(int32_t i)
    {
        const int32_t offset = m_offsets[static_cast<size_t>(i)];
        const uint8_t* at = m_buffer.m_pBuffer + offset;
        const uint32_t word = VM_ReadWord(at);
        const State state = m_state[static_cast<size_t>(i)];
        const int64_t depth = state.depth;
        int32_t stackTarget = 0;
        const int32_t position = VM_StackTargetPosition(word, at + 4);
        if (position >= 0 && position % 4 == 0 && position / 4 < 64) {
            const uint64_t bit = uint64_t{1} << (position / 4);
            if ((state.marks.stackTop & bit) != 0) stackTarget = TARGET_STACKTOP;
            else if ((state.marks.element & bit) != 0) stackTarget = TARGET_ELEMENT;
        }
        const VMStackEffect effect = VM_InstructionStackEffect(word, at + 4, stackTarget);
        if (depth < effect.need) return Fail("it takes more off the stack than it put on", i);
        const int64_t after = depth - effect.pop + effect.push;
        const TargetMarks marks = MarksAfter(word, at + 4, effect, state.marks);
        if (after > m_max) m_max = static_cast<int32_t>(after > kMaxStackDepth ? kMaxStackDepth : after);
        if (depth > m_max) m_max = static_cast<int32_t>(depth);
        const int32_t next = i + 1 < static_cast<int32_t>(m_offsets.size()) ? i + 1 : -1;
        const int64_t target = VM_BranchTarget(word, offset);
        switch (VM_Slot(word)) {
        case SLOT_RET:
        case SLOT_EXIT:
            return;
        case SLOT_MUL:
        case SLOT_DIV:
        case SLOT_REM:
        case SLOT_MOD:
        case SLOT_ADD:
        case SLOT_SUB:
            // Nothing runs after one that always raises on this path.
            if (VM_ArithmeticAlwaysRaises(word)) return;
            return Reach(next, after, marks);
        case SLOT_CALL:
            if (m_tryHook >= 0 && VM_Type1(word) == VMT_INT && VM_HasOperand(word) && VM_ReadInt32(at + 4) == m_tryHook &&
                VM_ImmediateUnsigned(word) == 2)
                HandlersOfTry(i, depth);
            return Reach(next, after, marks);
        case SLOT_BRANCH:
            return Reach(IndexAt(target), after, marks);
        case SLOT_BRANCHTRUE:
        case SLOT_BRANCHFALSE:
        case SLOT_PUSHENV:
            Reach(next, after, marks);
            return Reach(IndexAt(target), after, marks);
        case SLOT_POPENV:
            Reach(next, after, marks);
            // Back to the block's body with its frame still there.
            if (VM_TypeByte(word) != POPENV_DROP_TYPES) Reach(IndexAt(target), depth, state.marks);
            return;
        default:
            return Reach(next, after, marks);
        }
    }

    const VMBuffer& m_buffer;
    const std::vector<int32_t>& m_offsets;
    const std::vector<uint8_t>& m_joins;  // per instruction: entered other than from the one before
    int32_t m_tryHook;
    std::vector<State> m_state;
    std::vector<int32_t> m_work;
    std::vector<int32_t> m_handlerTargets;
    int32_t m_max = 0;
    bool m_undecided = false;
    const char* m_fault = nullptr;
    int32_t m_faultOffset = 0;
};

// Operand bytes that the instruction's handler reads: a word that lacks them would have its
// handler read the next instruction, or past the end of the code.
int32_t OperandBytesRead(uint32_t word)
{
    switch (VM_Slot(word)) {
    case SLOT_PUSH:
        switch (VM_Type1(word)) {
        case VMT_DOUBLE:
        case VMT_LONG: return 8;
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_BOOL:
        case VMT_STRING:
        case VMT_DEBUGSTRING: return 4;
        default: return 0;
        }
    case SLOT_PUSHLOCAL:
    case SLOT_PUSHGLOBAL:
    case SLOT_PUSHBUILTIN: return 4;
    default: return 0;
    }
}

bool IsBranchSlot(uint32_t word)
{
    switch (VM_Slot(word)) {
    case SLOT_BRANCH:
    case SLOT_BRANCHTRUE:
    case SLOT_BRANCHFALSE:
    case SLOT_PUSHENV:
        return true;
    case SLOT_POPENV:
        return VM_TypeByte(word) != POPENV_DROP_TYPES;
    default:
        return false;
    }
}

// The handler that the prepared loop calls for the instruction: the general one of its slot,
// or a specialised one for the most frequent forms of pop, conversion and call, and for built-in
// variables read and written through an instance id or of self or other (with the test that
// follows such a read; following: the next three instructions, null past the last).
VMOpHandler ChooseHandler(uint32_t word, const uint8_t* operand, const uint8_t* const* following)
{
    const uint32_t slot = VM_Slot(word);
    if (slot == SLOT_POP && VM_Type1(word) == VMT_VARIABLE && VM_Type2(word) == VMT_VARIABLE &&
        VM_Immediate(word) == TARGET_LOCAL && VM_HasOperand(word))
        return VM_PopToLocal;
    if (slot == SLOT_CONV && (word & 0x0F00u) == 0 && VM_TypeByte(word) == 0x52) return VM_ConvIntToVar;
    if (VM_IsStackTopBuiltin(word, operand)) return slot == SLOT_PUSH ? VM_PushStackTopBuiltin : VM_PopStackTopBuiltin;
    if (VM_IsOwnBuiltin(word, operand)) {
        if (slot == SLOT_POP) return VM_PopOwnBuiltin;
        if (following[2] != nullptr && VM_IsConstantTest(following[0], following[1], following[2])) return VM_PushOwnBuiltinTest;
        return VM_PushOwnBuiltin;
    }
    if (slot == SLOT_CALL && VM_Type1(word) == VMT_INT && VM_HasOperand(word)) {
        const int32_t index = VM_ReadInt32(operand);
        if (index < 100000) return VM_CallBuiltinDirect;
        if (index > 500000 || index == 499999) return VM_GetHandlerTable()[SLOT_CALL];
        return VM_CallScriptDirect;
    }
    return VM_GetHandlerTable()[slot];
}

}  // namespace

VMBuffer::VMBuffer(const uint8_t* bytecode, int32_t length, int32_t locals, int32_t arguments, bool owned)
    : m_size(length < 0 ? 0 : length), m_numLocals(locals), m_numArguments(arguments), m_pBuffer(bytecode), m_owned(owned)
{
}

VMBuffer::~VMBuffer()
{
    VM_ForgetCallees();
    QV_FREE(m_pHandlers);
    QV_FREE(m_pIndexMap);
    QV_FREE(m_pFused);
    QV_FREE(m_pChains);
    QV_FREE(m_pNextPc);
    QV_FREE(m_pLoopOps);
    QV_FREE(m_pLabels);
    QV_FREE(m_pRetiredLabels);
    QV_FREE(m_pHandlerTargets);
    VM_FreeStackLayouts(this);
    if (m_owned) QV_FREE(const_cast<uint8_t*>(m_pBuffer));
}

bool VMBuffer::Prepare(int32_t startOffset, const char* codeName)
{
    if (m_pHandlers != nullptr) return !m_damaged;
    // The debugger's break words are not the code's own: the walk sees the words they stand for.
    struct BreakWordsOut {
        const bool planted = VM_BreakWordsPlanted();
        BreakWordsOut()
        {
            if (planted) VM_RestoreBreakpointWords();
        }
        ~BreakWordsOut()
        {
            if (planted) VM_RestoreAllBreakpoints();
        }
        BreakWordsOut(const BreakWordsOut&) = delete;
        BreakWordsOut& operator=(const BreakWordsOut&) = delete;
    } breakWordsOut;

    // Count the instructions; one whose word or operand the end cuts off ends the walk.
    const char* fault = nullptr;
    int32_t faultOffset = 0;
    std::vector<int32_t> offsets;
    for (int32_t offset = 0; offset < m_size;) {
        if (m_size - offset < 4 || VM_InstructionSize(VM_ReadWord(m_pBuffer + offset)) > m_size - offset) {
            fault = "an instruction runs past the end of the code";
            faultOffset = offset;
            break;
        }
        if (VM_OperandSize(VM_ReadWord(m_pBuffer + offset)) < OperandBytesRead(VM_ReadWord(m_pBuffer + offset))) {
            fault = "an instruction lacks the operand it reads";
            faultOffset = offset;
            break;
        }
        offsets.push_back(offset);
        offset += VM_InstructionSize(VM_ReadWord(m_pBuffer + offset));
    }
    const int32_t count = static_cast<int32_t>(offsets.size());
    m_instructionCount = count;
    m_pHandlers = static_cast<VMOpHandler*>(QV_ALLOC(sizeof(VMOpHandler) * (static_cast<size_t>(count) + 1), true));
    m_pIndexMap = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * (static_cast<size_t>(m_size) / 4 + 1), true));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* at = m_pBuffer + offsets[static_cast<size_t>(i)];
        m_pIndexMap[offsets[static_cast<size_t>(i)] / 4] = i;
        // The three instructions after it, where there are as many.
        const uint8_t* following[3] = {};
        for (int32_t k = 0; k < 3 && i + 1 + k < count; ++k) following[k] = m_pBuffer + offsets[static_cast<size_t>(i + 1 + k)];
        m_pHandlers[i] = ChooseHandler(VM_ReadWord(at), at + 4, following);
    }
    // The end of the code, where a branch, a start or a return may lead, is the index past the
    // last instruction (code whose instructions do not end there is damaged below).
    if (m_size % 4 == 0) m_pIndexMap[m_size / 4] = count;

    auto isStart = [&](int64_t target) {
        if (target == m_size) return true;
        if (target < 0 || target > m_size || target % 4 != 0 || fault != nullptr) return false;
        return offsets[static_cast<size_t>(m_pIndexMap[target / 4])] == target;
    };
    for (int32_t i = 0; i < count && fault == nullptr; ++i) {
        const int32_t offset = offsets[static_cast<size_t>(i)];
        const uint32_t word = VM_ReadWord(m_pBuffer + offset);
        if (IsBranchSlot(word) && !isStart(VM_BranchTarget(word, offset))) {
            fault = "a branch leads outside the instructions";
            faultOffset = offset;
        }
    }
    if (fault == nullptr && !isStart(startOffset)) {
        fault = "the start offset is no instruction";
        faultOffset = startOffset;
    }
    if (fault == nullptr && startOffset < m_size) {
        // Every place the code is entered at other than from the instruction before it.
        std::vector<uint8_t> joins(static_cast<size_t>(count), 0);
        std::vector<int32_t> seeds = SharedEntryStarts(m_pBuffer);
        seeds.push_back(startOffset);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t offset = offsets[static_cast<size_t>(i)];
            const uint32_t word = VM_ReadWord(m_pBuffer + offset);
            const int64_t target = VM_BranchTarget(word, offset);
            if (IsBranchSlot(word) && target < m_size) joins[static_cast<size_t>(m_pIndexMap[target / 4])] = 1;
        }
        int32_t tryHook = -1;
        if (!Code_Function_Find("@@try_hook@@", &tryHook)) tryHook = -1;
        DepthWalk walk(*this, offsets, joins, tryHook);
        for (const int32_t seed : seeds) {
            if (seed >= m_size || !isStart(seed)) continue;
            joins[static_cast<size_t>(m_pIndexMap[seed / 4])] = 1;
            walk.Seed(m_pIndexMap[seed / 4], 0);
        }
        walk.Run();
        if (walk.Fault() != nullptr) {
            fault = walk.Fault();
            faultOffset = walk.FaultOffset();
        }
        m_maxStackDepth = walk.MaxDepth();
        m_checkEveryInstruction = walk.Undecided();
        std::vector<int32_t> targets = walk.HandlerTargets();
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        if (!targets.empty()) {
            m_handlerTargetCount = static_cast<int32_t>(targets.size());
            m_pHandlerTargets = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * targets.size(), false));
            std::memcpy(m_pHandlerTargets, targets.data(), sizeof(int32_t) * targets.size());
        }
    }
    if (fault == nullptr) {
        if (m_checkEveryInstruction) {
            m_pLoopOps = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(count) + 1, false));
            std::memset(m_pLoopOps, kLoopCheckedStep, static_cast<size_t>(count) + 1);
        } else {
            VM_ChooseLoopOps(this, offsets.data(), count);
        }
        m_pNextPc = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * (static_cast<size_t>(count) + 1), true));
        for (int32_t i = 0; i < count; ++i) m_pNextPc[i] = i + 1 < count ? offsets[static_cast<size_t>(i) + 1] : m_size;
    }
    if (fault != nullptr) {
        m_damaged = true;
        DebugConsole->Output("Damaged bytecode in %s at offset %d: %s; the code does not run\n",
                             codeName != nullptr ? codeName : "<unnamed code>", faultOffset, fault);
    }
    return !m_damaged;
}

bool VMBuffer::KnowsHandlerTarget(int32_t offset) const
{
    return std::binary_search(m_pHandlerTargets, m_pHandlerTargets + m_handlerTargetCount, offset);
}

void VMBuffer::CheckEveryInstruction()
{
    if (m_checkEveryInstruction || m_pLoopOps == nullptr) return;
    m_checkEveryInstruction = true;
    std::memset(m_pLoopOps, kLoopCheckedStep, static_cast<size_t>(m_instructionCount) + 1);
    // The prepared loop chooses its labels again at its next reload; a run further out still
    // holds the old table until its own.
    m_pRetiredLabels = m_pLabels;
    m_pLabels = nullptr;
}

namespace {

std::vector<int32_t> SharedEntryStarts(const uint8_t* bytecode)
{
    if (!g_sharedStartsMade) {
        g_sharedStartsMade = true;
        g_sharedStarts.clear();
        if (g_chunk.bytecodeVersion >= 15) {
            for (int32_t i = 0; i < g_entryCount; ++i) {
                const uint32_t entryOffset = ReadU32(g_chunk.body + 4 + 4 * static_cast<int64_t>(i));
                if (!InImage(entryOffset, 20)) continue;
                const uint8_t* entry = g_chunk.image + entryOffset;
                const int64_t at = int64_t{entryOffset} + 12 + static_cast<int32_t>(ReadU32(entry + 12));
                const uint32_t start = ReadU32(entry + 16);
                if (at < 0 || at >= g_chunk.imageSize || start > INT32_MAX) continue;
                g_sharedStarts.push_back({g_chunk.image + at, static_cast<int32_t>(start)});
            }
            std::stable_sort(g_sharedStarts.begin(), g_sharedStarts.end());
        }
    }
    std::vector<int32_t> starts;
    const auto [first, last] = std::equal_range(g_sharedStarts.begin(), g_sharedStarts.end(), SharedStart{bytecode, 0});
    for (auto it = first; it != last; ++it) starts.push_back(it->start);
    return starts;
}

}  // namespace

void Code_SetCodeChunk(const CodeChunkInfo& chunk)
{
    g_chunk = chunk;
    g_entryCount = 0;
    g_sharedStarts.clear();
    g_sharedStartsMade = false;
    if (chunk.body == nullptr || chunk.bodySize < 4) return;
    const int64_t declared = ReadU32(chunk.body);
    const int64_t held = (chunk.bodySize - 4) / 4;
    g_entryCount = static_cast<int32_t>(declared < held ? declared : held);
    if (declared > held)
        DebugConsole->Output("The code chunk names %lld entries but holds %lld\n", static_cast<long long>(declared),
                             static_cast<long long>(held));
}

const CodeChunkInfo& Code_GetCodeChunk() { return g_chunk; }
int32_t Code_EntryCount() { return g_entryCount; }

CCode::CCode(int32_t codeEntryIndex) : m_index(codeEntryIndex)
{
    if (codeEntryIndex >= 0 && codeEntryIndex < g_entryCount) {
        const uint32_t entryOffset = ReadU32(g_chunk.body + 4 + 4 * static_cast<int64_t>(codeEntryIndex));
        const bool newer = g_chunk.bytecodeVersion >= 15;
        if (!InImage(entryOffset, newer ? 20 : 8)) {
            DebugConsole->Output("Code entry %d lies outside the game data; it has no bytecode\n", codeEntryIndex);
        } else {
            const uint8_t* entry = g_chunk.image + entryOffset;
            const uint32_t length = ReadU32(entry + 4);
            const int64_t bytecode =
                newer ? int64_t{entryOffset} + 12 + static_cast<int32_t>(ReadU32(entry + 12)) : int64_t{entryOffset} + 8;
            if (length > INT32_MAX || !InImage(bytecode, length)) {
                DebugConsole->Output("The bytecode of code entry %d lies outside the game data; it has no bytecode\n",
                                     codeEntryIndex);
            } else {
                // The older layout has no such fields; what lies there counts for nothing.
                const bool fields = InImage(entryOffset, 12);
                const uint16_t locals = fields ? ReadU16(entry + 8) : 0;
                const uint16_t arguments = fields ? ReadU16(entry + 10) : 0;
                m_pCode = new VMBuffer(g_chunk.image + bytecode, static_cast<int32_t>(length), locals, arguments, false);
                m_pName = ImageText(ReadU32(entry));
                if (newer) {
                    m_numLocals = locals;
                    m_numArguments = arguments & 0x1FFF;
                    m_flags = arguments >> 13;
                    const uint32_t start = ReadU32(entry + 16);
                    m_startOffset = start > INT32_MAX ? INT32_MAX : static_cast<int32_t>(start);
                }
            }
        }
    }
    if (codeEntryIndex >= 0) {
        const uint8_t* entries = nullptr;
        int32_t lengthBytes = 0;
        if (g_VMGameServices.debugLineTable != nullptr &&
            g_VMGameServices.debugLineTable(codeEntryIndex, &entries, &lengthBytes) && entries != nullptr)
            m_pLineTable = new VMBuffer(entries, lengthBytes, 0, 0, false);
        if (g_VMGameServices.debugSourceText != nullptr) {
            if (const char* text = g_VMGameServices.debugSourceText(codeEntryIndex)) m_pSourceText = text;
        }
    }
    m_pNext = g_CodeList.head;
    if (m_pNext != nullptr) m_pNext->m_pPrevious = this;
    g_CodeList.head = this;
    ++g_CodeList.count;
}

void CCode::SetBuffer(VMBuffer* buffer)
{
    m_pCode = buffer;
    VM_ForgetCallees();
}

CCode::~CCode()
{
    VM_ForgetCallees();
    if (m_pPrevious != nullptr) m_pPrevious->m_pNext = m_pNext;
    else if (g_CodeList.head == this) g_CodeList.head = m_pNext;
    if (m_pNext != nullptr) m_pNext->m_pPrevious = m_pPrevious;
    --g_CodeList.count;
    delete m_pCode;
    delete m_pLineTable;
}

int32_t Code_Add(int32_t codeEntryIndex)
{
    if (g_table.length >= g_table.capacity) {
        int32_t capacity = g_table.capacity == 0 ? g_entryCount : (g_table.capacity * 3 + 1) / 2;
        if (capacity <= g_table.length) capacity = g_table.length + 1;
        MemoryManager::ReAllocRef(g_table.entries, sizeof(CCode*) * static_cast<size_t>(capacity), __FILE__, __LINE__);
        if (g_table.entries == nullptr) return 0;
        g_table.capacity = capacity;
    }
    const bool make = g_chunk.body != nullptr && codeEntryIndex != -1;
    g_table.entries[g_table.length] = make ? new CCode(codeEntryIndex) : nullptr;
    return g_table.length++;
}

CCode* Code_Get(int32_t tableIndex)
{
    return tableIndex >= 0 && tableIndex < g_table.length ? g_table.entries[tableIndex] : nullptr;
}

void Code_FreeTable()
{
    for (int32_t i = 0; i < g_table.length; ++i) delete g_table.entries[i];
    QV_FREE(g_table.entries);
    g_table = CodeTable{};
}
