// The game's side of the remote debugger: the objects, rooms and instances it describes, and
// the main-loop switches it turns.
#include "game/DebugGameServices.h"

#include <thread>

#include "debug/DebugServices.h"
#include "debug/DebugWire.h"
#include "debug/Debugger.h"
#include "game/CodeChunks.h"
#include "game/Commands.h"
#include "game/DebugOverlay.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/MainLoop.h"
#include "game/ProcessEntry.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/GraphicsServices.h"
#include "gfx/RenderState.h"
#include "gfx/Surfaces.h"
#include "gfx/TextureTable.h"
#include "input/Input.h"
#include "object/Collision.h"
#include "object/CollisionCommands.h"
#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "platform/MemoryManager.h"
#include "platform/Signals.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "room/LayerScripts.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "sequence/TimeLine.h"
#include "sprite/Sprite.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/PhysicsServices.h"
#include "value/RoomServices.h"
#include "vm/Code.h"
#include "vm/ScriptTable.h"

namespace {

// Each object's events go out in this many blocks, one per type from 0 up, without the type
// number: a block's position gives its type. An event whose key has a higher type is not written.
constexpr int32_t kEventTypes = 15;
constexpr int32_t kAllInstances = -3;

// Builds the flag numbering that is sent from the object's own bits, so the OBJECT_ values can
// change without changing the output. A solid, persistent object gives 1 + 4 = 5; 0x10 is not set
// here.
uint32_t DescribedFlags(const CObjectResource* object)
{
    uint32_t flags = 0;
    if ((object->m_flags & OBJECT_SOLID) != 0) flags |= 1;
    if ((object->m_flags & OBJECT_VISIBLE) != 0) flags |= 2;
    if ((object->m_flags & OBJECT_PERSISTENT) != 0) flags |= 4;
    if ((object->m_flags & OBJECT_COLLISION_EVENTS) != 0) flags |= 8;
    if ((object->m_flags & OBJECT_ALL_IN_TREE) != 0) flags |= 0x20;
    return flags;
}

// The code index and the address of the code's first word; -1 and none without code.
void WriteCodeOrNone(DebugWriter* out, const CCode* code)
{
    out->I32(code != nullptr ? code->m_index : -1);
    // Code that exists but has no m_pCode still sends its index, with a null address.
    out->Address(code != nullptr && code->m_pCode != nullptr ? code->m_pCode->m_pBuffer : nullptr);
}

// Empty slots of the array are skipped, so the number of objects is known only after the walk: a
// placeholder is left first and patched with the count at the end. The events inside use the same
// scheme, once per type.
void WriteObjects(DebugWriter* out)
{
    const size_t at = out->Placeholder();
    uint32_t count = 0;
    for (int32_t index = 0; index < g_ObjectArray.length; ++index) {
        const CObjectResource* object = g_ObjectArray.objects[index];
        if (object == nullptr) continue;
        out->U32(static_cast<uint32_t>(object->m_index));
        out->U32(DescribedFlags(object));
        out->U32(static_cast<uint32_t>(object->m_spriteIndex));
        out->U32(static_cast<uint32_t>(object->m_maskIndex));
        out->U32(static_cast<uint32_t>(object->m_depth));
        out->U32(static_cast<uint32_t>(object->m_parentIndex));
        out->String(object->m_pName);
        // Scans the whole event map again for each type, which groups the entries by type whatever
        // order the map has.
        for (int32_t type = 0; type < kEventTypes; ++type) {
            const size_t countAt = out->Placeholder();
            uint32_t events = 0;
            for (const auto& entry : object->m_events) {
                if (Event_KeyType(entry.key) != type || entry.value == nullptr) continue;
                // Inherited entries belong to the parent's list.
                if (entry.value->m_definer != object->m_index) continue;
                const CCode* code = entry.value->m_pCode;
                out->U32(static_cast<uint32_t>(Event_KeySubType(entry.key)));
                WriteCodeOrNone(out, code);
                out->String(code != nullptr ? code->m_pName : nullptr);
                ++events;
            }
            out->Patch32(countAt, events);
        }
        ++count;
    }
    out->Patch32(at, count);
}


// The room count goes first, so every index must produce a block: a room that cannot be found
// gives a null name, the no-code word and an empty instance list.
void WriteCreationCodes(DebugWriter* out)
{
    const int32_t rooms = Room_Count();
    out->U32(static_cast<uint32_t>(rooms));
    for (int32_t index = 0; index < rooms; ++index) {
        const CRoom* room = Room_Find(index);
        out->String(room != nullptr ? room->m_pName : nullptr);
        // Without a creation code the single word 0xFFFFFFFF is written and no address follows,
        // unlike WriteCodeOrNone, which would add one.
        if (room != nullptr && room->m_pCreationCode != nullptr) WriteCodeOrNone(out, room->m_pCreationCode);
        else out->U32(0xFFFFFFFFu);
        const size_t at = out->Placeholder();
        uint32_t count = 0;
        const RoomRecordList* records = room != nullptr ? room->m_pInstanceRecords : nullptr;
        for (int64_t i = 0; records != nullptr && i < records->count; ++i) {
            const RoomInstanceRecord record = Room_ReadInstanceRecord(records->records[i]);
            const CCode* code = Code_Get(record.creationCode);
            // Records without an existing creation code are left out, hence the patched count
            // rather than records->count.
            if (record.creationCode < 0 || code == nullptr) continue;
            WriteCodeOrNone(out, code);
            out->String(code->m_pName);
            out->U32(static_cast<uint32_t>(record.id));
            ++count;
        }
        out->Patch32(at, count);
    }
}

// A moment's code: its event's, or its script's (entry 2s + 1 for script s).
const CCode* MomentCode(uintptr_t entry)
{
    if (entry == 0) return nullptr;
    // The low bit tells the two kinds apart: a CEvent holds a pointer and so lies at an even
    // address, while a script entry is odd. Entry 7 is script 3.
    if ((entry & 1u) != 0) {
        const CScript* script = Script_Find(static_cast<int32_t>(entry >> 1));
        return script != nullptr ? script->GetCode() : nullptr;
    }
    return reinterpret_cast<const CEvent*>(entry)->m_pCode;
}

// A missing timeline still takes its place, as a null name with 0 moments, because the count
// written first covers every index.
void WriteTimelines(DebugWriter* out)
{
    const int32_t count = TimeLine_Number();
    out->U32(static_cast<uint32_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        const CTimeLine* timeline = TimeLine_Data(index);
        out->String(timeline != nullptr ? TimeLine_Name(index) : nullptr);
        const int32_t moments = timeline != nullptr ? timeline->GetMomentCount() : 0;
        out->U32(static_cast<uint32_t>(moments));
        for (int32_t k = 0; k < moments; ++k) {
            out->U32(static_cast<uint32_t>(timeline->GetTime(k)));
            WriteCodeOrNone(out, MomentCode(timeline->GetEvent(k)));
        }
    }
}

CInstance* FindInstance(int32_t id)
{
    CInstance* instance = Instance_FindById(id);
    // An instance already marked destroyed is answered like an unknown id.
    return instance != nullptr && !instance->IsDestroyed() ? instance : nullptr;
}

// Writes the fields in a fixed order without tags, so a part the instance lacks must still send a
// default. Adding, dropping or moving a field shifts everything after it.
void WriteInstanceRecord(DebugWriter* out, CInstance* i)
{
    out->U32(static_cast<uint32_t>(i->i_id));
    out->U32(static_cast<uint32_t>(i->i_objectIndex));
    for (float v : {i->x, i->y, i->direction, i->friction, i->gravity, i->gravity_direction, i->hspeed, i->vspeed, i->speed, i->xprevious,
                    i->yprevious})
        out->F32(v);
    out->U32(static_cast<uint32_t>(i->sprite_index));
    out->F32(i->image_alpha);
    out->F32(i->image_angle);
    out->U32(i->image_blend);
    out->F32(i->GetImageIndex());
    out->U32(static_cast<uint32_t>(i->GetImageNumber()));
    out->F32(i->image_speed);
    out->F32(i->image_xscale);
    out->F32(i->image_yscale);
    for (int32_t a = 0; a < kInstanceAlarmCount; ++a) out->U32(static_cast<uint32_t>(i->GetAlarm(a)));
    const CPathAndTimeline* p = i->m_pPathAndTimeline;
    // The path and timeline data are optional. Without them the path index is -1 and the other
    // path fields are 0, while the timeline index, speed and position further down are all -1.
    out->I32(p != nullptr ? p->pathIndex : -1);
    out->F32(p != nullptr ? p->pathPosition : 0.0f);
    out->F32(p != nullptr ? p->pathPositionPrevious : 0.0f);
    out->U32(static_cast<uint32_t>(p != nullptr ? p->pathEndAction : 0));
    out->F32(p != nullptr ? p->pathScale : 0.0f);
    out->F32(p != nullptr ? p->pathSpeed : 0.0f);
    out->F32(p != nullptr ? p->pathOrientation : 0.0f);
    out->F32(i->xstart);
    out->F32(i->ystart);
    out->U32((i->m_InstanceFlags & INSTANCE_PERSISTENT) != 0 ? 1u : 0u);
    out->F32(i->depth);
    out->U32((i->m_InstanceFlags & INSTANCE_VISIBLE) != 0 ? 1u : 0u);
    out->I32(i->mask_index);
    out->U32((i->m_InstanceFlags & INSTANCE_SOLID) != 0 ? 1u : 0u);
    // A box marked dirty may not match the instance's present state, so it is recomputed before it
    // is sent. Taking the record can therefore change the instance.
    if ((i->m_InstanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(i, true);
    out->I32(i->i_bbox_top);
    out->I32(i->i_bbox_bottom);
    out->I32(i->i_bbox_left);
    out->I32(i->i_bbox_right);
    const CSprite* sprite = Sprite_Data(i->sprite_index);
    // Size and origin are sent scaled, with the sign kept: a sprite 32 wide at image_xscale -2
    // gives -64. Without a sprite all four are 0.
    out->F32(sprite != nullptr ? static_cast<float>(sprite->width) * i->image_xscale : 0.0f);
    out->F32(sprite != nullptr ? static_cast<float>(sprite->height) * i->image_yscale : 0.0f);
    out->F32(sprite != nullptr ? static_cast<float>(sprite->xOrigin) * i->image_xscale : 0.0f);
    out->F32(sprite != nullptr ? static_cast<float>(sprite->yOrigin) * i->image_yscale : 0.0f);
    // The physics body's values as the phy_* variables give them; zeros without a body.
    CPhysicsWorld* world = Room_GetPhysicsWorld(Room_Current());
    // A failed read counts as 0, so the number of fields stays the same with or without a body.
    const auto physics = [i, world](int32_t variable) {
        double value = 0.0;
        return Physics_ReadVariable(i, world, variable, 0, &value) ? value : 0.0;
    };
    const auto flag = [out, &physics](int32_t variable) { out->U32(physics(variable) != 0.0 ? 1u : 0u); };
    const auto real = [out, &physics](std::initializer_list<int32_t> variables) {
        for (int32_t variable : variables) out->F32(static_cast<float>(physics(variable)));
    };
    // Flags and reals are mixed because the fields go out in call order; gathering the flags into
    // one group would change the record.
    flag(PHY_ACTIVE);
    flag(PHY_FIXED_ROTATION);
    real({PHY_ANGULAR_VELOCITY, PHY_LINEAR_VELOCITY_X, PHY_LINEAR_VELOCITY_Y, PHY_SPEED_X, PHY_SPEED_Y, PHY_POSITION_X, PHY_POSITION_Y,
          PHY_ROTATION});
    flag(PHY_BULLET);
    real({PHY_COM_X, PHY_COM_Y});
    flag(PHY_DYNAMIC);
    flag(PHY_KINEMATIC);
    real({PHY_INERTIA, PHY_MASS});
    flag(PHY_SLEEPING);
    out->I32(p != nullptr ? p->timelineIndex : -1);
    out->U32((i->m_InstanceFlags & INSTANCE_TIMELINE_RUNNING) != 0 ? 1u : 0u);
    out->F32(p != nullptr ? p->timelineSpeed : -1.0f);
    out->F32(p != nullptr ? p->timelinePosition : -1.0f);
    out->U32((i->m_InstanceFlags & INSTANCE_TIMELINE_LOOPS) != 0 ? 1u : 0u);
    // The one field whose presence depends on the game's format; being last, it leaves the
    // positions of the others unchanged.
    if (g_GameHeader.newerFormat) out->F32(static_cast<float>(i->m_layerID));
}

// Walks the current room's active list by m_pNextDepth and counts as it goes; without a current
// room the list is sent empty.
void WriteInstanceList(DebugWriter* out)
{
    const size_t at = out->Placeholder();
    uint32_t count = 0;
    const CRoom* room = Room_Current();
    for (const CInstance* i = room != nullptr ? room->m_Active.m_pFirst : nullptr; i != nullptr; i = i->m_pNextDepth) {
        out->U32(static_cast<uint32_t>(i->i_id));
        out->U32(static_cast<uint32_t>(i->i_objectIndex));
        ++count;
    }
    out->Patch32(at, count);
}

void WriteFunctionTable(DebugWriter* out)
{
    const std::vector<const char*>& table = Function_ChunkNames();
    out->U32(static_cast<uint32_t>(table.size()));
    for (const char* name : table) out->String(name);
}

double FpsReal() { return DebugOverlay_FpsReal(); }
int32_t Fps() { return MainLoop_GetTiming().fps; }
void SetFramePacing(bool on) { g_FramePacing.frameLimit = on; }
// Only posts the request, so the call returns before the restart has taken place.
void RestartGame() { Command_GameRestart(); }
bool Quitting() { return !g_RunState.running || Signals_TerminationRequested(); }
const char* GameFile() { return Game_GetGameFile(); }

// The button state seen by the previous PickInstance call, kept to tell a new press from a held
// button.
bool g_leftWasDown = false;

// Answers -2 when there is no new press, -1 for a press that hits no instance and the instance id
// otherwise. With the button held over three calls, the first can give an id and the next two give
// -2.
int32_t PickInstance()
{
    const bool down = IO_ButtonDown(1, 0);
    const bool changed = down != g_leftWasDown;
    // Stored before the return below, so a release is noted too and the next press counts as new.
    g_leftWasDown = down;
    if (!changed || !down) return -2;
    const float x = static_cast<float>(Window_MouseRoomX(0));
    const float y = static_cast<float>(Window_MouseRoomY(0));
    const CInstance* found = Command_CollisionPoint(nullptr, x, y, kAllInstances, true, false, nullptr);
    return found != nullptr ? found->i_id : -1;
}

// The graphics device answers on the thread that made it: while a dialog holds that thread the
// debugger's own thread reads no pixels.
std::thread::id g_graphicsThread;

// The render-state block: the cache's requested states 1 to 35; then the surface drawn into
// (-1 for the window or the application surface), the depth of the GPU state stack, and
// whether textures are interpolated.
void WriteRenderState(DebugWriter* out)
{
    // The 35 cached states and the target, stack depth and interpolation words make 38, so a value
    // added to this group must raise it. The final zero is written after them and is not counted
    // in the 38.
    constexpr uint32_t kValues = 38;
    out->U32(kValues);
    for (int index = 1; index <= 35; ++index) out->U32(RenderStateManager::GetRenderState(index));
    out->I32(GR_Surface_GetTarget());
    out->U32(static_cast<uint32_t>(RenderStateManager::StackDepth()));
    out->U32(Graphics_GetTextureInterpolation() ? 1u : 0u);
    out->U32(0);
}

void WriteTexturesAndSurfaces(DebugWriter* out)
{
    const int32_t textures = GR_Texture_Count();
    out->I32(textures);
    // With no textures the block ends here: neither the application surface id nor a surface list
    // follows.
    if (textures < 1) return;
    out->I32(Graphics_AppSurfaceId());
    // The callback captures nothing and gets a context pointer instead, so the writer and the
    // running count travel in this struct.
    struct Listing {
        DebugWriter* out;
        uint32_t count;
    } listing{out, 0};
    const size_t at = out->Placeholder();
    GR_Surface_ForEachId(
        [](int32_t id, void* context) {
            auto* l = static_cast<Listing*>(context);
            l->out->I32(id);
            ++l->count;
        },
        &listing);
    out->Patch32(at, listing.count);
}

// Answers the pixels of a texture or a surface at 4 bytes each, or null. The three outputs are set
// only on success, and textureId is then the page that was read: the id itself for a texture, the
// surface's own texture otherwise.
uint8_t* ReadImage(int32_t id, bool texture, int64_t maxBytes, int32_t* textureId, int32_t* width, int32_t* height)
{
    if (std::this_thread::get_id() != g_graphicsThread) return nullptr;
    int32_t w = 0, h = 0, page = -1;
    if (texture) {
        const TextureEntry* entry = GR_Texture_Exists(id) ? GR_Texture_GetEntry(id) : nullptr;
        if (entry == nullptr) return nullptr;
        w = entry->width;
        h = entry->height;
        page = id;
    } else {
        if (!GR_Surface_Exists(id)) return nullptr;
        w = GR_Surface_GetWidth(id);
        h = GR_Surface_GetHeight(id);
        page = GR_Surface_GetTexture(id);
    }
    // Computed in 64 bits because the product can pass the 32-bit range: 32768 by 16384 pixels
    // take 2147483648 bytes.
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * static_cast<int64_t>(h) * 4 > maxBytes) return nullptr;
    TextureD3D* device = GR_Texture_GetGRTexture(page);
    if (device == nullptr) return nullptr;
    GR_D3D_Flush();
    uint32_t* pixels = GR_D3D_ReadTexturePixels(device, 0, 0, w, h);
    if (pixels == nullptr) return nullptr;
    *textureId = page;
    *width = w;
    *height = h;
    return reinterpret_cast<uint8_t*>(pixels);
}

CInstance* WatchInstance()
{
    static CInstance* instance = nullptr;
    // Made on the first call; later calls answer the same instance, so what is stored on it
    // carries over between them.
    if (instance == nullptr) {
        ScriptInstance_Make(instance);
        instance->SetObjectIndex(0, false);
    }
    return instance;
}

}  // namespace

// Must run on the thread that made the graphics device, because the calling thread is recorded as
// the only one ReadImage serves. The fields that depend on the game header are filled by
// Game_TellDebuggerTheHeader instead.
void Game_InstallDebugServices()
{
    DebugGameServices& s = g_DebugServices;
    // A pointer to the live field, not a copy, so a change made through either is seen by the
    // other.
    s.paused = &g_RunState.pausedForDebugger;
    s.platformCode = 0;
    s.writeObjects = WriteObjects;
    s.writeCreationCodes = WriteCreationCodes;
    s.writeTimelines = WriteTimelines;
    s.findInstance = FindInstance;
    s.writeInstanceRecord = WriteInstanceRecord;
    s.writeInstanceList = WriteInstanceList;
    s.fpsReal = FpsReal;
    s.fps = Fps;
    s.setFramePacing = SetFramePacing;
    s.bringWindowToFront = Window_BringToFront;
    s.restartGame = RestartGame;
    s.pickInstance = PickInstance;
    s.writeFunctionTable = WriteFunctionTable;
    s.quitting = Quitting;
    s.gameFile = GameFile;
    g_graphicsThread = std::this_thread::get_id();
    s.writeRenderState = WriteRenderState;
    s.writeTexturesAndSurfaces = WriteTexturesAndSurfaces;
    s.readImage = ReadImage;
    s.watchInstance = WatchInstance;
    s.debugImage = GameData_DebugImage;
    s.debugImageSize = GameData_DebugSize;
}

void Game_TellDebuggerTheHeader()
{
    DebugGameServices& s = g_DebugServices;
    // These are copies of the header's values: a header read later does not show in the table
    // until this function is called again.
    s.newerFormat = g_GameHeader.newerFormat;
    s.debuggerPort = g_GameHeader.debuggerPort;
    s.selfIsStruct = (g_GameHeader.infoFlags & kInfoObjectRuntime) != 0;
}
