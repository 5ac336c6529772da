#!/usr/bin/env python3
"""lv2apply, the real LV2 host of lilv-utils, renders each plug-in of the
bundle over a test sound with its controls set; its output must equal, bit
for bit, what zarn_lv2_render works out by driving the effect's processor
directly one sample per run, as lv2apply runs a plug-in.

Per effect three renders: the effect at work from the start (its working
setting: "trig 1", "sel 3"), off (the working control at its initial
value), and at work with every parameter port off its default; with a
length set as a note value (lv2apply sends no tempo: 120 BPM), a fourth
with it in milliseconds. The stereo plug-in of each effect renders a
stereo file (for gl_switch five stereo pairs) with the same settings, and
must equal two mono processors. And every preset of the bundle renders,
as lv2apply sets its ports, at work.

    apply_test.py --description zarn-effects.json --bundles <build>/lv2
                  --render zarn_lv2_render --work DIR
                  [--lv2apply COMMAND --platform NAME]

Another platform's bundle (cmake/platforms.txt) runs in that platform's
lv2apply, --lv2apply (for ARM, tools/pd_hosts.py's script that starts
Debian's lv2apply for that CPU under qemu-user), and is held to the same
renders, by the x86-64 build's own processors: bit for bit but for the
differences of the hardware that tests/platforms/compare.py allows.
"""
import argparse
import math
import os
import re
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The modules it imports leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path[:0] = [os.path.join(HERE, "..", "..", "tools", "describe"), os.path.join(HERE, "..", "e2e"),
                os.path.join(HERE, "..", "support"), os.path.join(HERE, "..", "platforms")]
import compare  # noqa: E402  (puts tools/ on the path)
from check_bundle import TIMED  # noqa: E402
import description  # noqa: E402
import platforms  # noqa: E402
import wavfile  # noqa: E402

RATE = 44100
FRAMES = 20000
URI_BASE = "urn:zarn:lv2:"


def test_sound(channels):
    """Interleaved frames: each channel its own tone and noise, with now and
    then a sample no sound has (NaN, infinities, huge, tiny, -0)."""
    odd = [float("nan"), float("inf"), -float("inf"), 1e30, -1e30, 1e-40, -0.0, 3e38]
    samples = []
    seed = 1
    for i in range(FRAMES):
        for c in range(channels):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            if i % 211 == 17:
                samples.append(odd[(i // 211 + c) % len(odd)])
            else:
                samples.append(0.5 * math.sin(0.003 * i * (c + 1)) + 0.25 * (seed / 0x7FFFFFFF - 0.5))
    return samples


def settings(effect):
    """(name, controls) per render: control port symbols and values."""
    selector, value = effect.working
    symbol = selector.replace("-", "_")
    initial = effect.control(selector).init
    moved, free = [], []
    for i in effect.inputs:
        if (effect.name, i.get("name")) in TIMED:
            note = TIMED[(effect.name, i["name"])][0]
            moved += [i["name"] + "_note", str(note - 4)]  # a longer note, dotted or triplet
            free += ["sync", "0", i["name"] + "_ms", "61.3"]
        elif i["kind"] != "audio":
            # Two thirds of the way through the range on a log scale, or one
            # third where that is the default.
            for share in (2 / 3, 1 / 3):
                v = i["min"] * (i["max"] / i["min"]) ** share
                v = round(v) if i["kind"] == "length" else round(v, 4)
                if v != i["value"]:
                    break
            moved += [i["name"], str(v)]
    return [("working", [symbol, f"{value:g}"]), ("off", [symbol, f"{initial:g}"]),
            ("working-moved", [symbol, f"{value:g}"] + moved)] + \
        ([("working-free-time", [symbol, f"{value:g}"] + free)] if free else [])


def presets_of(bundle):
    """{plug-in URI: [(label, [symbol, value, ...])]} from the bundle's presets.ttl."""
    triples = subprocess.run(["serdi", "-i", "turtle", "-o", "ntriples", os.path.join(bundle, "presets.ttl")],
                             capture_output=True, text=True, check=True).stdout
    facts = {}
    for subject, predicate, obj in re.findall(r"^(\S+) <([^>]*)> (.*) \.$", triples, re.M):
        facts.setdefault(subject, []).append((predicate.split("#")[-1], obj))
    literal = lambda text: re.match(r'"([^"]*)"', text).group(1)  # noqa: E731
    found = {}
    for subject, said in facts.items():
        if ("type", "<http://lv2plug.in/ns/ext/presets#Preset>") not in said:
            continue
        label = next(literal(o) for p, o in said if p == "label")
        controls = []
        for port in sorted(o for p, o in said if p == "port"):
            values = dict(facts[port])
            controls += [literal(values["symbol"]), literal(values["value"])]
        for p, o in said:
            if p == "appliesTo":
                found.setdefault(o.strip("<>"), []).append((label, controls))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--description", required=True)
    parser.add_argument("--bundles", required=True, help="the folder holding zarn.lv2, for LV2_PATH")
    parser.add_argument("--render", required=True, help="zarn_lv2_render")
    parser.add_argument("--work", required=True)
    parser.add_argument("--lv2apply", default="lv2apply", help="the lv2apply to run the bundle in")
    parser.add_argument("--platform", default=platforms.read()[0].name,
                        help="the platform the bundle is built for (cmake/platforms.txt)")
    args = parser.parse_args()
    # The differences of the hardware that another platform may show.
    rules = compare.rules_for(platforms.read()[0], platforms.by_name(args.platform))
    excused = {}
    os.makedirs(args.work, exist_ok=True)
    env = dict(os.environ, LV2_PATH=os.path.abspath(args.bundles))
    failures = 0
    presets = presets_of(os.path.join(args.bundles, "zarn.lv2"))
    for effect in description.load(args.description):
        for plugin, sides in ((effect.name, 1), (effect.name + "_stereo", 2)):
            channels = sides * sum(1 for i in effect.inputs if i["kind"] == "audio")
            sound = os.path.join(args.work, f"{plugin}-in.wav")
            wavfile.write(sound, test_sound(channels), RATE, channels=channels)
            renders = {}
            selector, value = effect.working
            working = [selector.replace("-", "_"), f"{value:g}"]
            for name, controls in settings(effect) + [
                    ("preset " + label, working + values) for label, values in presets.get(URI_BASE + plugin, [])]:
                label = f"{plugin} {name} ({' '.join(controls)})"
                stem = re.sub(r"[^A-Za-z0-9-]+", "-", name)
                got_path = os.path.join(args.work, f"{plugin}-{stem}.wav")
                expected_path = os.path.join(args.work, f"{plugin}-{stem}.raw")
                command = [args.lv2apply, "-i", sound, "-o", got_path]
                for k in range(0, len(controls), 2):
                    command += ["-c", controls[k], controls[k + 1]]
                run = subprocess.run(command + [URI_BASE + plugin], env=env, capture_output=True, text=True)
                if run.returncode != 0 or run.stderr:
                    print(f"FAIL {label}: lv2apply exited {run.returncode}: {run.stderr.strip()}")
                    failures += 1
                    continue
                subprocess.run([args.render, plugin, sound, expected_path] + controls, check=True)
                got = wavfile.read(got_path, channels=sides * effect.outputs)[1]
                with open(expected_path, "rb") as f:
                    data = f.read()
                expected = list(struct.unpack(f"<{len(data) // 4}I", data))
                if len(got) != len(expected):
                    print(f"FAIL {label}: {len(got)} samples, expected {len(expected)}")
                    failures += 1
                    continue
                wrong = []
                for i in range(len(got)):
                    if got[i] != expected[i]:
                        rule = next((n for n, r in rules.items() if r(expected[i], got[i])), None)
                        if rule is None:
                            wrong.append(i)
                        else:
                            excused[rule] = excused.get(rule, 0) + 1
                if wrong:
                    i = wrong[0]
                    print(f"FAIL {label}: {len(wrong)} samples differ, the first at {i}: "
                          f"0x{got[i]:08x}, expected 0x{expected[i]:08x}")
                    failures += 1
                else:
                    print(f"ok   {label}: {len(got)} samples")
                renders[name] = got
            # The controls reached the plug-in: at work it sounds otherwise than off.
            if renders.get("working") is not None and renders.get("working") == renders.get("off"):
                print(f"FAIL {plugin}: the same output at work and off")
                failures += 1
    for rule, count in sorted(excused.items()):
        print(f"excused by the rule '{rule}': {count} samples")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
