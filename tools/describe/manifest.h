// An effect's manifest, effects/<effect>.manifest: what its code cannot
// say. One statement a line; "#" starts a comment, to the end of the line.
//
//   about  <text>             what the effect does, in one line
//   input  <kind> [<value> <min> <max> <name>]
//                             one per signal input, left to right. The kind
//                             is "length" (a count of samples, such as a
//                             loop length or a hold period), "step" (an
//                             amplitude step) or "audio". Every kind but
//                             audio has a usual value (the one tests and
//                             benchmarks feed it, and a DAW's default), the
//                             range a DAW offers, and a name, a C identifier
//                             ("length", "hold") that names its LV2 port
//   effect <selector> <value> the control message that puts the effect to
//                             work; with every control at its initial value
//                             the effect passes its audio through
//   demo   <source> ...       the demo's signal inputs: a number for each
//                             length or step, a stem of the demo's test
//                             sound (mix, drums, tone, hats, kick, snare)
//                             for each audio input
//   at     <seconds> <message>  one control message of the demo, in time order
//   lv2class <class>          the LV2 plug-in class that fits it, from LV2's
//                             core (DelayPlugin, DistortionPlugin, ...)
//   selects <selector>        optional: the control picks one of the audio
//                             inputs by number, 0 for the first; a DAW shows
//                             its values by the inputs' names
//
// zarn_describe checks each manifest against its effect's code.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

struct ManifestInput {
    std::string kind;  // "length", "step" or "audio"
    float value = 0;   // the usual value; 0 for audio
    float min = 0;     // the range a DAW offers; 0 for audio
    float max = 0;
    std::string name;  // a C identifier naming its LV2 port; empty for audio
};

struct ManifestEvent {
    double seconds;
    std::string message;  // selector and arguments, e.g. "trig 1"
};

struct Manifest {
    std::string about;
    std::vector<ManifestInput> inputs;
    std::string effectSelector;
    float effectValue = 0;
    std::vector<std::string> demoInputs;
    std::vector<ManifestEvent> demoEvents;
    std::string lv2Class;  // e.g. "DelayPlugin"
    std::string selects;   // the selector of the control that picks an audio input, or empty
    std::vector<std::string> errors;  // "line N: what is wrong"
};

// `text` as a finite number, when all of it is one.
inline bool manifestNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

// Whether `text` can name a C variable, as an LV2 port symbol must.
inline bool cIdentifier(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

// The words from `first` on, joined by single spaces.
inline std::string joined(const std::vector<std::string>& words, size_t first) {
    std::string text;
    for (size_t i = first; i < words.size(); ++i) text += (i > first ? " " : "") + words[i];
    return text;
}

// Reads a manifest; what it cannot make sense of goes into `errors`.
inline Manifest readManifest(const std::string& text) {
    Manifest m;
    std::istringstream lines(text);
    std::string line;
    bool haveEffect = false, haveDemo = false, haveClass = false;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string key, word;
        std::vector<std::string> args;
        words >> key;
        while (words >> word) args.push_back(word);
        auto fail = [&](const std::string& why) {
            m.errors.push_back("line " + std::to_string(number) + ": " + why);
        };
        double value = 0;
        if (key.empty()) {
            continue;
        } else if (key == "about") {
            if (!m.about.empty() || args.empty()) fail("one \"about\" line with a text");
            m.about = joined(args, 0);
        } else if (key == "input") {
            const bool audio = !args.empty() && args[0] == "audio";
            const bool known = !args.empty() && (audio || args[0] == "length" || args[0] == "step");
            ManifestInput input{known ? args[0] : "", 0, 0, 0, ""};
            double min = 0, max = 0;
            if (!known) fail("\"input\" takes a kind: length, step or audio");
            else if (audio && args.size() != 1) fail("an audio input has no usual value, range or name");
            else if (!audio && (args.size() != 5 || !manifestNumber(args[1], value) ||
                                !manifestNumber(args[2], min) || !manifestNumber(args[3], max)))
                fail("a " + args[0] + " input takes its usual value, its range (two numbers) and a name");
            else if (!audio && !(min <= value && value <= max && min < max))
                fail("a " + args[0] + " input's usual value lies within its range, lowest first");
            else if (!audio && !cIdentifier(args[4]))
                fail("a " + args[0] + " input's name is a C identifier");
            else if (!audio)
                input = {args[0], float(value), float(min), float(max), args[4]};
            if (known) m.inputs.push_back(input);
        } else if (key == "effect") {
            if (haveEffect || args.size() != 2 || !manifestNumber(args[1], value))
                fail("one \"effect\" line: a selector and a number");
            haveEffect = true;
            m.effectSelector = args.empty() ? "" : args[0];
            m.effectValue = float(value);
        } else if (key == "demo") {
            if (haveDemo || args.empty()) fail("one \"demo\" line with a source for each input");
            haveDemo = true;
            m.demoInputs = args;
        } else if (key == "at") {
            if (args.size() < 2 || !manifestNumber(args[0], value) || value < 0)
                fail("\"at\" takes a time in seconds and a message");
            else if (!m.demoEvents.empty() && value < m.demoEvents.back().seconds)
                fail("the demo's messages go in time order");
            m.demoEvents.push_back({value, joined(args, 1)});
        } else if (key == "lv2class") {
            if (haveClass || args.size() != 1) fail("one \"lv2class\" line with a class");
            haveClass = true;
            m.lv2Class = args.empty() ? "" : args[0];
        } else if (key == "selects") {
            if (!m.selects.empty() || args.size() != 1) fail("one \"selects\" line with a selector");
            m.selects = args.empty() ? "" : args[0];
        } else {
            fail("unknown statement \"" + key + "\"");
        }
    }
    if (m.about.empty()) m.errors.push_back("no \"about\" line");
    if (!haveEffect) m.errors.push_back("no \"effect\" line");
    if (!haveDemo) m.errors.push_back("no \"demo\" line");
    if (!haveClass) m.errors.push_back("no \"lv2class\" line");
    return m;
}
