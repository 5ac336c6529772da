#!/usr/bin/env python3
"""Checks that nothing in a patch is drawn over something else, as Pd's GUI
lays the patch out: no two boxes, comments or GUI labels overlap, and no
cord runs through a comment.

Each canvas (the patch and every subpatch) is checked on its own. Sizes come
from Pd's fixed font metrics at the patch's font size and from the way Pd
wraps a box's text: at 60 characters, or at the width a box was given
(", f N"), breaking after the last space that fits. A comment has no
border, so its rectangle is the text it shows; a box is as wide as it was
given. Canvases ([cnv]) are backgrounds and rules, so only their labels
count. Cords run from outlet to inlet as Pd places them, which takes the
number of inlets and outlets: zarn objects' come from their help patches'
META, Pd objects' from a table here (a patch that needs a missing one fails
and says so).

Usage: check_layout.py PATCH [PATCH...]
"""
import os
import re
import sys

# Pd's font sizes and the width and height of one character in each, in
# pixels (pd-gui.tcl's font_metrics).
FONT_METRICS = {8: (5, 11), 10: (6, 13), 12: (7, 16), 16: (10, 19), 24: (14, 29), 36: (22, 44)}
BOX_WIDTH = 60                            # characters before a box wraps, unless given
LEFT, RIGHT, TOP, BOTTOM = 2, 2, 3, 2     # margins around a box's text
COMMENT_SHRINK = 2                        # a comment is this much lower than a box
IO_WIDTH, IO_MIDDLE = 7, 3                # an inlet's width; where a cord meets it

# Records of one canvas: everything that takes an index in "#X connect".
OBJECT_LINE = re.compile(r"#X (obj|msg|text|floatatom|symbolatom|listbox|restore)\b")
IEM_GUIS = {"tgl", "bng", "nbx", "hsl", "vsl", "hradio", "vradio", "vu", "cnv"}
# Inlets and outlets of the Pd objects whose cords the help patches draw
# from or to a place other than the left corner.
PD_IO = {"*~": (2, 1), "+~": (2, 1), "-~": (2, 1), "/~": (2, 1), "osc~": (2, 1), "phasor~": (2, 1),
         "print": (1, 0), "outlet~": (1, 0), "outlet": (1, 0), "mtof~": (1, 1), "wrap~": (1, 1),
         "sig~": (1, 1), "noise~": (1, 1), "tgl": (1, 1), "nbx": (1, 1), "hsl": (1, 1)}


class LayoutError(Exception):
    pass


def records(path):
    with open(path) as fh:
        return [r.strip() for r in re.split(r"(?<!\\);\s*\n", fh.read()) if r.strip()]


def atoms(text):
    """A record's atoms as Pd shows them: "\\," and "\\;" are a comma and a
    semicolon, "\\$1" is "$1", "\\ " a space inside a symbol."""
    words = re.findall(r"(?:\\.|[^\s\\])+", text)
    return [re.sub(r"\\(.)", r"\1", w) for w in words]


def shown_text(words):
    """The text Pd draws for a box: atoms joined by spaces, no space before a
    comma or semicolon, a new line after a semicolon."""
    out = ""
    for w in words:
        if w in (",", ";"):
            out = out.rstrip(" ")
        out += w + ("\n" if w == ";" else " ")
    return out.rstrip(" ")


def wrap(text, limit):
    """Pd's line breaking: at a newline, else after the last space within
    limit + 1 characters, else hard at limit characters."""
    lines, rest = [], text
    while rest:
        head = rest[:limit]
        if "\n" in head:
            cut = head.index("\n")
            lines.append(rest[:cut])
            rest = rest[cut + 1:]
        elif len(rest) > limit:
            cut = rest.rfind(" ", 0, limit + 1)
            if cut < 0:
                lines.append(rest[:limit])
                rest = rest[limit:]
            else:
                lines.append(rest[:cut])
                rest = rest[cut + 1:]
        else:
            lines.append(rest)
            rest = ""
    return lines or [""]


def font_metrics(size):
    nearest = min(FONT_METRICS, key=lambda f: (abs(f - size), f))
    return FONT_METRICS[nearest]


class Item:
    """One drawn thing: its kind, a name for messages and its rectangle."""

    def __init__(self, kind, name, x1, y1, x2, y2):
        self.kind, self.name = kind, name
        self.x1, self.y1, self.x2, self.y2 = x1, y1, x2, y2

    def overlaps(self, other):
        return (self.x1 < other.x2 and other.x1 < self.x2 and
                self.y1 < other.y2 and other.y1 < self.y2)


def text_box(kind, words, x, y, width_chars, font):
    fw, fh = font
    text = shown_text(words)
    lines = wrap(text, width_chars or BOX_WIDTH)
    longest = max(len(line) for line in lines)
    if kind == "text":
        columns = max(longest, 1)  # no border: only the text is seen
    else:
        columns = width_chars or max(longest, 3)
    height = len(lines) * fh + TOP + BOTTOM - (COMMENT_SHRINK if kind == "text" else 0)
    name = f"{'comment' if kind == 'text' else kind} \"{text[:40]}\" at {x} {y}"
    return Item(kind, name, x, y, x + columns * fw + LEFT + RIGHT, y + height)


def iem_items(words, x, y):
    """An IEM GUI's rectangle (none for a canvas) and its label's."""
    cls, a = words[0], words[1:]
    items = []
    geometry = {  # class: (width, height, index of the label among the arguments)
        "tgl": lambda: (int(a[0]), int(a[0]), 4),
        "bng": lambda: (int(a[0]), int(a[0]), 6),
        "nbx": lambda: (numbox_width(int(a[0]), int(a[1]), int(a[12])), int(a[1]), 8),
        "hsl": lambda: (int(a[0]) + 5, int(a[1]), 8),
        "vsl": lambda: (int(a[0]), int(a[1]) + 5, 8),
        "cnv": lambda: (None, None, 5),
    }
    if cls not in geometry:
        raise LayoutError(f"no geometry known for [{cls}] at {x} {y}")
    w, h, label_at = geometry[cls]()
    x0 = x - 3 if cls == "hsl" else x
    if w is not None:
        items.append(Item("gui", f"[{cls}] at {x} {y}", x0, y, x0 + w, y + h))
    label = a[label_at]
    if label != "empty":
        dx, dy, size = int(a[label_at + 1]), int(a[label_at + 2]), int(a[label_at + 4])
        fw, fh = font_metrics(size)
        lx, ly = x + dx, y + dy - fh // 2  # drawn left-aligned, centred on y + dy
        items.append(Item("label", f"label \"{label}\" of [{cls}] at {x} {y}",
                          lx, ly, lx + len(label) * fw, ly + fh))
    return items


def numbox_width(digits, height, font_size):
    return font_size * 31 * digits // 36 + height // 2 + 4


class Canvas:
    def __init__(self, name, font):
        self.name, self.font = name, font
        self.objects = []      # (kind, words, items), in Pd's numbering
        self.connections = []  # (source, outlet, sink, inlet)
        self.ports = [0, 0]    # inlets and outlets, when it is a subpatch
        self.subpatch_ports = {}  # index of a subpatch's box: its ports


def parse(path):
    """Every canvas of the patch, each with its objects and cords."""
    canvases, stack = [], []
    for rec in records(path):
        if rec.startswith("#N canvas"):
            fields = rec.split()
            font = int(fields[6]) if not stack else stack[0].font
            name = "main" if not stack else fields[6]
            stack.append(Canvas(name, font))
            continue
        if not stack:
            continue
        canvas = stack[-1]
        if rec.startswith("#X restore"):
            canvases.append(stack.pop())
            canvas = stack[-1]
            canvas.subpatch_ports[len(canvas.objects)] = canvases[-1].ports
        if rec.startswith("#X coords") and len(rec.split()) > 8 and rec.split()[8] != "0":
            raise LayoutError(f"{canvas.name}: graph-on-parent subpatches are not laid out here")
        m = OBJECT_LINE.match(rec)
        if m:
            add_object(canvas, m.group(1), rec[m.end():])
        elif rec.startswith("#X connect"):
            canvas.connections.append(tuple(int(v) for v in rec.split()[2:6]))
    if len(stack) != 1:
        raise LayoutError("the subpatches are not closed")
    return [stack[0]] + canvases


def add_object(canvas, kind, rest):
    width = re.search(r"(?<!\\), f (\d+)\s*$", rest)
    body = rest[:width.start()] if width else rest
    words = atoms(body)
    x, y, words = int(words[0]), int(words[1]), words[2:]
    font = font_metrics(canvas.font)
    if kind == "obj" and words and words[0] in IEM_GUIS:
        items = iem_items(words, x, y)
    elif kind in ("floatatom", "symbolatom", "listbox"):
        chars = int(words[0]) or 5
        items = [Item("atom", f"[{kind}] at {x} {y}", x, y, x + chars * font[0] + 2, y + font[1] + 5)]
    else:
        items = [text_box(kind, words, x, y, int(width.group(1)) if width else 0, font)]
    canvas.objects.append((kind, words, items))
    if kind == "obj" and words:
        if words[0] in ("inlet", "inlet~"):
            canvas.ports[0] += 1
        elif words[0] in ("outlet", "outlet~"):
            canvas.ports[1] += 1


def zarn_ports(name, folder):
    """A zarn object's inlets and outlets, from its help patch's META."""
    help_patch = os.path.join(folder, f"{name}-help.pd")
    if not os.path.exists(help_patch):
        return None
    text = open(help_patch).read()
    return (len(re.findall(r"#X text \d+ \d+ INLET_\d+ ", text)),
            len(re.findall(r"#X text \d+ \d+ OUTLET_\d+ ", text)))


def port_counts(canvas, index, folder):
    kind, words, _ = canvas.objects[index]
    if kind == "msg":
        return (1, 1)
    if kind == "restore":
        return tuple(canvas.subpatch_ports[index])
    name = words[0] if words else ""
    if name in PD_IO:
        return PD_IO[name]
    if name == "dac~":
        return (max(len(words) - 1, 2), 0)
    if name.startswith("gl_"):
        return zarn_ports(name, folder)
    return None


def cord_end(canvas, index, port, outlet, folder):
    """Where a cord leaves an outlet or meets an inlet, as Pd draws it."""
    box = canvas.objects[index][2][0]
    count = 1
    if port > 0:
        counts = port_counts(canvas, index, folder)
        if counts is None:
            raise LayoutError(f"{canvas.name}: no inlet and outlet count known for {box.name}; "
                              "add it to PD_IO")
        count = counts[1 if outlet else 0]
    spread = max(count - 1, 1)
    x = box.x1 + (box.x2 - box.x1 - IO_WIDTH) * port // spread + IO_MIDDLE
    return (x, box.y2 if outlet else box.y1)


def crosses(a, b, item):
    """Whether the segment a-b passes through the item's rectangle."""
    (x1, y1), (x2, y2) = a, b
    t0, t1 = 0.0, 1.0
    for p, q in ((-(x2 - x1), x1 - item.x1), (x2 - x1, item.x2 - x1),
                 (-(y2 - y1), y1 - item.y1), (y2 - y1, item.y2 - y1)):
        if p == 0:
            if q <= 0:
                return False
        else:
            t = q / p
            if p < 0:
                t0 = max(t0, t)
            else:
                t1 = min(t1, t)
    return t0 < t1


def check_canvas(canvas, folder):
    faults = []
    drawn = [item for _, _, items in canvas.objects for item in items]
    for i, a in enumerate(drawn):
        for b in drawn[i + 1:]:
            if a.overlaps(b):
                faults.append(f"{canvas.name}: {a.name} overlaps {b.name}")
    comments = [items[0] for kind, _, items in canvas.objects if kind == "text"]
    for src, outlet, sink, inlet in canvas.connections:
        start = cord_end(canvas, src, outlet, True, folder)
        end = cord_end(canvas, sink, inlet, False, folder)
        for comment in comments:
            if crosses(start, end, comment):
                faults.append(f"{canvas.name}: the cord from {canvas.objects[src][2][0].name} "
                              f"to {canvas.objects[sink][2][0].name} crosses {comment.name}")
    return faults


def check(path):
    folder = os.path.dirname(os.path.abspath(path))
    faults = []
    for canvas in parse(path):
        faults += check_canvas(canvas, folder)
    return faults


def main(paths):
    failed = False
    for path in paths:
        try:
            faults = check(path)
        except LayoutError as fault:
            faults = [str(fault)]
        for fault in faults:
            print(f"{path}: {fault}")
        failed = failed or bool(faults)
        if not faults:
            print(f"{path}: nothing overlaps")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
