"""The bundle's LV2 presets: for each effect, a few musical settings of its
controls, by port symbol. Each applies to the effect's mono and stereo
plug-in (their control ports are the same), and none engages the effect:
a preset sets how it sounds, Engage (or its automation) when.
"""

# effect: [(preset name, {port symbol: value})]
PRESETS = {
    "gl_repeat": [
        ("1/16 stutter", {"sync": 1, "length_note": 12}),
        ("1/8 stutter", {"sync": 1, "length_note": 9}),
        ("1/32 roll", {"sync": 1, "length_note": 15}),
        ("1/4 triplet loop", {"sync": 1, "length_note": 8}),
        ("50 ms buzz", {"sync": 0, "length_ms": 50}),
    ],
    "gl_rewind": [
        ("1/8-triplet rewind", {"sync": 1, "length_note": 11}),
        ("1/4 rewind", {"sync": 1, "length_note": 6}),
        ("1/16 rewind", {"sync": 1, "length_note": 12}),
    ],
    "gl_brake": [
        ("Slow tape stop", {"speed": 0.5}),
        ("Fast tape stop", {"speed": 3}),
        ("Medium tape stop", {"speed": 1.25}),
    ],
    "gl_crush": [
        # 8 bits: 256 levels from -1 to 1, every second sample held.
        ("8-bit crush", {"hold": 2, "step": 0.0078125}),
        ("Lo-fi sampler", {"hold": 4, "step": 0.03}),
        ("Broken radio", {"hold": 12, "step": 0.1}),
    ],
    "gl_chop": [
        ("1/16 gate", {"sync": 1, "period_note": 12, "gap_amt": 1, "pw": 0.5}),
        ("1/8 dotted gate", {"sync": 1, "period_note": 10, "gap_amt": 1, "pw": 0.5}),
        ("1/32 stutter gate", {"sync": 1, "period_note": 15, "gap_amt": 1, "pw": 0.3}),
        ("1/16 soft pump", {"sync": 1, "period_note": 12, "gap_amt": 0.6, "pw": 0.7}),
    ],
}


def slug(name):
    """A preset name as part of a URI: "1/16 stutter" -> "1-16-stutter"."""
    out = "".join(c.lower() if c.isalnum() else "-" for c in name)
    while "--" in out:
        out = out.replace("--", "-")
    return out.strip("-")
