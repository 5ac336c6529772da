#!/usr/bin/env python3
"""Checks the deken package in a folder as Pd's package manager reads it:
the archive's name, its one top folder zarn/ with every plug-in for Linux
and Windows and every document, plug-ins that really are x86-64 ELF and PE
files, the digest file and the object list.

Usage: check_dek.py DIR VERSION
"""
import glob
import hashlib
import os
import re
import struct
import sys
import zipfile

EFFECTS = ["gl_repeat~", "gl_switch~", "gl_brake~", "gl_rewind~", "gl_chop~", "gl_crush~"]
DOCUMENTS = [f"{e}-help.pd" for e in EFFECTS] + ["zarn-meta.pd", "README.md", "LICENSE"]
NAME = re.compile(r"zarn\[v(?P<version>[^\]]+)\](?P<archs>(\([A-Za-z0-9]+-[A-Za-z0-9_]+-(32|64)\))+)\.dek")


def elf_x86_64(data):
    # ELF magic, 64-bit class, then e_machine at offset 18: 62 is x86-64.
    return data[:4] == b"\x7fELF" and data[4] == 2 and struct.unpack_from("<H", data, 18)[0] == 62


def pe_x86_64(data):
    # "MZ", the PE header's offset at 60, "PE\0\0", then the machine: 0x8664 is x86-64.
    if data[:2] != b"MZ":
        return False
    pe = struct.unpack_from("<I", data, 60)[0]
    return data[pe:pe + 4] == b"PE\0\0" and struct.unpack_from("<H", data, pe + 4)[0] == 0x8664


BINARIES = {".l_amd64": ("Linux-amd64-32", elf_x86_64), ".m_amd64": ("Windows-amd64-32", pe_x86_64)}


def check(folder, version):
    deks = glob.glob(os.path.join(folder, "*.dek"))
    assert len(deks) == 1, f"expected one .dek in {folder}, found {deks}"
    dek = deks[0]
    m = NAME.fullmatch(os.path.basename(dek))
    assert m, f"{os.path.basename(dek)} is not named library[vVERSION](ARCH)....dek"
    assert m.group("version") == version, f"package version {m.group('version')}, project {version}"
    archs = re.findall(r"\(([^)]+)\)", m.group("archs"))
    assert archs == ["Linux-amd64-32", "Windows-amd64-32"], f"platforms in the name: {archs}"

    with zipfile.ZipFile(dek) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
        assert all(n.startswith("zarn/") and n.count("/") == 1 for n in names), \
            f"not all files are directly in one top folder zarn/: {names}"
        files = {n[len("zarn/"):]: z.read(n) for n in names}
    expected = set(DOCUMENTS) | {e + ext for e in EFFECTS for ext in BINARIES}
    assert set(files) == expected, \
        f"missing {sorted(expected - set(files))}, unexpected {sorted(set(files) - expected)}"
    for name, data in files.items():
        ext = os.path.splitext(name)[1]
        if ext in BINARIES:
            platform, is_right_format = BINARIES[ext]
            assert is_right_format(data), f"{name} is not a {platform} plug-in"
    assert b"VERSION " + version.encode() in files["zarn-meta.pd"], "zarn-meta.pd has another VERSION"

    with open(dek, "rb") as fh:
        digest = hashlib.sha256(fh.read()).hexdigest()
    with open(dek + ".sha256") as fh:
        assert fh.read().strip() == digest, ".sha256 does not match the archive"

    with open(dek + ".txt") as fh:
        rows = [line.rstrip("\n").split("\t") for line in fh]
    assert [r[0] for r in rows] == EFFECTS, f"objects listed: {[r[0] for r in rows]}"
    for row in rows:
        assert len(row) == 2 and row[1].strip() and row[1] != "None", f"no description in {row}"
    print(f"{os.path.basename(dek)}: {len(files)} files, objects and digest as expected")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        check(sys.argv[1], sys.argv[2])
    except AssertionError as fault:
        sys.exit(f"package: {fault}")
