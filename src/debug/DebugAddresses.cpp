// The objects and arrays whose addresses the debugger has been sent. The debugger names them
// back in its struct and array requests; a number from the wire is only ever a key of this
// table, and the object behind it comes from the collector's table of live objects, so an
// address never sent, or one of an object freed since, names nothing.
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "debug/DebugState.h"
#include "value/ObjectBase.h"
#include "value/ObjectSlotTable.h"

namespace {

// A debugger that looks at many values over a long session must not grow the table without
// end: the oldest entries go first (the debugger asks again for what it shows).
constexpr size_t kMaxSentObjects = 65536;

struct SentObject {
    int32_t slot;       // the object's index in the table of live objects
    uint32_t created;   // its creation stamp: a slot taken again is another object
    bool array;
};

struct SentTable {
    std::mutex mutex;
    std::unordered_map<uint64_t, SentObject> entries;
    std::deque<uint64_t> order;
};

SentTable& Table()
{
    static SentTable table;
    return table;
}

uint64_t AddressOf(const KXObjectBase* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

}  // namespace

void Debug_NoteSentObject(const KXObjectBase* object)
{
    if (object == nullptr || object->m_slot < 0) return;
    SentTable& t = Table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    const SentObject entry{object->m_slot, object->m_GCcreated, object->m_kind == OBJECT_KIND_ARRAY};
    auto [at, added] = t.entries.insert_or_assign(AddressOf(object), entry);
    (void)at;
    if (!added) return;
    t.order.push_back(AddressOf(object));
    while (t.order.size() > kMaxSentObjects) {
        t.entries.erase(t.order.front());
        t.order.pop_front();
    }
}

KXObjectBase* Debug_SentObject(uint64_t address, bool array)
{
    SentTable& t = Table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    const auto found = t.entries.find(address);
    if (found == t.entries.end() || found->second.array != array) return nullptr;
    KXObjectBase* object = g_ObjectSlotTable.At(found->second.slot);
    if (object == nullptr || AddressOf(object) != address || object->m_GCcreated != found->second.created ||
        (object->m_kind == OBJECT_KIND_ARRAY) != array)
        return nullptr;
    return object;
}

void Debug_ForgetSentObjects()
{
    SentTable& t = Table();
    const std::lock_guard<std::mutex> lock(t.mutex);
    t.entries.clear();
    t.order.clear();
}
