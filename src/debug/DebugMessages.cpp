// What the game keeps for the debugger between two status requests: short messages about
// notable events, a copy of the console text and the error that holds the game. Console text
// may come from any thread, so both stores sit behind one lock.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "debug/DebugState.h"
#include "debug/Debugger.h"
#include "platform/MemoryManager.h"
#include "platform/Mutex.h"

namespace {

// Collects text for the debugger between requests and hands it over under g_lock. Debug_AddMessage
// and Debug_AppendConsoleText add to their stores, and the matching write functions send a store
// and empty it, so a text goes out once. The pending error is a single slot that a new text
// replaces.
constexpr int32_t kMessagesFirst = 64;
constexpr int32_t kMessagesMax = 4096;
constexpr size_t kConsoleBufferSize = 32768;
constexpr size_t kConsoleKept = 32766;

// text is a heap copy that the entry owns until FreeMessages.
struct DebugMessage {
    int32_t category;
    char* text;
};

Mutex g_lock{"DebugMessages"};
DebugMessage* g_messages = nullptr;
int32_t g_messageCount = 0;
int32_t g_messageCapacity = 0;
bool g_messageOverflow = false;
char* g_console = nullptr;
size_t g_consoleLength = 0;
char* g_pendingError = nullptr;

// The caller holds g_lock. The array and its capacity stay for reuse; the texts go.
void FreeMessages()
{
    for (int32_t i = 0; i < g_messageCount; ++i) QV_FREE(g_messages[i].text);
    g_messageCount = 0;
    g_messageOverflow = false;
}

}  // namespace

void Debug_AddMessage(int kind, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Formatting and copying happen before the lock is taken. Text beyond 511 characters is cut.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, text, length + 1);
    MutexLock lock(g_lock);
    if (g_messageCount >= kMessagesMax) {
        g_messageOverflow = true;
        QV_FREE(copy);
        return;
    }
    if (g_messageCount == g_messageCapacity) {
        // Capacity doubles from 64 and lands exactly on 4096, so the limit checked above also
        // bounds the array.
        const int32_t capacity = g_messageCapacity == 0 ? kMessagesFirst : g_messageCapacity * 2;
        g_messages = static_cast<DebugMessage*>(QV_REALLOC(g_messages, sizeof(DebugMessage) * static_cast<size_t>(capacity)));
        g_messageCapacity = capacity;
    }
    g_messages[g_messageCount++] = {kind, copy};
}

void Debug_WriteMessages(DebugWriter* out)
{
    MutexLock lock(g_lock);
    out->U16(static_cast<uint16_t>(g_messageCount));
    for (int32_t i = 0; i < g_messageCount; ++i) {
        out->U16(static_cast<uint16_t>(g_messages[i].category));
        out->String(g_messages[i].text);
    }
    FreeMessages();
}

void Debug_AppendConsoleText(const char* text)
{
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    MutexLock lock(g_lock);
    if (g_console == nullptr) {
        g_console = static_cast<char*>(QV_ALLOC(kConsoleBufferSize, true));
        g_consoleLength = 0;
    }
    // A text that does not fit whole is dropped whole.
    if (g_consoleLength + length > kConsoleKept) return;
    std::memcpy(g_console + g_consoleLength, text, length);
    g_consoleLength += length;
    // The limit of 32766 leaves room in the 32768 bytes for this terminator.
    g_console[g_consoleLength] = '\0';
}

void Debug_WriteConsoleText(DebugWriter* out)
{
    MutexLock lock(g_lock);
    if (g_console == nullptr) {
        out->String("", 0);
        return;
    }
    out->String(g_console, g_consoleLength);
    // The buffer itself is kept for the next texts.
    g_consoleLength = 0;
    g_console[0] = '\0';
}

void Debug_SetErrorText(const char* text)
{
    MutexLock lock(g_lock);
    // The old text goes first, so passing null simply clears the slot.
    QV_FREE(g_pendingError);
    g_pendingError = nullptr;
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    g_pendingError = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(g_pendingError, text, length + 1);
}

// The pointer refers to the stored text itself, so it holds until the next Debug_SetErrorText or
// Debug_WritePendingError frees it; with no error it is an empty string.
const char* Debug_GetErrorText()
{
    MutexLock lock(g_lock);
    return g_pendingError != nullptr ? g_pendingError : "";
}

void Debug_WritePendingError(DebugWriter* out)
{
    MutexLock lock(g_lock);
    out->String(g_pendingError != nullptr ? g_pendingError : "");
    QV_FREE(g_pendingError);
    g_pendingError = nullptr;
}
