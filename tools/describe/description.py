"""The build's description of the effects, zarn-effects.json, written by
zarn_describe (tools/describe/describe.cpp): each effect's signal inputs,
outputs and controls as its code declares them, with its manifest
(tools/describe/manifest.h). The Python tools read the effects from here
rather than listing them.

    sys.path.insert(0, "<source root>/tools/describe")
    import description
    for effect in description.load("<build>/zarn-effects.json"): ...
"""
import json
import os
import sys
from dataclasses import dataclass


@dataclass
class Control:
    path: str      # "/gl-name/label", as the registry names it
    selector: str  # the path's last part
    kind: str      # "checkbox", "nentry", "vslider", "hslider", ...
    init: float
    min: float
    max: float
    step: float


@dataclass
class Effect:
    name: str            # "gl_name", its source effects/gl_name.cpp
    class_name: str      # "gl_name~"
    about: str           # what it does, in one line
    inputs: list         # per signal input: {"kind": "length"|"step"|"audio"}, and but for
                         # audio "value" (its usual value), "min", "max" (the range a DAW
                         # offers) and "name" (a C identifier)
    outputs: int
    controls: list       # of Control
    working: tuple       # (selector, value): the setting that puts it to work
    demo_inputs: list    # per signal input: a number, or a stem of the demo's test sound
    demo_events: list    # (seconds, message) pairs
    lv2class: str        # the LV2 plug-in class that fits it, e.g. "DelayPlugin"
    selects: str         # the selector of a control that picks an audio input by number, or ""

    def control(self, selector):
        return next(c for c in self.controls if c.selector == selector)

    @property
    def restarts(self):
        """Whether its working setting is switched on and off (a check box or
        toggle), so that going back to the initial value and on again
        restarts the effect, as a performer would."""
        return self.control(self.working[0]).kind in ("checkbox", "toggle")


def load(path):
    """The effects of the description at `path`, in name order."""
    if not os.path.exists(path):
        sys.exit(f"{path}: no description of the effects; build it with "
                 f"cmake --build <build> --target zarn_description")
    with open(path) as fh:
        data = json.load(fh)
    return [Effect(name=e["name"], class_name=e["class"], about=e["about"], inputs=e["inputs"],
                   outputs=e["outputs"], controls=[Control(**c) for c in e["controls"]],
                   working=(e["effect"]["selector"], e["effect"]["value"]),
                   demo_inputs=e["demo"]["inputs"], demo_events=[tuple(ev) for ev in e["demo"]["events"]],
                   lv2class=e["lv2class"], selects=e["selects"])
            for e in data["effects"]]


def write_if_changed(path, text):
    """Writes `text` to `path` (and its folder) unless the file holds it
    already, so that a build that depends on the file redoes nothing more."""
    if os.path.exists(path):
        with open(path) as fh:
            if fh.read() == text:
                return
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as fh:
        fh.write(text)
