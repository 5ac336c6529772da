#!/usr/bin/env python3
"""Writes the LV2 bundle's Turtle files and the binding's table of plug-ins
from the build's description of the effects (zarn-effects.json,
tools/describe/description.py): every port comes from what an effect's
code and manifest declare, so no effect's Turtle is written by hand.

    generate.py --description zarn-effects.json [--table lv2_plugins.h]
                [--bundle <dir> --binary zarn.so --version 0.1.0
                 --releases lv2/releases.txt]

writes the C++ table that lv2/zarn_lv2.cpp serves (lv2/ports.h), and
<dir>/manifest.ttl, <dir>/<effect>.ttl and <dir>/<effect>_stereo.ttl.
Each effect comes as a mono plug-in, urn:zarn:lv2:<effect>, and a stereo
one, urn:zarn:lv2:<effect>_stereo: two mono processors with one set of
controls, each audio port a left and a right one in a pg:StereoGroup. The Turtle names the
binary only in manifest.ttl, so a cross build, handed the reference build's
description, gets the same files with its own binary's name.

The words a musician reads, the plug-ins' names, descriptions and classes
and the ports' names and units, come from lv2/words.py.

Each plug-in's ports, in this order:
  - its audio inputs and outputs: "in" and "out", or "in_0", "in_1", ...
    when there are several; in stereo each as "<symbol>_l" and "<symbol>_r";
  - a control input per parameter signal input (a length or a step), named
    and ranged by the manifest, its usual value the default; the processor
    sees the port's value at every sample of a run. A length that is a
    duration (TIMED) comes instead as three: "sync" (on: a note value on
    the host's tempo; off: free time), "<name>_note" (an entry of the note
    table, lv2/lengths.h) and "<name>_ms" (milliseconds), which the
    binding turns into samples;
  - a control input per control of the registry, in registration order,
    with the control's range, initial value and step; the symbol is the
    control's name with "_" for "-" ("gap_amt"), which lv2/ports.txt
    keeps from changing unnoticed;
  - "enabled", designated lv2:enabled: the bypass, with the crossfade of
    Pd's "active";
  - with a TIMED length, "time": an atom input of time:Position events,
    from which the binding takes the host's tempo, and "bpm", a control
    designated time:beatsPerMinute, which hosts such as Ardour fill with
    their tempo instead.
"""
import argparse
import math
import os
import sys

# The modules it imports leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "describe"))
import description  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import presets  # noqa: E402
import words  # noqa: E402

# Every plug-in's URI is this followed by the effect's name. Hosts save
# sessions by URI, so it never changes.
URI_BASE = "urn:zarn:lv2:"
LICENSE = "http://opensource.org/licenses/BSD-3-Clause"
PROJECT = "urn:zarn:lv2:project"  # the project the plug-ins belong to

PREFIXES = {
    "atom": "http://lv2plug.in/ns/ext/atom#",
    "doap": "http://usefulinc.com/ns/doap#",
    "foaf": "http://xmlns.com/foaf/0.1/",
    "lv2": "http://lv2plug.in/ns/lv2core#",
    "pg": "http://lv2plug.in/ns/ext/port-groups#",
    "pprops": "http://lv2plug.in/ns/ext/port-props#",
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "rdfs": "http://www.w3.org/2000/01/rdf-schema#",
    "rsz": "http://lv2plug.in/ns/ext/resize-port#",
    "time": "http://lv2plug.in/ns/ext/time#",
    "units": "http://lv2plug.in/ns/extensions/units#",
}


# The lengths that are durations, by effect and input name, and the note
# value each starts at. gl_crush's hold is a resolution and stays in samples.
TIMED = {("gl_repeat", "length"): "1/16", ("gl_rewind", "length"): "1/8", ("gl_chop", "period"): "1/16"}

# tempo.h's kSequenceBytes; the binding's test holds the two to each other.
SEQUENCE_BYTES = 8192

# The note table of lv2/lengths.h, by port value; the binding's test holds
# the two to each other (the table header carries these names).
NOTES = [f"1/{d}{kind}" for d in (1, 2, 4, 8, 16, 32, 64) for kind in ("", " dotted", " triplet")]

# Free time's range and default in milliseconds: the processor's usual
# length at 44.1 kHz, up to its longest in whole tenths of a second.
def milliseconds(i):
    return (1, round(i["value"] / 44.1), math.ceil(i["max"] / 4410) * 100)


class Port:
    """One port: `role` is what the binding does with it (lv2/ports.h)."""

    def __init__(self, role, symbol, name, index=0, path=None, default=None, minimum=None,
                 maximum=None, properties=(), extra=(), samples=(0, 0), channel=0):
        self.role = role          # as lv2/ports.h names it
        self.symbol = symbol      # a C identifier, unique in the plug-in
        self.name = name
        self.index = index        # the processor's input (AudioIn, Parameter) or output (AudioOut)
        self.path = path          # Control: the control's path in the registry
        self.default = default
        self.minimum = minimum
        self.maximum = maximum
        self.properties = list(properties)  # lv2:portProperty values
        self.extra = list(extra)            # further (predicate, object) pairs
        self.samples = samples              # Note, Milliseconds: the processor's range in samples
        self.channel = channel              # AudioIn, AudioOut: the processor's channel

    @property
    def audio(self):
        return self.role in ("AudioIn", "AudioOut")

    @property
    def control(self):
        return not self.audio and self.role != "Time"


def read_releases(path):
    """The releases listed in `path` (lv2/releases.txt), oldest first, as
    (project version, minor, micro)."""
    releases = []
    with open(path) as fh:
        for number, line in enumerate(fh, 1):
            words = line.split("#")[0].split()
            if not words:
                continue
            if len(words) != 3 or not words[1].isdigit() or not words[2].isdigit():
                sys.exit(f"{path}:{number}: not <project version> <minor> <micro>")
            releases.append((words[0], int(words[1]), int(words[2])))
    return releases


def release_problems(releases):
    """What is wrong with a list of releases: a development version (an odd
    or zero minor version), or a version that does not grow, either the
    project's or the LV2 one."""
    problems = []
    for k, (project, minor, micro) in enumerate(releases):
        if minor == 0 or minor % 2:
            problems.append(f"{project}: minor version {minor} marks a development release")
        if k == 0:
            continue
        before = releases[k - 1]
        if (minor, micro) <= (before[1], before[2]):
            problems.append(f"{project}: LV2 version {minor}.{micro} not above {before[0]}'s {before[1]}.{before[2]}")
        as_numbers = [tuple(int(v) for v in r.split(".")) for r in (before[0], project)]
        if as_numbers[1] <= as_numbers[0]:
            problems.append(f"{project}: project version not above {before[0]}")
    return problems


def lv2_version(releases, project):
    """(minor, micro) of the release of the project's version."""
    problems = release_problems(releases)
    if problems:
        sys.exit("lv2/releases.txt: " + "; ".join(problems))
    for version, minor, micro in releases:
        if version == project:
            return minor, micro
    sys.exit(f"lv2/releases.txt: no release {project}: add a line with the LV2 version it gets")


def string(text):
    """A Turtle string literal."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def number(value):
    """A Turtle literal for a number: a whole number as an integer."""
    value = float(value)
    return str(int(value)) if value == int(value) and abs(value) < 2 ** 53 else repr(value)


class Plugin:
    """An effect's plug-in with `channels` channels (1 or 2)."""

    def __init__(self, effect, channels):
        self.effect = effect
        self.channels = channels
        self.name = effect.name + ("_stereo" if channels == 2 else "")
        self.uri = URI_BASE + self.name


def plugins_of(effects):
    return [Plugin(e, channels) for e in effects for channels in (1, 2)]


def turtle_files(plugins):
    """The bundle's Turtle files: the manifest, the presets, a file a plug-in."""
    return ["manifest.ttl", "presets.ttl"] + [p.name + ".ttl" for p in plugins]


# A stereo port's side: symbol suffix, name suffix, pg designation.
SIDES = [("_l", " L", "pg:left"), ("_r", " R", "pg:right")]


def audio_ports(role, symbol, name, index, plugin):
    """An audio port, or in stereo its left and its right one in a group
    named by the mono port's symbol."""
    if plugin.channels == 1:
        return [Port(role, symbol, name, index=index)]
    group = f"<{plugin.uri}#{symbol}>"
    return [Port(role, symbol + suffix, name + side, index=index, channel=c,
                 extra=[("pg:group", group), ("lv2:designation", designation)])
            for c, (suffix, side, designation) in enumerate(SIDES)]


def groups_ttl(plugin):
    """The stereo plug-in's port groups, and which are its main ones."""
    effect = plugin.effect
    audio = sum(1 for i in effect.inputs if i["kind"] == "audio")
    inputs = [f"in_{n}" if audio > 1 else "in" for n in range(audio)]
    outputs = [f"out_{j}" if effect.outputs > 1 else "out" for j in range(effect.outputs)]
    out = []
    for symbol, kind in [(s, "InputGroup") for s in inputs] + [(s, "OutputGroup") for s in outputs]:
        name = words.port(effect.name, symbol)[0]
        out.append(f"<{plugin.uri}#{symbol}>\n    a pg:StereoGroup , pg:{kind} ;\n"
                   f"    lv2:symbol {string(symbol)} ;\n    rdfs:label {string(name)} .\n")
    mains = [f"pg:mainInput <{plugin.uri}#{inputs[0]}>", f"pg:mainOutput <{plugin.uri}#{outputs[0]}>"]
    return out, mains


def ports_of(plugin):
    """The ports of a plug-in, in index order."""
    effect = plugin.effect
    audio_inputs = [k for k, i in enumerate(effect.inputs) if i["kind"] == "audio"]
    several_in = len(audio_inputs) > 1
    several_out = effect.outputs > 1
    name = lambda symbol: words.port(effect.name, symbol)[0]  # noqa: E731
    ports = []
    for n, k in enumerate(audio_inputs):
        symbol = f"in_{n}" if several_in else "in"
        ports += audio_ports("AudioIn", symbol, name(symbol), k, plugin)
    for j in range(effect.outputs):
        symbol = f"out_{j}" if several_out else "out"
        ports += audio_ports("AudioOut", symbol, name(symbol), j, plugin)
    timed = False
    for k, i in enumerate(effect.inputs):
        if i["kind"] == "audio":
            continue
        if (effect.name, i["name"]) in TIMED:
            timed = True
            samples = (i["min"], i["max"])
            points = " ,\n            ".join(f'[ rdfs:label "{n}" ; rdf:value {v} ]' for v, n in enumerate(NOTES))
            low, usual, high = milliseconds(i)
            ports += [
                Port("Sync", "sync", name("sync"), index=k, default=1, minimum=0, maximum=1,
                     properties=["lv2:toggled", "lv2:integer"]),
                Port("Note", i["name"] + "_note", name(i["name"] + "_note"), index=k,
                     default=NOTES.index(TIMED[(effect.name, i["name"])]), minimum=0, maximum=len(NOTES) - 1,
                     properties=["lv2:integer", "lv2:enumeration"], extra=[("lv2:scalePoint", points)],
                     samples=samples),
                Port("Milliseconds", i["name"] + "_ms", name(i["name"] + "_ms"), index=k, default=usual,
                     minimum=low, maximum=high, properties=["pprops:logarithmic"], samples=samples),
            ]
            continue
        # A length is counted in whole samples; both kinds span decades.
        properties = (["lv2:integer"] if i["kind"] == "length" else []) + ["pprops:logarithmic"]
        ports.append(Port("Parameter", i["name"], name(i["name"]), index=k, default=i["value"],
                          minimum=i["min"], maximum=i["max"], properties=properties))
    for c in effect.controls:
        symbol = c.selector.replace("-", "_")
        properties, extra = [], []
        if c.kind in ("checkbox", "toggle", "button"):
            properties = ["lv2:toggled", "lv2:integer"] + (["pprops:trigger"] if c.kind == "button" else [])
        elif c.kind in ("vslider", "hslider", "nentry"):
            whole = c.step == 1 and c.min == int(c.min) and c.max == int(c.max)
            if whole:
                properties.append("lv2:integer")
            elif c.step > 0:
                steps = (c.max - c.min) / c.step
                if abs(steps - round(steps)) < 1e-3:
                    extra.append(("pprops:rangeSteps", str(round(steps) + 1)))
            if c.selector == effect.selects:
                properties.append("lv2:enumeration")
                points = [f'[ rdfs:label "{words.numbered_input(v)}" ; rdf:value {v} ]'
                          for v in range(int(c.min), int(c.max) + 1)]
                extra.append(("lv2:scalePoint", " ,\n            ".join(points)))
        else:
            sys.exit(f"{effect.name}: no LV2 port for the control {c.path} of kind {c.kind}")
        ports.append(Port("Control", symbol, name(symbol), path=c.path, default=c.init,
                          minimum=c.min, maximum=c.max, properties=properties, extra=extra))
    ports.append(Port("Enabled", "enabled", name("enabled"), default=1, minimum=0, maximum=1,
                      properties=["lv2:toggled", "lv2:integer"],
                      extra=[("lv2:designation", "lv2:enabled")]))
    if timed:
        # Optional: unconnected, the tempo stays as it was (120 BPM at first).
        # Its buffer at least tempo.h's kSequenceBytes, the bytes read there.
        ports.append(Port("Time", "time", name("time"), properties=["lv2:connectionOptional"],
                          extra=[("atom:bufferType", "atom:Sequence"), ("atom:supports", "time:Position"),
                                 ("rsz:minimumSize", str(SEQUENCE_BYTES))]))
        ports.append(Port("Tempo", "bpm", name("bpm"), default=120, minimum=1, maximum=999,
                          extra=[("lv2:designation", "time:beatsPerMinute")]))

    for p in ports:
        unit = None if p.audio else words.port(effect.name, p.symbol)[1]
        if unit:
            p.extra.append(("units:unit", "units:" + unit))
    symbols = [p.symbol for p in ports]
    for s in symbols:
        if symbols.count(s) > 1:
            sys.exit(f"{effect.name}: two ports named {s}: rename a manifest input")
    return ports


def port_ttl(index, p):
    kind = "lv2:AudioPort" if p.audio else "atom:AtomPort" if p.role == "Time" else "lv2:ControlPort"
    direction = "lv2:OutputPort" if p.role == "AudioOut" else "lv2:InputPort"
    lines = [f"a {direction} , {kind}", f"lv2:index {index}", f'lv2:symbol "{p.symbol}"',
             f'lv2:name "{p.name}"']
    if p.control:
        lines += [f"lv2:default {number(p.default)}", f"lv2:minimum {number(p.minimum)}",
                  f"lv2:maximum {number(p.maximum)}"]
    if p.properties:
        lines.append("lv2:portProperty " + " , ".join(p.properties))
    lines += [f"{predicate} {value}" for predicate, value in p.extra]
    return "[\n        " + " ;\n        ".join(lines) + "\n    ]"


def plugin_ttl(plugin, version):
    minor, micro = version
    effect = plugin.effect
    head = [f"@prefix {k}: <{v}> ." for k, v in sorted(PREFIXES.items())]
    ports = ports_of(plugin)
    name, lv2class, about = words.plugin(effect.name)
    groups, mains = groups_ttl(plugin) if plugin.channels == 2 else ([], [])
    if plugin.channels == 2:
        name += " Stereo"
    body = [
        f"a lv2:Plugin , lv2:{lv2class}",
        f"doap:name {string(name)}",
        f"rdfs:comment {string(about)}",
        f"lv2:project <{PROJECT}>",
        f"doap:license <{LICENSE}>",
        f"lv2:minorVersion {minor}",
        f"lv2:microVersion {micro}",
        "lv2:optionalFeature lv2:hardRTCapable" +
        (" , <http://lv2plug.in/ns/ext/urid#map>" if any(p.role == "Time" for p in ports) else ""),
    ] + mains + [
        "lv2:port " + " , ".join(port_ttl(i, p) for i, p in enumerate(ports)),
    ]
    project = (f"<{PROJECT}>\n    a doap:Project ;\n    doap:name {string(words.PROJECT)} ;\n"
               f"    doap:maintainer [ a foaf:Person ; foaf:name {string(words.MAINTAINER)} ] .\n")
    return ("# Generated by lv2/generate.py from the effects' description.\n" + "\n".join(head) +
            "\n\n" + project + "".join("\n" + g for g in groups) +
            f"\n<{plugin.uri}>\n    " + " ;\n    ".join(body) + " .\n")


def preset_uri(effect, name):
    return f"{URI_BASE}preset:{effect}:{presets.slug(name)}"


def presets_ttl(plugins):
    """presets.ttl: every preset, the ports it sets and the plug-ins it
    applies to; a port it names must be one of each plug-in's controls."""
    out = ["# Generated by lv2/generate.py from lv2/presets.py.",
           f"@prefix lv2: <{PREFIXES['lv2']}> .", "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .",
           f"@prefix rdfs: <{PREFIXES['rdfs']}> .", ""]
    for effect, settings in sorted(presets.PRESETS.items()):
        mine = [p for p in plugins if p.effect.name == effect]
        for name, values in settings:
            for p in mine:
                controls = {q.symbol for q in ports_of(p) if q.control}
                if set(values) - controls:
                    sys.exit(f"lv2/presets.py: {name} sets {sorted(set(values) - controls)}, not ports of {p.uri}")
            # Decimals, which hosts take as the float a control port holds.
            ports = " , ".join(f'[ lv2:symbol {string(symbol)} ; pset:value {float(value)!r} ]'
                               for symbol, value in sorted(values.items()))
            applies = " , ".join(f"<{p.uri}>" for p in mine)
            out += [f"<{preset_uri(effect, name)}>", "    a pset:Preset ;", f"    lv2:appliesTo {applies} ;",
                    f"    rdfs:label {string(name)} ;", f"    lv2:port {ports} .", ""]
    return "\n".join(out)


def manifest_ttl(plugins, binary, version):
    # The version here too: hosts choose between two installed copies of a
    # plug-in from the manifests alone.
    minor, micro = version
    out = ["# Generated by lv2/generate.py from the effects' description.",
           f"@prefix lv2: <{PREFIXES['lv2']}> .", "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .",
           f"@prefix rdfs: <{PREFIXES['rdfs']}> .", ""]
    for p in plugins:
        out += [f"<{p.uri}>", "    a lv2:Plugin ;", f"    lv2:binary <{binary}> ;",
                f"    lv2:minorVersion {minor} ;", f"    lv2:microVersion {micro} ;",
                f"    rdfs:seeAlso <{p.name}.ttl> .", ""]
    # Hosts find presets from the manifest: each names the plug-ins it
    # applies to here, its ports in presets.ttl.
    for effect, settings in sorted(presets.PRESETS.items()):
        applies = " , ".join(f"<{p.uri}>" for p in plugins if p.effect.name == effect)
        for name, _ in settings:
            out += [f"<{preset_uri(effect, name)}>", "    a pset:Preset ;", f"    lv2:appliesTo {applies} ;",
                    "    rdfs:seeAlso <presets.ttl> .", ""]
    return "\n".join(out)


def cpp_float(value):
    """A C++ float literal for a value that the description wrote as a float."""
    return repr(float(value)) + "f"


def table_header(effects, plugins):
    out = ["// Generated by lv2/generate.py from the effects' description: each LV2",
           "// plug-in's URI, its processor and what each of its ports carries.",
           "#pragma once", "", '#include "ports.h"', ""]
    out += [f"const zarn_plugin_info& {e.name}_plugin();" for e in effects]
    out.append("")
    for plugin in plugins:
        out.append(f"inline constexpr zarn_lv2_port {plugin.name}_lv2_ports[] = {{")
        for p in ports_of(plugin):
            path = f'"{p.path}"' if p.path else "nullptr"
            default = cpp_float(p.default) if p.default is not None else "0.0f"
            low, high = (cpp_float(v) for v in p.samples)
            out.append(f'    {{zarn_lv2_port::{p.role}, {p.index}, {p.channel}, "{p.symbol}", {path}, {default}, '
                       f'{low}, {high}}},')
        out.append("};")
    out += ["", "// The note table's names, by port value, as the Turtle gives them.",
            "inline constexpr const char* zarn_lv2_note_names[] = {" + ", ".join(f'"{n}"' for n in NOTES) + "};",
            "", "// The Time port's rsz:minimumSize, in bytes.",
            f"inline constexpr unsigned zarn_lv2_sequence_bytes = {SEQUENCE_BYTES};"]
    out += ["", "inline constexpr zarn_lv2_plugin zarn_lv2_plugins[] = {"]
    for p in plugins:
        ports = f"{p.name}_lv2_ports"
        out.append(f'    {{"{p.uri}", {p.effect.name}_plugin, {p.channels}, int(sizeof {ports} / sizeof {ports}[0]), '
                   f'{ports}}},')
    out += ["};", ""]
    return "\n".join(out)


def write(path, text):
    """Writes only a changed file, so that the build redoes nothing more."""
    if os.path.exists(path):
        with open(path) as fh:
            if fh.read() == text:
                return
    with open(path, "w") as fh:
        fh.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--description", required=True)
    parser.add_argument("--bundle", help="folder that receives the .ttl files")
    parser.add_argument("--binary", help="with --bundle: the library's file name, e.g. zarn.so")
    parser.add_argument("--version", help="with --bundle: the project's version, e.g. 0.1.0, "
                        "which lv2/releases.txt lists")
    parser.add_argument("--releases", help="with --bundle: lv2/releases.txt, the LV2 version of each release")
    parser.add_argument("--table", help="C++ header that receives the binding's table")
    args = parser.parse_args()
    if args.bundle and not (args.binary and args.version and args.releases):
        parser.error("--bundle needs --binary, --version and --releases")
    effects = description.load(args.description)
    plugins = plugins_of(effects)
    if args.bundle:
        version = lv2_version(read_releases(args.releases), args.version)
        os.makedirs(args.bundle, exist_ok=True)
        texts = [manifest_ttl(plugins, args.binary, version), presets_ttl(plugins)]
        texts += [plugin_ttl(p, version) for p in plugins]
        for name, text in zip(turtle_files(plugins), texts):
            write(os.path.join(args.bundle, name), text)
    if args.table:
        os.makedirs(os.path.dirname(os.path.abspath(args.table)), exist_ok=True)
        write(args.table, table_header(effects, plugins))


if __name__ == "__main__":
    main()
