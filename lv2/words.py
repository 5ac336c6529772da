"""What a musician reads in a host: each LV2 plug-in's name, its one-line
description and class, and each port's name and unit. The effects' code
gives the ports themselves (lv2/generate.py); only the words are here,
looked up by effect and port symbol, so that renaming a word here changes
no port a session relies on.
"""

PROJECT = "zarn"
MAINTAINER = "The zarn developers"

# effect: (name, LV2 class, description)
PLUGINS = {
    "gl_repeat": ("zarn Repeat", "DelayPlugin",
                  "Stutter: while engaged, loops the last slice of sound, one loop length long."),
    "gl_switch": ("zarn Switch", "MixerPlugin",
                  "Passes one of five inputs, chosen by the Input control."),
    "gl_brake": ("zarn Tape Stop", "PitchPlugin",
                 "Tape stop: while engaged, slows the sound down to a standstill, pitch falling with it."),
    "gl_rewind": ("zarn Rewind", "DelayPlugin",
                  "While engaged, plays the last slice of sound backwards, one loop length long."),
    "gl_chop": ("zarn Chop", "ModulatorPlugin",
                "Rhythmic gate: while engaged, cuts the sound once per period."),
    "gl_crush": ("zarn Crush", "DistortionPlugin",
                 "Bit and sample-rate crusher: while engaged, holds samples and quantises their level."),
}

# Port names and units: (effect, symbol) first, then the symbol alone.
# A unit is an LV2 unit's local name (units:frame, units:coef, ...).
PORTS = {
    "in": ("Input", None),
    "out": ("Output", None),
    "trig": ("Engage", None),
    "enabled": ("Enabled", None),
    "sync": ("Sync to tempo", None),
    "time": ("Host transport", None),
    "bpm": ("Host tempo", "bpm"),
    ("gl_repeat", "length_note"): ("Loop length (note)", None),
    ("gl_repeat", "length_ms"): ("Loop length (ms)", "ms"),
    ("gl_rewind", "length_note"): ("Loop length (note)", None),
    ("gl_rewind", "length_ms"): ("Loop length (ms)", "ms"),
    ("gl_chop", "period_note"): ("Period (note)", None),
    ("gl_chop", "period_ms"): ("Period (ms)", "ms"),
    ("gl_chop", "gap_amt"): ("Gate depth", "coef"),
    ("gl_chop", "pw"): ("Pulse width", "coef"),
    ("gl_crush", "hold"): ("Sample hold", "frame"),
    ("gl_crush", "step"): ("Quantise step", "coef"),
    ("gl_brake", "speed"): ("Stop speed", "coef"),
    ("gl_switch", "sel"): ("Input", None),
}


def numbered_input(n):
    """The name of gl_switch's audio input n (0-based), as port and as scale point."""
    return f"Input {n + 1}"


def plugin(effect):
    """(name, class, description) of an effect's plug-in."""
    if effect not in PLUGINS:
        raise SystemExit(f"lv2/words.py: no name for the plug-in of {effect}")
    return PLUGINS[effect]


def port(effect, symbol):
    """(name, unit or None) of a port."""
    if (effect, symbol) in PORTS:
        return PORTS[(effect, symbol)]
    if symbol in PORTS:
        return PORTS[symbol]
    if symbol.startswith("in_") and symbol[3:].isdigit():
        return numbered_input(int(symbol[3:])), None
    raise SystemExit(f"lv2/words.py: no name for the port {symbol} of {effect}")
