// The physics world of a room as the command line, the frame step and room starts use it.
#pragma once

class CPhysicsWorld;

// The value layer's physics services: bodies, worlds and the instance physics variables
// (physics/PhysicsInstaller.cpp).
void Physics_InstallHooks();

// Installs the physics assertion hook ("-debug", "Debug" in "options.ini").
void Physics_InstallAssertHandler();
// The physics step that replaces the motion phase and the collision events in a room with a
// physics world.
void PhysicsWorldUpdate(CPhysicsWorld* world, int frameRate, bool flag);
// The physics built-ins.
void Physics_RegisterBuiltins();
