// Media-control commands: MP3 files decoded through mpg123 and played on library sources of their
// own. The command text is parsed here and nowhere else: nothing of it reaches a shell or another
// program. The commands kept: open <file> [type <t>] [alias <name>], play <name> [from <ms>]
// [repeat], pause, resume, stop, seek <name> to start|end|<ms>, close <name>|all,
// status <name> mode|length|position|ready, setaudio <name> volume to <0-1000>; set is accepted.
// Times are milliseconds. Unknown commands and names answer "".
#include <mpg123.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioHooks.h"
#include "audio/Wave.h"
#include "platform/MemoryManager.h"

namespace {

// One open file, owned by g_files from a successful Open until Close deletes it. The whole file is
// decoded up front into one static buffer, so play, seek and position are plain operations on one
// source, with frames as the length.
struct MediaFile {
    std::string alias;
    int32_t id = 0;
    ALuint source = 0;
    ALuint buffer = 0;
    int32_t rate = 0;
    int32_t channels = 0;
    uint32_t frames = 0;
    bool opened = false;  // a source and a buffer exist
    bool halted = false;  // stopped or sought: the source is paused at its place, shown as "stopped"
};

std::vector<MediaFile*> g_files;
// Spent only by an open that succeeds. The number is given back as the answer, but later commands
// find a file by its alias, not by this id.
int32_t g_nextId = 1;
// Shared by every answer: the pointer MCI_command returns shows its text only until the next
// answer overwrites it. Text beyond 255 characters is cut.
char g_answer[256];

std::string Lower(std::string text)
{
    // The cast to unsigned char matters for bytes above 127: std::tolower is undefined for
    // negative values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits at white space; a token that begins with a quote runs to the next quote, or to the end of
// the text if none follows. So open "my song.mp3" alias bgm gives four tokens, the second without
// its quotes, and "" gives an empty token. A quote inside a word is an ordinary character.
std::vector<std::string> Tokens(const char* text)
{
    std::vector<std::string> tokens;
    for (const char* p = text; *p != '\0';) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
        // White space at the end of the command would otherwise add an empty token.
        if (*p == '\0') break;
        std::string token;
        if (*p == '"') {
            for (++p; *p != '\0' && *p != '"'; ++p) token += *p;
            if (*p == '"') ++p;
        } else {
            for (; *p != '\0' && !std::isspace(static_cast<unsigned char>(*p)); ++p) token += *p;
        }
        tokens.push_back(token);
    }
    return tokens;
}

// Compares without regard to case. Open refuses a name that is already found here, so at most one
// file matches.
MediaFile* Find(const std::string& alias)
{
    const std::string key = Lower(alias);
    for (MediaFile* f : g_files)
        if (Lower(f->alias) == key) return f;
    return nullptr;
}

// The whole file as 16-bit samples in a block of the memory manager, or null.
uint8_t* Decode(const char* path, int32_t* rate, int32_t* channels, uint32_t* bytes)
{
    static bool initialised = false;
    if (!initialised) {
        mpg123_init();
        initialised = true;
    }
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return nullptr;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the formats mpg123 accepts, then the loop below allows signed 16-bit mono and stereo
    // at each rate it knows. The samples therefore come out ready for the 16-bit buffer formats.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    uint8_t* data = nullptr;
    size_t used = 0, capacity = 0;
    long r = 0;
    int ch = 0, encoding = 0;
    if (mpg123_open(handle, path) == MPG123_OK && mpg123_getformat(handle, &r, &ch, &encoding) == MPG123_OK) {
        for (;;) {
            // Keeps at least 64 KiB free for each read. The block starts at 1 MiB and doubles:
            // once more than 983040 bytes are used it grows to 2 MiB.
            if (capacity - used < 65536) {
                capacity = capacity > 0 ? capacity * 2 : 1 << 20;
                data = static_cast<uint8_t*>(QV_REALLOC(data, capacity));
            }
            size_t done = 0;
            const int result = mpg123_read(handle, data + used, capacity - used, &done);
            used += done;
            if (result == MPG123_NEW_FORMAT) continue;
            // The end of the file and a decoding error both end the loop. The bytes of that last
            // read are already counted, so a damaged file keeps what was decoded before the
            // damage.
            if (result != MPG123_OK) break;
            if (used > 0x7FFFFFF0u) break;  // what one buffer can take
        }
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    // When the file did not open, ch is still 0; the fallback to 1 keeps the remainder below from
    // dividing by zero. For stereo a frame is 4 bytes, so 1003 bytes are cut to 1000.
    const size_t frameBytes = static_cast<size_t>(ch > 0 ? ch : 1) * 2;
    used -= used % frameBytes;
    if (used == 0 || (ch != 1 && ch != 2)) {
        QV_FREE(data);
        return nullptr;
    }
    *rate = static_cast<int32_t>(r);
    *channels = ch;
    *bytes = static_cast<uint32_t>(used);
    return data;
}

// Deletes f but leaves g_files alone, so the caller must drop the pointer. The source is stopped,
// detached and deleted before the buffer, because OpenAL refuses to delete a buffer that a source
// still holds.
void Close(MediaFile* f)
{
    if (f->opened) {
        alSourceStop(f->source);
        alSourcei(f->source, AL_BUFFER, 0);
        alDeleteSources(1, &f->source);
        alDeleteBuffers(1, &f->buffer);
        alGetError();
    }
    delete f;
}

const char* Answer(const std::string& text)
{
    std::snprintf(g_answer, sizeof g_answer, "%s", text.c_str());
    return g_answer;
}

// Text that is no number, negative values and values from 4.0e9 up give 0. The bound keeps the
// conversion within 32 bits; "1500.7" gives 1500.
uint32_t Milliseconds(const std::string& text)
{
    const double v = std::strtod(text.c_str(), nullptr);
    return v > 0 && v < 4.0e9 ? static_cast<uint32_t>(v) : 0;
}

// Leaves the file paused at the place (a later play goes on from there).
void SeekTo(MediaFile* f, uint32_t ms)
{
    if (!f->opened) return;
    ALint state = AL_INITIAL;
    alGetSourcei(f->source, AL_SOURCE_STATE, &state);
    // Pausing has no effect on a source that is not playing, so it is started first. Being paused
    // is what lets a later alSourcePlay go on from the offset rather than from the beginning.
    if (state != AL_PAUSED) {
        alSourcePlay(f->source);
        alSourcePause(f->source);
    }
    // Worked in double, so even the 0xFFFFFFFF that stands for "end" does not overflow; it is cut
    // to the frame count. 1500 ms at 44100 Hz is frame 66150.
    const double frames = static_cast<double>(ms) * f->rate / 1000.0;
    alSourcef(f->source, AL_SAMPLE_OFFSET, static_cast<float>(frames < f->frames ? frames : f->frames));
}

ALint State(const MediaFile* f)
{
    ALint state = AL_INITIAL;
    if (f->opened) alGetSourcei(f->source, AL_SOURCE_STATE, &state);
    return state;
}

const char* Open(const std::vector<std::string>& t)
{
    if (t.size() < 2) return Answer("");
    // Without an alias word the file name as written is the name. If the word occurs twice the
    // last one counts, and an alias with nothing after it is ignored.
    std::string alias = t[1];
    for (size_t i = 2; i + 1 < t.size(); ++i)
        if (Lower(t[i]) == "alias") alias = t[i + 1];
    if (Find(alias) != nullptr) return Answer("");
    char path[1024];
    if (g_AudioHooks.resolveReadPath != nullptr) {
        if (!g_AudioHooks.resolveReadPath(t[1].c_str(), path, sizeof path)) return Answer("");
    } else {
        std::snprintf(path, sizeof path, "%s", t[1].c_str());
    }
    // Joins g_files only after every step has succeeded, so the failure paths delete it without
    // touching the list.
    auto* f = new MediaFile;
    f->alias = alias;
    uint32_t bytes = 0;
    uint8_t* data = Decode(path, &f->rate, &f->channels, &bytes);
    if (data == nullptr) {
        delete f;
        return Answer("");
    }
    f->frames = bytes / static_cast<uint32_t>(f->channels * 2);
    // Drops errors left by earlier calls, so that the check below speaks only for the buffer and
    // source made here.
    alGetError();
    alGenBuffers(1, &f->buffer);
    alBufferData(f->buffer, f->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, data, static_cast<ALsizei>(bytes),
                 f->rate);
    alBufferOwnData(f->buffer);
    alGenSources(1, &f->source);
    if (alGetError() != AL_NO_ERROR || f->buffer == 0 || f->source == 0) {
        // No context to play on: the decoded samples go again.
        if (f->buffer != 0) alDeleteBuffers(1, &f->buffer);
        if (!alIsBuffer(f->buffer)) QV_FREE(data);
        alGetError();
        delete f;
        return Answer("");
    }
    f->opened = true;
    alSourcei(f->source, AL_SOURCE_RELATIVE, 1);
    alSource3f(f->source, AL_POSITION, 0, 0, 0);
    alSourcei(f->source, AL_SOURCE_UNPANNED, 1);
    alSourcei(f->source, AL_BUFFER, static_cast<ALint>(f->buffer));
    f->id = g_nextId++;
    g_files.push_back(f);
    return Answer(std::to_string(f->id));
}

}  // namespace

// A null command counts as an empty one. "open" is handled before the lookup because its name does
// not exist yet; the other verbs need a name that is already open.
const char* MCI_command(const char* command)
{
    const std::vector<std::string> t = Tokens(command != nullptr ? command : "");
    if (t.empty()) return Answer("");
    const std::string verb = Lower(t[0]);
    if (verb == "open") return Open(t);
    if (t.size() < 2) return Answer("");
    // Tested before the lookup, so "all" means every file even if one has that alias.
    if (verb == "close" && Lower(t[1]) == "all") {
        MCI_CloseAll();
        return Answer("");
    }
    MediaFile* f = Find(t[1]);
    if (f == nullptr) return Answer("");
    const std::string what = t.size() > 2 ? Lower(t[2]) : "";
    if (verb == "close") {
        // The pointer leaves the list before Close deletes the file; otherwise the next Find would
        // read freed memory.
        for (size_t i = 0; i < g_files.size(); ++i)
            if (g_files[i] == f) g_files.erase(g_files.begin() + static_cast<std::ptrdiff_t>(i));
        Close(f);
    } else if (verb == "play") {
        bool repeat = false;
        // -1 means no "from" was given, since 0 is a real place.
        int64_t from = -1;
        for (size_t i = 2; i < t.size(); ++i) {
            const std::string word = Lower(t[i]);
            if (word == "repeat") repeat = true;
            if (word == "from" && i + 1 < t.size()) from = Milliseconds(t[i + 1]);
        }
        // Set at each play, so a play without "repeat" ends an earlier loop.
        alSourcei(f->source, AL_LOOPING, repeat ? 1 : 0);
        if (from >= 0) SeekTo(f, static_cast<uint32_t>(from));
        // From a pause or a stop the file goes on where it was; after its end it starts again.
        if (State(f) != AL_PLAYING) alSourcePlay(f->source);
        f->halted = false;
    } else if (verb == "pause" || verb == "stop") {
        // Stop pauses the source too; only halted differs. A file stopped at 3 seconds reports
        // mode "stopped" and position 3000, and a later play goes on from there.
        if (State(f) == AL_PLAYING) alSourcePause(f->source);
        f->halted = verb == "stop";
    } else if (verb == "resume") {
        if (State(f) == AL_PAUSED) alSourcePlay(f->source);
        f->halted = false;
    } else if (verb == "seek" && what == "to" && t.size() > 3) {
        const std::string where = Lower(t[3]);
        SeekTo(f, where == "end" ? 0xFFFFFFFFu : where == "start" ? 0 : Milliseconds(where));
        f->halted = true;
    } else if (verb == "status") {
        const double rate = f->rate > 0 ? f->rate : 1;
        if (what == "mode") {
            const ALint state = State(f);
            return Answer(state == AL_PLAYING ? "playing" : state == AL_PAUSED && !f->halted ? "paused" : "stopped");
        }
        if (what == "length") return Answer(std::to_string(static_cast<uint64_t>(f->frames * 1000.0 / rate)));
        if (what == "position") {
            ALfloat frames = 0;
            alGetSourcef(f->source, AL_SAMPLE_OFFSET, &frames);
            return Answer(std::to_string(static_cast<uint64_t>(frames * 1000.0 / rate)));
        }
        if (what == "ready") return Answer("true");
    } else if (verb == "setaudio" && what == "volume" && t.size() > 4 && Lower(t[3]) == "to") {
        // 500 gives gain 0.5. Values above 1000 give 1, and negative values or text give 0.
        const double volume = std::strtod(t[4].c_str(), nullptr);
        alSourcef(f->source, AL_GAIN, static_cast<float>(volume > 0 ? (volume < 1000 ? volume / 1000.0 : 1.0) : 0.0));
    }
    // Errors of these calls are dropped here, so a later error check elsewhere does not report
    // them as its own.
    alGetError();
    return Answer("");
}

void MCI_CloseAll()
{
    for (MediaFile* f : g_files) Close(f);
    g_files.clear();
}
