// The library's on-screen view of its sources: one line per source with its buffers and position.
#include <cstdio>

#include "audio/al/ALInternal.h"
#include "platform/Numeric.h"

namespace {

// Each text goes out with 0x0FF00000u as the first of printText's two colour arguments. The buffer
// ids in the queue boxes call printText directly because they pass 0 there instead.
void Print(float x, float y, uint32_t colour, const char* text)
{
    g_KXOpenALDebugDraw.printText(x, y, 0x0FF00000u, colour, text);
}

}  // namespace

void KXOpenAL_DrawDebug()
{
    const KXOpenALDebugDraw& draw = g_KXOpenALDebugDraw;
    if (draw.printText == nullptr || draw.textWidth == nullptr) return;
    // This lock-free look spares the lock when no context is current. The context can go away
    // before the lock is taken, so it is fetched and tested again below.
    if (g_alCurrentContext.load(std::memory_order_acquire) == nullptr) return;
    ALContextLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    // Columns are spaced by measured text, so they follow the width of whatever font the host
    // draws with.
    const float w3 = draw.textWidth("MMM"), w5 = draw.textWidth("MMMMM"), w8 = draw.textWidth("MMMMMMMM");
    const float h = draw.lineHeight;
    Print(10, 100, 0xFFFFFFFFu, "Audio Debug!");
    Print(10, 100 + h, 0xFFFFFFFFu, "Active Sources");
    float y = 100 + 2 * h;
    char text[64];
    for (const ALsource* s = c->sourceFirst; s != nullptr; s = s->next) {
        uint32_t colour;
        switch (s->state) {
        case AL_PLAYING: colour = 0xFFFFFFFFu; break;
        case AL_PAUSED: colour = 0xFF00FFFFu; break;
        case AL_STOPPED: colour = 0xFF0000FFu; break;
        // A source in another state gets no line, and because y is not advanced either, no gap is
        // left for it.
        default: continue;
        }
        // Source ids run one ahead of the voice index: source 1 asks about voice 0. Without a
        // voiceActive callback the source shows -1 and "none".
        const bool inUse = s->current != nullptr && draw.voiceActive != nullptr && draw.voiceActive(static_cast<int>(s->id) - 1);
        std::snprintf(text, sizeof text, "%d", s->id);
        Print(10, y, colour, text);
        std::snprintf(text, sizeof text, "%d", inUse ? static_cast<int>(s->current->id) : -1);
        Print(10 + w3, y, colour, text);
        std::snprintf(text, sizeof text, "%d", s->processedCount);
        Print(10 + 2 * w3, y, colour, text);
        std::snprintf(text, sizeof text, "%d", s->queuedCount);
        Print(10 + 3 * w3, y, colour, text);
        // The gain is shown as an integer scaled by 65536, so 1.0 prints 65536 and 0.5 prints
        // 32768.
        std::snprintf(text, sizeof text, "%d", Numeric_TruncToInt32(s->appliedGain * 65536.0f));
        Print(10 + 4 * w3, y, colour, text);
        std::snprintf(text, sizeof text, "%-10s", inUse ? (s->current->name != nullptr ? s->current->name : "test") : "none");
        Print(10 + 4 * w3 + w5, y, colour, text);
        std::snprintf(text, sizeof text, "%08x", s->positionFrames);
        Print(10 + 4 * w3 + w5 + 2 * w8, y, colour, text);
        float x = 10 + 4 * w3 + w5 + 3 * w8;
        // Boxes are 100 wide and start 105 apart, which leaves a gap of 5 between queued buffers.
        for (const ALbuffer* b = s->queueFirst; b != nullptr; b = b->queueNext, x += 105) {
            if (draw.fillRect != nullptr) draw.fillRect(x, y, 100, h, colour);
            std::snprintf(text, sizeof text, "%d", b->id);
            g_KXOpenALDebugDraw.printText(x + 40, y, 0, 0xFFFF0000u, text);
            // The bar marks progress through the box: frame 250 of a buffer of length 1000 lands
            // at x + 25. Testing the length first avoids a division by zero, and drawing it after
            // the box keeps it on top.
            if (b == s->current && b->length > 0 && draw.fillRect != nullptr)
                draw.fillRect(x + static_cast<float>(s->positionFrames) * 100.0f / static_cast<float>(b->length), y, 1, h,
                              0xFFFF0000u);
        }
        y += h;
    }
}
