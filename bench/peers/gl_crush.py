# What a user would pick instead of gl_crush~, for bench/pd_bench.py.
SOURCES = [("ratio", "sig~ 0.25"), ("bits", "sig~ 8")]
PEERS = [
    ("cyclone degrade~", dict(
        objects=["degrade~"], wires=[("audio", 0, 0), ("ratio", 0, 1), ("bits", 0, 2)])),
    # Sample and hold at a quarter of the rate, then quantise.
    ("Pd: samphold~ + expr~", dict(
        objects=["phasor~ 11025", "samphold~", r"expr~ int(\$v1 * 100) / 100"],
        wires=[("audio", 1, 0), (0, 1, 1), (1, 2, 0)])),
]
