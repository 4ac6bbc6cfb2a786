// ds_stack, ds_queue and ds_priority from bytecode.
#include "DsTestSupport.h"

namespace {

using DsQueues = DsTest;

// Raised both for an id that was destroyed and for a stack push that brings no values.
const char* const kBad = "error: Data structure with index does not exist.";

// Values pushed in one call go on in argument order, so the last argument ends on top. Pop and top
// on an empty stack answer undefined and raise nothing. A copy has its own elements: popping 'b'
// from stack 1 leaves stack 0 at size 2, and clearing stack 0 leaves stack 1 at size 1.
TEST_F(DsQueues, StackIsLastInFirstOut)
{
    RunSteps({
        {"ds_stack_create", {}, "0"},
        {"ds_stack_empty", {R(0)}, "1"},
        {"ds_stack_push", {R(0), R(1), R(2)}, "undefined"},
        {"ds_stack_push", {R(0), S("3")}, "undefined"},
        {"ds_stack_push", {R(0)}, kBad},  // the id alone
        {"ds_stack_size", {R(0)}, "3"},
        {"ds_stack_top", {R(0)}, "'3'"},
        {"ds_stack_pop", {R(0)}, "'3'"},
        {"ds_stack_pop", {R(0)}, "2"},
        {"ds_stack_pop", {R(0)}, "1"},
        {"ds_stack_pop", {R(0)}, "undefined"},
        {"ds_stack_top", {R(0)}, "undefined"},
        {"ds_stack_empty", {R(0)}, "1"},
        {"ds_stack_push", {R(0), S("a"), S("b")}, "undefined"},
        {"ds_stack_create", {}, "1"},
        {"ds_stack_copy", {R(1), R(0)}, "undefined"},
        {"ds_stack_pop", {R(1)}, "'b'"},
        {"ds_stack_size", {R(0)}, "2"},
        {"ds_stack_clear", {R(0)}, "undefined"},
        {"ds_stack_size", {R(0)}, "0"},
        {"ds_stack_destroy", {R(0)}, "undefined"},
        {"ds_stack_destroy", {R(0)}, kBad},
        {"ds_stack_size", {R(1)}, "1"},
    });
}

// Unlike a stack push, an enqueue without values is accepted and adds nothing, but the id is still
// checked, so the missing queue 9 raises an error.
TEST_F(DsQueues, QueueIsFirstInFirstOutAndCompacts)
{
    RunSteps({
        {"ds_queue_create", {}, "0"},
        {"ds_queue_enqueue", {R(0)}, "undefined"},  // the id alone: nothing
        {"ds_queue_enqueue", {R(9)}, kBad},
        {"ds_queue_size", {R(0)}, "0"},
        {"ds_queue_empty", {R(0)}, "1"},
        {"ds_queue_enqueue", {R(0), S("a"), R(2)}, "undefined"},
        {"ds_queue_head", {R(0)}, "'a'"},
        {"ds_queue_tail", {R(0)}, "2"},
        {"ds_queue_dequeue", {R(0)}, "'a'"},
        {"ds_queue_dequeue", {R(0)}, "2"},
        {"ds_queue_dequeue", {R(0)}, "undefined"},
        {"ds_queue_head", {R(0)}, "undefined"},
        {"ds_queue_tail", {R(0)}, "undefined"},
    });
    // 20 in, 17 out: the 17th dequeue moves the rest to the front.
    Call("ds_queue_create");
    for (int i = 0; i < 20; ++i) Call("ds_queue_enqueue", {R(1), R(i)});
    // These 16 dequeues just move the head forward; the slots in front of it stay in the storage.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Real("ds_queue_dequeue", {R(1)}), i);
    // The positions are read from the queue itself because the builtins answer the same whether or
    // not the elements were moved.
    const CDS_Queue* queue = g_DsQueues.Get(1);
    EXPECT_EQ(queue->m_head, 16);
    EXPECT_EQ(Real("ds_queue_dequeue", {R(1)}), 16);
    // The 17th dequeue takes the value at position 16 and then shifts the remaining elements down,
    // so the head starts at 0 again.
    EXPECT_EQ(queue->m_head, 0);
    // Three of the 20 are left, 17, 18 and 19, in positions 0 to 2; the tail is the position after
    // the last one.
    EXPECT_EQ(queue->m_tail, 3);
    // Queue 1 has given out 17 when it is copied, so the copy must hold just 18 and 19 and start
    // with 18.
    RunSteps({
        {"ds_queue_size", {R(1)}, "3"},
        {"ds_queue_head", {R(1)}, "17"},
        {"ds_queue_tail", {R(1)}, "19"},
        {"ds_queue_dequeue", {R(1)}, "17"},
        {"ds_queue_create", {}, "2"},
        {"ds_queue_copy", {R(2), R(1)}, "undefined"},
        {"ds_queue_size", {R(2)}, "2"},
        {"ds_queue_dequeue", {R(2)}, "18"},
        {"ds_queue_clear", {R(1)}, "undefined"},
        {"ds_queue_empty", {R(1)}, "1"},
        {"ds_queue_destroy", {R(1)}, "undefined"},
        {"ds_queue_destroy", {R(1)}, kBad},
    });
}

// With (a, 5), (b, 5), (c, 1) the maximum is a tie, and a wins by its lower index. Deletes on an
// empty queue answer 0, whereas the find builtins answer undefined. Raising c from 1 to 9 makes it
// the maximum. With text priorities 'm' and 'a' the minimum is the value 2, since 'a' sorts first,
// and deleting the maximum from the copy gives 1 and leaves the original at size 2.
TEST_F(DsQueues, PriorityTiesGoToTheLowestIndex)
{
    RunSteps({
        {"ds_priority_create", {}, "0"},
        {"ds_priority_delete_min", {R(0)}, "0"},  // empty
        {"ds_priority_delete_max", {R(0)}, "0"},
        {"ds_priority_find_min", {R(0)}, "undefined"},
        {"ds_priority_find_max", {R(0)}, "undefined"},
        {"ds_priority_add", {R(0), S("a"), R(5)}, "undefined"},
        {"ds_priority_add", {R(0), S("b"), R(5)}, "undefined"},
        {"ds_priority_add", {R(0), S("c"), R(1)}, "undefined"},
        {"ds_priority_size", {R(0)}, "3"},
        {"ds_priority_find_max", {R(0)}, "'a'"},
        {"ds_priority_find_min", {R(0)}, "'c'"},
        {"ds_priority_find_priority", {R(0), S("b")}, "5"},
        {"ds_priority_find_priority", {R(0), S("z")}, "undefined"},
        // The last pair moves into the hole: (c, 1), (b, 5).
        {"ds_priority_delete_max", {R(0)}, "'a'"},
        {"ds_priority_find_max", {R(0)}, "'b'"},
        {"ds_priority_find_min", {R(0)}, "'c'"},
        {"ds_priority_change_priority", {R(0), S("z"), R(9)}, "undefined"},  // absent: nothing
        {"ds_priority_change_priority", {R(0), S("c"), R(9)}, "undefined"},
        {"ds_priority_find_max", {R(0)}, "'c'"},
        {"ds_priority_delete_value", {R(0), S("c")}, "undefined"},
        {"ds_priority_size", {R(0)}, "1"},
        {"ds_priority_find_min", {R(0)}, "'b'"},
        {"ds_priority_delete_value", {R(0), S("z")}, "undefined"},
        {"ds_priority_delete_min", {R(0)}, "'b'"},
        {"ds_priority_empty", {R(0)}, "1"},
        {"ds_priority_add", {R(0), R(1), S("m")}, "undefined"},  // priorities needn't be numbers
        {"ds_priority_add", {R(0), R(2), S("a")}, "undefined"},
        {"ds_priority_find_min", {R(0)}, "2"},
        {"ds_priority_create", {}, "1"},
        {"ds_priority_copy", {R(1), R(0)}, "undefined"},
        {"ds_priority_delete_max", {R(1)}, "1"},
        {"ds_priority_size", {R(0)}, "2"},
        {"ds_priority_clear", {R(0)}, "undefined"},
        {"ds_priority_size", {R(0)}, "0"},
        {"ds_priority_destroy", {R(0)}, "undefined"},
        {"ds_priority_destroy", {R(0)}, kBad},
    });
}

// A popped array leaves the stack at once: nothing refers to it where the proxy stopped
// marking.
TEST_F(DsQueues, StoredArraysComeBackAndLeaveWhenTaken)
{
    const int32_t held = Hold(ArrayOfReals({4}));
    RefDynamicArrayOfRValue* array = Held(held).pArray;
    // The base line for all three structures: each section must bring the count back here before
    // the next one starts, or the later checks would be off.
    const int32_t count = array->m_refCount;
    Call("ds_stack_create");
    Call("ds_stack_push", {R(0), A::H(held)});
    EXPECT_EQ(array->m_refCount, count + 1);
    // Looking at the top leaves the array on the stack, so the pop below can still return it.
    EXPECT_EQ(Call("ds_stack_top", {R(0)}), "[4]");
    RValue popped = CallValue("ds_stack_pop", {R(0)});
    // The pop hands out the very array that was pushed, not one with equal contents.
    EXPECT_EQ(popped.pArray, array);
    RValue_Release(&popped);
    // With the popped value released, no reference is left from the stack.
    EXPECT_EQ(array->m_refCount, count);
    // A dequeued array stays in the queue's storage until the queue is cleared.
    Call("ds_queue_create");
    Call("ds_queue_enqueue", {R(0), A::H(held)});
    EXPECT_EQ(Call("ds_queue_dequeue", {R(0)}), "[4]");
    // The slot in front of the head still refers to the array although the queue is empty by its
    // size, so a dequeue does not by itself free what was stored.
    EXPECT_EQ(array->m_refCount, count + 1);
    Call("ds_queue_clear", {R(0)});
    EXPECT_EQ(array->m_refCount, count);
    Call("ds_priority_create");
    Call("ds_priority_add", {R(0), A::H(held), R(1)});
    EXPECT_EQ(Call("ds_priority_find_max", {R(0)}), "[4]");
    EXPECT_EQ(Call("ds_priority_delete_max", {R(0)}), "[4]");
    // A deleted pair drops its reference at once, as a stack pop does and a dequeue does not.
    EXPECT_EQ(array->m_refCount, count);
}

}  // namespace
