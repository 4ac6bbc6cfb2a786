// What the interpreter reads from the game loader, the command line and the main loop. Those
// live in higher subsystems, which fill this in as they start; until then the defaults describe
// a game without debug information, string table or window.
#pragma once

#include <cstdint>

struct VMGameServices {
    // The game header's info flags; bit 15 selects the function-declaration model.
    uint32_t headerInfoFlags = 0;
    // Slots of every locals object: one past the largest local-variable index that the variable
    // chunk defines (local indices come from one space shared by all code, so a code entry's own
    // locals count is no bound for them).
    int32_t localsSlotCount = 0;
    // "-trace": a line per code run and per script call. Set through VM_SetTrace: a call that
    // learnt its callee (VMCallSite) counts only while this is off.
    bool trace = false;
    // The entry's line table in the debug-information file: its {offset, position} pairs and
    // their length in bytes; false when there is none.
    bool (*debugLineTable)(int32_t codeIndex, const uint8_t** entries, int32_t* lengthBytes) = nullptr;
    // The entry's source text in the debug-information file, or null.
    const char* (*debugSourceText)(int32_t codeIndex) = nullptr;
    // The text of an entry of the game data's string table; false for an index the table does
    // not hold and for an empty entry.
    bool (*stringTableEntry)(int32_t index, const char** text, int32_t* length) = nullptr;
    // Removes and dispatches the window's queued messages (the branch instructions call it every
    // 4096 branches).
    void (*processMessages)() = nullptr;
    // The main loop's run flag.
    bool (*mainLoopRunning)() = nullptr;

    // What a fatal error does to the game: sets the pending room change to -400 (stop after an
    // error) and posts the quit message to the game window.
    void (*stopAfterError)() = nullptr;
    // Clears the keyboard state and the mouse state of device 0 (after an error is shown).
    void (*clearInput)() = nullptr;
    // Ends the process with the exit code at once, keeping it as the program's exit code. Null
    // ends it with std::exit. Tests install one that throws instead of returning.
    void (*exitProcess)(int code) = nullptr;
    // The code indices of the game data's global-initialiser list, one by one: false past its
    // end (and always when there is none).
    bool (*globalInitialiser)(uint32_t position, int32_t* codeIndex) = nullptr;

    // Names for the error report's header, each "<undefined>" when there is none: an event by
    // type and sub-type, a timeline by index, the room being run.
    const char* (*eventName)(int32_t type, int32_t subType) = nullptr;
    const char* (*timelineName)(int32_t index) = nullptr;
    const char* (*currentRoomName)() = nullptr;
};

extern VMGameServices g_VMGameServices;

constexpr uint32_t kHeaderFlagDeclarationModel = 0x8000;

inline bool VM_DeclarationModel() { return (g_VMGameServices.headerInfoFlags & kHeaderFlagDeclarationModel) != 0; }

// Back to the defaults (tests, and a hand-over to another game).
void VM_ResetGameServices();
// Turns "-trace" on or off.
void VM_SetTrace(bool on);
