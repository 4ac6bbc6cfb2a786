// A room of the game. The same class serves twice: the room table holds one per room resource
// (read from the game data or made at run time), and the live room the game plays is a copy of
// a resource room built when the room starts (CRoom::CopyFrom), holding the room's instances.
#pragma once

#include <cstdint>

#include "platform/HashMap.h"
#include "value/DepthList.h"

class CCode;
class CInstance;
class CLayer;
struct CLayerElement;
struct CLayerInstanceElement;
class CPhysicsWorld;
class DataReader;
class IValueBuffer;
struct RoomSaveRecord;

constexpr int kRoomBackgroundCount = 8;
constexpr int kRoomViewCount = 8;

// One of the eight legacy backgrounds.
struct CRoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f, y = 0.0f;
    bool tileHorizontally = true, tileVertically = true;
    float hspeed = 0.0f, vspeed = 0.0f;  // pixels per step
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

// One of the eight views.
struct CView {
    bool visible = false;
    float viewX = 0.0f, viewY = 0.0f, viewWidth = 640.0f, viewHeight = 480.0f;  // room coordinates
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;          // window pixels
    float angle = 0.0f;
    int32_t hborder = 32, vborder = 32;
    int32_t hspeed = -1, vspeed = -1;  // -1 unlimited
    int32_t object = -1;               // an object index, an instance id, or -1
    int32_t surface = -1;              // -1 the screen
    int32_t camera = -1;               // layer mode: the camera id
};

// The 48-byte instance entry of a room record, the form every reader of a room's instance
// records sees. Older files hold shorter entries: 40 bytes without image speed and image index,
// 36 without the pre-create code as well; those are copied into records of the full form.
constexpr int64_t kRoomInstanceRecordSize = 48;
constexpr int64_t kRoomInstanceEntryWithoutImage = 40;
constexpr int64_t kRoomInstanceEntryWithoutPreCreate = 36;
// The 48-byte tile entry.
constexpr int64_t kRoomTileRecordSize = 48;

// A room's list of instance or tile entries: pointers to the 48-byte entries, in the game data
// or in a block the list owns (the copies a duplicated room makes, and the full-form copies of
// an older file's shorter instance entries).
struct RoomRecordList {
    int64_t count = 0;
    uint8_t** records = nullptr;
    uint8_t* ownedBlock = nullptr;  // the copied entries, null when they lie in the game data

    // Copies of the entries in one block of their own.
    static RoomRecordList* CopyOf(const RoomRecordList* source);
    // Room for one more entry at the end (copied into a new owned block with the others), whose
    // 48 bytes are answered for the caller to fill.
    uint8_t* Append();
    static void Free(RoomRecordList* list);
};

// The decoded fields of one instance entry.
struct RoomInstanceRecord {
    int32_t x, y, objectIndex, id;
    int32_t creationCode;  // after loading: the slot of the code table (Code_Get)
    float xscale, yscale, imageSpeed;
    int32_t imageIndex;  // a frame number in the files that exist
    uint32_t colour;     // low 24 bits blend, top byte alpha
    float angle;
    int32_t preCreateCode;  // after loading: the slot of the code table
};
RoomInstanceRecord Room_ReadInstanceRecord(const uint8_t* entry);
// An instance entry of a file, of one of the three sizes; the fields a shorter entry lacks take
// their defaults (image speed 1, image index 0, no pre-create code: -1).
RoomInstanceRecord Room_ReadInstanceEntry(const uint8_t* entry, int64_t size);
void Room_WriteInstanceRecord(uint8_t* entry, const RoomInstanceRecord& record);

// A legacy tile of the live room.
struct CLegacyTile {
    float x = 0.0f, y = 0.0f;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = true;
};

// What a room keeps of its record: whether its lists of instance and tile entries count as
// present and the record's speed word (a room made at run time has a record of its own).
struct RoomSourceRecord {
    const uint8_t* data = nullptr;  // the record in the game data, null for one made at run time
    int64_t base = 0;               // the room chunk's position in the game data
    bool instanceList = false;
    bool tileList = false;
    int32_t speed = 30;
};

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Back to the defaults of a new room, its instances, tiles and layers removed.
    void SetDefaults();
    // Releases everything the room owns (the owner deletes it right after).
    void Clear();
    void SetName(const char* name);

    // Fills the room from its record at the file offset (the room chunk body of chunkSize bytes
    // at chunkPosition); false for a record whose parts do not lie inside the data, or whose
    // instance entries, which the load rewrites, do not lie inside the chunk as whole entries.
    bool LoadFromChunk(DataReader& file, uint32_t recordOffset, int64_t chunkPosition, int64_t chunkSize);

    // ---- saved games (room/RoomSave.cpp) ----
    // The room's record; a room with a physics world raises the physics error first (writing
    // goes on when errors are captured). False when the buffer refuses bytes.
    bool WriteToSave(IValueBuffer* buffer);
    // Fills a room just built with the defaults from a record already read and checked; with
    // registerInstances its instances enter the id map and their layers (the current room).
    void ReadFromSave(const RoomSaveRecord& record, bool registerInstances);

    // ---- legacy tiles ----
    // Appended (the array grows by 10 when full); the tile takes the next tile id. Its index.
    int32_t AddTile(const CLegacyTile& tile);
    // 0 frees the array; otherwise room for n tiles (the block never shrinks).
    void SetTileCapacity(int32_t n);

    // ---- the live room's instances ----
    // Builds this room from the source: settings, layers, records and, when asked, its
    // instances from the instance entries (their ids kept in createdIds for the room start).
    void CopyFrom(const CRoom* source, bool resetFirst, bool createInstances);
    // A new instance with the next id, in the active list, the id map and on a layer; the
    // caller performs its events.
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    CInstance* CreateInstanceAtDepth(float x, float y, float depth, int32_t objectIndex);
    // Null for a null layer.
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);
    // Enters an instance made elsewhere (it has its id and object already).
    void AddInstance(CInstance* instance);
    // room_instance_add on a resource room: a new entry; answers its id.
    int32_t AddInstanceRecord(float x, float y, int32_t objectIndex);
    // Takes the instance out of the room: off its layer, out of the id map and its list; it is
    // freed at once, or later by the collector when that runs (dropRoot lets it go there).
    void RemoveInstance(CInstance* instance, bool dropRoot);
    // RemoveInstance without dropping the collector root, the object link kept.
    void RemoveInstanceKeepObject(CInstance* instance);
    // Out of whichever list holds it, nothing else.
    void UnlinkInstance(CInstance* instance);
    void DeleteAllInstances();
    void RemoveDestroyedInstances();
    void UpdateActivation();
    void RunPersistentCleanUp();
    void UpdateLayers();
    void ScrollBackgrounds();

    // The instances flagged destroyed since the last removal.
    static int32_t s_DestroyedCount;

    int32_t m_lastTileIndex = -1;
    CRoom* m_pSelf = nullptr;
    char* m_pCaption = nullptr;
    int32_t m_speed = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_persistent = false;
    int32_t m_colour = 0;
    bool m_showColour = false;
    CRoomBackground* m_pBackgrounds[kRoomBackgroundCount] = {};
    bool m_viewsEnabled = false;
    bool m_clearToWindowColour = true;
    bool m_clearDisplay = true;
    CView* m_pViews[kRoomViewCount] = {};
    char* m_pCreationCodeText = nullptr;
    CCode* m_pCreationCode = nullptr;  // shared, not freed by the room
    bool m_physicsWorldEnabled = false;
    int32_t m_gravityX = 0;
    int32_t m_gravityY = 0;
    float m_pixelsToMetres = 0.0f;
    InstanceList m_Active;
    InstanceList m_Deactivated;
    int32_t* m_pCreatedIds = nullptr;
    int32_t m_createdIdCount = 0;
    bool m_hasSource = false;
    RoomSourceRecord m_source;
    CPhysicsWorld* m_pPhysicsWorld = nullptr;
    int32_t m_tileCount = 0;
    int32_t m_tileCapacity = 0;
    CLegacyTile* m_pTiles = nullptr;
    RoomRecordList* m_pTileRecords = nullptr;
    RoomRecordList* m_pInstanceRecords = nullptr;
    char* m_pName = nullptr;
    bool m_recordsOwned = false;
    bool m_listsOwned = false;  // the two entry lists are this room's (a resource room's)
    // The entries of the record's sequence list (each a sequence id), until the sequences they
    // name are placed once the whole game data is read.
    RoomRecordList* m_pSequenceRecords = nullptr;
    CLayer* m_pFirstLayer = nullptr;
    CLayer* m_pLastLayer = nullptr;
    int32_t m_layerCount = 0;
    // Layer id to layer, element id to element, instance id to the instance's element; the
    // element last found by id (the built-ins look the same one up again and again).
    CHashMap<int32_t, CLayer*> m_layerIdMap;
    CHashMap<int32_t, CLayerElement*> m_elementIdMap;
    CHashMap<int32_t, CLayerInstanceElement*> m_instanceElementMap;
    CLayerElement* m_pLastElementFound = nullptr;

private:
    void FreeCreatedIds();
    void FreeTiles();
    // Steps 3 to 7 of making an instance: collector root, the active list by depth, the id map,
    // a layer, the all-in-tree flag for an ancestor's collision events, the collision tree.
    void EnterInstance(CInstance* instance, CLayer* layer);
    void CreateInstancesFromRecords(const CRoom* source);
};

// The room being run (the room table's live copy), null between rooms.
extern CRoom* Run_Room;

// Whether the collector keeps instances: then a removed instance is left for it to free.
bool Room_CollectorKeepsInstances();

// The all-in-tree flag for an object whose ancestor has collision events or the flag while the
// object itself has neither.
void Room_InheritAllInTree(CInstance* instance);

// The instance out of the id map (only its own node: ids may repeat there).
void Room_ForgetInstanceId(CInstance* instance);

// An owned copy of the text (null for null), through the memory manager.
char* Room_CopyText(const char* text);
