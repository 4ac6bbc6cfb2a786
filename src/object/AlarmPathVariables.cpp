// The per-instance variables of the twelve alarms, the path being followed and the timeline
// being run. Path and timeline state lives in the instance's record, made on the first write;
// until then the getters answer the record's absence with fixed values.
#include <cmath>

#include "object/VariableSupport.h"
#include "value/InstanceServices.h"

namespace {

bool GetAlarm(CInstance* self, int32_t arrayIndex, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    return instance != nullptr && Var_Answer(result, instance->GetAlarm(Var_Element(arrayIndex, kInstanceAlarmCount)));
}

// Through single precision, floored, then truncated: 2.9 gives 2, -0.2 gives -1. A value with no
// whole number in range (NaN, infinities, beyond 32 bits) gives 0.
int32_t AlarmSteps(double value)
{
    const double floored = std::floor(static_cast<double>(static_cast<float>(value)));
    if (!(floored >= -2147483648.0 && floored <= 2147483647.0)) return 0;
    return static_cast<int32_t>(floored);
}

bool SetAlarm(CInstance* self, int32_t arrayIndex, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    instance->SetAlarm(Var_Element(arrayIndex, kInstanceAlarmCount), AlarmSteps(Var_Real(value)));
    return true;
}

// A field of the record, or what its absence reads as.
template <typename T, T CPathAndTimeline::*Field, int Absent>
bool GetRecordField(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    const CPathAndTimeline* record = instance->m_pPathAndTimeline;
    return Var_Answer(result, record != nullptr ? static_cast<double>(record->*Field) : static_cast<double>(Absent));
}

// A timeline field with no setter of its own on the instance; the record is made first.
template <float CPathAndTimeline::*Field>
bool SetRecordFloat(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    const float v = Var_Float(value);
    instance->GetPathAndTimeline()->*Field = v;
    return true;
}

using R = CPathAndTimeline;

constexpr BuiltinVariableEntry kAlarm[] = {
    {"alarm", GetAlarm, SetAlarm},
};

constexpr BuiltinVariableEntry kPath[] = {
    // Paths start through the path built-ins only.
    {"path_index", GetRecordField<int32_t, &R::pathIndex, -1>, nullptr},
    {"path_position", GetRecordField<float, &R::pathPosition, 0>, Var_SetThrough<&CInstance::SetPathPosition>},
    {"path_positionprevious", GetRecordField<float, &R::pathPositionPrevious, 0>, Var_SetThrough<&CInstance::SetPathPositionPrevious>},
    {"path_speed", GetRecordField<float, &R::pathSpeed, 0>, Var_SetThrough<&CInstance::SetPathSpeed>},
    {"path_scale", GetRecordField<float, &R::pathScale, 0>, Var_SetThrough<&CInstance::SetPathScale>},
    {"path_orientation", GetRecordField<float, &R::pathOrientation, 0>, Var_SetThrough<&CInstance::SetPathOrientation>},
    {"path_endaction", GetRecordField<int32_t, &R::pathEndAction, 0>, Var_SetThrough<&CInstance::SetPathEndAction, Var_RoundedSingle>},
    // Only recorded: the timeline phase runs it while the running flag is set.
    {"timeline_index", GetRecordField<int32_t, &R::timelineIndex, -1>, Var_SetThrough<&CInstance::SetTimelineIndex, Var_RoundedSingle>},
    {"timeline_position", GetRecordField<float, &R::timelinePosition, -1>, SetRecordFloat<&R::timelinePosition>},
    {"timeline_speed", GetRecordField<float, &R::timelineSpeed, -1>, SetRecordFloat<&R::timelineSpeed>},
    {"timeline_running", Var_GetFlag<INSTANCE_TIMELINE_RUNNING>, Var_SetFlag<INSTANCE_TIMELINE_RUNNING, Var_FlagRounded>},
    {"timeline_loop", Var_GetFlag<INSTANCE_TIMELINE_LOOPS>, Var_SetFlag<INSTANCE_TIMELINE_LOOPS, Var_FlagRounded>},
};

}  // namespace

BuiltinVariableRun Variables_InstanceAlarm() { return Var_Run(kAlarm); }
BuiltinVariableRun Variables_InstancePath() { return Var_Run(kPath); }
