// parse_soundtrack over a table of small WAV images, well-formed and damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"

namespace {

using bytes = std::vector<unsigned char>;

// Appends the lowest byte first, as RIFF stores numbers, whatever the host's own byte order:
// 44100, which is 0xAC44, becomes 44 AC 00 00.
void put32(bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}

void put16(bytes& b, uint16_t v)
{
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}

// One chunk: identifier, the length its header claims, and its body (padded to even like a real file
// unless the body itself is cut short).
bytes chunk(const char* id, const bytes& body, long claimed = -1, bool pad = true)
{
    bytes b(id, id + 4);
    // A negative claimed length means the header tells the truth. Any other value is written as it
    // stands, so a header can promise more bytes than follow it.
    put32(b, claimed >= 0 ? (uint32_t)claimed : (uint32_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    // The padding byte is not counted in the length field: a 3-byte body is announced as 3 but
    // takes up 12 bytes with its header, and a reader must step over the extra byte to find the
    // next chunk.
    if (pad && (body.size() & 1)) b.push_back(0);
    return b;
}

// Builds a fmt body in field order: tag, channels, rate, bytes per second, bytes per frame, bits.
// For 44100 Hz, 2 channels and 16 bits the two derived fields are 176400 and 4.
bytes fmt(int tag, int channels, int rate, int bits, int length = 16)
{
    bytes b;
    put16(b, (uint16_t)tag);
    put16(b, (uint16_t)channels);
    put32(b, (uint32_t)rate);
    put32(b, (uint32_t)(rate * channels * bits / 8));
    put16(b, (uint16_t)(channels * bits / 8));
    put16(b, (uint16_t)bits);
    // The six fields fill 16 bytes, so a length of 14 cuts off the bits field and 18 appends two
    // zero bytes.
    b.resize(length, 0);
    return b;
}

// Samples 1, 2, 3, ... as 16-bit little-endian, plus odd trailing bytes if asked.
bytes samples(int count, int extra_bytes = 0)
{
    bytes b;
    for (int i = 0; i < count; i++) put16(b, (uint16_t)(i + 1));
    for (int i = 0; i < extra_bytes; i++) b.push_back(0x7f);
    return b;
}

// The size field covers the WAVE tag and the chunks but not the first 8 bytes, hence body plus 4.
// The first chunk header therefore sits at offset 12, which the truncation test relies on.
bytes riff(const std::vector<bytes>& chunks)
{
    bytes body;
    for (const bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    bytes b = {'R', 'I', 'F', 'F'};
    put32(b, (uint32_t)(body.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The channels and rate are compared after failures too, while frames counts only when result is
// 0; failing rows just carry a 0 there.
struct image_case {
    const char* name;
    bytes image;
    int result;      // 0 success, 1 failure
    int frames;      // music_frames after success
    int channels;    // music_channels afterwards
    int rate;        // music_rate afterwards
};

// Frames follow from the sample count divided by the channels: 8 samples are 4 stereo frames, 5
// samples are 5 mono frames. Rows where no usable fmt is read expect 2 and 44100, the values the
// test sets beforehand.
std::vector<image_case> cases()
{
    const bytes stereo = fmt(1, 2, 44100, 16), mono = fmt(1, 1, 22050, 16);
    std::vector<image_case> c;
    c.push_back({"plain stereo", riff({chunk("fmt ", stereo), chunk("data", samples(8))}), 0, 4, 2, 44100});
    c.push_back({"mono", riff({chunk("fmt ", mono), chunk("data", samples(5))}), 0, 5, 1, 22050});
    c.push_back({"smpl and JUNK are skipped",
                 riff({chunk("fmt ", stereo), chunk("smpl", bytes(36, 9)), chunk("JUNK", bytes(28, 0)),
                       chunk("data", samples(6))}),
                 0, 3, 2, 44100});
    c.push_back({"odd chunk lengths are padded to even",
                 riff({chunk("LIST", bytes(3, 'x')), chunk("fmt ", stereo), chunk("note", bytes(5, 'y')),
                       chunk("data", samples(4))}),
                 0, 2, 2, 44100});
    c.push_back({"data before fmt is skipped, the later data is taken",
                 riff({chunk("data", samples(2)), chunk("fmt ", stereo), chunk("data", samples(10))}), 0, 5, 2,
                 44100});
    c.push_back({"data before fmt only", riff({chunk("data", samples(8)), chunk("fmt ", stereo)}), 1, 0, 2, 44100});
    // The header promises 1000000 bytes but only 12 are there, so 12 / 4 gives 3 frames.
    c.push_back({"data claiming more than the image", riff({chunk("fmt ", stereo), chunk("data", samples(6), 1000000)}),
                 0, 3, 2, 44100});
    // Five samples and one stray byte make 11 bytes; two whole 4-byte frames fit and the last 3
    // bytes are dropped.
    c.push_back({"odd data length truncates to whole frames",
                 riff({chunk("fmt ", stereo), chunk("data", samples(5, 1), -1, false)}), 0, 2, 2, 44100});
    // The image is refused, yet its 2 channels and 48000 Hz are still expected in the globals: a
    // fmt chunk is recorded even when its data cannot be used.
    c.push_back({"non-PCM format", riff({chunk("fmt ", fmt(3, 2, 48000, 16)), chunk("data", samples(8))}), 1, 0, 2,
                 48000});
    c.push_back({"8-bit samples", riff({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples(8))}), 1, 0, 1,
                 8000});
    c.push_back({"three channels", riff({chunk("fmt ", fmt(1, 3, 44100, 16)), chunk("data", samples(9))}), 1, 0, 3,
                 44100});
    c.push_back({"a later fmt replaces an earlier one",
                 riff({chunk("fmt ", fmt(1, 2, 8000, 8)), chunk("fmt ", mono), chunk("data", samples(3))}), 0, 3, 1,
                 22050});
    c.push_back({"a later unusable fmt spoils the data",
                 riff({chunk("fmt ", stereo), chunk("fmt ", fmt(1, 2, 32000, 24)), chunk("data", samples(8))}), 1, 0,
                 2, 32000});
    c.push_back({"fmt shorter than 16 bytes is ignored",
                 riff({chunk("fmt ", fmt(1, 1, 8000, 16, 14)), chunk("data", samples(8))}), 1, 0, 2, 44100});
    c.push_back({"no fmt at all", riff({chunk("data", samples(8))}), 1, 0, 2, 44100});
    c.push_back({"extensible-size fmt of 18 bytes", riff({chunk("fmt ", fmt(1, 2, 44100, 16, 18)), chunk("data", samples(4))}),
                 0, 2, 2, 44100});
    return c;
}

class audio_parse : public testing::Test {
  protected:
    void SetUp() override
    {
        music_channels = 2;
        music_rate = 44100;
    }
};

}  // namespace

TEST_F(audio_parse, table_of_images)
{
    for (const image_case& c : cases()) {
        SCOPED_TRACE(c.name);
        music_channels = 2;
        music_rate = 44100;
        // An impossible count, so that a success which leaves music_frames alone cannot pass on
        // the previous row's value.
        music_frames = -1;
        int result = parse_soundtrack(c.image.data(), c.image.size());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(music_channels, c.channels);
        EXPECT_EQ(music_rate, c.rate);
        if (c.result == 0) {
            // This must be an ASSERT, because the loop below takes its bound from music_frames and
            // would index music_samples with a wrong count.
            ASSERT_EQ(music_frames, c.frames);
            // The samples are copied in order from the data chunk that was taken.
            for (int i = 0; i < music_frames * music_channels; i++) ASSERT_EQ(music_samples[i], i + 1) << "sample " << i;
        }
    }
}

TEST_F(audio_parse, data_chunk_is_copied_not_referenced)
{
    bytes image = riff({chunk("fmt ", fmt(1, 2, 44100, 16)), chunk("data", samples(4))});
    ASSERT_EQ(parse_soundtrack(image.data(), image.size()), 0);
    std::fill(image.begin(), image.end(), 0xee);
    EXPECT_EQ(music_samples[0], 1);
    EXPECT_EQ(music_samples[3], 4);
}

TEST_F(audio_parse, images_under_twenty_bytes_fail)
{
    bytes image = riff({chunk("fmt ", fmt(1, 2, 44100, 16)), chunk("data", samples(4))});
    // The image itself is well-formed, so only the size passed in can cause the failure. 19 bytes
    // is one short of the 12-byte RIFF header plus one 8-byte chunk header.
    for (size_t size : {0, 1, 12, 19}) EXPECT_EQ(parse_soundtrack(image.data(), size), 1) << size;
    EXPECT_EQ(parse_soundtrack(nullptr, 100), 1);
}

TEST_F(audio_parse, every_truncation_of_an_image_is_safe)
{
    // Cut anywhere, the parser stays inside the bytes it was given and takes what is left of the data.
    bytes image = riff({chunk("fmt ", fmt(1, 2, 44100, 16)), chunk("JUNK", bytes(7, 1)), chunk("data", samples(12))});
    // The data header starts at 52 and ends at 60. Sizes 0 to 59 must fail; 60 succeeds with 0
    // frames, and the full 84 bytes give 24 / 4 = 6.
    for (size_t size = 0; size <= image.size(); size++) {
        // A separate copy of exactly this size lets a memory checker notice a read past the cut,
        // which would go unseen inside the full image.
        bytes cut(image.begin(), image.begin() + size);
        cut.shrink_to_fit();
        int result = parse_soundtrack(cut.data(), cut.size());
        size_t data_at = 12 + 24 + 16;   // data header offset: after fmt and the padded JUNK
        if (size < data_at + 8) {
            EXPECT_EQ(result, 1) << size;
        } else {
            EXPECT_EQ(result, 0) << size;
            EXPECT_EQ(music_frames, (int)((size - data_at - 8) / 4)) << size;
        }
    }
}

TEST(audio_parse_wave, needs_riff_and_wave_tags)
{
    bytes good = riff({chunk("fmt ", fmt(1, 2, 44100, 16))});
    EXPECT_TRUE(is_wave_image(good.data(), good.size()));
    // The WAVE tag occupies bytes 8 to 11, so 11 bytes end just before its last letter.
    EXPECT_FALSE(is_wave_image(good.data(), 11));
    bytes bad = good;
    bad[0] = 'X';
    EXPECT_FALSE(is_wave_image(bad.data(), bad.size()));
    bad = good;
    bad[11] = 'X';
    EXPECT_FALSE(is_wave_image(bad.data(), bad.size()));
    EXPECT_FALSE(is_wave_image(nullptr, 100));
}
