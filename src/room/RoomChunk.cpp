// A room record of the "ROOM" chunk read into a room. Every offset and count comes from the
// file: each part is checked to lie inside the data before it is read, and a record that does
// not fails the load.
#include <cstring>
#include <iterator>

#include "object/ObjectHooks.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "room/Cameras.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomHooks.h"
#include "sprite/Background.h"
#include "value/PhysicsServices.h"
#include "value/VariableIds.h"
#include "vm/Code.h"

namespace {

constexpr int64_t kBackgroundEntrySize = 40;
constexpr int64_t kViewEntrySize = 56;

enum RoomFlags : uint16_t { kViewsEnabled = 0x1, kClearToWindowColour = 0x2, kDoNotClearDisplay = 0x4 };

// A counted list of entry offsets at the file offset: its count and the reader positioned at
// the first offset. A zero offset is an empty list.
bool OpenList(DataReader& file, uint32_t offset, DataReader* list, uint32_t* count)
{
    *count = 0;
    if (offset == 0) return true;
    *list = file.From(offset);
    *count = list->ReadCount(4);
    return list->Ok();
}

// The entry at the offset, read as whole words when all of them lie inside the data.
bool ReadWords(DataReader& file, uint32_t offset, int32_t* words, int count)
{
    DataReader entry = file.Window(offset, 4 * int64_t{count});
    for (int i = 0; i < count; ++i) words[i] = entry.ReadI32();
    return entry.Ok();
}

// Collects the entries of a list into the room's list of entry pointers (null for none), which
// point into the loaded game data.
bool ReadEntryList(DataReader& file, uint32_t offset, int64_t entrySize, RoomRecordList** out, uint32_t* n)
{
    DataReader list;
    uint32_t count = 0;
    *out = nullptr;
    *n = 0;
    if (!OpenList(file, offset, &list, &count)) return false;
    if (count == 0) return true;
    auto* entries = new RoomRecordList();
    entries->records = static_cast<uint8_t**>(QV_ALLOC(sizeof(uint8_t*) * count, false));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = list.ReadU32();
        uint8_t* entry = const_cast<uint8_t*>(file.Bytes(at, entrySize));
        if (!list.Ok() || entry == nullptr || at == 0) {
            RoomRecordList::Free(entries);
            return false;
        }
        entries->records[i] = entry;
        entries->count = i + 1;
    }
    *out = entries;
    *n = count;
    return true;
}

// The size of a room's instance entries, which no field gives: the authoring tool wrote 48
// bytes in its newer files, 40 or 36 in older ones. Consecutive entries lie that far apart; a
// single entry reaches to the next list the record gives (the tile list). 0 when the offsets
// give none of the three sizes, run backwards or lie unevenly.
int64_t InstanceEntrySize(DataReader offsets, uint32_t count, const uint32_t* lists, int listCount)
{
    const int64_t first = offsets.ReadU32();
    int64_t size = 0;
    if (count == 1) {
        int64_t next = 0;
        for (int k = 0; k < listCount; ++k)
            if (lists[k] > first && (next == 0 || lists[k] < next)) next = lists[k];
        size = next - first;
    } else {
        int64_t at = first;
        for (uint32_t i = 1; i < count; ++i) {
            const int64_t following = offsets.ReadU32();
            if (i > 1 && following - at != size) return 0;
            size = following - at;
            at = following;
        }
    }
    const bool known = size == kRoomInstanceRecordSize || size == kRoomInstanceEntryWithoutImage || size == kRoomInstanceEntryWithoutPreCreate;
    return offsets.Ok() && known ? size : 0;
}

// The room's instance entries as records of the full form: the 48-byte entries where they lie
// in the game data (their code words are rewritten there), shorter ones copied into a block of
// the list's own, since a rewrite in place would run over whatever follows them. The entries
// must lie inside the chunk, after their list and clear of the record's other lists.
bool ReadInstanceEntries(DataReader& file, int64_t chunkStart, int64_t chunkEnd, uint32_t offset, const uint32_t* lists, int listCount,
                         RoomRecordList** out, uint32_t* n)
{
    DataReader list;
    uint32_t count = 0;
    *out = nullptr;
    *n = 0;
    if (!OpenList(file, offset, &list, &count)) return false;
    if (count == 0) return true;
    const int64_t size = InstanceEntrySize(list, count, lists, listCount);
    const int64_t first = list.ReadU32();
    const int64_t end = first + size * count;
    if (size == 0 || first < int64_t{offset} + 4 + 4 * int64_t{count} || first < chunkStart || end > chunkEnd) return false;
    for (int k = 0; k < listCount; ++k)
        if (lists[k] >= first && lists[k] < end) return false;
    uint8_t* data = const_cast<uint8_t*>(file.Bytes(first, end - first));
    if (data == nullptr) return false;
    auto* entries = new RoomRecordList();
    entries->records = static_cast<uint8_t**>(QV_ALLOC(sizeof(uint8_t*) * count, false));
    if (size != kRoomInstanceRecordSize)
        entries->ownedBlock = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(kRoomInstanceRecordSize) * count, false));
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = data + size * i;
        if (entries->ownedBlock != nullptr) {
            uint8_t* copy = entries->ownedBlock + kRoomInstanceRecordSize * i;
            Room_WriteInstanceRecord(copy, Room_ReadInstanceEntry(entry, size));
            entry = copy;
        }
        entries->records[i] = entry;
    }
    entries->count = count;
    *out = entries;
    *n = count;
    return true;
}

}  // namespace

bool CRoom::LoadFromChunk(DataReader& file, uint32_t recordOffset, int64_t chunkPosition, int64_t chunkSize)
{
    SetDefaults();
    DataReader head = file.Window(recordOffset, 40);
    const uint32_t nameOffset = head.ReadU32();
    const uint32_t captionOffset = head.ReadU32();
    const int32_t width = head.ReadI32(), height = head.ReadI32(), speed = head.ReadI32();
    const int32_t persistent = head.ReadI32(), colour = head.ReadI32(), showColour = head.ReadI32();
    const int32_t creationCode = head.ReadI32();
    const uint16_t flags = head.ReadU16();
    const int16_t layout = static_cast<int16_t>(head.ReadU16());
    if (!head.Ok()) return false;
    const bool physicsFields = Code_Variable_GetBytecodeVersion() >= 6;
    const int64_t recordSize = layout >= 3 ? 96 : layout >= 2 ? 92 : physicsFields ? 88 : 56;
    DataReader record = file.Window(recordOffset, recordSize);
    if (!record.Ok()) return false;
    record.Seek(int64_t{recordOffset} + 40);
    const uint32_t backgroundList = record.ReadU32(), viewList = record.ReadU32();
    const uint32_t instanceList = record.ReadU32(), tileList = record.ReadU32();

    m_hasSource = true;
    m_source = RoomSourceRecord{file.Base() + recordOffset, chunkPosition, instanceList != 0, tileList != 0, speed};
    const char* name = file.String(nameOffset);
    const char* caption = file.String(captionOffset);
    if (!file.Ok()) return false;
    SetName(name);
    m_pCaption = Room_CopyText(caption);
    m_width = width;
    m_height = height;
    m_speed = speed;
    m_colour = colour;
    m_persistent = persistent != 0;
    m_showColour = showColour != 0;
    if (Code_GetCodeChunk().body != nullptr) {
        m_pCreationCodeText = Room_CopyText("");
        // The code table owns the code object, so that it lives as long as the rooms use it.
        m_pCreationCode = creationCode != -1 ? Code_Get(Code_Add(creationCode)) : nullptr;
    }
    m_viewsEnabled = (flags & kViewsEnabled) != 0;
    m_clearToWindowColour = (flags & kClearToWindowColour) != 0;
    m_clearDisplay = (flags & kDoNotClearDisplay) == 0;
    m_physicsWorldEnabled = false;
    if (physicsFields) {
        record.Seek(int64_t{recordOffset} + 56);
        const uint32_t physics = record.ReadU32();
        record.Skip(16);
        const float gx = record.ReadF32(), gy = record.ReadF32(), scale = record.ReadF32();
        m_physicsWorldEnabled = physics != 0;
        m_gravityX = Numeric_TruncToInt32(gx);
        m_gravityY = Numeric_TruncToInt32(gy);
        m_pixelsToMetres = scale;
        if (m_physicsWorldEnabled) {
            const int32_t updateSpeed = Object_NewerFormat() ? Numeric_TruncToInt32(RoomHook_FramesPerSecond()) : m_speed;
            m_pPhysicsWorld = Physics_CreateWorld(scale, updateSpeed, static_cast<float>(m_gravityX), static_cast<float>(m_gravityY));
        }
    }

    const bool layerMode = Object_NewerFormat();
    DataReader list;
    uint32_t count = 0;
    if (!OpenList(file, backgroundList, &list, &count)) return false;
    // A room has eight background slots and eight views; further entries have none to fill.
    for (uint32_t i = 0; i < count && i < kRoomBackgroundCount; ++i) {
        int32_t w[10];
        if (!ReadWords(file, list.ReadU32(), w, 10) || !list.Ok()) return false;
        CRoomBackground& b = *m_pBackgrounds[i];
        b.visible = w[0] != 0;
        b.foreground = w[1] != 0;
        b.index = w[2];
        b.x = static_cast<float>(w[3]);
        b.y = static_cast<float>(w[4]);
        b.tileHorizontally = w[5] != 0;
        b.tileVertically = w[6] != 0;
        b.hspeed = static_cast<float>(w[7]);
        b.vspeed = static_cast<float>(w[8]);
        b.blend = 0xFFFFFF;
        b.alpha = 1.0f;
        // A stretched background covers the room (the backgrounds are read before the rooms); a
        // side without size keeps the scale 1.
        const CBackground* background = w[9] != 0 ? Background_Data(b.index) : nullptr;
        if (background != nullptr && background->GetWidth() > 0)
            b.xscale = static_cast<float>(m_width) / static_cast<float>(background->GetWidth());
        if (background != nullptr && background->GetHeight() > 0)
            b.yscale = static_cast<float>(m_height) / static_cast<float>(background->GetHeight());
    }
    if (!OpenList(file, viewList, &list, &count)) return false;
    for (uint32_t i = 0; i < count && i < kRoomViewCount; ++i) {
        int32_t w[14];
        if (!ReadWords(file, list.ReadU32(), w, 14) || !list.Ok()) return false;
        CView& v = *m_pViews[i];
        v.visible = w[0] != 0;
        v.viewX = static_cast<float>(w[1]);
        v.viewY = static_cast<float>(w[2]);
        v.viewWidth = static_cast<float>(w[3]);
        v.viewHeight = static_cast<float>(w[4]);
        v.portX = w[5];
        v.portY = w[6];
        v.portWidth = w[7];
        v.portHeight = w[8];
        v.hborder = w[9];
        v.vborder = w[10];
        v.hspeed = w[11];
        v.vspeed = w[12];
        v.object = w[13];
        v.angle = 0.0f;
        if (layerMode) v.camera = CCameraManager::CreateFromRoomView(v)->GetId();
    }

    uint32_t layerList = 0, sequenceList = 0;
    if (layout >= 2) {
        record.Seek(int64_t{recordOffset} + 88);
        layerList = record.ReadU32();
        if (layout >= 3) sequenceList = record.ReadU32();
        if (!record.Ok()) return false;
    }
    const uint32_t lists[] = {backgroundList, viewList, instanceList, tileList, layerList, sequenceList};
    const int64_t chunkEnd = chunkPosition + chunkSize;
    uint32_t n = 0;
    if (!ReadInstanceEntries(file, chunkPosition, chunkEnd, instanceList, lists, static_cast<int>(std::size(lists)), &m_pInstanceRecords, &n)) return false;
    m_listsOwned = true;
    const bool haveCode = Code_GetCodeChunk().body != nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* entry = m_pInstanceRecords->records[i];
        RoomInstanceRecord r = Room_ReadInstanceRecord(entry);
        r.creationCode = Code_Add(haveCode ? r.creationCode : -1);
        r.preCreateCode = Code_Add(haveCode ? r.preCreateCode : -1);
        Room_WriteInstanceRecord(entry, r);
    }
    if (n == 0 && instanceList != 0) {
        // The word is cleared in the record itself, which must then lie in the chunk.
        const int64_t at = int64_t{recordOffset} + 48;
        if (at < chunkPosition || at + 4 > chunkEnd) return false;
        uint8_t* word = const_cast<uint8_t*>(file.Bytes(at, 4));
        std::memset(word, 0, 4);
        m_source.instanceList = false;
    }
    if (!ReadEntryList(file, tileList, kRoomTileRecordSize, &m_pTileRecords, &n)) return false;
    m_tileCount = static_cast<int32_t>(n);

    if (layout >= 2 && !Layer_LoadRoomLayers(this, file, layerList)) return false;
    // Sequence ids, checked against the sequence table once every chunk is read.
    if (layout >= 3 && !ReadEntryList(file, sequenceList, 4, &m_pSequenceRecords, &n)) return false;
    return true;
}
