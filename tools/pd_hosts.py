#!/usr/bin/env python3
"""The Pd hosts zarn is tested in, and how to get and start each; and the
LV2 hosts of ARM, got the same way.

Besides the Pd installed on this Debian bookworm machine, the tests run in
Debian's Pd from newer suites (newer Pd releases, and Pd built with 64-bit
floats) and in bookworm's own Pd for ARM under qemu-user. The ARM builds'
LV2 bundles are tested in bookworm's own lilv for ARM (lilv-utils: lv2apply
and the others, and liblilv, which our own LV2 test host loads), under
qemu-user too. None of them is installed: each suite's packages and their
libraries are downloaded from Debian's archive through a private apt
configuration (its own sources list, package lists, cache and an empty
package status, so the system's apt and dpkg stay untouched) and unpacked
into a folder:

    ROOT/debian/<suite>-<arch>/{lists,cache,status}   apt's private state; cache/archives keeps the .debs
    ROOT/debian/<suite>-<arch>/root/                  the unpacked packages
    ROOT/<host>/pd                                    starts that host's Pd, arguments passed on
    ROOT/<lv2 host>/run PROGRAM ARGS...               runs a program for that CPU with that folder's libraries
    ROOT/<lv2 host>/lv2apply                          starts that folder's lv2apply, arguments passed on

A newer amd64 Pd needs a newer C library than the system's, so it starts
through its own folder's loader with its own libraries. An ARM Pd runs
under qemu-user with the unpacked folder as its root. Either way pass -nrt:
Pd's watchdog child cannot start there. Downloads and the unpacked folder
are kept: a second run fetches nothing.

A Pd from 0.54 on has multichannel signals: the tests run the plug-ins'
multichannel cases only there, and fetch that suite's Pd header as well
(puredata-dev, into the same folder: ROOT/debian/<suite>-<arch>/root/usr/include/pd),
against which the build checks its own declarations of Pd's multichannel
API (pd/multichannel_api.h).

    pd_hosts.py list                  one Pd host a line: name arch float-size platform source pd-version multichannel|mono
    pd_hosts.py list-lv2              one LV2 host a line: name arch float-size platform source
    pd_hosts.py fetch ROOT HOST...    fetch what the hosts (of either kind) need, write their scripts
"""

import os
import shutil
import subprocess
import sys
import dataclasses
from dataclasses import dataclass

import platforms

ARCHIVE = "http://deb.debian.org/debian"
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


@dataclass(frozen=True)
class Host:
    name: str
    suite: str       # Debian suite the Pd comes from; "" for the system's installed Pd
    arch: str        # Debian architecture
    package: str     # puredata-core (32-bit floats) or puredata64-core (64-bit floats)
    float_size: int
    platform: str    # the build whose plug-ins this Pd loads
    pd: str          # Pd's version

    @property
    def multichannel(self):
        """Whether this Pd has multichannel signals (from 0.54 on)."""
        return tuple(int(v) for v in self.pd.split(".")[:2]) >= (0, 54)

    @property
    def source(self):
        """The unpacked folder this host shares with others of its suite and
        architecture; "system" for the installed Pd."""
        return f"{self.suite}-{self.arch}" if self.suite else "system"


# Every Pd the tests run in: the one table of them, which the tests read.
HOSTS = [
    #    name          suite       arch     package            float  plug-ins          Pd
    Host("bookworm-32", "",         "amd64", "puredata-core",   32, "linux-amd64-32", "0.53.1"),  # installed
    Host("trixie-32",   "trixie",   "amd64", "puredata-core",   32, "linux-amd64-32", "0.55.2"),
    Host("trixie-64",   "trixie",   "amd64", "puredata64-core", 64, "linux-amd64-64", "0.55.2"),
    Host("sid-32",      "sid",      "amd64", "puredata-core",   32, "linux-amd64-32", "0.57.0"),
    Host("sid-64",      "sid",      "amd64", "puredata64-core", 64, "linux-amd64-64", "0.57.0"),
    Host("arm64-32",    "bookworm", "arm64", "puredata-core",   32, "linux-arm64-32", "0.53.1"),  # qemu
    Host("armhf-32",    "bookworm", "armhf", "puredata-core",   32, "linux-armv7-32", "0.53.1"),  # qemu
]

HEADER = "puredata-dev"  # Pd's header, m_pd.h

@dataclass(frozen=True)
class Lv2Host:
    name: str
    suite: str      # Debian suite lilv comes from
    arch: str       # Debian architecture, run under qemu-user
    platform: str   # the build whose LV2 bundle this lilv loads

    @property
    def source(self):
        return f"{self.suite}-{self.arch}"


# Every LV2 host the tests fetch: the one table of them. The x86-64 build's
# bundle is tested in the installed lilv (tools/deps.sh).
LV2_HOSTS = [
    #      name          suite       arch     bundle
    Lv2Host("lilv-arm64", "bookworm", "arm64", "linux-arm64-32"),  # lilv 0.24.14, qemu
    Lv2Host("lilv-armhf", "bookworm", "armhf", "linux-armv7-32"),
]
# lilv's programs and library, and the C++ runtime of our own test host
# built for the same CPU.
LV2_PACKAGES = ("lilv-utils", "libstdc++6")

BINARY = {"puredata-core": "usr/lib/puredata/bin/pd", "puredata64-core": "usr/lib/puredata/bin/pd64"}
TRIPLET = {"amd64": "x86_64-linux-gnu", "arm64": "aarch64-linux-gnu", "armhf": "arm-linux-gnueabihf"}
QEMU = {"arm64": "qemu-aarch64", "armhf": "qemu-arm"}
# Architectures whose programs use 32-bit directory offsets (Debian
# bookworm's armhf builds them without large-file support).
OFFSETS_32 = {"armhf"}


def check_platforms():
    """Every Pd host's platform must be a row of cmake/platforms.txt, built
    for the host's float size; every LV2 host's one with an LV2 bundle."""
    rows = {p.name: p for p in platforms.read()}
    wrong = [h.name for h in HOSTS if h.platform not in rows or rows[h.platform].float != h.float_size]
    if wrong:
        sys.exit(f"pd_hosts: no platform of cmake/platforms.txt with their float size: {' '.join(wrong)}")
    wrong = [h.name for h in LV2_HOSTS if h.platform not in rows or not rows[h.platform].has_lv2]
    if wrong:
        sys.exit(f"pd_hosts: no platform of cmake/platforms.txt with an LV2 bundle: {' '.join(wrong)}")


def by_name(name):
    for host in HOSTS + LV2_HOSTS:
        if host.name == name:
            return host
    sys.exit(f"pd_hosts: no host {name!r}; known: {' '.join(h.name for h in HOSTS + LV2_HOSTS)}")


# ------------------------------------------------------------------ fetch

class Apt:
    """apt-get and apt-cache confined to one folder: one suite, one
    architecture, nothing of the system's configuration or state."""

    def __init__(self, folder, suite, arch):
        self.folder = folder
        for sub in ("lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        sources, status = os.path.join(folder, "sources.list"), os.path.join(folder, "status")
        with open(sources, "w") as f:
            f.write(f"deb [arch={arch} signed-by={KEYRING}] {ARCHIVE} {suite} main\n")
        open(status, "a").close()
        settings = {
            "Dir::Etc::SourceList": sources, "Dir::Etc::SourceParts": "/dev/null",
            "Dir::State::Lists": os.path.join(folder, "lists"), "Dir::Cache": os.path.join(folder, "cache"),
            # An empty status: resolve as for an empty system, never against what this machine has.
            "Dir::State::status": status, "pkgCacheGen::Essential": "none",
            # The target architecture as apt's own: no dpkg --add-architecture on the system.
            "APT::Architecture": arch, "APT::Architectures": arch,
            "APT::Install-Recommends": "false", "Debug::NoLocking": "true",
            # The folder lies in a build tree that apt's download user may not reach.
            "APT::Sandbox::User": "root", "Acquire::Retries": "3",
        }
        self.options = [a for k, v in settings.items() for a in ("-o", f"{k}={v}")]

    def __call__(self, *args):
        command = ["apt-get", "-q", *self.options, *args]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"pd_hosts: {' '.join(args)} failed:\n{done.stdout}{done.stderr}")
        return done.stdout

    def closure(self, packages):
        """The .deb files of the packages and everything they depend on, as
        apt would install them on an empty system (first alternatives, no
        recommends)."""
        # apt lists only what its cache lacks: ask against an empty one.
        empty = os.path.join(self.folder, "cache", "empty")
        os.makedirs(os.path.join(empty, "partial"), exist_ok=True)
        listing = self("-o", f"Dir::Cache::archives={empty}", "install", "--print-uris", "-qq", *packages)
        return [line.split()[1] for line in listing.splitlines() if line.startswith("'")]


def fetch_source(root, suite, arch, packages):
    """Downloads and unpacks the packages of one suite and architecture,
    unless that was done before."""
    folder = os.path.join(root, "debian", f"{suite}-{arch}")
    unpacked, stamp = os.path.join(folder, "root"), os.path.join(folder, "root.debs")
    wanted = sorted(packages)
    if os.path.exists(stamp):
        with open(stamp) as f:
            if f.readline().split() == wanted:
                return unpacked
    apt = Apt(folder, suite, arch)
    print(f"pd_hosts: {suite}/{arch}: apt-get update", flush=True)
    apt("update", "--error-on=any")
    debs = apt.closure(wanted)
    print(f"pd_hosts: {suite}/{arch}: {len(debs)} packages: {' '.join(debs)}", flush=True)
    apt("install", "--download-only", "-y", *wanted)
    shutil.rmtree(unpacked, ignore_errors=True)
    archives = os.path.join(folder, "cache", "archives")
    for deb in debs:
        subprocess.run(["dpkg-deb", "-x", os.path.join(archives, deb), unpacked], check=True)
    with open(stamp, "w") as f:
        f.write(" ".join(wanted) + "\n" + "\n".join(debs) + "\n")
    return unpacked


def guest(arch, unpacked):
    """The command that runs a program of an ARM architecture under
    qemu-user, with the unpacked folder as its root and its libraries."""
    # Paths inside the guest: qemu looks them up below the unpacked root first.
    libs = ":".join(f"{d}/{TRIPLET[arch]}" for d in ("/lib", "/usr/lib"))
    return f'{QEMU[arch]} -L "{unpacked}" -E LD_LIBRARY_PATH={libs}'


def lv2_launcher(host, unpacked):
    """The shell commands that run a program of an LV2 host's CPU, "$@"."""
    if host.arch not in OFFSETS_32:
        return f'exec {guest(host.arch, unpacked)} "$@"'
    # Under qemu-user such a program cannot list a folder of this machine's
    # ext4: the directory offsets the 64-bit kernel gives overflow its
    # readdir, which then ends the listing at once, so lilv would find no
    # bundle on LV2_PATH. It is shown the bundles through a folder in tmpfs
    # (whose offsets are small) that holds a link to each, for the run.
    return "\n".join([
        'if [ -n "$LV2_PATH" ]; then',
        '  listing=$(mktemp -d /dev/shm/zarn-lv2-path.XXXXXX) || exit 1',
        "  trap 'rm -rf \"$listing\"' EXIT",
        '  IFS=:',
        '  for folder in $LV2_PATH; do',
        '    for bundle in "$folder"/*; do [ -e "$bundle" ] && ln -sf "$bundle" "$listing/"; done',
        '  done',
        '  unset IFS',
        '  LV2_PATH=$listing; export LV2_PATH',
        'fi',
        f'{guest(host.arch, unpacked)} "$@"'])


def launcher(host, unpacked):
    """The shell command that starts this host's Pd, followed by "$@"."""
    if not host.suite:
        installed = shutil.which("pd")
        if not installed:
            sys.exit(f"pd_hosts: {host.name}: no pd installed (tools/deps.sh installs puredata-core)")
        return f'exec "{installed}" "$@"'
    binary = os.path.join(unpacked, BINARY[host.package])
    libs = [f"{d}/{TRIPLET[host.arch]}" for d in ("/lib", "/usr/lib")]
    if host.arch in QEMU:
        return f'exec {guest(host.arch, unpacked)} "{binary}" "$@"'
    loader = os.path.join(unpacked, "usr/lib64/ld-linux-x86-64.so.2")
    if not os.path.exists(loader):
        loader = os.path.join(unpacked, "lib64/ld-linux-x86-64.so.2")
    path = ":".join(unpacked + d for d in libs)
    return f'exec "{loader}" --library-path "{path}" "{binary}" "$@"'


def write_script(path, what, command):
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\n# {what}, made by tools/pd_hosts.py\n{command}\n")
    os.chmod(path, 0o755)


def fetch(root, names):
    hosts = [by_name(n) for n in names]
    # A folder holds the packages of every host that shares it, whichever are asked for.
    packages = {}
    for host in HOSTS:
        if host.suite:
            packages.setdefault((host.suite, host.arch), set()).add(host.package)
            if host.multichannel:
                packages[host.suite, host.arch].add(HEADER)
    for host in LV2_HOSTS:
        packages.setdefault((host.suite, host.arch), set()).update(LV2_PACKAGES)
    unpacked = {(h.suite, h.arch): fetch_source(root, h.suite, h.arch, packages[h.suite, h.arch])
                for h in hosts if h.suite}
    for host in hosts:
        folder = os.path.join(root, host.name)
        os.makedirs(folder, exist_ok=True)
        here = unpacked.get((host.suite, host.arch))
        if isinstance(host, Lv2Host):
            run = os.path.join(folder, "run")
            write_script(run, f"Programs for {host.arch} in {host.source}", lv2_launcher(host, here))
            write_script(os.path.join(folder, "lv2apply"), f"lv2apply for {host.name}",
                         f'exec "{run}" "{here}/usr/bin/lv2apply" "$@"')
            check_lv2_starts(host, folder)
            continue
        script = os.path.join(folder, "pd")
        write_script(script, f"Pd for {host.name}", launcher(host, here))
        check_starts(host, script)


def check_lv2_starts(host, folder):
    """Fails unless that lilv's lv2apply starts."""
    done = subprocess.run([os.path.join(folder, "lv2apply"), "--version"],
                          capture_output=True, text=True, timeout=120)
    said = (done.stdout + done.stderr).strip()
    if done.returncode != 0 or not said.startswith("lv2apply (lilv)"):
        sys.exit(f"pd_hosts: {host.name}: lv2apply does not start (exit {done.returncode}):\n{said}")
    print(f"pd_hosts: {host.name}: {said.splitlines()[0]}", flush=True)


def check_starts(host, script):
    """Fails unless the Pd starts, has the float size the table says, and
    has multichannel signals where the table says so."""
    done = subprocess.run([script, "-nogui", "-nrt", "-noprefs", "-stderr", "-verbose", "-version"],
                          capture_output=True, text=True, timeout=120)
    said = (done.stdout + done.stderr).strip()
    if done.returncode != 0 or not said.startswith("Pd-") or f"float precision = {host.float_size} bits" not in said:
        sys.exit(f"pd_hosts: {host.name}: Pd does not start as expected (exit {done.returncode}):\n{said}")
    # A suite may move on to a newer Pd; the table must still say rightly
    # whether it has multichannel signals, which decides the cases it runs.
    version = said.split()[0][len("Pd-"):]
    if dataclasses.replace(host, pd=version).multichannel != host.multichannel:
        sys.exit(f"pd_hosts: {host.name}: Pd {version}, not {host.pd} as the table says, "
                 f"{'with' if not host.multichannel else 'without'} multichannel signals")
    print(f"pd_hosts: {host.name}: {said.splitlines()[0]}", flush=True)


def main(args):
    if args[:1] == ["list"]:
        check_platforms()
        for h in HOSTS:
            print(h.name, h.arch, h.float_size, h.platform, h.source, h.pd,
                  "multichannel" if h.multichannel else "mono")
        return 0
    if args[:1] == ["list-lv2"]:
        check_platforms()
        for h in LV2_HOSTS:
            print(h.name, h.arch, 32, h.platform, h.source)  # LV2's samples are 32-bit floats
        return 0
    if args[:1] == ["fetch"] and len(args) >= 3:
        fetch(os.path.abspath(args[1]), args[2:])
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
