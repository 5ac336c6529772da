// The two interfaces between an effect and the frame that hosts it.
//
// An effect derives from `dsp`; the frame calls it to size its signals,
// initialise it at a rate, collect its controls and process blocks.
// While collecting controls the effect calls a `UI`, handing over the
// address of each float field that holds a control value (its zone).
// Nothing here knows about Pd.
#pragma once

class UI;

class dsp {
public:
    virtual ~dsp() {}
    virtual int getNumInputs() = 0;
    virtual int getNumOutputs() = 0;
    virtual void buildUserInterface(UI* ui) = 0;
    virtual void init(int sampleRate) = 0;
    // One block of `count` samples; inputs and outputs hold one pointer per
    // signal. Controls are read once at the start of the block.
    virtual void compute(int count, float** inputs, float** outputs) = 0;

    int samplingRate = 0;  // rate of the most recent instanceInit, in Hz
};

class UI {
public:
    virtual ~UI() {}
    virtual void addButton(const char* label, float* zone) = 0;
    virtual void addToggleButton(const char* label, float* zone) = 0;
    virtual void addCheckButton(const char* label, float* zone) = 0;
    virtual void addVerticalSlider(const char* label, float* zone, float init,
                                   float min, float max, float step) = 0;
    virtual void addHorizontalSlider(const char* label, float* zone, float init,
                                     float min, float max, float step) = 0;
    virtual void addNumEntry(const char* label, float* zone, float init,
                             float min, float max, float step) = 0;
    virtual void addNumDisplay(const char* label, float* zone, int precision) = 0;
    virtual void addTextDisplay(const char* label, float* zone,
                                const char** names, float min, float max) = 0;
    virtual void addHorizontalBargraph(const char* label, float* zone,
                                       float min, float max) = 0;
    virtual void addVerticalBargraph(const char* label, float* zone,
                                     float min, float max) = 0;
    virtual void openFrameBox(const char* label) = 0;
    virtual void openTabBox(const char* label) = 0;
    virtual void openHorizontalBox(const char* label) = 0;
    virtual void openVerticalBox(const char* label) = 0;
    virtual void closeBox() = 0;
    virtual void run() = 0;
    // Control metadata; nothing in the library uses any.
    virtual void declare(float* /*zone*/, const char* /*key*/, const char* /*value*/) {}
};
