// Where the Pd object places its processors: a large one (an effect that
// records) a rotating 1 to 64 cache lines into its block, a small one as
// malloc places it. Each thread keeps a rotation of its own: a host that
// runs Pd instances on threads (libpd) creates objects on several at once,
// and a rotation they shared would be a data race.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "channels.h"

namespace {

constexpr size_t kLarge = 256 * 1024;  // about what an effect that records takes

// How far into its block a processor of `size` bytes is placed.
size_t placeOne(size_t size) {
    void* block = nullptr;
    const char* at = static_cast<const char*>(zarn_place_processor(size, block));
    EXPECT_NE(at, nullptr);
    const size_t shift = size_t(at - static_cast<const char*>(block));
    std::free(block);
    return shift;
}

size_t nextLine(size_t shift) { return shift == 64 * 64 ? 64 : shift + 64; }

TEST(Placement, LargeProcessorsRotateThroughTheFirst64Lines) {
    std::set<size_t> lines;
    size_t last = placeOne(kLarge);
    for (int i = 0; i < 64; ++i) {
        const size_t shift = placeOne(kLarge);
        EXPECT_EQ(shift, nextLine(last));
        lines.insert(shift);
        last = shift;
    }
    EXPECT_EQ(lines.size(), 64u);
    EXPECT_EQ(*lines.begin(), 64u);
    EXPECT_EQ(*lines.rbegin(), 64u * 64);
    EXPECT_EQ(placeOne(1000), 0u);  // small: as malloc places it
}

TEST(Placement, EachThreadRotatesOnItsOwn) {
    const size_t before = placeOne(kLarge);
    std::vector<size_t> elsewhere[2];
    {
        std::thread a([&] { for (int i = 0; i < 3; ++i) elsewhere[0].push_back(placeOne(kLarge)); });
        std::thread b([&] { for (int i = 0; i < 3; ++i) elsewhere[1].push_back(placeOne(kLarge)); });
        a.join();
        b.join();
    }
    // A new thread starts at the first line, whatever others have placed;
    // this thread goes on where it stood.
    for (const std::vector<size_t>& shifts : elsewhere) EXPECT_EQ(shifts, (std::vector<size_t>{64, 128, 192}));
    EXPECT_EQ(placeOne(kLarge), nextLine(before));
}

}  // namespace
