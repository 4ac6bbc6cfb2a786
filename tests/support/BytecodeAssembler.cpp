/*
 * Turns a textual bytecode listing into code bytes and turns code bytes back into a listing, with
 * one set of name tables serving both directions. Each line is split into tokens; the mnemonic
 * yields candidate shapes, and the first shape whose operands and modifiers fit is encoded and
 * appended. Branches to labels are kept as pending entries and patched once all lines have been
 * read, so a label may stand after its use. Errors are collected per line and do not stop the run.
 * Listing needs the name tables installed through a scope object, because the disassembler's name
 * hooks reach them through one shared pointer.
 */
#include "support/BytecodeAssembler.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <optional>

#include "vm/Instruction.h"

// ---------------------------------------------------------------------------------------------
// Names

int32_t AsmNames::Table::Add(const std::string& name, int32_t id)
{
    // A known name keeps its first id, even when the caller asks for another one now. Code already
    // assembled with the old id therefore stays valid.
    auto known = ids.find(name);
    if (known != ids.end()) return known->second;
    // A negative id asks for the next free number. An explicit id moves the counter past itself:
    // with next at 0, adding "a" as 5 sets next to 6, and "b" with -1 then becomes 6.
    if (id < 0) id = next;
    ids[name] = id;
    // Two names given the same explicit id both resolve to it, but the reverse lookup shows only
    // the one added last.
    names[id] = name;
    if (id >= next) next = id + 1;
    return id;
}

int32_t AsmNames::Table::Find(const std::string& name) const
{
    // -1 can stand for "not registered" because Add does not store a negative id unless next
    // itself is negative.
    auto it = ids.find(name);
    return it == ids.end() ? -1 : it->second;
}

const char* AsmNames::Table::Name(int32_t id) const
{
    // The pointer refers to the string inside the map, so it holds only as long as this table and
    // that entry do, and until the entry is given another name.
    auto it = names.find(id);
    return it == names.end() ? nullptr : it->second.c_str();
}

int32_t AsmNames::Variable(const std::string& name, int32_t id) { return m_variables.Add(name, id); }
int32_t AsmNames::Local(const std::string& name, int32_t id) { return m_locals.Add(name, id); }
int32_t AsmNames::BuiltinVariable(const std::string& name, int32_t id) { return m_builtinVariables.Add(name, id); }
int32_t AsmNames::Function(const std::string& name, int32_t index) { return m_functions.Add(name, index); }

namespace {
// Gives each distinct text one index: a repeated text returns the index of its first entry, a new
// one goes to the end. Indexes already written into code stay right because entries are only
// added, not moved or removed.
int32_t EnterText(std::vector<std::string>& table, const std::string& text)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == text) return static_cast<int32_t>(i);
    table.push_back(text);
    return static_cast<int32_t>(table.size() - 1);
}
const char* TextAt(const std::vector<std::string>& table, int32_t index)
{
    // The sign is tested before the cast; a negative index would otherwise turn into a huge
    // size_t. The pointer is into the table and may go stale when a later text makes the vector
    // grow.
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)].c_str() : nullptr;
}
}  // namespace

int32_t AsmNames::String(const std::string& text) { return EnterText(m_strings, text); }
int32_t AsmNames::DebugString(const std::string& text) { return EnterText(m_debugStrings, text); }
int32_t AsmNames::FindVariable(const std::string& name) const { return m_variables.Find(name); }
int32_t AsmNames::FindLocal(const std::string& name) const { return m_locals.Find(name); }
int32_t AsmNames::FindBuiltinVariable(const std::string& name) const { return m_builtinVariables.Find(name); }
int32_t AsmNames::FindFunction(const std::string& name) const { return m_functions.Find(name); }

const char* AsmNames::VariableName(int32_t accessKind, int32_t id) const
{
    // The id is tested before the access kind: ids below VARREF_TARGET_BIAS are looked up as
    // built-in variables whatever the target is. Above that, local and scope-chain accesses use
    // the locals table and the rest the ordinary one, the same split EncodeShape makes when it
    // assigns ids.
    const char* name = nullptr;
    if (id < VARREF_TARGET_BIAS)
        name = m_builtinVariables.Name(id);
    else if (accessKind == TARGET_LOCAL || accessKind == TARGET_SCOPE_CHAIN)
        name = m_locals.Name(id);
    else
        name = m_variables.Name(id);
    // A variable without a name gets a fixed text, so callers need no null check here, unlike with
    // FunctionName and the string lookups.
    return name != nullptr ? name : "<unknown variable>";
}

const char* AsmNames::FunctionName(int32_t index) const { return m_functions.Name(index); }
const char* AsmNames::StringText(int32_t index) const { return TextAt(m_strings, index); }
const char* AsmNames::DebugStringText(int32_t index) const { return TextAt(m_debugStrings, index); }

namespace {

// The hooks have no parameter through which to pass a table, so the one in use is kept here.
// ListingNamesScope sets and restores it; it does not own the object.
const AsmNames* g_current = nullptr;

const char* HookVariableName(const char*, int32_t accessKind, int32_t id)
{
    return g_current != nullptr ? g_current->VariableName(accessKind, id) : "<unknown variable>";
}
const char* HookFunctionName(int32_t index) { return g_current != nullptr ? g_current->FunctionName(index) : nullptr; }
const char* HookStringText(int32_t index) { return g_current != nullptr ? g_current->StringText(index) : nullptr; }
const char* HookDebugStringText(int32_t index)
{
    return g_current != nullptr ? g_current->DebugStringText(index) : nullptr;
}

}  // namespace

// Installs the hooks for the lifetime of the object. Both the previous hooks and the previous
// table are saved before either is replaced, so scopes can be nested, provided they end in reverse
// order. The names object must outlive the scope, since only its address is kept.
ListingNamesScope::ListingNamesScope(const AsmNames& names)
    : m_savedNames(VM_GetListingNames()), m_savedCurrent(g_current)
{
    g_current = &names;
    VM_SetListingNames({HookVariableName, HookFunctionName, HookStringText, HookDebugStringText});
}

ListingNamesScope::~ListingNamesScope()
{
    // Both halves are put back together: restoring only the hooks would leave an enclosing scope's
    // hooks reading this scope's table.
    g_current = m_savedCurrent;
    VM_SetListingNames(m_savedNames);
}

// ---------------------------------------------------------------------------------------------
// Assembler

namespace {

// A word of a line. The literal flag keeps a quoted text apart from a bare word of the same
// spelling, so that "self" in quotes is an operand and not a target.
struct Token {
    std::string text;
    bool literal = false;  // a "..." string literal (text without the quotes)
};

// Reads a whole decimal or 0x-prefixed number with an optional minus; trailing characters make it
// fail, and out is then left unchanged. Values from 2^63 to 2^64-1 are accepted and wrap, so
// 0xFFFFFFFFFFFFFFFF gives -1. This lets 64-bit patterns be written in hex.
bool ParseInt(std::string_view s, int64_t& out)
{
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    // The length test leaves a bare "0x" to the decimal path, where it fails because of the "x".
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    // The magnitude is read unsigned so that the lowest value fits: -9223372036854775808 has
    // magnitude 2^63, one more than the largest positive int64. Subtracting from 0 in unsigned
    // arithmetic then gives the right bits without signed overflow.
    if (magnitude > (negative ? 0x8000000000000000ull : 0xFFFFFFFFFFFFFFFFull)) return false;
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Works for float and double, parsing directly into the target type so that a float is rounded
// once. from_chars also takes "inf" and "nan" but no leading plus sign; the whole text must be
// used up.
template <typename Real>
bool ParseReal(std::string_view s, Real& out)
{
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool IsIdentifier(std::string_view s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

bool IsHex(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<uint32_t> SuffixType(std::string_view s)
{
    // The position in this list is the type number that goes into the instruction word, so the
    // order must not change: "v" is at position 5 and gives 5. "e" is handled apart because its
    // number does not follow on from the list.
    static const char* const kSuffixes[] = {"d", "f", "i", "l", "b", "v", "s", "ds", "~", "u"};
    for (uint32_t t = 0; t < sizeof kSuffixes / sizeof kSuffixes[0]; ++t)
        if (s == kSuffixes[t]) return t;
    if (s == "e") return VMT_IMMEDIATE;
    return std::nullopt;
}

struct TargetName {
    const char* name;
    int32_t target;
};
constexpr TargetName kTargets[] = {
    {"self", TARGET_SELF},           {"other", TARGET_OTHER},         {"all", TARGET_ALL},
    {"noone", TARGET_NOONE},         {"global", TARGET_GLOBAL},       {"builtin", TARGET_BUILTIN},
    {"local", TARGET_LOCAL},         {"localorself", TARGET_LOCAL_OR_SELF}, {"stacktop", TARGET_STACKTOP},
    {"element", TARGET_ELEMENT},     {"globalscope", TARGET_GLOBAL_SCOPE}, {"scope", TARGET_SCOPE_CHAIN},
    {"outerarg", TARGET_OUTER_ARGUMENT}, {"nothing", TARGET_NOTHING}, {"argument", TARGET_ARGUMENT},
    {"static", TARGET_STATIC},
};

std::optional<int32_t> TargetByName(std::string_view s)
{
    for (const TargetName& t : kTargets)
        if (s == t.name) return t.target;
    return std::nullopt;
}

// The position is the number that goes into the mode field, so "eq" gives 3. Position 0 has no
// name; the search starts at 1 because comparing with the null pointer there would be undefined.
constexpr const char* kCompareKinds[] = {nullptr, "lt",    "le",    "eq",    "ne",    "ge",   "gt",     "js_lt",
                                         "js_gt", "js_le", "js_ge", "in",    "js_eq", "js_ne", "js_seq", "js_sne"};

std::optional<uint32_t> CompareKindByName(std::string_view s)
{
    for (uint32_t k = 1; k < 16; ++k)
        if (s == kCompareKinds[k]) return k;
    return std::nullopt;
}

// Decides whether a word is a modifier when the operand may be left out. A modifier word added to
// ParseModifier must be added here too, or an instruction with an optional operand would take it
// for that operand.
bool IsKeyword(std::string_view s)
{
    return s.find('=') != std::string_view::npos || TargetByName(s) || CompareKindByName(s) || s == "unsigned" ||
           s == "swap" || s == "struct" || s == "drop" || s == "stack" || s == "index" || s == "write";
}

// The opcodes a mnemonic can stand for, in the order they are tried.
std::vector<uint8_t> OpcodesOf(std::string_view name)
{
    std::vector<uint8_t> ops;
    // Several opcodes share this name, so a handful of them stand in with different bit patterns;
    // Candidates and EncodeShape pick the one whose suffixes and operand match the text.
    if (name == "unknown") return {0x00, 0x40, 0x81, 0xC4};
    for (int op = 0; op < 0xFF; ++op)
        if (name == VM_OpcodeName(static_cast<uint8_t>(op), 0) && name != "unknown") ops.push_back(static_cast<uint8_t>(op));
    if (name == "call") return {OP_CALLV, OP_CALL};  // without operand first
    // Break sub-operations have names of their own but share a single opcode. Candidates finds the
    // number of the sub-operation again from the name.
    for (int32_t sub = BREAK_SETSTATIC; sub <= BREAK_BREAKPOINT; ++sub)
        if (name == VM_BreakOpName(sub)) ops.push_back(OP_BREAK);
    return ops;
}

int SuffixCount(uint8_t opcode)
{
    switch (opcode & OPCLASS_MASK) {
    case OPCLASS_TWO_TYPES: return 2;
    case OPCLASS_ONE_TYPE: return 1;
    default: return 0;
    }
}

// One possible reading of a mnemonic: an opcode with its two type fields. It is only a proposal
// until EncodeShape accepts it together with the operands.
struct Shape {
    uint8_t op = 0;
    uint32_t t1 = 0;
    uint32_t t2 = 0;
    std::optional<int32_t> subOperation;  // a named break sub-operation
    std::string mnemonic;                 // as written, for messages
    bool unknown = false;                 // an opcode no instruction uses: operands in listing form only
};

// Interpretations of a mnemonic token such as "push.i.e": the mnemonic may itself hold a dot.
std::vector<Shape> Candidates(const std::string& token, std::string& error)
{
    // The token is cut at every dot. "push.i.e" becomes push, i, e; the first part, or the first
    // two joined, is then tried as the name and the rest as type suffixes.
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = token.find('.', start);
        parts.push_back(token.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Shapes whose suffixes are all written go before those with an omitted one, so that a literal
    // reading of the text wins over a filled-in one.
    std::vector<Shape> exact, missing;
    bool anyName = false;
    for (size_t k = 1; k <= 2 && k <= parts.size(); ++k) {
        std::string name = parts[0];
        if (k == 2) name += "." + parts[1];
        const std::vector<uint8_t> ops = OpcodesOf(name);
        if (ops.empty()) continue;
        anyName = true;
        std::vector<uint32_t> types;
        bool typesOk = true;
        for (size_t i = k; i < parts.size(); ++i) {
            auto t = SuffixType(parts[i]);
            if (!t) {
                typesOk = false;
                // Kept even when another reading of the token succeeds; the caller looks at it
                // only when no shape was encoded and no shape gave an error of its own.
                error = "unknown type suffix '." + parts[i] + "' in '" + token + "'";
                break;
            }
            types.push_back(*t);
        }
        if (!typesOk) continue;
        if (name == "unknown" && types.empty()) {
            // Without suffixes the listing shows a branch target (hex) or an operand of some
            // type 1: try the forms in an order that tells them apart.
            for (uint32_t t1 : {uint32_t{VMT_NONE}, 0xFFu, uint32_t{VMT_DOUBLE}, uint32_t{VMT_INT},
                                uint32_t{VMT_LONG}, uint32_t{VMT_BOOL}, uint32_t{VMT_VARIABLE}, uint32_t{VMT_STRING}}) {
                Shape s;
                // 0xFF in the list marks the branch form and is not a type. The order matters:
                // "unknown" alone fits the first shape, "unknown 0x10" the branch, "unknown 1.0"
                // the double, and "unknown 5" is refused by these and lands on the integer.
                s.op = t1 == 0xFF ? 0xA0 : 0xE0;
                s.t1 = t1 == 0xFF ? 0 : t1;
                s.mnemonic = token;
                s.unknown = true;
                exact.push_back(s);
            }
            continue;
        }
        for (uint8_t op : ops) {
            const size_t needed = static_cast<size_t>(SuffixCount(op));
            // More suffixes than the opcode class has rules this opcode out, though another one
            // with the same name may still take them.
            if (types.size() > needed) continue;
            Shape s;
            s.op = op;
            s.mnemonic = token;
            // Types 10 to 14 have no suffix: a suffix that is not written is type 10.
            s.t1 = types.size() > 0 ? types[0] : uint32_t{VMT_NONE};
            // An opcode with one type field has its second field set to 0, not to the "not
            // written" type, since that field is not the suffix's to fill.
            s.t2 = needed < 2 ? 0 : types.size() > 1 ? types[1] : uint32_t{VMT_NONE};
            if (needed == 0) s.t1 = s.t2 = 0;
            if (op == OP_BREAK) {
                // A break takes its sub-operation from the low 16 bits of the word, hence the
                // immediate type, which replaces any suffix written. A t1= modifier can still
                // change it later.
                s.t1 = VMT_IMMEDIATE;
                if (name != "break") {
                    for (int32_t sub = BREAK_SETSTATIC; sub < 0; ++sub)
                        if (name == VM_BreakOpName(sub)) s.subOperation = sub;
                }
            }
            s.unknown = name == "unknown";
            (types.size() == needed ? exact : missing).push_back(s);
            // One of two suffixes written: it may as well be the second one.
            if (needed == 2 && types.size() == 1) {
                // With "conv.d" the shape just stored has d as type 1 and none as type 2; this
                // second one has none as type 1 and d as type 2. It is tried after the first.
                s.t2 = s.t1;
                s.t1 = VMT_NONE;
                missing.push_back(s);
            }
        }
    }
    // The name error replaces any suffix error. "Too many suffixes" is reported only if nothing
    // else explains why no shape came out.
    if (!anyName) error = "unknown mnemonic '" + token + "'";
    else if (exact.empty() && missing.empty() && error.empty())
        error = "too many type suffixes in '" + token + "'";
    exact.insert(exact.end(), missing.begin(), missing.end());
    return exact;
}

enum class OperandKind { None, Required, Optional };

// A branch whose label is resolved after the last line. The line number is kept for the error
// message, and drop and immediate because they overwrite parts of the branch offset and so have to
// be applied after it.
struct Pending {
    size_t position;  // of the word in the code
    int32_t offset;   // of the instruction
    std::string label;
    int line;
    bool drop;
    std::optional<uint32_t> immediate;
};

// State shared by all lines of one assembly: the name tables, the growing code and the branches
// still open. It holds references, so it must not outlive the names and code it was made with.
struct Context {
    AsmNames& names;
    AsmCode& code;
    std::vector<Pending> pending;
    std::map<std::string, int> labelLines;
    int line = 0;

    void Error(const std::string& message)
    {
        // Uses the current line field, which the final label pass sets back to the branch's own
        // line before reporting.
        code.errors += "line " + std::to_string(line) + ": " + message + "\n";
    }
};

void AppendBytes(std::vector<uint8_t>& out, const void* data, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(data);
    out.insert(out.end(), b, b + n);
}

// Sets the branch offset of the word at position so that it leads to target.
bool PatchBranch(std::vector<uint8_t>& bytes, size_t position, int32_t offset, int64_t target, bool drop,
                 std::optional<uint32_t> immediate, std::string& error)
{
    // The distance is counted from the start of the branch instruction itself, in words. From
    // offset 8 to target 20 it is 12 bytes, so 3 is stored; from 8 back to 0 it is -2.
    const int64_t distance = target - offset;
    if (distance % 4 != 0) {
        error = "branch target " + std::to_string(target) + " is not a whole number of words from offset " +
                std::to_string(offset);
        return false;
    }
    const int64_t words = distance / 4;
    if (words < VM_BRANCH_OFFSET_MIN || words > VM_BRANCH_OFFSET_MAX) {
        error = "branch target " + std::to_string(target) + " is out of the 23-bit range";
        return false;
    }
    uint32_t word = VM_ReadWord(bytes.data() + position);
    // Masking keeps a negative distance in two's complement within the offset field and leaves the
    // opcode bits above it alone.
    word = (word & ~WORD_BRANCH_MASK) | (static_cast<uint32_t>(words) & WORD_BRANCH_MASK);
    // This must follow the offset: drop replaces bits 16 to 23, which overlap the upper part of
    // the offset, and an immediate replaces the low 16 bits. The other way round the offset would
    // overwrite both.
    if (drop) word = (word & ~0x00FF0000u) | (static_cast<uint32_t>(POPENV_DROP_TYPES) << 16);
    if (immediate) word = (word & ~0xFFFFu) | (*immediate & 0xFFFFu);
    std::memcpy(bytes.data() + position, &word, 4);
    return true;
}

// What the modifiers of one instruction asked for. The optionals tell "not written" from a written
// 0, which matters because a written field replaces bits that the operand or the defaults have
// set.
struct Modifiers {
    std::optional<uint32_t> mode, argc, e, d, count, t1, t2, op, immediate;
    std::optional<int64_t> target, id;
    bool isUnsigned = false, swap = false, isStruct = false, drop = false, stack = false, index = false,
         write = false;
};

bool ParseModifier(const std::string& token, Modifiers& m, std::string& error)
{
    const size_t eq = token.find('=');
    if (eq == std::string::npos) {
        // A bare word is first looked up as a target name, then as a comparison kind, then as a
        // flag. The "unexpected '" wording below is matched by TryInstruction to recognise a weak
        // error, so the two must change together.
        if (auto t = TargetByName(token)) m.target = *t;
        else if (auto k = CompareKindByName(token)) m.mode = *k;
        else if (token == "unsigned") m.isUnsigned = true;
        else if (token == "swap") m.swap = true;
        else if (token == "struct") m.isStruct = true;
        else if (token == "drop") m.drop = true;
        else if (token == "stack") m.stack = true;
        else if (token == "index") m.index = true;
        else if (token == "write") m.write = true;
        else {
            error = "unexpected '" + token + "'";
            return false;
        }
        return true;
    }
    const std::string key = token.substr(0, eq);
    int64_t value = 0;
    if (!ParseInt(std::string_view(token).substr(eq + 1), value)) {
        error = "'" + key + "=' needs a number, found '" + token.substr(eq + 1) + "'";
        return false;
    }
    // Checks the value before it is narrowed to 32 bits. A negative immediate passes through as
    // its two's complement bits, of which only the low 16 are used later.
    auto ranged = [&](std::optional<uint32_t>& field, int64_t low, int64_t high) {
        if (value < low || value > high) {
            error = key + "=" + std::to_string(value) + " is out of range " + std::to_string(low) + ".." +
                    std::to_string(high);
            return false;
        }
        field = static_cast<uint32_t>(value);
        return true;
    };
    if (key == "mode") return ranged(m.mode, 0, 15);
    if (key == "argc") return ranged(m.argc, 0, 0xFFFF);
    if (key == "e") return ranged(m.e, 0, 0x7FF);
    if (key == "d") return ranged(m.d, 0, 0xF);
    if (key == "t1") return ranged(m.t1, 0, 15);
    if (key == "t2") return ranged(m.t2, 0, 15);
    if (key == "op") return ranged(m.op, 0, 0xFF);
    if (key == "imm") return ranged(m.immediate, -32768, 0xFFFF);
    if (key == "target") {
        // The range is not checked here because whether a target fits depends on its encoding,
        // which EncodeTarget decides.
        m.target = value;
        return true;
    }
    if (key == "id") {
        if (value < 0 || value > VARREF_ID_MASK) {
            error = "id=" + std::to_string(value) + " does not fit the 27-bit variable id";
            return false;
        }
        m.id = value;
        return true;
    }
    error = "unknown field '" + key + "='";
    return false;
}

// The low 16 bits and operand bit 30 that name target in a variable reference.
bool EncodeTarget(int64_t target, uint32_t& low16, bool& plus, std::string& error)
{
    // Small targets are stored as they are: -1 becomes 0xFFFF with plus false.
    if (target >= -32768 && target <= 32767) {
        low16 = static_cast<uint32_t>(target) & 0xFFFF;
        plus = false;
        return true;
    }
    // Larger ones are stored relative to the bias with plus set: 100005 becomes 5. Values between
    // the two ranges, such as 50000, cannot be expressed and are refused.
    const int64_t biased = target - VARREF_TARGET_BIAS;
    if (biased >= -32768 && biased <= 32767) {
        low16 = static_cast<uint32_t>(biased) & 0xFFFF;
        plus = true;
        return true;
    }
    error = "target " + std::to_string(target) + " does not fit the word (-32768..32767, or 100000 plus that)";
    return false;
}

// The target a variable operand gets when none is written. The three push variants imply their
// own; other opcodes fall back to self.
int32_t DefaultTarget(uint8_t op)
{
    switch (op) {
    case OP_PUSHL: return TARGET_LOCAL;
    case OP_PUSHG: return TARGET_GLOBAL;
    case OP_PUSHB: return TARGET_BUILTIN;
    default: return TARGET_SELF;
    }
}

// One instruction; false (with error) when this shape does not fit the tokens.
bool EncodeShape(Shape shape, const std::vector<Token>& tokens, Context& ctx, std::vector<uint8_t>& out,
                 std::optional<Pending>& pending, std::string& error)
{
    // Raw shape overrides first: they decide the operand.
    Modifiers m;
    // Only t1=, t2= and op= are read in this pass. Whether a token is an operand depends on the
    // final opcode and type, so these have to be settled before any operand is looked for.
    for (const Token& t : tokens) {
        if (t.literal) continue;
        if (t.text.rfind("t1=", 0) == 0 || t.text.rfind("t2=", 0) == 0 || t.text.rfind("op=", 0) == 0)
            if (!ParseModifier(t.text, m, error)) return false;
    }
    if (m.op) shape.op = static_cast<uint8_t>(*m.op);
    if (m.t1) shape.t1 = *m.t1;
    if (m.t2) shape.t2 = *m.t2;
    const uint8_t op = shape.op;
    const bool hasOperand = (op & OPBIT_OPERAND) != 0;
    const bool isBranch = !hasOperand && (op & OPBIT_BRANCH) != 0;

    // Decides from opcode and type alone whether an operand must, may or cannot follow. With None
    // a stray word reaches ParseModifier and is refused, which is how one shape gives way to the
    // next.
    OperandKind kind = OperandKind::None;
    if (op == OP_PUSHI) kind = OperandKind::Required;
    else if (hasOperand && VM_DataTypeSize(shape.t1) > 0) kind = OperandKind::Required;
    else if (hasOperand && shape.t1 == VMT_IMMEDIATE) kind = op == OP_BREAK ? OperandKind::Optional : OperandKind::Required;
    else if (isBranch) kind = OperandKind::Required;
    else if (op == OP_DUP) kind = OperandKind::Optional;

    // The operand is the first token that is no field (fields hold "="); one that may be left
    // out is also no keyword. A branch names its target first, whatever the label is called.
    const Token* operand = nullptr;
    // The token count serves as "no operand", since no token has that index.
    size_t operandIndex = tokens.size();
    for (size_t i = 0; i < tokens.size() && kind != OperandKind::None; ++i) {
        const Token& t = tokens[i];
        if (!t.literal && t.text.find('=') != std::string::npos) continue;
        if (kind == OperandKind::Optional && !t.literal && IsKeyword(t.text)) break;
        // "popenv drop": the target does not matter.
        if (op == OP_POPENV && !t.literal && t.text == "drop") break;
        operand = &t;
        operandIndex = i;
        break;
    }
    // Everything but the operand has to be a modifier. The raw overrides are parsed a second time
    // here, with the same result.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i == operandIndex) continue;
        if (tokens[i].literal) {
            error = "unexpected string literal";
            return false;
        }
        if (!ParseModifier(tokens[i].text, m, error)) return false;
    }
    if (kind == OperandKind::Required && operand == nullptr && !(op == OP_POPENV && m.drop)) {
        error = shape.mnemonic + " needs an operand";
        return false;
    }

    // pop with type 1 = i stores the value on top through a variable operand too.
    const bool popOfTopValue = op == OP_POP && shape.t1 == VMT_INT && operand != nullptr && !operand->literal &&
                               operand->text.size() > 2 && operand->text.front() == '$' && operand->text.back() == '$';
    const uint32_t operandType = popOfTopValue ? static_cast<uint32_t>(VMT_VARIABLE) : shape.t1;
    const bool variableOperand = hasOperand && operandType == VMT_VARIABLE;
    // These checks keep a modifier from being dropped or from setting bits that mean something
    // else in another opcode. mode=, imm= and unsigned are not restricted and work on any
    // instruction.
    if (!variableOperand && (m.target || m.id || m.stack || m.index || m.write)) {
        error = "target, stack, index, write and id= belong to variable operands";
        return false;
    }
    if (m.swap || m.e || m.d) {
        if (op != OP_DUP) {
            error = "swap, e= and d= belong to dup";
            return false;
        }
    }
    if (m.argc && op != OP_CALL && op != OP_CALLV) {
        error = "argc= belongs to call";
        return false;
    }
    if (m.isStruct && op != OP_PUSHENV) {
        error = "struct belongs to pushenv";
        return false;
    }
    if (m.drop && op != OP_POPENV) {
        error = "drop belongs to popenv";
        return false;
    }

    uint32_t word = VM_MakeWord(op, shape.t1, shape.t2, 0);
    if (isBranch) word &= 0xFF000000u;  // the type bits belong to the offset
    std::vector<uint8_t> operandBytes;
    const std::string& text = operand != nullptr ? operand->text : std::string();
    // Takes an int64 so that the caller can allow both signed and unsigned spellings of a field:
    // with -32768 to 0xFFFF, both -1 and 65535 are accepted and give the same 16 bits.
    auto needNumber = [&](int64_t& v, int64_t low, int64_t high, const char* what) {
        if (operand == nullptr || operand->literal || !ParseInt(text, v)) {
            error = shape.mnemonic + " expects " + what + ", found " + (operand ? "'" + text + "'" : "nothing");
            return false;
        }
        if (v < low || v > high) {
            error = shape.mnemonic + " operand " + text + " is out of range";
            return false;
        }
        return true;
    };

    // A generic lambda, so that float and double operands share the check. It reads operand
    // without a null test and so relies on the Required check above.
    auto needReal = [&](auto& v) {
        // An unknown instruction's real is in the listing's "%f" form, which tells it from an integer.
        const bool listingForm = text.find('.') != std::string::npos || text.find("inf") != std::string::npos ||
                                 text.find("nan") != std::string::npos;
        if (operand->literal || !ParseReal(text, v) || (shape.unknown && !listingForm)) {
            error = shape.mnemonic + " expects a real, found '" + text + "'";
            return false;
        }
        return true;
    };

    if (op == OP_PUSHI) {
        int64_t v = 0;
        if (!needNumber(v, -32768, 0xFFFF, "a 16-bit integer")) return false;
        // The value sits in the low 16 bits of the instruction word, so no operand bytes follow.
        word |= static_cast<uint32_t>(v) & 0xFFFF;
    } else if (hasOperand) {
        switch (operandType) {
        case VMT_DOUBLE: {
            double v = 0;
            if (!needReal(v)) return false;
            AppendBytes(operandBytes, &v, 8);
            break;
        }
        case VMT_FLOAT: {
            float v = 0;
            if (!needReal(v)) return false;
            AppendBytes(operandBytes, &v, 4);
            break;
        }
        case VMT_INT: {
            int64_t v = 0;
            // Registered names may hold characters an identifier does not ("@@This@@", "$FAIL").
            if (op == OP_CALL && !operand->literal && (IsIdentifier(text) || ctx.names.FindFunction(text) >= 0)) {
                // Built-ins are only looked up, not registered on first use as variables are,
                // because an index must match a real function. A plain number such as 12 is no
                // identifier and goes to the numeric branch, unless a function was registered
                // under that text.
                v = ctx.names.FindFunction(text);
                if (v < 0) {
                    error = "unknown built-in function '" + text + "' (register it with AsmNames::Function)";
                    return false;
                }
            } else if (!needNumber(v, INT32_MIN, UINT32_MAX, "a 32-bit integer")) {
                return false;
            }
            // The conversion keeps the low 32 bits, so -1 and 4294967295 give the same operand.
            const uint32_t u = static_cast<uint32_t>(v);
            AppendBytes(operandBytes, &u, 4);
            break;
        }
        case VMT_LONG: {
            int64_t v = 0;
            if (!needNumber(v, INT64_MIN, INT64_MAX, "a 64-bit integer")) return false;
            AppendBytes(operandBytes, &v, 8);
            break;
        }
        case VMT_BOOL: {
            int64_t v = 0;
            if (!operand->literal && text == "true") v = 1;
            else if (!operand->literal && text == "false") v = 0;
            else if (!needNumber(v, INT32_MIN, UINT32_MAX, "true, false or a number")) return false;
            const uint32_t u = static_cast<uint32_t>(v);
            AppendBytes(operandBytes, &u, 4);
            break;
        }
        case VMT_VARIABLE: {
            // $name$, $unknown$ (the listing's text when the target comes off the stack) or a
            // raw operand, which the modifiers leave as it is except for the id.
            enum { Named, Unknown, Raw } form;
            std::string name;
            uint32_t bits = 0;
            int64_t raw = 0;
            if (!operand->literal && text.size() > 2 && text.front() == '$' && text.back() == '$') {
                name = text.substr(1, text.size() - 2);
                form = name == "unknown" ? Unknown : Named;
            } else if (!operand->literal && ParseInt(text, raw) && raw >= INT32_MIN && raw <= UINT32_MAX) {
                form = Raw;
                bits = static_cast<uint32_t>(raw);
            } else {
                error = shape.mnemonic + " expects a variable ($name$) or a raw operand, found '" + text + "'";
                return false;
            }
            // EncodeTarget runs for every form, before any id is assigned, so an unusable target
            // fails without leaving a new name in the tables.
            const int64_t target = m.target ? *m.target : DefaultTarget(op);
            uint32_t low16 = 0;
            bool plus = false;
            if (!EncodeTarget(target, low16, plus, error)) return false;
            if (form == Named) {
                // Starts as a plain variable with its target in the word. "stack" leaves out the
                // bit that says so, and plus records that the target in the word is relative to
                // the bias.
                bits = VARREF_NO_INDEX;
                if (!m.stack) bits |= VARREF_TARGET_IN_WORD;
                if (plus) bits |= VARREF_TARGET_PLUS;
            } else if (form == Unknown) {
                bits = VARREF_NO_INDEX;
            }
            // The word names the target when the operand says so; a stack target leaves it 0
            // unless one is written.
            if (form == Raw || (bits & VARREF_TARGET_IN_WORD) != 0 || m.target) word |= low16;
            // index and write act on a raw operand too, after its bits have been taken over, so
            // they can change it.
            if (m.index) bits &= ~VARREF_NO_INDEX;
            if (m.write) bits |= VARREF_WRITE;
            // -1 means that no id was given or found. A raw operand then keeps the id it holds,
            // and $unknown$ keeps 0.
            int64_t id = -1;
            if (m.id) {
                // A written id wins over the name, and the name is then not entered in any table.
                id = *m.id;
            } else if (form == Named) {
                // pushb uses the built-in table, local and scope targets the locals. Elsewhere a
                // name known only as a built-in gets that id, while an ordinary variable of the
                // same name takes precedence. A name not found is registered, so its first use
                // defines it.
                const int32_t builtin = ctx.names.FindBuiltinVariable(name);
                if (op == OP_PUSHB)
                    id = ctx.names.BuiltinVariable(name);
                else if (target == TARGET_LOCAL || target == TARGET_SCOPE_CHAIN)
                    id = ctx.names.Local(name);
                else if (builtin >= 0 && ctx.names.FindVariable(name) < 0)
                    id = builtin;
                else
                    id = ctx.names.Variable(name);
                if (id > VARREF_ID_MASK) {
                    error = "the id of $" + name + "$ does not fit the 27-bit variable id";
                    return false;
                }
            }
            // The old id bits are cleared first because a raw operand may already hold an id.
            if (id >= 0) bits = (bits & ~VARREF_ID_MASK) | static_cast<uint32_t>(id);
            AppendBytes(operandBytes, &bits, 4);
            break;
        }
        case VMT_STRING:
        case VMT_DEBUGSTRING: {
            int64_t index = 0;
            if (operand->literal) {
                // Type 1 selects the table, so the same text may have different indexes as a
                // string and as a debug string. An index written as a number is stored without
                // checking that the table has such an entry.
                index = shape.t1 == VMT_STRING ? ctx.names.String(operand->text) : ctx.names.DebugString(operand->text);
            } else if (!needNumber(index, INT32_MIN, UINT32_MAX, "a string literal or a table index")) {
                return false;
            }
            const uint32_t u = static_cast<uint32_t>(index);
            AppendBytes(operandBytes, &u, 4);
            break;
        }
        case VMT_IMMEDIATE: {
            int64_t v = shape.subOperation ? *shape.subOperation : 0;
            if (operand != nullptr) {
                if (!needNumber(v, -32768, 0xFFFF, "a 16-bit integer")) return false;
                // A named sub-operation may be followed by its number, as listings write it, but
                // the two must agree. The cast lets the unsigned form match: for -6 both -6 and
                // 65530 are accepted.
                if (shape.subOperation && static_cast<int16_t>(v) != *shape.subOperation) {
                    error = shape.mnemonic + " is sub-operation " + std::to_string(*shape.subOperation) + ", not " + text;
                    return false;
                }
            }
            word |= static_cast<uint32_t>(v) & 0xFFFF;
            break;
        }
        default:
            break;
        }
        // If t1= gave a break a type with operand data, the operand follows the word and the
        // sub-operation still has to be put into the low 16 bits.
        if (op == OP_BREAK && shape.t1 != VMT_IMMEDIATE && shape.subOperation)
            word |= static_cast<uint32_t>(*shape.subOperation) & 0xFFFF;
    } else if (op == OP_DUP && operand != nullptr) {
        int64_t v = 0;
        if (!needNumber(v, 0, 0x7FFF, "a count field (0..32767)")) return false;
        word |= static_cast<uint32_t>(v);
    }

    // From here modifiers are laid over the word the operand produced. The masks clear a field
    // before setting it, and the order counts: argc= replaces all low 16 bits, mode= included.
    if (m.mode) word = (word & ~0x0F00u) | (*m.mode << 8);
    if (m.isUnsigned) word |= WORD_UNSIGNED_FLAG;
    // swap and unsigned set the same bit; only the opcode tells which one is meant, and swap is
    // limited to dup above.
    if (m.swap) word |= WORD_UNSIGNED_FLAG;
    if (m.e) word = (word & ~0x07FFu) | *m.e;
    // e takes bits 0 to 10 and d bits 11 to 14, so "dup e=2 d=1" gives 0x0802 in the low bits.
    // Both replace that part of a count operand, if one was written.
    if (m.d) word = (word & ~0x7800u) | (*m.d << 11);
    if (m.argc) word = (word & ~0xFFFFu) | *m.argc;
    if (m.isStruct) word |= WORD_STRUCT_FLAG;

    // Offset of this instruction. It is right only because the bytes are appended to the code
    // after the shape has been accepted.
    const int32_t offset = static_cast<int32_t>(ctx.code.bytes.size());
    if (isBranch) {
        // The position is left 0 here; TryInstruction fills it in when it appends the word.
        Pending p{0, offset, {}, ctx.line, m.drop, m.immediate};
        int64_t target = 0;
        if (operand == nullptr) {
            // A target equal to the offset gives distance 0, which passes the checks in
            // PatchBranch before drop overwrites its upper bits.
            target = offset;  // popenv drop: the offset is not used
        } else if (shape.unknown && text.rfind("0x", 0) != 0) {
            error = "an unknown branch-offset instruction lists its target in hex, found '" + text + "'";
            return false;
        } else if (IsIdentifier(text)) {
            // Labels come before numbers, so a hex target needs its 0x: "ff" is taken as a label,
            // "0xff" as an offset. Labels already defined are also left to the final pass.
            p.label = text;
        } else if (ParseInt(text, target)) {
            // The listing prints targets as 32-bit hex: read 0xfffffffc as -4.
            if (target >= 0x80000000ll && target <= 0xFFFFFFFFll) target -= 0x100000000ll;
        } else {
            error = shape.mnemonic + " expects a label or a byte offset, found '" + text + "'";
            return false;
        }
        if (p.label.empty()) {
            // The word is patched in a small buffer of its own, so that numeric targets go through
            // the same checks and the same order of overlays as labels do.
            std::vector<uint8_t> probe(4);
            std::memcpy(probe.data(), &word, 4);
            if (!PatchBranch(probe, 0, offset, target, m.drop, m.immediate, error)) return false;
            word = VM_ReadWord(probe.data());
        } else {
            pending = p;
        }
    } else if (m.immediate) {
        // Branches do not come here: their immediate has to wait until the offset is in place.
        word = (word & ~0xFFFFu) | (*m.immediate & 0xFFFFu);
    }

    AppendBytes(out, &word, 4);
    out.insert(out.end(), operandBytes.begin(), operandBytes.end());
    return true;
}

// Length of the mnemonic with its type suffixes at the start of text (0 when none is there):
// the longest name, then every ".suffix" that follows.
size_t MnemonicLength(std::string_view text)
{
    // Built once, on first use. It holds the opcode names, the break sub-operation names and
    // "unknown", which is listed explicitly so that it does not depend on the opcode range.
    static const std::vector<std::string> kNames = [] {
        std::vector<std::string> names{"unknown"};
        for (int op = 0; op < 0xFF; ++op) names.push_back(VM_OpcodeName(static_cast<uint8_t>(op), 0));
        for (int32_t sub = BREAK_SETSTATIC; sub <= BREAK_BREAKPOINT; ++sub) names.push_back(VM_BreakOpName(sub));
        return names;
    }();
    size_t length = 0;
    // The longest match is needed because one name may be the beginning of another; taking the
    // first match could cut a mnemonic short.
    for (const std::string& name : kNames)
        if (name.size() > length && text.substr(0, name.size()) == name) length = name.size();
    if (length == 0) return 0;
    // "ds" stands before "d" since the first match is taken; otherwise ".ds" would end after the
    // "d". In "unknown.b.dtrue" the name takes 7 characters and the two suffixes 4, so the result
    // is 11 and "true" is left.
    static const char* const kSuffixes[] = {"ds", "d", "f", "i", "l", "b", "v", "s", "~", "u", "e"};
    while (length < text.size() && text[length] == '.') {
        size_t matched = 0;
        for (const char* suffix : kSuffixes)
            if (text.substr(length + 1, std::strlen(suffix)) == suffix) {
                matched = std::strlen(suffix);
                break;
            }
        if (matched == 0) break;
        length += 1 + matched;
    }
    return length;
}

// Assembles one instruction when some shape of the mnemonic fits the tokens; else the most
// telling fault goes to error (when given).
bool TryInstruction(const std::string& mnemonic, const std::vector<Token>& tokens, Context& ctx, std::string* error)
{
    std::string candidateError;
    const std::vector<Shape> shapes = Candidates(mnemonic, candidateError);
    std::string firstError;
    bool firstWeak = false;
    for (const Shape& shape : shapes) {
        // Each shape writes to its own buffer and pending entry. A rejected shape therefore leaves
        // no bytes and no open branch behind.
        std::vector<uint8_t> out;
        std::optional<Pending> pending;
        std::string shapeError;
        if (EncodeShape(shape, tokens, ctx, out, pending, shapeError)) {
            if (pending) {
                // Taken before the word is appended, so it points at the word itself.
                pending->position = ctx.code.bytes.size();
                ctx.pending.push_back(*pending);
            }
            ctx.code.bytes.insert(ctx.code.bytes.end(), out.begin(), out.end());
            return true;
        }
        // "unexpected" only says this shape takes fewer operands: another shape's fault tells more.
        const bool weak = shapeError.rfind("unexpected '", 0) == 0;
        if (firstError.empty() || (firstWeak && !weak)) {
            firstError = shapeError;
            firstWeak = weak;
        }
    }
    // Falls back to the error from Candidates when there was no shape to try, for example for an
    // unknown mnemonic.
    if (error != nullptr) *error = !firstError.empty() ? firstError : candidateError;
    return false;
}

std::vector<Token> Tokenise(std::string_view text)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        const size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) tokens.push_back({std::string(text.substr(start, i - start)), false});
    }
    return tokens;
}

size_t FindComment(std::string_view s)
{
    const size_t semicolon = s.find(';');
    const size_t slashes = s.find("//");
    // npos is the largest size_t, so the comparison also works when one or both markers are
    // absent; the result is npos if there is no comment.
    return semicolon < slashes ? semicolon : slashes;
}

void AssembleLine(std::string_view raw, Context& ctx)
{
    // A string literal runs from the first to the last quote; comments lie outside it.
    std::string_view before = raw, after;
    std::optional<std::string> literal;
    const size_t q1 = raw.find('"');
    // Only the text before the first quote is searched. A comment mark found there means that the
    // quote belongs to the comment and starts no literal.
    const size_t commentBefore = FindComment(raw.substr(0, q1));
    if (q1 != std::string_view::npos && commentBefore == std::string_view::npos) {
        // Searching from the end allows quotes inside the literal without escapes; the text is
        // taken as it stands. A comment after a literal must hold no quote, or the literal would
        // reach up to it.
        const size_t q2 = raw.rfind('"');
        if (q2 == q1) {
            ctx.Error("unterminated string literal");
            return;
        }
        before = raw.substr(0, q1);
        literal = std::string(raw.substr(q1 + 1, q2 - q1 - 1));
        after = raw.substr(q2 + 1);
        after = after.substr(0, FindComment(after));
    } else {
        before = raw.substr(0, commentBefore);
    }

    std::vector<Token> tokens = Tokenise(before);
    if (literal) tokens.push_back({*literal, true});
    for (Token& t : Tokenise(after)) tokens.push_back(std::move(t));
    if (tokens.empty()) return;

    size_t i = 0;
    // The listing's prefix: "[address]", the offset, ":", the bytes.
    if (!tokens[0].literal && tokens[0].text.front() == '[') {
        // Five tokens are the least a listed line can have: address, offset, colon, bytes and a
        // mnemonic. Only the form is checked; the address and bytes are not compared with what
        // gets assembled.
        if (tokens.size() < 5 || tokens[0].text.back() != ']' || !IsHex(tokens[1].text) || tokens[2].text != ":" ||
            !IsHex(tokens[3].text)) {
            ctx.Error("malformed listing prefix");
            return;
        }
        i = 4;
    }
    // Labels.
    while (i < tokens.size() && !tokens[i].literal && tokens[i].text.size() > 1 && tokens[i].text.back() == ':' &&
           IsIdentifier(std::string_view(tokens[i].text).substr(0, tokens[i].text.size() - 1))) {
        // A line may carry several labels, and they all get the offset of whatever comes next.
        // When a label is repeated the first definition stays in force, so branches still resolve.
        const std::string name = tokens[i].text.substr(0, tokens[i].text.size() - 1);
        auto seen = ctx.labelLines.find(name);
        if (seen != ctx.labelLines.end()) {
            ctx.Error("label '" + name + "' defined twice (first on line " + std::to_string(seen->second) + ")");
        } else {
            ctx.labelLines[name] = ctx.line;
            ctx.code.labels[name] = static_cast<int32_t>(ctx.code.bytes.size());
        }
        ++i;
    }
    if (i >= tokens.size()) return;
    if (tokens[i].literal) {
        ctx.Error("a line cannot start with a string literal");
        return;
    }
    std::string mnemonic = tokens[i].text;
    if (mnemonic.front() == '<') {
        ctx.Error("the listing shows " + mnemonic + "...: the code it came from was cut off");
        return;
    }

    if (mnemonic == ".word" || mnemonic == ".byte") {
        // Signed and unsigned spellings are both allowed, so .byte takes -1 and 255 alike as 0xFF.
        // Copying one byte from the front of a 32-bit value relies on a little-endian host.
        const bool isWord = mnemonic == ".word";
        if (i + 1 >= tokens.size()) {
            ctx.Error(mnemonic + " needs a value");
            return;
        }
        for (size_t k = i + 1; k < tokens.size(); ++k) {
            int64_t v = 0;
            if (tokens[k].literal || !ParseInt(tokens[k].text, v) || v < (isWord ? INT32_MIN : -128) ||
                v > (isWord ? int64_t{UINT32_MAX} : 255)) {
                ctx.Error(mnemonic + " expects " + (isWord ? "32-bit" : "8-bit") + " values, found '" + tokens[k].text + "'");
                return;
            }
            const uint32_t u = static_cast<uint32_t>(v);
            AppendBytes(ctx.code.bytes, &u, isWord ? 4 : 1);
        }
        return;
    }

    // The mnemonic runs while letters, dots and "~" do ("isstaticok-6" has no space).
    std::string error;
    std::vector<Token> rest;
    size_t cut = 0;
    // "isstaticok-6" stops after 10 characters, at the minus, and "-6" becomes the first token of
    // the rest. Operands that begin with a letter are not parted here.
    while (cut < mnemonic.size() &&
           (std::islower(static_cast<unsigned char>(mnemonic[cut])) || mnemonic[cut] == '.' || mnemonic[cut] == '~'))
        ++cut;
    if (cut == 0) {
        ctx.Error("expected a mnemonic, found '" + mnemonic + "'");
        return;
    }
    if (cut < mnemonic.size()) {
        rest.push_back({mnemonic.substr(cut), false});
        mnemonic.resize(cut);
    }
    rest.insert(rest.end(), tokens.begin() + static_cast<std::ptrdiff_t>(i + 1), tokens.end());

    if (TryInstruction(mnemonic, rest, ctx, &error)) return;
    // A mnemonic that reaches the operand column runs into its operand ("unknown.b.dtrue",
    // "isstaticoktrue"): part them where the mnemonic and its suffixes end.
    const size_t keep = MnemonicLength(mnemonic);
    // The second attempt runs only if something is left after the mnemonic. It passes no error
    // pointer, so on failure the message from the line as written is the one reported.
    if (keep > 0 && keep < mnemonic.size()) {
        std::vector<Token> split{{mnemonic.substr(keep), false}};
        split.insert(split.end(), rest.begin(), rest.end());
        if (TryInstruction(mnemonic.substr(0, keep), split, ctx, nullptr)) return;
    }
    ctx.Error(error);
}

}  // namespace

// Returns the code along with all errors found. A line that fails to assemble may add no bytes, so
// the offsets after it shift; the bytes are meaningful only when there are no errors. Names used
// in the text are added to the given tables and stay there for later calls.
AsmCode Bytecode_Assemble(std::string_view text, AsmNames& names)
{
    AsmCode code;
    Context ctx{names, code, {}, {}, 0};
    size_t start = 0;
    // The <= lets an empty text, or the part after a final newline, run as one more blank line,
    // which assembles to nothing.
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++ctx.line;
        AssembleLine(line, ctx);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // All labels are known by now. Patching changes words in place and adds no bytes, so the
    // offsets recorded earlier stay right and the order of the entries does not matter.
    for (const Pending& p : ctx.pending) {
        ctx.line = p.line;
        auto label = code.labels.find(p.label);
        if (label == code.labels.end()) {
            ctx.Error("undefined label '" + p.label + "'");
            continue;
        }
        std::string error;
        if (!PatchBranch(code.bytes, p.position, p.offset, label->second, p.drop, p.immediate, error)) ctx.Error(error);
    }
    return code;
}

// For tests that expect the text to assemble. A failure is recorded without ending the test, and
// whatever bytes were produced are still returned.
std::vector<uint8_t> Asm(std::string_view text, AsmNames& names)
{
    AsmCode code = Bytecode_Assemble(text, names);
    if (!code.ok()) ADD_FAILURE() << "bytecode assembly failed:\n" << code.errors;
    return code.bytes;
}

// Removes the address, offset and byte columns from a listed line. Lines without that prefix come
// back unchanged, and a newline at the end is kept.
std::string Listing_Body(std::string_view line)
{
    if (line.empty() || line[0] != '[') return std::string(line);
    const size_t colon = line.find(" : ");
    if (colon == std::string_view::npos) return std::string(line);
    // Skips the three characters of " : ", then the run of hex digits, then the padding. The space
    // after the bytes is what keeps a mnemonic beginning with a to f from being eaten too.
    size_t i = colon + 3;
    while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    return std::string(line.substr(i));
}

std::string Bytecode_List(const std::vector<uint8_t>& code, const AsmNames* names, bool prefix)
{
    // Without names no scope is created, and the listing uses whichever hooks are installed at the
    // time.
    std::optional<ListingNamesScope> scope;
    if (names != nullptr) scope.emplace(*names);
    std::string listing;
    TextBuffer line;
    const int32_t length = static_cast<int32_t>(code.size());
    int32_t offset = 0;
    while (offset < length) {
        // The returned offset is where the next instruction starts. The loop ends only because it
        // grows with each call.
        offset = VM_DisassembleInstruction(&line, code.data(), length, offset, nullptr);
        listing += prefix ? std::string(line.c_str()) : Listing_Body(line.c_str());
    }
    return listing;
}

// Brings listings to one spacing: blanks at the start and end of a line go, runs of spaces and
// tabs become one space, and every line ends in a newline. "push.d   1.0 " becomes "push.d 1.0".
std::string Listing_Normalise(std::string_view text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string normal;
        bool blank = false;
        // A long mnemonic reaches the operand column itself ("isstaticok-6"): part them.
        const size_t mnemonicEnd = MnemonicLength(line);
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // Acts as if a blank stood where the mnemonic ends, so "isstaticok-6" becomes
            // "isstaticok -6". The test for i > 0 leaves out lines with no mnemonic at their
            // start, for which the length is 0.
            if (i == mnemonicEnd && i > 0 && c != ' ' && c != '\t') blank = true;
            if (c == ' ' || c == '\t') {
                blank = true;
                continue;
            }
            // The space is written only when another character follows, which is what drops
            // trailing blanks; the test on normal drops the leading ones.
            if (blank && !normal.empty()) normal += ' ';
            blank = false;
            normal += c;
        }
        out += normal;
        out += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}
