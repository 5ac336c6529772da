#!/usr/bin/env python3
"""The built bundle as LV2's own tools see it:

  - sord_validate, given the LV2 specification's Turtle that the bundle
    uses and the bundle's, finds no error;
  - serdi reads every .ttl of the bundle without a word on stderr (it
    exits 0 after some errors);
  - lv2ls lists exactly the plug-ins of the committed port table
    (lv2/ports.txt), and lv2info shows each with the table's ports:
    indices, symbols, types and ranges, which saved sessions rely on;
  - manifest.ttl and each plug-in's Turtle carry the LV2 version that
    lv2/releases.txt gives the project's version;
  - lv2info shows each with the documented name, class, features and
    ports: symbols, kinds, ranges, defaults, properties and the bypass,
    as worked out here from the effects' description;
  - the generator, handed the same description and another platform's
    binary (as a cross build is), writes the same Turtle but for the
    binary's name in manifest.ttl.

    check_bundle.py --description zarn-effects.json --bundles <build>/lv2 --spec /usr/lib/lv2
                    --version 0.1.0 --ports lv2/ports.txt --releases lv2/releases.txt
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

# The modules it imports leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "describe"))
import description  # noqa: E402

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lv2", "generate.py")
sys.path.insert(0, os.path.dirname(GENERATOR))
import generate  # noqa: E402
import words  # noqa: E402

# The class each plug-in shows, as lv2info names LV2's classes.
CLASSES = {"gl_repeat": "Delay Plugin", "gl_switch": "Mixer Plugin", "gl_brake": "Pitch Shifter Plugin",
           "gl_rewind": "Delay Plugin", "gl_chop": "Modulator Plugin", "gl_crush": "Distortion Plugin"}
URI_BASE = "urn:zarn:lv2:"
LV2 = "http://lv2plug.in/ns/lv2core#"
PPROPS = "http://lv2plug.in/ns/ext/port-props#"
# LV2's own Turtle files that the bundle's Turtle uses.
SPEC_FILES = ["schemas.lv2/*.ttl", "core.lv2/lv2core.ttl", "port-props.lv2/port-props.ttl", "units.lv2/units.ttl",
              "atom.lv2/atom.ttl", "time.lv2/time.ttl", "urid.lv2/urid.ttl", "ui.lv2/ui.ttl",
              "options.lv2/options.ttl", "resize-port.lv2/resize-port.ttl",
              "port-groups.lv2/port-groups.ttl", "presets.lv2/presets.ttl"]
PG = "http://lv2plug.in/ns/ext/port-groups#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
URID_MAP = "http://lv2plug.in/ns/ext/urid#map"
# The lengths set as note values or milliseconds, with the note each starts
# at and free time's range and default in milliseconds.
TIMED = {("gl_repeat", "length"): (12, 1, 100, 1500), ("gl_rewind", "length"): (9, 1, 100, 1500),
         ("gl_chop", "period"): (12, 1, 100, 4400)}
NOTES = [f"1/{d}{kind}" for d in (1, 2, 4, 8, 16, 32, 64) for kind in ("", " dotted", " triplet")]

problems = []


def finish(found, ok):
    """Says each problem found, or `ok` when there is none, and exits with
    the status that tells."""
    for p in found:
        print("FAIL", p)
    if not found:
        print(ok)
    sys.exit(1 if found else 0)


def check(ok, what):
    if not ok:
        problems.append(what)


def run(command, env=None):
    return subprocess.run(command, capture_output=True, text=True, env=env)


def expected_ports(effect, channels):
    """The documented ports: (symbol, type, default, min, max, properties);
    in stereo each audio port as a left ("_l") and a right ("_r") one."""
    audio = [i for i in effect.inputs if i["kind"] == "audio"]
    sides = [""] if channels == 1 else ["_l", "_r"]
    ports = [((f"in_{n}" if len(audio) > 1 else "in") + side, "AudioPort InputPort", None, None, None, set())
             for n in range(len(audio)) for side in sides]
    ports += [((f"out_{j}" if effect.outputs > 1 else "out") + side, "AudioPort OutputPort", None, None, None, set())
              for j in range(effect.outputs) for side in sides]
    timed = False
    for i in effect.inputs:
        if i["kind"] == "audio":
            continue
        if (effect.name, i["name"]) in TIMED:
            note, low, usual, high = TIMED[(effect.name, i["name"])]
            timed = True
            ports += [("sync", "ControlPort InputPort", 1, 0, 1, {LV2 + "toggled", LV2 + "integer"}),
                      (i["name"] + "_note", "ControlPort InputPort", note, 0, 20, {LV2 + "integer", LV2 + "enumeration"}),
                      (i["name"] + "_ms", "ControlPort InputPort", usual, low, high, {PPROPS + "logarithmic"})]
            continue
        props = {LV2 + "integer", PPROPS + "logarithmic"} if i["kind"] == "length" else {PPROPS + "logarithmic"}
        ports.append((i["name"], "ControlPort InputPort", i["value"], i["min"], i["max"], props))
    for c in effect.controls:
        props = set()
        if c.kind == "checkbox":
            props = {LV2 + "toggled", LV2 + "integer"}
        elif c.kind == "nentry" and c.step == 1:
            props = {LV2 + "integer"} | ({LV2 + "enumeration"} if c.selector == effect.selects else set())
        ports.append((c.selector.replace("-", "_"), "ControlPort InputPort", c.init, c.min, c.max, props))
    ports.append(("enabled", "ControlPort InputPort", 1, 0, 1, {LV2 + "toggled", LV2 + "integer"}))
    if timed:
        ports.append(("time", "AtomPort InputPort", None, None, None, {LV2 + "connectionOptional"}))
        ports.append(("bpm", "ControlPort InputPort", 120, 1, 999, set()))
    return ports


def read_port_table(path):
    """The committed table: {uri: [(symbol, {types}, minimum, maximum), ...]}
    in index order."""
    table = {}
    with open(path) as fh:
        for number, line in enumerate(fh, 1):
            words = line.split("#")[0].split()
            if not words:
                continue
            uri, index, symbol = words[:3]
            types = [w for w in words[3:] if w.endswith("Port")]
            bounds = words[3 + len(types):]
            ports = table.setdefault(uri, [])
            if int(index) != len(ports) or len(bounds) not in (0, 2):
                sys.exit(f"{path}:{number}: not the next port of {uri} with a range or none")
            ports.append((symbol, {(ATOM if t == "AtomPort" else LV2) + t for t in types}, *(bounds or [None, None])))
    return table


def check_table(uri, ports, table):
    """lv2info's ports of `uri` against the committed table."""
    want = table.get(uri, [])
    check(len(ports) == len(want), f"{uri}: {len(ports)} ports, the table has {len(want)}")
    for k, (port, (symbol, types, low, high)) in enumerate(zip(ports, want)):
        where = f"{uri} port {k}"
        check(port.get("Symbol") == [symbol], f"{where}: symbol {port.get('Symbol')}, the table has {symbol}")
        check(set(port.get("Type", [])) == types, f"{where}: type {port.get('Type')}, the table has {types}")
        for name, value in (("Minimum", low), ("Maximum", high)):
            want_shown = None if value is None else [f"{float(value):.6f}"]
            check(port.get(name) == want_shown, f"{where} ({symbol}): {name.lower()} {port.get(name)}, "
                                                f"the table has {value}")


def check_versions(ttl, version):
    """Every plug-in's lv2:minorVersion and lv2:microVersion, in the
    manifest and in its own Turtle, are `version`."""
    for f in ttl:
        if f.endswith("presets.ttl"):
            continue
        triples = run(["serdi", "-i", "turtle", "-o", "ntriples", f]).stdout
        subjects = set(re.findall(r"^<(urn:zarn:lv2:[^>]*)> <" + re.escape(LV2) + "binary>", triples, re.M))
        if not f.endswith("manifest.ttl"):
            subjects = set(re.findall(r"^<(urn:zarn:lv2:[^>]*)> <" + re.escape(LV2) + "port>", triples, re.M))
        check(subjects, f"{f}: no plug-in")
        for uri in subjects:
            for name, value in zip(("minorVersion", "microVersion"), version):
                found = re.findall(f"^<{re.escape(uri)}> <{re.escape(LV2 + name)}> \"(\\d+)\"", triples, re.M)
                check(found == [str(value)], f"{os.path.basename(f)}: {uri} lv2:{name} {found}, expected {value}")


def check_groups(bundle, effects):
    """Each stereo plug-in's audio ports in pg:StereoGroups, one per mono
    port, its input and output groups its main ones."""
    for effect in effects:
        uri = URI_BASE + effect.name + "_stereo"
        triples = run(["serdi", "-i", "turtle", "-o", "ntriples",
                       os.path.join(bundle, effect.name + "_stereo.ttl")]).stdout
        audio = sum(1 for i in effect.inputs if i["kind"] == "audio")
        groups = [f"in_{n}" if audio > 1 else "in" for n in range(audio)] + ["out"]
        for g in groups:
            group = f"<{uri}#{g}>"
            check(f"{group} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{PG}StereoGroup>" in triples,
                  f"{uri}: no pg:StereoGroup {g}")
            members = re.findall(r"^(_:\S+) <" + re.escape(PG) + r"group> " + re.escape(group), triples, re.M)
            check(len(members) == 2, f"{uri}: group {g} has {len(members)} ports")
        check(f"<{uri}> <{PG}mainInput> <{uri}#{groups[0]}>" in triples, f"{uri}: no main input")
        check(f"<{uri}> <{PG}mainOutput> <{uri}#out>" in triples, f"{uri}: no main output")


def parse_lv2info(text):
    """lv2info's report: the plug-in's fields and a list of port fields."""
    fields, ports, current, key = {}, [], None, None
    for line in text.splitlines():
        if re.match(r"^\tPort \d+:$", line):
            current = {}
            ports.append(current)
            continue
        target = current if current is not None else fields
        m = re.match(r"^\t+([A-Z][A-Za-z ]*):\s*(.*)$", line)
        if m:
            key = m.group(1)
            target[key] = [m.group(2)] if m.group(2) else []
        elif line.strip() and key:
            target[key].append(line.strip())
    return fields, ports


def check_info(effect, channels, env, table):
    uri = URI_BASE + effect.name + ("_stereo" if channels == 2 else "")
    info = run(["lv2info", uri], env)
    check(info.returncode == 0 and not info.stderr, f"lv2info {uri}: exit {info.returncode}, {info.stderr.strip()}")
    fields, ports = parse_lv2info(info.stdout)
    check_table(uri, ports, table)
    name = words.plugin(effect.name)[0] + (" Stereo" if channels == 2 else "")
    check(fields.get("Name") == [name] and name.startswith("zarn ") and "gl_" not in name,
          f"{uri}: name {fields.get('Name')}, expected {name}, in words")
    check(fields.get("Class") == [CLASSES.get(effect.name)],
          f"{uri}: class {fields.get('Class')}, expected {CLASSES.get(effect.name)}")
    timed = any((effect.name, i.get("name")) in TIMED for i in effect.inputs)
    check(sorted(fields.get("Optional Features", [])) == sorted([LV2 + "hardRTCapable"] + ([URID_MAP] if timed else [])),
          f"{uri}: optional features {fields.get('Optional Features')}")
    check("Required Features" not in fields, f"{uri}: requires {fields.get('Required Features')}")
    expected = expected_ports(effect, channels)
    check(len(ports) == len(expected), f"{uri}: {len(ports)} ports, expected {len(expected)}")
    for k, (port, want) in enumerate(zip(ports, expected)):
        symbol, kinds, default, low, high, props = want
        where = f"{uri} port {k} ({symbol})"
        check(port.get("Symbol") == [symbol], f"{where}: symbol {port.get('Symbol')}")
        check(set(port.get("Type", [])) == {(ATOM if t == "AtomPort" else LV2) + t for t in kinds.split()},
              f"{where}: type {port.get('Type')}")
        for name, value in (("Default", default), ("Minimum", low), ("Maximum", high)):
            shown = port.get(name)
            if value is None:
                check(shown is None, f"{where}: has a {name.lower()}")
            else:
                # lv2info prints the float it read with six decimals.
                check(shown == [f"{value:.6f}"], f"{where}: {name.lower()} {shown}, expected {value:.6f}")
        check(set(port.get("Properties", [])) == props, f"{where}: properties {port.get('Properties')}")
        if symbol == "enabled":
            check(port.get("Designation") == [LV2 + "enabled"], f"{where}: not designated lv2:enabled")
        if symbol == "bpm":
            check(port.get("Designation") == ["http://lv2plug.in/ns/ext/time#beatsPerMinute"],
                  f"{where}: not designated time:beatsPerMinute")
        if channels == 2 and "AudioPort" in kinds:
            side = PG + ("left" if symbol.endswith("_l") else "right")
            check(port.get("Designation") == [side], f"{where}: designated {port.get('Designation')}, not {side}")
        if symbol.endswith("_note"):
            points = sorted(port.get("Scale Points", []))
            check(points == sorted(f'{n} = "{name}"' for n, name in enumerate(NOTES)), f"{where}: scale points {points}")
        if symbol == effect.selects:
            audio = [f"in_{n}" for n in range(sum(1 for i in effect.inputs if i["kind"] == "audio"))]
            points = sorted(port.get("Scale Points", []))
            check(points == sorted(f'{n} = "Input {n + 1}"' for n in range(len(audio))),
                  f"{where}: scale points {points}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--description", required=True)
    parser.add_argument("--bundles", required=True, help="the folder holding zarn.lv2")
    parser.add_argument("--spec", required=True, help="the folder of the LV2 specification's bundles")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--ports", required=True, help="the committed port table, lv2/ports.txt")
    parser.add_argument("--releases", required=True, help="lv2/releases.txt")
    args = parser.parse_args()
    effects = description.load(args.description)
    table = read_port_table(args.ports)
    bundle = os.path.join(args.bundles, "zarn.lv2")
    ttl = sorted(glob.glob(os.path.join(bundle, "*.ttl")))
    check(sorted(os.path.basename(f) for f in ttl) ==
          sorted(["manifest.ttl", "presets.ttl"] + [e.name + s + ".ttl" for e in effects for s in ("", "_stereo")]),
          f"{bundle}: not one .ttl per plug-in and the manifest: {ttl}")

    spec = [f for pattern in SPEC_FILES for f in sorted(glob.glob(os.path.join(args.spec, pattern)))]
    check(len(spec) >= len(SPEC_FILES), f"{args.spec}: LV2's own Turtle is missing")
    validate = run(["sord_validate", "-l"] + spec + ttl)
    report = validate.stdout + validate.stderr
    check(validate.returncode == 0 and re.search(r"Found 0 errors", report),
          "sord_validate:\n" + report.strip())

    for f in ttl:
        serdi = run(["serdi", "-i", "turtle", "-o", "ntriples", f])
        check(serdi.returncode == 0 and not serdi.stderr, f"serdi {f}: {serdi.stderr.strip()}")

    env = dict(os.environ, LV2_PATH=os.path.abspath(args.bundles))
    listing = run(["lv2ls"], env)
    check(listing.stdout.split() == sorted(table) and not listing.stderr,
          f"lv2ls: {listing.stdout.split()} {listing.stderr.strip()}, the table has {sorted(table)}")
    check_versions(ttl, generate.lv2_version(generate.read_releases(args.releases), args.version))
    # With LV2's own bundles on the path (and no other plug-ins),
    # lilv knows the plug-in classes.
    with tempfile.TemporaryDirectory() as folder:
        for name in ["zarn.lv2"] + sorted({p.split("/")[0] for p in SPEC_FILES}):
            source = bundle if name == "zarn.lv2" else os.path.join(args.spec, name)
            os.symlink(os.path.abspath(source), os.path.join(folder, name))
        env["LV2_PATH"] = folder
        for effect in effects:
            for channels in (1, 2):
                check_info(effect, channels, env, table)
        check_groups(bundle, effects)

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, GENERATOR, "--description", args.description, "--bundle", folder,
                        "--binary", "zarn.dll", "--version", args.version, "--releases", args.releases],
                       check=True)
        for f in ttl:
            with open(f) as built, open(os.path.join(folder, os.path.basename(f))) as other:
                text = built.read()
                if os.path.basename(f) == "manifest.ttl":
                    text = text.replace("<zarn.so>", "<zarn.dll>")
                check(text == other.read(), f"{os.path.basename(f)}: not the same for another binary")

    finish(problems, f"ok: {len(ttl)} Turtle files valid, {len(table)} plug-ins listed with their documented ports")


if __name__ == "__main__":
    main()
