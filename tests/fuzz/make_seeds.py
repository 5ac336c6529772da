#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus: a few inputs per kind of fuzzer that
already walk the paths worth mutating (looping with a short length, the
crossfades, re-building the chain, bad messages, the LV2 bypass and
connections). The byte format is the
one FuzzInput reads (harnesses/fuzz_input.h), words named by their place
in the fuzzers' word list (words.py); the same seeds serve every plug-in.
Run it after changing that format or the effects' controls, with a build's
description of the effects:

    python3 tests/fuzz/make_seeds.py build/zarn-effects.json
"""
import os
import struct
import sys

import words as fuzz_words

HERE = os.path.dirname(os.path.abspath(__file__))
if len(sys.argv) != 2:
    sys.exit(__doc__)
WORDS = fuzz_words.words(fuzz_words.description.load(sys.argv[1]))
# Paths of an instance named "v": in full, and without the leading "/".
NAMED = [w for w in WORDS if w.startswith("/v/")]


def word(w):
    return bytes([WORDS.index(w)])


def small(n):  # a whole number 0 .. 87
    return bytes([40 + n])


def length(v):  # a length or period with a fraction in 1/256
    return bytes([128]) + struct.pack("<H", int(v)) + bytes([int((v % 1) * 256)])


def raw(f):
    return bytes([224]) + struct.pack("<f", f)


EDGE = {"nan": 10, "inf": 11, "-inf": 12, "1e30": 16, "2^40": 18, "-2^40": 19}


def edge(name):
    return bytes([EDGE[name]])


def held(value):  # one value for a whole input vector
    return bytes([1]) + value


# ------------------------------------------------------------ messages
# ops: 0 message, 3 connect, 4 fill and tick, 6 re-create, 7 "active"


def m_create(*atoms):
    return bytes([len(atoms)]) + b"".join(atoms)


def m_float(value):
    return bytes([0]) + value


def m_symbol(w):
    return bytes([2]) + word(w)


def m_message(selector, *atoms):
    return bytes([0]) + word(selector) + bytes([len(atoms)]) + b"".join(atoms)


def m_connect(block_index, rate):
    return bytes([3, 16, block_index]) + rate + bytes([255])


def m_tick(*values):
    return bytes([4]) + b"".join(held(v) for v in values)


def m_active(value):
    return bytes([7]) + value + bytes([1])


MESSAGES = {
    "loop": m_create() + m_message("trig", m_float(small(1))) + m_connect(0, length(44100))
    + m_tick(small(12), small(12), small(12), small(12), small(12)) * 4
    + m_active(small(0)) + m_tick(small(12), small(1), small(1), small(1), small(1)) * 3
    + m_message("bang"),
    "named": m_create(m_symbol("v"), m_float(length(48000)))
    + m_message(NAMED[0], m_float(small(1))) + m_message(NAMED[-1][1:], m_float(small(2)))
    + m_message("trig") + m_message("active") + m_message("bang"),
    "bad": m_create() + m_message("trig", m_symbol("v")) + m_message("trig", m_float(small(1)), m_float(small(2)))
    + m_message("active", m_symbol("x")) + m_message("", m_float(edge("nan")))
    + bytes([0]) + word("speed") + bytes([240]) + struct.pack("<H", 3000),
    "rebuild": m_create() + m_connect(5, length(48000)) + m_tick(edge("inf"), edge("nan"), small(3))
    + m_active(small(1)) + m_connect(12, edge("nan")) + m_tick(edge("-2^40"), small(0))
    + bytes([6]) + m_create(m_float(edge("-inf"))) + m_tick(small(1)),
}

# ------------------------------------------------------------- signals
# ops: 0 set a control, 2 connect, 3 run one block, 6 run many, 7 "active",
# 8 compute directly, 9 re-create


def s_start(rate_index=0, block_index=0):  # no rate argument, then the chain
    return small(0) + bytes([0, rate_index, block_index, 255])


def s_control(index, fraction):  # a value inside the slider's range
    return bytes([0, index, 0, fraction])


def s_run(*values, blocks=1):
    op = bytes([3]) if blocks == 1 else bytes([6, blocks - 1])
    return op + b"".join(held(v) for v in values)


SIGNALS = {
    "steady": s_start() + s_control(0, 255) + s_control(1, 255) + s_control(2, 255)
    + s_run(small(12), small(12), small(1), small(1), small(1), blocks=200),
    "fades": s_start(1, 7) + s_control(0, 255) + s_run(length(300), length(300), small(1), blocks=20)
    + bytes([7]) + small(0) + s_run(length(300), small(1), blocks=40)
    + bytes([7]) + small(1) + s_run(small(3), small(1), blocks=40),
    "extremes": s_start() + s_control(0, 128) + s_run(edge("2^40"), edge("-2^40"), edge("1e30"), blocks=50)
    + bytes([2, 4, 1, 255]) + s_run(raw(1e-40), edge("inf"), edge("nan"), blocks=10)
    + bytes([8, 0]) + small(1) + small(1) + small(1),
}


# --------------------------------------------------------- differential
# The choices of tests/support/patch_inputs.h, read from the bytes: a
# whole number in lo..hi is lo plus two bytes, a point of a range two
# bytes (0 for its low end, 65535 for its high end). First a rate and the
# controls, then ops: 0 new controls, 1 a mode switch, 2 a skip ahead,
# 3 one block, 6 many blocks; a block has a length and, per input, a held
# flag and its values. What a control or an input reads differs from
# effect to effect; where zeros lead (the shortest lengths, audio at -1)
# the seeds differ in rate, mode and blocks.


def u16(v):
    return struct.pack("<H", v)


RATE_44100 = u16(0) + u16(0)        # a usual rate: the first
RATE_100 = u16(4) + u16(99)         # 1 .. 2000 Hz: 100
TRIG_ON = u16(65535) + u16(0)       # on, as 1
TRIG_OFF = u16(0) + u16(0)          # off, as 0
BLOCK_64 = u16(300)
BLOCK_7 = u16(10) + u16(6)          # 1 .. 16: 7
BLOCK_65536 = u16(998) + u16(1)


def d_blocks(block, inputs=5, repeat=0):
    """Held inputs of zero bytes; `repeat` more blocks of the same."""
    op = bytes([6]) if repeat else bytes([3])
    tail = bytes([repeat - 1]) if repeat else b""
    return op + block + (bytes([1]) + bytes(8)) * inputs + tail


DIFFERENTIAL = {
    "held": RATE_44100 + TRIG_ON + d_blocks(BLOCK_64, repeat=256) + d_blocks(BLOCK_64, repeat=256),
    "changes": RATE_100 + TRIG_OFF + d_blocks(BLOCK_7, repeat=20) + bytes([1]) + TRIG_ON
    + d_blocks(BLOCK_64, repeat=40) + bytes([1]) + TRIG_OFF + d_blocks(BLOCK_7)
    + bytes([2]) + u16(100) + bytes([1]) + TRIG_ON + d_blocks(BLOCK_64, repeat=100),
    "long": RATE_44100 + TRIG_OFF + d_blocks(BLOCK_65536) + bytes([1]) + TRIG_ON
    + d_blocks(BLOCK_65536, repeat=2),
}


# ---------------------------------------------------------------- lv2
# First the plug-in (its place in the bundle, in name order) and a rate (0:
# 44100), then ops: 0 set a control port, 2 connect or unconnect a port,
# 3 in place or not, 4 activate again, 5 one run (its length, then per
# audio input a held flag and its values). Ports by index, in the bundle's
# order: audio inputs, outputs, parameters, controls, "enabled".


def l_set(port, value):
    return bytes([0, port]) + value


def l_run(block_index, *values):  # a run of one of Pd's block lengths (index 0: 64)
    return bytes([5, 64, block_index]) + b"".join(held(v) for v in values)


def l_short(n, *values):  # a run of 0 .. 16 samples
    return bytes([5, 0]) + u16(n) + b"".join(held(v) for v in values)


REPEAT, SWITCH, CRUSH = 3, 5, 2
LV2 = {
    # gl_repeat~: ports in, out, length, trig, enabled.
    "bypass": bytes([REPEAT, 0]) + l_set(3, small(1)) + l_run(0, small(12)) * 80 + l_set(4, small(0))
    + l_run(3, small(12)) * 40 + l_set(4, small(1)) + l_short(5, small(3)) * 30 + l_set(4, small(0))
    + l_short(0) + l_set(4, small(1)) + l_run(7, small(1)) * 20,
    # gl_switch~: ports in_0 .. in_4, out, sel, enabled.
    "inplace": bytes([SWITCH, 1]) + l_set(6, small(3)) + bytes([3]) + l_run(7, *map(small, range(1, 6))) * 10
    + bytes([2, 0]) + l_set(7, small(0)) + l_run(9, *map(small, range(1, 6))) * 10 + bytes([4])
    + l_run(2, *map(small, range(1, 6))) * 5,
    # gl_crush~: ports in, out, hold, step, trig, enabled.
    "unplugged": bytes([CRUSH, 5]) + l_set(4, small(1)) + bytes([2, 2, 2, 3]) + l_run(0, small(9)) * 20
    + l_set(2, edge("nan")) + l_set(3, edge("-inf")) + bytes([2, 2, 2, 3]) + l_run(11, edge("1e30")) * 3,
}


def write(kind, seeds):
    folder = os.path.join(HERE, "corpus", kind)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("messages", MESSAGES)
    write("signals", SIGNALS)
    write("differential", DIFFERENTIAL)
    write("lv2_binding", LV2)
