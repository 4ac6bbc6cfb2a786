// The vertex-format table and builder. Ids are never reused, so a vertex buffer written in a
// deleted format keeps an id that simply no longer resolves.
#include "gfx/VertexFormats.h"

#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "render/RenderBackend.h"
#include "render/VertexBufferD3D.h"
#include "vm/RuntimeError.h"

namespace {

// Must stay a power of two, because the bucket is picked with id & (kBuckets - 1). For example,
// ids 0x1000001 and 0x1000081 both land in bucket 1 and share its chain.
constexpr int32_t kBuckets = 128;

struct FormatTable {
    VertexFormat* buckets[kBuckets] = {};
    // A borrowed pointer to a format that a bucket chain owns. Destroy has to clear it, or the
    // next look-up would read freed memory.
    VertexFormat* cache = nullptr;
};
FormatTable g_formats;
uint32_t g_counter = 0;

// The builder: the format under construction and the bit its next element gets.
VertexFormat* g_building = nullptr;
// Starts at 1 and doubles with each added element. After the 32nd element the set bit is shifted
// out and the value becomes 0, which CanAdd reads as a full format.
uint32_t g_nextBit = 0;

VertexFormat* FindInBucket(uint32_t id)
{
    for (VertexFormat* f = g_formats.buckets[id & (kBuckets - 1)]; f != nullptr; f = f->nextInBucket)
        if (static_cast<uint32_t>(f->id) == id) return f;
    return nullptr;
}

// Appends at the tail of the chain. Walking the address of each link, not the node, makes an empty
// bucket and a filled one the same case. The id must already be set, since it selects the bucket.
void Insert(VertexFormat* format)
{
    VertexFormat** link = &g_formats.buckets[static_cast<uint32_t>(format->id) & (kBuckets - 1)];
    while (*link != nullptr) link = &(*link)->nextInBucket;
    *link = format;
}

// Takes the format out of its chain without freeing it. Because link points at the pointer that
// leads to the format, removing the head needs no special case.
void Unlink(VertexFormat* format)
{
    for (VertexFormat** link = &g_formats.buckets[static_cast<uint32_t>(format->id) & (kBuckets - 1)]; *link != nullptr;
         link = &(*link)->nextInBucket) {
        if (*link == format) {
            *link = format->nextInBucket;
            return;
        }
    }
}

// The caller must already have taken the format off its chain, as F_FormatDelete does with Unlink,
// or be discarding the whole chain, as VertexFormat_FreeAll does.
void Destroy(VertexFormat* format)
{
    GR_D3D_FreeVertexData(&format->info);
    if (g_formats.cache == format) g_formats.cache = nullptr;
    delete format;
}

const VertexFormatInfo* BackendFormat(uint32_t id)
{
    // The result points into the format itself, so it is valid only until that format is
    // destroyed.
    const VertexFormat* f = VertexFormat_Get(id);
    return f != nullptr ? &f->info : nullptr;
}

}  // namespace

int32_t VertexType_Size(int32_t type)
{
    switch (type) {
    case kVertexFloat1: return 4;
    case kVertexFloat2: return 8;
    case kVertexFloat3: return 12;
    case kVertexFloat4: return 16;
    case kVertexColour: return 4;
    case kVertexUByte4: return 4;
    default: return 0;
    }
}

// Offsets are the running sum of the sizes before the new element, with no padding. A 3D position,
// a colour and a texture coordinate get offsets 0, 12 and 16, and the stride ends at 16 + 8 = 24.
void VertexFormat::AddElement(int32_t type, int32_t usage, int32_t bit)
{
    if (elementCount >= kVertexFormatMaxElements) return;
    int32_t offset = 0;
    for (int32_t i = 0; i < elementCount; ++i) offset += VertexType_Size(elements[i].type);
    elements[elementCount] = VertexFormatElement{offset, type, usage, bit};
    // The info member repeats the layout for the back end, so offsets, count, stride and usage
    // mask must be changed in both places together.
    info.elements[elementCount] = VertexFormatInfo::Element{usage, type, offset};
    ++elementCount;
    elementMask |= static_cast<uint32_t>(bit);
    stride = offset + VertexType_Size(type);
    // One bit per usage number, so a position (1) sets the value 2. A second element of the same
    // usage sets the same bit again, so the mask tells which usages occur, not how often.
    usageMask |= 1u << usage;
    info.elementCount = elementCount;
    info.stride = stride;
    info.usageMask = usageMask;
}

VertexFormat* VertexFormat_Get(uint32_t id)
{
    if (g_formats.cache != nullptr && static_cast<uint32_t>(g_formats.cache->id) == id) return g_formats.cache;
    // A miss stores null here, so it empties the cache and the next look-up searches its bucket
    // again.
    g_formats.cache = FindInBucket(id);
    return g_formats.cache;
}

VertexFormat* VertexFormat_Building() { return g_building; }

void VertexFormat_FreeAll()
{
    // Flushed before anything is freed, since drawing that is still batched may need these
    // layouts.
    GR_D3D_Flush();
    for (VertexFormat*& head : g_formats.buckets) {
        while (head != nullptr) {
            // The link is read before Destroy deletes the node that holds it. Moving head along
            // also leaves each bucket null at the end.
            VertexFormat* next = head->nextInBucket;
            Destroy(head);
            head = next;
        }
    }
    g_formats.cache = nullptr;
}

void VertexFormat_Shutdown() { VertexFormat_FreeAll(); }

void VertexFormat_InstallBackendHooks(GraphicsLayerHooks* hooks) { hooks->vertexFormat = BackendFormat; }

// ---- built-ins ----

namespace {

// The named adds: both builder checks with the built-in's own texts.
bool CanAdd(const char* notStarted, const char* tooMany)
{
    if (g_building == nullptr) {
        VM_Error("%s", notStarted);
        return false;
    }
    // The bit is 0 here only after 32 adds, as vertex_format_begin sets it to 1 whenever it starts
    // a format.
    if (g_nextBit == 0) {
        VM_Error("%s", tooMany);
        return false;
    }
    return true;
}

void Add(int32_t type, int32_t usage)
{
    g_building->AddElement(type, usage, static_cast<int32_t>(g_nextBit));
    g_nextBit <<= 1;
}

void F_FormatBegin(QV_BUILTIN_PARAMS)
{
    // Set before the checks so that the error returns leave -1 as well. A successful begin also
    // returns -1, because the id is not assigned until vertex_format_end.
    Result_Real(result, -1);
    if (argc != 0) {
        VM_Error("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (g_building != nullptr) {
        VM_Error("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    // The builder owns the new format until F_FormatEnd puts it in the table. Until then it has no
    // id of its own and VertexFormat_Get cannot find it.
    g_building = new VertexFormat();
    g_nextBit = 1;
}

void F_AddPosition(QV_BUILTIN_PARAMS)
{
    if (CanAdd("vertex_format_add_position(): haven't started a new format.", "vertex_format_add_position(): Too many elements"))
        Add(kVertexFloat2, kUsagePosition);
}

void F_AddPosition3D(QV_BUILTIN_PARAMS)
{
    if (CanAdd("vertex_format_add_position_3d(): haven't started a new format.", "vertex_format_add_position_3d(): Too many elements"))
        Add(kVertexFloat3, kUsagePosition);
}

void F_AddColour(QV_BUILTIN_PARAMS)
{
    if (CanAdd("vertex_format_add_colour(): haven't started a new format.", "vertex_format_add_colour(): Too many elements"))
        Add(kVertexColour, kUsageColour);
}

void F_AddNormal(QV_BUILTIN_PARAMS)
{
    if (CanAdd("vertex_format_add_normal(): haven't started a new format.", "vertex_format_add_normal(): Too many elements"))
        Add(kVertexFloat3, kUsageNormal);
}

void F_AddTexcoord(QV_BUILTIN_PARAMS)
{
    if (CanAdd("vertex_format_add_textcoord(): haven't started a new format.", "vertex_format_add_textcoord(): Too many elements"))
        Add(kVertexFloat2, kUsageTexcoord);
}

// The custom add gets the same builder checks as its named siblings: without them it would
// add to no format, or give an element the bit 0 that no vertex ever completes.
void F_AddCustom(QV_BUILTIN_PARAMS)
{
    const int32_t type = ARG_INT(0);
    int32_t usage = ARG_INT(1);
    // These ranges keep types to the six that have a size and keep usage small enough for the
    // 32-bit shift in AddElement.
    if (type < 1 || type > 6) {
        VM_Error("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < 1 || usage > 14) {
        VM_Error("vertex_format_add_custom(): illegal usage");
        return;
    }
    if (!CanAdd("vertex_format_add_custom(): haven't started a new format.", "vertex_format_add_custom(): Too many elements")) return;
    // Blend weights and indices reach the shader as further texture coordinates.
    if (usage == kUsageBlendWeight || usage == kUsageBlendIndices) usage = kUsageTexcoord;
    Add(type, usage);
}

void F_FormatEnd(QV_BUILTIN_PARAMS)
{
    if (g_building == nullptr) {
        VM_Error("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    VertexFormat* format = g_building;
    // The first format gets 0x1000000 and the third 0x1000002. The id comes before Insert, which
    // hashes it, and info is complete before the back end builds the layout from it.
    format->id = static_cast<int32_t>(kVertexFormatIdBit | g_counter++);
    format->info.id = static_cast<uint32_t>(format->id);
    Insert(format);
    GR_D3D_BuildInputLayout(&format->info);
    g_building = nullptr;
    g_nextBit = 0;
    Result_Real(result, format->id);
}

void F_FormatDelete(QV_BUILTIN_PARAMS)
{
    GR_D3D_Flush();
    const uint32_t id = Arg_GetUInt32(args, argc, 0);
    // Searches the bucket directly, so a delete does not disturb the cached format unless it is
    // the one being destroyed. An unknown or already deleted id is ignored without an error.
    VertexFormat* format = FindInBucket(id);
    if (format == nullptr) return;
    Unlink(format);
    Destroy(format);
}

// The spellings colour and color share one handler, as do textcoord and texcoord, so an error
// names the first spelling whichever one the script used.
const GraphicsBuiltin kFormatBuiltins[] = {
    {"vertex_format_begin", F_FormatBegin, 0},
    {"vertex_format_add_position", F_AddPosition, 0},
    {"vertex_format_add_position_3d", F_AddPosition3D, 0},
    {"vertex_format_add_colour", F_AddColour, 0},
    {"vertex_format_add_color", F_AddColour, 0},
    {"vertex_format_add_normal", F_AddNormal, 0},
    {"vertex_format_add_textcoord", F_AddTexcoord, 0},
    {"vertex_format_add_texcoord", F_AddTexcoord, 0},
    {"vertex_format_add_custom", F_AddCustom, 2},
    {"vertex_format_end", F_FormatEnd, 0},
    {"vertex_format_delete", F_FormatDelete, 1},
};

}  // namespace

void VertexFormat_RegisterBuiltins() { Graphics_AddBuiltins(kFormatBuiltins); }
