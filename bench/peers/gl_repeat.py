# What a user would pick instead of gl_repeat~, for bench/pd_bench.py.
PEERS = [
    # Record into a table, loop its first 4410 samples with a phasor~.
    ("Pd: tabwrite~ + phasor~ tabread4~", dict(
        objects=["table $T 65536", "tabwrite~ $T", "phasor~ 10", "*~ 4410", "tabread4~ $T"],
        wires=[("audio", 1, 0), (2, 3, 0), (3, 4, 0)],
        restart=[(1, 0, "on", "bang"), (2, 1, "on", "0")])),
]
