// The one list of every table of calls that go up. A lower library declares a table of function
// pointers whose defaults do the least; the higher library that serves it fills the slots from
// its installer at start-up. Each table registers itself here with each slot marked required,
// or optional with the reason the program runs without it; once start-up has run every
// installer, the program walks the list and names each required slot still empty, so that a
// service nobody connected shows instead of failing quietly in a game.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct HookSlot {
    const char* name;
    bool (*installed)();           // whether the running program filled the slot
    const char* optionalBecause;  // null: the slot is required
};

// A static object of the table's own .cpp: the table joins the list for the program's life.
class HookTable {
public:
    HookTable(const char* table, std::initializer_list<HookSlot> slots);
    HookTable(const HookTable&) = delete;
    HookTable& operator=(const HookTable&) = delete;
};

// A slot whose empty value is null; one whose default is a function of the lower library
// (doing the least) counts as filled once it holds anything else.
#define QV_REQUIRED_HOOK(table, slot) HookSlot{#slot, [] { return (table).slot != nullptr; }, nullptr}
#define QV_REQUIRED_HOOK_OVER(table, slot, fallback) HookSlot{#slot, [] { return (table).slot != (fallback); }, nullptr}
#define QV_OPTIONAL_HOOK(table, slot, why) HookSlot{#slot, [] { return (table).slot != nullptr; }, why}

// "table.slot" of every required slot that is still empty, in the order the tables registered.
std::vector<std::string> Hooks_MissingRequired();
// Writes "Required hook not installed: <table>.<slot>\n" to the debug console for each.
void Hooks_ReportMissing();
// Every registered "table.slot", required or not (tests: that a table is on the list).
std::vector<std::string> Hooks_AllSlots();
