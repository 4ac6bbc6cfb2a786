// Inputs of the data tests that the fuzz targets also start from: JSON texts, and buffer
// files (raw bytes, a zlib stream, texts of the typed layouts).
#pragma once

#include <string>
#include <vector>

#include <zlib.h>

namespace fixtures {

struct NamedInput {
    std::string name;
    std::string bytes;
};

// Named JSON texts: valid documents of every kind, and damaged ones.
inline std::vector<NamedInput> JsonTexts()
{
    return {
        {"object.json", "{\"a\": [1, {\"b\": true}], \"s\": \"\\u00e9\\ud83d\\ude00\", \"n\": null}"},
        {"numbers.json", "[0.1, 1e21, -5e-324, 123456789.125, 9007199254740993, -2147483648]"},
        {"i64.json", "[\"@i64@20000000000001$i64$\", \"@i64@ffffffffffffffff$i64$\"]"},
        {"nested.json", "[[[[[[[[[[{\"deep\": [[[[1]]]]}]]]]]]]]]]"},
        {"keys.json", "{\"k\": 1, \"k\": 2, \"\": {}, \"\\u0000\": []}"},
        {"scalar.json", "\"hello\""},
        {"number.json", "3"},
        {"broken.json", "{\"a\": [1, 2"},
        {"garbage.json", "a\"b"},
    };
}

// Named buffer files: the bytes a buffer_load reads.
inline std::vector<NamedInput> BufferFiles()
{
    std::string typed;
    auto put = [&typed](const void* p, size_t n) { typed.append(static_cast<const char*>(p), n); };
    const unsigned char u8 = 200;
    const short s16 = -2;
    const unsigned u32 = 4294967295u;
    const double f64 = 0.1;
    const long long u64 = 1LL << 40;
    put(&u8, 1);
    put(&s16, 2);
    put(&u32, 4);
    put(&f64, 8);
    put(&u64, 8);
    typed += std::string("text\0", 5);
    const std::string plain(300, 'q');
    std::string packed(compressBound(plain.size()), '\0');
    uLongf packedSize = packed.size();
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    packed.resize(packedSize);
    return {
        {"typed.bin", typed},
        {"zlib.bin", packed},
        {"truncated-zlib.bin", packed.substr(0, packed.size() / 2)},
        {"base64.txt", "YWJj"},
        {"empty.bin", ""},
    };
}

}  // namespace fixtures
