/*
 * Turns bytecode into text, one line for each instruction. VM_DisassembleCode feeds the offset
 * answered by VM_DisassembleInstruction back in until the end of the code is reached. Each line is
 * built from left to right: address, offset and raw bytes, then the mnemonic, then what
 * AppendOperand makes of the operand. Names come from the shared table g_names, whose members
 * VM_SetListingNames keeps filled by putting a default in place of each null.
 */
#include "vm/Listing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/HookRegistry.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/GameServices.h"
#include "vm/Instruction.h"

namespace {

const char* DefaultVariableName(const char* codeName, int32_t accessKind, int32_t id)
{
    return Code_Variable_GetName(codeName, accessKind, id);
}
const char* DefaultFunctionName(int32_t index)
{
    const BuiltinFunctionEntry* entry = Code_Function_Entry(index);
    return entry != nullptr ? entry->name : nullptr;
}
// The game data's string table, as the game loader hands it to the interpreter (its texts end
// with a NUL).
const char* DefaultStringText(int32_t index)
{
    const char* text = nullptr;
    int32_t length = 0;
    const auto entry = g_VMGameServices.stringTableEntry;
    // The lookup may not be installed yet, so it is tested first. The length it reports is
    // dropped, because the listing prints the text up to its NUL.
    return entry != nullptr && entry(index, &text, &length) ? text : nullptr;
}
// The debugger's temporary strings live only while it runs an expression, which nothing lists.
const char* DefaultDebugStringText(int32_t) { return nullptr; }

// Being constexpr, this table lets g_names start out filled before any dynamic initialiser runs,
// and it stays the source for later resets.
constexpr VMListingNames kDefaultNames = {DefaultVariableName, DefaultFunctionName, DefaultStringText,
                                          DefaultDebugStringText};
VMListingNames g_names = kDefaultNames;
const HookTable kVMListingNames("VMListingNames", {
    QV_OPTIONAL_HOOK(g_names, variableName, "the listing is a developer's view; the defaults name what the tables know"),
    QV_OPTIONAL_HOOK(g_names, functionName, "the listing is a developer's view; the defaults name what the tables know"),
    QV_OPTIONAL_HOOK(g_names, stringText, "the listing is a developer's view"),
    QV_OPTIONAL_HOOK(g_names, debugStringText, "the listing is a developer's view"),
});

// The count must not exceed the length of the literal, since that many bytes are taken from it.
// The callers here ask for at most 36 - 11 = 25; zero or a negative count appends nothing.
void AppendSpaces(TextBuffer* line, int count)
{
    static const char kSpaces[] = "                                                ";
    if (count > 0) line->Append(kSpaces, count);
}

// A name or table text; an index that its table does not hold has none, and its number keeps
// the line useful.
void AppendTextOrIndex(TextBuffer* line, const char* format, const char* text, int32_t index)
{
    // The format must consume exactly one string, because only the text is passed to it. The
    // number goes out bare, so a string operand without text shows as 12 and not as "12" in
    // quotes.
    if (text != nullptr)
        VM_ListingAppend(line, format, text);
    else
        VM_ListingAppend(line, "%d", index);
}

// The operand column of an instruction whose operand lies whole at operand.
void AppendOperand(TextBuffer* line, uint32_t word, const uint8_t* operand, int32_t offset, const char* codeName)
{
    const uint8_t opcode = VM_Opcode(word);
    // This opcode carries its value in the instruction word itself, so it is answered before the
    // operand bytes are considered.
    if (opcode == OP_PUSHI) {
        VM_ListingAppend(line, "%d", VM_Immediate(word));
        return;
    }
    if (VM_HasOperand(word)) {
        switch (VM_Type1(word)) {
        case VMT_DOUBLE:
            VM_ListingAppend(line, "%f", VM_ReadDouble(operand));
            break;
        case VMT_FLOAT:
            VM_ListingAppend(line, "%f", static_cast<double>(VM_ReadFloat(operand)));
            break;
        case VMT_INT: {
            const int32_t value = VM_ReadInt32(operand);
            const char* name = nullptr;
            // Only call operands below 100000 are built-in indexes. Script calls start at 100000,
            // so 100003 is printed as a number, as is an int operand of any other opcode.
            if (opcode == OP_CALL && value < 100000) name = g_names.functionName(value);
            AppendTextOrIndex(line, "%s", name, value);
            break;
        }
        case VMT_LONG:
            VM_ListingAppend(line, "%lld", static_cast<long long>(VM_ReadInt64(operand)));
            break;
        case VMT_BOOL:
            // Only a stored 1 prints as true; every other value prints as false.
            line->Append(VM_ReadInt32(operand) == 1 ? "true" : "false");
            break;
        case VMT_VARIABLE: {
            const VMVariableRef ref{VM_ReadWord(operand)};
            // Two different gaps are told apart. "$unknown$" means the target is not in the
            // instruction word, so no lookup is tried; "$<unknown variable>$" means the lookup ran
            // and found no name.
            if (ref.TargetInWord()) {
                const char* name = g_names.variableName(codeName, ref.Target(word), ref.Id());
                VM_ListingAppend(line, "$%s$", name != nullptr ? name : "<unknown variable>");
            } else {
                line->Append("$unknown$");
            }
            break;
        }
        case VMT_STRING:
        case VMT_DEBUGSTRING: {
            const int32_t index = VM_ReadInt32(operand);
            const char* text = VM_Type1(word) == VMT_STRING ? g_names.stringText(index) : g_names.debugStringText(index);
            AppendTextOrIndex(line, "\"%s\"", text, index);
            break;
        }
        case VMT_IMMEDIATE:
            VM_ListingAppend(line, "%d", VM_Immediate(word));
            break;
        // An operand of any other type leaves the column empty; its raw bytes are still in the
        // byte column.
        default:
            break;
        }
        return;
    }
    // Reached only without an operand. The target is worked out from the offset of this
    // instruction, not from its address in memory, so it can be matched against the offset column.
    if ((opcode & OPBIT_BRANCH) != 0)
        VM_ListingAppend(line, "0x%08x", static_cast<uint32_t>(VM_BranchTarget(word, offset)));
}

}  // namespace

void VM_SetListingNames(const VMListingNames& names)
{
    // Each null member falls back on its own, so a caller may replace one lookup and leave the
    // rest null. AppendOperand calls the members without testing them and depends on this.
    g_names.variableName = names.variableName != nullptr ? names.variableName : kDefaultNames.variableName;
    g_names.functionName = names.functionName != nullptr ? names.functionName : kDefaultNames.functionName;
    g_names.stringText = names.stringText != nullptr ? names.stringText : kDefaultNames.stringText;
    g_names.debugStringText =
        names.debugStringText != nullptr ? names.debugStringText : kDefaultNames.debugStringText;
}

const VMListingNames& VM_GetListingNames() { return g_names; }

void VM_ResetListingNames() { g_names = kDefaultNames; }

void VM_ListingAppend(TextBuffer* line, const char* format, ...)
{
    char scratch[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    // A negative answer is a formatting error, and the line stays as it was.
    if (n < 0) return;
    // vsnprintf answers the length the whole text would have had. A text of 5000 characters gives
    // n = 5000 while scratch holds 4095 and a NUL, so n is cut to 4095 to keep Append inside the
    // buffer.
    if (n >= static_cast<int>(sizeof scratch)) n = static_cast<int>(sizeof scratch) - 1;
    line->Append(scratch, n);
}

int32_t VM_DisassembleInstruction(TextBuffer* line, const uint8_t* bytecode, int32_t length, int32_t offset,
                                  tagIConsole* console, const char* codeName)
{
    // Null code with a positive length answers that length, which ends the loop of
    // VM_DisassembleCode after one step; a length of zero or less answers 0.
    if (bytecode == nullptr || length <= 0) return length > 0 ? length : 0;
    if (offset < 0 || offset >= length) return length;

    TextBuffer scratch;
    TextBuffer* out = line != nullptr ? line : &scratch;
    // Callers reuse one buffer for many lines, so the previous line must go first.
    out->Clear();

    const uint8_t* at = bytecode + offset;
    // The whole address: on a 64-bit build eight digits would not name the word.
    VM_ListingAppend(out, "[%08llx] %08x : ", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(at)),
                     static_cast<uint32_t>(offset));

    const int32_t available = length - offset;
    uint32_t word = 0;
    // With fewer than 4 bytes left no word can be read. The size then stays 4, and the minimum
    // below limits the byte dump to what is there.
    int32_t size = 4;
    if (available >= 4) {
        word = VM_ReadWord(at);
        size = VM_InstructionSize(word);
    }
    const int32_t printed = size < available ? size : available;
    for (int32_t i = 0; i < printed; ++i) VM_ListingAppend(out, "%02x", at[i]);
    // The prefix counts as a fixed 11 whatever the width of the address. A 4-byte instruction
    // gives 11 + 8 = 19 and gets 17 blanks; an 8-byte one gives 27 and gets 9, so their mnemonics
    // line up.
    int counter = 11 + 2 * printed;
    if (counter < 36) AppendSpaces(out, 36 - counter);
    counter = 36;

    int32_t next = offset + size;
    if (available < 4) {
        out->Append("<truncated instruction>");
        next = length;
    } else {
        const uint8_t opcode = VM_Opcode(word);
        char mnemonic[64];
        VM_FormatMnemonic(word, mnemonic, sizeof mnemonic);
        out->Append(mnemonic);
        // Every suffix counts two columns, also the empty one of types 10 to 14.
        counter += static_cast<int>(std::strlen(VM_OpcodeName(opcode, word))) + 2 * VM_TypeSuffixCount(opcode);
        // A four-letter name with one suffix gives 36 + 4 + 2 = 42 and gets 4 blanks. At 46 or
        // more the operand follows directly.
        if (counter < 46) AppendSpaces(out, 46 - counter);
        // The word is complete but its operand runs past the end, so the operand is not read and
        // the answer becomes length.
        if (size > available) {
            out->Append("<truncated operand>");
            next = length;
        } else {
            AppendOperand(out, word, at + 4, offset, codeName);
        }
    }
    out->Append("\n", 1);
    // The line goes through "%s" because listed strings may contain percent signs, which must not
    // be taken as format directives.
    if (console != nullptr) console->Output("%s", out->c_str());
    return next;
}

// One buffer serves all lines. The loop relies on each answer being greater than the offset passed
// in; a truncated instruction answers length and so ends it.
void VM_DisassembleCode(const char* name, const uint8_t* bytecode, int32_t length, tagIConsole* console)
{
    TextBuffer line;
    int32_t offset = 0;
    while (offset < length) offset = VM_DisassembleInstruction(&line, bytecode, length, offset, console, name);
}
