// The channel loop of the LV2 binding (lv2/channels.h): two channels are
// two processors of their own, each the same as one built alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "channels.h"
#include "lv2_plugins.h"

namespace {

// A processor built alone, for the expected output.
struct Alone {
    explicit Alone(const zarn_plugin_info& info) : block(std::malloc(info.size)), p(info.construct(block)) {}
    ~Alone() {
        p->~dsp();
        std::free(block);
    }
    void* block;
    dsp* p;
};

TEST(Channels, TwoAreTwoProcessorsOfTheirOwn) {
    for (const zarn_lv2_plugin& plugin : zarn_lv2_plugins) {
        SCOPED_TRACE(plugin.uri);
        const zarn_plugin_info& info = plugin.info();
        Channels both;
        ASSERT_TRUE(both.build(info, 2));
        ASSERT_EQ(both.count, 2);
        Alone left(info), right(info);
        ASSERT_EQ(both.inputs, left.p->getNumInputs());
        ASSERT_EQ(both.outputs, left.p->getNumOutputs());
        both.init(44100);
        left.p->init(44100);
        right.p->init(44100);
        // Each input a ramp of its own, so that a channel reading another's
        // input, or writing another's output, shows.
        const int n = 64, ins = both.inputs, outs = both.outputs;
        std::vector<std::vector<float>> in(size_t(2 * ins), std::vector<float>(n));
        for (size_t k = 0; k < in.size(); ++k)
            for (int i = 0; i < n; ++i) in[k][size_t(i)] = float(k + 1) * 0.01f * float(i % 17) - 0.05f;
        std::vector<std::vector<float>> got(size_t(2 * outs), std::vector<float>(n)), expected = got;
        std::vector<float*> inP, gotP, expP;
        for (auto& v : in) inP.push_back(v.data());
        for (auto& v : got) gotP.push_back(v.data());
        for (auto& v : expected) expP.push_back(v.data());
        for (int block = 0; block < 4; ++block) {
            both.compute(n, inP.data(), gotP.data());
            left.p->compute(n, inP.data(), expP.data());
            right.p->compute(n, inP.data() + ins, expP.data() + outs);
            for (size_t j = 0; j < got.size(); ++j)
                EXPECT_EQ(std::memcmp(got[j].data(), expected[j].data(), sizeof(float) * n), 0) << "output " << j;
        }
        both.release();
        EXPECT_EQ(both.count, 0);
        both.release();  // twice is harmless
    }
}

TEST(Channels, OneOrTwo) {
    const zarn_plugin_info& info = zarn_lv2_plugins[0].info();
    for (int count : {0, -1, 3}) {
        Channels c;
        EXPECT_FALSE(c.build(info, count)) << count;
        c.release();
    }
    Channels one;
    ASSERT_TRUE(one.build(info, 1));
    EXPECT_EQ(one.processor[1], nullptr);
    one.release();
}

}  // namespace
