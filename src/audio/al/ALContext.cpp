// The library-wide state, errors, contexts, buffers and the alc functions.
#include <cstdlib>
#include <cstring>

#include "audio/al/ALInternal.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "vm/InterpreterSupport.h"

// Holds the state the whole library shares, and implements its contexts, buffers and device calls.
// Calls that touch buffers lock the current context through ALContextLock, walk its linked lists
// to find an id, and report failure in one process-wide error slot that alGetError reads and
// clears. Mixers reach the same context through AL_LockContextForMixer, whose gate
// alcDestroyContext also takes. A playback device is started when it is opened and recorded so
// that its thread can be stopped at exit. The usual order is open device, create context, make it
// current, then destroy the context before closing the device.
std::atomic<ALCcontext*> g_alCurrentContext{nullptr};
std::atomic<ALenum> g_alLastError{AL_NO_ERROR};
std::atomic<int64_t> g_alFrameTime{0};
std::atomic<int64_t> g_alLastMixTime{0};
KXOpenALDebugDraw g_KXOpenALDebugDraw;

namespace {

// Taken by a mixer while it looks the current context up and locks it, and by alcDestroyContext
// while it takes the context away, so that no mixer starts on a context being freed.
Mutex g_contextGate{"ALC gate"};

std::atomic<KXOpenALDeviceFactory> g_deviceFactory{nullptr};

const HookTable kDebugDraw("KXOpenALDebugDraw",
                           {QV_REQUIRED_HOOK(g_KXOpenALDebugDraw, printText), QV_REQUIRED_HOOK(g_KXOpenALDebugDraw, fillRect),
                            QV_REQUIRED_HOOK(g_KXOpenALDebugDraw, textWidth), QV_REQUIRED_HOOK(g_KXOpenALDebugDraw, voiceActive)});

const HookTable kPlaybackDeviceFactory("KXOpenAL_SetPlaybackDeviceFactory",
                                       {HookSlot{"factory", [] { return g_deviceFactory.load() != nullptr; },
                                                 "a test seam: the SDL device serves without it"}});

// Playback devices whose mixer threads run; their threads are stopped before the process's
// globals go at exit.
constexpr int kMaxOpenDevices = 8;
// Guards both the table and the flag below it.
Mutex g_openDevicesLock{"ALC devices"};
ALCdevice_struct* g_openDevices[kMaxOpenDevices] = {};
bool g_exitHandlerInstalled = false;

// Stops each recorded device and waits for its thread, but does not free the device. The lock is
// held throughout, so an alcCloseDevice on another thread waits in AL_ForgetOpenDevice until this
// is done.
void StopOpenDevicesAtExit()
{
    MutexLock lock(g_openDevicesLock);
    for (ALCdevice_struct*& device : g_openDevices) {
        if (device == nullptr) continue;
        device->StopPlayback();
        device->thread.WaitForExit();
        device = nullptr;
    }
}

bool IdIn(ALuint id, ALsizei count, const ALuint* ids)
{
    for (ALsizei i = 0; i < count; ++i)
        if (ids[i] == id) return true;
    return false;
}

// True when a source (a live one or one on the free list) holds the buffer as its current buffer.
bool HeldBy(const ALsource* source, const ALbuffer* buffer)
{
    // Only a playing or paused source counts. A source in another state may still point at the
    // buffer; that does not block deletion, and DetachStopped clears the pointer.
    for (; source != nullptr; source = source->next)
        if (source->current == buffer && (source->state == AL_PLAYING || source->state == AL_PAUSED)) return true;
    return false;
}

// Does not look at the source's state, so the caller must first have ruled out playing and paused
// sources with HeldBy. Without this step a source would keep a pointer to the freed buffer.
void DetachStopped(ALsource* source, const ALbuffer* buffer)
{
    for (; source != nullptr; source = source->next) {
        if (source->current != buffer) continue;
        source->current = nullptr;
        source->positionFrames = 0;
        source->fraction = 0;
    }
}

// Frees the samples only when the buffer owns them; otherwise they stay with whoever supplied
// them. The buffer is not unlinked here, so the caller takes it off its list or discards the whole
// list.
void FreeBuffer(ALbuffer* buffer)
{
    if ((buffer->flags & kBufferOwnsData) != 0) QV_FREE(const_cast<uint8_t*>(buffer->data));
    QV_FREE(buffer->name);
    delete buffer;
}

void FreeSourceList(ALsource* source)
{
    while (source != nullptr) {
        ALsource* next = source->next;
        delete source;
        source = next;
    }
}

}  // namespace

// ---- formats ----

int AL_FormatChannels(ALenum format)
{
    // Zero means an unknown format, so code that divides by a frame size has to filter the format
    // first, as alBufferData does with AL_IsBufferFormat.
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_MONO_DOUBLE_EXT: return 1;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 2;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: case 0x10004: case 0x10005: return 4;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return 6;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return 7;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return 8;
    default: return 0;
    }
}

int AL_FormatBytes(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case AL_FORMAT_QUAD8: case AL_FORMAT_51CHN8: case AL_FORMAT_61CHN8:
    case AL_FORMAT_71CHN8: case 0x10004: return 1;
    case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case AL_FORMAT_QUAD16: case AL_FORMAT_51CHN16: case AL_FORMAT_61CHN16:
    case AL_FORMAT_71CHN16: case 0x10005: return 2;
    case AL_FORMAT_QUAD32: case AL_FORMAT_51CHN32: case AL_FORMAT_61CHN32: case AL_FORMAT_71CHN32:
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32: return 4;
    case AL_FORMAT_MONO_DOUBLE_EXT: case AL_FORMAT_STEREO_DOUBLE_EXT: return 8;
    default: return 0;
    }
}

// Narrower than the two tables above: the multi-channel formats have sizes there but are refused
// as buffer data. Each format accepted here has a nonzero channel count and sample size.
bool AL_IsBufferFormat(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT: return true;
    default: return false;
    }
}

ALenum AL_OutputFormat(int bytesPerSample, int channels)
{
    static const ALenum kFloat[] = {AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_QUAD32, AL_FORMAT_51CHN32, AL_FORMAT_61CHN32,
                                    AL_FORMAT_71CHN32, AL_FORMAT_MONO_FLOAT32};
    static const ALenum k16[] = {AL_FORMAT_STEREO16, AL_FORMAT_QUAD16, AL_FORMAT_51CHN16, AL_FORMAT_61CHN16,
                                 AL_FORMAT_71CHN16, AL_FORMAT_MONO16};
    static const ALenum k8[] = {AL_FORMAT_STEREO8, AL_FORMAT_QUAD8, AL_FORMAT_51CHN8, AL_FORMAT_61CHN8,
                                AL_FORMAT_71CHN8, AL_FORMAT_MONO8};
    // The column picks the speaker layout and the sample size picks the row: 2 bytes and 6
    // channels give AL_FORMAT_51CHN16. A channel count not listed falls to the mono column, while
    // an unlisted sample size gives stereo float whatever the channels.
    int column = 5;
    switch (channels) {
    case 2: column = 0; break;
    case 4: column = 1; break;
    case 6: column = 2; break;
    case 7: column = 3; break;
    case 8: column = 4; break;
    default: break;
    }
    switch (bytesPerSample) {
    case 4: return kFloat[column];
    case 2: return k16[column];
    case 1: return k8[column];
    default: return AL_FORMAT_STEREO_FLOAT32;
    }
}

// ---- locking ----

ALContextLock::ALContextLock() : m_context(g_alCurrentContext.load(std::memory_order_acquire))
{
    // Without a current context nothing is locked and the error is set here, so callers test
    // Context() and simply return.
    if (m_context == nullptr) {
        AL_SetError(AL_INVALID_OPERATION);
        return;
    }
    m_context->lock.Lock();
}

// Unlocks the context remembered at construction, even if another one has become current since.
ALContextLock::~ALContextLock()
{
    if (m_context != nullptr) m_context->lock.Unlock();
}

// A non-null answer comes back locked and must be handed to AL_UnlockContextForMixer; null needs
// no unlocking. The gate is released on return, but the context's own lock stays held, and that is
// what alcDestroyContext then waits for.
ALCcontext* AL_LockContextForMixer()
{
    MutexLock gate(g_contextGate);
    ALCcontext* context = g_alCurrentContext.load(std::memory_order_acquire);
    if (context != nullptr) context->lock.Lock();
    return context;
}

void AL_UnlockContextForMixer(ALCcontext* context) { context->lock.Unlock(); }

// Searches the live sources only, not the free list. The caller must hold the context's lock while
// it searches and while it uses the result.
ALsource* AL_FindSource(ALCcontext* context, ALuint id)
{
    for (ALsource* s = context->sourceFirst; s != nullptr; s = s->next)
        if (s->id == id) return s;
    return nullptr;
}

ALbuffer* AL_FindBuffer(ALCcontext* context, ALuint id)
{
    // Id 0 stands for "no buffer" and never matches.
    if (id == 0) return nullptr;
    for (ALbuffer* b = context->bufferFirst; b != nullptr; b = b->next)
        if (b->id == id) return b;
    return nullptr;
}

// ---- errors and state ----

ALenum alGetError() { return g_alLastError.exchange(AL_NO_ERROR, std::memory_order_relaxed); }

void alDistanceModel(ALenum model)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    // The range test relies on the distance models having consecutive values; 0 is also accepted,
    // as the model without attenuation.
    if (model == 0 || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED)) {
        lock.Context()->distanceModel = model;
    } else {
        AL_SetError(AL_INVALID_VALUE);
    }
}

void alPlayMask(ALint mask)
{
    ALCcontext* context = g_alCurrentContext.load(std::memory_order_acquire);
    // Takes no lock, since the mask is a single atomic value. Without a current context the call
    // does nothing and sets no error.
    if (context != nullptr) context->playMask.store(mask, std::memory_order_relaxed);
}

void KXOpenAL_SetFrameTime(int64_t microseconds) { g_alFrameTime.store(microseconds, std::memory_order_relaxed); }
int64_t KXOpenAL_GetLastMixTime() { return g_alLastMixTime.load(std::memory_order_relaxed); }
void KXOpenAL_SetLastMixTime(int64_t microseconds) { g_alLastMixTime.store(microseconds, std::memory_order_relaxed); }
void KXOpenAL_SetPlaybackDeviceFactory(KXOpenALDeviceFactory factory) { g_deviceFactory.store(factory); }

// ---- buffers ----

void alGenBuffers(ALsizei count, ALuint* ids)
{
    ALContextLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    if (count < 0 || (count > 0 && ids == nullptr)) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    for (ALsizei i = 0; i < count; ++i) {
        ALbuffer* b = new ALbuffer;
        // The counter only moves up here, so deleting a buffer does not hand its id to the next
        // one made.
        b->id = c->nextBufferId++;
        AL_Append(c->bufferFirst, c->bufferLast, b);
        ids[i] = b->id;
    }
}

void alDeleteBuffers(ALsizei count, const ALuint* ids)
{
    ALContextLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr || count <= 0 || ids == nullptr) return;
    // Walks the buffers rather than the ids, so repeated and unknown ids do no harm: {3, 3, 9}
    // with only buffer 3 present deletes it once and sets no error. A buffer still in use sets the
    // error, but the others in the list are deleted all the same.
    for (ALbuffer* b = c->bufferFirst; b != nullptr;) {
        ALbuffer* next = b->next;
        if (IdIn(b->id, count, ids)) {
            // A buffer a source plays or has queued stays: the mixer would read freed memory.
            if (b->queuedOn != nullptr || HeldBy(c->sourceFirst, b) || HeldBy(c->freeSources, b)) {
                AL_SetError(AL_INVALID_OPERATION);
            } else {
                // Sources on the free list can still point at the buffer too, so both lists are
                // cleared before it is freed.
                DetachStopped(c->sourceFirst, b);
                DetachStopped(c->freeSources, b);
                AL_Unlink(c->bufferFirst, c->bufferLast, b);
                FreeBuffer(b);
            }
        }
        b = next;
    }
}

ALboolean alIsBuffer(ALuint id)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return AL_FALSE;
    return AL_FindBuffer(lock.Context(), id) != nullptr ? AL_TRUE : AL_FALSE;
}

void alBufferData(ALuint id, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    // This also catches the -1 that Audio_CreatePCMBuffer passes for oversized data.
    if (size < 1) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    if (!AL_IsBufferFormat(format)) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    // The format check above keeps this from being zero. For 16-bit stereo it is 2 * 2 = 4, so 12
    // bytes make 3 frames and 10 bytes are refused.
    const int frameBytes = AL_FormatChannels(format) * AL_FormatBytes(format);
    // A rate below 1 Hz would never advance (or divide by zero); no data cannot be mixed.
    if (size % frameBytes != 0 || frequency < 1 || data == nullptr) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    ALbuffer* b = AL_FindBuffer(lock.Context(), id);
    if (b == nullptr) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    // Samples the buffer owned are freed before the new pointer replaces them. The new ones count
    // as borrowed until alBufferOwnData is called again.
    if ((b->flags & kBufferOwnsData) != 0) {
        QV_FREE(const_cast<uint8_t*>(b->data));
        b->flags &= ~kBufferOwnsData;
    }
    // Only the pointer is kept, so the caller's samples must stay in place for as long as the
    // buffer refers to them.
    b->data = static_cast<const uint8_t*>(data);
    b->size = static_cast<uint32_t>(size);
    b->format = format;
    b->frequency = static_cast<uint32_t>(frequency);
    b->length = static_cast<uint32_t>(size / frameBytes);
}

void alGetBufferi(ALuint id, ALenum parameter, ALint* value)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    if (value == nullptr) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    const ALbuffer* b = AL_FindBuffer(lock.Context(), id);
    if (b == nullptr) {
        AL_SetError(AL_INVALID_NAME);
        return;
    }
    switch (parameter) {
    case AL_FREQUENCY: *value = static_cast<ALint>(b->frequency); break;
    case AL_BITS: *value = 8 * AL_FormatBytes(b->format); break;
    case AL_CHANNELS: *value = AL_FormatChannels(b->format); break;
    case AL_SIZE: *value = static_cast<ALint>(b->size); break;
    // An unsupported parameter leaves the caller's value untouched.
    default: AL_SetError(AL_INVALID_ENUM); break;
    }
}

// Hands the samples over to the buffer, which later releases them with QV_FREE, so they must come
// from the matching allocator. Call it after alBufferData, which drops the ownership mark when it
// replaces data. An unknown id is ignored without an error.
void alBufferOwnData(ALuint id)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    if (ALbuffer* b = AL_FindBuffer(lock.Context(), id)) b->flags |= kBufferOwnsData;
}

void alBufferName(ALuint id, const char* text)
{
    ALContextLock lock;
    if (lock.Context() == nullptr) return;
    ALbuffer* b = AL_FindBuffer(lock.Context(), id);
    if (b == nullptr) return;
    // The copy is made before the old name is freed, so the text may be the buffer's present name.
    char* copy = String_Duplicate(text != nullptr ? text : "");
    QV_FREE(b->name);
    b->name = copy;
}

// ---- devices ----

ALCdevice_struct::ALCdevice_struct() = default;
ALCdevice_struct::~ALCdevice_struct() = default;
// These defaults do nothing and set no error, so a device type supplies only the playback or
// capture steps it needs.
void ALCdevice_struct::OpenPlayback(const char*) {}
void ALCdevice_struct::ClosePlayback() {}
void ALCdevice_struct::ResetPlayback() {}
void ALCdevice_struct::StartPlayback() {}
void ALCdevice_struct::StopPlayback() {}
void ALCdevice_struct::OpenCapture(uint32_t, uint32_t) {}
void ALCdevice_struct::CloseCapture() {}
void ALCdevice_struct::StartCapture() {}
void ALCdevice_struct::StopCapture() {}
void ALCdevice_struct::CaptureSamples(void*, int32_t) {}
int32_t ALCdevice_struct::AvailableSamples() { return 0; }

// Only asks the thread to end; waiting for it is left to the caller. The flag is set under
// termMutex, so a thread holding that mutex does not see this call change it midway.
void AL_RequestQuit(Thread* thread)
{
    thread->termMutex.Lock();
    thread->quit.store(true, std::memory_order_release);
    thread->termMutex.Unlock();
}

void AL_RegisterOpenDevice(ALCdevice_struct* device)
{
    MutexLock lock(g_openDevicesLock);
    // The handler is registered once, with the first device. Exit handlers run in reverse order
    // with the destructors of globals, so it runs before the globals that were constructed earlier
    // are destroyed.
    if (!g_exitHandlerInstalled) {
        g_exitHandlerInstalled = true;
        std::atexit(StopOpenDevicesAtExit);
    }
    for (ALCdevice_struct*& slot : g_openDevices) {
        if (slot == nullptr) {
            slot = device;
            return;
        }
    }
}

void AL_ForgetOpenDevice(ALCdevice_struct* device)
{
    MutexLock lock(g_openDevicesLock);
    for (ALCdevice_struct*& slot : g_openDevices)
        if (slot == device) slot = nullptr;
}

namespace {

// OpenPlayback, the speaker set-up, ResetPlayback and StartPlayback; false when a step left an
// error (each step's error is read and cleared).
bool StartOutput(ALCdevice_struct* device, bool checked)
{
    device->OpenPlayback(nullptr);
    // The error is read on the left of the && so that it is cleared even when checked is false. In
    // that case every step runs, whatever the earlier ones reported.
    if (alGetError() != AL_NO_ERROR && checked) return false;
    InitPanning(device);
    if (alGetError() != AL_NO_ERROR && checked) return false;
    device->ResetPlayback();
    if (alGetError() != AL_NO_ERROR && checked) return false;
    device->StartPlayback();
    if (alGetError() != AL_NO_ERROR && checked) return false;
    return true;
}

}  // namespace

ALCdevice* alcOpenDevice(const ALCchar*)
{
    // Loaded once, so that the test and the call below use the same factory even if it is replaced
    // meanwhile.
    const KXOpenALDeviceFactory factory = g_deviceFactory.load();
    ALCdevice_struct* device = factory != nullptr ? factory() : AL_CreateSdlPlaybackDevice();
    if (device == nullptr || !StartOutput(device, true)) {
        if (device != nullptr) {
            device->StopPlayback();
            delete device;
        }
        OutputConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
        // The dummy device is started unchecked, so the caller still gets a device when no audio
        // output can be opened.
        device = new ALCdevice_null;
        StartOutput(device, false);
    }
    AL_RegisterOpenDevice(device);
    return device;
}

ALCboolean alcCloseDevice(ALCdevice* device)
{
    if (device == nullptr) return AL_FALSE;
    // Taken out of the table first, so that the exit handler cannot reach a device that is about
    // to be deleted.
    AL_ForgetOpenDevice(device);
    device->StopPlayback();
    device->ClosePlayback();
    delete device;
    return AL_TRUE;
}

// The attribute list is ignored, and the new context is not current until alcMakeContextCurrent is
// called.
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint*)
{
    ALCcontext* context = new ALCcontext;
    context->device = device;
    return context;
}

void alcDestroyContext(ALCcontext* context)
{
    if (context == nullptr) return;
    {
        // No mixer starts on it from here, and a block that began on it ends before it goes.
        MutexLock gate(g_contextGate);
        ALCcontext* expected = context;
        // Clears the current context only if it is this one, so destroying another context leaves
        // the current one in place. The exchange may write to its first argument, hence the local
        // copy.
        g_alCurrentContext.compare_exchange_strong(expected, nullptr);
        context->lock.Lock();
        context->lock.Unlock();
    }
    FreeSourceList(context->sourceFirst);
    FreeSourceList(context->freeSources);
    // The context owns its buffers, including any never deleted by the caller. Borrowed samples
    // are left alone by FreeBuffer.
    for (ALbuffer* b = context->bufferFirst; b != nullptr;) {
        ALbuffer* next = b->next;
        FreeBuffer(b);
        b = next;
    }
    delete context;
}

ALCboolean alcMakeContextCurrent(ALCcontext* context)
{
    // Only swaps the pointer; null leaves no context current. A mixer that has already locked the
    // former context finishes its work on it.
    g_alCurrentContext.store(context, std::memory_order_release);
    return AL_TRUE;
}

ALCcontext* alcGetCurrentContext() { return g_alCurrentContext.load(std::memory_order_acquire); }

ALCdevice* alcGetContextsDevice(ALCcontext* context) { return context != nullptr ? context->device : nullptr; }

// Unlike alGetError, this reads the device's own error and does not clear it.
ALCenum alcGetError(ALCdevice* device) { return device != nullptr ? device->error : 0; }

const ALCchar* alcGetString(ALCdevice* device, ALCenum parameter)
{
    switch (parameter) {
    case ALC_DEVICE_SPECIFIER: return device != nullptr ? "KXOpenAL Device" : nullptr;
    case ALC_CAPTURE_DEVICE_SPECIFIER:
        // A null device asks for the list of capture devices; naming one particular device is not
        // supported.
        if (device == nullptr) return CaptureDevices_Enumerate();
        DebugConsole->Output("KXOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    default: return nullptr;
    }
}

void alcGetIntegerv(ALCdevice* device, ALCenum parameter, ALCsizei size, ALCint* values)
{
    // The only supported query is the number of captured samples waiting. Anything else is logged
    // and leaves the values unwritten.
    if (parameter == ALC_CAPTURE_SAMPLES) {
        if (values != nullptr && size > 0 && device != nullptr) values[0] = device->AvailableSamples();
        return;
    }
    DebugConsole->Output("KXOpenAl alcGetIntegerv currently does not support parameter %d\n", parameter);
}

// Only the name is used; the rate, format and buffer size asked for are ignored here.
ALCdevice* alcCaptureOpenDevice(const ALCchar* name, ALCuint, ALCenum, ALCsizei) { return CaptureDevices_Open(name); }

// Counterpart of alcCloseDevice for capture: it runs the capture steps instead of the playback
// ones, stopping before closing, and then deletes the device.
ALCboolean alcCaptureCloseDevice(ALCdevice* device)
{
    if (device == nullptr) return AL_FALSE;
    device->StopCapture();
    device->CloseCapture();
    delete device;
    return AL_TRUE;
}

void alcCaptureStart(ALCdevice* device)
{
    if (device != nullptr) device->StartCapture();
}

void alcCaptureStop(ALCdevice* device)
{
    if (device != nullptr) device->StopCapture();
}

void alcCaptureSamples(ALCdevice* device, ALCvoid* destination, ALCsizei samples)
{
    // A null pointer or a count below 1 drops the request silently, with the destination
    // unchanged.
    if (device != nullptr && destination != nullptr && samples > 0) device->CaptureSamples(destination, samples);
}
