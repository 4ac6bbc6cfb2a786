/*
 * Keeps a fixed table of on-screen rectangles and turns pointers on them into keyboard and
 * mouse-button input. Records come from the INI, from a saved section or through
 * VirtualKey_FindFree, and one whose flags are 0 is free. The step's update collects the keys hit
 * in a bit set, compares it with the previous step's set and writes pressed, held and released
 * bytes into g_Input. Drawing maps the same GUI rectangles to window coordinates. INI buttons read
 * before VirtualKey_InitTable wait in a second table until it runs.
 */
#include "input/VirtualKeys.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "input/Input.h"
#include "input/InputHooks.h"
#include "input/InputState.h"
#include "platform/DataReader.h"
#include "platform/IniFile.h"
#include "platform/Numeric.h"
#include "value/RValue.h"
#include "vm/Constants.h"

namespace {

VirtualKey g_keys[kVirtualKeyCount];
// The length the loops use: 128 after VirtualKey_InitTable, 0 after VirtualKey_FreeTable, and
// possibly fewer than 128 after a load.
int g_count = 0;
bool g_tableMade = false;
// Keys read from "options.ini" before the table was made.
VirtualKey g_iniKeys[kVirtualKeyCount];
// Either 0 or the full 128; non-zero means that g_iniKeys waits to be copied.
int g_iniCount = 0;
// One bit per key: a pointer was on it in the previous step.
uint64_t g_previousHits[2] = {0, 0};

// Flags, id and ten 32-bit fields make 44 bytes. Saving and loading both rely on it, so a new
// field has to be added in all three places. A full table takes 8 + 128 * 44 = 5640 bytes.
constexpr int64_t kRecordBytes = 2 + 2 + 10 * 4;

// Key 70, for example, is bit 6 of word 1.
bool HitBit(const uint64_t* set, int i) { return (set[i >> 6] >> (i & 63) & 1u) != 0; }

// The low 8 bits of a script constant ("VK_SPACE", "MB_LEFT"), 0 when there is none.
int32_t ConstantByte(const char* name)
{
    const RValue* value = Code_Constant_Find(name);
    if (value == nullptr) return 0;
    return Numeric_TruncWrapInt32(RValue_ToReal(value)) & 0xFF;
}

// A "VK_" name is looked up as a constant; other text gives the code of its first character, so
// "A" gives 65. An "MB_" name or leading whitespace gives 0, which leaves the record to its
// button.
int32_t KeyOfText(const char* text)
{
    if (text == nullptr) return 0;
    if (std::strncmp(text, "VK_", 3) == 0) return ConstantByte(text);
    const auto first = static_cast<unsigned char>(text[0]);
    if (std::strncmp(text, "MB_", 3) == 0 || first == ' ' || (first >= '\t' && first <= '\r')) return 0;
    return first;
}

int32_t ButtonOfText(const char* text)
{
    return text != nullptr && std::strncmp(text, "MB_", 3) == 0 ? ConstantByte(text) : 0;
}

// Reads the buttons of the INI into free records of a table.
void ReadButtons(const IniFile* ini, VirtualKey* table, int count)
{
    const int buttons = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    for (int i = 0; i < buttons; ++i) {
        VirtualKey* key = nullptr;
        // The search starts over for each button and finds a new record because the flags of the
        // previous one were set at the end of its pass. With no free record left, the button is
        // skipped.
        for (int r = 0; r < count && key == nullptr; ++r)
            if (table[r].flags == 0) key = &table[r];
        if (key == nullptr) continue;
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        key->x1 = ini->ReadInt(section, "X", 0);
        key->y1 = ini->ReadInt(section, "Y", 0);
        key->width = ini->ReadInt(section, "W", 0);
        key->height = ini->ReadInt(section, "H", 0);
        key->u = ini->ReadInt(section, "U", 0);
        key->v = ini->ReadInt(section, "V", 0);
        // The far edges are exclusive: X 10 and W 50 give x2 = 60, so columns 10 to 59 are hit.
        key->x2 = key->x1 + key->width;
        key->y2 = key->y1 + key->height;
        key->key = KeyOfText(ini->ReadString(section, "KEY", nullptr));
        key->button = ButtonOfText(ini->ReadString(section, "BUTTON", nullptr));
        key->flags = kVirtualKeyActive;
    }
}

void ResetTable(VirtualKey* table)
{
    std::memset(table, 0, sizeof(VirtualKey) * kVirtualKeyCount);
    // The memset wiped the ids too, so they are written again.
    for (int i = 0; i < kVirtualKeyCount; ++i) table[i].id = static_cast<int16_t>(i);
}

// The held, pressed and released bytes a key drives: the key's, or device 0's button's.
bool DrivenBytes(const VirtualKey& key, uint8_t** held, uint8_t** pressed, uint8_t** released)
{
    // The key code takes precedence; a button counts only when the code is 0. The pointers lead
    // straight into g_Input, so the caller's writes take effect there.
    if (key.key >= 1 && key.key <= 255) {
        KeyboardState& k = g_Input.live;
        *held = &k.held[key.key];
        *pressed = &k.pressed[key.key];
        *released = &k.released[key.key];
        return true;
    }
    if (key.key == 0 && IO_ValidButton(key.button)) {
        MouseState& m = g_Input.mouse;
        const int slot = IO_ButtonSlot(key.button, 0);
        *held = &m.held[slot];
        *pressed = &m.pressed[slot];
        *released = &m.released[slot];
        return true;
    }
    return false;
}

void WindowToGui(int x, int y, int* gx, int* gy)
{
    float fx = 0.0f, fy = 0.0f;
    IO_WindowToGui(static_cast<float>(x), static_cast<float>(y), &fx, &fy);
    *gx = Numeric_TruncToInt32(fx);
    *gy = Numeric_TruncToInt32(fy);
}

}  // namespace

void VirtualKey_InitTable()
{
    ResetTable(g_keys);
    g_count = kVirtualKeyCount;
    g_tableMade = true;
    // Forgetting the old hits makes a pointer that is already down count as a new press.
    g_previousHits[0] = g_previousHits[1] = 0;
    for (int i = 0; i < g_iniCount; ++i) {
        const int16_t id = g_keys[i].id;
        g_keys[i] = g_iniKeys[i];
        g_keys[i].id = id;
    }
    // The waiting buttons are used up, so a later init does not bring them back.
    g_iniCount = 0;
}

void VirtualKey_FreeTable()
{
    ResetTable(g_keys);
    g_count = 0;
    g_tableMade = false;
}

int VirtualKey_Count() { return g_count; }

VirtualKey* VirtualKey_Get(int index) { return index >= 0 && index < g_count ? &g_keys[index] : nullptr; }

VirtualKey* VirtualKey_FindFree()
{
    for (int i = 0; i < g_count; ++i)
        if (g_keys[i].flags == 0) return &g_keys[i];
    return nullptr;
}

void VirtualKey_Delete(int index)
{
    // Clearing the flags is enough to free the record; its other fields stay until it is filled
    // again. An index outside the table is ignored.
    if (VirtualKey* key = VirtualKey_Get(index)) key->flags = 0;
}

void VirtualKey_ClearAll()
{
    for (int i = 0; i < g_count; ++i) g_keys[i].flags = 0;
}

void IO_ReadVirtualButtons(const IniFile* ini)
{
    if (ini == nullptr) return;
    if (g_tableMade) {
        ReadButtons(ini, g_keys, g_count);
        return;
    }
    // The game file is read before the input starts: the keys wait for the table.
    ResetTable(g_iniKeys);
    // g_count is still 0 at this point, so the full capacity is passed. The reset before it means
    // that a second early read replaces the first.
    ReadButtons(ini, g_iniKeys, kVirtualKeyCount);
    g_iniCount = kVirtualKeyCount;
}

void IO_VirtualKeysUpdate()
{
    uint64_t hits[2] = {0, 0};
    for (PointerState& pointer : g_Input.livePointers) {
        if ((pointer.flags & kPointerDown) == 0) continue;
        int gx = 0, gy = 0;
        WindowToGui(pointer.x, pointer.y, &gx, &gy);
        for (int i = 0; i < g_count; ++i) {
            const VirtualKey& key = g_keys[i];
            // The rectangles are not exclusive: a pointer hits all active keys that overlap under
            // it, and two pointers on one key still set a single bit.
            if ((key.flags & kVirtualKeyActive) != 0 && key.x1 <= gx && gx < key.x2 && key.y1 <= gy && gy < key.y2)
                hits[i >> 6] |= uint64_t{1} << (i & 63);
        }
        // The pointer is used up by this test and must be reported down again to count in the next
        // update.
        pointer.flags = 0;
    }
    // The bits that differ between the steps. A key hit in two steps and then left gets pressed in
    // the first, held in the second and released in the third.
    const uint64_t changed[2] = {hits[0] ^ g_previousHits[0], hits[1] ^ g_previousHits[1]};
    for (int i = 0; i < g_count; ++i) {
        const VirtualKey& key = g_keys[i];
        uint8_t *held = nullptr, *pressed = nullptr, *released = nullptr;
        if ((key.flags & kVirtualKeyActive) == 0 || !DrivenBytes(key, &held, &pressed, &released)) continue;
        const bool hit = HitBit(hits, i), change = HitBit(changed, i);
        if (hit && change) *pressed = 1;
        if (hit && !change) *held = 1;
        if (change && !hit) *released = 1;
    }
    g_previousHits[0] = hits[0];
    g_previousHits[1] = hits[1];
}

void IO_DrawVirtualKeys()
{
    int shown = 0;
    for (int i = 0; i < g_count; ++i)
        if ((g_keys[i].flags & kVirtualKeyShown) != 0) ++shown;
    // Checked before overlayBegin, so that a begun overlay is also ended.
    if (shown == 0 || g_InputWindow.drawTriangles == nullptr) return;
    int windowW = 0, windowH = 0;
    if (g_InputWindow.clientSize != nullptr) g_InputWindow.clientSize(&windowW, &windowH);
    int left = 0, top = 0, right = windowW, bottom = windowH;
    if (g_InputWindow.appSurfaceRect != nullptr) g_InputWindow.appSurfaceRect(&left, &top, &right, &bottom);
    int guiW = windowW, guiH = windowH;
    // A failed query may have changed the sizes, so both are put back to the window's.
    if (g_InputWindow.guiSize == nullptr || !g_InputWindow.guiSize(&guiW, &guiH)) {
        guiW = windowW;
        guiH = windowH;
    }
    // Scales into the area between two equal margins, then shifts by one. With a GUI width of 640,
    // a window of 1600 and left = 160, x = 320 gives 0.5 * 1280 + 160 = 800.
    const auto toX = [&](int32_t x) {
        return static_cast<float>(x) / static_cast<float>(guiW) * static_cast<float>(windowW - 2 * left) + static_cast<float>(left);
    };
    const auto toY = [&](int32_t y) {
        return static_cast<float>(y) / static_cast<float>(guiH) * static_cast<float>(windowH - 2 * top) + static_cast<float>(top);
    };
    if (g_InputWindow.overlayBegin != nullptr) g_InputWindow.overlayBegin();
    // Twelve floats per key: two triangles of three corners, each with x and y. count is in
    // corners, hence the factor 2 when it indexes this array.
    float vertices[kVirtualKeyCount * 12];
    int count = 0;
    for (int i = 0; i < g_count; ++i) {
        const VirtualKey& key = g_keys[i];
        if ((key.flags & kVirtualKeyShown) == 0) continue;
        const float x1 = toX(key.x1), y1 = toY(key.y1), x2 = toX(key.x2), y2 = toY(key.y2);
        const float quad[12] = {x1, y1, x2, y1, x2, y2, x2, y2, x1, y2, x1, y1};
        std::memcpy(&vertices[count * 2], quad, sizeof quad);
        count += 6;
    }
    g_InputWindow.drawTriangles(vertices, count, 0xFFFFFFFFu, 0.5f);
    if (g_InputWindow.overlayEnd != nullptr) g_InputWindow.overlayEnd();
}

int64_t IO_SaveVirtualKeys(uint8_t* out, int64_t capacity)
{
    const int64_t size = 8 + g_count * kRecordBytes;
    // Null or too small a buffer gets nothing written, so a caller can ask for the size first and
    // then call again.
    if (out == nullptr || capacity < size) return size;
    const auto put = [&out](uint32_t v, int bytes) {
        // Low byte first whatever the machine's byte order: version 852 is 0x354 and is written as
        // 54 03 00 00.
        for (int b = 0; b < bytes; ++b) *out++ = static_cast<uint8_t>(v >> (8 * b));
    };
    put(static_cast<uint32_t>(kVirtualKeySaveVersion), 4);
    put(static_cast<uint32_t>(g_count), 4);
    for (int i = 0; i < g_count; ++i) {
        const VirtualKey& k = g_keys[i];
        put(k.flags, 2);
        put(static_cast<uint16_t>(k.id), 2);
        for (const int32_t v : {k.x1, k.y1, k.x2, k.y2, k.width, k.height, k.u, k.v, k.key, k.button})
            put(static_cast<uint32_t>(v), 4);
    }
    return size;
}

// A section of another version, a negative count or one that the bytes cannot hold is refused
// and leaves the table as it was; records past the table's 128 are read and dropped.
bool IO_LoadVirtualKeys(DataReader& reader)
{
    if (reader.ReadI32() != kVirtualKeySaveVersion || !reader.Ok()) return false;
    const int32_t count = reader.ReadI32();
    // Dividing the remaining bytes avoids a product that could overflow, and bounds the loop below
    // by the data present.
    if (!reader.Ok() || count < 0 || count > reader.Remaining() / kRecordBytes) return false;
    // Filled apart from g_keys, so a read that fails midway leaves the live table untouched.
    VirtualKey loaded[kVirtualKeyCount];
    ResetTable(loaded);
    for (int32_t i = 0; i < count; ++i) {
        VirtualKey k{};
        k.flags = reader.ReadU16();
        k.id = static_cast<int16_t>(reader.ReadU16());
        for (int32_t* field : {&k.x1, &k.y1, &k.x2, &k.y2, &k.width, &k.height, &k.u, &k.v, &k.key, &k.button})
            *field = reader.ReadI32();
        // Surplus records are still read, so that the reader ends up behind the section.
        if (i < kVirtualKeyCount) loaded[i] = k;
    }
    if (!reader.Ok()) return false;
    std::memcpy(g_keys, loaded, sizeof g_keys);
    g_count = count < kVirtualKeyCount ? count : kVirtualKeyCount;
    g_tableMade = true;
    return true;
}
