// RIFF WAVE payloads into library buffers, and the playback device the engine opens.
#include "audio/Wave.h"

#include "audio/Audio.h"
#include "platform/Console.h"
#include "platform/DataReader.h"

namespace {

// Turns the chunks of a RIFF WAVE payload into a library buffer, and holds the single device and
// context that the engine plays through. Wave_CreateBuffer walks the chunks until it meets the
// samples and passes them to Audio_CreatePCMBuffer, which picks the library format. Making a
// buffer needs a current context, so SoundHardware::Init comes first and SoundHardware_Close last.
// The samples are not copied on the way, so the payload has to outlive the buffer.
constexpr uint32_t Tag(const char (&t)[5])
{
    // The first character lands in the lowest byte, so "RIFF" gives 0x46464952. The casts through
    // uint8_t keep a character above 0x7F from spreading its sign over the other bytes.
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

ALCcontext* g_context = nullptr;
ALCdevice* g_device = nullptr;
bool g_open = false;

}  // namespace

ALuint Wave_CreateBuffer(const uint8_t* payload, int64_t length)
{
    DataReader r(payload, length);
    if (r.ReadU32() != Tag("RIFF")) return 0;
    r.ReadU32();  // the RIFF size is not checked
    if (r.ReadU32() != Tag("WAVE") || !r.Ok()) return 0;
    bool format = false;
    int32_t channels = 0, rate = 0, bits = 0;
    while (r.Remaining() >= 4) {
        const uint32_t tag = r.ReadU32();
        const uint32_t size = r.ReadU32();
        // A header or a body that runs past the payload ends the parse.
        if (!r.Ok() || size > r.Remaining()) return 0;
        const int64_t body = r.Position();
        if (tag == Tag("fmt ")) {
            format = true;
            // Format code 1 is plain PCM; any other coding is refused.
            if (size < 16 || r.ReadU16() != 1) return 0;
            channels = r.ReadU16();
            rate = static_cast<int32_t>(r.ReadU32());
            r.ReadU32();  // byte rate
            r.ReadU16();  // block align
            bits = r.ReadU16();
        } else if (tag == Tag("data")) {
            if (!format) return 0;
            return Audio_CreatePCMBuffer(payload + body, size, channels, bits, rate);
        }
        // Seeking from the start of the body skips whatever the branch left unread: an 18-byte
        // format chunk has 16 bytes read and 2 passed over.
        r.Seek(body + size);
        // RIFF pads odd chunks to an even length, so a 5-byte body takes 6. A pad byte missing at
        // the very end is accepted.
        if ((size & 1) != 0 && r.Remaining() >= 1) r.Skip(1);
        if (!r.Ok()) return 0;
    }
    return 0;
}

ALuint Audio_CreatePCMBuffer(const void* data, int64_t bytes, int32_t channels, int32_t bits, int32_t rate)
{
    ALenum format;
    if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
    else if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
    else if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
    else if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
    else return 0;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return 0;
    // A length beyond the 32-bit range goes in as -1, which alBufferData refuses, rather than
    // being cut to a wrong size.
    alBufferData(buffer, format, data, bytes > 0x7FFFFFFF ? -1 : static_cast<ALsizei>(bytes), rate);
    if (alGetError() != AL_NO_ERROR) {
        // The buffer holds nothing: it goes again rather than stay in the library's list.
        alDeleteBuffers(1, &buffer);
        alGetError();
        return 0;
    }
    return buffer;
}

void SoundHardware::Init()
{
    if (Audio_Disabled || g_open) return;
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device != nullptr ? alcCreateContext(device, nullptr) : nullptr;
    if (context != nullptr && !alcMakeContextCurrent(context)) {
        alcDestroyContext(context);
        context = nullptr;
    }
    if (context == nullptr) {
        if (device != nullptr) alcCloseDevice(device);
    } else {
        g_context = context;
        g_device = device;
        g_open = true;
    }
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("AL Error : %08x(%d)\n", error, error);
}

ALCcontext* SoundHardware_Context() { return g_context; }

void SoundHardware_Close()
{
    if (!g_open) return;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
    g_open = false;
}
