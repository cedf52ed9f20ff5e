// A texture's pixels reach an RGBA8 texture clamped and rounded to the nearest byte, halves to
// even; a NaN becomes 0.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/render/texture.h"

namespace {

TEST(TextureBytes, ChannelsAreClampedAndRoundedHalfToEven) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        int out;
    } cases[] = {
        {0.0f, 0},     {1.0f, 255},   {0.5f, 128},  // 127.5, the one exact half, goes to the even 128
        {0.501f, 128}, {0.499f, 127}, {1.0f / 255.0f, 1}, {-0.25f, 0}, {1.75f, 255},
        {nan, 0},      {inf, 255},    {-inf, 0},          {0.2f, 51},
    };
    for (const auto& c : cases) {
        const glm::u8vec4 b = engine::Texture2D::ToBytes(glm::vec4(c.in, c.in, c.in, c.in));
        EXPECT_EQ(b, glm::u8vec4(static_cast<uint8_t>(c.out))) << c.in;
    }
    // Each channel on its own.
    EXPECT_EQ(engine::Texture2D::ToBytes(glm::vec4(0.0f, 0.25f, nan, 2.0f)), glm::u8vec4(0, 64, 0, 255));
}

}  // namespace
