# What a user would pick instead of gl_switch~: in Pd, for bench/pd_bench.py
# (PEERS), and in a DAW, for bench/lv2_bench.py (LV2_PEERS: plug-in, URI,
# and the control settings that put it to the same job).
PEERS = [
    # Not a user's patch: a signal into the message inlet spares Pd the
    # routine that zeroes an unconnected signal inlet every block, which
    # shows what that routine costs each plug-in.
    ("gl_switch~ sel 0, main inlet fed", dict(
        objects=["gl_switch~"], wires=[("audio", 0, k) for k in range(0, 6)])),
    ("cyclone selector~ 5", dict(
        objects=["selector~ 5 4"], wires=[("audio", 0, k) for k in range(1, 6)])),
]

# No LV2 plug-in in Debian picks one of several inputs.
LV2_PEERS = []
