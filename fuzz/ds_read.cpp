// libFuzzer target over the readers of outside data in the data structures: the text forms of
// every kind (ds_*_read, every layout, the old map text), the body of a secure map after this
// machine's key, a secure map's stored form in a buffer of each kind, and the CSV reader. The first byte of an input picks the reader, the second
// holds the legacy flag, the rest is the text.
// Every input must read or be refused; nothing may read or write outside it, hang or allocate
// beyond what the text can fill. What a read gives must write a text that reads back to the
// same text once kinds without a payload have become undefined.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/DataStructures.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsQueues.h"
#include "data/SecureMap.h"
#include "QuietConsoles.h"
#include "platform/Csv.h"
#include "platform/MemoryManager.h"
#include "support/DsFixtures.h"
#include "value/GC.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {


char* FixedGuid()
{
    static const char kGuid[] = "fuzz-machine";
    auto* copy = static_cast<char*>(QV_ALLOC(sizeof kGuid, false));
    std::memcpy(copy, kGuid, sizeof kGuid);
    return copy;
}

std::string TextOf(const RValue& v)
{
    const char* s = RValue_GetStringPtr(&v);
    return s != nullptr ? s : "";
}

// Reads the text into a structure, writes it and reads that into a second one. Kinds without a
// payload are written as their kind alone and read back as undefined, so the first written text
// may differ from the second; from then on a text must read back to itself.
template <typename T>
void ReadAndRoundTrip(T& first, T& second, const char* text, bool legacy, bool checkRoundTrip)
{
    first.ReadText(text, legacy);
    RValue written;
    RValue again;
    RValue_InitUndefined(&written);
    RValue_InitUndefined(&again);
    first.WriteText(&written);
    second.ReadText(TextOf(written).c_str(), false);
    second.WriteText(&again);
    first.ReadText(TextOf(again).c_str(), false);
    first.WriteText(&written);
    if (checkRoundTrip && TextOf(written) != TextOf(again)) std::abort();
    RValue_Release(&written);
    RValue_Release(&again);
}

template <typename T>
void ReadAndRoundTrip(const char* text, bool legacy, bool checkRoundTrip)
{
    T first;
    T second;
    ReadAndRoundTrip(first, second, text, legacy, checkRoundTrip);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietConsoles();
    // Runtime errors (an allocation refused, a conversion) set the flag and return.
    VM_SetErrorCapture(true);
    g_GC.allocationGeneration = 0;
    g_DsSecurePlatform.getMachineGuid = FixedGuid;
    DS_RegisterBuiltins();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t reader = data[0] % dsfix::kReaderCount;
    const bool legacy = (data[1] & 1) != 0;
    // A block of exactly the text and its zero: a read one byte past it is caught.
    const size_t length = size - 2;
    char* text = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(text, data + 2, length);
    text[length] = '\0';
    switch (reader) {
    case dsfix::kReadStack: ReadAndRoundTrip<CDS_Stack>(text, legacy, true); break;
    case dsfix::kReadQueue: ReadAndRoundTrip<CDS_Queue>(text, legacy, true); break;
    case dsfix::kReadList: ReadAndRoundTrip<CDS_List>(text, legacy, true); break;
    // Keys that are arrays hash by address, so a map read twice may iterate otherwise.
    case dsfix::kReadMap: ReadAndRoundTrip<CDS_Map>(text, legacy, false); break;
    case dsfix::kReadPriority: ReadAndRoundTrip<CDS_Priority>(text, legacy, true); break;
    case dsfix::kReadGrid: {
        CDS_Grid first(2, 2);
        CDS_Grid second(1, 1);
        ReadAndRoundTrip(first, second, text, legacy, true);
        break;
    }
    case dsfix::kReadSecure: {
        char key[kDsSecureKeyLength + 1];
        DsSecure_MachineKey(key);
        auto* stored = static_cast<uint8_t*>(std::malloc(kDsSecureKeyLength + length));
        std::memcpy(stored, key, kDsSecureKeyLength);
        std::memcpy(stored + kDsSecureKeyLength, data + 2, length);
        DsSecure_MapFromStoredForm(stored, static_cast<int64_t>(kDsSecureKeyLength + length));
        std::free(stored);
        break;
    }
    case dsfix::kReadSecureBuffer: {
        // The flag byte: bit 0 puts this machine's key before the bytes, bits 1-2 pick the
        // buffer's kind, the rest is how many bytes stand before the position.
        static constexpr int32_t kKinds[] = {buffer_fixed, buffer_grow, buffer_wrap, buffer_fast};
        const bool keyed = (data[1] & 1) != 0;
        const int32_t kind = kKinds[(data[1] >> 1) & 3];
        const int32_t before = data[1] >> 3;
        std::string bytes(static_cast<size_t>(before), 'x');
        if (keyed) {
            char key[kDsSecureKeyLength + 1];
            DsSecure_MachineKey(key);
            bytes.append(key, kDsSecureKeyLength);
        }
        bytes.append(reinterpret_cast<const char*>(data + 2), length);
        auto* memory = static_cast<uint8_t*>(QV_ALLOC(bytes.size() + 1, false));
        std::memcpy(memory, bytes.data(), bytes.size());
        const int32_t id = Buffer_CreateFromMemory(memory, static_cast<int32_t>(bytes.size()), true, kind, 1);
        if (IBuffer* buffer = Buffer_Get(id)) {
            buffer->Seek(buffer_seek_start, before);
            DsSecure_MapFromBuffer(buffer);
        }
        Buffer_Free(id);
        break;
    }
    case dsfix::kReadCsv: CSV_LoadText(text, "fuzz"); break;
    default: break;
    }
    std::free(text);
    DS_FreeAll();
    GC_FreeAllObjects();
    VM_ClearErrorFlag();
    return 0;
}
