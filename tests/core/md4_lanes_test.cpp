// Many-window MD4 against the one-window digest (itself checked against RFC 1320 elsewhere), on
// both paths, for every length shape the padding has: empty, under one block, the 55/56/63/64
// edges where the end takes one or two blocks, many blocks, and counts around the lane width.
#include "core/legacy_crypto.h"
#include "core/md4_lanes.h"
#include "support/test_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

class Md4Lanes : public ::testing::TestWithParam<Md4LanePath> {
protected:
    void SetUp() override { SetMd4LanePath(GetParam()); }
    void TearDown() override { SetMd4LanePath(Md4LanePath::Widest); }
};

TEST_P(Md4Lanes, EveryWindowGetsItsOwnDigest) {
    const std::string data = testsupport::randomBytes(64 * 1024, 5);
    const size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 2048, 2047, 4100};
    const size_t counts[] = {1, 2, 7, 8, 9, 15, 16, 17, 24, 25, 33};
    for (size_t length : lengths) {
        for (size_t count : counts) {
            // Windows a block apart, overlapping, and the same window again and again.
            for (size_t stride : {length, length / 3 + 1, size_t{0}}) {
                if ((count - 1) * stride + length > data.size())
                    continue;
                std::vector<std::array<unsigned char, 16>> got(count);
                Md4DigestStrided(data.data(), length, stride, count,
                                 reinterpret_cast<unsigned char(*)[16]>(got.data()));
                for (size_t i = 0; i < count; ++i) {
                    unsigned char want[16];
                    Md4DigestInto(data.data() + i * stride, length, want);
                    ASSERT_EQ(std::string(reinterpret_cast<char*>(got[i].data()), 16),
                              std::string(reinterpret_cast<char*>(want), 16))
                        << "length " << length << " count " << count << " stride " << stride
                        << " window " << i;
                }
            }
        }
    }
}

TEST_P(Md4Lanes, KnownDigestsOfRfc1320) {
    const std::string text = "abcdefghijklmnopqrstuvwxyz";
    unsigned char got[2][16];
    Md4DigestStrided(text.data(), text.size(), 0, 2, got);
    for (const auto& digest : got) {
        EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(digest), 16)),
                  "d79e1c308aa5bbcdeea8ed63df412da9");
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Md4Lanes,
                         ::testing::Values(Md4LanePath::Widest, Md4LanePath::Eight,
                                           Md4LanePath::Single),
                         [](const auto& info) {
                             switch (info.param) {
                             case Md4LanePath::Widest:
                                 return "Widest";
                             case Md4LanePath::Eight:
                                 return "Eight";
                             case Md4LanePath::Single:
                                 break;
                             }
                             return "Single";
                         });

} // namespace
