// The debugger's view of the data structures: their counts, their contents page by page and the
// one-value edit. Ids and positions come from the debugger and are checked like any script's.
#include "debug/DebugDataStructures.h"

#include "data/DsCore.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsQueues.h"
#include "debug/DebugWire.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "value/RValue.h"

namespace {

// Answers the debugger's three requests about data structures: id table sizes, pages of contents,
// and the replacement of one stored value. Debug_SendDsContents looks an id up in the table of its
// kind and writes a page, while Debug_EditDs reads its whole request before Slot finds the value.
// Both count stacks from the top and queues from the head, so a position seen in a page is the
// index to send back for an edit.
constexpr uint32_t kMissing = 0xFFFFFFFFu;
// Kinds as the debugger numbers them.
enum : uint32_t { kList = 0, kMap = 1, kStack = 2, kQueue = 3, kPriority = 4, kGrid = 5 };
// A grid asked for from a negative start is sent whole only when it is this small.
constexpr int64_t kWholeGridCells = 400;

// A negative start reads from position 0, but callers keep the raw value too, because its sign
// tells WriteGrid whether one column or the whole grid was asked for.
int32_t Start(int32_t start) { return start < 0 ? 0 : start; }

void WriteMap(DebugWriter* out, CDS_Map* map, int32_t start)
{
    DsLock lock;
    const int32_t size = map->Size();
    const int32_t n = Debug_WritePage(out, size, start);
    const DsMapNode* node = map->m_table->First();
    // The page start is reached by stepping from the first node: start 3 leaves node on the fourth
    // entry, and a start past the end leaves it null.
    for (int32_t skip = Start(start); node != nullptr && skip > 0; --skip) node = map->m_table->Next(node);
    for (int32_t i = 0; i < n; ++i) {
        // node does not move on this path, so after one missing entry the rest of the page is
        // filled with undefined pairs as well, up to n.
        if (node == nullptr || node->value == nullptr) {
            DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, i);
            // The entries promised in the header still have to be there.
            RValue undefined;
            RValue_InitUndefined(&undefined);
            out->Value(undefined);
            out->Value(undefined);
            continue;
        }
        out->Value(node->value->key);
        out->Value(node->value->value);
        node = map->m_table->Next(node);
    }
}

// Sends width, height and a column count, then the cells column by column. On a 10 by 5 grid,
// start 3 gives one column of 5 values and start -1 gives all 50 cells.
void WriteGrid(DebugWriter* out, const CDS_Grid* grid, int32_t start)
{
    out->U32(static_cast<uint32_t>(grid->m_width));
    out->U32(static_cast<uint32_t>(grid->m_height));
    int32_t columns;
    if (start >= 0) columns = start < grid->m_width ? 1 : 0;  // a start past the width has no column
    else columns = static_cast<int64_t>(grid->m_width) * grid->m_height <= kWholeGridCells ? grid->m_width : 0;
    out->U32(static_cast<uint32_t>(columns));
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t y = 0; y < grid->m_height; ++y) out->Value(*grid->Cell(Start(start) + c, y));
}

// The stored value at a position of the structure, or null.
RValue* Slot(uint32_t kind, int32_t id, int32_t index, int32_t row, DS_GCProxy*** proxy, int32_t* dsKind, void** owner)
{
    if (index < 0) return nullptr;
    switch (kind) {
    case kList:
        if (CDS_List* list = g_DsLists.Get(id)) {
            *proxy = &list->m_proxy;
            *dsKind = DS_KIND_LIST;
            *owner = list;
            // The outputs above are filled before the position is known to exist, so they count
            // only with a non-null result.
            return list->GetValue(index);
        }
        return nullptr;
    case kStack:
        if (CDS_Stack* stack = g_DsStacks.Get(id); stack != nullptr && index < stack->m_size) {
            *proxy = &stack->m_proxy;
            *dsKind = DS_KIND_STACK;
            *owner = stack;
            // Index 0 is the top: with 5 items it is m_items[4], and index 4 is m_items[0].
            return &stack->m_items[stack->m_size - 1 - index];
        }
        return nullptr;
    case kQueue:
        if (CDS_Queue* queue = g_DsQueues.Get(id); queue != nullptr && index < queue->Size()) {
            *proxy = &queue->m_proxy;
            *dsKind = DS_KIND_QUEUE;
            *owner = queue;
            // Live items begin at m_head, so with a head of 3, position 2 is m_items[5].
            return &queue->m_items[queue->m_head + index];
        }
        return nullptr;
    case kPriority:
        if (CDS_Priority* priority = g_DsPriorities.Get(id); priority != nullptr && index < priority->m_size) {
            *proxy = &priority->m_proxy;
            *dsKind = DS_KIND_PRIORITY;
            *owner = priority;
            return &priority->m_values[index];
        }
        return nullptr;
    case kGrid:
        if (CDS_Grid* grid = g_DsGrids.Get(id); grid != nullptr && grid->Inside(index, row)) {
            *proxy = &grid->m_proxy;
            *dsKind = DS_KIND_GRID;
            *owner = grid;
            return grid->Cell(index, row);
        }
        return nullptr;
    case kMap:
        if (CDS_Map* map = g_DsMaps.Get(id)) {
            const DsMapNode* node = map->m_table->First();
            // Steps in the same order as WriteMap, so the index matches the entry's place in the
            // pages sent.
            for (int32_t i = 0; node != nullptr && i < index; ++i) node = map->m_table->Next(node);
            if (node == nullptr || node->value == nullptr) return nullptr;
            *proxy = &map->m_proxy;
            *dsKind = DS_KIND_MAP;
            *owner = map;
            return &node->value->value;
        }
        return nullptr;
    default: return nullptr;
    }
}

}  // namespace

void Debug_WriteDsCounts(DebugWriter* out)
{
    for (int32_t count : {g_DsLists.count, g_DsStacks.count, g_DsMaps.count, g_DsQueues.count, g_DsPriorities.count, g_DsGrids.count})
        out->U32(static_cast<uint32_t>(count));
}

void Debug_SendDsContents(DebugWriter* out, DataReader& in)
{
    const uint32_t count = Debug_CopyCount(in, out, 12);
    if (!in.Ok()) return;
    for (uint32_t item = 0; item < count; ++item) {
        const uint32_t kind = in.ReadU32();
        const int32_t id = in.ReadI32();
        const int32_t start = in.ReadI32();
        out->U32(kind);
        out->U32(static_cast<uint32_t>(id));
        out->U32(static_cast<uint32_t>(Start(start)));
        // A structure that is found writes its page and continues with the next item; break means
        // not found and leads to kMissing below.
        switch (kind) {
        case kList:
            if (const CDS_List* list = g_DsLists.Get(id)) {
                const int32_t n = Debug_WritePage(out, list->Size(), start);
                for (int32_t i = 0; i < n; ++i) out->Value(*list->GetValue(Start(start) + i));
                continue;
            }
            break;
        case kMap:
            if (CDS_Map* map = g_DsMaps.Get(id)) {
                WriteMap(out, map, start);
                continue;
            }
            break;
        case kStack:
            if (const CDS_Stack* stack = g_DsStacks.Get(id)) {
                const int32_t n = Debug_WritePage(out, stack->m_size, start);
                // Counted down from the top: with 10 items and start 2, i = 1 reads m_items[6].
                for (int32_t i = 0; i < n; ++i) out->Value(stack->m_items[stack->m_size - 1 - (Start(start) + i)]);
                continue;
            }
            break;
        case kQueue:
            if (const CDS_Queue* queue = g_DsQueues.Get(id)) {
                const int32_t n = Debug_WritePage(out, queue->Size(), start);
                for (int32_t i = 0; i < n; ++i) out->Value(queue->m_items[queue->m_head + Start(start) + i]);
                continue;
            }
            break;
        case kPriority:
            if (const CDS_Priority* priority = g_DsPriorities.Get(id)) {
                const int32_t n = Debug_WritePage(out, priority->m_size, start);
                for (int32_t i = 0; i < n; ++i) {
                    out->Value(priority->m_values[Start(start) + i]);
                    const RValue& p = priority->m_priorities[Start(start) + i];
                    // A priority of another kind goes out as 0.0, so the entry keeps its
                    // value-and-number shape.
                    out->F64(p.Kind() == VALUE_REAL ? p.val : 0.0);
                }
                continue;
            }
            break;
        case kGrid:
            if (const CDS_Grid* grid = g_DsGrids.Get(id)) {
                WriteGrid(out, grid, start);
                continue;
            }
            break;
        default: break;
        }
        out->U32(kMissing);
    }
}

void Debug_EditDs(DebugWriter* out, DataReader& in)
{
    const uint32_t kind = in.ReadU32();
    const int32_t id = in.ReadI32();
    const int32_t index = in.ReadI32();
    const int32_t row = in.ReadI32();
    const uint32_t type = in.ReadU32();
    RValue value;
    if (type == 1) {
        const uint32_t length = in.ReadCount(1);
        const uint8_t* bytes = in.Bytes(in.Position(), length);
        in.Skip(length);
        // Leaves before the string is made, so there is nothing to release, and no answer is
        // written.
        if (!in.Ok()) return;
        value.kind = VALUE_STRING;
        value.flags = 0;
        value.pRefString = RefString_Create(reinterpret_cast<const char*>(bytes), length);
    } else {
        const uint64_t bits = in.ReadU64();
        if (!in.Ok()) return;
        double d;
        static_assert(sizeof d == sizeof bits);
        // Copies the bit pattern unchanged; a cast would convert the integer's value instead.
        __builtin_memcpy(&d, &bits, sizeof d);
        RValue_InitReal(&value, d);
    }
    bool stored = false;
    {
        // Slot returns a pointer into the structure, so the lookup and the store stay under one
        // lock.
        DsLock lock;
        DS_GCProxy** proxy = nullptr;
        int32_t dsKind = 0;
        void* owner = nullptr;
        if (RValue* slot = Slot(kind, id, index, row, &proxy, &dsKind, &owner)) {
            // The structure's own proxy: one made for the value becomes the structure's.
            DS_Store(*proxy, dsKind, owner, slot, &value);
            stored = true;
        }
    }
    // Reached whether or not a slot was found, so a string made above is given back in both cases.
    RValue_Release(&value);
    out->U32(stored ? 1u : 0u);
}
