/*
 * Makes Ogg Vorbis test data in memory: a sine generator feeds 16-bit samples to the encoder, and
 * the resulting streams are then copied and damaged. Encoding runs in one pass, from samples
 * through analysis blocks and packets to pages, which are appended to the output as they complete.
 * The header size reported by the encoder lets the damaged cases aim at the audio and leave the
 * headers whole. With no random seed or clock involved, a rerun takes the same inputs.
 */
#include "support/OggFixtures.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ogg {

namespace {

// The page's header and body point into libogg's own buffers, so both are copied before the next
// call on the stream.
void Append(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> Encode(int channels, int rate, const std::vector<int16_t>& samples, float quality, size_t* headerBytes)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // On failure the result is empty and headerBytes is left unwritten, so a caller should
    // initialise it.
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) Append(out, page);
    if (headerBytes != nullptr) *headerBytes = out.size();

    const size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = frames - at < 1024 ? frames - at : 1024;
        if (n == 0) {
            // Writing zero frames tells libvorbis the input has ended; empty input gets here on
            // the first pass.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(at + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    Append(out, page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // Ends the loop even if no page carried the end-of-stream flag.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &page) != 0) Append(out, page);
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Amplitude must stay within -1 to 1 or the rounded value won't fit 16 bits; 1.0 peaks at 32767.
std::vector<int16_t> Sine(int channels, int rate, double frequency, double amplitude, int n)
{
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(n) * static_cast<size_t>(channels));
    for (int i = 0; i < n; ++i) {
        const double v = amplitude * 32767.0 * std::sin(2.0 * 3.141592653589793 * frequency * i / rate);
        for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(std::lround(v)));
    }
    return out;
}

std::vector<Named> Cases()
{
    size_t monoHeaders = 0, stereoHeaders = 0;
    const std::vector<uint8_t> mono = Encode(1, 22050, Sine(1, 22050, 440, 0.5, 22050 * 12), 0.4f, &monoHeaders);
    const std::vector<uint8_t> stereo = Encode(2, 44100, Sine(2, 44100, 660, 0.4, 44100 * 8), 0.4f, &stereoHeaders);
    // Halves the audio only: 4000 header bytes in a 10000-byte stream would give a cut at 7000.
    const long half = static_cast<long>(monoHeaders + (mono.size() - monoHeaders) / 2);
    std::vector<Named> cases = {
        {"mono.ogg", mono, true},
        {"stereo.ogg", stereo, true},
        {"truncated-half.ogg", std::vector<uint8_t>(mono.begin(), mono.begin() + half), true},
        {"truncated-headers.ogg", std::vector<uint8_t>(mono.begin(), mono.begin() + 40), false},
        {"empty.ogg", {}, false},
    };
    std::vector<uint8_t> garbage(4096);
    uint32_t x = 12345;
    for (uint8_t& b : garbage) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    cases.push_back({"garbage.ogg", garbage, false});
    // The identification header's magic text broken.
    std::vector<uint8_t> broken = mono;
    // The first match lies in the first page, after its 28-byte page header and the packet type
    // byte.
    for (size_t i = 0; i + 6 < broken.size() && i < 64; ++i)
        if (std::memcmp(&broken[i], "vorbis", 6) == 0) {
            broken[i] = 'X';
            break;
        }
    cases.push_back({"broken-header.ogg", broken, false});
    // Bytes flipped in the audio pages after the headers.
    std::vector<uint8_t> flipped = stereo;
    // Starts halfway through the audio, so the headers and the earlier audio stay intact.
    for (size_t i = stereoHeaders + (stereo.size() - stereoHeaders) / 2; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
    cases.push_back({"flipped-audio.ogg", flipped, true});
    return cases;
}

}  // namespace ogg
