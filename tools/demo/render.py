#!/usr/bin/env python3
"""Renders every zarn effect applied to a generated test sound through the
real Pd, headless, and plots what each does.

The effects, their descriptions, demo inputs and control messages come
from the build's description of the effects (zarn-effects.json, with each
effect's manifest). Writes into the output folder:
  test-sound.wav    the input: two bars of drums with a pitched tone, 120 bpm
  <effect>.wav      the effect's output, named by its class (<name>~.wav)
  <effect>.png      input and output over time, the control changes marked

Usage: render.py DESCRIPTION PLUGIN_FOLDER OUTPUT_FOLDER
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import wave

PLOTTING = "import matplotlib, numpy, PIL"


def run_where_plotting_works():
    """Runs this script again under the first python3 on the PATH that has
    the plotting modules, when this one lacks them: a Python of the user's
    own may come first, without the system's packages."""
    def can_plot(python):
        return subprocess.run([python, "-c", PLOTTING], capture_output=True).returncode == 0
    if can_plot(sys.executable):
        return
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        python = shutil.which("python3", path=folder)
        if python and can_plot(python):
            os.execv(python, [python, os.path.abspath(__file__)] + sys.argv[1:])
    sys.exit("render.py needs matplotlib, numpy and PIL: run bash tools/deps.sh demo")


if __name__ == "__main__":
    run_where_plotting_works()

import matplotlib  # noqa: E402
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "describe"))
import description as described  # noqa: E402

RATE = 44100
SECONDS = 4.0
BEAT = 0.5  # seconds, 120 bpm

def test_sound():
    """Stems of a two-bar pattern: kick, snare, hi-hats and an arpeggio."""
    n = int(RATE * SECONDS)
    rng = np.random.default_rng(7)
    stems = {k: np.zeros(n) for k in ("kick", "snare", "hats", "tone")}

    def hit(stem, start, sound):
        i = int(start * RATE)
        stems[stem][i:i + len(sound)] += sound[:n - i]

    t = np.arange(int(0.5 * RATE)) / RATE
    kick = np.sin(2 * np.pi * (50 * t + 100 * 0.03 * (1 - np.exp(-t / 0.03)))) * np.exp(-t / 0.15)
    snare = rng.uniform(-1, 1, len(t)) * np.exp(-t / 0.07) * 0.6 + np.sin(2 * np.pi * 190 * t) * np.exp(-t / 0.05) * 0.4
    hat = np.diff(rng.uniform(-1, 1, len(t) + 1)) * np.exp(-t / 0.015) * 0.5
    for beat in range(int(SECONDS / BEAT)):
        hit("kick" if beat % 2 == 0 else "snare", beat * BEAT, kick if beat % 2 == 0 else snare)
    for eighth, midi in enumerate([57, 60, 64, 69, 72, 69, 64, 60] * 2):
        start = eighth * BEAT / 2
        hit("hats", start, hat)
        f = 440 * 2 ** ((midi - 69) / 12)
        hit("tone", start, (np.sin(2 * np.pi * f * t) + 0.3 * np.sin(4 * np.pi * f * t)) * np.exp(-t / 0.12))
    stems["drums"] = 0.7 * stems["kick"] + 0.5 * stems["snare"] + 0.3 * stems["hats"]
    stems["mix"] = stems["drums"] + 0.35 * stems["tone"]
    peak = np.abs(stems["mix"]).max()
    return {k: 0.8 * v / peak for k, v in stems.items()}


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((np.clip(samples, -1, 1) * 32767).round().astype("<i2").tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        return np.frombuffer(w.readframes(w.getnframes()), "<i2") / 32768.0


class Canvas:
    """A Pd patch written line by line; objects are numbered as Pd numbers them."""

    def __init__(self):
        self.lines, self.count = ["#N canvas 0 0 800 400 12;"], 0
        self.connections = []

    def add(self, kind, text):
        self.lines.append(f"#X {kind} 10 {10 + 30 * self.count} {text};")
        self.count += 1
        return self.count - 1

    def connect(self, source, outlet, sink, inlet):
        self.connections.append(f"#X connect {source} {outlet} {sink} {inlet};")

    def text(self):
        return "\n".join(self.lines + self.connections) + "\n"


def render_patch(effect, inputs, events, stem_files, out_wav):
    """A patch that plays the inputs through the effect, sends the control
    messages on time from a qlist score, records the output and quits."""
    p = Canvas()
    stems = sorted({i for i in inputs if isinstance(i, str)})
    start = p.add("obj", "loadbang")
    order = p.add("obj", "t b b b b")
    p.connect(start, 0, order, 0)
    for s in stems:
        p.add("obj", f"table in-{s}")
    p.add("obj", f"table out {int(RATE * SECONDS)}")
    # first: load the stems and the score, then switch DSP on
    files = p.add("obj", "soundfiler")
    reads = p.add("msg", " \\, ".join(f"read -resize {stem_files[s]} in-{s}" for s in stems))
    p.connect(order, 3, reads, 0)
    p.connect(reads, 0, files, 0)
    score, last = ["clear"], 0.0
    for when, message in events:
        score.append(f"add {(when - last) * 1000:g} fx {message}")
        last = when
    qlist = p.add("obj", "qlist")
    load_score = p.add("msg", " \\, ".join(score))
    p.connect(order, 3, load_score, 0)
    p.connect(load_score, 0, qlist, 0)
    dsp = p.add("msg", "\\; pd dsp 1")
    p.connect(order, 2, dsp, 0)
    p.connect(order, 1, qlist, 0)
    # then: play, record, and write the recording out when the sound is over
    fx = p.add("obj", effect)
    p.connect(p.add("obj", "r fx"), 0, fx, 0)
    for k, source in enumerate(inputs):
        if isinstance(source, str):
            player = p.add("obj", f"tabplay~ in-{source}")
            p.connect(order, 0, player, 0)
        else:
            player = p.add("obj", f"sig~ {source}")
        p.connect(player, 0, fx, k + 1)
    recorder = p.add("obj", "tabwrite~ out")
    p.connect(fx, 1, recorder, 0)
    p.connect(order, 0, recorder, 0)
    end = p.add("obj", f"delay {SECONDS * 1000 + 50:g}")
    p.connect(order, 0, end, 0)
    finish = p.add("msg", f"write -wave -bytes 2 {out_wav} out \\; pd quit")
    p.connect(end, 0, finish, 0)
    p.connect(finish, 0, files, 0)
    return p.text()


def run_pd(plugins, patch_file):
    run = subprocess.run(["pd", "-nogui", "-nosound", "-batch", "-noprefs", "-stderr", "-r", str(RATE),
                          "-path", plugins, patch_file], capture_output=True, text=True, timeout=120)
    problems = [line for line in run.stderr.splitlines() if "error" in line or "couldn't" in line]
    if run.returncode or problems:
        sys.exit(f"{patch_file}: Pd failed: {problems or run.stderr}")


def envelope(ax, samples, offset, color, width=800):
    """Min and max per pixel column: a waveform drawn as a filled band."""
    frames = samples[: len(samples) // width * width].reshape(width, -1)
    x = (np.arange(width) + 0.5) * SECONDS / width
    ax.fill_between(x, offset + frames.min(axis=1), offset + frames.max(axis=1), color=color, lw=0)


def plot(effect, description, inputs, events, stems, output, png):
    lanes = [s for s in inputs if isinstance(s, str)]
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 3.8), sharex=True,
                                      gridspec_kw={"height_ratios": [max(1, len(lanes) * 0.6), 1]})
    fig.suptitle(f"{effect}: {description}", fontsize=11)
    for k, lane in enumerate(lanes):
        envelope(top, stems[lane], -2 * k, "#7a8a99")
    top.set_yticks([-2 * k for k in range(len(lanes))], [f"in {k}: {s}" if len(lanes) > 1 else "input"
                                                       for k, s in enumerate(lanes)], fontsize=8)
    envelope(bottom, output, 0, "#c0392b")
    bottom.set_yticks([0], ["output"], fontsize=8)
    bottom.set_xlabel("seconds", fontsize=8)
    bottom.set_xlim(0, SECONDS)
    for ax in (top, bottom):
        ax.tick_params(labelsize=8)
        for side in ("top", "right", "left"):
            ax.spines[side].set_visible(False)
    # the input that "sel" picks, the control changes, and the stretches in which "trig" is on
    picks = [(0.0, 0)] + [(w, int(m.split()[1])) for w, m in events if m.startswith("sel ")]
    for (t0, lane), (t1, _) in zip(picks, picks[1:] + [(SECONDS, 0)]) if len(picks) > 1 else []:
        top.fill_between([t0, t1], -2 * lane - 1, -2 * lane + 1, color="#f5cba7", alpha=0.6, lw=0)
    on = None
    for when, message in events + [(SECONDS, "trig 0")]:
        if message.startswith("trig"):
            if message != "trig 0" and on is None:
                on = when
            elif message == "trig 0" and on is not None:
                for ax in (top, bottom):
                    ax.axvspan(on, when, color="#f5cba7", alpha=0.5, lw=0)
                on = None
        if when < SECONDS:
            for ax in (top, bottom):
                ax.axvline(when, color="#2c3e50", lw=0.8, ls="--")
            top.annotate(message, (when, 1.0), xycoords=("data", "axes fraction"), xytext=(2, 2),
                         textcoords="offset points", fontsize=8, rotation=0, va="bottom")
    fig.tight_layout()
    picture = io.BytesIO()
    fig.savefig(picture, dpi=100)
    plt.close(fig)
    # a palette of 64 colours keeps the picture small enough to ship with the README
    Image.open(picture).convert("RGB").quantize(64).save(png, optimize=True)


def main(description, plugins, out):
    effects = described.load(description)
    os.makedirs(out, exist_ok=True)
    stems = test_sound()
    for e in effects:
        unknown = [s for s in e.demo_inputs if isinstance(s, str) and s not in stems]
        if unknown:
            sys.exit(f"{e.class_name}: its manifest's demo uses {unknown}, not stems of the test sound "
                     f"({', '.join(sorted(stems))})")
    write_wav(os.path.join(out, "test-sound.wav"), stems["mix"])
    with tempfile.TemporaryDirectory() as work:
        stem_files = {}
        for name, samples in stems.items():
            stem_files[name] = os.path.join(work, f"{name}.wav")
            write_wav(stem_files[name], samples)
        heard = {k: read_wav(f) for k, f in stem_files.items()}  # as Pd reads them
        for e in effects:
            effect, inputs, events = e.class_name, e.demo_inputs, e.demo_events
            rendered = os.path.join(work, f"{effect}.wav")
            patch_file = os.path.join(work, f"render-{effect}.pd")
            with open(patch_file, "w") as fh:
                fh.write(render_patch(effect, inputs, events, stem_files, rendered))
            run_pd(os.path.abspath(plugins), patch_file)
            output = read_wav(rendered)
            write_wav(os.path.join(out, f"{effect}.wav"), output)
            plot(effect, e.about, inputs, events, heard, output, os.path.join(out, f"{effect}.png"))
            check(effect, heard[[s for s in inputs if isinstance(s, str)][0]], output)
            print(f"{effect}: {out}/{effect}.wav, {out}/{effect}.png")


def check(effect, dry, output):
    """What the demo promises: a whole, audible output that the effect changed."""
    n = int(RATE * SECONDS)
    if len(output) != n or np.abs(output).max() < 0.05:
        sys.exit(f"{effect}: the output is {'silent' if len(output) == n else 'cut short'}")
    if np.abs(output - dry).max() < 0.05:
        sys.exit(f"{effect}: the output is the input unchanged")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3])
