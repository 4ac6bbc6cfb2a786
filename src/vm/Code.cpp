#include "vm/Code.h"

#include <cstring>
#include <vector>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "vm/CallFrame.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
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

// Whether the bytes [offset, offset + length) of the image exist.
bool InImage(int64_t offset, int64_t length)
{
    return offset >= 0 && length >= 0 && offset <= g_chunk.imageSize - length;
}

// Depth walk over the instructions: the most bytes the stack can hold above the start position
// at each instruction, raised along every edge until nothing changes.
class DepthWalk {
public:
    DepthWalk(const VMBuffer& buffer, const std::vector<int32_t>& offsets)
        : m_buffer(buffer), m_offsets(offsets), m_depth(offsets.size(), -1), m_fallDepth(offsets.size(), -1),
          m_raises(offsets.size(), 0)
    {
    }

    void Seed(int32_t index, int32_t depth) { Reach(index, depth); }
    bool Reached(size_t index) const { return m_depth[index] >= 0; }
    // The depth an instruction that no path reaches is entered at: the deepest point reached, or
    // deeper after an instruction that always raises.
    int32_t EntryDepth(size_t index) const { return m_fallDepth[index] > m_max ? m_fallDepth[index] : m_max; }
    int32_t MaxDepth() const { return m_max; }
    const char* Fault() const { return m_fault; }
    int32_t FaultOffset() const { return m_faultOffset; }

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
    void Reach(int32_t index, int64_t depth)
    {
        if (index < 0 || depth <= m_depth[static_cast<size_t>(index)]) return;
        if (depth > kMaxStackDepth) return Fail("the stack depth passes the limit", index);
        if (++m_raises[static_cast<size_t>(index)] > kMaxDepthRaises) return Fail("the stack grows without bound", index);
        m_depth[static_cast<size_t>(index)] = static_cast<int32_t>(depth);
        m_work.push_back(index);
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

    void Step(int32_t i)
    {
        const int32_t offset = m_offsets[static_cast<size_t>(i)];
        const uint8_t* at = m_buffer.m_pBuffer + offset;
        const uint32_t word = VM_ReadWord(at);
        const int64_t depth = m_depth[static_cast<size_t>(i)];
        const VMStackEffect effect = VM_InstructionStackEffect(word, at + 4);
        if (depth < effect.need) return Fail("it takes more off the stack than it put on", i);
        const int64_t after = depth - effect.pop + effect.push;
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
            if (VM_ArithmeticAlwaysRaises(word)) {
                // Nothing runs after it on this path. Code that follows may still be entered
                // otherwise; compiled code takes the missing result as a whole value.
                if (next >= 0) {
                    const int64_t whole = depth - effect.pop + 16;
                    int32_t& fall = m_fallDepth[static_cast<size_t>(next)];
                    if (whole > fall) fall = static_cast<int32_t>(whole > kMaxStackDepth ? kMaxStackDepth : whole);
                }
                return;
            }
            return Reach(next, after);
        case SLOT_BRANCH:
            return Reach(IndexAt(target), after);
        case SLOT_BRANCHTRUE:
        case SLOT_BRANCHFALSE:
        case SLOT_PUSHENV:
            Reach(next, after);
            return Reach(IndexAt(target), after);
        case SLOT_POPENV:
            Reach(next, after);
            // Back to the block's body with its frame still there.
            if (VM_TypeByte(word) != POPENV_DROP_TYPES) Reach(IndexAt(target), depth);
            return;
        default:
            return Reach(next, after);
        }
    }

    const VMBuffer& m_buffer;
    const std::vector<int32_t>& m_offsets;
    std::vector<int32_t> m_depth;
    std::vector<int32_t> m_fallDepth;  // after an instruction that always raises, by the next index
    std::vector<uint8_t> m_raises;
    std::vector<int32_t> m_work;
    int32_t m_max = 0;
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
// or a specialised one for the most frequent forms of pop, conversion and call.
VMOpHandler ChooseHandler(uint32_t word, const uint8_t* operand)
{
    const uint32_t slot = VM_Slot(word);
    if (slot == SLOT_POP && VM_Type1(word) == VMT_VARIABLE && VM_Type2(word) == VMT_VARIABLE &&
        VM_Immediate(word) == TARGET_LOCAL && VM_HasOperand(word))
        return VM_PopToLocal;
    if (slot == SLOT_CONV && (word & 0x0F00u) == 0 && VM_TypeByte(word) == 0x52) return VM_ConvIntToVar;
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
    VM_ForgetCallee(this);
    QV_FREE(m_pHandlers);
    QV_FREE(m_pIndexMap);
    QV_FREE(m_pFused);
    QV_FREE(m_pChains);
    QV_FREE(m_pNextPc);
    QV_FREE(m_pLoopOps);
    QV_FREE(m_pLabels);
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
        m_pHandlers[i] = ChooseHandler(VM_ReadWord(at), at + 4);
    }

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
        DepthWalk walk(*this, offsets);
        walk.Seed(m_pIndexMap[startOffset / 4], 0);
        if (walk.Run()) {
            // Code no branch reaches (a catch block, the other functions of shared bytecode, what
            // follows an instruction that always raises) may still be entered at any depth the
            // code reaches.
            for (int32_t i = 0; i < count; ++i) {
                if (!walk.Reached(static_cast<size_t>(i))) walk.Seed(i, walk.EntryDepth(static_cast<size_t>(i)));
            }
            walk.Run();
        }
        if (walk.Fault() != nullptr) {
            fault = walk.Fault();
            faultOffset = walk.FaultOffset();
        }
        m_maxStackDepth = walk.MaxDepth();
    }
    if (fault == nullptr) {
        VM_ChooseLoopOps(this, offsets.data(), count);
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

void Code_SetCodeChunk(const CodeChunkInfo& chunk)
{
    g_chunk = chunk;
    g_entryCount = 0;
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

CCode::~CCode()
{
    VM_ForgetCallee(this);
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
