/*
 * Thin entry points between the rest of the program and the physics code: a world step that
 * accepts null, the registration of the built-ins, and an assertion handler that raises the failed
 * expression followed by a context text.
 */
#include "physics/Physics.h"

#include <cstdio>
#include <cstring>

#include "physics/PhysicsWorld.h"
#include "vm/RuntimeError.h"

void Function_Physics_Init();

namespace {

char g_assertContext[512];

}  // namespace

void Physics_InstallAssertHandler() { std::memset(g_assertContext, 0, sizeof(g_assertContext)); }

void Physics_AssertHandler(bool passed, const wchar_t* expression)
{
    if (passed) return;
    char text[1024];
    std::snprintf(text, sizeof(text), "%ls %s", expression != nullptr ? expression : L"", g_assertContext);
    VM_RaiseText(text);
}

void Physics_AssertFailed(const wchar_t* expression) { Physics_AssertHandler(false, expression); }

void PhysicsWorldUpdate(CPhysicsWorld* world, int frameRate, bool flag)
{
    if (world != nullptr) world->Update(frameRate, flag);
}

void Physics_RegisterBuiltins() { Function_Physics_Init(); }
