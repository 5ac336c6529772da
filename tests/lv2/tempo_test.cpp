// Reading the host's tempo from an atom sequence (lv2/tempo.h): what a
// host sends, and atoms no host should send, in memory of exactly their
// stated size, so that the sanitizer build sees any read past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drive.h"
#include "tempo.h"

namespace {

using lv2ref::hostMap;

// An atom sequence, built word by word.
class Sequence {
public:
    explicit Sequence(LV2_URID unit = 0) {
        words_ = {0, 0};  // the atom's size and type, set by `atom`
        words_.push_back(unit);
        words_.push_back(0);
    }
    // An event at `frame` whose body is the given words; `size` overrides
    // the body's stated size.
    Sequence& event(int64_t frame, LV2_URID type, std::vector<uint32_t> body, long size = -1) {
        words_.push_back(uint32_t(uint64_t(frame)));
        words_.push_back(uint32_t(uint64_t(frame) >> 32));
        words_.push_back(uint32_t(size < 0 ? body.size() * 4 : size_t(size)));
        words_.push_back(type);
        words_.insert(words_.end(), body.begin(), body.end());
        if (words_.size() % 2) words_.push_back(0);
        return *this;
    }
    // The sequence in memory of the port's buffer, tempo::kSequenceBytes,
    // its stated size `size` (by default its true one) and its type `type`
    // (by default atom:Sequence). The rest of the buffer is a tempo event
    // after another, where a reading past the stated size would find them.
    std::vector<uint64_t> atom(long size = -1, LV2_URID type = 0) const {
        std::vector<uint32_t> w = words_;
        w[0] = uint32_t(size < 0 ? (w.size() - 2) * 4 : size_t(size));
        w[1] = type ? type : hostMap()(LV2_ATOM__Sequence);
        Sequence rest;
        for (int e = 0; e < 200; ++e)
            rest.event(7777, hostMap()(LV2_ATOM__Object),
                       {0, hostMap()(LV2_TIME__Position), hostMap()(LV2_TIME__beatsPerMinute), 0, 4,
                        hostMap()(LV2_ATOM__Float), 0x42000000, 0});
        w.insert(w.end(), rest.words_.begin() + 4, rest.words_.end());
        w.resize(tempo::kSequenceBytes / 4);
        std::vector<uint64_t> memory(w.size() / 2);
        std::memcpy(memory.data(), w.data(), w.size() * 4);
        return memory;
    }

private:
    std::vector<uint32_t> words_;
};

uint32_t id(const char* uri) { return hostMap()(uri); }
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A Position's body: its object head, then each property (key, value type,
// value words).
std::vector<uint32_t> position(std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>>> properties,
                               uint32_t otype = 0) {
    std::vector<uint32_t> body = {0, otype ? otype : id(LV2_TIME__Position)};
    for (auto& [keyType, value] : properties) {
        body.insert(body.end(), {keyType.first, 0, uint32_t(value.size() * 4), keyType.second});
        body.insert(body.end(), value.begin(), value.end());
        if (value.size() % 2) body.push_back(0);
    }
    return body;
}

std::vector<std::pair<int64_t, double>> tempiOf(const std::vector<uint64_t>& memory, bool mapped = true) {
    std::vector<std::pair<int64_t, double>> found;
    const tempo::Uris u = mapped ? tempo::mapUris(hostMap().features()) : tempo::Uris{};
    tempo::forEachTempo(reinterpret_cast<const LV2_Atom_Sequence*>(memory.data()), u,
                        [&found](int64_t frame, double bpm) { found.push_back({frame, bpm}); });
    return found;
}

using Found = std::vector<std::pair<int64_t, double>>;

// `found`, then `count` of the events that fill the rest of a buffer.
Found withRest(Found found, int count) {
    for (int k = 0; k < count; ++k) found.push_back({7777, 32});
    return found;
}

TEST(Tempo, WhatHostsSend) {
    const uint32_t object = id(LV2_ATOM__Object), bpm = id(LV2_TIME__beatsPerMinute);
    const uint32_t speed = id(LV2_TIME__speed), f = id(LV2_ATOM__Float);
    double d = 93.5;
    uint32_t dw[2];
    std::memcpy(dw, &d, 8);
    Sequence s;
    s.event(0, object, position({{{speed, f}, {bits(1)}}, {{bpm, f}, {bits(120)}}}))
        .event(10, id(LV2_ATOM__Blank), position({{{bpm, id(LV2_ATOM__Double)}, {dw[0], dw[1]}}}))
        .event(20, object, position({{{bpm, id(LV2_ATOM__Int)}, {140}}}))
        .event(30, object, position({{{bpm, id(LV2_ATOM__Long)}, {60, 0}}}))
        .event(40, object, position({{{speed, f}, {bits(0)}}}))                  // no tempo
        .event(50, object, position({{{bpm, f}, {bits(99)}}}, id(LV2_ATOM__Object)))  // not a Position
        .event(60, id(LV2_ATOM__Float), {bits(77)});                                 // not an object
    EXPECT_EQ(tempiOf(s.atom()), (Found{{0, 120}, {10, 93.5}, {20, 140}, {30, 60}}));
    EXPECT_EQ(tempiOf(s.atom(), false), Found{}) << "without urid:map nothing is read";
    EXPECT_EQ(tempiOf(Sequence(id(LV2_ATOM__frameTime)).event(5, object, position({{{bpm, f}, {bits(70)}}})).atom()),
              (Found{{5, 70}}));
}

TEST(Tempo, AtomsNoHostShouldSend) {
    const uint32_t object = id(LV2_ATOM__Object), bpm = id(LV2_TIME__beatsPerMinute), f = id(LV2_ATOM__Float);
    const std::vector<uint32_t> tempo93 = position({{{bpm, f}, {bits(93)}}});
    struct Case {
        std::string name;
        std::vector<uint64_t> memory;
        Found expected;
    };
    const Case cases[] = {
        {"an empty sequence", Sequence().atom(), {}},
        {"a sequence shorter than its head", Sequence().atom(4), {}},
        {"not a sequence", Sequence().event(0, object, tempo93).atom(-1, id(LV2_ATOM__Tuple)), {}},
        {"in beats, not frames", Sequence(id(LV2_ATOM__beatTime)).event(0, object, tempo93).atom(), {}},
        {"an event claiming more than the sequence holds",
         Sequence().event(0, object, tempo93).event(3, object, tempo93, 4000).atom(), {{0, 93}}},
        // The sequence body: 8 bytes, then each event 16 bytes and its body
        // (a Position with one tempo: 32).
        {"a sequence claiming less than its events: the cut one is not read",
         Sequence().event(0, object, tempo93).event(3, object, tempo93).atom(8 + 48 + 16 + 8), {{0, 93}}},
        {"a half event at the end",
         Sequence().event(0, object, tempo93).atom(8 + 48 + 12), {{0, 93}}},
        {"a property claiming more than its object",
         Sequence().event(0, object, {0, id(LV2_TIME__Position), bpm, 0, 400, f, bits(93), 0}).atom(), {}},
        {"a float value of 2 bytes",
         Sequence().event(0, object, {0, id(LV2_TIME__Position), bpm, 0, 2, f, bits(93), 0}).atom(), {}},
        {"an object of 4 bytes", Sequence().event(0, object, {0}).atom(), {}},
        {"an event of 0 bytes", Sequence().event(0, object, {}).event(1, object, tempo93).atom(), {{1, 93}}},
        // Read to the buffer's end: the first event and 169 more of 48 bytes
        // in the 8176 bytes after the sequence's head; the next one cut.
        {"a sequence claiming more than the port's buffer: read within the buffer",
         Sequence().event(0, object, tempo93).atom(0xFFFFFFF0), withRest({{0, 93}}, 169)},
        {"hostile tempi, passed on as they are",
         Sequence().event(-5, object, position({{{bpm, f}, {bits(-1)}}}))
             .event(int64_t(1) << 40, object, position({{{bpm, f}, {bits(1e30f)}}}))
             .atom(),
         {{-5, -1}, {int64_t(1) << 40, double(1e30f)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found found = tempiOf(c.memory);
        ASSERT_EQ(found.size(), c.expected.size());
        for (size_t k = 0; k < found.size(); ++k) EXPECT_EQ(found[k], c.expected[k]);
    }
}

}  // namespace
