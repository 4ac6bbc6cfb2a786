// The exception state that the interpreter shares with the object runtime's throw and its
// search for a handler, and the try records that compiled try blocks hang on call frames.
// not built yet: the object runtime's throw, unwinding and try-hook built-ins. Until they exist
// no try record is made, nothing sets the pending flag, and every script exception leaves
// VM_Exec to its caller.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class CInstance;
struct VMExecContext;

// One active try statement; the head of a frame's list is the innermost.
struct VMTryRecord {
    VMTryRecord* previous = nullptr;
    CInstance* savedSelf = nullptr;
    CInstance* savedOther = nullptr;
    int32_t stackOffset = 0;
    int32_t catchTarget = -1;   // byte offsets in the bytecode; -1 none
    int32_t finallyTarget = -1;
};

struct VMExceptionState {
    bool thrown = false;
    // A handler has been chosen and the interpreter must resume there.
    bool pending = false;
    VMExecContext* handlerContext = nullptr;
    uint8_t* handlerStackPosition = nullptr;
    RValue pendingValue{};
    // Hands a caught exception's value to the object runtime's throw, which chooses the handler.
    void (*throwValue)(const RValue* value) = nullptr;
};

extern VMExceptionState g_VMException;

// Deletes a frame's try records (the list from its head).
void VM_DeleteTryRecords(VMTryRecord* head);
