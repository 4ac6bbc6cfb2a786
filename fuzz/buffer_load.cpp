// libFuzzer target over buffers loaded from files: the file is read through buffer_load's
// routine from a save area of its own, then read as every element type at every alignment,
// with peeks, seeks, raw reads, base64, the digests, fills and copies over offsets taken from
// the data, and decompressed as a zlib stream. Nothing may read or write outside the buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/Buffer.h"
#include "data/Files.h"
#include "QuietConsoles.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"

namespace {

std::string g_save;

const char* SavePrefix() { return g_save.c_str(); }

void Exercise(IBuffer& b, DataReader& knobs, bool zlib)
{
    RValue out;
    RValue_InitUndefined(&out);
    for (int32_t type = 0; type <= 14; ++type) {
        b.Seek(buffer_seek_start, 0);
        for (int i = 0; i < 12 && b.ReadValue(type, &out) == 0; ++i) {}
        b.Peek(static_cast<int32_t>(knobs.ReadU32()), type, &out);
        b.Peek(b.m_Size - 1, type, &out);
    }
    b.Seek(static_cast<int32_t>(knobs.ReadU8() % 4), static_cast<int32_t>(knobs.ReadU32()));
    uint8_t scratch[64];
    b.Read(scratch, 1, static_cast<int32_t>(knobs.ReadU8() % sizeof scratch));
    const int32_t offset = static_cast<int32_t>(knobs.ReadU32());
    const int32_t count = static_cast<int32_t>(knobs.ReadU16()) - 100;
    b.Base64Encode(&out, offset, count);
    if (const char* text = RValue_GetStringPtr(&out)) {
        Buffer_Standard decoded(0, buffer_grow, 1);
        decoded.Base64Decode(text, 0, -1);
    }
    b.Md5(&out, offset, count);
    b.Sha1(&out, offset, count);
    b.Crc32(&out, offset, count);
    RValue v;
    RValue_InitReal(&v, 0x5A);
    b.Fill(offset % 4096, count, 1 + knobs.ReadU8() % 13, &v, static_cast<int32_t>(knobs.ReadU8()) - 8, true);
    b.Poke(offset % 4096, 1 + knobs.ReadU8() % 12, &v);
    Buffer_Standard other(static_cast<int32_t>(knobs.ReadU8()), knobs.ReadU8() % 3, 1 << (knobs.ReadU8() % 4));
    b.CopyTo(offset, count, &other, static_cast<int32_t>(knobs.ReadU16()) - 50);
    // zlib's state is large: one buffer of each input goes through it.
    if (zlib) {
        int32_t length = 0;
        QV_FREE(b.Decompress(&length));
        QV_FREE(b.Compress(offset, count, &length));
    }
    RValue_Release(&out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        started = true;
        QuietConsoles();
        char folder[] = "/tmp/qvfuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        g_save = std::string(folder) + "/";
        static constexpr LoadSaveServices kServices = {SavePrefix, nullptr, nullptr};
        LoadSave_SetServices(&kServices);
        LoadSave_SetBundleFolder(folder);
    }
    // A plain write: the reading side is what is tried here (the whole-file writer syncs).
    std::FILE* file = std::fopen((g_save + "input.bin").c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    // The knobs: the last bytes steer offsets and types; the whole input is the file.
    DataReader knobs(data + (size > 48 ? size - 48 : 0), size > 48 ? 48 : static_cast<int64_t>(size));
    const int32_t type = size > 0 ? data[0] % 5 : 1;
    for (int32_t kind : {buffer_grow, buffer_wrap, buffer_fixed, buffer_fast}) {
        IBuffer* b = kind == buffer_fast ? static_cast<IBuffer*>(new Buffer_Fast(0, kind, 1))
                                         : new Buffer_Standard(kind == buffer_grow ? 0 : 16, kind, 1 << (type % 4));
        b->LoadFromFile("input.bin", 0, -1, 0);
        DataReader again = knobs;
        Exercise(*b, again, false);
        delete b;
    }
    Buffer_Standard loaded;
    if (loaded.LoadFromFile("input.bin", static_cast<int32_t>(knobs.ReadU16()), -1, static_cast<int32_t>(knobs.ReadU8()))) {
        DataReader again = knobs;
        Exercise(loaded, again, true);
    }
    return 0;
}
