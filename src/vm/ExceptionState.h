// The exception state that the interpreter shares with the object runtime's throw and its
// search for a handler, and the try records that compiled try blocks hang on call frames.
// Without the object runtime no try record is made, nothing sets the pending flag, and every
// script exception leaves VM_Exec to its caller.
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
    // The stack position just above the hook's arguments, as its distance from the end of the
    // run's stack block (a stack that grows inside the try block keeps that distance).
    int32_t stackFromEnd = 0;
    int32_t catchTarget = -1;   // byte offsets in the bytecode; -1 none
    int32_t finallyTarget = -1;
};

struct VMExceptionState {
    bool thrown = false;
    // A handler has been chosen and the interpreter must resume there.
    bool pending = false;
    VMExecContext* handlerContext = nullptr;
    uint8_t* handlerStackPosition = nullptr;
    // The thrown value, owned here until a catch block ends or nobody catches it; the handler
    // gets a copy on its stack.
    RValue pendingValue{};
    // Hands a caught exception's value to the object runtime's throw, which chooses the handler.
    void (*throwValue)(const RValue* value) = nullptr;
};

extern VMExceptionState g_VMException;

// True when the try record has a catch or finally part to resume at.
inline bool VM_TryRecordHandles(const VMTryRecord* record)
{
    return record != nullptr && (record->catchTarget != -1 || record->finallyTarget != -1);
}

// Deletes a frame's try records (the list from its head).
void VM_DeleteTryRecords(VMTryRecord* head);
