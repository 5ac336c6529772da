"""The benchmarks' one results file, bench/RESULTS.md: a section per
benchmark (or per comparison kept on record), each opened by a heading
"## <title>" and holding the figures of that benchmark's last run, dated,
with the machine it ran on. A run replaces its own section and leaves the
others as they are; a section not yet in the file is added at its end.

    sys.path.insert(0, "<source root>/bench")
    import results
    results.write_section(path, "Plug-ins in real Pd", [results.stamp("Pd 0.53.1"), "", table...])
"""
import datetime
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT = os.path.join(HERE, "RESULTS.md")

PREAMBLE = """# Benchmark results

The figures of `bash tools/bench.sh` (see the README's Performance section),
each section written by the last run of its benchmark on the machine named
in it. Costs are CPU time per block of 64 samples, unless a section says
otherwise. The machines these ran on are shared virtual ones: single
rounds of the benchmark in Pd range about +-40% around their medians, so
compare figures measured side by side (`bench/pd_bench.py --baseline`, the
rows of one table), not across sections or dates.
"""


def machine():
    """The CPU's name and the number of cores, and whether it is virtual."""
    name, virtual = "unknown CPU", False
    try:
        with open("/proc/cpuinfo") as fh:
            for line in fh:
                key, _, value = line.partition(":")
                if key.strip() == "model name" and name == "unknown CPU":
                    name = value.strip()
                elif key.strip() == "flags" and "hypervisor" in value.split():
                    virtual = True
    except OSError:
        pass
    return "%s, %d cores%s" % (name, os.cpu_count() or 0, ", virtual" if virtual else "")


def stamp(what):
    """The line that opens a section: today's date (UTC), the machine, and
    `what` ran (the program and its settings)."""
    return "%s, %s: %s." % (datetime.datetime.now(datetime.timezone.utc).date().isoformat(), machine(), what)


def write_section(path, title, lines):
    """Puts `lines` under the heading "## `title`" of the results file at
    `path` (made, with its folder, if need be), in place of what the section
    held, or as a new last section."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    text = open(path).read() if os.path.exists(path) else PREAMBLE
    heading = "## " + title
    body = heading + "\n\n" + "\n".join(lines).strip("\n") + "\n"
    parts = text.split("\n## ")
    head, sections = parts[0], ["## " + p for p in parts[1:]]
    for k, section in enumerate(sections):
        if section.split("\n", 1)[0] == heading:
            sections[k] = body
            break
    else:
        sections.append(body)
    out = head.rstrip("\n") + "\n\n" + "\n".join(s.rstrip("\n") + "\n" for s in sections)
    with open(path, "w") as fh:
        fh.write(out)
