"""The table of platforms, cmake/platforms.txt, for the Python tools.

    import platforms
    for p in platforms.read(): p.name, p.float, p.toolchain, ...

The table has one reader, cmake/platforms.cmake, which the build includes;
this module asks it for the rows ("cmake -P cmake/platforms.cmake" prints
them as JSON), so the build and the tools cannot read the table apart.
"""
import functools
import json
import os
import subprocess
from typing import NamedTuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READER = os.path.join(ROOT, "cmake", "platforms.cmake")


class Platform(NamedTuple):
    name: str        # linux-arm64-32: <os>-<cpu>-<float size>
    float: int       # bits of Pd's floats and samples
    toolchain: str   # CMake toolchain file in cmake/, "-" for a native build
    runs_under: str  # "-", "wine" or a qemu-user program
    deken: str       # deken's name, e.g. Linux-arm64-32
    suffix: str      # the plug-in file's extension
    lv2: str         # the LV2 bundle's archive kind, "tar.gz" or "zip"; "-": no bundle

    @property
    def os(self):
        return self.name.split("-")[0]

    @property
    def cpu(self):
        return self.name.split("-")[1]

    @property
    def has_lv2(self):
        return self.lv2 != "-"

    @property
    def lv2_library(self):
        """The file name of the LV2 bundle's library: a shared module of the system."""
        return "zarn.dll" if self.os == "windows" else "zarn.so"

    def lv2_binary(self, build):
        """The LV2 bundle's library in this platform's build folder `build`."""
        return os.path.join(build, "lv2", "zarn.lv2", self.lv2_library)

    def plugin(self, build, effect):
        """The plug-in file of `effect` ("gl_name") in this platform's build folder `build`."""
        return os.path.join(build, "zarn", f"{effect}~{self.suffix}")

    def command(self, program, wine_prefix=None):
        """The command line that runs one of this build's programs here."""
        if self.runs_under == "-":
            return [program]
        if self.runs_under == "wine":
            return ["bash", os.path.join(ROOT, "tests", "platforms", "wine.sh"), "run", wine_prefix, program]
        # qemu-user, with the target's libraries from the cross compiler.
        sysroot = "/usr/" + os.path.splitext(self.toolchain)[0]
        return [self.runs_under, "-L", sysroot, program]


@functools.lru_cache(maxsize=None)
def _rows():
    done = subprocess.run(["cmake", "-P", READER], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{READER}: {done.stderr.strip()}")
    return tuple(json.loads(done.stdout))


def read():
    """Every row of the table, the reference (the first) first."""
    return [Platform(**dict(row, float=int(row["float"]))) for row in _rows()]


def by_name(name):
    for p in read():
        if p.name == name:
            return p
    raise KeyError(f"no platform {name} in cmake/platforms.txt")
