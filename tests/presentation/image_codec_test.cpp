// PNG and JPEG forms of images: row order, round trips, and untrusted bytes.
#include <cstring>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "engine/image/image.h"

using engine::Image;

namespace {

// Encodes small generated images, decodes them again and compares pixels, then feeds the decoder
// broken bytes and the encoders broken images. Stripes supplies most of the pictures: red rises
// from 0 to 255 along x and green along y, so a mirrored or flipped result differs clearly. Its
// divisor is at least 1, which keeps one-pixel sides from dividing by zero. Failure is expected to
// leave an empty output.
Image Stripes(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            img.SetPixel(x, y,
                         glm::u8vec4(static_cast<uint8_t>(x * 255 / std::max(w - 1, 1)),
                                     static_cast<uint8_t>(y * 255 / std::max(h - 1, 1)), 90, 255));
        }
    }
    return img;
}

TEST(ImageCodec, PngWritesTheTopRowFirstAndRoundTrips) {
    Image img(3, 2);
    img.Fill(glm::u8vec4(255, 0, 0, 255));                             // bottom row red
    for (int x = 0; x < 3; x++) img.SetPixel(x, 1, {0, 0, 255, 128});  // top row blue, half alpha
    std::vector<uint8_t> png;
    ASSERT_TRUE(engine::EncodePng(img, png));

    // Read it the way every other program does: top row first.
    png_image raw;
    std::memset(&raw, 0, sizeof raw);
    raw.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&raw, png.data(), png.size()));
    // Reading the header fills in the file's own format, so the wanted one is set afterwards, and
    // before PNG_IMAGE_SIZE, which depends on it: 3 x 2 x 4 = 24 bytes.
    raw.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rows(PNG_IMAGE_SIZE(raw));
    ASSERT_TRUE(png_image_finish_read(&raw, nullptr, rows.data(), 0, nullptr));
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[2], 255);
    EXPECT_EQ(rows[3], 128);
    EXPECT_EQ(rows[12], 255) << "second row in the file is the bottom, red";

    Image back;
    ASSERT_TRUE(engine::DecodePng(png, back));
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, img.pixels);

    // The fast compression is as lossless.
    const Image stripes = Stripes(64, 32);
    // png still holds the first file, so this also shows that encoding replaces the old contents.
    ASSERT_TRUE(engine::EncodePng(stripes, png, nullptr, engine::PngCompression::Fast));
    ASSERT_TRUE(engine::DecodePng(png, back));
    EXPECT_EQ(back.pixels, stripes.pixels);
}

TEST(ImageCodec, JpegRoundTripKeepsRowsAndColoursClose) {
    const Image img = Stripes(64, 32);
    std::vector<uint8_t> jpg;
    ASSERT_TRUE(engine::EncodeJpeg(img, 98, jpg));
    Image back;
    ASSERT_TRUE(engine::DecodeImage(jpg, back));
    ASSERT_EQ(back.width, 64);
    ASSERT_EQ(back.height, 32);
    int worst = 0;
    for (size_t i = 0; i < img.pixels.size(); i++) {
        if (i % 4 == 3) {
            // JPEG stores no alpha, so the decoder has to supply opaque pixels.
            EXPECT_EQ(back.pixels[i], 255);
            continue;
        }
        worst = std::max(worst, std::abs(static_cast<int>(img.pixels[i]) - static_cast<int>(back.pixels[i])));
    }
    EXPECT_LE(worst, 6) << "quality 98 stays close; a flipped picture would be off by up to 255";
}

TEST(ImageCodec, BadBytesAreRefusedWithAReason) {
    const Image good = Stripes(16, 16);
    std::vector<uint8_t> png, jpg;
    ASSERT_TRUE(engine::EncodePng(good, png));
    ASSERT_TRUE(engine::EncodeJpeg(good, 90, jpg));
    std::vector<uint8_t> truncatedPng(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    std::vector<uint8_t> damagedPng = png;
    // The signature and header chunk end at byte 32, so they stay intact and the damage falls in
    // later chunks. XOR with a nonzero value changes every byte it touches.
    for (size_t i = 40; i < damagedPng.size() - 20; i += 7) damagedPng[i] ^= 0x5A;
    std::vector<uint8_t> headerOnlyJpg(jpg.begin(), jpg.begin() + 4);
    // A PNG header that claims a picture of 100000 x 100000 pixels.
    std::vector<uint8_t> hugePng = png;
    // Width and height are big-endian at bytes 16 and 20; 0x000186A0 is 100000.
    hugePng[16] = 0x00, hugePng[17] = 0x01, hugePng[18] = 0x86, hugePng[19] = 0xA0;
    hugePng[20] = 0x00, hugePng[21] = 0x01, hugePng[22] = 0x86, hugePng[23] = 0xA0;
    // The checksum covers the chunk type and 13 data bytes, 12 to 28, and is stored high byte
    // first at 29. Left stale, it could cause the refusal instead of the size.
    const uLong crc = crc32(0, hugePng.data() + 12, 17);  // a valid header: only the size is wrong
    for (int i = 0; i < 4; i++) hugePng[static_cast<size_t>(29 + i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"empty", {}},
                          {"text", {'h', 'e', 'l', 'l', 'o'}},
                          {"truncated png", truncatedPng},
                          {"damaged png", damagedPng},
                          {"huge png", hugePng},
                          {"header-only jpeg", headerOnlyJpg}};
    for (const Case& c : cases) {
        // Starts with pixels, so being empty afterwards proves the failed decode cleared it.
        Image out(2, 2);
        std::string error;
        EXPECT_FALSE(engine::DecodeImage(c.bytes, out, &error)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(ImageCodec, EncodersRefuseImagesThatDoNotHoldTogether) {
    Image wrong(4, 4);
    // A 4 x 4 RGBA image needs 64 bytes, so size and data now disagree.
    wrong.pixels.resize(10);
    std::vector<uint8_t> out{1, 2, 3};
    std::string error;
    EXPECT_FALSE(engine::EncodePng(wrong, out, &error));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(engine::EncodeJpeg(Image(), 98, out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(Image(-1, 5).empty());
    EXPECT_TRUE(Image(Image::kMaxSide + 1, 1).empty());
}

}  // namespace
