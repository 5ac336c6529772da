# What a user would pick instead of gl_brake~: in Pd, for bench/pd_bench.py
# (PEERS), and in a DAW, for bench/lv2_bench.py (LV2_PEERS: plug-in, URI,
# and the control settings that put it to the same job).
PEERS = [
    # A tape stop: a delay that grows with the square of a ramp.
    ("Pd: delwrite~ + line~ vd~", dict(
        objects=["delwrite~ $T 3000", "line~", "*~", "*~ 1000", "delread4~ $T"],
        wires=[("audio", 0, 0), (1, 2, 0), (1, 2, 1), (2, 3, 0), (3, 4, 0)],
        restart=[(1, 0, "on", r"0 \, 1 2000")])),
]

# No LV2 plug-in in Debian stops a tape; one that plays its input at
# another speed comes nearest.
LV2_PEERS = [
    ("SWH Rate shifter", "http://plugin.org.uk/swh-plugins/rateShifter", {"rate": 0.5}),
]
