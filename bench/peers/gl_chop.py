# What a user would pick instead of gl_chop~: in Pd, for bench/pd_bench.py
# (PEERS), and in a DAW, for bench/lv2_bench.py (LV2_PEERS: plug-in, URI,
# and the control settings that put it to the same job).
SOURCES = [("gate", "phasor~ 10")]
PEERS = [
    # A gate open for the first half of each period.
    ("Pd: phasor~ + expr~", dict(
        objects=[r"expr~ if(\$v1 < 0.5 \, \$v2 \, 0)"], wires=[("gate", 0, 0), ("audio", 0, 1)])),
]

LV2_PEERS = [
    # A tremolo; with a square wave (mode 2) it gates.
    ("Calf Pulsator", "http://calf.sourceforge.net/plugins/Pulsator", {"mode": 2}),
]
