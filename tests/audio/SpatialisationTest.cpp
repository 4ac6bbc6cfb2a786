// A source turned into a gain per output channel and a doppler ratio: distance models, the cone,
// panning over the speaker layouts, and doppler.
#include <gtest/gtest.h>

#include <cmath>

#include "AudioTestSupport.h"

namespace {

class Spatialisation : public LibraryTest {
protected:
    struct Result {
        float gains[kPositions];
        float doppler;
    };
    Result Calc(ALuint s, float gain = 1.0f)
    {
        Result r{};
        CalcSourceParams(Record(s), context, device, gain, r.gains, &r.doppler);
        return r;
    }
};

}  // namespace

TEST_F(Spatialisation, DistanceModelsAttenuateAsTheirFormulasSay)
{
    const ALuint s = Source();
    alSourcei(s, AL_SOURCE_UNPANNED, 1);  // every channel the volume itself
    struct Case {
        ALenum model;
        float reference, maximum, rolloff, distance, expected;
    } cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 10, 1, 0.5f, 1.0f},
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 10, 1, 4, 0.25f},
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 10, 1, 100, 0.1f},
        {AL_INVERSE_DISTANCE_CLAMPED, 5, 2, 1, 100, 1.0f},  // reference beyond maximum
        {AL_INVERSE_DISTANCE, 1, 10, 1, 100, 0.01f},
        {AL_INVERSE_DISTANCE, 0, 10, 1, 100, 1.0f},
        {AL_LINEAR_DISTANCE, 1, 11, 1, 6, 0.5f},
        {AL_LINEAR_DISTANCE, 1, 11, 1, 20, 0.0f},
        {AL_LINEAR_DISTANCE, 3, 3, 1, 20, 1.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 2, 12, 1, 1, 1.0f},
        {AL_EXPONENT_DISTANCE, 1, 10, 2, 4, 1.0f / 16},
        {AL_EXPONENT_DISTANCE_CLAMPED, 1, 2, 1, 4, 0.5f},
        {0, 1, 10, 1, 100, 1.0f},
    };
    for (const Case& c : cases) {
        alSourcei(s, AL_DISTANCE_MODEL, c.model);
        alSourcef(s, AL_REFERENCE_DISTANCE, c.reference);
        alSourcef(s, AL_MAX_DISTANCE, c.maximum);
        alSourcef(s, AL_ROLLOFF_FACTOR, c.rolloff);
        alSource3f(s, AL_POSITION, c.distance, 0, 0);
        EXPECT_NEAR(Calc(s).gains[0], c.expected, 1e-6f) << std::hex << c.model << std::dec << " d=" << c.distance;
    }
}

TEST_F(Spatialisation, StereoPanningFollowsTheSourcesPlaceAroundTheListener)
{
    const ALuint s = Source();
    alSourcei(s, AL_DISTANCE_MODEL, 0);
    struct Case {
        float x, z;
        float left, right;
    } cases[] = {
        {10, 0, 0.0f, 1.0f},                              // right: row 128, all directional
        {-10, 0, 1.0f, 0.0f},                             // left
        {0, 0, 1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f)},  // at the listener: ambient only
        {0, -10, std::cos(float(M_PI) / 4), std::sin(float(M_PI) / 4)},  // ahead, between the two
        {0.5f, 0, (1 - 0.5f) / std::sqrt(2.0f), 0.5f + (1 - 0.5f) / std::sqrt(2.0f)},  // inside the reference distance
    };
    for (const Case& c : cases) {
        alSource3f(s, AL_POSITION, c.x, 0, c.z);
        const Result r = Calc(s, 0.8f);
        EXPECT_NEAR(r.gains[0], c.left * 0.8f, 1e-5f) << c.x << "," << c.z;
        EXPECT_NEAR(r.gains[1], c.right * 0.8f, 1e-5f) << c.x << "," << c.z;
    }
}

TEST_F(Spatialisation, TheListenersPlaceAndOrientationTurnTheSource)
{
    const ALuint s = Source();
    alSourcei(s, AL_DISTANCE_MODEL, 0);
    alSource3f(s, AL_POSITION, 5, 0, 0);
    alListener3f(AL_POSITION, 10, 0, 0);  // the source is now 5 to the listener's left
    Result r = Calc(s);
    EXPECT_NEAR(r.gains[0], 1.0f, 1e-5f);
    EXPECT_NEAR(r.gains[1], 0.0f, 1e-5f);
    // Facing +x with y up: the source behind the listener, which on a stereo layout sits where
    // the back meets the left and the right speakers equally.
    const float facing[6] = {1, 0, 0, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, facing);
    r = Calc(s);
    EXPECT_NEAR(r.gains[0], r.gains[1], 1e-5f);
    // A relative source ignores the listener.
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    r = Calc(s);
    EXPECT_NEAR(r.gains[1], 1.0f, 1e-5f);
}

TEST_F(Spatialisation, AMonoDeviceHearsEverySourceAtFullVolumeAndSurroundKeepsLowFrequencyFull)
{
    Reopen(AL_FORMAT_MONO16, 48000);
    const ALuint s = Source();
    alSourcei(s, AL_DISTANCE_MODEL, 0);
    for (float x : {-10.0f, 0.0f, 3.0f}) {
        alSource3f(s, AL_POSITION, x, 0, 7);
        EXPECT_NEAR(Calc(s, 0.5f).gains[0], 0.5f, 1e-6f) << x;
    }
    Reopen(AL_FORMAT_51CHN16, 48000);
    EXPECT_EQ(device->channels, 6);
    const ALuint t = Source();
    alSourcei(t, AL_DISTANCE_MODEL, 0);
    alSource3f(t, AL_POSITION, 10, 0, 0);
    const Result r = Calc(t, 0.5f);
    EXPECT_EQ(r.gains[3], 0.5f);  // the low-frequency channel
    EXPECT_NEAR(r.gains[0] * r.gains[0] + r.gains[1] * r.gains[1] + r.gains[2] * r.gains[2] + r.gains[4] * r.gains[4] +
                    r.gains[5] * r.gains[5],
                0.25f, 1e-5f);  // the panned power adds up to the volume's
}

TEST_F(Spatialisation, PanningRowsPlaceTheirDirectionBetweenTwoSpeakers)
{
    // Stereo: straight ahead splits evenly, right and left go to one speaker each.
    EXPECT_NEAR(device->panning[0][kFrontLeft], std::cos(float(M_PI) / 4), 1e-6f);
    EXPECT_NEAR(device->panning[128][kFrontRight], 1.0f, 1e-6f);
    EXPECT_NEAR(device->panning[384][kFrontLeft], 1.0f, 1e-6f);
    for (int k = 0; k < kPanningRows; ++k) {
        const float* row = device->panning[k];
        float power = 0;
        for (int p = 0; p < kPositions; ++p) power += row[p] * row[p];
        ASSERT_NEAR(power, 1.0f, 1e-5f) << "row " << k;
    }
    Reopen(AL_FORMAT_71CHN32, 48000);
    EXPECT_EQ(device->channels, 8);
    EXPECT_EQ(device->speakerMap[6], kBackLeft);
    EXPECT_NEAR(device->panning[0][kFrontCentre], 1.0f, 1e-6f);
    EXPECT_NEAR(device->panning[256][kBackLeft], device->panning[256][kBackRight], 1e-6f);
    Reopen(0x1234, 48000);  // no layout: empty map and table
    EXPECT_EQ(device->panning[0][kFrontCentre], 0.0f);
}

TEST_F(Spatialisation, DopplerRaisesAnApproachingSourceAndLowersAReceding)
{
    const ALuint s = Source();
    alSource3f(s, AL_POSITION, 0, 0, -100);
    alSource3f(s, AL_VELOCITY, 0, 0, 34.33f);  // towards the listener
    EXPECT_NEAR(Calc(s).doppler, 343.3f / (343.3f - 34.33f), 1e-4f);
    alSource3f(s, AL_VELOCITY, 0, 0, -34.33f);
    EXPECT_NEAR(Calc(s).doppler, 343.3f / 377.63f, 1e-4f);
    alSourcef(s, AL_DOPPLER_FACTOR, 0.0f);
    EXPECT_EQ(Calc(s).doppler, 1.0f);
    // Faster than sound: held just below it rather than dividing by zero.
    alSourcef(s, AL_DOPPLER_FACTOR, 1.0f);
    alSource3f(s, AL_VELOCITY, 0, 0, 1000.0f);
    EXPECT_NEAR(Calc(s).doppler, 343.3f, 1e-2f);
}

TEST_F(Spatialisation, TheConeNarrowsTheGainBehindTheSource)
{
    const ALuint s = Source();
    alSourcei(s, AL_DISTANCE_MODEL, 0);
    alSourcei(s, AL_SOURCE_UNPANNED, 1);
    alSource3f(s, AL_POSITION, 0, 0, -10);
    alSourcef(s, AL_CONE_INNER_ANGLE, 90);
    alSourcef(s, AL_CONE_OUTER_ANGLE, 180);
    alSourcef(s, AL_CONE_OUTER_GAIN, 0.2f);
    struct Case {
        float dz;
        float expected;
    } cases[] = {
        {1, 1.0f},    // facing the listener: angle 0
        {-1, 0.2f},   // facing away: 180, the outer gain
    };
    for (const Case& c : cases) {
        alSource3f(s, AL_DIRECTION, 0, 0, c.dz);
        EXPECT_NEAR(Calc(s).gains[0], c.expected, 1e-5f) << c.dz;
    }
    alSource3f(s, AL_DIRECTION, 1, 0, 0);  // 90 degrees: the inner edge
    EXPECT_NEAR(Calc(s).gains[0], 1.0f, 1e-5f);
    // Equal angles leave nothing to fade across; the gain stays a number.
    alSourcef(s, AL_CONE_INNER_ANGLE, 0);
    alSourcef(s, AL_CONE_OUTER_ANGLE, 0);
    alSource3f(s, AL_DIRECTION, 0, 0, 1);
    EXPECT_EQ(Calc(s).gains[0], 1.0f);
    alSourcef(s, AL_MAX_GAIN, 0.5f);
    alSourcef(s, AL_MIN_GAIN, 0.4f);
    alListenerf(AL_GAIN, 0.5f);
    EXPECT_NEAR(Calc(s).gains[0], 0.25f, 1e-6f);
}
