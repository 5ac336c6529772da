# What a user would pick instead of gl_crush~: in Pd, for bench/pd_bench.py
# (PEERS), and in a DAW, for bench/lv2_bench.py (LV2_PEERS: plug-in, URI,
# and the control settings that put it to the same job).
SOURCES = [("ratio", "sig~ 0.25"), ("bits", "sig~ 8")]
PEERS = [
    ("cyclone degrade~", dict(
        objects=["degrade~"], wires=[("audio", 0, 0), ("ratio", 0, 1), ("bits", 0, 2)])),
    # Sample and hold at a quarter of the rate, then quantise.
    ("Pd: samphold~ + expr~", dict(
        objects=["phasor~ 11025", "samphold~", r"expr~ int(\$v1 * 100) / 100"],
        wires=[("audio", 1, 0), (0, 1, 1), (1, 2, 0)])),
]

LV2_PEERS = [
    ("MDA Degrade", "http://drobilla.net/plugins/mda/Degrade", {}),
    # Its default reduces the bits only: hold each fourth sample too.
    ("Calf Crusher", "http://calf.sourceforge.net/plugins/Crusher", {"samples": 4}),
    # By default it passes the input: 8 bits, a quarter of the benchmark's
    # rate of 48 kHz (its rate is in Hz).
    ("SWH Decimator", "http://plugin.org.uk/swh-plugins/decimator", {"bits": 8, "fs": 12000}),
]
