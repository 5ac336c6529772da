#!/usr/bin/env python3
"""Packs zarn for deken, Pd's package manager, and the LV2 bundle of
each platform that has one for LV2 hosts.

Installs each given build (cmake --install --strip) into a scratch folder,
merges the library folders (the builds of the platforms in
cmake/platforms.txt give the same help patches and documents, each with its
own plug-ins) and writes

  zarn[v<version>](Linux-amd64-32)...(Windows-amd64-64).dek  a zip archive holding zarn/
  ...dek.sha256                                           its SHA-256 digest
  ...dek.txt                                              "<object>\\t<description>" lines

and, from the same installs, for every build of a platform with an LV2
bundle (the table's lv2 column: the kind of archive)

  zarn.lv2-v<version>-<os>-<cpu>.tar.gz (or .zip)         an archive holding zarn.lv2/

Older zarn packages and bundle archives in the output folder are removed.
The objects are the effects of the build's description, zarn-effects.json
(tools/describe).

Usage: package.py --description JSON --out DIR BUILD [BUILD...]
"""
import argparse
import glob
import gzip
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import platforms

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "describe"))
import description  # noqa: E402

# Plug-in file extensions and deken's name for the platform they are built for
# (operating system, CPU, float size), in the table's order.
PLATFORMS = {p.suffix: p.deken for p in platforms.read()}
ZIP_DATE = (2000, 1, 1, 0, 0, 0)  # fixed, so the same files give the same archive
BUNDLE = "zarn.lv2"


def project_version(build):
    with open(os.path.join(build, "CMakeCache.txt")) as fh:
        m = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(\S+)$", fh.read(), re.M)
    if not m:
        sys.exit(f"{build}: no project version in CMakeCache.txt")
    return m.group(1)


def read_folder(folder):
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as fh:
            files[name] = fh.read()
    return files


def installed_files(build, scratch):
    """The installed library folder's files, and the LV2 bundle's (None when
    the build has none)."""
    prefix = os.path.join(scratch, str(len(os.listdir(scratch))))
    # --strip: with the strip of the build's own toolchain.
    subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--strip"], check=True,
                   stdout=subprocess.DEVNULL)
    bundle = os.path.join(prefix, "lib", "lv2", BUNDLE)  # where an install with a prefix puts it
    return read_folder(os.path.join(prefix, "zarn")), read_folder(bundle) if os.path.isdir(bundle) else None


def platform_of(files):
    """The platform of cmake/platforms.txt whose plug-ins a library folder holds."""
    found = {p.name: p for p in platforms.read() for name in files if name.endswith(p.suffix)}
    if len(found) != 1:
        sys.exit(f"a build's library folder holds the plug-ins of {sorted(found) or 'no platform'}")
    return next(iter(found.values()))


def merge(libraries):
    merged = {}
    for files in libraries:
        for name, data in files.items():
            if merged.get(name, data) != data:
                sys.exit(f"the builds disagree about {name}")
            merged[name] = data
    return merged


def documents(objects):
    """The library folder's files other than the plug-ins."""
    return [f"{o}-help.pd" for o in objects] + ["zarn-meta.pd", "README.md", "LICENSE"]


def platforms_of(files, objects):
    """Platforms with every object's plug-in; a platform with only some is an error."""
    found = []
    for ext, platform in PLATFORMS.items():
        have = [o for o in objects if o + ext in files]
        if have and len(have) < len(objects):
            sys.exit(f"{platform}: missing {sorted(set(objects) - set(have))}")
        if have:
            found.append(platform)
    if not found:
        sys.exit("no plug-ins to pack")
    return found


def meta_field(patch_text, field):
    m = re.search(rf"#X text \d+ \d+ {field} (.+?)(?:, f \d+)?;\s*$", patch_text, re.M)
    return re.sub(r" \\([,;])", r"\1", m.group(1)) if m else None


def check_contents(files, objects, version):
    expected = set(documents(objects)) | {o + ext for o in objects for ext in PLATFORMS}
    missing = [d for d in documents(objects) if d not in files]
    extra = sorted(set(files) - expected)
    if missing or extra:
        sys.exit(f"library folder: missing {missing}, unexpected {extra}")
    meta_version = meta_field(files["zarn-meta.pd"].decode(), "VERSION")
    if meta_version != version:
        sys.exit(f"zarn-meta.pd says VERSION {meta_version}, the project is {version}")


def archive_name(version, platform):
    """zarn.lv2-v0.1.0-linux-arm64.tar.gz: the platform's system and CPU."""
    return f"{BUNDLE}-v{version}-{platform.os}-{platform.cpu}.{platform.lv2}"


def write_bundle_archive(bundle, version, platform, out):
    """The bundle's folder in the platform's kind of archive; the same files
    give the same archive (fixed dates, owners and order)."""
    path = os.path.join(out, archive_name(version, platform))
    entries = [(f"{BUNDLE}/{name}", data, 0o644 if name.endswith(".ttl") else 0o755)
               for name, data in sorted(bundle.items())]
    if platform.lv2 == "zip":
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data, mode in entries:
                entry = zipfile.ZipInfo(name, ZIP_DATE)
                entry.external_attr = mode << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(entry, data)
        return path
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as tar:
        folder = tarfile.TarInfo(BUNDLE)
        folder.type, folder.mode = tarfile.DIRTYPE, 0o755
        tar.addfile(folder)
        for name, data, mode in entries:
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
    with open(path, "wb") as fh:
        # gzip's own header without a name or a date.
        with gzip.GzipFile(fileobj=fh, mode="wb", filename="", mtime=0) as gz:
            gz.write(raw.getvalue())
    return path


def write_package(files, objects, version, platforms, out):
    os.makedirs(out, exist_ok=True)
    for old in glob.glob(os.path.join(glob.escape(out), "zarn[[]v*.dek*")):
        os.remove(old)  # the folder holds the current package only
    for old in glob.glob(os.path.join(glob.escape(out), f"{BUNDLE}-v*")):
        os.remove(old)
    base = os.path.join(out, f"zarn[v{version}]" + "".join(f"({p})" for p in platforms) + ".dek")
    with zipfile.ZipFile(base, "w", zipfile.ZIP_DEFLATED) as dek:
        for name in sorted(files):
            entry = zipfile.ZipInfo(f"zarn/{name}", ZIP_DATE)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            dek.writestr(entry, files[name])
    with open(base, "rb") as fh:
        digest = hashlib.sha256(fh.read()).hexdigest()
    with open(base + ".sha256", "w") as fh:
        fh.write(digest)
    with open(base + ".txt", "w") as fh:
        for o in objects:
            fh.write(f"{o}\t{meta_field(files[o + '-help.pd'].decode(), 'DESCRIPTION')}\n")
    return base


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--description", required=True, help="the build's zarn-effects.json")
    parser.add_argument("--out", required=True)
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    for build in args.builds:
        if not os.path.exists(os.path.join(build, "cmake_install.cmake")):
            sys.exit(f"{build} is not built yet: build it first (cmake --build BUILD --target platform-NAME, NAME from cmake/platforms.txt)")
    objects = [e.class_name for e in description.load(args.description)]
    version = project_version(args.builds[0])
    with tempfile.TemporaryDirectory() as scratch:
        installs = [installed_files(b, scratch) for b in args.builds]
    files = merge(folder for folder, _ in installs)
    platforms = platforms_of(files, objects)
    check_contents(files, objects, version)
    bundles = []
    for folder, bundle in installs:
        platform = platform_of(folder)
        if (bundle is not None) != platform.has_lv2:
            sys.exit(f"{platform.name}: an LV2 bundle {'installed' if bundle else 'missing'}, "
                     f"but cmake/platforms.txt says lv2 {platform.lv2}")
        if bundle is not None:
            bundles.append((bundle, platform))
    print(write_package(files, objects, version, platforms, args.out))
    for bundle, platform in bundles:
        print(write_bundle_archive(bundle, version, platform, args.out))


if __name__ == "__main__":
    main()
