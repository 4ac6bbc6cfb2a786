// The rooms' part of a saved game: one live room's record (settings, legacy backgrounds, views,
// legacy tiles, layers with their elements, both instance lists) and the camera section. Each
// is read into a staging form first, so that a damaged or hostile save is refused whole before
// any room, camera or instance of the running game changes; applying a staged form cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/InstanceSave.h"
#include "platform/Matrix.h"
#include "room/Layers.h"
#include "room/Room.h"

class IValueBuffer;

struct LayerSaveRecord {
    struct Tilemap {
        int32_t tileset = -1;
        std::string name;
        float x = 0.0f, y = 0.0f;
        int32_t width = 0, height = 0;
        float frame = 0.0f;
        std::vector<uint32_t> cells;
        uint32_t mask = kTileDefaultMask;
    };
    int32_t id = -1;
    std::string name;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true, dynamic = false;
    int32_t beginScript = -1, endScript = -1;
    int32_t shader = -1;
    std::vector<LayerBackgroundData> backgrounds;
    std::vector<Tilemap> tilemaps;
    std::vector<CLayerSpriteElement> sprites;
    std::vector<CLayerTileElement> tiles;
};

struct RoomSaveRecord {
    std::string caption;
    int32_t width = 0, height = 0, speed = 0;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = false;
    std::string creationCodeText;
    CRoomBackground backgrounds[kRoomBackgroundCount];
    bool viewsEnabled = false;
    CView views[kRoomViewCount];
    std::vector<CLegacyTile> tiles;
    std::vector<LayerSaveRecord> layers;
    std::vector<InstanceSaveRecord> active;
    std::vector<InstanceSaveRecord> deactivated;
};

// The record read whole; false for one that is damaged, ends early or holds counts the bytes
// left cannot carry.
bool RoomSave_Read(IValueBuffer* buffer, RoomSaveRecord* record);

struct CameraSaveRecord {
    int32_t id = -1;
    Matrix matrices[6];  // projection, view, view-projection and their inverses
    float values[9] = {};  // x, y, width, height, speed x, speed y, border x, border y, angle
    int32_t target = -1;
    int32_t scripts[3] = {-1, -1, -1};
    bool orthographic = true, dirty = false;
};
struct CameraSaveSection {
    int32_t slotCount = 0;
    std::vector<CameraSaveRecord> cameras;  // the present slots
};

// The camera section (CCameraManager::WriteSaved and LoadSaved write and apply it): false for a
// damaged section, or one whose camera ids lie outside its slot count or repeat.
bool Camera_ReadSaved(IValueBuffer* buffer, CameraSaveSection* section);

// Room records and their lists that name resources of the running game must name ones that
// exist: an instance of an object this game does not have cannot be rebuilt.
bool RoomSave_ReferencesValid(const RoomSaveRecord& record);
