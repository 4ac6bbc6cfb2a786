/*
 * Turns a runtime error into a thrown KXQVLException and, as a separate step, shows a finished
 * error text to the user. VM_Error, VM_FatalError and the handler that VM_InstallErrorHandler
 * gives the value layer all lead to Code_ReportError, which reads VM_CurrentContext and
 * g_VMRunningCode to build the header, the position and the stack trace before it throws.
 * Code_ShowError takes a text, sends it to the dialog or to standard error, records it and sets
 * VM_ErrorAbort, so later texts are dropped until Code_ResetErrorState runs. TErrStreamConsole is
 * the growing buffer in which the long message is put together.
 */
#include "vm/RuntimeError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Signals.h"
#include "platform/Timing.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/ValueError.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Handlers.h"
#include "vm/Interpreter.h"
#include "vm/KXQVLException.h"
#include "vm/SourceLines.h"

// Set once Code_ShowError has shown an error; while it is true, further calls there return at
// once.
bool VM_ErrorAbort = false;
// When false, Code_ShowError writes to standard error even where a dialog would be possible.
bool VM_ShowErrors = true;
VMRunningCode g_VMRunningCode;

// Makes Code_ErrorHeader describe a shader compilation. Only the pointer to the name is kept, so
// the name must stay valid until the header is built or the running code is set anew.
void VM_ShaderErrorContext(const char* shaderName, bool fragmentShader)
{
    g_VMRunningCode.kind = kRunningShader;
    g_VMRunningCode.shaderName = shaderName;
    g_VMRunningCode.fragmentShader = fragmentShader;
}

namespace {

constexpr int kMessageSize = 1024;
constexpr int kHeaderSize = 32767;
constexpr int kConsolePieceSize = 16384;
constexpr const char* kUndefinedName = "<undefined>";

// Holds one reference, released when the text is replaced or reset; null reads as an empty text.
RefString* g_lastErrorText = nullptr;
bool g_errorOccurred = false;

// What the dialog shows: its text (owned; null after Clear) and whether Ignore is offered.
struct ErrorDialogRecord {
    char* text = nullptr;
    bool ignorable = false;
};
ErrorDialogRecord g_dialog;

const char* OrUndefined(const char* name) { return name != nullptr ? name : kUndefinedName; }

// The action number a code section's name carries: the decimal number at the end of an object
// event's section name.
void TakeActionNumber(const char* section, int32_t* action)
{
    constexpr const char kObjectPrefix[] = "qvl_Object_";
    // The size less one leaves out the terminating zero, so this compares a prefix and not the
    // whole name. On any mismatch *action keeps the caller's value.
    if (section == nullptr || std::strncmp(section, kObjectPrefix, sizeof kObjectPrefix - 1) != 0) return;
    const size_t length = std::strlen(section);
    size_t start = length;
    while (start > 0 && section[start - 1] >= '0' && section[start - 1] <= '9') --start;
    // No digits at the end, or more than nine, leave *action as it was. Nine digits reach
    // 999999999 at most, which fits an int32_t, so the sum below cannot overflow.
    if (start == length || length - start > 9) return;
    int32_t number = 0;
    // For a section ending in "_12" start stands at the '1': number becomes 1, then 1 * 10 + 2 =
    // 12.
    for (size_t i = start; i < length; ++i) number = number * 10 + (section[i] - '0');
    *action = number;
}

// A position in a piece of code: the name of the section that holds it ("#line" directives
// name sections; without one the code's name), its line and the text of that line.
struct CodePosition {
    std::string section;
    int32_t line = -1;
    std::string sourceLine;
    bool hasTable = false;
};

// Without a line table only the section is filled, from the code's name; line stays -1 and
// hasTable false, which callers test before they print a line.
CodePosition PositionOf(const VMBuffer* lineTable, const char* sourceText, int32_t pc, const char* codeName)
{
    CodePosition position;
    if (lineTable != nullptr) {
        position.hasTable = true;
        const CodeLineEntry* entry = CodeLineTable_Find(lineTable->m_pBuffer, lineTable->m_size, pc);
        char* directiveName = nullptr;
        position.line = Code_LineNumberFromText(entry, sourceText, &directiveName);
        // The directive's name comes back as an allocated block that is this function's to free;
        // the section takes its own copy first. A name from a directive wins over the code's own.
        if (directiveName != nullptr) {
            position.section = directiveName;
            QV_FREE(directiveName);
        } else if (codeName != nullptr) {
            position.section = codeName;
        }
        position.sourceLine = Code_SourceLineText(entry, sourceText);
    } else if (codeName != nullptr) {
        position.section = codeName;
    }
    return position;
}

// Where the code stands at pc; a run or frame without code has no position.
CodePosition PositionInCode(const CCode* code, int32_t pc)
{
    if (code == nullptr) return PositionOf(nullptr, nullptr, pc, nullptr);
    return PositionOf(code->m_pLineTable, code->m_pSourceText, pc, code->m_pName);
}
const char* NameOf(const CCode* code) { return code != nullptr ? code->m_pName : nullptr; }

std::string Formatted(const char* format, ...) QV_PRINTF(1, 2);
std::string Formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy of the list.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative or zero length gives an empty string. Otherwise the string has n characters, and
    // the second pass writes its terminating zero where the string's own one already stands.
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Every active run and each script call it nested, innermost first: the code and where it
// stands, and whether that is a run's own code (a frame's caller otherwise). A frame with a
// caller saved that caller's state; a run's base frame has none.
template <typename Visit>
void WalkCalls(const VMExecContext* current, Visit visit)
{
    for (const VMExecContext* context = current; context != nullptr; context = context->pOuter) {
        visit(context->pCode, context->currentPc, true);
        // The walk of a run ends at the first frame that lacks the tag or saved code. So the
        // visitor gets a non-null code whenever its last argument is false, and StackTrace relies
        // on that; a run's own code may be null.
        for (const VMCallFrame* frame = context->pFrame; frame != nullptr && frame->tag == VM_FRAME_TAG && frame->savedCode != nullptr;
             frame = frame->previousFrame)
            visit(frame->savedCode, frame->savedPc, false);
    }
}

// The stack trace of every active run, innermost first; the frames' sections may give the
// action number too.
std::vector<std::string> StackTrace(const VMExecContext* current, int32_t* action)
{
    std::vector<std::string> stack;
    WalkCalls(current, [&](const CCode* code, int32_t pc, bool run) {
        if (run) {
            const CodePosition here = PositionInCode(code, pc);
            stack.push_back(Formatted("%s (line %d)", here.section.c_str(), here.line));
        } else if (code->m_pLineTable != nullptr) {
            const CodePosition caller = PositionInCode(code, pc);
            stack.push_back(Formatted("%s (line %d) - %s", caller.section.c_str(), caller.line, caller.sourceLine.c_str()));
            // Callers are visited from the inside outwards and each match overwrites the last, so
            // the outermost caller with a numbered section decides the action number.
            TakeActionNumber(caller.section.c_str(), action);
        } else {
            const char* name = NameOf(code);
            stack.push_back(Formatted("%s", name != nullptr ? name : ""));
        }
    });
    return stack;
}

// Ends the text with exactly one added newline if it has none, also when it is empty, and flushes
// so that the text is out even if the process ends soon after.
void WriteToStandardError(const char* text)
{
    std::fputs(text, stderr);
    const size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The value layer's errors come here once formatted: the same report as VM_Error's.
void ReportValueError(const char* text)
{
    Value_SetErrorFlag();
    char message[kMessageSize];
    // Copied through "%s" so that percent signs in the text stay as they are; anything beyond 1023
    // characters is cut.
    std::snprintf(message, sizeof message, "%s", text);
    Code_ReportError(message);
}

}  // namespace

// Gives one line per call, innermost first, or an empty string when nothing runs. The block comes
// from QV_ALLOC and belongs to the caller. The action number found on the way is not used.
char* VM_GetCallStackText()
{
    int32_t action = 0;
    std::string text;
    for (const std::string& line : StackTrace(VM_CurrentContext, &action)) {
        text += line;
        text += '\n';
    }
    auto* copy = static_cast<char*>(QV_ALLOC(text.size() + 1, false));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Entries are "name:line" with the code's own name, not the section a "#line" directive gives, or
// the bare name where there is no line table.
std::vector<std::string> VM_GetCallStackEntries(int32_t limit)
{
    std::vector<std::string> entries;
    WalkCalls(VM_CurrentContext, [&](const CCode* code, int32_t pc, bool) {
        // Past the limit the walk goes on but adds nothing. The signed comparison makes a zero or
        // negative limit give an empty list.
        if (static_cast<int64_t>(entries.size()) >= limit) return;
        const CodePosition at = PositionInCode(code, pc);
        const char* name = NameOf(code);
        entries.push_back(at.hasTable ? Formatted("%s:%d", name != nullptr ? name : "", at.line) : std::string(name != nullptr ? name : ""));
    });
    return entries;
}

// ---------------------------------------------------------------------------------------------
// The capture switch and the error state

bool VM_ErrorCapture() { return Value_IsErrorCapture(); }
void VM_SetErrorCapture(bool capture) { Value_SetErrorCapture(capture); }
bool VM_ErrorFlag() { return Value_ErrorFlag(); }
void VM_ClearErrorFlag() { Value_ClearErrorFlag(); }

// The pointer belongs to the stored string, so it must not be kept across the next set or reset.
const char* Code_GetLastErrorText() { return g_lastErrorText != nullptr ? g_lastErrorText->m_thing : ""; }

void Code_SetLastErrorText(const char* text)
{
    // The new string is made before the old one is released, so text may point into the old one,
    // as the result of Code_GetLastErrorText does.
    RefString* next = RefString_Create(text != nullptr ? text : "");
    RefString_Release(g_lastErrorText);
    g_lastErrorText = next;
}

bool Code_GetErrorOccurred() { return g_errorOccurred; }
void Code_SetErrorOccurred(bool occurred) { g_errorOccurred = occurred; }

// Brings back the starting state for a new run. The value layer's error flag and capture switch
// and VM_ShowErrors are not touched here.
void Code_ResetErrorState()
{
    RefString_Release(g_lastErrorText);
    g_lastErrorText = nullptr;
    g_errorOccurred = false;
    VM_ErrorAbort = false;
    g_VMRunningCode = VMRunningCode{};
    // The record does not free its text itself, so this must come before it is overwritten.
    QV_FREE(g_dialog.text);
    g_dialog = ErrorDialogRecord{};
}

void VM_InstallErrorHandler() { Value_SetErrorHandler(ReportValueError); }

// ---------------------------------------------------------------------------------------------
// Raising

namespace {

// Formats the message into the report's fixed size and reports it.
void ReportFormatted(const char* format, va_list args)
{
    char message[kMessageSize];
    std::vsnprintf(message, sizeof message, format, args);
    Code_ReportError(message);
}

}  // namespace

// The flag is set even under capture, where the call then returns and the caller goes on. Without
// capture the report throws, so callers must cope with both outcomes.
void VM_Error(const char* format, ...)
{
    Value_SetErrorFlag();
    if (Value_IsErrorCapture()) return;
    va_list args;
    va_start(args, format);
    ReportFormatted(format, args);
    va_end(args);
}

// The text goes in as an argument, not as the format, so percent signs in it are harmless; null
// counts as empty.
void VM_RaiseText(const char* text) { VM_Error("%s", text != nullptr ? text : ""); }

// Unlike VM_Error, this also ends the running code under capture, where no exception would stop
// it. The context may be null; then only the flag is set.
void VM_FatalError(VMExecContext* context, const char* format, ...)
{
    Value_SetErrorFlag();
    if (Value_IsErrorCapture()) {
        // The code ends at its next fetch; its frames are popped without resuming the callers.
        if (context != nullptr) VM_EndCode(context);
        return;
    }
    va_list args;
    va_start(args, format);
    ReportFormatted(format, args);
    va_end(args);
}

// Returns a QV_ALLOC block that the caller frees, cut at kHeaderSize characters. The kind of
// running code picks the wording, and a kind without its own case is taken as an object's event,
// with kind and subType naming it. A missing service or name prints as "<undefined>". Only the
// timeline and event forms show the action number.
char* Code_ErrorHeader(const char* message, int32_t actionNumber)
{
    char* header = static_cast<char*>(QV_ALLOC(kHeaderSize + 1, false));
    const VMRunningCode& running = g_VMRunningCode;
    const VMGameServices& services = g_VMGameServices;
    switch (running.kind) {
    case kRunningRoomCreation:
        std::snprintf(header, kHeaderSize + 1, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                      OrUndefined(services.currentRoomName != nullptr ? services.currentRoomName() : nullptr), message);
        break;
    case kRunningShader:
        std::snprintf(header, kHeaderSize + 1, "%s%s\n\n\n%s\n",
                      running.fragmentShader ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                             : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                      OrUndefined(running.shaderName), message);
        break;
    case kRunningTimeline:
        std::snprintf(header, kHeaderSize + 1, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", "",
                      actionNumber, running.subType,
                      OrUndefined(services.timelineName != nullptr ? services.timelineName(running.index) : nullptr), message);
        break;
    default:
        std::snprintf(header, kHeaderSize + 1, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", "", actionNumber,
                      OrUndefined(services.eventName != nullptr ? services.eventName(running.kind, running.subType) : nullptr),
                      Object_GetName(running.index), message);
        break;
    }
    return header;
}

// Never returns: it ends in a throw. The exception carries the short message, the long one with
// header and position, the script's name, the line and the stack trace.
void Code_ReportError(const char* message)
{
    VMExecContext* context = VM_CurrentContext;
    // Stands when no section name carries a number. The current section is tried first, then
    // StackTrace lets the callers' sections override it.
    int32_t action = 1;
    CodePosition position;
    if (context != nullptr) {
        position = PositionInCode(context->pCode, context->currentPc);
        if (position.hasTable) TakeActionNumber(position.section.c_str(), &action);
    }
    const std::vector<std::string> stack = StackTrace(context, &action);

    char* header = Code_ErrorHeader(message, action);
    std::string longMessage;
    if (context != nullptr) {
        TErrStreamConsole text;
        text.Output("%s\n", header);
        if (position.hasTable) {
            text.Output(" at %s (line %d) - %s\n", position.section.c_str(), position.line, position.sourceLine.c_str());
        } else {
            text.Output("at %s\n", NameOf(context->pCode) != nullptr ? NameOf(context->pCode) : "");
        }
        longMessage = text.Text();
    } else {
        longMessage = header;
    }
    // Freed before the throw below, which would skip any later release.
    QV_FREE(header);

    // Falls back from the section to the code's name and then to "unknown", so the exception gets
    // a non-empty script name.
    std::string script = position.section;
    if (script.empty() && context != nullptr && NameOf(context->pCode) != nullptr) script = NameOf(context->pCode);
    if (script.empty()) script = "unknown";
    std::vector<const char*> texts;
    texts.reserve(stack.size());
    for (const std::string& s : stack) texts.push_back(s.c_str());
    throw KXQVLException(message, longMessage.c_str(), script.c_str(), position.hasTable ? position.line : 0, texts.data(),
                         static_cast<int32_t>(texts.size()));
}

// ---------------------------------------------------------------------------------------------
// Showing

void Code_ShowError(const char* text)
{
    // Only the first error is shown; the ones that follow it are dropped until
    // Code_ResetErrorState clears the switch.
    if (VM_ErrorAbort) return;
    if (text == nullptr) text = "";
    if (!Platform_IsHeadless() && VM_ShowErrors) {
        Code_ErrorDialog(text, false);
    } else {
        // Nothing may wait for a click here: the text goes where a run without dialogs reads it.
        WriteToStandardError(text);
    }
    if (g_VMGameServices.clearInput != nullptr) g_VMGameServices.clearInput();
    Code_SetLastErrorText(text);
    if (!Value_IsErrorCapture()) OutputConsole->Output("ERROR!!! :: %s\n", text);
    // Both flags are set before stopAfterError is called, so the hook already sees the error as
    // recorded.
    g_errorOccurred = true;
    VM_ErrorAbort = true;
    if (g_VMGameServices.stopAfterError != nullptr) g_VMGameServices.stopAfterError();
}

// Builds a rule of 43 underscores with the text below it, line breaks as "\r\n" and tabs as seven
// spaces. The result is a QV_ALLOC block owned by the caller.
char* ErrorDialog_BuildText(const char* text)
{
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    // The rule and its breaks take 47 characters, and a line break at most doubles. Tabs grow
    // more: 100 tabs give a capacity of 456, so 455 - 47 = 408 of their 700 spaces are kept.
    const size_t capacity = 2 * length + 256;
    std::string out;
    // Every step cuts at the buffer's size, as the text is built in one block of it.
    auto append = [&](const char* piece, size_t n) {
        // Cannot wrap below zero, because each append stops at capacity - 1 and so out never grows
        // past it.
        const size_t room = capacity - 1 - out.size();
        out.append(piece, n < room ? n : room);
    };
    char rule[44];
    std::memset(rule, '_', 43);
    rule[43] = '\0';
    append("\r\n", 2);
    append(rule, 43);
    append("\r\n", 2);
    std::string line;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            append(line.data(), line.size());
            append("\r\n", 2);
            line.clear();
            // Two break characters in a row count as one break: "\r\n" gives one, and so does
            // "\n\n", while "\n\n\n" gives two.
            if (i + 1 < length && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
        } else if (c == '\t') {
            line.append(7, ' ');
        } else {
            line.push_back(c);
        }
    }
    // The last line has no break after it, so the loop has not written it yet.
    append(line.data(), line.size());
    char* result = static_cast<char*>(QV_ALLOC(out.size() + 1, false));
    std::memcpy(result, out.c_str(), out.size() + 1);
    return result;
}

// Answers true when the run should abort. With a debugger connected the text goes there instead of
// into a box, and the answer is false.
bool Code_ErrorDialog(const char* text, bool ignorable)
{
    char* shown = ErrorDialog_BuildText(text);
    // The old text is freed only after the new one is built, so text may be what ErrorDialog_Text
    // returned.
    QV_FREE(g_dialog.text);
    g_dialog.text = shown;
    g_dialog.ignorable = ignorable;
    if (VM_DebuggerConnected()) {
        if (g_VMDebug.setErrorText != nullptr) g_VMDebug.setErrorText(shown);
        if (g_VMDebug.waitWhilePaused != nullptr) g_VMDebug.waitWhilePaused();
        return false;
    }
    const int answer = ErrorDialog_Show();
    if (answer < 0) {
        // No box could be shown: the run goes on as it does without a dialog. A box given up
        // for a termination request aborts, even where the error could be ignored.
        WriteToStandardError(text != nullptr ? text : "");
        return !ignorable || Signals_TerminationRequested();
    }
    return answer == 1;
}

namespace {
// Kept apart from the replaceable g_ErrorDialogBox so that ErrorDialog_ResetBox can put the
// platform's functions back.
constexpr ErrorDialogBox kPlatformBox{MessageBox_CanShow, MessageBox_ShowButtons, MessageBox_SetClipboardText};
}  // namespace

ErrorDialogBox g_ErrorDialogBox = kPlatformBox;
VMSwitches g_VMSwitches;
namespace {
const HookTable kErrorDialogBox("ErrorDialogBox", {
    QV_OPTIONAL_HOOK(g_ErrorDialogBox, canShow, "the platform's message box is the default; tests replace it"),
    QV_OPTIONAL_HOOK(g_ErrorDialogBox, showButtons, "the platform's message box is the default; tests replace it"),
    QV_OPTIONAL_HOOK(g_ErrorDialogBox, setClipboardText, "the platform's clipboard is the default; tests replace it"),
});
}  // namespace

void ErrorDialog_ResetBox() { g_ErrorDialogBox = kPlatformBox; }

// Returns 1 for Abort, 0 for Ignore and -1 when no box could be shown or it ended without a
// choice. Copy and Clear bring the box up again.
int ErrorDialog_Show()
{
    if (!g_ErrorDialogBox.canShow()) return -1;
    // Lets the window settle (and a full-screen one give way) before the box takes over.
    auto pump = [] {
        if (g_VMGameServices.processMessages != nullptr) g_VMGameServices.processMessages();
    };
    Timing_Sleep(100000);
    pump();
    Timing_Sleep(100000);
    pump();
    for (;;) {
        // Room for all four buttons; without Ignore three are used.
        MessageBoxButton buttons[4];
        int count = 0;
        buttons[count++] = {kErrorDialogAbort, "Abort"};
        if (g_dialog.ignorable) buttons[count++] = {kErrorDialogIgnore, "Ignore"};
        buttons[count++] = {kErrorDialogCopy, "Copy"};
        buttons[count++] = {kErrorDialogClear, "Clear"};
        // A single space stands in once Clear has dropped the text.
        const int chosen = g_ErrorDialogBox.showButtons(g_dialog.text != nullptr ? g_dialog.text : " ", "Code Error", buttons, count);
        if (chosen < 0) return -1;
        const int end = ErrorDialog_Proc(chosen);
        if (end != kErrorDialogContinue) return end;
    }
}

const char* ErrorDialog_Text() { return g_dialog.text; }

int ErrorDialog_Proc(int button)
{
    switch (button) {
    case kErrorDialogAbort: return 1;
    case kErrorDialogIgnore: return 0;
    case kErrorDialogCopy:
        // After Clear there is nothing to copy, so the clipboard keeps what it holds.
        if (g_dialog.text != nullptr) g_ErrorDialogBox.setClipboardText(g_dialog.text);
        return kErrorDialogContinue;
    case kErrorDialogClear:
        // The box shows a blank text from now on.
        QV_FREE(g_dialog.text);
        // Must be nulled, since the text is read again by the next round of the box and freed
        // again by the next dialog or reset.
        g_dialog.text = nullptr;
        return kErrorDialogContinue;
    default: return kErrorDialogContinue;
    }
}

// ---------------------------------------------------------------------------------------------
// The in-memory console

TErrStreamConsole::TErrStreamConsole() : m_capacity(102400), m_text(static_cast<char*>(QV_ALLOC(102400, false)))
{
    m_text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { QV_FREE(m_text); }

void TErrStreamConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TErrStreamConsole::OutputV(const char* format, va_list args)
{
    // One buffer for all consoles, holding a piece only until it is copied below.
    static char scratch[kConsolePieceSize];
    const int n = std::vsnprintf(scratch, sizeof scratch, format, args);
    if (n <= 0) return;
    // vsnprintf returns the length the full text would need, not what it wrote: 20000 is taken as
    // 16383, the characters really in the buffer.
    const int32_t piece = n < kConsolePieceSize ? n : kConsolePieceSize - 1;
    // After TakeText the console has no buffer, so the next output starts a new one.
    if (m_text == nullptr) {
        m_capacity = 102400;
        m_text = static_cast<char*>(QV_ALLOC(static_cast<size_t>(m_capacity), false));
        m_length = 0;
    }
    // Growing by the piece and 1024 more is enough for the piece and its terminating zero. With
    // 102000 characters held and a piece of 500, 102502 passes 102400 and the capacity becomes
    // 103924.
    if (m_length + piece + 2 >= m_capacity) {
        m_capacity += piece + 1024;
        MemoryManager::ReAllocRef(m_text, static_cast<size_t>(m_capacity), __FILE__, __LINE__);
    }
    std::memcpy(m_text + m_length, scratch, static_cast<size_t>(piece));
    m_length += piece;
    m_text[m_length] = '\0';
}

// Hands the buffer to the caller, who must free it, and leaves the console empty but usable. The
// result is never null: a second call in a row gives a fresh empty string.
char* TErrStreamConsole::TakeText()
{
    char* text = m_text;
    if (text == nullptr) {
        text = static_cast<char*>(QV_ALLOC(1, false));
        text[0] = '\0';
    }
    m_text = nullptr;
    m_length = 0;
    m_capacity = 0;
    return text;
}
