/*
 * Tests a byte ring from one thread at its full, empty and wrapping limits, then with a writer and
 * a reader running at once. Write and Read return the number of bytes they moved, which may be
 * less than asked, and the threaded loops advance by that count alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/RingBuffer.h"

TEST(RingBuffer, HoldsSizeMinusOneBytes)
{
    RingBuffer ring(8);
    const char data[9] = "abcdefgh";
    EXPECT_EQ(ring.Write(data, 8), 7u);
    EXPECT_EQ(ring.GetUsed(), 7u);
    EXPECT_EQ(ring.Write(data, 1), 0u) << "a full ring takes nothing";
    char out[8] = {};
    EXPECT_EQ(ring.Read(out, 8), 7u) << "a read asking for more than is there gives what is there";
    EXPECT_EQ(std::memcmp(out, "abcdefg", 7), 0);
    EXPECT_EQ(ring.Read(out, 1), 0u) << "an empty ring gives nothing";
}

TEST(RingBuffer, WrappedWriteReadsBackInOrder)
{
    RingBuffer ring(8);
    char out[8] = {};
    ASSERT_EQ(ring.Write("12345", 5), 5u);
    ASSERT_EQ(ring.Read(out, 5), 5u);
    // write index is now 5: six bytes split into 3 at the end and 3 at the start
    ASSERT_EQ(ring.Write("abcdef", 6), 6u);
    EXPECT_EQ(ring.GetUsed(), 6u);
    ASSERT_EQ(ring.Read(out, 6), 6u);
    EXPECT_EQ(std::memcmp(out, "abcdef", 6), 0);
    EXPECT_EQ(ring.GetUsed(), 0u);
}

TEST(RingBuffer, OneWriterOneReaderKeepEveryByteInOrder)
{
    // A ring of 61 holds 60 bytes and shares no factor with the chunk sizes 17 and 23, so the wrap
    // point moves through the chunks.
    RingBuffer ring(61);
    constexpr int kTotal = 200000;
    std::thread writer([&] {
        int next = 0;
        while (next < kTotal) {
            uint8_t chunk[17];
            int n = 0;
            // Each value follows from its place in the whole sequence, so a lost or repeated byte
            // upsets the ones after it.
            for (; n < 17 && next + n < kTotal; ++n) chunk[n] = static_cast<uint8_t>((next + n) * 7);
            uint32_t taken = ring.Write(chunk, static_cast<uint32_t>(n));
            // Bytes that were not taken are built again on the next pass.
            next += static_cast<int>(taken);
            if (taken == 0) std::this_thread::yield();
        }
    });
    int got = 0;
    bool inOrder = true;
    while (got < kTotal) {
        uint8_t chunk[23];
        uint32_t n = ring.Read(chunk, sizeof chunk);
        for (uint32_t i = 0; i < n; ++i) inOrder &= chunk[i] == static_cast<uint8_t>((got + static_cast<int>(i)) * 7);
        got += static_cast<int>(n);
        if (n == 0) std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.GetUsed(), 0u);
}
