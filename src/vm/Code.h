// Code objects and code buffers. Every piece of compiled game code (a script body, an event, a
// creation code, a global initialiser, a timeline moment) runs as one CCode made from one entry
// of the game data's code chunk. Its VMBuffer points at the entry's bytecode inside the loaded
// game data; before its first run the buffer is prepared: one handler per instruction and a map
// from word offsets to instruction indices, so that the prepared loop never decodes an opcode.
// Preparation also checks the bytecode, so that damaged code is refused instead of run.
#pragma once

#include <cstdint>

#include "vm/Instruction.h"

class CCode;
class KXObjectBase;
struct BuiltinVariable;
class VMBuffer;
struct RValue;

// Code flags (bits 13-15 of a newer code entry's argument field).
constexpr uint32_t CODE_FLAG_ARGUMENTS_OBJECT = 1;  // a call as a function object builds an arguments object
constexpr uint32_t CODE_FLAG_KEEP_LOCALS = 2;       // the locals object of such a call survives it
constexpr uint32_t CODE_FLAG_NO_LOCALS = 4;         // a script call runs without a locals object

// How a callee's code runs as to its locals object.
enum VMLocalsMode : int32_t {
    kLocalsOwn = 0,             // its own, made for the call, unless the caller gives one
    kLocalsUnlessDebugged = 1,  // none when none is given and no debugger looks at the frames:
                                // nothing the code runs could see one (VMBuffer::m_localsFree)
    kLocalsNever = 2,           // none: the code's flag says so
};

// What a call needs of the callee's prepared code, taken from the code and its buffer once.
struct VMCallee {
    CCode* code;
    VMBuffer* buffer;
    int32_t startOffset;
    int32_t startIndex;
    int32_t numArguments;
    VMLocalsMode localsMode;
    // Bytes the call needs below the stack pointer: the frame, the deepest point, the headroom;
    // as wide as a pointer, so that it is taken off a distance on the stack as it stands.
    int64_t room;
};

// The first bytes of a call frame (VMCallFrame's tag to argumentBytes, which it lays out the same).
struct VMFrameHead {
    uint32_t tag;
    int32_t savedPc;
    int32_t savedNextIndex;
    int32_t argumentBytes;
};

// What a script call by table index last led to, kept at its instruction: it counts while
// g_VMCalleeEpoch is what it was when learnt (see VM_ForgetCallees), and it was learnt only for
// a callee given at least its declared arguments by the call's count, with no trace and no
// profiler on; its callee's locals mode is kLocalsNever or kLocalsOwn, whether it goes without
// locals under the debug server as it stood then.
struct VMCallSite {
    VMCallee callee;
    uint64_t epoch;  // 0: nothing learnt
    // The head of the frame every call from the site pushes, written as it stands; its
    // argumentBytes are 16 * the call's argument count (the arguments need no shift).
    VMFrameHead head;
};

// What a fused sequence needs, decoded once at preparation: the constant, the local slots, the
// operations, where execution goes on after the sequence and where its branch leads.
struct VMFusedOp {
    union {
        struct {
            union {
                struct {
                    double constant;
                    union {
                        double bound;        // the constant a local changed and stored is then compared with
                        uint64_t cellEpoch;  // a self variable's: g_VariableCellEpoch when cell was found
                    };
                };
                // An element sequence's (which takes no constant): the byte offsets among the
                // locals' cells of its slots third, local, second and store, when highestSlot
                // is below INT32_MAX.
                struct {
                    int32_t thirdCell;
                    int32_t localCell;
                    int32_t secondCell;
                    int32_t storeCell;
                };
            };
            int32_t local;        // the slot of the local read
            int32_t second;       // the slot of the second local read, when two are
            int32_t store;        // the slot of the local written
            int32_t third;        // the slot of the local combined with an element read, when one is
            int32_t nextIndex;    // the instruction after the sequence
            int32_t nextPc;
            union {
                struct {
                    int32_t targetIndex;  // the branch target
                    int32_t targetPc;
                };
                KXObjectBase* cellOwner;  // a self variable's: the self whose cell is kept
            };
            union {
                uint32_t compare;     // the comparison kind
                // An element sequence's: the highest local slot it names, so that one test finds
                // them all among the slots; INT32_MAX when its index is an argument's.
                int32_t highestSlot;
            };
            uint8_t op;           // the arithmetic slot (the outer one of two)
            uint8_t op2;          // the inner arithmetic slot, when two are
            bool argument;        // the first read is of an argument, not a local
            union {
                bool branchIfTrue;
                bool readsOn;     // a built-in variable read's: the next one reads through the same local
                bool updatesOn;   // a built-in variable write's or update's: an update through the same local follows
            };
            union {
                struct VMArithChain* chain;  // the arithmetic chain it runs, in VMBuffer::m_pChains
                RValue* cell;                // a self variable's cell in cellOwner's property map
                const BuiltinVariable* builtin;  // a built-in variable's slot (Variable_BuiltIn_Slot)
            };
        };
        VMCallSite call;  // a script call's (kLoopCallScript)
    };
};
static_assert(sizeof(VMFusedOp) == 64, "a fused op is indexed by a shift");

// A chain of real arithmetic over locals and constants, worked out at preparation from a run of
// pushes and arithmetic instructions into steps over two values held in registers: what the
// chain has so far, and a term being made before it joins the chain. The steps keep the order
// and grouping of the stack code's operations.
enum VMChainStepKind : uint8_t {
    kChainLoad,        // value = operand (local, then constant)
    kChainLoadConstant,
    kChainAdd,         // value = value op operand: add, sub, mul, div of a local, then of a constant
    kChainSub,
    kChainMul,
    kChainDiv,
    kChainAddConstant,
    kChainSubConstant,
    kChainMulConstant,
    kChainDivConstant,
    kChainTerm,        // term = operand
    kChainTermConstant,
    kChainTermAdd,     // term = term op operand, as above
    kChainTermSub,
    kChainTermMul,
    kChainTermDiv,
    kChainTermAddConstant,
    kChainTermSubConstant,
    kChainTermMulConstant,
    kChainTermDivConstant,
    kChainAddTerm,     // value = value op term
    kChainSubTerm,
    kChainMulTerm,
    kChainDivTerm,
    // value = value op (local op' constant): a term of a local and a constant joined in one step,
    // op the outer of the four and op' the inner one.
    kChainAddLocalAddConstant,
    kChainDivLocalDivConstant = kChainAddLocalAddConstant + 15,
    kChainEnd,
    kChainStepCount
};
struct VMChainStep {
    double constant;
    int32_t offset;  // the byte offset of the local read among the locals' cells
    uint8_t kind;    // VMChainStepKind
};
constexpr int32_t kMaxChainSteps = 16;
constexpr int32_t kMaxChainLocals = 4;
struct VMArithChain {
    VMChainStep steps[kMaxChainSteps];
    // The locals it reads and the one it stores into (repeated to fill the four), as byte offsets
    // among the locals' cells: all must hold reals for the chain to run; checkedMax is the highest
    // slot of them.
    int32_t checked[kMaxChainLocals];
    int32_t checkedMax;
};

class VMBuffer {
public:
    // owned: the bytecode came from the memory manager and goes back with the buffer (bytecode
    // inside the loaded game data is never owned).
    VMBuffer(const uint8_t* bytecode, int32_t length, int32_t locals, int32_t arguments, bool owned);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Builds the handler array and the index map on the first call and checks the code: every
    // operand inside the bytecode, every branch target an instruction start or the end, the start
    // offset an instruction start or the end, and a bounded stack depth (m_maxStackDepth) from
    // every place the code can be entered at: the start offset and the start of every other code
    // entry that shares the bytecode (each with an empty stack), and the handlers of its try
    // statements. Damaged code is logged to DebugConsole once and answers false now and on every
    // later call.
    bool Prepare(int32_t startOffset, const char* codeName);
    bool IsPrepared() const { return m_pHandlers != nullptr; }
    // Whether an exception may land at the offset with the depth preparation worked out: a
    // handler target of a try statement the walk followed.
    bool KnowsHandlerTarget(int32_t offset) const;
    // From now on every instruction of the buffer checks the stack before it runs (a handler
    // the walk could not follow may be entered).
    void CheckEveryInstruction();

    int32_t m_size;               // bytecode length; execution ends when pc reaches it
    int32_t m_numLocals;          // the entry's 16-bit locals field
    int32_t m_numArguments;       // the entry's 16-bit argument-and-flags field
    const uint8_t* m_pBuffer;     // the first instruction word
    VMOpHandler* m_pHandlers = nullptr;  // one per instruction and a spare entry; null until prepared
    int32_t* m_pIndexMap = nullptr;      // length / 4 + 1 entries; null until prepared
    VMFusedOp* m_pFused = nullptr;       // one per instruction when any is fused, else null
    VMArithChain* m_pChains = nullptr;   // the fused arithmetic chains, null when there are none
    int32_t* m_pNextPc = nullptr;        // per instruction, where the next one starts; null for damaged code
    uint8_t* m_pLoopOps = nullptr;       // per instruction, the prepared loop's way of running it (VMLoopOp)
    void** m_pLabels = nullptr;          // the prepared loop's label per instruction and for the end; its own
    void** m_pRetiredLabels = nullptr;   // labels of loop ops since changed, kept for the runs that hold them
    // The stack layouts worked out for early ends, per start offset (built on first use).
    struct VMStackLayout* m_pLayouts = nullptr;
    int32_t m_instructionCount = 0;
    // Bytes the code may push beyond the stack position it starts at (its own calls' frames
    // not included: every script call checks for its callee).
    int32_t m_maxStackDepth = 0;
    // Handler targets of the try statements the walk followed, ascending; null when none.
    int32_t* m_pHandlerTargets = nullptr;
    int32_t m_handlerTargetCount = 0;
    bool m_damaged = false;
    // Code whose depth the walk could not decide everywhere: each instruction checks the stack
    // before it runs (VM_CheckStackStep), in both loops.
    bool m_checkEveryInstruction = false;
    bool m_owned;
    // Whether no instruction of the buffer can reach a locals object (1) or some can (0); -1
    // until a script call first asks.
    int8_t m_localsFree = -1;
};

class CCode {
public:
    // Reads the code entry of that index from the code chunk (Code_SetCodeChunk); an index
    // outside the chunk, or an entry that does not lie inside the game data, gives a code object
    // without bytecode. Puts the object at the head of the list of all code objects.
    explicit CCode(int32_t codeEntryIndex);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* m_pNext = nullptr;          // the list of all code objects, newest first
    CCode* m_pPrevious = nullptr;
    int32_t m_kind = 1;
    const char* m_pSourceText = "";    // from the debug-information file
    // Gives the code another buffer (the old one stays the caller's); calls that learnt where
    // they led are forgotten.
    void SetBuffer(VMBuffer* buffer);

    VMBuffer* m_pCode = nullptr;       // null without bytecode; set through SetBuffer once made
    VMBuffer* m_pLineTable = nullptr;  // {offset, position} pairs from the debug-information file
    const char* m_pName = nullptr;     // inside the game data; null when the entry has none
    int32_t m_index;
    int32_t m_startOffset = 0;
    int32_t m_numLocals = 0;
    int32_t m_numArguments = 0;
    uint32_t m_flags = 0;
    KXObjectBase* m_pStatics = nullptr;
};

// The list of all code objects.
struct CodeList {
    CCode* head = nullptr;
    int32_t count = 0;
};
extern CodeList g_CodeList;

// The code chunk as the game loader found it. File offsets (entries, names) count from the
// start of the loaded image; everything is checked against the image's size.
struct CodeChunkInfo {
    const uint8_t* image = nullptr;  // the loaded game data
    int64_t imageSize = 0;
    const uint8_t* body = nullptr;   // the code chunk's body: a u32 count, then the entries' file offsets
    int64_t bodySize = 0;
    int32_t bytecodeVersion = 0;     // 15 and above: the newer entry layout
};
// Names the code chunk; a null body means the game data has none. A count that the body cannot
// hold is cut to the offsets it does hold.
void Code_SetCodeChunk(const CodeChunkInfo& chunk);
const CodeChunkInfo& Code_GetCodeChunk();
int32_t Code_EntryCount();

// The code table of room and instance creation codes; entries may be null.
// Appends a new code object for the entry index (a null entry for -1 or without a code chunk)
// and answers its position.
int32_t Code_Add(int32_t codeEntryIndex);
// The entry, or null at or past the table's length.
CCode* Code_Get(int32_t tableIndex);
// Deletes the table's code objects and empties it.
void Code_FreeTable();
