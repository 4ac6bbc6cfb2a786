// Ogg Vorbis decoding through libvorbisfile: whole streams decoded at load, the decoding threads
// that keep two chunks queued on each source of an Ogg voice, and the sync groups.
#include "audio/OggAudio.h"

#include <vorbis/vorbisfile.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "audio/AudioHooks.h"
#include "audio/SoundEngine.h"
#include "audio/Audio.h"
#include "audio/AudioGroup.h"
#include "data/Files.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"
#include "platform/Timing.h"

// Plays Ogg Vorbis sounds by decoding them on worker threads. The main thread posts commands into
// a channel under the worker's mutex; each worker pass copies them, opens or seeks the stream, and
// refills the two buffers queued on the channel's source. The busy flag, set with the request and
// cleared by the worker, tells Tick when a voice can be released and a destroyed stream freed. A
// sync group is a worker that mixes its slots into one source at one shared position. Whole
// decodes and stream information run on the calling thread with a temporary channel.
COggAudio g_OggAudio;

namespace {

constexpr int32_t kErrorBytes = 2048;
// The length of one worker pass in microseconds, about 62 passes a second. A posted command can
// wait about that long before it is seen.
constexpr int32_t kPassMicroseconds = 16000;
// The slot count of a sync group when the pool has no channels to take the number from.
constexpr int32_t kSyncSlots = 32;
// Stands for an unknown stream length. A group position taken modulo this value is the position
// itself, so it does not wrap.
constexpr int64_t kNoLength = std::numeric_limits<int64_t>::max();
// A decoded stream bigger than this is refused rather than allocated (2 GiB of samples).
constexpr int64_t kMaxDecodedBytes = 0x7FFFFFFF;

// Bits that combine, apart from kStop, which is compared as a whole value. A looping start at an
// offset is 1 | 2 | 0x10 = 0x13.
enum OggCommand : uint8_t { kStart = 1, kLoop = 2, kStop = 8, kSeek = 0x10 };
// In kOpenLooping DecodeChunk rewinds at the end of the data. kEnded means the decoder has nothing
// more while queued chunks may still be playing, so the stream is not closed yet.
enum StreamState { kClosed = 0, kOpen = 1, kOpenLooping = 2, kEnded = 3 };

}  // namespace

// One decoder with its stream, its two chunk halves and its two library buffers. A pool channel is
// tied to one source for its whole life; a sync group slot has no source and uses the block only
// as scratch space before mixing.
struct SOggChannel {
    OggVorbis_File file{};
    int32_t channels = 0;
    int32_t rate = 0;
    // One allocation that half[0] and half[1] point into; only this pointer is freed.
    uint8_t* block = nullptr;
    uint8_t* half[2] = {nullptr, nullptr};
    int32_t currentHalf = 0;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;  // 0 in a sync group
    int32_t voiceChannel = -1;
    // The sound the worker is decoding. It changes only in TakeCommands, under the mutex, so the
    // decoder does not see its sound change in the middle of a pass.
    CSound* current = nullptr;
    int64_t memoryPosition = 0;
    int32_t state = kClosed;
    uint8_t buffersMade = 0;
    // Guarded by the worker's "OggMutex".
    uint8_t busy = 0;
    // One pending command, not a queue: a new start or stop replaces what is there, while a seek
    // adds its bit.
    uint8_t command = 0;
    // The sound of the latest request; it becomes current when the worker takes the command.
    CSound* requested = nullptr;
    int32_t listenerMask = 1;
    float startOffset = 0.0f;
    // Read by the main thread without the lock (track positions).
    std::atomic<int32_t> consumed{0};
    std::atomic<float> publishedStart{0.0f};
    // The worker's own.
    int32_t seekMilliseconds = 0;
    // The gain at the end of the last mixed chunk, from which the next chunk's ramp begins.
    float previousGain = 0.0f;
    // Length of the slot's stream in frames, used to wrap the group position.
    int64_t syncLength = kNoLength;
    // The slot's sound's gain as the main thread last published it (sync groups).
    std::atomic<float> gain{1.0f};
};

// A decoding thread (and the base of a sync group): its channels (slots), the command lock and the
// error text.
struct COggThread {
    // Filled by the worker and printed by PrintErrors, both under the mutex, so the worker does
    // not print to the console itself.
    char errorText[kErrorBytes] = {};
    bool errorPending = false;
    std::atomic<bool> quit{false};
    SOggChannel* channels = nullptr;
    int32_t channelCount = 0;
    int32_t firstSource = 0;  // a sync group: its id
    // This pass's commands, one byte per channel. The worker reads them after the lock is
    // released, while new commands gather for the next pass.
    uint8_t* snapshot = nullptr;
    Mutex mutex{"OggMutex"};
    Thread thread;
    bool started = false;
};

// Several streams mixed by one thread into one source, so they cannot drift apart. The main thread
// sets request flags under the mutex, and the thread takes and clears them once a pass.
struct COggSyncGroup : COggThread {
    // The next free slot, counted up by PlaySound. It can pass channelCount when too many sounds
    // are added, so readers must check both bounds.
    int32_t slotCounter = 0;
    int32_t id = 0;
    // Frames mixed since the start. It runs ahead of what is heard by the chunks still queued.
    int64_t position = 0;
    std::atomic<int64_t> publishedPosition{0};
    // Odd while the thread moves buffers and the published position (a refill in progress).
    std::atomic<uint32_t> refillSerial{0};
    std::atomic<int32_t> fails{0};
    // Requests, under the mutex.
    bool stopRequested = false, playRequested = false, pauseRequested = false, resumeRequested = false;
    bool looping = false;
    // What was last asked for, start or stop, not the state of the source. A paused group still
    // counts as playing.
    std::atomic<bool> playing{false};
    // The block as allocated. The mix pointers are aligned inside it, so this one must be kept for
    // freeing.
    uint8_t* mixRaw = nullptr;
    int16_t* mix[2] = {nullptr, nullptr};
    int32_t mixHalf = 0;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    int32_t openSlots = 0;  // the worker's: slots below this were opened by the last start
    int32_t outChannels = 2;
    int32_t outRate = 44100;
};

namespace {

// Appends one line of at most 255 characters to the worker's text. It takes the mutex itself, only
// after the formatting is done.
void AddError(COggThread* w, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    MutexLock lock(w->mutex);
    const size_t used = std::strlen(w->errorText);
    // Room without the terminator. Once 2047 characters are held, further text is dropped until
    // PrintErrors empties the buffer.
    const size_t room = kErrorBytes - 1 - used;
    std::strncat(w->errorText, line, room);
    w->errorPending = true;
}

void PrintErrors(COggThread* w)
{
    MutexLock lock(w->mutex);
    if (!w->errorPending) return;
    DebugConsole->Output("(%d): %s", w->firstSource, w->errorText);
    w->errorText[0] = '\0';
    w->errorPending = false;
}

// ---- the decoder's callbacks over in-memory data (the datasource is the channel) ----

size_t MemoryRead(void* destination, size_t size, size_t count, void* datasource)
{
    auto* ch = static_cast<SOggChannel*>(datasource);
    const CSound* s = ch->current;
    // No sound or no data reads as the end of the stream.
    if (s == nullptr || s->compressedData == nullptr || size == 0) return 0;
    const int64_t left = s->compressedLength - ch->memoryPosition;
    if (left <= 0) return 0;
    // Guards size * count against overflow by taking the largest value instead; the minimum below
    // then cuts it to the bytes left.
    const uint64_t wanted = count > std::numeric_limits<uint64_t>::max() / size ? std::numeric_limits<uint64_t>::max()
                                                                                  : static_cast<uint64_t>(size) * count;
    // A short read at the end is normal: with 100 bytes left and 8500 wanted, 100 are copied and
    // the next call returns 0.
    const size_t bytes = static_cast<size_t>(wanted < static_cast<uint64_t>(left) ? wanted : static_cast<uint64_t>(left));
    std::memcpy(destination, s->compressedData + ch->memoryPosition, bytes);
    ch->memoryPosition += static_cast<int64_t>(bytes);
    return bytes;
}

int MemorySeek(void* datasource, ogg_int64_t offset, int whence)
{
    auto* ch = static_cast<SOggChannel*>(datasource);
    const int64_t length = ch->current != nullptr ? ch->current->compressedLength : 0;
    int64_t to;
    switch (whence) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = ch->memoryPosition + offset; break;
    case SEEK_END: to = length - offset; break;
    default: return -1;
    }
    // Before the start the position stays where it was.
    if (to < 0) return -1;
    // Beyond the end the position stops at the length and the call fails, so a following read
    // finds no data.
    if (to > length) {
        ch->memoryPosition = length;
        return -1;
    }
    ch->memoryPosition = to;
    return 0;
}

// Nothing to release: the compressed data belongs to the sound, not to the decoder.
int MemoryClose(void*) { return 0; }
long MemoryTell(void* datasource) { return static_cast<long>(static_cast<SOggChannel*>(datasource)->memoryPosition); }

const ov_callbacks kMemoryCallbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};

// Over a file of the game (only regular files open, so a pipe never blocks a decoder).
size_t FileRead(void* destination, size_t size, size_t count, void* datasource)
{
    return std::fread(destination, size, count, static_cast<FILE*>(datasource));
}
int FileSeek(void* datasource, ogg_int64_t offset, int whence)
{
    return fseeko(static_cast<FILE*>(datasource), static_cast<off_t>(offset), whence);
}
// Called by ov_clear, so a stream that opened successfully needs no separate closing of its file.
int FileClose(void* datasource)
{
    LoadSave_FClose(static_cast<FILE*>(datasource));
    return 0;
}
long FileTell(void* datasource) { return static_cast<long>(ftello(static_cast<FILE*>(datasource))); }

const ov_callbacks kFileCallbacks = {FileRead, FileSeek, FileClose, FileTell};

// Opens the channel's current sound; 0, or the decoder's error code (with the reason in the
// worker's errors) when it does not open. Only mono and stereo streams are taken: the sources
// play 16-bit mono or stereo.
int OpenStreamCode(COggThread* w, SOggChannel* ch)
{
    const CSound* s = ch->current;
    if (s == nullptr) return OV_EFAULT;
    int result;
    if (!s->streamed) {
        // A channel is used for one sound after another, so the read position of the last one must
        // be reset before the decoder reads the headers.
        ch->memoryPosition = 0;
        result = ov_open_callbacks(ch, &ch->file, nullptr, 0, kMemoryCallbacks);
        if (result != 0) {
            AddError(w, "ov_open_callbacks error %d\n", result);
            return result;
        }
    } else {
        FILE* f = s->streamPath != nullptr ? LoadSave_FOpen(s->streamPath, "rb") : nullptr;
        if (f == nullptr) {
            AddError(w, "Could not open Ogg file %s\n", s->streamPath != nullptr ? s->streamPath : "");
            return OV_EREAD;
        }
        result = ov_open_callbacks(f, &ch->file, nullptr, 0, kFileCallbacks);
        if (result != 0) {
            AddError(w, "ov_open error %d\n", result);
            // After a failed open vorbisfile leaves the data source to the caller, so the file is
            // closed here. After a successful one ov_clear does it.
            LoadSave_FClose(f);
            return result;
        }
    }
    const vorbis_info* info = ov_info(&ch->file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate < 1) {
        AddError(w, "Ogg stream of %d channels cannot play\n", info != nullptr ? info->channels : 0);
        // Cleared before returning an error, so callers must call ov_clear only after a result of
        // 0.
        ov_clear(&ch->file);
        return OV_EBADHEADER;
    }
    ch->channels = info->channels;
    ch->rate = static_cast<int32_t>(info->rate);
    return 0;
}

bool OpenStream(COggThread* w, SOggChannel* ch) { return OpenStreamCode(w, ch) == 0; }

// Empties the queue of a stopped source, at most eight names at a time. The names are dropped here
// because the channel or group keeps its own copy. Buffers that are still playing are not
// processed and would stay queued, hence the stop in the callers.
void UnqueueAll(ALuint source)
{
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    ALuint b[8];
    while (processed > 0) {
        const ALsizei n = processed > 8 ? 8 : processed;
        alSourceUnqueueBuffers(source, n, b);
        processed -= n;
    }
}

// Does nothing on a closed channel. The source is stopped first so that its queued buffers count
// as processed and can be taken off. The busy flag is left alone: a restart closes the old stream
// while the new request already holds the flag.
void CloseStream(SOggChannel* ch)
{
    if (ch->state == kClosed) return;
    if (ch->source != 0) {
        alSourceStop(ch->source);
        UnqueueAll(ch->source);
    }
    ov_clear(&ch->file);
    ch->state = kClosed;
    ch->consumed.store(0, std::memory_order_relaxed);
}

// The worker's signal that it is done with the channel's sound. Tick releases the voice on it, so
// it comes after the stream is closed.
void ClearBusy(COggThread* w, SOggChannel* ch)
{
    MutexLock lock(w->mutex);
    ch->busy = 0;
}

// Reads up to one chunk of 16-bit PCM into dst; rewinds at the end when rewind is set. The
// bytes read (whole frames), 0 at the end of the data or on a read error.
int32_t ReadChunk(COggThread* w, SOggChannel* ch, uint8_t* dst, bool rewind)
{
    int32_t got = 0;
    bool rewoundEmpty = false;  // a rewind that is followed by no data ends the chunk
    while (got < kOggChunkBytes) {
        int bitstream = 0;
        // Asks for little-endian, 2-byte, signed samples. ov_read usually returns far less than it
        // is asked for, so the loop goes on until the chunk is full.
        const long n = ov_read(&ch->file, reinterpret_cast<char*>(dst + got), kOggChunkBytes - got, 0, 2, 1, &bitstream);
        if (n == 0) {
            // A loop shorter than a chunk is rewound several times within it, because data after a
            // rewind clears the flag. Only a rewind followed by no data ends the loop, which would
            // otherwise not end for an empty stream.
            if (!rewind || rewoundEmpty) break;
            const int r = ov_raw_seek(&ch->file, 0);
            if (r != 0) {
                AddError(w, "ov_raw_seek error %d\n", r);
                break;
            }
            rewoundEmpty = true;
            continue;
        }
        if (n < 0) {
            AddError(w, "ov_read error: %d\n", static_cast<int>(n));
            // Gives up what this chunk had gathered. Both callers treat any result of 0 or less as
            // no data.
            return -1;
        }
        got += static_cast<int32_t>(n);
        rewoundEmpty = false;
    }
    const int32_t frame = ch->channels * 2;
    return frame > 0 ? got - got % frame : 0;
}

// One chunk into the library buffer, from the current half; the half flips.
int32_t DecodeChunk(COggThread* w, SOggChannel* ch, ALuint buffer)
{
    uint8_t* dst = ch->half[ch->currentHalf];
    const int32_t got = ReadChunk(w, ch, dst, ch->state == kOpenLooping);
    // Flips after an empty read too; FillAndQueue sets the half back to 0 before a fresh fill.
    ch->currentHalf ^= 1;
    if (got <= 0) return 0;
    alBufferData(buffer, ch->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, dst, got, ch->rate);
    return got;
}

// Gives the channel its two library buffers and one block cut into two chunk halves. Sync groups
// pass source 0 and voice -1, as their slots are heard only through the group's mix.
bool MakeChannel(SOggChannel* ch, ALuint source, int32_t voiceChannel)
{
    Audio_CheckError("SOggChannel before alGenBuffers");
    alGenBuffers(2, ch->buffers);
    Audio_CheckError("SOggChannel alGenBuffers");
    ch->block = static_cast<uint8_t*>(QV_ALLOC(2 * kOggChunkBytes, true));
    ch->half[0] = ch->block;
    ch->half[1] = ch->block + kOggChunkBytes;
    ch->source = source;
    ch->voiceChannel = voiceChannel;
    ch->buffersMade = 1;
    return true;
}

// Run when no thread uses the channel any more. It clears an open stream but does not touch the
// source.
void FreeChannel(SOggChannel* ch)
{
    if (ch->state != kClosed) ov_clear(&ch->file);
    ch->state = kClosed;
    if (ch->buffersMade) alDeleteBuffers(2, ch->buffers);
    QV_FREE(ch->block);
    ch->block = nullptr;
}

// Call only after the worker's thread has ended or failed to start, since the thread reads both
// arrays without a lock.
void FreeWorkerChannels(COggThread* w)
{
    for (int32_t i = 0; i < w->channelCount; ++i) FreeChannel(&w->channels[i]);
    delete[] w->channels;
    w->channels = nullptr;
    QV_FREE(w->snapshot);
    w->snapshot = nullptr;
}

// Under the mutex: commands taken into the snapshot, the requested sounds made current.
void TakeCommands(COggThread* w)
{
    for (int32_t i = 0; i < w->channelCount; ++i) {
        SOggChannel* ch = &w->channels[i];
        w->snapshot[i] = ch->command;
        // Without a command the current sound stays as it is, and decoding goes on.
        if (ch->command == 0) continue;
        ch->current = ch->requested;
        // Cleared under the same lock that copied it, so a command runs once and one posted during
        // the pass is kept for the next.
        ch->command = 0;
        // Seconds to milliseconds: 1.5 becomes 1500.
        ch->seekMilliseconds = static_cast<int32_t>(ch->startOffset * 1000.0f);
        ch->publishedStart.store(ch->startOffset, std::memory_order_relaxed);
    }
}

// A pass that took 3000 microseconds sleeps the other 13000; one that overran goes straight on.
void SleepRest(int64_t passStart)
{
    const int64_t rest = kPassMicroseconds - (Timing_Time() - passStart);
    if (rest > 0) Timing_Sleep(rest);
}

// Refills buffers 0 and 1 from the stream and queues them; false when nothing was decoded.
bool FillAndQueue(COggThread* w, SOggChannel* ch)
{
    // Expects a stopped source with an empty queue, as both chunk buffers are filled anew.
    ch->currentHalf = 0;
    if (DecodeChunk(w, ch, ch->buffers[0]) == 0) return false;
    // A short sound may fit in one chunk. Then only the first buffer is queued, and ServiceChannel
    // finds the end when that buffer has played.
    const bool second = DecodeChunk(w, ch, ch->buffers[1]) > 0;
    alSourceQueueBuffers(ch->source, second ? 2 : 1, ch->buffers);
    return true;
}

void StartChannel(COggThread* w, SOggChannel* ch, uint8_t command)
{
    if (!OpenStream(w, ch)) {
        // Clearing the flag lets Tick release the voice of a sound that cannot be opened;
        // otherwise the voice would stay active with no decoder behind it.
        ClearBusy(w, ch);
        return;
    }
    // Set before the first fill, because DecodeChunk reads the state to decide whether to rewind
    // at the end.
    ch->state = (command & kLoop) != 0 ? kOpenLooping : kOpen;
    ch->consumed.store(0, std::memory_order_relaxed);
    // OpenAL refuses to queue buffers on a source that has a static buffer attached, so whatever
    // the source played before is taken off first.
    alSourcei(ch->source, AL_BUFFER, 0);
    if (const ALenum e = alGetError()) AddError(w, "AL Error %x detaching buffer", e);
    // Looping is done by rewinding the decoder. A source that looped by itself would repeat its
    // queued chunks, and none would ever count as processed.
    alSourcei(ch->source, AL_LOOPING, 0);
    if (const ALenum e = alGetError()) AddError(w, "AL Error %x set looping to false", e);
    if ((command & kSeek) != 0 && ch->seekMilliseconds > 0) ov_time_seek(&ch->file, ch->seekMilliseconds / 1000.0);
    if (!FillAndQueue(w, ch)) {
        CloseStream(ch);
        ClearBusy(w, ch);
        return;
    }
    int32_t mask;
    {
        MutexLock lock(w->mutex);
        mask = ch->listenerMask;
    }
    alPlayMask(mask);
    alSourcePlay(ch->source);
    alSourceMask(ch->source, mask);
}

// Replaces the queued audio with audio from the new place and keeps a paused voice paused. The
// consumed count restarts at 0 because the position is now counted from the newly published start
// offset.
void SeekChannel(COggThread* w, SOggChannel* ch)
{
    ALint before = 0;
    alGetSourcei(ch->source, AL_SOURCE_STATE, &before);
    alSourceStop(ch->source);
    UnqueueAll(ch->source);
    ch->consumed.store(0, std::memory_order_relaxed);
    ov_time_seek(&ch->file, ch->seekMilliseconds / 1000.0);
    if (!FillAndQueue(w, ch)) {
        CloseStream(ch);
        ClearBusy(w, ch);
        return;
    }
    alSourcePlay(ch->source);
    alSourcef(ch->source, AL_SAMPLE_OFFSET, 0.0f);
    // Starting the source above ended its pause, so the state read before the stop is put back.
    if (before == AL_PAUSED) alSourcePause(ch->source);
}

// Takes every processed buffer off the source's queue (at most the two it has) before any is
// queued again: a buffer queued behind processed ones would make the library restart a source
// that ran dry on old data.
ALsizei UnqueueProcessed(ALuint source, ALuint done[2])
{
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // Bounded by the two entries of done.
    const ALsizei n = processed < 0 ? 0 : processed > 2 ? 2 : processed;
    if (n > 0) alSourceUnqueueBuffers(source, n, done);
    return n;
}

// One pass of upkeep: finished buffers are taken off, refilled and queued again, then a stopped
// source is either closed as finished or started again.
void ServiceChannel(COggThread* w, SOggChannel* ch)
{
    ALuint done[2] = {0, 0};
    const ALsizei n = UnqueueProcessed(ch->source, done);
    for (ALsizei i = 0; i < n; ++i) {
        ch->consumed.fetch_add(1, std::memory_order_relaxed);
        // After the end the last buffers are only counted and left off the queue.
        if (ch->state == kEnded) continue;
        if (DecodeChunk(w, ch, done[i]) == 0) ch->state = kEnded;
        else alSourceQueueBuffers(ch->source, 1, &done[i]);
    }
    ALint state = 0;
    alGetSourcei(ch->source, AL_SOURCE_STATE, &state);
    // A paused or playing source needs nothing more; in particular a paused one must not be
    // started here.
    if (state != AL_STOPPED) return;
    // A source that ran dry in the pass the end was reached still has the last chunk to play.
    ALint queued = 0, processed = 0;
    alGetSourcei(ch->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(ch->source, AL_BUFFERS_PROCESSED, &processed);
    // Finished only when the decoder is at its end and nothing unplayed is queued. With one chunk
    // still playing when the end is found, that pass leaves the stream open; a later pass takes
    // the chunk off, sees 0 queued and 0 processed, and closes it.
    if (ch->state == kEnded && queued <= processed) {
        CloseStream(ch);
        ClearBusy(w, ch);
    } else {
        alSourcePlay(ch->source);  // it ran dry
    }
}

// Runs until quit is set. Each pass takes the commands under the lock and then works without it,
// so the main thread does not wait for decoding.
int DecodingThread(Thread* thread)
{
    auto* w = static_cast<COggThread*>(thread->argument);
    for (;;) {
        const int64_t passStart = Timing_Time();
        bool quit;
        {
            MutexLock lock(w->mutex);
            quit = w->quit.load(std::memory_order_acquire);
            TakeCommands(w);
        }
        if (quit) break;
        for (int32_t i = 0; i < w->channelCount; ++i) {
            SOggChannel* ch = &w->channels[i];
            const uint8_t command = w->snapshot[i];
            if (command == 0 && ch->state == kClosed) continue;
            // A start on a channel in use closes the old stream first. Busy is cleared only for a
            // stop, because after a start it already belongs to the new sound.
            if ((command & kStart) != 0 || command == kStop) {
                CloseStream(ch);
                if (command == kStop) ClearBusy(w, ch);
            }
            if ((command & kStart) != 0) {
                StartChannel(w, ch, command);
            } else if ((command & kSeek) != 0 && command != kStop) {
                // A seek on a closed channel has nothing to move and is passed over.
                if (ch->state != kClosed) SeekChannel(w, ch);
            } else if (ch->state != kClosed) {
                ServiceChannel(w, ch);
            }
        }
        SleepRest(passStart);
    }
    // On the way out each channel is closed and marked free, including one whose start was taken
    // in the last pass but not carried out.
    for (int32_t i = 0; i < w->channelCount; ++i) {
        CloseStream(&w->channels[i]);
        ClearBusy(w, &w->channels[i]);
    }
    return 0;
}

// ---- sync groups ----

int32_t ChunkFrames(const COggSyncGroup* g) { return kOggChunkBytes / (g->outChannels * 2); }

// Mixes the next chunk of slot i at the group position into the current mix half.
void MixSlot(COggSyncGroup* g, int32_t i, bool first)
{
    SOggChannel* ch = &g->channels[i];
    if (ch->state == kClosed) return;
    const float gain = ch->gain.load(std::memory_order_relaxed);
    // A silent slot is not decoded at all. Its stream falls behind the group, and the position
    // check below brings it back when it is heard again.
    if (ch->previousGain < 0.01f && gain < 0.01f) return;
    {
        MutexLock lock(g->mutex);
        if (!ch->busy) return;
    }
    ch->consumed.fetch_add(1, std::memory_order_relaxed);
    if (ch->syncLength > 0) {
        // The group position wrapped to this stream: at 250000 with a length of 100000 the slot
        // must be at 50000. It seeks only when the decoder is somewhere else, so steady playback
        // costs no seeks.
        const int64_t at = g->position % ch->syncLength;
        if (ov_pcm_tell(&ch->file) != at) ov_pcm_seek(&ch->file, at);
    }
    const int32_t got = ReadChunk(g, ch, ch->block, g->looping || first);
    // The slot has no source of its own, so closing it means only clearing the decoder. The other
    // slots go on.
    if (got <= 0) {
        ov_clear(&ch->file);
        ch->state = kClosed;
        ch->consumed.store(0, std::memory_order_relaxed);
        ClearBusy(g, ch);
        return;
    }
    int16_t samples[kOggChunkBytes / 2];
    std::memcpy(samples, ch->block, static_cast<size_t>(got));
    int16_t* out = g->mix[g->mixHalf];
    const int32_t m = got / 2;
    const float previous = ch->previousGain;
    // Ramps the gain in a straight line from the last chunk's value to the new one, so a change
    // makes no step in the sound. From 0 to 1 over 1000 samples, sample 500 is scaled by 0.5.
    for (int32_t k = 0; k < m; ++k) {
        const float f = static_cast<float>(k) / static_cast<float>(m) * (gain - previous) + previous;
        const float v = static_cast<float>(out[k]) + static_cast<float>(samples[k]) * f;
        // The sum of several slots can leave the 16-bit range: 30000 + 10000 becomes 32767 instead
        // of wrapping to a negative value.
        out[k] = static_cast<int16_t>(v > 32767.0f ? 32767.0f : v < -32767.0f ? -32767.0f : v);
    }
    ch->previousGain = gain;
}

void MixInto(COggSyncGroup* g, ALuint buffer, bool first)
{
    // The slots add to what is there, so the half must begin as silence. It is sent at full chunk
    // size even if no slot adds anything, which keeps the source running.
    std::memset(g->mix[g->mixHalf], 0, kOggChunkBytes);
    for (int32_t i = 0; i < g->openSlots; ++i) MixSlot(g, i, first);
    alBufferData(buffer, g->outChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, g->mix[g->mixHalf],
                 kOggChunkBytes, g->outRate);
    g->mixHalf ^= 1;
    // Advanced after the last slot, so that all slots of a chunk are mixed at the same position.
    g->position += ChunkFrames(g);
}

// Publishes the place where the oldest queued buffer begins. Right after a start two chunks are
// mixed and two are queued, so the result is 0.
void PublishPosition(COggSyncGroup* g)
{
    ALint queued = 0;
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    const int64_t start = g->position - static_cast<int64_t>(queued) * ChunkFrames(g);
    g->publishedPosition.store(start > 0 ? start : 0, std::memory_order_relaxed);
}

// Closes the decoders but keeps each slot's current sound, so a later play request can open the
// same sounds again.
void CloseSlots(COggSyncGroup* g)
{
    for (int32_t i = 0; i < g->channelCount; ++i) {
        SOggChannel* ch = &g->channels[i];
        if (ch->state != kClosed) ov_clear(&ch->file);
        ch->state = kClosed;
    }
}

// A play request: every filled slot opened at position 0 and two mixed chunks queued. False when
// a slot's stream does not open (the group's thread then ends).
bool StartGroup(COggSyncGroup* g)
{
    alSourceStop(g->source);
    UnqueueAll(g->source);
    CloseSlots(g);
    std::memset(g->mixRaw, 0, 2 * kOggChunkBytes + 127);
    g->position = 0;
    // One more than the highest filled slot; empty slots below it are skipped when opening and
    // mixing.
    int32_t n = 0;
    for (int32_t i = 0; i < g->channelCount; ++i)
        if (g->channels[i].current != nullptr) n = i + 1;
    g->openSlots = n;
    for (int32_t i = 0; i < n; ++i) {
        SOggChannel* ch = &g->channels[i];
        if (ch->current == nullptr) continue;
        // Begins at the current gain, so the first chunk has no fade from an older value.
        ch->previousGain = ch->gain.load(std::memory_order_relaxed);
        if (!OpenStream(g, ch)) {
            AddError(g, "failed to open stream file!");
            // The thread ends, and Tick destroys the group when it sees this flag.
            g->quit.store(true, std::memory_order_release);
            return false;
        }
        ch->state = kOpenLooping;
        const ogg_int64_t total = ov_pcm_total(&ch->file, -1);
        ch->syncLength = total > 0 ? total : kNoLength;
        ch->consumed.store(0, std::memory_order_relaxed);
        ch->currentHalf = 0;
        // The first slot decides the format of the mix, so this must be settled before the first
        // MixInto.
        if (i == 0) {
            g->outChannels = ch->channels;
            g->outRate = ch->rate;
        }
    }
    g->mixHalf = 0;
    // Both chunks are mixed before the source starts, so it has a second buffer to go on with
    // while the first is refilled.
    MixInto(g, g->buffers[0], true);
    MixInto(g, g->buffers[1], false);
    alSourceQueueBuffers(g->source, 2, g->buffers);
    // The source is created with gain 0 and becomes audible here.
    alSourcef(g->source, AL_GAIN, 1.0f);
    alSourcePlay(g->source);
    g->mixHalf = 0;
    PublishPosition(g);
    return true;
}

void RefillGroup(COggSyncGroup* g)
{
    ALuint done[2] = {0, 0};
    const ALsizei n = UnqueueProcessed(g->source, done);
    for (ALsizei i = 0; i < n; ++i) {
        MixInto(g, done[i], false);
        alSourceQueueBuffers(g->source, 1, &done[i]);
    }
    // The published position depends on the queue, so it changes only when buffers were moved.
    if (n > 0) PublishPosition(g);
}

int SyncThread(Thread* thread)
{
    auto* g = static_cast<COggSyncGroup*>(thread->argument);
    while (!g->quit.load(std::memory_order_acquire)) {
        const int64_t passStart = Timing_Time();
        bool stop, play, pause, resume;
        {
            MutexLock lock(g->mutex);
            stop = g->stopRequested;
            play = g->playRequested;
            pause = g->pauseRequested;
            resume = g->resumeRequested;
            // Cleared under the lock that copied them, so a request made later in this pass waits
            // for the next.
            g->stopRequested = g->playRequested = g->pauseRequested = g->resumeRequested = false;
            TakeCommands(g);
        }
        ALint state = 0;
        alGetSourcei(g->source, AL_SOURCE_STATE, &state);
        if (play && state == AL_PLAYING) {
            AddError(g, "OggSyncThread already playing, ignoring new play request\n");
            SleepRest(passStart);
            continue;
        }
        // Makes the serial odd until the pass has finished with the queue and the position. Each
        // way out from here must add one again, or SyncGroupTrackPos would keep retrying until its
        // attempts run out.
        g->refillSerial.fetch_add(1, std::memory_order_acq_rel);
        if (play) {
            if (!StartGroup(g)) {
                g->refillSerial.fetch_add(1, std::memory_order_acq_rel);
                break;
            }
            alGetSourcei(g->source, AL_SOURCE_STATE, &state);
        }
        // Handled after play, so if both are carried out in one pass the group ends up stopped.
        if (stop) {
            alSourceStop(g->source);
            UnqueueAll(g->source);
            CloseSlots(g);
            g->openSlots = 0;
            state = AL_STOPPED;
        } else if (g->openSlots > 0 && state == AL_STOPPED) {
            RefillGroup(g);
            alSourcePlay(g->source);
            // The source ran out of chunks while it should have played. It is refilled and started
            // again, and the gap is counted for SyncGroupFails and the debug view.
            g->fails.fetch_add(1, std::memory_order_relaxed);
            state = AL_PLAYING;
        }
        if (state == AL_PLAYING) RefillGroup(g);
        if (pause && state == AL_PLAYING) alSourcePause(g->source);
        if (resume && state == AL_PAUSED) alSourcePlay(g->source);
        g->refillSerial.fetch_add(1, std::memory_order_acq_rel);
        SleepRest(passStart);
    }
    alSourceStop(g->source);
    UnqueueAll(g->source);
    CloseSlots(g);
    for (int32_t i = 0; i < g->channelCount; ++i) ClearBusy(g, &g->channels[i]);
    return 0;
}

// Needs the group's thread to be gone. The source goes before the buffers, because a buffer that
// is still queued on it cannot be deleted.
void FreeGroupResources(COggSyncGroup* g)
{
    FreeWorkerChannels(g);
    if (g->source != 0) alDeleteSources(1, &g->source);
    g->source = 0;
    if (g->buffers[0] != 0) alDeleteBuffers(2, g->buffers);
    g->buffers[0] = g->buffers[1] = 0;
    QV_FREE(g->mixRaw);
    g->mixRaw = nullptr;
}

// Asks the thread to end and waits for it, which can take the rest of its pass. After this the
// caller may free what the thread used. A thread that was not started is not waited for.
void StopWorker(COggThread* w)
{
    {
        MutexLock lock(w->mutex);
        w->quit.store(true, std::memory_order_release);
    }
    if (w->started) w->thread.WaitForExit();
}

// The streams, newest first, that are flagged destroyed and no decoder uses any more.
void FreeDestroyedStreams()
{
    for (int32_t i = g_Audio.streamCount - 1; i >= 0; --i) {
        CSound* s = g_Audio.streams[i];
        // A destroyed stream stays in its place until no channel is busy with it, as a decoder may
        // still be reading its data. It is looked at again at each Tick.
        if (s == nullptr || !s->destroyed || g_OggAudio.SoundInUse(s)) continue;
        Audio_FreeSoundRecord(s);
        g_Audio.streams[i] = nullptr;
    }
}

// With a sound it asks for that sound; with null it asks for any sound of the audio group.
bool ChannelUses(COggThread* w, const CSound* sound, int32_t group)
{
    MutexLock lock(w->mutex);
    for (int32_t i = 0; i < w->channelCount; ++i) {
        const SOggChannel* ch = &w->channels[i];
        if (!ch->busy) continue;
        // Before the worker has taken a first request there is no current sound, so the requested
        // one is used. Both are compared with a given sound, so one about to start counts as in
        // use as well.
        const CSound* s = ch->current != nullptr ? ch->current : ch->requested;
        if (s == nullptr) continue;
        if (sound != nullptr ? (s == sound || ch->requested == sound) : s->group == group) return true;
    }
    return false;
}

}  // namespace

// ---- the pool ----

void COggAudio::Init(int32_t threadsWanted, int32_t sources)
{
    Shutdown();
    threadCount = threadsWanted > 0 ? threadsWanted : 1;
    sourceCount = sources;
    // Rounded down so that each thread has the same number of channels. Ten sources on four
    // threads give 8: two channels each, and sources 8 and 9 have no decoder.
    channelTotal = sources - sources % threadCount;
    // Only the table is made here; ThreadOf starts a thread when one of its sources is first
    // played.
    threads = static_cast<COggThread**>(QV_ALLOC(sizeof(COggThread*) * static_cast<size_t>(threadCount), true));
}

// Sources are dealt out in turn: with four threads, source 6 belongs to thread 2 as its channel 1
// (6 % 4 and 6 / 4). With create false a thread that has not been started gives null.
COggThread* COggAudio::ThreadOf(int32_t source, bool create)
{
    if (threads == nullptr || source < 0) return nullptr;
    const int32_t t = source % threadCount;
    COggThread* w = threads[t];
    if (w != nullptr || !create) return w;
    const int32_t count = channelTotal / threadCount;
    if (count <= 0 || t + threadCount * (count - 1) >= sourceCount) return nullptr;
    w = new COggThread;
    w->firstSource = t;
    w->channelCount = count;
    w->channels = new SOggChannel[static_cast<size_t>(count)];
    for (int32_t i = 0; i < count; ++i) {
        // The reverse of that mapping: thread 2, channel 1 of four threads is source 2 + 4 * 1 =
        // 6.
        const int32_t index = t + threadCount * i;
        MakeChannel(&w->channels[i], g_Audio.sources[index], index);
    }
    w->snapshot = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(count), true));
    if (!w->thread.Start(DecodingThread, w, "OggThread", THREAD_PRIORITY_TIME_CRITICAL)) {
        DebugConsole->Output("Error %d creating ogg thread\n", w->thread.lastError);
        // The table entry stays null, so the next play on one of these sources tries again.
        FreeWorkerChannels(w);
        delete w;
        return nullptr;
    }
    w->started = true;
    threads[t] = w;
    return w;
}

int32_t COggAudio::PlaySound(int32_t source, CSound* sound, bool loop, float startOffset, int32_t listenerMask,
                             int32_t group)
{
    if (sound->streamed && sound->streamPath == nullptr) {
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             sound->fileName != nullptr ? sound->fileName : "");
        return -1;
    }
    // Written as a negated test so that a NaN becomes 0 as well.
    if (!(startOffset > 0.0f)) startOffset = 0.0f;
    SOggChannel* ch;
    COggThread* w;
    int32_t answer;
    if (group < 0) {
        // A source without a decoder (the thread cannot start, or its channel lies past the
        // pool) cannot play: a voice started there would wait for its decoder for ever.
        w = ThreadOf(source, true);
        answer = source / threadCount;
        if (w == nullptr || answer >= w->channelCount) return -1;
        ch = &w->channels[answer];
        alBufferName(ch->buffers[0], sound->fileName);
        alBufferName(ch->buffers[1], sound->fileName);
    } else {
        COggSyncGroup* g = Group(group);
        if (g == nullptr) return -1;
        answer = g->slotCounter++;
        if (answer >= g->channelCount || g->channels == nullptr) {
            DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
            return answer;
        }
        w = g;
        ch = &w->channels[answer];
        ch->gain.store(sound->gain, std::memory_order_relaxed);
    }
    // The whole request is written under one lock, so the worker cannot take a command with the
    // sound or offset of another.
    MutexLock lock(w->mutex);
    ch->command = static_cast<uint8_t>(kStart | (loop ? kLoop : 0) | (startOffset > 0.0f ? kSeek : 0));
    ch->startOffset = startOffset;
    ch->requested = sound;
    // Set with the request, not when the stream opens; otherwise Tick could release the voice
    // before the worker has seen the command.
    ch->busy = 1;
    ch->consumed.store(0, std::memory_order_relaxed);
    ch->listenerMask = listenerMask;
    return answer;
}

void COggAudio::Stop(int32_t source)
{
    COggThread* w = ThreadOf(source, false);
    if (w == nullptr || source / threadCount >= w->channelCount) return;
    MutexLock lock(w->mutex);
    // Replaces a start that is still waiting, so that sound is not opened at all. The source falls
    // silent when the worker takes the command, not at this call.
    w->channels[source / threadCount].command = kStop;
}

void COggAudio::Seek(int32_t source, float seconds)
{
    COggThread* w = ThreadOf(source, false);
    if (w == nullptr || source / threadCount >= w->channelCount) return;
    MutexLock lock(w->mutex);
    SOggChannel* ch = &w->channels[source / threadCount];
    // Added to the pending command, so a start that is still waiting begins at the new offset.
    ch->command |= kSeek;
    ch->startOffset = seconds;
}

// Acts on the source directly, without the worker. The worker leaves a paused source alone because
// it restarts only stopped ones.
void COggAudio::Pause(int32_t source)
{
    if (source < 0 || source >= sourceCount) return;
    ALint state = 0;
    alGetSourcei(g_Audio.sources[source], AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) alSourcePause(g_Audio.sources[source]);
}

void COggAudio::Resume(int32_t source)
{
    if (source < 0 || source >= sourceCount) return;
    ALint state = 0;
    alGetSourcei(g_Audio.sources[source], AL_SOURCE_STATE, &state);
    // Only from a pause: playing a source that already plays would start it from the beginning of
    // its queue.
    if (state == AL_PAUSED) alSourcePlay(g_Audio.sources[source]);
}

// Reads the two atomics without the lock, so around a seek they may come from different moments.
// False means the source has no decoder.
bool COggAudio::ChannelPosition(int32_t source, int32_t* consumedChunks, float* startOffset)
{
    COggThread* w = ThreadOf(source, false);
    if (w == nullptr || source / threadCount >= w->channelCount) return false;
    const SOggChannel* ch = &w->channels[source / threadCount];
    *consumedChunks = ch->consumed.load(std::memory_order_relaxed);
    *startOffset = ch->publishedStart.load(std::memory_order_relaxed);
    return true;
}

bool COggAudio::SoundInUse(const CSound* sound)
{
    for (int32_t t = 0; threads != nullptr && t < threadCount; ++t)
        if (threads[t] != nullptr && ChannelUses(threads[t], sound, 0)) return true;
    for (int32_t i = 0; i < syncUsed; ++i)
        if (syncGroups[i] != nullptr && ChannelUses(syncGroups[i], sound, 0)) return true;
    return false;
}

bool COggAudio::GroupInUse(int32_t group)
{
    for (int32_t t = 0; threads != nullptr && t < threadCount; ++t)
        if (threads[t] != nullptr && ChannelUses(threads[t], nullptr, group)) return true;
    for (int32_t i = 0; i < syncUsed; ++i)
        if (syncGroups[i] != nullptr && ChannelUses(syncGroups[i], nullptr, group)) return true;
    return false;
}

// The main thread's regular upkeep: it prints the workers' errors, releases voices whose decoder
// is done, frees destroyed streams, removes groups whose thread gave up, and passes current gains
// to the slots.
void COggAudio::Tick()
{
    for (int32_t t = 0; threads != nullptr && t < threadCount; ++t) {
        COggThread* w = threads[t];
        if (w == nullptr || !w->thread.IsRunning()) continue;
        PrintErrors(w);
        for (int32_t i = 0; i < w->channelCount; ++i) {
            SOggChannel* ch = &w->channels[i];
            // Voice numbers rise with i, so the channels after this one lie past the end too.
            if (ch->voiceChannel >= g_Audio.voiceCount) break;
            CSoundInstance* v = g_Audio.voices[ch->voiceChannel];
            if (!v->active || !v->oggVoice) continue;
            bool busy;
            {
                MutexLock lock(w->mutex);
                busy = ch->busy != 0;
            }
            if (!busy) Audio_ReleaseVoice(v);
        }
    }
    // Comes after the finished voices have been released.
    FreeDestroyedStreams();
    for (int32_t i = 0; i < syncUsed; ++i) {
        COggSyncGroup* g = syncGroups[i];
        if (g == nullptr) continue;
        PrintErrors(g);
        if (g->quit.load(std::memory_order_acquire)) {
            // Deletes g, so the loop must go on to the next group at once.
            DestroySyncGroup(i);
            continue;
        }
        // The slots mix with their sounds' current gains.
        for (int32_t k = 0; k < g->channelCount; ++k) {
            SOggChannel* ch = &g->channels[k];
            MutexLock lock(g->mutex);
            // The mixing thread reads the gain from this atomic and not from the sound, which
            // belongs to the main thread.
            if (ch->requested != nullptr) ch->gain.store(ch->requested->gain, std::memory_order_relaxed);
        }
    }
}

// Ends and joins each thread before freeing what it uses. Init calls it too, so it must also work
// when nothing has been set up.
void COggAudio::Shutdown()
{
    for (int32_t i = 0; i < syncUsed; ++i)
        if (syncGroups != nullptr && syncGroups[i] != nullptr) DestroySyncGroup(i);
    QV_FREE(syncGroups);
    syncGroups = nullptr;
    syncCapacity = syncUsed = 0;
    if (threads != nullptr) {
        for (int32_t t = 0; t < threadCount; ++t) {
            COggThread* w = threads[t];
            if (w == nullptr) continue;
            StopWorker(w);
            // The last chance to show errors the thread wrote while ending.
            PrintErrors(w);
            FreeWorkerChannels(w);
            delete w;
        }
        QV_FREE(threads);
        threads = nullptr;
    }
    debugGroup = 0;
}

// Stops the sync groups itself but only waits for the voices, whose stop has to be requested
// elsewhere. It gives up after one second, so a return does not prove that everything is quiet.
void COggAudio::StopAndWait()
{
    for (int32_t i = 0; i < syncUsed; ++i)
        if (syncGroups[i] != nullptr) StopSyncGroup(i);
    const int64_t deadline = Timing_Time() + 1000000;
    for (;;) {
        bool busy = false;
        for (int32_t t = 0; threads != nullptr && t < threadCount && !busy; ++t) {
            COggThread* w = threads[t];
            if (w == nullptr || !w->thread.IsRunning()) continue;
            MutexLock lock(w->mutex);
            for (int32_t i = 0; i < w->channelCount && !busy; ++i) busy = w->channels[i].busy != 0;
        }
        for (int32_t g = 0; g < syncUsed && !busy; ++g) {
            COggSyncGroup* group = syncGroups[g];
            if (group == nullptr || !group->thread.IsRunning()) continue;
            ALint state = 0;
            alGetSourcei(group->source, AL_SOURCE_STATE, &state);
            // A stopped group keeps its slots busy, so the state of its source is looked at
            // instead of the flags.
            busy = state == AL_PLAYING || state == AL_PAUSED;
        }
        if (!busy || Timing_Time() > deadline) return;
        // The lock is already released here; holding it while sleeping would keep the worker from
        // clearing the flags being waited for.
        Timing_Sleep(1000);
    }
}

// ---- sync groups ----

COggSyncGroup* COggAudio::Group(int32_t id)
{
    return id >= 0 && id < syncUsed && syncGroups != nullptr ? syncGroups[id] : nullptr;
}

int32_t COggAudio::CreateSyncGroup(bool looping)
{
    // The lowest free id is taken, so the id of a destroyed group can come back for a new one.
    int32_t id = 0;
    while (id < syncUsed && syncGroups[id] != nullptr) ++id;
    if (id == syncUsed) {
        if (syncUsed == syncCapacity) {
            syncCapacity += 8;
            syncGroups = static_cast<COggSyncGroup**>(
                QV_REALLOC(syncGroups, sizeof(COggSyncGroup*) * static_cast<size_t>(syncCapacity)));
        }
        ++syncUsed;
    }
    auto* g = new COggSyncGroup;
    syncGroups[id] = g;
    g->id = id;
    g->firstSource = id;
    g->looping = looping;
    const int32_t slots = channelTotal / threadCount;
    g->channelCount = slots > 0 ? slots : kSyncSlots;
    g->channels = new SOggChannel[static_cast<size_t>(g->channelCount)];
    for (int32_t i = 0; i < g->channelCount; ++i) MakeChannel(&g->channels[i], 0, -1);
    g->snapshot = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(g->channelCount), true));
    g->mixRaw = static_cast<uint8_t*>(QV_ALLOC(2 * kOggChunkBytes + 127, true));
    // Rounds up to a multiple of 128; the 127 spare bytes of the allocation make room for it.
    // Address 0x1005 becomes 0x1080.
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(g->mixRaw) + 127) & ~uintptr_t{127});
    g->mix[0] = reinterpret_cast<int16_t*>(aligned);
    g->mix[1] = reinterpret_cast<int16_t*>(aligned + kOggChunkBytes);
    alGenBuffers(2, g->buffers);
    alGenSources(1, &g->source);
    // Silent until StartGroup raises the gain.
    alSourcef(g->source, AL_GAIN, 0.0f);
    alSourcei(g->source, AL_DISTANCE_MODEL, 0);
    alSourcei(g->source, AL_SOURCE_UNPANNED, 1);
    Audio_CheckError("Audio_CreateSyncGroup");
    if (!g->thread.Start(SyncThread, g, "Ogg Sync Thread", THREAD_PRIORITY_BELOW_NORMAL)) {
        DebugConsole->Output("Error %d creating ogg thread\n", g->thread.lastError);
        FreeGroupResources(g);
        g->quit.store(true, std::memory_order_release);
        return id;
    }
    g->started = true;
    return id;
}

void COggAudio::DestroySyncGroup(int32_t id)
{
    COggSyncGroup* g = Group(id);
    if (g == nullptr) return;
    // Joined first, because the thread uses everything that is freed below.
    StopWorker(g);
    PrintErrors(g);
    FreeGroupResources(g);
    delete g;
    syncGroups[id] = nullptr;
    if (debugGroup == id) debugGroup = -1;
}

// Gives the slot number, or -1 when the sound cannot be used. The slot's stream is opened by the
// next start, so a sound added while the group plays is not heard until then.
int32_t COggAudio::PlayInSyncGroup(int32_t id, int32_t soundId)
{
    CSound* sound = Audio_GetSound(soundId);
    if (sound == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!Audio_IsOgg(sound)) {
        DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return -1;
    }
    if (Group(id) == nullptr) return -1;
    if (sound->streamed) Audio_ResolveStreamPath(sound);
    return PlaySound(-1, sound, false, 0.0f, 1, id);
}

void COggAudio::StartSyncGroup(int32_t id)
{
    COggSyncGroup* g = Group(id);
    // A group to which no sound was ever added has nothing to start.
    if (g == nullptr || g->slotCounter == 0) return;
    MutexLock lock(g->mutex);
    g->playRequested = true;
    g->playing.store(true, std::memory_order_relaxed);
}

void COggAudio::StopSyncGroup(int32_t id)
{
    COggSyncGroup* g = Group(id);
    if (g == nullptr) return;
    MutexLock lock(g->mutex);
    g->stopRequested = true;
    g->playing.store(false, std::memory_order_relaxed);
}

void COggAudio::PauseSyncGroup(int32_t id)
{
    COggSyncGroup* g = Group(id);
    if (g == nullptr) return;
    MutexLock lock(g->mutex);
    g->pauseRequested = true;
}

void COggAudio::ResumeSyncGroup(int32_t id)
{
    COggSyncGroup* g = Group(id);
    if (g == nullptr) return;
    MutexLock lock(g->mutex);
    g->resumeRequested = true;
}

// Tells the last request, so it stays true while the group is paused.
bool COggAudio::SyncGroupIsPlaying(int32_t id)
{
    COggSyncGroup* g = Group(id);
    return g != nullptr && g->playing.load(std::memory_order_relaxed);
}

float COggAudio::SyncGroupTrackPos(int32_t id)
{
    COggSyncGroup* g = Group(id);
    if (g == nullptr) return -1.0f;
    int32_t rate = 44100;
    CSound* first;
    {
        MutexLock lock(g->mutex);
        first = g->channelCount > 0 ? g->channels[0].requested : nullptr;
    }
    if (first != nullptr) {
        // Opens the stream on this thread to learn its rate, needed only while the sound does not
        // know it yet.
        if (first->sampleRate <= 0) COggAudio::SoundInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    // The published position, the processed buffers and the offset read between two refills.
    ALint processed = 0;
    ALfloat offset = 0.0f;
    int64_t published = 0;
    // Retries until a read falls between two refills, for at most 1000 tries with 100 microseconds
    // between them. After that the last values read are used.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint32_t serial = g->refillSerial.load(std::memory_order_acquire);
        published = g->publishedPosition.load(std::memory_order_acquire);
        if (g->source != 0) {
            alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
            alGetSourcef(g->source, AL_SAMPLE_OFFSET, &offset);
        }
        // Serial 6 before and after is a good read. 7 means a refill was running, and 6 followed
        // by 8 means one took place in between.
        if ((serial & 1u) == 0 && g->refillSerial.load(std::memory_order_acquire) == serial) break;
        Timing_Sleep(100);
    }
    const int32_t channels = first != nullptr && first->channels > 0 ? first->channels : 2;
    const double frames = static_cast<double>(published) + static_cast<double>(processed) * (kOggChunkBytes / (channels * 2)) + offset;
    return static_cast<float>(frames / rate);
}

void COggAudio::SyncGroupDebug(int32_t id) { debugGroup = id; }

int32_t COggAudio::SyncGroupFails(int32_t id)
{
    COggSyncGroup* g = Group(id);
    return g != nullptr ? g->fails.load(std::memory_order_relaxed) : -1;
}

ALuint COggAudio::ChannelSource(int32_t thread, int32_t channel)
{
    if (threads == nullptr || thread < 0 || thread >= threadCount || threads[thread] == nullptr) return 0;
    const COggThread* w = threads[thread];
    return channel >= 0 && channel < w->channelCount ? w->channels[channel].source : 0;
}

ALuint COggAudio::SyncGroupSource(int32_t id)
{
    COggSyncGroup* g = Group(id);
    return g != nullptr ? g->source : 0;
}

// ---- decoding on the main thread ----

ALuint DecompressOgg(CSound* sound)
{
    if (sound->compressedData == nullptr || sound->compressedLength <= 0) return 0;
    const char* name = sound->fileName != nullptr ? sound->fileName : "";
    DebugConsole->Output("Decoding ogg %s ...\n", name);
    // No thread is started for it; it only supplies the error text and the mutex that
    // OpenStreamCode writes through.
    COggThread errors;
    SOggChannel ch;
    ch.current = sound;
    if (const int code = OpenStreamCode(&errors, &ch)) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", code, name);
        PrintErrors(&errors);
        return 0;
    }
    const ogg_int64_t total = ov_pcm_total(&ch.file, -1);
    // Frames times bytes per frame, 2 for mono and 4 for stereo: 441000 stereo frames need 1764000
    // bytes. An unknown length gives 0 and is refused below.
    const int64_t size = total > 0 ? static_cast<int64_t>(total) * (ch.channels == 1 ? 2 : 4) : 0;
    if (size <= 0 || size > kMaxDecodedBytes) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %lld bytes for sound %s\n", static_cast<long long>(size),
                             name);
        ov_clear(&ch.file);
        return 0;
    }
    auto* block = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size), false));
    int64_t got = 0;
    while (got < size) {
        int bitstream = 0;
        // ov_read takes the length as an int, so one request is held to 1 GiB.
        const int want = size - got > 0x40000000 ? 0x40000000 : static_cast<int>(size - got);
        const long n = ov_read(&ch.file, reinterpret_cast<char*>(block + got), want, 0, 2, 1, &bitstream);
        if (n < 0) {
            DebugConsole->Output("ov_read error: %d\n", static_cast<int>(n));
            break;
        }
        if (n == 0) break;
        got += n;
    }
    ov_clear(&ch.file);
    if (got != size)
        DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int32_t>(got),
                             static_cast<int32_t>(size));
    const int32_t frame = ch.channels == 1 ? 2 : 4;
    // A decode that broke off may leave part of a frame; it is cut so that the buffer holds whole
    // frames.
    got -= got % frame;
    if (got <= 0) {
        QV_FREE(block);
        return 0;
    }
    sound->sampleRate = ch.rate;
    sound->channels = ch.channels;
    sound->totalSamples = got / frame;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, ch.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, static_cast<ALsizei>(got),
                 ch.rate);
    if (Audio_CheckError("DecompressOgg: alBufferData") != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        QV_FREE(block);
        return 0;
    }
    return buffer;
}

// Fills in rate, channels, frame count and length from the stream's headers and size, without
// decoding it for playback. When the stream cannot be opened the sound keeps its old values.
void COggAudio::SoundInfo(CSound* sound)
{
    if (sound->streamed && sound->streamPath == nullptr) {
        if (!Audio_ResolveStreamPath(sound)) {
            const std::string path = sound->fileName != nullptr ? LoadSave_BundlePathOf(sound->fileName) : std::string();
            DebugConsole->Output("can't find file for %s at %s\n", sound->fileName != nullptr ? sound->fileName : "",
                                 path.c_str());
            return;
        }
    }
    COggThread errors;
    SOggChannel ch;
    ch.current = sound;
    if (!OpenStream(&errors, &ch)) {
        PrintErrors(&errors);
        return;
    }
    const ogg_int64_t total = ov_pcm_total(&ch.file, -1);
    sound->sampleRate = ch.rate;
    sound->channels = ch.channels;
    sound->totalSamples = total > 0 ? total : 0;
    // In seconds: 441000 frames at 44100 Hz give 10. An unknown length gives 0.
    sound->length = total > 0 ? static_cast<float>(static_cast<double>(total) / ch.rate) : 0.0f;
    ov_clear(&ch.file);
}

// ---- the debug view ----

void Audio_SyncGroupDebugDraw()
{
    const KXOpenALDebugDraw& draw = g_KXOpenALDebugDraw;
    if (draw.printText == nullptr) return;
    const COggAudio& o = g_OggAudio;
    char text[256];
    const float h = draw.lineHeight;
    float y = 100;
    const int32_t id = o.debugGroup;
    COggSyncGroup* g = id >= 0 && id < o.syncUsed && o.syncGroups != nullptr ? o.syncGroups[id] : nullptr;
    if (g == nullptr) {
        std::snprintf(text, sizeof text, "Audio Sync Count %d", o.syncUsed);
        draw.printText(10, y, 0, 0xFFFFFFFFu, text);
        return;
    }
    std::snprintf(text, sizeof text, "Audio Sync Count %d Debug %d, %d channels, %d fails", o.syncUsed, id,
                  g->channelCount, g->fails.load(std::memory_order_relaxed));
    draw.printText(10, y, 0, 0xFFFFFFFFu, text);
    y += h;
    ALint queued = 0, state = 0;
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->source, AL_SOURCE_STATE, &state);
    // One bar for each queued buffer, 105 apart and 100 wide, so the second begins at 115.
    for (ALint b = 0; b < queued && draw.fillRect != nullptr; ++b) draw.fillRect(10 + 105.0f * b, y, 100, h, 0xFF00FF00u);
    y += h;
    std::snprintf(text, sizeof text, "%d buffers queued", queued);
    draw.printText(10, y, 0, 0xFFFFFFFFu, text);
    y += h;
    const uint32_t colour = state == AL_PLAYING ? 0xFFFFFFFFu : state == AL_PAUSED ? 0xFF00FFFFu : 0xFF0000FFu;
    // Both bounds are needed: slotCounter can run past the slots that exist, and slots beyond it
    // hold no sound.
    for (int32_t i = 0; i < g->channelCount && i < g->slotCounter; ++i) {
        const CSound* s;
        {
            MutexLock lock(g->mutex);
            // Copied under the lock, because PlaySound may be tested against the worker's view of
            // the same field at any time.
            s = g->channels[i].requested;
        }
        const int64_t length = g->channels[i].syncLength;
        std::snprintf(text, sizeof text, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
                      s != nullptr && s->fileName != nullptr ? s->fileName : "NULL",
                      static_cast<long long>(s != nullptr ? s->totalSamples : 0), s != nullptr ? s->channels : 0,
                      s != nullptr ? s->sampleRate : 0, static_cast<long long>(length),
                      static_cast<long long>(length > 0 ? g->publishedPosition.load() % length : 0));
        draw.printText(10, y, 0, colour, text);
        y += h;
    }
}
