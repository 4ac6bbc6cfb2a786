/*
 * Saves a ds_map in a form tied to the machine and loads it again. The stored form is a key of 80
 * hexadecimal characters derived from the machine's identity, then the map's JSON text in base64
 * with a zero byte. DsSecure_BuildStoredForm makes it for both files and buffers. Loading goes
 * through DsSecure_MapFromStoredForm, which compares the key with this machine's before it decodes
 * anything, and answers -1 when a step fails.
 */
#include "data/SecureMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/DsCore.h"
#include "data/DsJson.h"
#include "data/Files.h"
#include "platform/Checksum.h"
#include "platform/MemoryManager.h"
#include "value/Arguments.h"
#include "vm/BuiltinTable.h"

namespace {

// The source need not be zero-terminated, as with base64 text that runs to the end of a file. The
// copy is the caller's to free with QV_FREE.
char* CopyText(const char* text, size_t length)
{
    auto* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The first line of a machine-id file, without surrounding blanks; empty when unreadable.
std::string ReadIdFile(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return {};
    char line[256];
    // One byte is kept back for the zero, without which strcspn would run past the data.
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = '\0';
    std::string id(line, std::strcspn(line, "\r\n"));
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

char* DefaultMachineGuid()
{
    // The first file with an id wins, so this order is part of the identity: changing it could
    // change the key and make maps saved earlier unreadable.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const std::string id = ReadIdFile(path);
        if (!id.empty()) return CopyText(id.data(), id.size());
    }
    static const char kNotSupported[] = "NOT SUPPORTED";
    // The size of the array counts its zero, which CopyText adds itself.
    return CopyText(kNotSupported, sizeof kNotSupported - 1);
}

// One digest over a text derived from the identity: its label, then the identity.
void Digest(const char* label, const char* guid, uint32_t words[5])
{
    SHA1Context context;
    SHA1_Reset(&context);
    // Label and identity are hashed as one message. The label comes first and makes the two
    // digests in DsSecure_MachineKey differ for the same identity.
    SHA1_Input(&context, label, std::strlen(label));
    SHA1_Input(&context, guid, std::strlen(guid));
    SHA1_Result(&context);
    for (int i = 0; i < 5; ++i) words[i] = context.intermediateHash[i];
}

}  // namespace

char* DsSecure_MachineGuid()
{
    // The platform's own identity comes before the files. Its text must come from QV_ALLOC, since
    // DsSecure_MachineKey frees it with QV_FREE.
    char* guid = g_DsSecurePlatform.getMachineGuid != nullptr ? g_DsSecurePlatform.getMachineGuid() : nullptr;
    return guid != nullptr ? guid : DefaultMachineGuid();
}

void DsSecure_MachineKey(char key[kDsSecureKeyLength + 1])
{
    char* guid = DsSecure_MachineGuid();
    uint32_t first[5];
    uint32_t second[5];
    // These labels are part of the stored format: with another label the keys of existing files no
    // longer match.
    Digest("qv secure map 1:", guid, first);
    Digest("qv secure map 2:", guid, second);
    QV_FREE(guid);
    // The digests are interleaved word by word: first[0] = 0x1 and second[0] = 0xab give
    // "00000001000000ab". Five steps of 16 characters fill the 80, and the zero that ends one step
    // is overwritten by the next.
    for (int i = 0; i < 5; ++i) std::snprintf(key + 16 * i, 17, "%08x%08x", first[i], second[i]);
    key[kDsSecureKeyLength] = '\0';
}

bool DsSecure_CheckKey(const char* stored)
{
    char key[kDsSecureKeyLength + 1];
    DsSecure_MachineKey(key);
    bool same = true;
    // Ten pieces of 8 characters cover the whole key. stored needs no terminator but must have 80
    // readable bytes, so callers check the length first. The comparison is exact, with hexadecimal
    // letters in lower case.
    for (int piece = 0; piece < 10; ++piece) same = same && std::memcmp(stored + 8 * piece, key + 8 * piece, 8) == 0;
    std::memset(key, 0, sizeof key);
    return same;
}

uint8_t* DsSecure_BuildStoredForm(int32_t mapId, int64_t* length)
{
    RValue json;
    // Json_MapToText leaves this text alone when the id has no map, so an empty object is stored
    // and loads again as an empty map.
    RValue_InitString(&json, "{ }");
    Json_MapToText(mapId, &json);
    const char* text = RValue_GetStringPtr(&json);
    const size_t textLength = text != nullptr ? std::strlen(text) : 0;
    const size_t encoded = Base64_EncodedSize(textLength);  // with the terminating zero
    // For the text "{ }" the 3 bytes become 4 base64 characters and a zero, which makes 85 bytes
    // with the key.
    const size_t total = kDsSecureKeyLength + encoded;
    auto* stored = static_cast<uint8_t*>(QV_ALLOC(total, false));
    char key[kDsSecureKeyLength + 1];
    DsSecure_MachineKey(key);
    std::memcpy(stored, key, kDsSecureKeyLength);
    std::memset(key, 0, sizeof key);
    Base64_Encode(text != nullptr ? text : "", textLength, reinterpret_cast<char*>(stored + kDsSecureKeyLength));
    // text points into json, so the release has to wait until the encoding is done.
    RValue_Release(&json);
    *length = static_cast<int64_t>(total);
    return stored;
}

int32_t DsSecure_MapFromStoredForm(const uint8_t* bytes, int64_t length)
{
    // The length must be checked before the key, as DsSecure_CheckKey reads the full key length
    // without asking.
    if (bytes == nullptr || length < kDsSecureKeyLength) return -1;
    if (!DsSecure_CheckKey(reinterpret_cast<const char*>(bytes))) return -1;
    // The base64 text runs to its zero byte, or to the end when the zero is missing.
    const char* text = reinterpret_cast<const char*>(bytes + kDsSecureKeyLength);
    const int64_t available = length - kDsSecureKeyLength;
    const void* zero = std::memchr(text, 0, static_cast<size_t>(available));
    const int64_t n = zero != nullptr ? static_cast<const char*>(zero) - text : available;
    // Keeps the capacity computed below within an int.
    if (n > INT32_MAX / 2) return -1;
    char* base64 = CopyText(text, static_cast<size_t>(n));
    // Four base64 characters carry at most three bytes, and the 4 extra leave room for rounding
    // and a terminating zero: n = 4 gives 7 for 3 bytes of text.
    const int capacity = static_cast<int>(n * 3 / 4 + 4);
    auto* decoded = static_cast<char*>(QV_ALLOC(static_cast<size_t>(capacity), false));
    Base64_Decode(base64, capacity, decoded, true);
    QV_FREE(base64);
    // The -1 asks for a new map. The text is read up to its zero byte, and anything that does not
    // parse to a JSON object answers -1.
    const int32_t id = Json_TextToMap(decoded, -1);
    QV_FREE(decoded);
    return id;
}

int32_t DsSecure_MapFromBuffer(IBuffer* buffer)
{
    if (buffer == nullptr || buffer->m_Size < kDsSecureKeyLength) return -1;
    // The key, then everything that follows up to the end of the block (a wrap buffer's once
    // round); the text itself ends at its zero byte.
    const int32_t position = std::clamp(buffer->m_Position, 0, buffer->m_Size);
    // With size 200 and position 50 a wrap buffer offers 200 bytes, because reading goes on from
    // its start, and any other type 150.
    const int32_t total = buffer->m_Type == buffer_wrap ? buffer->m_Size : buffer->m_Size - position;
    if (total < kDsSecureKeyLength) return -1;
    auto* bytes = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(total) + 1, false));
    int32_t length = buffer->Read(bytes, 1, kDsSecureKeyLength);
    // Continues where the first read stopped, and is skipped when the key came up short. length
    // counts what was really read, and the check below rejects anything less than a key.
    if (length == kDsSecureKeyLength && total > kDsSecureKeyLength) length += buffer->Read(bytes + length, 1, total - kDsSecureKeyLength);
    const int32_t id = length >= kDsSecureKeyLength ? DsSecure_MapFromStoredForm(bytes, length) : -1;
    QV_FREE(bytes);
    return id;
}

// ---------------------------------------------------------------------------------------------
// Built-ins (they take the lock only around the JSON conversion)

namespace {

// Files of secure maps are small; a larger one is no secure map.
constexpr int64_t kMaxStoredBytes = INT32_MAX;

void F_MapSecureSave(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t mapId = Arg_GetInt32(args, argc, 0);
    const char* name = Arg_GetString(args, argc, 1);
    int64_t length = 0;
    uint8_t* stored = DsSecure_BuildStoredForm(mapId, &length);
    LoadSave_WriteSaveFile(name, stored, length, false);
    QV_FREE(stored);
    Result_Real(result, 0);
}

// The whole file opened through the save area, or null.
uint8_t* ReadStoredFile(const char* name, int64_t* length)
{
    char path[2048];
    if (!LoadSave_SavePath(path, sizeof path, name) || path[0] == '\0') return nullptr;
    FILE* file = LoadSave_FOpen(path, "rb");
    if (file == nullptr) return nullptr;
    uint8_t* bytes = nullptr;
    // Stays -1 when seeking or telling the size fails, which the next check rejects.
    int64_t size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size >= 0 && size <= kMaxStoredBytes && std::fseek(file, 0, SEEK_SET) == 0) {
        // The extra byte gives an empty file a block too, so it is not mistaken for a failed read;
        // the key length check rejects it later.
        bytes = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size) + 1, false));
        // A short read drops the whole block, since part of a stored form is of no use.
        if (std::fread(bytes, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
            QV_FREE(bytes);
            bytes = nullptr;
        }
    }
    // The file is a stdio FILE here, so this is not the LoadSaveFile routine of the same name.
    LoadSave_FClose(file);
    *length = bytes != nullptr ? size : 0;
    return bytes;
}

void F_MapSecureLoad(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Set first, so that a file that cannot be read answers -1.
    Result_Real(result, -1);
    const char* name = Arg_GetString(args, argc, 0);
    int64_t length = 0;
    uint8_t* bytes = ReadStoredFile(name, &length);
    if (bytes == nullptr) return;
    // The map is built from copies of the bytes, so the block can be freed straight after.
    const int32_t id = DsSecure_MapFromStoredForm(bytes, length);
    QV_FREE(bytes);
    Result_Real(result, id);
}

void F_MapSecureLoadBuffer(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, argc, 0));
    if (buffer == nullptr) return;
    Result_Real(result, DsSecure_MapFromBuffer(buffer));
}

// The stored form goes in whole, its zero byte too, so that the buffer holds what a secure
// file holds and data written after it cannot run into its text.
void F_MapSecureSaveBuffer(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t mapId = Arg_GetInt32(args, argc, 0);
    const int32_t bufferId = Arg_GetInt32(args, argc, 1);
    int64_t length = 0;
    uint8_t* stored = DsSecure_BuildStoredForm(mapId, &length);
    // The write raises its error for a bad id; the text goes with the unwinding.
    struct Text {
        RValue value;
        ~Text() { RValue_Release(&value); }
    } text;
    // Key and base64 contain no zero byte, so the stored form reads as one string up to its own
    // end. The value must have its own copy, because the block is freed before the write.
    RValue_InitString(&text.value, reinterpret_cast<const char*>(stored));
    QV_FREE(stored);
    // The string type writes the terminating zero too, which is where DsSecure_MapFromStoredForm
    // later stops.
    Result_Real(result, Buffer_WriteValueById(bufferId, buffer_string, &text.value));
}

}  // namespace

void DsSecure_RegisterBuiltins()
{
    Code_Function_Add("ds_map_secure_save", F_MapSecureSave, 2);
    Code_Function_Add("ds_map_secure_load", F_MapSecureLoad, 1);
    Code_Function_Add("ds_map_secure_load_buffer", F_MapSecureLoadBuffer, 1);
    Code_Function_Add("ds_map_secure_save_buffer", F_MapSecureSaveBuffer, 2);
}
