"""The table of platforms, cmake/platforms.txt, for the Python tools.

    import platforms
    for p in platforms.read(): p.name, p.float, p.dir, p.toolchain, ...
"""
import os
from typing import NamedTuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "cmake", "platforms.txt")


class Platform(NamedTuple):
    name: str        # linux-arm64-32: <os>-<cpu>-<float size>
    float: int       # bits of Pd's floats and samples
    dir: str         # build folder under the source root
    toolchain: str   # CMake toolchain file in cmake/, "-" for a native build
    runs_under: str  # "-", "wine" or a qemu-user program
    deken: str       # deken's name, e.g. Linux-arm64-32
    suffix: str      # the plug-in file's extension

    @property
    def os(self):
        return self.name.split("-")[0]

    @property
    def cpu(self):
        return self.name.split("-")[1]

    def plugin(self, build, effect):
        """The plug-in file of `effect` ("gl_name") in the build folder `build`."""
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


def read(table=TABLE):
    rows = []
    with open(table) as fh:
        for line in fh:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) != len(Platform._fields):
                raise ValueError(f"{table}: not {len(Platform._fields)} columns: {line.strip()}")
            fields[1] = int(fields[1])
            rows.append(Platform(*fields))
    return rows


def by_name(name, table=TABLE):
    for p in read(table):
        if p.name == name:
            return p
    raise KeyError(f"no platform {name} in {table}")
