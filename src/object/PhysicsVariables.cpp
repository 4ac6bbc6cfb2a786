// The per-instance physics variables (phy_*), which read and change the physics body of an
// instance in a room that runs a physics world. Their names hold their slots of the instance
// group; the setters already refuse what the room or the instance cannot take.
#include "object/BuiltinVariables.h"
#include "object/ObjectHooks.h"
#include "object/VariableSupport.h"
#include "value/RoomServices.h"
#include "value/InstanceServices.h"
#include "vm/RuntimeError.h"

namespace {

// Body and room variables: undefined without a body (and, for the room ones, without a room
// and its world).
bool GetBodyValue(CInstance* self, int32_t, RValue* result)
{
    if (Var_Instance(self) == nullptr) return false;
    // not built yet: physics bodies; no instance has one, so every body and room variable reads
    // undefined.
    return Var_AnswerUndefined(result);
}

// The contact being dispatched: undefined without a room that runs a world; a contact query
// that finds nothing leaves the result as the access prepared it.
bool GetContactValue(CInstance* self, int32_t, RValue* result)
{
    if (Var_Instance(self) == nullptr) return false;
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr || Room_GetPhysicsWorld(room) == nullptr) return Var_AnswerUndefined(result);
    // not built yet: the world's contacts; none is ever dispatched.
    return true;
}

// Setters that need only the body.
bool SetBodyValue(CInstance* self, int32_t, RValue*)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr || !Variable_BuiltIn_CheckPhysics(instance, true, false)) return false;
    // not built yet: physics bodies; the checks above already stop every write.
    return true;
}

// Setters in room units: nothing without a room; the room's world and the body are checked.
bool SetRoomValue(CInstance* self, int32_t, RValue*)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    if (Object_CurrentRoom() == nullptr) return true;
    if (!Variable_BuiltIn_CheckPhysics(instance, true, true)) return false;
    // not built yet: physics bodies; the checks above already stop every write.
    return true;
}

constexpr BuiltinVariableEntry kPhysics[] = {
    {"phy_rotation", GetBodyValue, SetBodyValue},
    {"phy_position_x", GetBodyValue, SetRoomValue},
    {"phy_position_y", GetBodyValue, SetRoomValue},
    {"phy_angular_velocity", GetBodyValue, SetBodyValue},
    {"phy_linear_velocity_x", GetBodyValue, SetRoomValue},
    {"phy_linear_velocity_y", GetBodyValue, SetRoomValue},
    {"phy_speed_x", GetBodyValue, SetRoomValue},
    {"phy_speed_y", GetBodyValue, SetRoomValue},
    {"phy_angular_damping", GetBodyValue, SetBodyValue},
    {"phy_linear_damping", GetBodyValue, SetBodyValue},
    {"phy_bullet", GetBodyValue, SetBodyValue},
    {"phy_fixed_rotation", GetBodyValue, SetBodyValue},
    {"phy_active", GetBodyValue, SetBodyValue},
    {"phy_mass", GetBodyValue, nullptr},
    {"phy_inertia", GetBodyValue, nullptr},
    {"phy_com_x", GetBodyValue, nullptr},
    {"phy_com_y", GetBodyValue, nullptr},
    {"phy_speed", GetBodyValue, nullptr},
    {"phy_dynamic", GetBodyValue, nullptr},
    {"phy_kinematic", GetBodyValue, nullptr},
    {"phy_sleeping", GetBodyValue, nullptr},
    {"phy_position_xprevious", GetBodyValue, nullptr},
    {"phy_position_yprevious", GetBodyValue, nullptr},
    {"phy_collision_points", GetContactValue, nullptr},
    {"phy_collision_x", GetContactValue, nullptr},
    {"phy_collision_y", GetContactValue, nullptr},
    {"phy_col_normal_x", GetContactValue, nullptr},
    {"phy_col_normal_y", GetContactValue, nullptr},
};

}  // namespace

bool Variable_BuiltIn_CheckPhysics(CInstance* instance, bool needObject, bool needWorld)
{
    if (needWorld && Room_GetPhysicsWorld(Object_CurrentRoom()) == nullptr) {
        VM_Error("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    if (needObject && (instance == nullptr || instance->m_pPhysicsObject == nullptr)) {
        VM_Error("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                 Object_GetName(instance != nullptr ? instance->i_objectIndex : -1));
        return false;
    }
    return true;
}

BuiltinVariableRun Variables_InstancePhysics() { return Var_Run(kPhysics); }
