"""What an end-to-end case is made of, for the driver (e2e.py) and the
effects' own cases (cases/<effect>.py): the patch recipe and the helpers
that build its signals and its expected samples, in Pd's 32-bit floats."""

import os
import struct
import sys
from dataclasses import dataclass, field

# The driver's modules: the platforms' table, the description, the rules
# for how platforms may differ, the WAV files.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "tools"), os.path.join(HERE, "..", "..", "tools", "describe"),
                os.path.join(HERE, "..", "platforms"), os.path.join(HERE, "..", "support")]
import compare  # noqa: E402

BLOCK = 64
RATE = 44100
X86_DEFAULT_NAN = compare.X86_DEFAULT_NAN


def f32(x):
    """x rounded to the nearest 32-bit float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


@dataclass
class Unit:
    text: str            # the object box, e.g. "gl_name~ left 48000"
    inputs: list = ()    # per signal inlet: a float (played by sig~) or a list of samples (a WAV)
    printer: str = None  # label of a [print] on the control outlet


@dataclass
class Case:
    name: str
    units: list
    length: int                               # samples to run, a multiple of 64
    messages: list = ()                       # (sample or "init", unit, text), in sending order
    stderr: list = ()                         # console lines after the load lines
    expect: dict = field(default_factory=dict)  # unit -> its output samples; None = not checked
    extra: object = None                      # extra(patch, unit ids) adds objects, returns console lines
    rate: int = RATE                          # Pd's sample rate
    block: int = BLOCK                        # other than 64: the case runs in a subpatch with [block~ block]
    same_as_block: int = None                 # expect every output as the same case gives in these blocks

    def effects(self):
        return list(dict.fromkeys(u.text.split()[0].rstrip("~") for u in self.units))


# Programs of the build that cases run to make their expected output, by
# name: the driver's --tool NAME=PATH.
TOOLS = {}


class Later:
    """A case whose signals take long to make: it is listed by name at once
    and made only when it runs."""

    def __init__(self, name, effects, make):
        self.name, self.make, self._effects = name, make, effects

    def effects(self):
        return self._effects


def ramp(n, start=0.0, step=1.0):
    return [f32(start + step * t) for t in range(n)]


def crossfade(blocks, fading_in, wet, dry=None):
    """One whole crossfade of `blocks` blocks, in 32-bit float steps. Each
    block starts the gain g at blocks left / blocks, and g falls by
    1 / blocks / 64 per sample: out = g × the state left + (1 − g) × the
    state entered, where inactive is the dry signal or, without one, silence."""
    d = f32(1.0 / blocks / BLOCK)
    out = []
    for remaining in range(blocks, 0, -1):
        g = f32(remaining / blocks)
        for _ in range(BLOCK):
            t = len(out)
            if dry is None:
                out.append(f32(f32(1.0 - g) * wet[t]) if fading_in else f32(g * wet[t]))
            else:
                left, entered = (dry[t], wet[t]) if fading_in else (wet[t], dry[t])
                out.append(f32(f32(g * left) + f32(f32(1.0 - g) * entered)))
            g = f32(g - d)
    return out
