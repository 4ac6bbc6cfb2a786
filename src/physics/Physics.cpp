#include "physics/Physics.h"

// not built yet: physics worlds, bodies and the built-ins. No room has a world, so there is
// nothing to step, and no assertion can be raised yet.
void Physics_InstallAssertHandler() {}
void PhysicsWorldUpdate(CPhysicsWorld*, int, bool) {}
void Physics_RegisterBuiltins() {}
