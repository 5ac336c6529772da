# What a user would pick instead of gl_rewind~: in Pd, for bench/pd_bench.py
# (PEERS), and in a DAW, for bench/lv2_bench.py (LV2_PEERS: plug-in, URI,
# and the control settings that put it to the same job).
PEERS = [
    # Play the last 100 ms backwards: a delay that grows twice as fast as
    # time passes, restarting every 100 ms.
    ("Pd: delwrite~ + phasor~ vd~", dict(
        objects=["delwrite~ $T 1000", "phasor~ 10", "*~ 200", "delread4~ $T"],
        wires=[("audio", 0, 0), (1, 2, 0), (2, 3, 0)],
        restart=[(1, 1, "on", "0")])),
]

LV2_PEERS = [
    ("Calf Reverse Delay", "http://calf.sourceforge.net/plugins/ReverseDelay", {}),
    # By default its delay is 0: the last 100 ms backwards.
    ("SWH Reverse Delay", "http://plugin.org.uk/swh-plugins/revdelay", {"delay_time": 0.1}),
]
