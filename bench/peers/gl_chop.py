# What a user would pick instead of gl_chop~, for bench/pd_bench.py.
SOURCES = [("gate", "phasor~ 10")]
PEERS = [
    # A gate open for the first half of each period.
    ("Pd: phasor~ + expr~", dict(
        objects=[r"expr~ if(\$v1 < 0.5 \, \$v2 \, 0)"], wires=[("gate", 0, 0), ("audio", 0, 1)])),
]
