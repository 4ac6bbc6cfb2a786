// Sources and the listener.
#include <cmath>
#include <limits>

#include "audio/al/ALInternal.h"
#include "platform/Numeric.h"

namespace {

// A float to an unsigned frame position, defined for every value (negative and NaN give 0).
uint32_t ToFrames(double v)
{
    // Written as a negated test because NaN compares false with everything: "v <= 0" would let NaN
    // through to the cast, where the result is undefined.
    if (!(v > 0)) return 0;
    // The limit is tested before the cast, since converting a double beyond the range of uint32_t
    // is undefined as well. 1e10 gives 0xFFFFFFFF, while 100.7 passes both tests and is cut to
    // 100.
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

// Both ends belong to the range. NaN fails both comparisons, so it is refused without a test of
// its own.
bool InRange(float v, float low, float high) { return v >= low && v <= high; }

// The float settings that are stored as they are given, within their range.
struct FloatSetting {
    ALenum parameter;
    // A pointer to member, so that one table row serves the setter and the getters for whichever
    // source they have found.
    float ALsource::*field;
    float low, high;
    bool asInteger;  // alGetSourcei answers it truncated
};
// As the high end of a range it leaves InRange with just the low end to test.
constexpr float kNoLimit = std::numeric_limits<float>::infinity();
// Settings that are clamped, converted or tied to the current buffer (pitch and the offsets) are
// not in here; alSourcef and the getters handle them by name.
constexpr FloatSetting kFloatSettings[] = {
    {AL_CONE_INNER_ANGLE, &ALsource::coneInnerAngle, 0, 360, true},
    {AL_CONE_OUTER_ANGLE, &ALsource::coneOuterAngle, 0, 360, true},
    {AL_GAIN, &ALsource::gain, 0, kNoLimit, false},
    {AL_MIN_GAIN, &ALsource::minGain, 0, 1, false},
    {AL_MAX_GAIN, &ALsource::maxGain, 0, 1, false},
    {AL_CONE_OUTER_GAIN, &ALsource::coneOuterGain, 0, 1, false},
    {AL_REFERENCE_DISTANCE, &ALsource::referenceDistance, 0, kNoLimit, true},
    {AL_ROLLOFF_FACTOR, &ALsource::rolloffFactor, 0, kNoLimit, true},
    {AL_MAX_DISTANCE, &ALsource::maxDistance, 0, kNoLimit, true},
    {AL_DOPPLER_FACTOR, &ALsource::dopplerFactor, 0, 1, true},
};

// Null is an ordinary answer: it tells the caller to go on with its own parameter names, not that
// an error was raised.
const FloatSetting* FindSetting(ALenum parameter)
{
    for (const FloatSetting& setting : kFloatSettings)
        if (setting.parameter == parameter) return &setting;
    return nullptr;
}

// The source of the id in the current context, or null with AL_INVALID_NAME raised.
ALsource* NamedSource(ALCcontext* c, ALuint id)
{
    // alSourcef, alSourcei and alSource3f call AL_FindSource themselves instead, because they
    // ignore an unknown id without raising an error.
    ALsource* s = AL_FindSource(c, id);
    if (s == nullptr) AL_SetError(AL_INVALID_NAME);
    return s;
}

// The source a getter reads: null, with the error raised, without a destination or for an id
// that names no source.
const ALsource* QueriedSource(const ALContextLock& lock, ALuint id, const void* destination)
{
    // Without a context the getter ends quietly and leaves the caller's value as it was.
    if (lock.Context() == nullptr) return nullptr;
    // Tested before the id, so a null destination together with an unknown id raises
    // AL_INVALID_VALUE, not AL_INVALID_NAME.
    if (destination == nullptr) {
        AL_SetError(AL_INVALID_VALUE);
        return nullptr;
    }
    return NamedSource(lock.Context(), id);
}

// Offsets are read only while the source plays or is paused.
bool HasPosition(const ALsource* s) { return (s->state == AL_PLAYING || s->state == AL_PAUSED) && s->current != nullptr; }

// Frames divided by the current buffer's rate: 22050 frames at 44100 Hz give 0.5. HasPosition has
// to come first, as it also proves that current is not null.
float SecondsPlayed(const ALsource* s)
{
    return HasPosition(s) ? static_cast<float>(s->positionFrames) / static_cast<float>(s->current->frequency) : 0.0f;
}

}  // namespace

void alGenSources(ALsizei count, ALuint* ids)
{
    // A cheap look before the lock is taken. The context can change between the two, so it is read
    // again under the lock and tested once more.
    if (g_alCurrentContext.load(std::memory_order_acquire) == nullptr) return;
    ALContextLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    // A count of 0 is fine even with null ids: the loop below then does not run.
    if (count < 0 || (count > 0 && ids == nullptr)) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    for (ALsizei i = 0; i < count; ++i) {
        // Deleted sources are used up before a new one is allocated. The source has to leave the
        // free list before AL_Append links it into the context's own list.
        ALsource* s = c->freeSources;
        if (s != nullptr) {
            // A deleted source comes back as it was, settings and state included.
            c->freeSources = s->next;
        } else {
            s = new ALsource;
            // An id is given once, when the object is made, and stays with it through deletion and
            // reuse. Code that keeps an old id may therefore find it naming a live source again.
            s->id = c->nextSourceId++;
        }
        AL_Append(c->sourceFirst, c->sourceLast, s);
        ids[i] = s->id;
    }
}

void alDeleteSources(ALsizei count, const ALuint* ids)
{
    ALContextLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr || count <= 0 || ids == nullptr) return;
    for (ALsizei i = 0; i < count; ++i) {
        ALsource* s = AL_FindSource(c, ids[i]);
        if (s == nullptr) continue;
        AL_Unlink(c->sourceFirst, c->sourceLast, s);
        // Pushed at the head, so the source deleted last is the first to be reused: after deleting
        // 3 and then 4, the next alGenSources hands out 4.
        s->next = c->freeSources;
        c->freeSources = s;
    }
}

void alSourcef(ALuint id, ALenum parameter, ALfloat value)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    ALsource* s = AL_FindSource(lock.Context(), id);
    if (s == nullptr) return;
    bool ok = value >= 0;  // every parameter refuses negative values and NaN
    if (const FloatSetting* setting = FindSetting(parameter)) {
        // The range from the table replaces the general test above. A cone angle of 400 fails it,
        // the stored angle stays, and the error is raised at the end of the function.
        if ((ok = InRange(value, setting->low, setting->high))) s->*setting->field = value;
    } else if (parameter == AL_PITCH) {
        // Zero is accepted but stored as 0.001, so the stored pitch stays above zero.
        if (ok) s->pitch = value > 0.001f ? value : 0.001f;
    } else if (parameter == AL_SEC_OFFSET) {
        // Needs a current buffer for its rate; without one nothing changes.
        if (ok && s->current != nullptr)
            s->positionFrames = ToFrames(static_cast<double>(value * static_cast<float>(s->current->frequency)));
    } else if (parameter == AL_SAMPLE_OFFSET) {
        // A fraction of a frame is dropped. Unlike the offset in seconds, this one needs no
        // current buffer, because no rate is involved.
        if (ok) s->positionFrames = ToFrames(value);
    } else if (parameter != AL_BYTE_OFFSET) {
        // Returning here keeps the value test below from running, so an unknown parameter with a
        // negative value raises AL_INVALID_ENUM alone.
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    if (!ok) AL_SetError(AL_INVALID_VALUE);
}

void alSourcei(ALuint id, ALenum parameter, ALint value)
{
    ALContextLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    ALsource* s = AL_FindSource(c, id);
    if (s == nullptr) return;
    switch (parameter) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        // Strict here, although AL_SOURCE_UNPANNED below takes every nonzero value as true.
        if (value != 0 && value != 1) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        (parameter == AL_LOOPING ? s->looping : s->relative) = static_cast<uint8_t>(value);
        return;
    case AL_BUFFER: {
        // The buffer can be exchanged only on a source that has not started or has stopped;
        // playing and paused sources refuse it and keep what they have.
        if (s->state != AL_STOPPED && s->state != AL_INITIAL) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        // An id that names no buffer detaches the current one; no error is raised for it.
        s->current = AL_FindBuffer(c, static_cast<ALuint>(value));
        s->positionFrames = 0;
        // alSourceQueueBuffers skips processedCount buffers when it looks for a new current one.
        // With the count back at 0 it starts at the head of the queue again, even if three buffers
        // there had been played.
        if (s->current == nullptr) s->processedCount = 0;
        return;
    }
    case AL_DISTANCE_MODEL: s->distanceModel = value; return;
    case AL_SOURCE_UNPANNED: s->unspatialised = value != 0; return;
    default: AL_SetError(AL_INVALID_ENUM); return;
    }
}

void alSource3f(ALuint id, ALenum parameter, ALfloat x, ALfloat y, ALfloat z)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    ALsource* s = AL_FindSource(lock.Context(), id);
    if (s == nullptr) return;
    // The parameter selects the array to write, and null stands for every other parameter, which
    // leaves one error path and one place that stores.
    float* v = parameter == AL_POSITION ? s->position
               : parameter == AL_DIRECTION ? s->direction
               : parameter == AL_VELOCITY  ? s->velocity
                                           : nullptr;
    if (v == nullptr) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void alGetSourcef(ALuint id, ALenum parameter, ALfloat* value)
{
    ALContextLock lock;
    const ALsource* s = QueriedSource(lock, id, value);
    if (s == nullptr) return;
    // AL_GAIN has a table row too, but its own case in the switch is met first; the table answers
    // through the default case.
    const FloatSetting* setting = FindSetting(parameter);
    switch (parameter) {
    case AL_GAIN: *value = s->appliedGain; break;  // the gain the last block was mixed at
    case AL_PITCH: *value = s->pitch; break;
    case AL_SEC_OFFSET: *value = SecondsPlayed(s); break;
    case AL_SAMPLE_OFFSET: *value = HasPosition(s) ? static_cast<float>(s->positionFrames) : 0.0f; break;
    case AL_BYTE_OFFSET: *value = 0.0f; break;
    default:
        if (setting != nullptr) *value = s->*setting->field;
        else AL_SetError(AL_INVALID_ENUM);
        break;
    }
}

void alGetSourcei(ALuint id, ALenum parameter, ALint* value)
{
    ALContextLock lock;
    const ALsource* s = QueriedSource(lock, id, value);
    if (s == nullptr) return;
    const FloatSetting* setting = FindSetting(parameter);
    // The gain settings have asInteger false, so they fall through to the switch and end in
    // AL_INVALID_ENUM there.
    if (setting != nullptr && setting->asInteger) {
        *value = Numeric_TruncToInt32(s->*setting->field);
        return;
    }
    switch (parameter) {
    // Answers whether there is a current buffer, 1 or 0, and not the buffer's id.
    case AL_BUFFER: *value = s->current != nullptr ? 1 : 0; break;
    case AL_SOURCE_STATE: *value = s->state; break;
    case AL_BUFFERS_QUEUED: *value = s->queuedCount; break;
    case AL_BUFFERS_PROCESSED: *value = s->processedCount; break;
    case AL_LOOPING: *value = s->looping; break;
    case AL_SOURCE_RELATIVE: *value = s->relative; break;
    case AL_SOURCE_TYPE: *value = s->sourceType; break;
    case AL_DISTANCE_MODEL: *value = s->distanceModel; break;
    case AL_SEC_OFFSET: *value = Numeric_TruncToInt32(SecondsPlayed(s)); break;
    default: AL_SetError(AL_INVALID_ENUM); break;
    }
}

void alSourcePlay(ALuint id)
{
    ALContextLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    ALsource* s = NamedSource(c, id);
    if (s == nullptr) return;
    // Kept before it is overwritten, because the old state decides below whether this is a resume
    // or a fresh start.
    const ALenum old = s->state;
    s->state = AL_PLAYING;
    // The mask is copied at the start, so a later alPlayMask does not reach a source already
    // playing; alSourceMask does.
    s->listenerMask = c->playMask.load(std::memory_order_relaxed);
    s->scheduledStart = g_alFrameTime.load(std::memory_order_relaxed);
    s->firstMix = 1;
    // Only a paused source goes on where it was, for example at frame 4800. Playing a source that
    // already plays restarts it from 0, and an offset set on a stopped source is reset here too.
    if (old != AL_PAUSED) {
        s->positionFrames = 0;
        s->fraction = 0;
    }
    s->delayedFrames = 0;
}

void alSourcePause(ALuint id)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    if (ALsource* s = NamedSource(lock.Context(), id)) s->state = AL_PAUSED;
}

void alSourceStop(ALuint id)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    if (ALsource* s = NamedSource(lock.Context(), id)) {
        s->state = AL_STOPPED;
        // Stopping counts the whole queue as played. With four buffers queued,
        // alSourceUnqueueBuffers will then hand back all four at once.
        s->processedCount = s->queuedCount;
    }
}

void alSourceQueueBuffers(ALuint id, ALsizei count, const ALuint* buffers)
{
    ALContextLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    ALsource* s = NamedSource(c, id);
    if (s == nullptr || count <= 0 || buffers == nullptr) return;
    for (ALsizei i = 0; i < count; ++i) {
        ALbuffer* b = AL_FindBuffer(c, buffers[i]);
        // An unknown id is passed over and the rest of the list is still queued.
        if (b == nullptr) continue;
        // The queue links live in the buffer: queued twice, the first queue would lose its tail.
        if (b->queuedOn != nullptr) {
            AL_SetError(AL_INVALID_OPERATION);
            continue;
        }
        b->queueNext = nullptr;
        b->queuePrev = s->queueLast;
        if (s->queueLast != nullptr) s->queueLast->queueNext = b;
        else s->queueFirst = b;
        s->queueLast = b;
        // Marks the buffer as taken until alSourceUnqueueBuffers clears it; the test above relies
        // on this.
        b->queuedOn = s;
        ++s->queuedCount;
    }
    // A source that ran dry keeps its played buffers at the head of the queue until they are
    // unqueued: it goes on with the first one it has not played, so a played one is never made
    // current again (unqueueing it would leave a playing source with nothing to play).
    if (s->current == nullptr) {
        ALbuffer* next = s->queueFirst;
        // With A and B played and C just added, processedCount is 2: the walk starts at A, takes
        // two steps and stops at C. The null test ends it when nothing unplayed is left.
        for (ALint i = 0; i < s->processedCount && next != nullptr; ++i) next = next->queueNext;
        s->current = next;
    }
}

void alSourceUnqueueBuffers(ALuint id, ALsizei count, ALuint* buffers)
{
    ALContextLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    ALsource* s = NamedSource(c, id);
    if (s == nullptr) return;
    // All or nothing: with two buffers processed, a request for three removes none. This is what
    // keeps unplayed buffers in the queue.
    if (count > s->processedCount || (count > 0 && buffers == nullptr)) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    for (ALsizei i = 0; i < count; ++i) {
        ALbuffer* b = s->queueFirst;
        if (b == nullptr) break;
        buffers[i] = b->id;
        s->queueFirst = b->queueNext;
        if (s->queueFirst != nullptr) s->queueFirst->queuePrev = nullptr;
        else s->queueLast = nullptr;
        b->queueNext = b->queuePrev = nullptr;
        b->queuedOn = nullptr;
        // After alSourceStop the current buffer can be among those removed. Left set, it would
        // point to a buffer outside the queue, and alSourceQueueBuffers would not choose a new
        // one.
        if (s->current == b) s->current = nullptr;
        --s->queuedCount;
        // Both counts drop together, so processedCount remains the number of played buffers at the
        // head.
        --s->processedCount;
    }
}

void alSourceMask(ALuint id, ALint mask)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    // Holds until the next alSourcePlay, which puts the context's play mask back.
    if (ALsource* s = NamedSource(lock.Context(), id)) s->listenerMask = mask;
}

void alListenerf(ALenum parameter, ALfloat value)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    if (parameter != AL_GAIN) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    // The negated form refuses NaN along with negative values.
    if (!(value >= 0)) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    lock.Context()->listener.gain = value;
}

void alListener3f(ALenum parameter, ALfloat x, ALfloat y, ALfloat z)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    ALlistener& l = lock.Context()->listener;
    float* v = parameter == AL_POSITION ? l.position : parameter == AL_VELOCITY ? l.velocity : nullptr;
    if (v == nullptr) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void alListenerfv(ALenum parameter, const ALfloat* values)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    if (values == nullptr) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    switch (parameter) {
    case AL_POSITION:
    // The called function takes an ALContextLock while this one is still held, so the lock must
    // allow the same thread to enter twice.
    case AL_VELOCITY: alListener3f(parameter, values[0], values[1], values[2]); return;
    case AL_GAIN: alListenerf(parameter, values[0]); return;
    case AL_ORIENTATION: {
        ALlistener& l = lock.Context()->listener;
        // Six values are read: 0 to 2 are the forward vector and 3 to 5 the up vector. The
        // caller's array must be that long, against three for a position and one for the gain.
        for (int i = 0; i < 3; ++i) {
            l.at[i] = values[i];
            l.up[i] = values[3 + i];
        }
        return;
    }
    default: AL_SetError(AL_INVALID_ENUM); return;
    }
}
