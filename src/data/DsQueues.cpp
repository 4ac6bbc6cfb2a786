/*
 * Holds script values in three array-backed containers, a stack, a queue and a priority queue, and
 * registers the script built-ins that work on them. A built-in turns its first argument into a
 * container through an id table, calls one method on it and, where there is something to return,
 * fills the result. Storage grows 16 slots past the live count, and slots beyond the live range
 * may still hold values, so releasing and copying run over the whole capacity. Stores go through
 * the container's proxy, which Clear and the destructors retire, while MarkValues passes the held
 * values to the collector.
 */
#include "data/DsQueues.h"


#include "data/DsCompare.h"
#include "platform/MemoryManager.h"
#include "value/GC.h"
#include "vm/BuiltinTable.h"

namespace {

// Releases count values (a storage's slots).
void ReleaseAll(RValue* items, int32_t count)
{
    // Callers pass the capacity rather than the live count, so every slot up to the capacity must
    // hold something that can be released, even one never used or already emptied.
    for (int32_t i = 0; i < count; ++i) RValue_Release(&items[i]);
}

// Makes the storage hold at least capacity slots, tracking its capacity.
bool Grow(RValue** items, int32_t* capacity, int64_t wanted)
{
    // Storage never shrinks here. The wanted size is 64-bit because callers compute size + 16,
    // which could pass the 32-bit limit.
    if (wanted <= *capacity) return true;
    // On failure the recorded capacity stays as it was, and the callers drop their operation
    // without storing anything.
    if (!DS_GrowValues(items, wanted)) return false;
    *capacity = static_cast<int32_t>(wanted);
    return true;
}

// A destination's storage becomes a copy of count source slots: what it held goes first.
bool CopySlots(DS_GCProxy*& proxy, int32_t kind, void* owner, bool sourceHasProxy, RValue** items, int32_t* capacity,
               const RValue* source, int32_t count)
{
    // The old values go before the copy, so source must not be this same storage; the Assign
    // methods return early on themselves for that reason.
    ReleaseAll(*items, *capacity);
    // A larger destination keeps its allocation but records the smaller count. With capacity 48
    // and a source of 16, the capacity becomes 16, and slots 16 to 47 hold nothing to lose because
    // they were released just above.
    if (!Grow(items, capacity, count)) return false;
    *capacity = count;
    // The proxy must exist before the loop, since each store is handed it. One the destination
    // already has is kept, even when the source has none.
    if (sourceHasProxy && proxy == nullptr) proxy = new DS_GCProxy(kind, owner);
    for (int32_t i = 0; i < count; ++i) DS_StoreValue(proxy, &(*items)[i], &source[i]);
    return true;
}

// The count differs by container: the stack passes its size, the queue and the priority queue
// their capacity.
void MarkAll(const RValue* items, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) GC_MarkRValue(&items[i]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stack

CDS_Stack::~CDS_Stack()
{
    // Clear also frees the storage, so nothing but the proxy is left to deal with here.
    Clear();
    DS_GCProxy::Retire(m_proxy);
}

// Fills the slot at m_size, then counts it. A full stack of 16 grows to 32 first; if that fails,
// the value is dropped and the stack stays unchanged.
void CDS_Stack::Push(const RValue* value)
{
    if (m_size >= m_capacity && !Grow(&m_items, &m_capacity, static_cast<int64_t>(m_size) + 16)) return;
    DS_Store(m_proxy, DS_KIND_STACK, this, &m_items[m_size], value);
    ++m_size;
}

// Moves the top value into out and returns false, with out untouched, on an empty stack. Since out
// is released first, it must already be initialised.
bool CDS_Stack::Pop(RValue* out)
{
    if (m_size == 0) return false;
    --m_size;
    // The value leaves its slot: a popped array or struct must not stay referenced where the
    // proxy no longer marks it.
    RValue_Release(out);
    *out = m_items[m_size];
    // The slot is overwritten, not released: its reference now belongs to out, and a release here
    // would take it away from the caller.
    RValue_InitUndefined(&m_items[m_size]);
    return true;
}

// Gives the storage back as well, so the next push starts from capacity 0 and allocates 16 slots.
void CDS_Stack::Clear()
{
    ReleaseAll(m_items, m_capacity);
    QV_FREE(m_items);
    m_items = nullptr;
    m_size = m_capacity = 0;
    DS_GCProxy::Retire(m_proxy);
}

void CDS_Stack::Assign(const CDS_Stack* source)
{
    if (source == this) return;
    // The size is zero until the copy has succeeded, so a failed growth leaves an empty stack
    // instead of a count over released slots.
    m_size = 0;
    if (!CopySlots(m_proxy, DS_KIND_STACK, this, source->m_proxy != nullptr, &m_items, &m_capacity, source->m_items, source->m_capacity))
        return;
    m_size = source->m_size;
}

// Marking the live part is enough here because Pop resets each slot it vacates.
void CDS_Stack::MarkValues() const { MarkAll(m_items, m_size); }

// ---------------------------------------------------------------------------------------------
// Queue

CDS_Queue::~CDS_Queue()
{
    // Unlike the stack's, this Clear keeps the storage, so it has to be freed separately, and
    // after the values in it are released.
    Clear();
    QV_FREE(m_items);
    m_items = nullptr;
    m_capacity = 0;
    DS_GCProxy::Retire(m_proxy);
}

// Appends at m_tail. Slots already passed by m_head are not reused here; only Dequeue or Clear
// brings the indexes back towards the front.
void CDS_Queue::Enqueue(const RValue* value)
{
    if (m_tail >= m_capacity && !Grow(&m_items, &m_capacity, static_cast<int64_t>(m_tail) + 16)) return;
    DS_Store(m_proxy, DS_KIND_QUEUE, this, &m_items[m_tail], value);
    ++m_tail;
}

// Returns a pointer into the queue's own storage, or null when empty. The queue still owns that
// value, and a later enqueue may overwrite or move it, so the caller must copy it at once.
RValue* CDS_Queue::Dequeue()
{
    if (m_head == m_tail) return nullptr;
    const int32_t taken = m_head++;
    // Once more than 16 are gone and they outnumber the rest, the rest moves to the front; the
    // element taken lies below the moved range.
    if (m_head > 16 && m_head > m_tail / 2) {
        // The tightest case is a tail of 33 when m_head reaches 17: 17 > 16 and 17 > 33 / 2 = 16,
        // so the 16 values in slots 17 to 32 are copied to slots 0 to 15. The element taken sits
        // in slot 16, just past them. With a tail of 34 the test fails and nothing moves.
        const int32_t remaining = m_tail - m_head;
        for (int32_t i = 0; i < remaining; ++i) DS_StoreValue(m_proxy, &m_items[i], &m_items[m_head + i]);
        m_tail = remaining;
        m_head = 0;
    }
    return &m_items[taken];
}

// Keeps the allocation and its capacity, so a queue that is filled again need not grow at first.
void CDS_Queue::Clear()
{
    m_head = m_tail = 0;
    ReleaseAll(m_items, m_capacity);
    DS_GCProxy::Retire(m_proxy);
}

void CDS_Queue::Assign(const CDS_Queue* source)
{
    if (source == this) return;
    m_head = m_tail = 0;
    if (!CopySlots(m_proxy, DS_KIND_QUEUE, this, source->m_proxy != nullptr, &m_items, &m_capacity, source->m_items, source->m_capacity))
        return;
    // Both indexes carry over unchanged because the whole storage was copied slot for slot,
    // including the slots before the head.
    m_tail = source->m_tail;
    m_head = source->m_head;
}

// Covers the whole capacity because dequeued slots keep their values until overwritten, and
// Dequeue hands out a pointer to one of them.
void CDS_Queue::MarkValues() const { MarkAll(m_items, m_capacity); }

// ---------------------------------------------------------------------------------------------
// Priority queue

CDS_Priority::~CDS_Priority()
{
    Clear();
    DS_GCProxy::Retire(m_proxy);
}

bool CDS_Priority::Reserve(int64_t n)
{
    return Grow(&m_values, &m_valueCapacity, n) && Grow(&m_priorities, &m_priorityCapacity, n);
}

// Appends the pair unsorted: a value and its priority share one index in the two arrays, and the
// order is worked out only when the best is looked for.
void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    if (m_size >= m_valueCapacity && !Reserve(static_cast<int64_t>(m_size) + 16)) return;
    DS_NeedProxy(m_proxy, DS_KIND_PRIORITY, this, value);
    DS_NeedProxy(m_proxy, DS_KIND_PRIORITY, this, priority);
    DS_StoreValue(m_proxy, &m_values[m_size], value);
    DS_StoreValue(m_proxy, &m_priorities[m_size], priority);
    ++m_size;
}

// A linear search, where a comparison of 0 under DsPrecision counts as equal. Among duplicates the
// lowest index wins, which need not be the oldest, since deletions move the last pair into the
// hole.
int32_t CDS_Priority::FindValue(const RValue* value) const
{
    for (int32_t i = 0; i < m_size; ++i) {
        if (RValue_Compare(&m_values[i], value, DsPrecision) == 0) return i;
    }
    return -1;
}

// Changes just the first matching pair. Nothing has to be reordered, as the arrays are not sorted;
// a value that is absent is ignored.
void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int32_t i = FindValue(value);
    if (i < 0) return;
    DS_Store(m_proxy, DS_KIND_PRIORITY, this, &m_priorities[i], priority);
}

// Scans for the highest priority when sign is above 0, else the lowest, and gives -1 when empty.
// The comparison is strict, so a tie keeps the lower index: priorities 5, 2, 2 with sign -1 give
// index 1.
int32_t CDS_Priority::FindBest(int32_t sign) const
{
    if (m_size == 0) return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < m_size; ++i) {
        const int32_t c = RValue_Compare(&m_priorities[i], &m_priorities[best], DsPrecision);
        if (sign > 0 ? c > 0 : c < 0) best = i;
    }
    return best;
}

void CDS_Priority::DeleteBest(int32_t sign, RValue* result)
{
    // Set before the search, so an empty queue yields 0.
    Result_Real(result, 0);
    const int32_t best = FindBest(sign);
    if (best < 0) return;
    // The copy has to come before the release, which gives up the slot's own hold on the value.
    Result_Copy(result, &m_values[best]);
    RValue_Release(&m_values[best]);
    RValue_Release(&m_priorities[best]);
    const int32_t last = m_size - 1;
    if (best != last) {
        // The last pair moves into the hole as it is.
        m_values[best] = m_values[last];
        m_priorities[best] = m_priorities[last];
    }
    // After the move the last slots still show the same references as the hole, so they are
    // overwritten without a release. With 4 pairs and best 1, pair 3 moves to index 1, slot 3
    // becomes 0 and the size 3.
    RValue_InitReal(&m_values[last], 0.0);
    RValue_InitReal(&m_priorities[last], 0.0);
    --m_size;
}

// Removes one matching pair; further equal values stay. Filling the hole from the end means the
// remaining pairs do not keep their order.
void CDS_Priority::DeleteValue(const RValue* value)
{
    const int32_t i = FindValue(value);
    if (i < 0) return;
    RValue_Release(&m_values[i]);
    RValue_Release(&m_priorities[i]);
    // The last pair is copied into the hole; its own slots keep their copies until overwritten.
    DS_StoreValue(m_proxy, &m_values[i], &m_values[m_size - 1]);
    DS_StoreValue(m_proxy, &m_priorities[i], &m_priorities[m_size - 1]);
    --m_size;
}

// Frees both arrays along with their values, so the next Add has to reserve storage again.
void CDS_Priority::Clear()
{
    m_size = 0;
    ReleaseAll(m_values, m_valueCapacity);
    ReleaseAll(m_priorities, m_priorityCapacity);
    QV_FREE(m_values);
    QV_FREE(m_priorities);
    m_values = m_priorities = nullptr;
    m_valueCapacity = m_priorityCapacity = 0;
    DS_GCProxy::Retire(m_proxy);
}

void CDS_Priority::Assign(const CDS_Priority* source)
{
    if (source == this) return;
    m_size = 0;
    const bool proxy = source->m_proxy != nullptr;
    if (!CopySlots(m_proxy, DS_KIND_PRIORITY, this, proxy, &m_values, &m_valueCapacity, source->m_values, source->m_valueCapacity) ||
        !CopySlots(m_proxy, DS_KIND_PRIORITY, this, proxy, &m_priorities, &m_priorityCapacity, source->m_priorities,
                   source->m_priorityCapacity))
        return;
    // Pairs keep their indexes in the copy, so ties between equal priorities resolve as they do in
    // the source.
    m_size = source->m_size;
}

// Runs past m_size because DeleteValue leaves copies of the last pair in the slots it gives up.
void CDS_Priority::MarkValues() const
{
    MarkAll(m_values, m_valueCapacity);
    MarkAll(m_priorities, m_priorityCapacity);
}

// ---------------------------------------------------------------------------------------------
// Built-ins shared by the three: no lock; an empty slot is a bad id, also for destroy.

namespace {

// Null means the id was rejected; the built-ins then return without touching their result.
template <typename T, DsIdTable<T>& Table>
T* Arg(const RValue* args, int32_t argc, int32_t index = 0)
{
    return DS_Checked(Table, Arg_GetInt32(args, argc, index));
}

template <typename T, DsIdTable<T>& Table>
void F_Create(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, DS_CreateIn(Table));
}

template <typename T, DsIdTable<T>& Table>
void F_Destroy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, argc, 0);
    T* structure = DS_Checked(Table, id);
    if (structure == nullptr) return;
    // The slot is emptied before the delete, so the id no longer leads to the structure while its
    // destructor runs.
    Table.Empty(id);
    delete structure;
}

template <typename T, DsIdTable<T>& Table>
void F_Clear(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (T* structure = Arg<T, Table>(args, argc)) structure->Clear();
}

// The first argument is the destination, the second the source. A bad source id leaves the
// destination's contents alone.
template <typename T, DsIdTable<T>& Table>
void F_Copy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    T* destination = Arg<T, Table>(args, argc, 0);
    if (destination == nullptr) return;
    if (T* source = Arg<T, Table>(args, argc, 1)) destination->Assign(source);
}

// These overloads let F_Size and F_Empty serve all three types, although the queue has its count
// from Size() and the others from a field.
int32_t SizeOf(const CDS_Stack* s) { return s->m_size; }
int32_t SizeOf(const CDS_Queue* q) { return q->Size(); }
int32_t SizeOf(const CDS_Priority* p) { return p->m_size; }

template <typename T, DsIdTable<T>& Table>
void F_Size(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (T* structure = Arg<T, Table>(args, argc)) Result_Real(result, SizeOf(structure));
}

template <typename T, DsIdTable<T>& Table>
void F_Empty(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (T* structure = Arg<T, Table>(args, argc)) Result_Real(result, SizeOf(structure) == 0 ? 1.0 : 0.0);
}

template <typename T, DsIdTable<T>& Table>
void F_Write(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (T* structure = Arg<T, Table>(args, argc)) structure->WriteText(result);
}

// The third argument selects the legacy layout: above 0 as an integer, or as a bool.
template <typename T, DsIdTable<T>& Table, bool LegacyAsBool>
void F_Read(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    T* structure = Arg<T, Table>(args, argc);
    if (structure == nullptr) return;
    const char* text = Arg_GetString(args, argc, 1);
    bool legacy = false;
    // Without a third argument the layout is the current one. As an integer, 0 and negative
    // numbers also mean not legacy.
    if (argc > 2) legacy = LegacyAsBool ? Arg_GetBool(args, argc, 2) : Arg_GetInt32(args, argc, 2) > 0;
    structure->ReadText(text, legacy);
}

// ---- stack ----

void F_StackPush(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // An id without any value to push is reported like a bad id, before the stack is even looked
    // up.
    if (argc < 2) {
        DS_BadId();
        return;
    }
    CDS_Stack* stack = Arg<CDS_Stack, g_DsStacks>(args, argc);
    if (stack == nullptr) return;
    // Pushed from left to right, so the last argument ends on top: pushing 1, 2, 3 makes 3 the
    // next one popped.
    for (int32_t i = 1; i < argc; ++i) stack->Push(&args[i]);
}

void F_StackPop(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Stack* stack = Arg<CDS_Stack, g_DsStacks>(args, argc);
    if (stack == nullptr) return;
    RValue popped;
    // Pop releases its output first, so the local must hold a valid value beforehand.
    RValue_InitUndefined(&popped);
    if (stack->Pop(&popped)) {
        // The popped value moves into the result, so popped is not released afterwards. An empty
        // stack leaves the result as it was.
        RValue_Release(result);
        *result = popped;
        // Ownership marks are kept in the kind, so they are stripped before the script sees the
        // value.
        result->kind = DsValue_Unmarked(result->kind);
    }
}

void F_StackTop(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Stack* stack = Arg<CDS_Stack, g_DsStacks>(args, argc);
    if (stack == nullptr) return;
    if (const RValue* top = stack->Top()) DS_CopyOut(result, top);
}

// ---- queue ----

void F_QueueEnqueue(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Queue* queue = Arg<CDS_Queue, g_DsQueues>(args, argc);
    if (queue == nullptr) return;
    // Given only the id, the loop does not run and the queue stays unchanged; no error is raised,
    // unlike in F_StackPush.
    for (int32_t i = 1; i < argc; ++i) queue->Enqueue(&args[i]);
}

// For a member that alters the queue. The pointer it returns lies in the queue's storage, so the
// value is copied out before anything else can touch it.
template <RValue* (CDS_Queue::*Take)()>
void F_QueueTake(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Queue* queue = Arg<CDS_Queue, g_DsQueues>(args, argc);
    if (queue == nullptr) return;
    if (const RValue* value = (queue->*Take)()) DS_CopyOut(result, value);
}

// The counterpart for const members, which look at an end of the queue and remove nothing; a null
// leaves the result alone.
template <RValue* (CDS_Queue::*Look)() const>
void F_QueueLook(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Queue* queue = Arg<CDS_Queue, g_DsQueues>(args, argc);
    if (queue == nullptr) return;
    if (const RValue* value = (queue->*Look)()) DS_CopyOut(result, value);
}

// ---- priority ----

CDS_Priority* PriorityArg(const RValue* args, int32_t argc) { return Arg<CDS_Priority, g_DsPriorities>(args, argc); }

void F_PriorityAdd(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Priority* p = PriorityArg(args, argc)) p->Add(DS_ArgValue(args, argc, 1), DS_ArgValue(args, argc, 2));
}

void F_PriorityChange(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Priority* p = PriorityArg(args, argc)) p->ChangePriority(DS_ArgValue(args, argc, 1), DS_ArgValue(args, argc, 2));
}

// For look-ups that take a value as key, such as the priority of a value. When nothing is found
// the result stays untouched.
template <RValue* (CDS_Priority::*Find)(const RValue*) const>
void F_PriorityFindBy(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Priority* p = PriorityArg(args, argc);
    if (p == nullptr) return;
    if (const RValue* found = (p->*Find)(DS_ArgValue(args, argc, 1))) DS_CopyOut(result, found);
}

void F_PriorityDeleteValue(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Priority* p = PriorityArg(args, argc)) p->DeleteValue(DS_ArgValue(args, argc, 1));
}

// The member writes the result itself, so there is no copy out here.
template <void (CDS_Priority::*Delete)(RValue*)>
void F_PriorityDelete(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CDS_Priority* p = PriorityArg(args, argc)) (p->*Delete)(result);
}

template <RValue* (CDS_Priority::*Find)() const>
void F_PriorityFind(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CDS_Priority* p = PriorityArg(args, argc);
    if (p == nullptr) return;
    if (const RValue* found = (p->*Find)()) DS_CopyOut(result, found);
}

}  // namespace

// The last number is the script argument count. ds_stack_push has -1 because its function loops
// over however many it receives.
void DsStack_RegisterBuiltins()
{
    using T = CDS_Stack;
    Code_Function_Add("ds_stack_create", F_Create<T, g_DsStacks>, 0);
    Code_Function_Add("ds_stack_destroy", F_Destroy<T, g_DsStacks>, 1);
    Code_Function_Add("ds_stack_clear", F_Clear<T, g_DsStacks>, 1);
    Code_Function_Add("ds_stack_copy", F_Copy<T, g_DsStacks>, 2);
    Code_Function_Add("ds_stack_size", F_Size<T, g_DsStacks>, 1);
    Code_Function_Add("ds_stack_empty", F_Empty<T, g_DsStacks>, 1);
    Code_Function_Add("ds_stack_push", F_StackPush, -1);
    Code_Function_Add("ds_stack_pop", F_StackPop, 1);
    Code_Function_Add("ds_stack_top", F_StackTop, 1);
    Code_Function_Add("ds_stack_write", F_Write<T, g_DsStacks>, 1);
    Code_Function_Add("ds_stack_read", F_Read<T, g_DsStacks, false>, 2);
}

void DsQueue_RegisterBuiltins()
{
    using T = CDS_Queue;
    Code_Function_Add("ds_queue_create", F_Create<T, g_DsQueues>, 0);
    Code_Function_Add("ds_queue_destroy", F_Destroy<T, g_DsQueues>, 1);
    Code_Function_Add("ds_queue_clear", F_Clear<T, g_DsQueues>, 1);
    Code_Function_Add("ds_queue_copy", F_Copy<T, g_DsQueues>, 2);
    Code_Function_Add("ds_queue_size", F_Size<T, g_DsQueues>, 1);
    Code_Function_Add("ds_queue_empty", F_Empty<T, g_DsQueues>, 1);
    Code_Function_Add("ds_queue_enqueue", F_QueueEnqueue, -1);
    Code_Function_Add("ds_queue_dequeue", F_QueueTake<&CDS_Queue::Dequeue>, 1);
    Code_Function_Add("ds_queue_head", F_QueueLook<&CDS_Queue::Head>, 1);
    Code_Function_Add("ds_queue_tail", F_QueueLook<&CDS_Queue::Tail>, 1);
    Code_Function_Add("ds_queue_write", F_Write<T, g_DsQueues>, 1);
    Code_Function_Add("ds_queue_read", F_Read<T, g_DsQueues, false>, 2);
}

// The read built-in here is instantiated with true, so its optional legacy argument is taken as a
// bool, where the stack and queue versions test an integer.
void DsPriority_RegisterBuiltins()
{
    using T = CDS_Priority;
    Code_Function_Add("ds_priority_create", F_Create<T, g_DsPriorities>, 0);
    Code_Function_Add("ds_priority_destroy", F_Destroy<T, g_DsPriorities>, 1);
    Code_Function_Add("ds_priority_clear", F_Clear<T, g_DsPriorities>, 1);
    Code_Function_Add("ds_priority_copy", F_Copy<T, g_DsPriorities>, 2);
    Code_Function_Add("ds_priority_size", F_Size<T, g_DsPriorities>, 1);
    Code_Function_Add("ds_priority_empty", F_Empty<T, g_DsPriorities>, 1);
    Code_Function_Add("ds_priority_add", F_PriorityAdd, 3);
    Code_Function_Add("ds_priority_change_priority", F_PriorityChange, 3);
    Code_Function_Add("ds_priority_find_priority", F_PriorityFindBy<&CDS_Priority::FindPriority>, 2);
    Code_Function_Add("ds_priority_delete_value", F_PriorityDeleteValue, 2);
    Code_Function_Add("ds_priority_delete_min", F_PriorityDelete<&CDS_Priority::DeleteMin>, 1);
    Code_Function_Add("ds_priority_find_min", F_PriorityFind<&CDS_Priority::FindMin>, 1);
    Code_Function_Add("ds_priority_delete_max", F_PriorityDelete<&CDS_Priority::DeleteMax>, 1);
    Code_Function_Add("ds_priority_find_max", F_PriorityFind<&CDS_Priority::FindMax>, 1);
    Code_Function_Add("ds_priority_write", F_Write<T, g_DsPriorities>, 1);
    Code_Function_Add("ds_priority_read", F_Read<T, g_DsPriorities, true>, 2);
}
