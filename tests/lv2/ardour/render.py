#!/usr/bin/env python3
"""Renders a test sound through an LV2 plug-in in Ardour, headless.

    render.py --input in.wav --output out.wav --rate 48000
              [--bundle DIR --uri URI [--set SYMBOL=VALUE ...] [--automate SYMBOL T:V,T:V,...]]
              [--tempo T:BPM,T:BPM,...] [--channels 2] [--work DIR] [--keep] [--timeout SECONDS]

Ardour 7's session tool (ardour7-lua, with its dummy audio backend, no
display, no sound card, no network) makes a session at --rate with a mono
master bus, plays in.wav (mono 32-bit float WAV at --rate) on a mono track
from sample 0, through the plug-in, and exports as many samples as in.wav
holds to out.wav, a mono 32-bit float WAV; with --channels 2 the master
bus, the track, in.wav and out.wav are stereo. Without --uri the track has no
plug-in, and out.wav must equal in.wav bit for bit: nothing on the way
converts, dithers, normalises, resamples, fades or pans (render.lua says
how).

--bundle is an LV2 bundle (a folder with manifest.ttl), or a folder of
bundles; Ardour and lv2info see only it. --set gives a control input port,
by symbol, its value for the whole render, as given, outside the port's
range too. --automate gives one control input port automation points, at
sample T value V, inside the port's range, played back ("Play"). Ardour
splits its blocks at the points and gives the plug-in the value there; in
between, a toggle holds it, any other port ramps to the next point (linearly,
or logarithmically where the port says so) in steps of Ardour's choosing. A
step is two points a sample apart: 0:0,999:0,1000:1.

--tempo gives the session's tempo map: from sample T on, BPM quarter notes
a minute (without it, Ardour's 120 BPM). Ardour moves each change to the
nearest beat of the tempo before it.

The session, its own HOME and Ardour's messages live in --work (default: a
new folder beside out.wav), removed after a good render unless --keep. On
any failure the exit status is 1 and Ardour's messages are printed. A
render whose Ardour crashes is made again (ATTEMPTS below).
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import wavfile  # noqa: E402

SESSION = "zarn"

# The export preset (float-wav.preset, with its format float-wav.format): a
# mono 32-bit float WAV at the session's rate, no dither, no normalisation.
# Ardour finds presets and formats in its configuration folder, here the
# job's own HOME, and takes a preset by its id.
EXPORT_FILES = [os.path.join(HERE, f"float-wav.{kind}") for kind in ("format", "preset")]


# Ardour 7.3 (Debian bookworm) corrupts its heap in some exports and then
# crashes, during the export or after it: about one render in ten here, and
# its own ardour7-export alike, even on an empty session. A render is
# deterministic, so one whose Ardour crashed is made again from a new
# session, up to ATTEMPTS times, each crash reported. Only a crash: an error
# that Ardour reports, a timeout or a wrong export fails at once.
ATTEMPTS = 4


class Failure(Exception):
    pass


class Crash(Failure):
    pass


# ------------------------------------------------------------------ the plug-in's ports

def control_inputs(uri, env):
    """symbol -> (port index, minimum, maximum) of the plug-in's control inputs, from lv2info."""
    run = subprocess.run(["lv2info", uri], env=env, capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or "Port 0:" not in run.stdout:
        raise Failure(f"lv2info finds no plug-in {uri} in LV2_PATH={env['LV2_PATH']}\n"
                      f"{run.stdout}{run.stderr}")
    ports = {}
    for block in re.split(r"\n\s*Port (?=\d+:)", run.stdout)[1:]:
        index = int(block.split(":", 1)[0])
        fields = dict(re.findall(r"^\s*(Symbol|Minimum|Maximum):\s*(\S+)", block, re.M))
        if "lv2core#ControlPort" in block and "lv2core#InputPort" in block:
            ports[fields["Symbol"]] = (index, float(fields.get("Minimum", "nan")),
                                       float(fields.get("Maximum", "nan")))
    return ports


def port_of(ports, symbol, uri):
    if symbol not in ports:
        raise Failure(f"{uri} has no control input '{symbol}' (it has: {', '.join(sorted(ports))})")
    return ports[symbol][0]


def parse_settings(settings):
    result = []
    for s in settings:
        symbol, _, value = s.partition("=")
        try:
            result.append((symbol, float(value)))
        except ValueError:
            raise Failure(f"--set {s}: expected SYMBOL=VALUE") from None
    return result


def parse_points(text, length):
    points = []
    for item in text.split(","):
        t, _, v = item.partition(":")
        try:
            point = (int(t), float(v))
        except ValueError:
            raise Failure(f"--automate: '{item}' is not SAMPLE:VALUE") from None
        if not 0 <= point[0] <= length:
            raise Failure(f"--automate: sample {point[0]} is outside the input's {length} samples")
        if points and point[0] <= points[-1][0]:
            raise Failure("--automate: each point must come later than the one before")
        points.append(point)
    return points


# ------------------------------------------------------------------ the job

def lua_number(x):
    if x != x:
        return "(0/0)"
    if x in (float("inf"), float("-inf")):
        return "(1/0)" if x > 0 else "(-1/0)"
    return repr(float(x))


def lua_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def job_text(args, work, inputs, length, ports):
    lines = ["return {",
             f"  session = {lua_string(os.path.join(work, 'session'))}, name = {lua_string(SESSION)},",
             f"  inputs = {{ {', '.join(lua_string(i) for i in inputs)} }}, length = {length},",
             f"  export = {lua_string(os.path.join(work, 'export'))}, preset = {lua_string(preset_id())},"]
    if args.tempo:
        points = ", ".join(f"{{{t}, {lua_number(v)}}}" for t, v in parse_points(args.tempo, length))
        lines.append(f"  tempo = {{ {points} }},")
    if args.uri:
        controls = ", ".join(f"{{{port_of(ports, s, args.uri)}, {lua_number(v)}}}"
                             for s, v in parse_settings(args.set))
        lines.append(f"  plugin = {{ uri = {lua_string(args.uri)}, controls = {{ {controls} }},")
        if args.automate:
            symbol, text = args.automate
            port, points = port_of(ports, symbol, args.uri), parse_points(text, length)
            low, high = ports[symbol][1:]
            # Ardour holds automation values to the port's range, unlike a --set value
            outside = [v for _, v in points if not low <= v <= high]
            if outside:
                raise Failure(f"--automate {symbol}: {outside[0]} is outside the port's range {low} to {high}")
            listed = ", ".join(f"{{{t}, {lua_number(v)}}}" for t, v in points)
            lines.append(f"    automation = {{ port = {port}, points = {{ {listed} }} }},")
        lines.append("  },")
    lines.append("}")
    return "\n".join(lines) + "\n"


def environment(work, bundle):
    """Ardour's and lilv's surroundings: a HOME of the job's own (Ardour keeps
    its configuration and plug-in cache there), no display, and LV2_PATH
    holding only the bundle under test."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "JACK_DEFAULT_SERVER", "LV2_PATH")}
    home = os.path.join(work, "home")
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               LC_ALL="C.UTF-8")
    lv2 = os.path.join(work, "lv2")
    os.makedirs(lv2)
    if bundle:
        bundle = os.path.abspath(bundle)
        if not os.path.isdir(bundle):
            raise Failure(f"--bundle {bundle}: no such folder")
        if os.path.exists(os.path.join(bundle, "manifest.ttl")):
            os.symlink(bundle, os.path.join(lv2, os.path.basename(bundle.rstrip("/"))))
        else:
            lv2 = bundle
    env["LV2_PATH"] = lv2
    export = os.path.join(env["XDG_CONFIG_HOME"], "ardour7", "export")
    os.makedirs(export)
    for path in EXPORT_FILES:
        shutil.copy(path, export)
    return env


def preset_id():
    with open(EXPORT_FILES[1]) as f:
        return re.search(r'<ExportPreset id="([^"]+)"', f.read()).group(1)


def run(command, env, log, timeout):
    """Runs an Ardour tool in a process group of its own, its messages into log."""
    with open(log, "a") as out:
        out.write(f"$ {' '.join(command)}\n")
        out.flush()
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise Failure(f"{command[0]} did not finish within {timeout} s") from None
    if code < 0:
        raise Crash(f"{command[0]} crashed ({signal.Signals(-code).name})")
    if code != 0:
        raise Failure(f"{command[0]} failed (exit status {code})")


def attempt_render(args, work, env, job, log, attempt):
    """One go of Ardour's tools, from a new session; returns render.lua's lines."""
    for folder in ("session", "export"):
        shutil.rmtree(os.path.join(work, folder), ignore_errors=True)
    os.makedirs(os.path.join(work, "export"))
    with open(log, "a") as f:
        f.write(f"# attempt {attempt}\n")
    start = os.path.getsize(log)

    def said():
        with open(log) as f:
            f.seek(start)
            return [line for line in f if line.startswith("render.lua: ")]
    try:
        run(["ardour7-new_session", "-m", str(args.channels), "-s", str(args.rate), os.path.join(work, "session"),
             SESSION],
            env, log, args.timeout)
        run(["ardour7-lua", os.path.join(HERE, "render.lua"), job], env, log, args.timeout)
    except Crash as e:
        steps = said()
        raise Crash(f"{e} after \"{steps[-1].strip()}\"" if steps else str(e)) from None
    if "render.lua: exported\n" not in said():
        raise Failure("ardour7-lua ended without exporting")
    return said()


def render(args, work):
    rate, samples = wavfile.read(args.input, channels=args.channels)
    if rate != args.rate:
        raise Failure(f"{args.input} is at {rate} Hz, the session at {args.rate}: "
                      "the render does not resample")
    if not samples:
        raise Failure(f"{args.input} holds no samples")
    env = environment(work, args.bundle)
    ports = control_inputs(args.uri, env) if args.uri else {}
    # A mono file per channel of the track, each a region's source.
    inputs = [os.path.abspath(args.input)]
    if args.channels > 1:
        inputs = [os.path.join(work, f"in-{c}.wav") for c in range(args.channels)]
        for c, path in enumerate(inputs):
            wavfile.write(path, samples[c::args.channels], rate, as_bits=True)
    job = os.path.join(work, "job.lua")
    with open(job, "w") as f:
        f.write(job_text(args, work, inputs, len(samples) // args.channels, ports))
    log = os.path.join(work, "ardour.log")
    for attempt in range(1, ATTEMPTS + 1):
        try:
            said = attempt_render(args, work, env, job, log, attempt)
            break
        except Crash as e:
            print(f"render.py: {e}, attempt {attempt} of {ATTEMPTS}", file=sys.stderr)
            if attempt == ATTEMPTS:
                raise
    exported = [os.path.join(work, "export", f) for f in os.listdir(os.path.join(work, "export"))]
    if len(exported) != 1:
        raise Failure(f"expected one exported file, found: {exported}")
    out_rate, out = wavfile.read(exported[0], channels=args.channels)
    if out_rate != rate or len(out) != len(samples):
        raise Failure(f"the export has {len(out)} samples at {out_rate} Hz, "
                      f"the input {len(samples)} at {rate} Hz")
    wavfile.write(args.output, out, rate, as_bits=True, channels=args.channels)
    return said


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--input", required=True, help="32-bit float WAV at --rate, of --channels channels")
    parser.add_argument("--output", required=True, help="the export, a 32-bit float WAV of --channels channels")
    parser.add_argument("--channels", type=int, choices=(1, 2), default=1,
                        help="the track's and the master bus's channels: 1 (mono) or 2 (stereo)")
    parser.add_argument("--rate", type=int, required=True, help="the session's sample rate")
    parser.add_argument("--bundle", help="an LV2 bundle, or a folder of bundles")
    parser.add_argument("--uri", help="the plug-in on the track (none without)")
    parser.add_argument("--set", action="append", default=[], metavar="SYMBOL=VALUE")
    parser.add_argument("--automate", nargs=2, metavar=("SYMBOL", "T:V,T:V,..."))
    parser.add_argument("--tempo", metavar="T:BPM,T:BPM,...", help="the session's tempo map")
    parser.add_argument("--work", help="the folder for the session and Ardour's messages")
    parser.add_argument("--keep", action="store_true", help="keep --work after a good render")
    parser.add_argument("--timeout", type=float, default=300, help="seconds for each Ardour tool")
    args = parser.parse_args(argv)
    if (args.set or args.automate) and not args.uri:
        parser.error("--set and --automate need --uri")
    if args.uri and not args.bundle:
        parser.error("--uri needs --bundle")

    if args.work:
        work = os.path.abspath(args.work)
        if os.path.exists(work):
            # only a folder of an earlier render is cleared
            if os.listdir(work) and not os.path.isdir(os.path.join(work, "home")):
                parser.error(f"--work {work} is not empty, nor the folder of an earlier render")
            shutil.rmtree(work)
        os.makedirs(work)
    else:
        work = tempfile.mkdtemp(prefix="ardour-render-", dir=os.path.dirname(os.path.abspath(args.output)))
    start = time.monotonic()
    try:
        said = render(args, work)
    except (Failure, OSError, ValueError) as e:
        log = os.path.join(work, "ardour.log")
        if os.path.exists(log):
            with open(log) as f:
                sys.stderr.write(f.read())
            sys.stderr.write(f"render.py: {e}\nrender.py: the session and messages are in {work}\n")
        else:
            sys.stderr.write(f"render.py: {e}\n")
            if not args.work:
                shutil.rmtree(work)
        return 1
    if not args.keep:
        shutil.rmtree(work)
    sys.stdout.write("".join(line for line in said if " Hz, blocks of " in line))
    print(f"render.py: {args.output} in {time.monotonic() - start:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
