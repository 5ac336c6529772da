// The host's tempo, from the time:Position events of an atom sequence
// input, as Ardour, Carla, Qtractor and Zrythm send them.
//
// Every atom is read within the size its container states: an event, a
// property or a value that claims more room than is left ends the reading
// there, and an atom too short for its type is passed over. A sequence is
// read within kSequenceBytes at most, the buffer the port asks hosts for
// (rsz:minimumSize), whatever size it claims. Only a sequence
// in audio frames (unit 0 or atom:frameTime) is read. A tempo is
// time:beatsPerMinute as an atom:Float, Double, Int or Long; a Position
// without one changes nothing.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>

namespace tempo {

// The bytes of a Time port's buffer that are read: a sequence with its head.
constexpr uint32_t kSequenceBytes = 8192;

// The URIDs it reads; all 0 when the host offers no urid:map, and then no
// sequence is read.
struct Uris {
    LV2_URID sequence = 0, frameTime = 0, object = 0, blank = 0, position = 0, bpm = 0;
    LV2_URID atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0;
};

inline Uris mapUris(const LV2_Feature* const* features) {
    Uris u;
    const LV2_URID_Map* map = nullptr;
    for (int k = 0; features && features[k]; ++k)
        if (features[k]->URI && std::strcmp(features[k]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(features[k]->data);
    if (!map || !map->map) return u;
    auto id = [map](const char* uri) { return map->map(map->handle, uri); };
    u = {id(LV2_ATOM__Sequence), id(LV2_ATOM__frameTime), id(LV2_ATOM__Object), id(LV2_ATOM__Blank),
         id(LV2_TIME__Position), id(LV2_TIME__beatsPerMinute), id(LV2_ATOM__Float), id(LV2_ATOM__Double),
         id(LV2_ATOM__Int), id(LV2_ATOM__Long)};
    return u;
}

// Bytes an atom of `size` bytes' body takes with its 8-byte alignment.
inline uint64_t padded(uint64_t size) { return (size + 7) & ~uint64_t(7); }

// The number in a value atom of `room` bytes at `value`, into `bpm`.
inline bool numberOf(const LV2_Atom* value, uint64_t room, const Uris& u, double& bpm) {
    const void* body = value + 1;
    if (value->type == u.atomFloat && room >= 4) {
        float f;
        std::memcpy(&f, body, sizeof f);
        bpm = f;
    } else if (value->type == u.atomDouble && room >= 8) {
        std::memcpy(&bpm, body, sizeof bpm);
    } else if (value->type == u.atomInt && room >= 4) {
        int32_t i;
        std::memcpy(&i, body, sizeof i);
        bpm = i;
    } else if (value->type == u.atomLong && room >= 8) {
        int64_t i;
        std::memcpy(&i, body, sizeof i);
        bpm = double(i);
    } else {
        return false;
    }
    return true;
}

// The tempo of an event body of `size` bytes, if it is a Position with one.
inline bool tempoOf(const LV2_Atom* body, uint64_t size, const Uris& u, double& bpm) {
    if ((body->type != u.object && body->type != u.blank) || size < sizeof(LV2_Atom_Object_Body)) return false;
    const auto* object = reinterpret_cast<const LV2_Atom_Object_Body*>(body + 1);
    if (object->otype != u.position) return false;
    const auto* at = reinterpret_cast<const uint8_t*>(object + 1);
    uint64_t left = size - sizeof(LV2_Atom_Object_Body);
    bool found = false;
    while (left >= sizeof(LV2_Atom_Property_Body)) {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(at);
        const uint64_t room = left - sizeof(LV2_Atom_Property_Body);
        if (property->value.size > room) break;
        if (property->key == u.bpm) found = numberOf(&property->value, property->value.size, u, bpm) || found;
        const uint64_t step = sizeof(LV2_Atom_Property_Body) + padded(property->value.size);
        if (step >= left) break;
        at += step;
        left -= step;
    }
    return found;
}

// Calls `at(frame, bpm)` for each event of `sequence` that carries a
// tempo, in the sequence's order.
template <typename Call>
void forEachTempo(const LV2_Atom_Sequence* sequence, const Uris& u, Call&& at) {
    if (!u.sequence || sequence->atom.type != u.sequence || sequence->atom.size < sizeof(LV2_Atom_Sequence_Body))
        return;
    if (sequence->body.unit != 0 && sequence->body.unit != u.frameTime) return;
    const auto* event = reinterpret_cast<const uint8_t*>(sequence + 1);
    const uint64_t claimed = sequence->atom.size - sizeof(LV2_Atom_Sequence_Body);
    constexpr uint64_t kRoom = kSequenceBytes - sizeof(LV2_Atom_Sequence);
    uint64_t left = claimed < kRoom ? claimed : kRoom;
    while (left >= sizeof(LV2_Atom_Event)) {
        const auto* e = reinterpret_cast<const LV2_Atom_Event*>(event);
        const uint64_t room = left - sizeof(LV2_Atom_Event);
        if (e->body.size > room) return;
        double bpm = 0;
        if (tempoOf(&e->body, e->body.size, u, bpm)) at(e->time.frames, bpm);
        const uint64_t step = sizeof(LV2_Atom_Event) + padded(e->body.size);
        if (step >= left) return;
        event += step;
        left -= step;
    }
}

}  // namespace tempo
