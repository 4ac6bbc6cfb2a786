/*
 * Writes a report when the process is hit by a fatal signal. Installing does the preparation: it
 * copies the folder names, makes the dump's name, loads the unwinder and registers a separate
 * stack, and only then hooks the signals. The handler works from that fixed storage, prints its
 * progress to standard output, writes the dump through plain file descriptors and ends the
 * process. The save prefix is set separately and may change between install and crash.
 */
#include "game/CrashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathMax = 4096;

// Fixed storage, filled before any signal: the handler reads it and never allocates.
char g_folder[kPathMax];
char g_savePrefix[kPathMax];
char g_tempFolder[kPathMax];
char g_uuid[40];
std::atomic<bool> g_full{false};
std::atomic<bool> g_installed{false};
// Lets the handler run after a stack overflow, when the normal stack has no room left. The dump's
// own arrays take about 13 KB of it: two of 4160 bytes, 512 for the frames on a 64-bit system and
// 4096 for the map buffer.
alignas(16) char g_altStack[64 * 1024];

// ---- async-signal-safe text output ----

class SafeText {
public:
    // size must be at least 1, to hold the terminator.
    SafeText(char* buffer, size_t size) : m_buffer(buffer), m_size(size) { m_buffer[0] = '\0'; }
    SafeText& Put(const char* text)
    {
        while (text != nullptr && *text != '\0' && m_length + 1 < m_size) m_buffer[m_length++] = *text++;
        m_buffer[m_length] = '\0';
        return *this;
    }
    // Digits come out lowest first and are then reversed: 139 is collected as 9, 3, 1. The do loop
    // makes 0 print as one digit, and 24 places hold the 20 digits a 64-bit value can have.
    SafeText& Decimal(uint64_t value)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char out[24];
        for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
        out[n] = '\0';
        return Put(out);
    }
    SafeText& Hex(uint64_t value, int minDigits)
    {
        char out[20];
        int n = 0;
        for (int shift = 60; shift >= 0; shift -= 4) {
            const int digit = static_cast<int>((value >> shift) & 0xF);
            // Leading zeros are dropped except in the last minDigits places: 11 with 8 gives
            // 0000000b, and 0 with 1 gives 0.
            if (digit != 0 || n != 0 || shift / 4 < minDigits) out[n++] = "0123456789abcdef"[digit];
        }
        out[n] = '\0';
        return Put(out);
    }
    const char* Text() const { return m_buffer; }
    size_t Length() const { return m_length; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
};

void WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        // An interrupted write is retried and a short one continued; another failure gives up the
        // rest of the text.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void Print(const char* text) { WriteAll(1, text, std::strlen(text)); }
void Print(const SafeText& text) { WriteAll(1, text.Text(), text.Length()); }

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Copies a folder name, every "\\" made the system's separator.
void CopyBounded(char* out, const char* text)
{
    size_t n = 0;
    // A null text gives an empty name; a long one is cut at 4095 characters.
    while (text != nullptr && text[n] != '\0' && n + 1 < kPathMax) {
        out[n] = text[n] == '\\' ? '/' : text[n];
        ++n;
    }
    out[n] = '\0';
}

// A version-4 UUID from the system's random source (made at install, outside any signal).
void MakeUuid()
{
    uint8_t bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // Sets the version and variant bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    SafeText text(g_uuid, sizeof g_uuid);
    for (int i = 0; i < 16; ++i) {
        // Gives the 8-4-4-4-12 grouping, whose 36 characters and terminator fit in g_uuid.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.Put("-");
        text.Hex(bytes[i], 2);
    }
}

void CopyMemoryMap(int fd)
{
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(maps, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        WriteAll(fd, buffer, static_cast<size_t>(n));
    }
    close(maps);
}

}  // namespace

void CrashDump_SetSavePrefix(const char* prefix) { CopyBounded(g_savePrefix, prefix); }

bool Win32_CreateMiniDump(int signal, const void* address)
{
    char line[kPathMax + 64];
    Print("CreateMiniDump called...\n");
    Print(SafeText(line, sizeof line).Put("minidump - ").Put(g_uuid).Put("\n"));

    // Folder: "-minidumpdir", else the save prefix, else (no game named one yet) the temporary
    // folder rather than whatever the current folder is; one separator before the name.
    const char* folder = g_folder[0] != '\0' ? g_folder : g_savePrefix[0] != '\0' ? g_savePrefix : g_tempFolder;
    // Holds the longest result: 4095 characters of folder, a slash, 36 of UUID, the 4 of .dmp and
    // the terminator make 4137 of 4160.
    char path[kPathMax + 64];
    SafeText pathText(path, sizeof path);
    pathText.Put(folder);
    const size_t folderLength = std::strlen(folder);
    if (folderLength != 0 && folder[folderLength - 1] != '/') pathText.Put("/");
    pathText.Put(g_uuid).Put(".dmp");
    if (folderLength != 0) mkdir(folder, 0755);  // one level; an existing folder is fine

    // The name is fixed at install, so a second dump into the same folder replaces the first.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved at once, as the writes in Print can change errno.
        const int error = errno;
        Print(SafeText(line, sizeof line).Put("CreateFile ").Put(path).Put(" failed. Error: ").Decimal(static_cast<uint64_t>(error)).Put(" \n"));
        return false;
    }
    SafeText header(line, sizeof line);
    header.Put("Signal ").Decimal(static_cast<uint64_t>(signal)).Put(" (").Put(SignalName(signal)).Put(") at address 0x");
    header.Hex(reinterpret_cast<uintptr_t>(address), 1).Put("\nBacktrace:\n");
    WriteAll(fd, header.Text(), header.Length());
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    if (g_full.load()) {
        WriteAll(fd, "Memory map:\n", 12);
        CopyMemoryMap(fd);
    }
    close(fd);
    Print("Minidump created.\n");
    Print(SafeText(line, sizeof line).Put("Minidump filepath is ").Put(path).Put(".\n"));
    return true;
}

void Win32_CrashHandler(int signal, siginfo_t* info, void*)
{
    const void* address = info != nullptr ? info->si_addr : nullptr;
    Print("\n");
    Print("Exception detected during headless!\n");
    Print("QVL stack frame is!\n");
    // The script call stack and the running code's name are left out: fetching them
    // allocates, which a signal handler must not do.
    Win32_CreateMiniDump(signal, address);
    // The runtime error the crash stands for, written rather than raised: raising would show
    // a dialog and allocate inside the signal.
    char line[128];
    SafeText text(line, sizeof line);
    text.Put("Exception happened code=").Hex(static_cast<uint64_t>(signal), 8).Put(" address=0x");
    text.Hex(reinterpret_cast<uintptr_t>(address), 1).Put("\n");
    Print(text);
    // _exit skips exit handlers and stream flushing, which could lock or allocate. Returning from
    // a fault would run the faulting instruction again.
    _exit(1);
}

void CrashDump_Install(bool full, const char* folder)
{
    CopyBounded(g_folder, folder);
    const char* temp = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is used; a relative one would depend on the current folder at the
    // time of the crash.
    CopyBounded(g_tempFolder, temp != nullptr && temp[0] == '/' ? temp : "/tmp");
    g_full.store(full);
    MakeUuid();
    // backtrace loads its unwinder on first use; do that here, not inside the signal.
    void* frame[1];
    backtrace(frame, 1);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = Win32_CrashHandler;
    // SA_ONSTACK selects the stack registered above. SA_RESETHAND restores the default action on
    // entry, so the same signal raised inside the handler kills the process instead of starting
    // another dump.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // Comes after the preparation because a signal may arrive right after the first call, and the
    // folders, the name and the stack must be ready by then.
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
    g_installed.store(true);
}

void CrashDump_Uninstall()
{
    // Without a prior install, or on a second call, the signals are left alone, so handlers set
    // elsewhere survive.
    if (!g_installed.exchange(false)) return;
    for (int signal : kSignals) std::signal(signal, SIG_DFL);
}
