// Every plug-in of the bundle (table.h) with every case of the table
// (drive.h) as the parameters of a test:
//
//     class Host : public lv2ref::EveryCase {};
//     TEST_P(Host, ...) { effect(), testCase() ... }
//     ZARN_LV2_EVERY_CASE(Host);
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "table.h"

namespace lv2ref {

class EveryCase : public testing::TestWithParam<std::tuple<size_t, size_t>> {
protected:
    const zarn_manifest& effect() const { return kManifests[std::get<0>(GetParam())]; }
    const Case& testCase() const { return cases()[std::get<1>(GetParam())]; }
};

inline std::string caseName(const testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
    return std::string(kManifests[std::get<0>(info.param)].name) + "_" + cases()[std::get<1>(info.param)].name;
}

}  // namespace lv2ref

#define ZARN_LV2_EVERY_CASE(fixture)                                                                   \
    INSTANTIATE_TEST_SUITE_P(Every, fixture,                                                           \
                             testing::Combine(testing::Range<size_t>(0, lv2ref::kEffectCount),         \
                                              testing::Range<size_t>(0, lv2ref::cases().size())),      \
                             lv2ref::caseName)
