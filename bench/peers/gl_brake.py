# What a user would pick instead of gl_brake~, for bench/pd_bench.py.
PEERS = [
    # A tape stop: a delay that grows with the square of a ramp.
    ("Pd: delwrite~ + line~ vd~", dict(
        objects=["delwrite~ $T 3000", "line~", "*~", "*~ 1000", "delread4~ $T"],
        wires=[("audio", 0, 0), (1, 2, 0), (1, 2, 1), (2, 3, 0), (3, 4, 0)],
        restart=[(1, 0, "on", r"0 \, 1 2000")])),
]
