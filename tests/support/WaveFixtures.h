// WAVE files for the audio tests and the WAVE fuzz target's seeds: well-formed ones of every
// sample layout the parser takes, and the damaged and refused forms it must turn down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wave {

struct Chunk {
    std::string tag;
    std::vector<uint8_t> body;
};

// "RIFF", the size of what follows, "WAVE", then the chunks (odd bodies padded with one byte).
std::vector<uint8_t> File(const std::vector<Chunk>& chunks);
// A "fmt " chunk: format tag, channels, rate, bits (block align and byte rate from them).
Chunk Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
Chunk Data(const std::vector<uint8_t>& samples);
// Little-endian 16-bit samples as bytes.
std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples);
// A PCM file of 16-bit samples (interleaved when stereo).
std::vector<uint8_t> Pcm16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples);
// n frames of a sine of the frequency, amplitude as a fraction of full scale.
std::vector<int16_t> Sine(uint32_t rate, double frequency, double amplitude, uint32_t n);

struct Named {
    std::string name;
    std::vector<uint8_t> bytes;
    bool parses;  // a buffer comes of it
};
// Every case of the parser: the names are file names for the fuzz corpus.
std::vector<Named> Cases();

}  // namespace wave
