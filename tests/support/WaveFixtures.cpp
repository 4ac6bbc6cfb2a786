/*
 * Builds WAVE files in memory as byte vectors. Format and Data make chunks, File joins them in the
 * order given under a RIFF header, and Pcm16 does both for 16-bit PCM. The helpers check nothing,
 * so Cases uses them for malformed files too, and spoils some further by overwriting bytes. The
 * flag in a case is true for complete 8- and 16-bit mono or stereo files, and false for damaged or
 * misordered ones and other formats.
 */
#include "support/WaveFixtures.h"

#include <cmath>

#include "support/LittleEndian.h"

namespace wave {

namespace {

// Needs a tag of at least four characters: a shorter one would be read past its end.
void PutTag(std::vector<uint8_t>& out, const std::string& tag) { out.insert(out.end(), tag.begin(), tag.begin() + 4); }

}  // namespace

std::vector<uint8_t> File(const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> body;
    PutTag(body, "WAVE");
    for (const Chunk& c : chunks) {
        PutTag(body, c.tag);
        // The size leaves out the pad byte: a 3-byte body is recorded as 3 but takes 4 bytes after
        // its header.
        Put32(body, static_cast<uint32_t>(c.body.size()));
        body.insert(body.end(), c.body.begin(), c.body.end());
        if (c.body.size() % 2 != 0) body.push_back(0);
    }
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // body begins with the WAVE tag, so this is the file's length less 8.
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Chunk Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    Chunk c{"fmt ", {}};
    Put16(c.body, tag);
    Put16(c.body, channels);
    Put32(c.body, rate);
    // Bytes per second, then bytes per frame: 44100 Hz in 16-bit stereo gives 176400 and 4.
    Put32(c.body, rate * channels * (bits / 8u));
    Put16(c.body, static_cast<uint16_t>(channels * (bits / 8u)));
    Put16(c.body, bits);
    return c;
}

Chunk Data(const std::vector<uint8_t>& samples) { return Chunk{"data", samples}; }

std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
    return out;
}

std::vector<uint8_t> Pcm16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples)
{
    return File({Format(1, channels, rate, 16), Data(Samples16(samples))});
}

std::vector<int16_t> Sine(uint32_t rate, double frequency, double amplitude, uint32_t n)
{
    std::vector<int16_t> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(static_cast<int16_t>(std::lround(std::sin(2 * M_PI * frequency * i / rate) * amplitude * 32767)));
    return out;
}

std::vector<Named> Cases()
{
    const std::vector<uint8_t> four = Samples16({100, -100, 200, -200});
    std::vector<Named> cases;
    cases.push_back({"mono16.wav", Pcm16(1, 22050, {1, 2, 3, 4}), true});
    cases.push_back({"stereo16.wav", Pcm16(2, 44100, {1, -1, 2, -2}), true});
    cases.push_back({"mono8.wav", File({Format(1, 1, 8000, 8), Data({0, 128, 255})}), true});
    cases.push_back({"stereo8.wav", File({Format(1, 2, 8000, 8), Data({0, 255, 128, 128})}), true});
    // A "LIST" chunk of odd size before the data is skipped with its pad byte.
    cases.push_back({"list-odd.wav", File({Format(1, 1, 8000, 16), Chunk{"LIST", {1, 2, 3}}, Data(four)}), true});
    // A "fmt " chunk longer than 16 bytes: the rest is skipped.
    {
        Chunk format = Format(1, 1, 8000, 16);
        format.body.push_back(0);
        format.body.push_back(0);
        cases.push_back({"fmt18.wav", File({format, Data(four)}), true});
    }
    // Eight bytes make two whole 32-bit frames, so it is the format that sets this case apart, not
    // the length.
    cases.push_back({"float.wav", File({Format(3, 1, 8000, 32), Data(four)}), false});
    cases.push_back({"24bit.wav", File({Format(1, 1, 8000, 24), Data({1, 2, 3, 4, 5, 6})}), false});
    cases.push_back({"three-channels.wav", File({Format(1, 3, 8000, 16), Data(Samples16({1, 2, 3}))}), false});
    cases.push_back({"data-first.wav", File({Data(four), Format(1, 1, 8000, 16)}), false});
    cases.push_back({"no-data.wav", File({Format(1, 1, 8000, 16)}), false});
    cases.push_back({"rate0.wav", File({Format(1, 1, 0, 16), Data(four)}), false});
    // Half a frame: the library refuses a length that is not whole frames.
    cases.push_back({"half-frame.wav", File({Format(1, 1, 8000, 16), Data({1, 2, 3})}), false});
    {
        Chunk format = Format(1, 1, 8000, 16);
        // Cuts off the two bytes of the bits-per-sample field, the last one Format writes.
        format.body.resize(14);
        cases.push_back({"fmt14.wav", File({format, Data(four)}), false});
    }
    {
        // The data chunk says more bytes than the file holds.
        std::vector<uint8_t> bytes = Pcm16(1, 8000, {1, 2, 3, 4});
        // The 8 sample bytes end the file and their size sits in the 4 bytes before them, low byte
        // first, so 8 becomes 0x7FFF, or 32767.
        bytes[bytes.size() - 12] = 0xFF;
        bytes[bytes.size() - 11] = 0x7F;
        cases.push_back({"data-past-end.wav", bytes, false});
    }
    {
        // A chunk size near 4 GB: past the end however it is added up.
        std::vector<uint8_t> bytes = File({Format(1, 1, 8000, 16), Chunk{"LIST", {}}, Data(four)});
        // RIFF header, format chunk header and body, then the LIST tag: the size field starts at
        // byte 40.
        const size_t list = 12 + 8 + 16 + 4;
        for (int i = 0; i < 4; ++i) bytes[list + i] = 0xFF;
        cases.push_back({"huge-chunk.wav", bytes, false});
    }
    {
        // The file ends inside a chunk header.
        std::vector<uint8_t> bytes = File({Format(1, 1, 8000, 16)});
        // Six of the eight header bytes: the tag and half of the size.
        bytes.insert(bytes.end(), {'d', 'a', 't', 'a', 4, 0});
        cases.push_back({"cut-header.wav", bytes, false});
    }
    {
        std::vector<uint8_t> bytes = Pcm16(1, 8000, {1});
        bytes[8] = 'A';
        cases.push_back({"not-wave.wav", bytes, false});
    }
    // Claims four bytes after the header, but none follow.
    cases.push_back({"riff-only.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0}, false});
    cases.push_back({"empty.wav", {}, false});
    return cases;
}

}  // namespace wave
