/*
 * Records each control a processor declares and the box nesting around it. Opening a box appends
 * its mangled label to boxPath, and closeBox removes the last component again. Each add grows
 * elems by one record whose path is pathcat(boxPath, mangle(label)), so a control declared inside
 * gl_switch's box becomes "/gl-switch/sel". The destructor frees every path and then the array.
 */
#include "registry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

// Any byte that is not alphanumeric only marks a break between words. So "Dry / Wet" becomes
// "Dry-Wet", leading and trailing separators vanish, and a null or all-separator label gives "".
std::string mangle(const char* label) {
    std::string out;
    if (!label) return out;
    bool pendingSeparator = false;
    for (const char* p = label; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            // A run of separators counts only between two words.
            if (pendingSeparator && !out.empty()) out += '-';
            pendingSeparator = false;
            out += *p;
        } else {
            pendingSeparator = true;
        }
    }
    return out;
}

// The inserted "/" gives the leading slash, and any "/" that follows a "/" is dropped. For
// example, "gl-switch//sel" becomes "/gl-switch/sel", and "" becomes "/".
std::string normpath(std::string path) {
    path.insert(path.begin(), '/');
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    return out;
}

// An empty side adds no slash, so two empty strings give "/".
std::string pathcat(std::string a, std::string b) {
    if (a.empty()) return normpath(std::move(b));
    if (b.empty()) return normpath(std::move(a));
    return normpath(a + "/" + b);
}

PdUI::PdUI() {}

PdUI::PdUI(const char* name) : boxPath(name ? name : "") {}

// A null path, left by a failed copy, is freed too; std::free does nothing with null.
PdUI::~PdUI() {
    for (int32_t i = 0; i < nelems; ++i) std::free(elems[i].path);
    std::free(elems);
}

static char* copyString(const std::string& s) {
    char* copy = static_cast<char*>(std::malloc(s.size() + 1));
    if (copy) std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

void PdUI::add(ControlKind kind, const char* label, float* zone,
               float init, float min, float max, float step) {
    // Grow by exactly one record; on failure the control is simply absent.
    void* grown = std::realloc(elems, sizeof(ControlElement) * (static_cast<size_t>(nelems) + 1));
    // A failed realloc leaves the old array and nelems as they were.
    if (!grown) return;
    elems = static_cast<ControlElement*>(grown);

    char* path = nullptr;
    try {
        path = copyString(pathcat(boxPath, mangle(label)));
    } catch (const std::bad_alloc&) {
        // Kept without a path: readers skip it.
    }
    // The record counts even with a null path.
    elems[nelems] = ControlElement{kind, path, zone, init, min, max, step};
    ++nelems;
}

void PdUI::addButton(const char* label, float* zone) { add(Button, label, zone, 0, 0, 1, 1); }
void PdUI::addToggleButton(const char* label, float* zone) { add(ToggleButton, label, zone, 0, 0, 1, 1); }
void PdUI::addCheckButton(const char* label, float* zone) { add(CheckButton, label, zone, 0, 0, 1, 1); }

void PdUI::addVerticalSlider(const char* label, float* zone, float init,
                             float min, float max, float step) {
    add(VerticalSlider, label, zone, init, min, max, step);
}
void PdUI::addHorizontalSlider(const char* label, float* zone, float init,
                               float min, float max, float step) {
    add(HorizontalSlider, label, zone, init, min, max, step);
}
void PdUI::addNumEntry(const char* label, float* zone, float init,
                       float min, float max, float step) {
    add(NumEntry, label, zone, init, min, max, step);
}
// Bargraphs are stored with init 0 and step 0.
void PdUI::addHorizontalBargraph(const char* label, float* zone, float min, float max) {
    add(HorizontalBargraph, label, zone, 0, min, max, 0);
}
void PdUI::addVerticalBargraph(const char* label, float* zone, float min, float max) {
    add(VerticalBargraph, label, zone, 0, min, max, 0);
}

// Output-only displays are never registered.
void PdUI::addNumDisplay(const char*, float*, int) {}
void PdUI::addTextDisplay(const char*, float*, const char**, float, float) {}
void PdUI::run() {}

// With boxPath "x", the label "gl_switch" makes it "x/gl-switch".
void PdUI::openBox(const char* label) {
    try {
        std::string component = mangle(label);
        if (!boxPath.empty()) boxPath += '/';
        boxPath += component;
    } catch (const std::bad_alloc&) {
        // Out of memory while building the prefix: the box leaves no trace.
    }
}

void PdUI::openFrameBox(const char* label) { openBox(label); }
void PdUI::openTabBox(const char* label) { openBox(label); }
void PdUI::openHorizontalBox(const char* label) { openBox(label); }
void PdUI::openVerticalBox(const char* label) { openBox(label); }

// Erasing from the last "/" undoes one openBox, turning "x/gl-switch" back into "x". With no slash
// left, the whole prefix is cleared.
void PdUI::closeBox() {
    size_t slash = boxPath.rfind('/');
    boxPath.erase(slash == std::string::npos ? 0 : slash);
}
