/*
 * Keeps one process-wide flag as an atomic, off at start.
 */
#include "platform/Platform.h"

#include <atomic>

namespace {
std::atomic<bool> g_headless{false};
}

void Platform_SetHeadless(bool on) { g_headless.store(on); }
bool Platform_IsHeadless() { return g_headless.load(); }
