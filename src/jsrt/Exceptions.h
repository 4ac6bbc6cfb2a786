// The exception side of the object runtime: the try records compiled code hooks onto the
// current call frame, throwing a value, the search for a handler across call frames and nested
// interpreter runs, the end of catch and finally blocks, and the error objects the runtime
// throws itself. The interpreter resumes at the handler chosen here (ExceptionState.h).
#pragma once

#include <cstdint>

#include "value/RValue.h"

class CInstance;
class KXObjectBase;

// Stores a copy of the value as the pending exception, sets the thrown flag and chooses the
// handler. With no handler anywhere it raises "Unable to find a handler for exception %s\n%s\n".
void JS_Throw(const RValue* value);
void JS_UnwindToHandler();
// True while a handler has been chosen and the interpreter has not resumed there yet.
bool JS_ExceptionPending();

// The error kinds, in the order their constructors are made.
enum JSErrorKind : int32_t {
    JS_ERROR_PLAIN,
    JS_ERROR_EVAL,
    JS_ERROR_RANGE,
    JS_ERROR_REFERENCE,
    JS_ERROR_SYNTAX,
    JS_ERROR_TYPE,
    JS_ERROR_URI,
    JS_ERROR_KIND_COUNT,
};
const char* JS_ErrorName(int32_t kind);

// Throws a new error object of that kind with the message. Without the function-declaration
// model a TypeError is raised as a runtime error of the message instead.
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowTypeError(const char* message);
// An error object (class "Error", the prototype given) whose "message" is the text of the first
// argument, with "name" and the "callstack" of the running code.
void JS_CreateErrorObject(const char* name, KXObjectBase* prototype, RValue* result, int32_t argc, RValue* args);

// The internal built-ins of try statements.
void JS_TryHook(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_TryUnhook(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_ThrowBuiltin(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_FinishCatch(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_FinishFinally(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_ExceptionUnhandledHandler(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The collector's view of the exception state: the pending value is a root while it is kept.
void JS_MarkExceptionState();
// Drops the exception state (a game that ends, tests).
void JS_ResetExceptionState();
