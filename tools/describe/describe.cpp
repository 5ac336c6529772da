// zarn_describe: writes what the build's tools need to know of every
// effect as one JSON file, read by the Python tools (the demo, the soak,
// the Pd benchmark, the fuzzers' words, the end-to-end tests, the
// package). Each effect is set up and one object of it created through the
// stand-in host, as Pd would; its signal inputs and outputs and its
// controls are read from that object, so they are what the code declares. The effect's manifest adds what code cannot
// say, and is checked against the code here: a manifest that does not fit
// its effect stops the build, each reason on a line of its own.
//
//   zarn_describe OUTPUT.json
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host.h"
#include "manifest.h"
#include "plugins.h"
#include "zarn.h"

namespace {

const char* kindName(int32_t kind) {
    static const char* const names[] = {"button", "toggle", "checkbox", "vslider",
                                        "hslider", "nentry", "vbargraph", "hbargraph"};
    return kind >= 0 && kind < 8 ? names[kind] : "unknown";
}

// The shortest text that reads back as `value` (as a float when `single`),
// whole numbers below 10^17 written out ("4410", not "4.41e+03").
std::string number(double value, bool single) {
    char text[40];
    int digits = 1;
    for (; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        const double back = std::strtod(text, nullptr);
        if (single ? float(back) == float(value) : back == value) break;
    }
    const double magnitude = std::fabs(value);
    const int whole = magnitude >= 1 ? int(std::log10(magnitude)) + 1 : 1;
    std::snprintf(text, sizeof text, "%.*g", whole > digits && whole <= 17 ? whole : digits, value);
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The control whose path `selector` names, or null.
const ControlElement* control(const t_zarn* x, const std::string& selector) {
    for (int32_t i = 0; i < x->registry->nelems; ++i)
        if (pathMatches(selector.c_str(), x->registry->elems[i].path)) return &x->registry->elems[i];
    return nullptr;
}

// Whether the manifest fits the object; what does not goes into `errors`.
void check(const Manifest& m, const t_zarn* x, std::vector<std::string>& errors) {
    if (int(m.inputs.size()) != x->channels.inputCount)
        errors.push_back(std::to_string(m.inputs.size()) + " \"input\" lines for " +
                         std::to_string(x->channels.inputCount) + " signal inputs");
    const ControlElement* c = control(x, m.effectSelector);
    if (!c)
        errors.push_back("\"effect\": no control \"" + m.effectSelector + "\"");
    else if (!(m.effectValue >= c->min && m.effectValue <= c->max))
        errors.push_back("\"effect\": " + m.effectSelector + " is outside its range");
    if (m.demoInputs.size() != m.inputs.size())
        errors.push_back("\"demo\" gives " + std::to_string(m.demoInputs.size()) + " sources for " +
                         std::to_string(m.inputs.size()) + " inputs");
    for (size_t k = 0; k < m.demoInputs.size() && k < m.inputs.size(); ++k) {
        double value;
        if (manifestNumber(m.demoInputs[k], value) == (m.inputs[k].kind == "audio"))
            errors.push_back("\"demo\": input " + std::to_string(k) + " (" + m.inputs[k].kind +
                             ") takes " + (m.inputs[k].kind == "audio" ? "a stem" : "a number"));
    }
    if (!m.selects.empty()) {
        const size_t audio = size_t(std::count_if(m.inputs.begin(), m.inputs.end(),
                                                   [](const ManifestInput& in) { return in.kind == "audio"; }));
        const ControlElement* s = control(x, m.selects);
        if (!s)
            errors.push_back("\"selects\": no control \"" + m.selects + "\"");
        else if (!(s->min == 0 && s->max == float(audio) - 1 && s->step == 1))
            errors.push_back("\"selects\": " + m.selects + " does not count the " + std::to_string(audio) +
                             " audio inputs from 0 in steps of 1");
    }
    for (const ManifestEvent& e : m.demoEvents) {
        const std::string selector = e.message.substr(0, e.message.find(' '));
        if (selector != "active" && !control(x, selector))
            errors.push_back("\"at " + number(e.seconds, false) + "\": no control \"" + selector + "\"");
    }
}

std::string describe(const zarn_effect& e, const t_zarn* x, const Manifest& m) {
    std::string j = "    {\n";
    j += "      \"name\": " + quoted(e.name) + ",\n";
    j += "      \"class\": " + quoted(e.className) + ",\n";
    j += "      \"about\": " + quoted(m.about) + ",\n";
    j += "      \"inputs\": [";
    for (size_t k = 0; k < m.inputs.size(); ++k) {
        j += k ? ", " : "";
        j += "{\"kind\": " + quoted(m.inputs[k].kind);
        if (m.inputs[k].kind != "audio")
            j += ", \"value\": " + number(m.inputs[k].value, true) + ", \"min\": " +
                 number(m.inputs[k].min, true) + ", \"max\": " + number(m.inputs[k].max, true) +
                 ", \"name\": " + quoted(m.inputs[k].name);
        j += "}";
    }
    j += "],\n      \"outputs\": " + std::to_string(x->channels.outputCount) + ",\n";
    j += "      \"controls\": [";
    for (int32_t i = 0; i < x->registry->nelems; ++i) {
        const ControlElement& c = x->registry->elems[i];
        const std::string path = c.path;
        j += i ? ",\n        " : "\n        ";
        j += "{\"path\": " + quoted(path) + ", \"selector\": " + quoted(path.substr(path.rfind('/') + 1)) +
             ", \"kind\": " + quoted(kindName(c.kind)) + ", \"init\": " + number(c.init, true) +
             ", \"min\": " + number(c.min, true) + ", \"max\": " + number(c.max, true) +
             ", \"step\": " + number(c.step, true) + "}";
    }
    j += "],\n      \"effect\": {\"selector\": " + quoted(m.effectSelector) +
         ", \"value\": " + number(m.effectValue, true) + "},\n";
    j += "      \"lv2class\": " + quoted(m.lv2Class) + ", \"selects\": " + quoted(m.selects) + ",\n";
    j += "      \"demo\": {\"inputs\": [";
    for (size_t k = 0; k < m.demoInputs.size(); ++k) {
        double value;
        j += k ? ", " : "";
        j += manifestNumber(m.demoInputs[k], value) ? number(value, false) : quoted(m.demoInputs[k]);
    }
    j += "], \"events\": [";
    for (size_t k = 0; k < m.demoEvents.size(); ++k)
        j += (k ? ", [" : "[") + number(m.demoEvents[k].seconds, false) + ", " +
             quoted(m.demoEvents[k].message) + "]";
    return j + "]}\n    }";
}

// The load line the setup entry posted must give the processor's counts.
void checkLoadLine(const zarn_effect& e, const t_zarn* x, std::vector<std::string>& errors) {
    const std::string expected = std::string("[zarn] ") + e.className + ": " +
        std::to_string(x->channels.inputCount) + " inputs, " + std::to_string(x->channels.outputCount) + " outputs";
    for (int i = 0; i < host_log_count(); ++i)
        if (std::string(host_log_line(i)).find(expected) != std::string::npos) return;
    errors.push_back("effects/" + std::string(e.name) + ".cpp: ZARN_PLUGIN's counts are not the "
                     "processor's (the load line should read \"" + expected + "\")");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zarn_describe OUTPUT.json\n");
        return 2;
    }
    std::string json = "{\n  \"effects\": [\n";
    std::vector<std::string> problems;
    for (const zarn_effect& e : kEffects) {
        host_log_clear();
        e.setup();  // the frame's class-wide state is this effect's from here on
        t_class* c = host_find_class(e.className);
        t_zarn* x = c ? reinterpret_cast<t_zarn*>(host_create(c, 0, nullptr)) : nullptr;
        if (!x || !x->registry) {
            problems.push_back(std::string(e.className) + ": no object could be created");
            continue;
        }
        const Manifest m = readManifest(e.manifest);
        std::vector<std::string> errors = m.errors;
        check(m, x, errors);
        for (const std::string& error : errors) problems.push_back(std::string(e.manifestPath) + ": " + error);
        checkLoadLine(e, x, problems);
        json += (&e == kEffects ? "" : ",\n") + describe(e, x, m);
        host_destroy(&x->header);
    }
    json += "\n  ]\n}\n";
    std::remove(argv[1]);
    if (!problems.empty()) {
        for (const std::string& p : problems) std::fprintf(stderr, "zarn_describe: %s\n", p.c_str());
        return 1;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out || std::fputs(json.c_str(), out) < 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "zarn_describe: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
