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
class Bus:
    """A multichannel signal (Pd 0.54 and later): its channels, each a float
    or a list of samples as a mono input is, gathered by [snake~ in]."""
    channels: list
    fewer_at: tuple = None  # (sample, count): from then on only the first `count` channels,
                            # by connecting a [snake~ in count] of them in its place
    more_at: tuple = None   # (sample, count): only the first `count` channels until then, all from then on


@dataclass
class Unit:
    text: str            # the object box, e.g. "gl_name~ left 48000"
    inputs: list = ()    # per signal inlet: a float (played by sig~), a list of samples (a WAV) or a Bus
    printer: str = None  # label of a [print] on the control outlet
    channels: int = None  # a multichannel output of this many channels, split by [snake~ out];
                          # output key (unit, k) is channel k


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
    same: list = ()                           # (output, output, end): alike in every bit up to sample end
                                              # (None: to the end), as recorded in this run
    multichannel: bool = False                # needs a Pd with multichannel signals (0.54 and later)

    def recorded(self):
        """The output keys recorded: a unit, or (unit, channel) of a multichannel one."""
        keys = list(self.expect)
        for a, b, _ in self.same:
            keys += [k for k in (a, b) if k not in keys]
        return keys

    def effects(self):
        return list(dict.fromkeys(u.text.split()[0].rstrip("~") for u in self.units))


# Programs of the build that cases run to make their expected output, by
# name: the driver's --tool NAME=PATH.
TOOLS = {}


class Later:
    """A case whose signals take long to make: it is listed by name at once
    and made only when it runs."""

    def __init__(self, name, effects, make, multichannel=False):
        self.name, self.make, self._effects, self.multichannel = name, make, effects, multichannel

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
