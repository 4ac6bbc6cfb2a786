// The silent device: mixes on its own timer-paced thread and throws the samples away, so that
// sources still advance and finish where no output device opens.
#include "audio/al/ALInternal.h"
#include "platform/MemoryManager.h"
#include "platform/Timing.h"

namespace {

int NullThread(Thread* thread)
{
    auto* device = static_cast<ALCdevice_null*>(thread->argument);
    const size_t bytes = static_cast<size_t>(device->updateSize) * static_cast<size_t>(device->channels) *
                         static_cast<size_t>(AL_FormatBytes(device->format));
    // At least one byte is requested even if the size works out as zero. The block belongs to the
    // device, whose destructor frees it.
    device->block = QV_ALLOC(bytes > 0 ? bytes : 1, true);
    AL_RunSilentMixer(device, thread, device->block);
    return 0;
}

}  // namespace

// Elapsed microseconds are turned into frames owed, and whole updates are mixed as they fall due.
// At 48000 Hz with updates of 1600, 34000 microseconds give 1632 frames, so one block is mixed.
void AL_RunSilentMixer(ALCdevice_struct* device, Thread* thread, void* block)
{
    const int64_t frequency = device->frequency > 0 ? device->frequency : 48000;
    const int64_t update = device->updateSize > 0 ? device->updateSize : 1600;
    int64_t base = Timing_Time();
    while (!thread->QuitRequested()) {
        int64_t available = (Timing_Time() - base) * frequency / 1000000;
        if (available < update) {
            Thread::Sleep(1);
            continue;
        }
        while (available >= update && !thread->QuitRequested()) {
            AL_MixBlock(device, block, static_cast<uint32_t>(update));
            available -= update;
            // The base moves by the length of the block, not to the present, so leftover time
            // counts towards the next one: here 33333 of the 34000 microseconds are used up.
            base += static_cast<int64_t>(static_cast<uint64_t>(update) * 1000000u / static_cast<uint64_t>(frequency));
        }
    }
}

ALCdevice_null::~ALCdevice_null()
{
    // The thread mixes into the block until it exits, so the wait must come before the free.
    // StopPlayback is what asks it to quit.
    thread.WaitForExit();
    QV_FREE(block);
}

void ALCdevice_null::StartPlayback() { thread.Start(NullThread, this, "ALCdevice_null thread", THREAD_PRIORITY_NORMAL); }

void ALCdevice_null::StopPlayback() { AL_RequestQuit(&thread); }
