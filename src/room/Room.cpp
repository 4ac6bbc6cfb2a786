/*
 * Creates, resets and tears down a room, and handles the byte-level instance entries and entry
 * lists that rooms load, copy and extend. SetDefaults is the common reset: the constructor calls
 * it once the backgrounds and views exist, LoadFromChunk starts from it, and Clear runs it partway
 * through the teardown. Clear first releases what SetDefaults would merely forget, then deletes
 * the parts SetDefaults still writes to. Run_Room is shared state that Clear redirects for its
 * duration.
 */
#include "room/Room.h"

#include <cstring>

#include "object/Collision.h"
#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "room/CarryList.h"
#include "room/Layers.h"
#include "value/Collector.h"
#include "value/Instance.h"
#include "value/ObjectContainer.h"
#include "value/PhysicsServices.h"

CRoom* Run_Room = nullptr;
int32_t CRoom::s_DestroyedCount = 0;

bool Room_CollectorKeepsInstances() { return GC_Enabled && g_pGCObjectContainer != nullptr; }

// The nearest flagged ancestor ends the walk. The flag is set on the object resource, not the
// instance, so it holds for every instance of that object, and later calls return at the first
// test.
void Room_InheritAllInTree(CInstance* instance)
{
    CObjectResource* object = instance->m_pObject;
    constexpr uint32_t kTreeFlags = OBJECT_COLLISION_EVENTS | OBJECT_ALL_IN_TREE;
    if (object == nullptr || (object->m_flags & kTreeFlags) != 0) return;
    for (const CObjectResource* a = object->m_pParent; a != nullptr; a = a->m_pParent) {
        if ((a->m_flags & kTreeFlags) != 0) {
            object->m_flags |= OBJECT_ALL_IN_TREE;
            return;
        }
    }
}

void Room_ForgetInstanceId(CInstance* instance)
{
    ChainedHash<CInstance>& map = Instance_IdMap();
    for (auto* node = map.BucketOf(instance->i_id).first; node != nullptr; node = node->next) {
        if (node->value == instance) {
            map.DeleteNode(node);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Entry lists and instance entries

RoomRecordList* RoomRecordList::CopyOf(const RoomRecordList* source)
{
    // A list is returned even for a null or empty source, so the caller has one to free in every
    // case; its two pointers then stay null.
    auto* list = new RoomRecordList();
    const int64_t n = source != nullptr ? source->count : 0;
    list->count = n;
    if (n > 0) {
        list->records = static_cast<uint8_t**>(QV_ALLOC(sizeof(uint8_t*) * static_cast<size_t>(n), false));
        list->ownedBlock = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(kRoomInstanceRecordSize * n), false));
        for (int64_t i = 0; i < n; ++i) {
            list->records[i] = list->ownedBlock + kRoomInstanceRecordSize * i;
            std::memcpy(list->records[i], source->records[i], kRoomInstanceRecordSize);
        }
    }
    return list;
}

// Both blocks are replaced on each call, so entry pointers taken from an owned block earlier are
// invalid afterwards. Entries that lay in the game data are copied and the originals left
// untouched.
uint8_t* RoomRecordList::Append()
{
    const int64_t n = count + 1;
    auto** records2 = static_cast<uint8_t**>(QV_ALLOC(sizeof(uint8_t*) * static_cast<size_t>(n), false));
    auto* block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(kRoomInstanceRecordSize * n), true));
    for (int64_t i = 0; i < n; ++i) {
        records2[i] = block + kRoomInstanceRecordSize * i;
        if (i < count) std::memcpy(records2[i], records[i], kRoomInstanceRecordSize);
    }
    // Freed only after the loop, because the old pointers may lead into the old owned block.
    QV_FREE(records);
    QV_FREE(ownedBlock);
    records = records2;
    ownedBlock = block;
    count = n;
    return records[n - 1];
}

void RoomRecordList::Free(RoomRecordList* list)
{
    if (list == nullptr) return;
    QV_FREE(list->records);
    QV_FREE(list->ownedBlock);
    delete list;
}

namespace {

int32_t Word(const uint8_t* p, int at) { return static_cast<int32_t>(DataReader::Load32(p + at)); }
float Float(const uint8_t* p, int at)
{
    const uint32_t bits = DataReader::Load32(p + at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
void PutWord(uint8_t* p, int at, uint32_t v)
{
    // Lowest byte first, whatever the machine's byte order: 0x00C0C0C0 is stored as C0 C0 C0 00.
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutFloat(uint8_t* p, int at, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutWord(p, at, bits);
}

char* CopyText(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(QV_ALLOC(n, false));
    std::memcpy(copy, text, n);
    return copy;
}

}  // namespace

RoomInstanceRecord Room_ReadInstanceRecord(const uint8_t* e) { return Room_ReadInstanceEntry(e, kRoomInstanceRecordSize); }

RoomInstanceRecord Room_ReadInstanceEntry(const uint8_t* e, int64_t size)
{
    RoomInstanceRecord r{Word(e, 0), Word(e, 4), Word(e, 8), Word(e, 12), Word(e, 16), Float(e, 20), Float(e, 24), 1.0f, 0, 0, 0.0f, -1};
    // The colour, the angle and the pre-create code follow the scales directly when the image
    // fields are missing.
    int at = 28;
    // A 48-byte entry has colour at 36, angle at 40 and pre-create code at 44. A 40-byte one has
    // them at 28, 32 and 36. A 36-byte one ends after the angle, so the code stays -1 and nothing
    // past its end is read.
    if (size >= kRoomInstanceRecordSize) {
        r.imageSpeed = Float(e, 28);
        r.imageIndex = Word(e, 32);
        at = 36;
    }
    r.colour = static_cast<uint32_t>(Word(e, at));
    r.angle = Float(e, at + 4);
    if (size >= kRoomInstanceEntryWithoutImage) r.preCreateCode = Word(e, at + 8);
    return r;
}

// Writes the full 48-byte form whatever size the entry was read from, so the destination needs
// room for all of it.
void Room_WriteInstanceRecord(uint8_t* e, const RoomInstanceRecord& r)
{
    PutWord(e, 0, static_cast<uint32_t>(r.x));
    PutWord(e, 4, static_cast<uint32_t>(r.y));
    PutWord(e, 8, static_cast<uint32_t>(r.objectIndex));
    PutWord(e, 12, static_cast<uint32_t>(r.id));
    PutWord(e, 16, static_cast<uint32_t>(r.creationCode));
    PutFloat(e, 20, r.xscale);
    PutFloat(e, 24, r.yscale);
    PutFloat(e, 28, r.imageSpeed);
    PutWord(e, 32, static_cast<uint32_t>(r.imageIndex));
    PutWord(e, 36, r.colour);
    PutFloat(e, 40, r.angle);
    PutWord(e, 44, static_cast<uint32_t>(r.preCreateCode));
}

// ---------------------------------------------------------------------------------------------
// The room record's life

CRoom::CRoom()
{
    // Marks the room as not yet cleared; the destructor tests it.
    m_pSelf = this;
    for (CRoomBackground*& b : m_pBackgrounds) b = new CRoomBackground();
    for (CView*& v : m_pViews) v = new CView();
    SetDefaults();
}

CRoom::~CRoom()
{
    // Clear leaves every pointer null; a room deleted without it still frees what it owns.
    if (m_pSelf != nullptr) Clear();
}

void CRoom::SetDefaults()
{
    m_hasSource = false;
    m_source = RoomSourceRecord{};
    // The list and text pointers are dropped here without being freed. Whoever resets a room that
    // owns such blocks has to release them first, as Clear does.
    m_pTileRecords = nullptr;
    m_pInstanceRecords = nullptr;
    m_pCaption = nullptr;
    m_speed = 30;
    m_width = 640;
    m_height = 480;
    m_persistent = false;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    m_pCreationCodeText = nullptr;
    m_physicsWorldEnabled = false;
    for (CRoomBackground* b : m_pBackgrounds) *b = CRoomBackground{};
    m_viewsEnabled = m_clearToWindowColour = m_clearDisplay = false;
    const bool layerMode = Object_NewerFormat();
    for (CView* v : m_pViews) {
        const int32_t surface = v->surface, camera = v->camera;
        *v = CView{};
        v->surface = surface;  // the target surface survives a reset
        // Outside layer mode the camera id is kept like the surface; in layer mode it falls back
        // to -1.
        if (!layerMode) v->camera = camera;
    }
    DeleteAllInstances();
    FreeCreatedIds();
    FreeTiles();
    m_lastTileIndex = -1;
    Layer_DestroyRoomLayers(this);
    m_pFirstLayer = m_pLastLayer = nullptr;
    m_layerCount = 0;
    Collision_DeleteTree();
    Collision_RebuildTree(true);
}

void CRoom::Clear()
{
    // The clean-up events and the removals below run with this room as the current one. At the end
    // the previous room is put back, or null if this was the one being run.
    CRoom* const saved = Run_Room;
    Run_Room = this;
    if (Object_NewerFormat()) {
        for (CInstance* i = m_Active.m_pFirst; i != nullptr;) {
            // The next link is read before the event runs, since the event's code may change the
            // list.
            CInstance* next = i->m_pNextDepth;
            if ((i->m_InstanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) == 0)
                Event_Perform(i, i, EVENT_CLEANUP, 0);
            i = next;
        }
    }
    // Carried instances live on in the next room whichever the data format: they leave this
    // room's lists rather than being freed with them.
    for (int32_t k = 0; k < PersistentCarryList.count; ++k) {
        // Has to come before SetDefaults, whose DeleteAllInstances would otherwise take the
        // carried instances too.
        RemoveInstanceKeepObject(PersistentCarryList.instances[k]);
    }
    // A resource room owns its entry lists (whose entries may lie in the game data); a live
    // room shares its resource's.
    if ((m_recordsOwned && m_hasSource) || m_listsOwned) {
        RoomRecordList::Free(m_pInstanceRecords);
        RoomRecordList::Free(m_pTileRecords);
        m_hasSource = false;
    }
    m_listsOwned = false;
    // When neither ownership flag applied, the lists still belong to another room, so only the
    // pointers are let go.
    m_pInstanceRecords = m_pTileRecords = nullptr;
    RoomRecordList::Free(m_pSequenceRecords);
    m_pSequenceRecords = nullptr;
    QV_FREE(m_pCaption);
    QV_FREE(m_pCreationCodeText);
    // Placed between the two kinds of release: the texts above must be freed before their pointers
    // are reset, and the backgrounds and views below must still exist because SetDefaults writes
    // through them.
    SetDefaults();
    for (CRoomBackground*& b : m_pBackgrounds) {
        delete b;
        b = nullptr;
    }
    for (CView*& v : m_pViews) {
        delete v;
        v = nullptr;
    }
    Physics_DestroyWorld(m_pPhysicsWorld);
    m_pPhysicsWorld = nullptr;
    QV_FREE(m_pName);
    m_pName = nullptr;
    // Keeps the destructor from clearing again. A second Clear would reach SetDefaults with null
    // background and view pointers.
    m_pSelf = nullptr;
    m_pCaption = m_pCreationCodeText = nullptr;
    m_pCreationCode = nullptr;
    m_speed = m_width = m_height = m_colour = 0;
    m_persistent = m_showColour = m_viewsEnabled = m_clearToWindowColour = m_clearDisplay = false;
    m_physicsWorldEnabled = false;
    m_gravityX = m_gravityY = 0;
    m_pixelsToMetres = 0.0f;
    m_recordsOwned = false;
    Run_Room = saved == this ? nullptr : saved;
}

void CRoom::SetName(const char* name)
{
    // The old name is freed before the new one is copied, so the argument must not point into the
    // current m_pName.
    QV_FREE(m_pName);
    m_pName = CopyText(name);
}

void CRoom::FreeCreatedIds()
{
    QV_FREE(m_pCreatedIds);
    m_pCreatedIds = nullptr;
    m_createdIdCount = 0;
}

void CRoom::FreeTiles()
{
    QV_FREE(m_pTiles);
    m_pTiles = nullptr;
    // The count alone does not prove that an array exists: LoadFromChunk sets m_tileCount to the
    // number of tile entries while m_pTiles is still null.
    m_tileCount = m_tileCapacity = 0;
}

char* Room_CopyText(const char* text) { return CopyText(text); }
