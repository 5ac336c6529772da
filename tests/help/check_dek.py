#!/usr/bin/env python3
"""Checks the deken package in a folder as Pd's package manager reads it:
the archive's name, listing the platforms of cmake/platforms.txt; its one
top folder zarn/ with every plug-in for every platform and every document;
the digest file and the object list. Each plug-in must be a stripped binary
for its platform's system and CPU, exporting its setup entry and nothing
else, importing only Pd's functions (class_new64 in place of class_new when
built for 64-bit floats) and the system's C and C++ runtime.

Beside it, the archive of the LV2 bundle of every platform that has one
(the table's lv2 column gives its kind), and no other: its one top folder
zarn.lv2/ holds exactly manifest.ttl, which names the binary, the presets,
a .ttl per plug-in (each effect in mono and in stereo), and the binary,
stripped and built for the platform's system and CPU, exporting lv2_descriptor and nothing else, importing nothing but
the system's runtime.

The objects are the effects of the build's description, zarn-effects.json
(tools/describe). Needs readelf (binutils) and x86_64-w64-mingw32-objdump
(MinGW-w64).

Usage: check_dek.py DESCRIPTION DIR VERSION
"""
import glob
import hashlib
import os
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path[:0] = [TOOLS, os.path.join(TOOLS, "describe")]
import description  # noqa: E402
import platforms    # noqa: E402
sys.path.insert(0, os.path.join(TOOLS, "..", "lv2"))
import generate     # noqa: E402

NAME = re.compile(r"zarn\[v(?P<version>[^\]]+)\](?P<archs>(\([A-Za-z0-9]+-[A-Za-z0-9_]+-(32|64)\))+)\.dek")
PLATFORMS = platforms.read()

# ELF class (1: 32-bit, 2: 64-bit) and e_machine of each CPU; PE machines.
ELF_MACHINES = {"amd64": (2, 62), "arm64": (2, 183), "armv7": (1, 40)}
PE_MACHINES = {"amd64": 0x8664}
EF_ARM_ABI_FLOAT_HARD = 0x400
# What a Linux plug-in may import besides Pd: symbols of these versioned
# libraries (the dynamic loader serves thread-local storage, which the Pd
# binding keeps per thread), and the weak references that every shared
# object's start-up code carries.
LINUX_LIBRARIES = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1",
                   "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1", "ld-linux-armhf.so.3"}
LINUX_VERSIONS = re.compile(r"(GLIBC|GLIBCXX|CXXABI|GCC)_[0-9.]+$")
LINUX_WEAK = {"__gmon_start__", "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable"}
# Windows' own DLLs: the kernel, the C runtime that ships with it, the API sets.
WINDOWS_SYSTEM = re.compile(r"(kernel32|msvcrt|ucrtbase|ntdll|api-ms-win-[a-z0-9-]+)\.dll$")


def pd_api(float_size):
    """Pd's functions and data the plug-ins may use, as cmake/pd.def lists them."""
    with open(os.path.join(platforms.ROOT, "cmake", "pd.def")) as fh:
        text = fh.read().split("EXPORTS", 1)[1]
    names = {line.split()[0] for line in text.splitlines() if line.strip() and not line.startswith(";")}
    return {"class_new64" if n == "class_new" and float_size == 64 else n for n in names}


def tool(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def elf_problems(path, data, platform):
    """What is wrong with a Linux binary as such, and the symbols it exports
    and imports (those of the C and C++ runtime's versioned libraries aside)."""
    elf_class, machine = ELF_MACHINES[platform.cpu]
    if data[:4] != b"\x7fELF" or data[4] != elf_class or struct.unpack_from("<H", data, 18)[0] != machine:
        return [f"not an ELF file of class {elf_class} for machine {machine}"], None, None
    problems = []
    if platform.cpu == "armv7" and not struct.unpack_from("<I", data, 36)[0] & EF_ARM_ABI_FLOAT_HARD:
        problems.append("not built for the hard-float ABI")
    if re.search(r"\] \.symtab ", tool("readelf", "-W", "-S", path)):
        problems.append("not stripped")
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", tool("readelf", "-W", "-d", path)))
    if needed - LINUX_LIBRARIES:
        problems.append(f"needs {sorted(needed - LINUX_LIBRARIES)}")
    exports, imports = set(), set()
    for line in tool("readelf", "-W", "--dyn-syms", path).splitlines():
        fields = line.split()
        if len(fields) < 8 or not fields[0].rstrip(":").isdigit() or fields[4] == "LOCAL":
            continue
        kind, binding, visibility, section, name = fields[3], fields[4], fields[5], fields[6], fields[7]
        if section != "UND":
            if visibility == "DEFAULT" and kind != "SECTION":
                exports.add(name)
        elif "@" in name:
            if not LINUX_VERSIONS.match(name.split("@")[1]):
                problems.append(f"imports {name}")
        elif binding == "WEAK" and name in LINUX_WEAK:
            pass
        else:
            imports.add(name)
    return problems, exports, imports


def pe_problems(path, data, platform):
    """What is wrong with a Windows binary as such, and the symbols it
    exports and imports from pd.dll (it may import from no other DLL than
    pd.dll and Windows' own)."""
    if data[:2] != b"MZ":
        return ["not a PE file"], None, None
    pe = struct.unpack_from("<I", data, 60)[0]
    if data[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", data, pe + 4)[0] != PE_MACHINES[platform.cpu]:
        return [f"not a PE file for machine {PE_MACHINES[platform.cpu]:#x}"], None, None
    problems = []
    if struct.unpack_from("<I", data, pe + 16)[0] != 0:  # the COFF header's NumberOfSymbols
        problems.append("not stripped")
    tables = tool("x86_64-w64-mingw32-objdump", "-p", path)
    exports = set(re.findall(r"^\t\[ *\d+\] (\S+)$", tables, re.M))
    imports, dll = set(), None
    for line in tables.splitlines():
        m = re.match(r"\tDLL Name: (\S+)$", line)
        if m:
            dll = m.group(1).lower()
            if dll != "pd.dll" and not WINDOWS_SYSTEM.match(dll):
                problems.append(f"imports from {m.group(1)}")
            continue
        m = re.match(r"\t[0-9a-f]+\t +\d+ +(\S+)$", line)
        if m and dll == "pd.dll":
            imports.add(m.group(1))
    return problems, exports, imports


def binary_problems(name, data, platform, scratch):
    """What is wrong with a binary as such, and its exports and imports
    (None when it is no binary for the platform)."""
    path = os.path.join(scratch, name)
    with open(path, "wb") as fh:
        fh.write(data)
    check = pe_problems if platform.os == "windows" else elf_problems
    return check(path, data, platform)


def plugin_problems(name, data, platform, scratch):
    """A Pd plug-in exports just its setup entry and imports from Pd only
    what Pd has, with the class registration of the platform's float size."""
    problems, exports, imports = binary_problems(name, data, platform, scratch)
    if exports is None:
        return problems
    setup = name.split("~")[0] + "_tilde_setup"
    if exports != {setup}:
        problems.append(f"exports {sorted(exports)}, not just {setup}")
    api = pd_api(platform.float)
    if imports - api:
        problems.append(f"imports {sorted(imports - api)}, not Pd's")
    registration = "class_new64" if platform.float == 64 else "class_new"
    if registration not in imports:
        problems.append(f"does not register its class with {registration}: not for {platform.float}-bit floats")
    return problems


def bundle_binary_problems(name, data, platform, scratch):
    """An LV2 bundle's library exports lv2_descriptor alone and imports
    nothing but the system's runtime: no function of a host."""
    problems, exports, imports = binary_problems(name, data, platform, scratch)
    if exports is None:
        return problems
    if exports != {"lv2_descriptor"}:
        problems.append(f"exports {sorted(exports)}, not just lv2_descriptor")
    if imports:
        problems.append(f"imports {sorted(imports)}, which no system library gives")
    return problems


class Fault(Exception):
    """The package is not as it should be."""


def require(holds, fault):
    if not holds:
        raise Fault(fault)


def check(objects, folder, version):
    deks = glob.glob(os.path.join(folder, "*.dek"))
    require(len(deks) == 1, f"expected one .dek in {folder}, found {deks}")
    dek = deks[0]
    m = NAME.fullmatch(os.path.basename(dek))
    require(m, f"{os.path.basename(dek)} is not named library[vVERSION](ARCH)....dek")
    require(m.group("version") == version, f"package version {m.group('version')}, project {version}")
    archs = re.findall(r"\(([^)]+)\)", m.group("archs"))
    expected_archs = [p.deken for p in PLATFORMS]
    require(archs == expected_archs, f"platforms in the name: {archs}, not {expected_archs}")

    with zipfile.ZipFile(dek) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
        require(all(n.startswith("zarn/") and n.count("/") == 1 for n in names),
                f"not all files are directly in one top folder zarn/: {names}")
        files = {n[len("zarn/"):]: z.read(n) for n in names}
    binaries = {o + p.suffix: p for o in objects for p in PLATFORMS}
    documents = [f"{o}-help.pd" for o in objects] + ["zarn-meta.pd", "README.md", "LICENSE"]
    expected = set(documents) | set(binaries)
    require(set(files) == expected,
            f"missing {sorted(expected - set(files))}, unexpected {sorted(set(files) - expected)}")
    with tempfile.TemporaryDirectory() as scratch:
        problems = [f"{name}: {p}" for name, platform in sorted(binaries.items())
                    for p in plugin_problems(name, files[name], platform, scratch)]
    require(not problems, "\n  ".join(["plug-ins not as built for their platform:"] + problems))
    require(b"VERSION " + version.encode() in files["zarn-meta.pd"], "zarn-meta.pd has another VERSION")

    with open(dek, "rb") as fh:
        digest = hashlib.sha256(fh.read()).hexdigest()
    with open(dek + ".sha256") as fh:
        require(fh.read().strip() == digest, ".sha256 does not match the archive")

    with open(dek + ".txt") as fh:
        rows = [line.rstrip("\n").split("\t") for line in fh]
    require([r[0] for r in rows] == objects, f"objects listed: {[r[0] for r in rows]}, not {objects}")
    for row in rows:
        require(len(row) == 2 and row[1].strip() and row[1] != "None", f"no description in {row}")
    print(f"{os.path.basename(dek)}: {len(files)} files, {len(binaries)} plug-ins for "
          f"{len(PLATFORMS)} platforms, objects and digest as expected")


def bundle_archive(path, kind):
    """{path in the archive: contents} of its files (folders left out)."""
    if kind == "zip":
        with zipfile.ZipFile(path) as z:
            return {n: z.read(n) for n in z.namelist() if not n.endswith("/")}
    with tarfile.open(path, "r:gz") as tar:
        members = tar.getmembers()
        require(all(m.isfile() or m.isdir() for m in members), f"{path}: holds links or devices")
        return {m.name: tar.extractfile(m).read() for m in members if m.isfile()}


def check_bundle_archives(effects, folder, version):
    expected = {f"zarn.lv2-v{version}-{p.os}-{p.cpu}.{p.lv2}": p for p in PLATFORMS if p.has_lv2}
    found = {os.path.basename(a) for a in glob.glob(os.path.join(glob.escape(folder), "zarn.lv2-*"))}
    require(found == set(expected), f"LV2 bundle archives: missing {sorted(set(expected) - found)}, "
            f"unexpected {sorted(found - set(expected))}")
    for name, platform in sorted(expected.items()):
        files = bundle_archive(os.path.join(folder, name), platform.lv2)
        binary = platform.lv2_library
        want = {f"zarn.lv2/{n}" for n in [binary] + generate.turtle_files(generate.plugins_of(effects))}
        require(set(files) == want, f"{name}: missing {sorted(want - set(files))}, "
                f"unexpected {sorted(set(files) - want)}")
        require(f"lv2:binary <{binary}>".encode() in files["zarn.lv2/manifest.ttl"],
                f"{name}: manifest.ttl does not name the binary {binary}")
        with tempfile.TemporaryDirectory() as scratch:
            problems = bundle_binary_problems(binary, files[f"zarn.lv2/{binary}"], platform, scratch)
        require(not problems, f"{name}: {binary} not as built for {platform.name}: {'; '.join(problems)}")
        print(f"{name}: the bundle of {len(effects)} effects in mono and stereo, {binary} as built for {platform.name}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    try:
        effects = description.load(sys.argv[1])
        check([e.class_name for e in effects], sys.argv[2], sys.argv[3])
        check_bundle_archives(effects, sys.argv[2], sys.argv[3])
    except Fault as fault:
        sys.exit(f"package: {fault}")
