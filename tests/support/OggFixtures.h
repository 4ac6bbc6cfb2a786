// Ogg Vorbis data for the audio tests, the Ogg fuzz target's seeds and the decoding benchmark,
// written at run time with libvorbisenc (no encoded file is checked in), and the damaged forms
// the decoder must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ogg {

// An Ogg Vorbis stream of 16-bit samples (interleaved when stereo), variable bit rate.
// headerBytes (when given) receives the size of the pages of the three header packets.
std::vector<uint8_t> Encode(int channels, int rate, const std::vector<int16_t>& samples, float quality = 0.4f,
                            size_t* headerBytes = nullptr);
// n frames of a sine on every channel, amplitude as a fraction of full scale.
std::vector<int16_t> Sine(int channels, int rate, double frequency, double amplitude, int n);

struct Named {
    std::string name;
    std::vector<uint8_t> bytes;
    bool opens;  // the decoder takes its headers
};
// Well-formed streams and damaged ones (truncated, garbage, a broken header); the names are file
// names for the fuzz corpus.
std::vector<Named> Cases();

}  // namespace ogg
