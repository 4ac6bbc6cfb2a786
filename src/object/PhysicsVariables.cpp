// The per-instance physics variables (phy_*), which read and change the physics body of an
// instance in a room that runs a physics world. Their names hold their slots of the instance
// group; the setters already refuse what the room or the instance cannot take.
#include "object/BuiltinVariables.h"
#include "object/ObjectHooks.h"
#include "object/VariableSupport.h"
#include "value/RoomServices.h"
#include "value/InstanceServices.h"
#include "value/PhysicsServices.h"
#include "vm/RuntimeError.h"

namespace {

// Body variables: undefined without a body. Room variables also need a current room and its
// world.
template <int32_t kVariable, bool kRoom>
bool GetBodyValue(CInstance* self, int32_t index, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    CPhysicsWorld* world = Room_GetPhysicsWorld(Object_CurrentRoom());
    if (instance->m_pPhysicsObject == nullptr || (kRoom && world == nullptr)) return Var_AnswerUndefined(result);
    double value = 0.0;
    if (!Physics_ReadVariable(instance, world, kVariable, index, &value)) return Var_AnswerUndefined(result);
    return Var_Answer(result, value);
}

// The contact being dispatched: undefined without a room that runs a world; a contact query
// that finds nothing leaves the result as the access prepared it.
template <int32_t kVariable>
bool GetContactValue(CInstance* self, int32_t index, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    CPhysicsWorld* world = Room_GetPhysicsWorld(Object_CurrentRoom());
    if (world == nullptr) return Var_AnswerUndefined(result);
    double value = 0.0;
    if (Physics_ReadVariable(instance, world, kVariable, index, &value)) return Var_Answer(result, value);
    return true;
}

// Setters that need only the body.
template <int32_t kVariable>
bool SetBodyValue(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr || !Variable_BuiltIn_CheckPhysics(instance, true, false)) return false;
    Physics_WriteVariable(instance, Room_GetPhysicsWorld(Object_CurrentRoom()), kVariable, Var_Real(value));
    return true;
}

// Setters in room units: nothing without a room; the room's world and the body are checked.
template <int32_t kVariable>
bool SetRoomValue(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    if (Object_CurrentRoom() == nullptr) return true;
    if (!Variable_BuiltIn_CheckPhysics(instance, true, true)) return false;
    Physics_WriteVariable(instance, Room_GetPhysicsWorld(Object_CurrentRoom()), kVariable, Var_Real(value));
    return true;
}

#define PHY_BODY(name, id) {name, GetBodyValue<id, false>, SetBodyValue<id>}
#define PHY_ROOM(name, id) {name, GetBodyValue<id, true>, SetRoomValue<id>}
#define PHY_READ_BODY(name, id) {name, GetBodyValue<id, false>, nullptr}
#define PHY_READ_ROOM(name, id) {name, GetBodyValue<id, true>, nullptr}
#define PHY_CONTACT(name, id) {name, GetContactValue<id>, nullptr}

constexpr BuiltinVariableEntry kPhysics[] = {
    PHY_BODY("phy_rotation", PHY_ROTATION),
    PHY_ROOM("phy_position_x", PHY_POSITION_X),
    PHY_ROOM("phy_position_y", PHY_POSITION_Y),
    PHY_BODY("phy_angular_velocity", PHY_ANGULAR_VELOCITY),
    PHY_ROOM("phy_linear_velocity_x", PHY_LINEAR_VELOCITY_X),
    PHY_ROOM("phy_linear_velocity_y", PHY_LINEAR_VELOCITY_Y),
    PHY_ROOM("phy_speed_x", PHY_SPEED_X),
    PHY_ROOM("phy_speed_y", PHY_SPEED_Y),
    PHY_BODY("phy_angular_damping", PHY_ANGULAR_DAMPING),
    PHY_BODY("phy_linear_damping", PHY_LINEAR_DAMPING),
    PHY_BODY("phy_bullet", PHY_BULLET),
    PHY_BODY("phy_fixed_rotation", PHY_FIXED_ROTATION),
    PHY_BODY("phy_active", PHY_ACTIVE),
    PHY_READ_BODY("phy_mass", PHY_MASS),
    PHY_READ_BODY("phy_inertia", PHY_INERTIA),
    PHY_READ_ROOM("phy_com_x", PHY_COM_X),
    PHY_READ_ROOM("phy_com_y", PHY_COM_Y),
    PHY_READ_ROOM("phy_speed", PHY_SPEED),
    PHY_READ_BODY("phy_dynamic", PHY_DYNAMIC),
    PHY_READ_BODY("phy_kinematic", PHY_KINEMATIC),
    PHY_READ_BODY("phy_sleeping", PHY_SLEEPING),
    PHY_READ_ROOM("phy_position_xprevious", PHY_POSITION_XPREVIOUS),
    PHY_READ_ROOM("phy_position_yprevious", PHY_POSITION_YPREVIOUS),
    PHY_CONTACT("phy_collision_points", PHY_COLLISION_POINTS),
    PHY_CONTACT("phy_collision_x", PHY_COLLISION_X),
    PHY_CONTACT("phy_collision_y", PHY_COLLISION_Y),
    PHY_CONTACT("phy_col_normal_x", PHY_COL_NORMAL_X),
    PHY_CONTACT("phy_col_normal_y", PHY_COL_NORMAL_Y),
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
