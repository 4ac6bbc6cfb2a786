// A bytecode assembler for tests: reads the text the code listing prints and writes the
// instruction words, so tests write their code as readable text.
//
// One instruction per line, as the listing prints it; the listing's "[address] offset : bytes"
// prefix may stand in front and is skipped, so a pasted listing assembles as it is.
//
//   loop:                       a label (a branch target); an instruction may follow it
//   ; comment    // comment     to the end of the line
//   push.i.e      5             mnemonic with its type suffixes, then the operand
//   add.i.d                     two-type instructions: type 1 (right-hand) first, then type 2
//   push.d        1.500000      reals; push.f likewise
//   push.l        -7            int64 (push with type .l; push.l.v is the local push)
//   push.b        true          bools: true, false or a number
//   push.s        "text"        string literal: the raw text up to the line's last quote,
//                               entered in the string table; a number is a raw table index
//   push.ds       "text"        the same in the debugger's temporary string table
//   push.v        $x$           variable; call.i takes a built-in function's name or a number
//   pop.i.v       $x$ stack     pop with type 1 = i (the value on top) takes a variable operand too
//   bf            loop          branch target: a label or the target byte offset (0x0000001c)
//   chkindex      -1            break sub-operations by name ("break N" for others)
//   .word 0x12345678            a raw word, .byte 0x12 a raw byte (damaged code)
//
// Fields the listing does not show are written after the operand:
//   mode=N                      bits 8-11: 0 typed, else the instruction's ECMAScript-style mode
//   set.d.d eq                  comparison kind: lt le eq ne ge gt (1-6), js_lt js_gt js_le
//                               js_ge in js_eq js_ne js_seq js_sne (7-15), or mode=N
//   shr.i.i unsigned            bit 15
//   call.i name argc=2          the argument count (low 16 bits); call.v argc=1 for callv
//   dup.v 1                     copy mode count field (copies field+1 slots)
//   dup.i swap e=1 d=2          swap mode: bit 15, e in bits 0-10, d in bits 11-14
//   pushenv end struct          struct form (bit 23); popenv loop drop: type byte 0xF0
//   variable operand: $name$ followed by any of
//       a target: self other all noone global builtin local localorself stacktop element
//                 globalscope scope outerarg nothing argument static, or target=N (from
//                 100000 on, the word holds N-100000 and operand bit 30 is set); default self
//                 (push.l: local, push.g: global, push.b: builtin)
//       stack     bit 29 clear: the target comes off the stack (the listing shows $unknown$)
//       index     bit 31 clear: an array index comes off the stack
//       write     bit 28 (push: write intent; pop: drop the configurable attribute)
//       id=N      the variable id itself ($unknown$ id=N, or instead of the name's id)
//     A number instead of $name$ is the raw operand.
//   raw overrides, applied last: t1=N t2=N imm=N (low 16 bits) op=0xNN
//
// $name$ takes the name's id from AsmNames: locals for the targets local and scope, built-in
// variables when the name is registered as one, else instance/global names; a name not yet
// known gets the next free id. Built-in function names must be registered.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vm/Listing.h"

// Names and tables that assembled code refers to, and that a listing prints back.
class AsmNames {
public:
    // Each answers the id or index; a name already known keeps its id. -1 picks the next free
    // one (variables and locals from 100000, built-in variables and functions from 0).
    int32_t Variable(const std::string& name, int32_t id = -1);
    int32_t Local(const std::string& name, int32_t id = -1);
    int32_t BuiltinVariable(const std::string& name, int32_t id = -1);
    int32_t Function(const std::string& name, int32_t index = -1);
    // Table index of the text, entering it when new.
    int32_t String(const std::string& text);
    int32_t DebugString(const std::string& text);

    // -1 or null when unknown.
    int32_t FindVariable(const std::string& name) const;
    int32_t FindLocal(const std::string& name) const;
    int32_t FindBuiltinVariable(const std::string& name) const;
    int32_t FindFunction(const std::string& name) const;
    const char* VariableName(int32_t accessKind, int32_t id) const;
    const char* FunctionName(int32_t index) const;
    const char* StringText(int32_t index) const;
    const char* DebugStringText(int32_t index) const;

    const std::vector<std::string>& Strings() const { return m_strings; }
    const std::vector<std::string>& DebugStrings() const { return m_debugStrings; }

private:
    struct Table {
        std::map<std::string, int32_t> ids;
        std::map<int32_t, std::string> names;
        int32_t next;
        int32_t Add(const std::string& name, int32_t id);
        int32_t Find(const std::string& name) const;
        const char* Name(int32_t id) const;
    };
    Table m_variables{{}, {}, 100000};
    Table m_locals{{}, {}, 100000};
    Table m_builtinVariables{{}, {}, 0};
    Table m_functions{{}, {}, 0};
    std::vector<std::string> m_strings;
    std::vector<std::string> m_debugStrings;
};

// While it lives, the listing takes its names from names; the previous lookups come back after.
class ListingNamesScope {
public:
    explicit ListingNamesScope(const AsmNames& names);
    ~ListingNamesScope();
    ListingNamesScope(const ListingNamesScope&) = delete;
    ListingNamesScope& operator=(const ListingNamesScope&) = delete;

private:
    VMListingNames m_savedNames;
    const AsmNames* m_savedCurrent;
};

struct AsmCode {
    std::vector<uint8_t> bytes;
    std::map<std::string, int32_t> labels;  // byte offsets
    std::string errors;                     // "line N: ..." per fault, one per line
    bool ok() const { return errors.empty(); }
};

// Assembles the text; every fault is reported with its line number.
AsmCode Bytecode_Assemble(std::string_view text, AsmNames& names);
// For tests: the bytes, failing the running test with the errors when there are any.
std::vector<uint8_t> Asm(std::string_view text, AsmNames& names);

// The listing of the code, one line per instruction, with the names of names when given.
// Without prefix the lines start at the mnemonic.
std::string Bytecode_List(const std::vector<uint8_t>& code, const AsmNames* names = nullptr, bool prefix = false);
// A listing line without its "[address] offset : bytes" prefix.
std::string Listing_Body(std::string_view line);
// Listings compared without their columns: runs of blanks become one space, a mnemonic that
// reaches the operand column is parted from its operand by one, and lines lose their leading
// and trailing blanks.
std::string Listing_Normalise(std::string_view text);
