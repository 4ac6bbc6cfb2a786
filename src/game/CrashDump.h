// The crash handler: on a fatal signal it writes a dump file (the signal, the faulting
// address and a backtrace; a full dump adds the memory map) and ends the process with exit
// code 1. Everything it does after the signal is async-signal-safe: plain writes, no
// allocation, no lock, no dialog.
#pragma once

#include <csignal>

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. The dump goes to
// folder (the "-minidumpdir" option), or to the save prefix when folder is empty, or to the
// temporary folder ($TMPDIR, else /tmp) while there is no save prefix either. Prepares
// everything the handler needs (the dump's name, its own stack) here, outside the signal.
void CrashDump_Install(bool full, const char* folder);
// Restores the default handling of those signals.
void CrashDump_Uninstall();
// The save prefix, the dump folder when "-minidumpdir" gave none (kept in storage the handler
// can read without allocating).
void CrashDump_SetSavePrefix(const char* prefix);

// Writes one dump for a signal and a faulting address; true when the file was written.
bool Win32_CreateMiniDump(int signal, const void* address);
// The signal handler.
void Win32_CrashHandler(int signal, siginfo_t* info, void* context);
