# What a user would pick instead of gl_repeat~: in Pd, for bench/pd_bench.py
# (PEERS), and in a DAW, for bench/lv2_bench.py (LV2_PEERS: plug-in, URI,
# and the control settings that put it to the same job).
PEERS = [
    # Record into a table, loop its first 4410 samples with a phasor~.
    ("Pd: tabwrite~ + phasor~ tabread4~", dict(
        objects=["table $T 65536", "tabwrite~ $T", "phasor~ 10", "*~ 4410", "tabread4~ $T"],
        wires=[("audio", 1, 0), (2, 3, 0), (3, 4, 0)],
        restart=[(1, 0, "on", "bang"), (2, 1, "on", "0")])),
]

# No LV2 plug-in in Debian loops a stretch; a delay that feeds its whole
# output back repeats one.
LV2_PEERS = [
    ("Calf Vintage Delay", "http://calf.sourceforge.net/plugins/VintageDelay", {"feedback": 1}),
]
