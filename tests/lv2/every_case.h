// Every plug-in of the bundle (table.h), mono and stereo, with every case
// of the table (drive.h) as the parameters of a test:
//
//     class Host : public lv2ref::EveryCase {};
//     TEST_P(Host, ...) { effect(), channels(), uri(), testCase() ... }
//     ZARN_LV2_EVERY_CASE(Host);
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "table.h"

namespace lv2ref {

class EveryCase : public testing::TestWithParam<std::tuple<size_t, int, size_t>> {
protected:
    const zarn_manifest& effect() const { return kManifests[std::get<0>(GetParam())]; }
    int channels() const { return std::get<1>(GetParam()); }
    std::string uri() const { return uriOf(effect(), channels()); }
    const Case& testCase() const { return cases()[std::get<2>(GetParam())]; }
};

inline std::string caseName(const testing::TestParamInfo<std::tuple<size_t, int, size_t>>& info) {
    return std::string(kManifests[std::get<0>(info.param)].name) + (std::get<1>(info.param) == 2 ? "_stereo" : "") +
           "_" + cases()[std::get<2>(info.param)].name;
}

}  // namespace lv2ref

#define ZARN_LV2_EVERY_CASE(fixture)                                                                   \
    INSTANTIATE_TEST_SUITE_P(Every, fixture,                                                           \
                             testing::Combine(testing::Range<size_t>(0, lv2ref::kEffectCount),         \
                                              testing::Values(1, 2),                                   \
                                              testing::Range<size_t>(0, lv2ref::cases().size())),      \
                             lv2ref::caseName)
