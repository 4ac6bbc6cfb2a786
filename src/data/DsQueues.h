// The three small containers: ds_stack (last in, first out), ds_queue (first in, first out)
// and ds_priority, a queue of (value, priority) pairs from which the value with the lowest or
// highest priority is taken. None of their built-ins takes a lock.
#pragma once

#include <cstdint>

#include "data/DsCore.h"
#include "value/RValue.h"

class CDS_Stack {
public:
    int32_t m_size = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;  // the top is items[size - 1]
    DS_GCProxy* m_proxy = nullptr;

    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // The former top moves into out (holding nothing); false when empty.
    bool Pop(RValue* out);
    RValue* Top() const { return m_size > 0 ? &m_items[m_size - 1] : nullptr; }
    void Clear();
    void Assign(const CDS_Stack* source);
    void MarkValues() const;
    // The text form (ds_stack_write) into out, released first.
    void WriteText(RValue* out) const;
    // Rebuilds the stack from its text form; false for a text that is not one of its versions (left as it was).
    bool ReadText(const char* text, bool legacy);
};

class CDS_Queue {
public:
    int32_t m_tail = 0;  // one past the last element
    int32_t m_head = 0;  // the first element
    int32_t m_capacity = 0;
    // Slots outside head .. tail-1 keep what they last held (dequeued values, copies left by
    // the compaction); the proxy marks them all.
    RValue* m_items = nullptr;
    DS_GCProxy* m_proxy = nullptr;

    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    int32_t Size() const { return m_tail - m_head; }
    void Enqueue(const RValue* value);
    // The former head element, still in its slot; null when empty.
    RValue* Dequeue();
    RValue* Head() const { return m_head < m_tail ? &m_items[m_head] : nullptr; }
    RValue* Tail() const { return m_head < m_tail ? &m_items[m_tail - 1] : nullptr; }
    void Clear();
    void Assign(const CDS_Queue* source);
    void MarkValues() const;
    // The text form (ds_queue_write) into out, released first.
    void WriteText(RValue* out) const;
    // Rebuilds the queue from its text form; false for a text that is not one of its versions (left as it was).
    bool ReadText(const char* text, bool legacy);
};

class CDS_Priority {
public:
    int32_t m_size = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_values = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_priorities = nullptr;
    DS_GCProxy* m_proxy = nullptr;

    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    // The index of the highest (sign 1) or lowest (sign -1) priority, the first of equal
    // extremes; -1 when empty.
    int32_t FindBest(int32_t sign) const;
    // result (holding nothing) := the real 0, or the value of the best pair, which is removed.
    void DeleteBest(int32_t sign, RValue* result);
    void DeleteValue(const RValue* value);
    // The index of the first value equal to the value, else -1.
    int32_t FindValue(const RValue* value) const;
    // The value of the highest or lowest priority, or the priority of a value; null when none.
    RValue* FindMax() const { return ValueAt(FindBest(1)); }
    RValue* FindMin() const { return ValueAt(FindBest(-1)); }
    RValue* FindPriority(const RValue* value) const
    {
        const int32_t i = FindValue(value);
        return i >= 0 ? &m_priorities[i] : nullptr;
    }
    void DeleteMax(RValue* result) { DeleteBest(1, result); }
    void DeleteMin(RValue* result) { DeleteBest(-1, result); }
    void Clear();
    void Assign(const CDS_Priority* source);
    void MarkValues() const;
    // The text form (ds_priority_write) into out, released first.
    void WriteText(RValue* out) const;
    // Rebuilds the priority queue from its text form; false for a text that is not one of its versions (left as it was).
    bool ReadText(const char* text, bool legacy);
    // Both storages to at least n slots each.
    bool Reserve(int64_t n);

private:
    RValue* ValueAt(int32_t i) const { return i >= 0 ? &m_values[i] : nullptr; }
};

void DsStack_RegisterBuiltins();
void DsQueue_RegisterBuiltins();
void DsPriority_RegisterBuiltins();
