#!/usr/bin/env python3
"""Checks that every plug-in in the deken package in a folder, and the
binary in every LV2 bundle's archive beside it, is stripped: an ELF file
without a symbol table or debug sections, a PE file without a COFF symbol
table or debug sections. Pd finds a plug-in's setup function, and an LV2
host lv2_descriptor, through the dynamic symbols (ELF) or the export table
(PE), which stay.

Usage: check_stripped.py DIR
"""
import glob
import os
import struct
import sys
import tarfile
import zipfile

SHT_SYMTAB = 2


class NotStripped(Exception):
    pass


def elf_leftovers(data):
    """Names of the sections that stripping removes, for 32- and 64-bit ELF
    of either byte order."""
    order = "<" if data[5] == 1 else ">"
    if data[4] == 2:
        shoff, = struct.unpack_from(order + "Q", data, 0x28)
        entsize, count, names_index = struct.unpack_from(order + "HHH", data, 0x3A)
        name_table_offset = 0x18
    else:
        shoff, = struct.unpack_from(order + "I", data, 0x20)
        entsize, count, names_index = struct.unpack_from(order + "HHH", data, 0x2E)
        name_table_offset = 0x10
    headers = [data[shoff + i * entsize: shoff + (i + 1) * entsize] for i in range(count)]
    width = "Q" if data[4] == 2 else "I"
    names_at, = struct.unpack_from(order + width, headers[names_index], name_table_offset)
    leftovers = []
    for header in headers:
        name_offset, kind = struct.unpack_from(order + "II", header, 0)
        end = data.index(b"\0", names_at + name_offset)
        name = data[names_at + name_offset:end].decode()
        if kind == SHT_SYMTAB or name.startswith(".debug"):
            leftovers.append(name)
    return leftovers


def pe_leftovers(data):
    """The COFF symbol table and the debug sections, if any."""
    pe, = struct.unpack_from("<I", data, 60)
    sections, _, symbols_at, symbols, optional_size = struct.unpack_from("<HIIIH", data, pe + 6)
    leftovers = [f"{symbols} COFF symbols"] if symbols_at or symbols else []
    first = pe + 24 + optional_size
    for i in range(sections):
        name = data[first + 40 * i: first + 40 * i + 8].rstrip(b"\0").decode()
        # A name longer than eight characters (".debug_info") is "/<offset>"
        # into the COFF string table, which only an unstripped file has.
        if name.startswith((".debug", "/")):
            leftovers.append(name)
    return leftovers


def members(archive):
    """(name, contents) of every file in a zip archive or a gzipped tar."""
    if archive.endswith(".tar.gz"):
        with tarfile.open(archive, "r:gz") as tar:
            for m in tar.getmembers():
                if m.isfile():
                    yield m.name, tar.extractfile(m).read()
        return
    with zipfile.ZipFile(archive) as z:
        for name in z.namelist():
            yield name, z.read(name)


def check_archive(archive):
    """The number of binaries in the archive, each stripped."""
    checked = 0
    for name, data in members(archive):
        if data[:4] == b"\x7fELF":
            leftovers = elf_leftovers(data)
        elif data[:2] == b"MZ":
            leftovers = pe_leftovers(data)
        else:
            continue
        if leftovers:
            raise NotStripped(f"{name} in {os.path.basename(archive)} is not stripped: it has {', '.join(leftovers)}")
        checked += 1
    if checked == 0:
        raise NotStripped(f"{os.path.basename(archive)} holds no binaries")
    return checked


def check(folder):
    deks = glob.glob(os.path.join(glob.escape(folder), "*.dek"))
    if len(deks) != 1:
        raise NotStripped(f"expected one .dek in {folder}, found {deks}")
    print(f"{os.path.basename(deks[0])}: {check_archive(deks[0])} plug-ins, all stripped")
    for bundle in sorted(glob.glob(os.path.join(glob.escape(folder), "zarn.lv2-*"))):
        print(f"{os.path.basename(bundle)}: {check_archive(bundle)} binary, stripped")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        check(sys.argv[1])
    except NotStripped as fault:
        sys.exit(f"package: {fault}")
