# What a user would pick instead of gl_rewind~, for bench/pd_bench.py.
PEERS = [
    # Play the last 100 ms backwards: a delay that grows twice as fast as
    # time passes, restarting every 100 ms.
    ("Pd: delwrite~ + phasor~ vd~", dict(
        objects=["delwrite~ $T 1000", "phasor~ 10", "*~ 200", "delread4~ $T"],
        wires=[("audio", 0, 0), (1, 2, 0), (2, 3, 0)],
        restart=[(1, 1, "on", "0")])),
]
