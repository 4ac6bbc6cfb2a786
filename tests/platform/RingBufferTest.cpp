#include <gtest/gtest.h>

#include "platform/RingBuffer.h"

TEST(RingBuffer, HoldsSizeMinusOne)
{
    RingBuffer ring(8);
    const char data[9] = "abcdefgh";
    EXPECT_EQ(ring.Write(data, 8), 7u);
    EXPECT_EQ(ring.GetUsed(), 7u);
    EXPECT_EQ(ring.Write(data, 1), 0u);
}
