/*
 * Turns an instruction word into the mnemonic text of a listing. VM_FormatMnemonic takes the
 * opcode byte from the word, looks up its name and appends as many type suffixes as the opcode's
 * class calls for. The names are string literals, so callers never free them, and no state changes
 * between calls.
 */
#include "vm/Instruction.h"

#include <cstdio>

const char* VM_DataTypeSuffix(uint32_t type)
{
    static const char* const kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    // The mask keeps the index inside the 16 entries even for an unmasked type.
    return kSuffix[type & 0xF];
}

const char* VM_BreakOpName(int32_t subOperation)
{
    switch (subOperation) {
    case BREAK_CHKINDEX: return "chkindex";
    case BREAK_PUSHAF: return "pushaf";
    case BREAK_POPAF: return "popaf";
    case BREAK_PUSHAC: return "pushac";
    case BREAK_SETOWNER: return "setowner";
    case BREAK_ISSTATICOK: return "isstaticok";
    case BREAK_SETSTATIC: return "setstatic";
    default: return "break";
    }
}

const char* VM_OpcodeName(uint8_t opcode, uint32_t word)
{
    switch (opcode) {
    case OP_POPV: return "popv";
    case OP_CONV: return "conv";
    case OP_MUL: return "mul";
    case OP_DIV: return "div";
    case OP_REM: return "rem";
    case OP_MOD: return "mod";
    case OP_ADD: return "add";
    case OP_SUB: return "sub";
    case OP_AND: return "and";
    case OP_OR: return "or";
    case OP_XOR: return "xor";
    case OP_NEG: return "neg";
    case OP_NOT: return "not";
    case OP_SHL: return "shl";
    case OP_SHR: return "shr";
    case OP_SET: return "set";
    case OP_POP: return "pop";
    case OP_PUSHV: return "pushv";
    case OP_PUSHI: return "push.i";
    case OP_DUP: return "dup";
    case OP_CALLV:
    case OP_CALL: return "call";
    case OP_RET: return "ret";
    case OP_EXIT: return "exit";
    case OP_POPZ: return "popz";
    case OP_B: return "b";
    case OP_BT: return "bt";
    case OP_BF: return "bf";
    case OP_PUSHENV: return "pushenv";
    case OP_POPENV: return "popenv";
    case OP_PUSH: return "push";
    case OP_PUSHL: return "push.l";
    case OP_PUSHG: return "push.g";
    case OP_PUSHB: return "push.b";
    // Only this case reads word. The immediate is sign-extended, so low bits 0xFFFF become -1 and
    // give "chkindex".
    case OP_BREAK: return VM_BreakOpName(VM_Immediate(word));
    default: return "unknown";
    }
}

int VM_TypeSuffixCount(uint8_t opcode)
{
    const uint8_t opClass = opcode & OPCLASS_MASK;
    // For example, add (0x0C) masks to 0x00 and gets 2, push (0xC0) masks to 0x80 and gets 1, b
    // (0xB6) masks to 0xA0 and gets 0.
    return opClass == OPCLASS_TWO_TYPES ? 2 : opClass == OPCLASS_ONE_TYPE ? 1 : 0;
}

void VM_FormatMnemonic(uint32_t word, char* out, size_t size)
{
    const uint8_t opcode = VM_Opcode(word);
    const int suffixes = VM_TypeSuffixCount(opcode);
    // Type 1 comes first: 0x0C020000 gives "add.i.d". snprintf cuts long text and still terminates
    // it unless size is 0.
    std::snprintf(out, size, "%s%s%s", VM_OpcodeName(opcode, word), suffixes >= 1 ? VM_DataTypeSuffix(VM_Type1(word)) : "",
                  suffixes == 2 ? VM_DataTypeSuffix(VM_Type2(word)) : "");
}
