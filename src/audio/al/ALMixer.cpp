// The software mixer: every playing source of the current context resampled with linear
// interpolation on a 14-bit fixed-point step, mixed in 32-bit floats with per-channel gain ramps
// across each block, and converted to the device's sample format.
#include <cmath>
#include <cstring>

#include "audio/al/ALInternal.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "platform/Timing.h"

namespace {

// Positions are whole source frames plus a fraction in units of 1/16384 frame, so a fraction of
// 8192 lies halfway between two frames. Resample and AdvanceSources share this split; if they
// differed, the stored position would drift away from what was heard.
constexpr uint32_t kFractionBits = 14;
constexpr uint32_t kFractionOne = 1u << kFractionBits;
constexpr uint32_t kFractionMask = kFractionOne - 1;
// A step of more than 2^16 source frames per output frame is held there, so that the fixed-point
// sums cannot overflow.
constexpr uint32_t kMaxStep = 1u << 30;

// Scratch shared by all devices, used only under a context lock; it only grows.
struct Scratch {
    // Interleaved sum of the block, frames times output channels. It is cleared in each MixSources
    // call before sources are added.
    float* mix = nullptr;
    size_t mixBytes = 0;
    // One source's resampled block in that source's own channel count, overwritten by the next
    // source in the list.
    float* source = nullptr;
    size_t sourceBytes = 0;
    ALsource** list = nullptr;
    size_t listBytes = 0;
};
Scratch g_scratch;

// Makes the block at least bytes long. Old contents are freed, not copied, so the caller must fill
// what it gets before reading it. A request that fits returns the existing block with stale data.
template <typename T>
T* Grow(T*& block, size_t& recorded, size_t bytes)
{
    if (bytes > recorded) {
        QV_FREE(block);
        block = static_cast<T*>(QV_ALLOC(bytes, true));
        recorded = bytes;
    }
    return block;
}

// Source frames to move per output frame, in 1/16384 units. A 44100 Hz buffer on a 48000 Hz device
// at pitch and doppler 1 gives 0.91875 * 16384 = 15052.8, cut to 15052.
uint32_t SourceStep(const ALsource* s, const ALbuffer* b, const ALCdevice_struct* device)
{
    const float step = s->dopplerRatio * s->pitch * static_cast<float>(b->frequency) /
                       static_cast<float>(device->frequency) * 16384.0f;
    // The negated test also turns NaN into 0, since a comparison with NaN is false. A step of 0
    // holds the source at its present frame.
    if (!(step > 0.0f)) return 0;
    if (step >= static_cast<float>(kMaxStep)) return kMaxStep;
    return static_cast<uint32_t>(step);
}

// Samples of each stored kind as floats.
struct U8Sample {
    // Unsigned samples rest at 128: 0 gives -1.0, 128 gives 0 and 255 gives 0.9921875.
    static float Load(const uint8_t* p) { return static_cast<float>(static_cast<int>(*p) - 128) * (1.0f / 128.0f); }
    static constexpr int kBytes = 1;
};
struct S16Sample {
    // Loaded through memcpy because the data is a plain byte pointer, which need not be aligned
    // for a 16-bit read.
    static float Load(const uint8_t* p)
    {
        int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    static constexpr int kBytes = 2;
};
struct F32Sample {
    static float Load(const uint8_t* p)
    {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static constexpr int kBytes = 4;
};

// The buffer that frame `frame` of the position lies in after the end of `b`: the same buffer
// again for a looping source, else the following queued buffers; null when the data has run out.
// Positions that lie several lengths on (a large step, or an offset set past the end) are
// carried through as many buffers as they cover rather than read past the data.
const ALbuffer* PastEnd(const ALbuffer* b, bool looping, uint32_t& frame)
{
    // Frame 250 of a looping buffer of 100 frames becomes frame 50; with queued lengths 100, 120
    // and 80 it becomes frame 30 of the third. An empty looping buffer misses the modulo, which
    // would divide by zero, and passes on to the next one queued.
    while (b != nullptr && frame >= b->length) {
        if (looping && b->length > 0) {
            frame %= b->length;
            return b;
        }
        frame -= b->length;
        b = b->queueNext;
    }
    return b;
}

// Writes up to n interleaved frames to out and returns how many count. It works on local copies of
// the position and leaves the source as it was; AdvanceSources moves the stored position later by
// the same step. The step and sample kind come from the first buffer and stay in force for the
// queued buffers that follow it.
template <int C, typename Sample>
uint32_t Resample(float* out, uint32_t n, const ALbuffer* buffer, const ALsource* s, const ALCdevice_struct* device)
{
    const uint32_t step = SourceStep(s, buffer, device);
    const bool looping = s->looping != 0;
    uint32_t current = s->positionFrames;
    uint32_t fraction = s->fraction & kFractionMask;
    const ALbuffer* b = buffer;
    // From here on current lies below the length of b, which the loop relies on at the start of
    // each pass. A position beyond all queued data gives no frames.
    if (current >= b->length && (b = PastEnd(b, looping, current)) == nullptr) return 0;
    constexpr int kFrame = C * Sample::kBytes;
    for (uint32_t i = 0; i < n;) {
        const uint8_t* data = b->data;
        const uint32_t length = b->length;
        if (current + 1 < length) {
            // Every output frame whose next frame lies inside this buffer, without checks.
            const uint64_t span = (static_cast<uint64_t>(length - 1 - current) << kFractionBits) - fraction;
            // Rounded up, so that the run ends once current has reached the last frame. With
            // length 100, current 97, fraction 0 and step 16384, span is 32768 and run is 2:
            // frames 97 and 98 are written and current ends at 99. With step 0 the position stays
            // put, so the run fills the rest of the block.
            uint64_t run = step > 0 ? (span + step - 1) / step : n - i;
            if (run > n - i) run = n - i;
            for (uint64_t k = 0; k < run; ++k, ++i) {
                const float t = static_cast<float>(fraction) * (1.0f / 16384.0f);
                const uint8_t* a = data + static_cast<size_t>(current) * kFrame;
                for (int ch = 0; ch < C; ++ch) {
                    const float x = Sample::Load(a + ch * Sample::kBytes);
                    const float y = Sample::Load(a + kFrame + ch * Sample::kBytes);
                    out[static_cast<size_t>(i) * C + ch] = (1.0f - t) * x + t * y;
                }
                // The fraction is below 2^14 and the step at most 2^30, so the sum fits in 32
                // bits.
                fraction += step;
                current += fraction >> kFractionBits;
                fraction &= kFractionMask;
            }
            if (i >= n) break;
            // After a full run current is at least length - 1. Exactly there, the next pass takes
            // the last-frame branch; further on, PastEnd looks for the buffer it lies in.
            if (current < length) continue;
        } else {
            // The last frame: it interpolates towards the first (looping) or itself.
            const uint32_t next = looping ? 0 : current;
            const float t = static_cast<float>(fraction) * (1.0f / 16384.0f);
            const uint8_t* a = data + static_cast<size_t>(current) * kFrame;
            const uint8_t* z = data + static_cast<size_t>(next) * kFrame;
            for (int ch = 0; ch < C; ++ch) {
                const float x = Sample::Load(a + ch * Sample::kBytes);
                const float y = Sample::Load(z + ch * Sample::kBytes);
                out[static_cast<size_t>(i) * C + ch] = (1.0f - t) * x + t * y;
            }
            // Added in 64 bits and held at the 32-bit maximum, so that a position near the top
            // cannot wrap round and replay the start of the data.
            const uint64_t moved = static_cast<uint64_t>(fraction) + step;
            fraction = static_cast<uint32_t>(moved & kFractionMask);
            const uint64_t frame = current + (moved >> kFractionBits);
            current = frame > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(frame);
            ++i;
            if (current < length) continue;
        }
        // The data of this buffer is used up: the frame just stored is not counted when no
        // more follows.
        if ((b = PastEnd(b, looping, current)) == nullptr) return i - 1;
    }
    return n;
}

using Resampler = uint32_t (*)(float*, uint32_t, const ALbuffer*, const ALsource*, const ALCdevice_struct*);

constexpr Resampler Resample_Mono8 = Resample<1, U8Sample>;
constexpr Resampler Resample_Mono16 = Resample<1, S16Sample>;
constexpr Resampler Resample_MonoFloat = Resample<1, F32Sample>;
constexpr Resampler Resample_Stereo8 = Resample<2, U8Sample>;
constexpr Resampler Resample_Stereo16 = Resample<2, S16Sample>;
constexpr Resampler Resample_StereoFloat = Resample<2, F32Sample>;

// By channel count and bytes per sample; double samples have none.
Resampler FindResampler(int channels, int bytes)
{
    // Rows are channels, columns bytes per sample. Row 0, column 0 and column 3 hold null, so the
    // 0 that unknown formats yield also ends in "no resampler".
    static const Resampler kTable[3][5] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, Resample_Mono8, Resample_Mono16, nullptr, Resample_MonoFloat},
        {nullptr, Resample_Stereo8, Resample_Stereo16, nullptr, Resample_StereoFloat},
    };
    if (channels < 0 || channels > 2 || bytes < 0 || bytes > 4) return nullptr;
    return kTable[channels][bytes];
}

}  // namespace

// Outputs are places in the device's channel order, not SpeakerPosition values: with 4 channels
// output 2 is back left, but with 6 or 8 it is the centre. Centre and low frequency take half of
// each side, and a mono device gets the average of both.
float StereoRouteFactor(int outputChannels, int input, int output)
{
    const bool left = input == 0;
    switch (outputChannels) {
    case 1: return 0.5f;
    case 2: return output == input ? 1.0f : 0.0f;
    case 4: return (left ? (output == 0 || output == 2) : (output == 1 || output == 3)) ? 1.0f : 0.0f;
    case 6:
        if (output == 2 || output == 3) return 0.5f;
        return (left ? (output == 0 || output == 4) : (output == 1 || output == 5)) ? 1.0f : 0.0f;
    case 8:
        if (output == 2 || output == 3) return 0.5f;
        return (left ? (output == 0 || output == 4 || output == 6) : (output == 1 || output == 5 || output == 7)) ? 1.0f
                                                                                                               : 0.0f;
    default: return 0.0f;
    }
}

namespace {

// The constant-gain loop with the strides known when they are the common ones, so that the
// compiler can vectorise it (each output sample still gets exactly one multiply and one add).
template <size_t In, size_t Out>
void AddConstant(float* dst, const float* src, float g, uint32_t frames)
{
    for (uint32_t k = 0; k < frames; ++k) dst[k * Out] += g * src[k * In];
}

void AddConstant(float* dst, const float* src, float g, uint32_t frames, size_t in, size_t out)
{
    if (in == 1 && out == 2) return AddConstant<1, 2>(dst, src, g, frames);
    if (in == 2 && out == 2) return AddConstant<2, 2>(dst, src, g, frames);
    if (in == 1 && out == 1) return AddConstant<1, 1>(dst, src, g, frames);
    for (uint32_t k = 0; k < frames; ++k) dst[k * out] += g * src[k * in];
}

}  // namespace

// Adds to what out already holds. Gains are indexed by output channel. Only the destination is
// shifted by firstFrame; source is read from its beginning.
void MixWithGains(int inputChannels, const float* source, int outputChannels, float* out, const float* previous,
                  const float* next, uint32_t rampLength, uint32_t firstFrame, uint32_t frames)
{
    const float scale = rampLength > 0 ? 1.0f / static_cast<float>(rampLength) : 0.0f;
    const size_t in = static_cast<size_t>(inputChannels), stride = static_cast<size_t>(outputChannels);
    for (int i = 0; i < inputChannels; ++i) {
        const float* src = source + i;
        for (int j = 0; j < outputChannels; ++j) {
            const float f = inputChannels == 1 ? 1.0f : inputChannels == 2 ? StereoRouteFactor(outputChannels, i, j) : 0.0f;
            float g = previous[j] * f;
            // From gain 0 to 1 over 4 frames the increment is 0.25 and the frames get 0, 0.25, 0.5
            // and 0.75. The full gain falls on the first frame of the next block, so blocks join
            // without a jump.
            const float increment = (next[j] * f - g) * scale;
            float* dst = out + static_cast<size_t>(firstFrame) * stride + j;
            if (std::fabs(increment) > 1.1920929e-7f) {
                const uint32_t count = rampLength < frames ? rampLength : frames;
                for (uint32_t k = 0; k < count; ++k) {
                    dst[k * stride] += g * src[k * in];
                    g += increment;
                }
            } else if (std::fabs(g) > 0.001f) {
                // A steady gain of 0.001 (-60 dB) or less is left out, which saves the loop for
                // channels the source hardly reaches.
                AddConstant(dst, src, g, frames, in, stride);
            }
        }
    }
}

// Holds the context lock to the end, which also guards g_scratch. With no current context it
// returns with output unwritten. Source positions are read but not moved here.
void MixSources(ALCdevice_struct* device, void* output, uint32_t frames)
{
    ALCcontext* c = AL_LockContextForMixer();
    if (c == nullptr) return;
    const int outChannels = device->channels;
    size_t count = 0;
    int widest = 1;
    for (const ALsource* s = c->sourceFirst; s != nullptr; s = s->next) ++count;
    // Sized for all sources of the context, of which only the audible ones are then entered; at
    // least one slot is requested even when there are none.
    ALsource** list = Grow(g_scratch.list, g_scratch.listBytes, (count > 0 ? count : 1) * sizeof(ALsource*));
    count = 0;
    for (ALsource* s = c->sourceFirst; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->current == nullptr || (s->listenerMask & device->listenerMask) == 0) continue;
        list[count++] = s;
        const int ch = AL_FormatChannels(s->current->format);
        if (ch > widest) widest = ch;
    }
    const size_t mixFloats = static_cast<size_t>(frames) * static_cast<size_t>(outChannels > 0 ? outChannels : 1);
    float* mix = Grow(g_scratch.mix, g_scratch.mixBytes, mixFloats * sizeof(float));
    float* sourceBuffer = Grow(g_scratch.source, g_scratch.sourceBytes, static_cast<size_t>(frames) * widest * sizeof(float));
    std::memset(mix, 0, mixFloats * sizeof(float));
    const int64_t lastMix = g_alLastMixTime.load(std::memory_order_relaxed);

    for (size_t k = 0; k < count; ++k) {
        ALsource* s = list[k];
        const ALbuffer* b = s->current;
        uint32_t offset = 0, n = frames;
        s->delayedFrames = 0;
        if (s->positionFrames == 0 && lastMix > 0) {
            // A source started within the last block begins where its start falls in this one.
            const int64_t early = s->scheduledStart - lastMix;
            // Limiting the gap to 10^9 microseconds keeps the product with a 32-bit frequency
            // below 4.3 * 10^18, inside the range of int64_t.
            const int64_t bounded = early > 1000000000LL ? 1000000000LL : early < -1000000000LL ? -1000000000LL : early;
            const int64_t at = bounded * static_cast<int64_t>(b->frequency) / 1000000;
            // A start 5000 microseconds after the last mix at 48000 Hz gives frame 240; in a block
            // of 1600 the source then fills the remaining 1360. Starts outside the block begin at
            // its first frame. delayedFrames tells AdvanceSources to move by 1360 too.
            if (at > 0 && at < static_cast<int64_t>(frames)) {
                offset = static_cast<uint32_t>(at);
                n = frames - offset;
                s->delayedFrames = static_cast<int32_t>(n);
            }
        }
        const bool first = s->firstMix != 0;
        // A new source has no earlier gains to ramp from. Its starting gains are computed from the
        // same values as the block's, and the ramp length of 0 passed below keeps them constant,
        // so it starts at full level instead of fading in.
        if (first) {
            s->appliedGain = s->gain;
            CalcSourceParams(s, c, device, s->gain, s->previousGains, &s->previousDoppler);
            s->firstMix = 0;
        }
        float gains[kPositions];
        float doppler = 1.0f;
        CalcSourceParams(s, c, device, s->gain, gains, &doppler);
        const int channels = AL_FormatChannels(b->format), bytes = AL_FormatBytes(b->format);
        const Resampler resample = FindResampler(channels, bytes);
        if (resample == nullptr) {
            DebugConsole->Output("no mixing function for %d source channels %d source bytes\n", channels, bytes);
            continue;
        }
        // Must be set before resampling, because SourceStep reads it. AdvanceSources reads it
        // again and so arrives at the same step.
        s->dopplerRatio = doppler;
        const uint32_t produced = resample(sourceBuffer, n, b, s, device);
        // The ramp is laid out over n frames even when the data ran out sooner, so a short block
        // keeps the same slope and simply stops early.
        MixWithGains(channels, sourceBuffer, outChannels, mix + static_cast<size_t>(offset) * outChannels,
                     s->previousGains, gains, first ? 0 : n, 0, produced < n ? produced : n);
        std::memcpy(s->previousGains, gains, sizeof gains);
        s->previousDoppler = doppler;
        s->appliedGain = s->gain;
    }

    switch (AL_FormatBytes(device->format)) {
    case 2: {
        int16_t* out = static_cast<int16_t*>(output);
        for (size_t i = 0; i < mixFloats; ++i) {
            const float v = mix[i] * 32768.0f;
            // A sample of 1.0 scales to 32768 and is held at 32767. The negated comparison sends
            // NaN to -32768 as well, as converting NaN to an integer is undefined.
            out[i] = v >= 32767.0f ? int16_t{32767} : !(v > -32768.0f) ? int16_t{-32768} : static_cast<int16_t>(v);
        }
        break;
    }
    case 4: std::memcpy(output, mix, mixFloats * sizeof(float)); break;
    default: break;
    }
    // The reference from which the next block measures scheduledStart. It is updated even when no
    // source was audible.
    g_alLastMixTime.store(Timing_Time(), std::memory_order_relaxed);
    AL_UnlockContextForMixer(c);
}

// Moves playing sources on by what MixSources has just consumed. The listener mask is not tested,
// so a source this device does not hear still keeps time.
void AdvanceSources(ALCdevice_struct* device, uint32_t frames)
{
    ALCcontext* c = AL_LockContextForMixer();
    if (c == nullptr) return;
    for (ALsource* s = c->sourceFirst; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->current == nullptr) continue;
        const uint32_t count = s->delayedFrames > 0 ? static_cast<uint32_t>(s->delayedFrames) : frames;
        // One multiplication gives the same sum as Resample's repeated additions: step 15052 over
        // 1600 frames is 24083200, that is 1469 whole frames and a fraction of 15104.
        const uint64_t moved = static_cast<uint64_t>(s->fraction) + static_cast<uint64_t>(SourceStep(s, s->current, device)) * count;
        s->fraction = static_cast<uint32_t>(moved & kFractionMask);
        uint64_t position = s->positionFrames + (moved >> kFractionBits);
        // Repeats because one block can cross several short buffers: position 1030 in a queued
        // buffer of 1000 frames becomes 30 in the next, which is then checked against its own
        // length.
        while (position >= s->current->length) {
            const uint32_t length = s->current->length;
            if (s->looping && length > 0) {
                position %= length;
                break;
            }
            // Finished buffers stay in the queue and are only counted as processed. After the last
            // one current is null and the source stops; a source without a queue stops at once and
            // keeps its buffer.
            if (s->queueFirst != nullptr) {
                position -= length;
                ++s->processedCount;
                s->current = s->current->queueNext;
                if (s->current != nullptr) continue;
            }
            position = 0;
            s->state = AL_STOPPED;
            break;
        }
        s->positionFrames = static_cast<uint32_t>(position);
    }
    AL_UnlockContextForMixer(c);
}

void AL_MixBlock(ALCdevice_struct* device, void* output, uint32_t frames)
{
    // This order matters: AdvanceSources uses the delayedFrames and dopplerRatio that MixSources
    // stores. Each takes the context lock for itself, so a library call may get in between.
    MixSources(device, output, frames);
    AdvanceSources(device, frames);
}
