// The control registry: the one UI of the frame.
//
// While a processor declares its controls, PdUI records each one as a
// ControlElement named by a slash-separated path built from the registry's
// name, the labels of the enclosing boxes and the control's own label
// ("/gl-name/trig"). Afterwards the list is only read: by the message
// handler to route and dump controls, and by the signal set-up to keep
// control values across a re-initialisation.
#pragma once

#include <cstdint>
#include <string>

#include "dsp.h"

enum ControlKind : int32_t {
    Button = 0,
    ToggleButton = 1,
    CheckButton = 2,
    VerticalSlider = 3,
    HorizontalSlider = 4,
    NumEntry = 5,
    VerticalBargraph = 6,
    HorizontalBargraph = 7,
};

struct ControlElement {
    int32_t kind;  // a ControlKind
    char* path;    // owned; null only when copying the path failed
    float* zone;   // the processor's float holding the live value; not owned
    float init;
    float min;
    float max;
    float step;
};

// The path component for a label: alphanumeric words joined by single "-".
std::string mangle(const char* label);
// `path` with one leading "/" and no doubled "/".
std::string normpath(std::string path);
// `a` and `b` joined by "/", normalised.
std::string pathcat(std::string a, std::string b);

class PdUI : public UI {
public:
    PdUI();
    explicit PdUI(const char* name);
    ~PdUI() override;
    PdUI(const PdUI&) = delete;
    PdUI& operator=(const PdUI&) = delete;

    void addButton(const char* label, float* zone) override;
    void addToggleButton(const char* label, float* zone) override;
    void addCheckButton(const char* label, float* zone) override;
    void addVerticalSlider(const char* label, float* zone, float init,
                           float min, float max, float step) override;
    void addHorizontalSlider(const char* label, float* zone, float init,
                             float min, float max, float step) override;
    void addNumEntry(const char* label, float* zone, float init,
                     float min, float max, float step) override;
    void addNumDisplay(const char* label, float* zone, int precision) override;
    void addTextDisplay(const char* label, float* zone, const char** names,
                        float min, float max) override;
    void addHorizontalBargraph(const char* label, float* zone,
                               float min, float max) override;
    void addVerticalBargraph(const char* label, float* zone,
                             float min, float max) override;
    void openFrameBox(const char* label) override;
    void openTabBox(const char* label) override;
    void openHorizontalBox(const char* label) override;
    void openVerticalBox(const char* label) override;
    void closeBox() override;
    void run() override;

    int32_t nelems = 0;              // number of registered controls
    ControlElement* elems = nullptr;  // exactly nelems records, in registration order
    std::string boxPath;             // path prefix of the innermost open box

private:
    void openBox(const char* label);
    void add(ControlKind kind, const char* label, float* zone,
             float init, float min, float max, float step);
};
