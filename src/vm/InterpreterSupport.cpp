#include "vm/InterpreterSupport.h"

#include <locale.h>
#include <strings.h>

#include <cstddef>
#include <cstdlib>

#include "value/Instance.h"
#include "value/ValueError.h"
#include "vm/Handlers.h"
#include "vm/Instruction.h"
#include "vm/VMStack.h"

uint8_t* VM_PopTypedValue(RValue* out, uint32_t type, uint8_t* entry)
{
    switch (type) {
    case VMT_DOUBLE: RValue_InitReal(out, Stack_Double(entry)); return entry + 8;
    case VMT_FLOAT: RValue_InitReal(out, Stack_Float(entry)); return entry + 4;
    case VMT_INT: RValue_InitReal(out, Stack_Int32(entry)); return entry + 4;
    case VMT_LONG: RValue_InitReal(out, static_cast<double>(Stack_Int64(entry))); return entry + 8;
    case VMT_BOOL:
        out->val = Stack_Int32(entry);
        out->flags = 0;
        out->kind = VALUE_BOOL;
        return entry + 4;
    case VMT_VARIABLE: *out = Stack_Value(entry); return entry + 16;
    case VMT_STRING:
        out->pRefString = Stack_String(entry);
        out->flags = 0;
        out->kind = VALUE_STRING;
        return entry + 4;
    default: RValue_InitUndefined(out); return entry;
    }
}

// ---------------------------------------------------------------------------------------------
// String parsers

namespace {
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}
}  // namespace

bool String_ParseReal(const char* text, double* out)
{
    *out = 0.0;
    if (text == nullptr) return false;
    char* end = nullptr;
    *out = strtod_l(text, &end, CLocale());
    return end != text;
}

bool String_ParseInt64(const char* text, int64_t* out)
{
    *out = 0;
    if (text == nullptr) return false;
    char* end = nullptr;
    *out = strtoll_l(text, &end, 10, CLocale());
    return end != text;
}

bool String_ParseInt32(const char* text, int32_t* out)
{
    int64_t wide = 0;
    const bool ok = String_ParseInt64(text, &wide);
    *out = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : static_cast<int32_t>(wide);
    return ok;
}

bool String_ParseBool(const char* text, bool* out)
{
    *out = false;
    double d = 0.0;
    if (String_ParseReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (text == nullptr) return false;
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    return strcasecmp(text, "false") == 0;
}

double VM_StringToReal(const char* text, bool report, bool* failed)
{
    double d = 0.0;
    *failed = !String_ParseReal(text, &d);
    if (*failed && report) Value_RaiseError("unable to convert string \"%s\" to float", text != nullptr ? text : "");
    return d;
}

int64_t VM_StringToInt64(const char* text, bool report, bool* failed)
{
    int64_t l = 0;
    *failed = !String_ParseInt64(text, &l);
    if (*failed && report) Value_RaiseError("unable to convert string \"%s\" to int64", text != nullptr ? text : "");
    return l;
}

bool VM_StringToBool(const char* text, bool report, bool* failed)
{
    bool b = false;
    *failed = !String_ParseBool(text, &b);
    if (*failed && report) Value_RaiseError("unable to convert string \"%s\" to bool", text != nullptr ? text : "");
    return b;
}

bool VM_StringOperandToReal(const char* text, double* out, const char* fatalText, VMExecContext* context)
{
    bool failed = false;
    *out = VM_StringToReal(text, true, &failed);
    if (!failed) return true;
    VM_FatalError(context, "%s", fatalText);
    return false;
}

// ---------------------------------------------------------------------------------------------
// With list

namespace {
CInstanceLink g_withHead{&g_withHead, &g_withHead, &g_withHead};
int32_t g_withCount = 0;

// The instance whose with link the node is.
CInstance* InstanceOf(CInstanceLink* node)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t offset = offsetof(CInstance, m_links) + kInstanceWithLink * sizeof(CInstanceLink);
#pragma GCC diagnostic pop
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(node) - offset);
}

void Unlink(CInstanceLink* node)
{
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->previous = node;
    node->next = node;
    node->list = nullptr;
    --g_withCount;
}
}  // namespace

void WithList_Reset()
{
    while (g_withHead.next != &g_withHead) Unlink(g_withHead.next);
    g_withCount = 0;
}

bool WithList_Contains(const CInstance* instance)
{
    return instance->m_links[kInstanceWithLink].list == &g_withHead;
}

bool WithList_Append(CInstance* instance)
{
    CInstanceLink* node = &instance->m_links[kInstanceWithLink];
    const bool was = node->list == &g_withHead;
    if (was) Unlink(node);
    node->previous = g_withHead.previous;
    node->next = &g_withHead;
    g_withHead.previous->next = node;
    g_withHead.previous = node;
    node->list = &g_withHead;
    ++g_withCount;
    return was;
}

int32_t WithList_Count() { return g_withCount; }

CInstance** WithList_Drain(CInstance** out, CInstance** current)
{
    CInstance* previous = nullptr;
    while (g_withHead.next != &g_withHead) {
        CInstanceLink* node = g_withHead.next;
        Unlink(node);
        *out++ = previous;
        previous = InstanceOf(node);
        *current = previous;
    }
    return out;
}
