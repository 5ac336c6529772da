// The control registry: path building, kinds and their numbers, and what
// happens when memory runs out while controls register.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_fault.h"
#include "registry.h"

namespace {

// Underscores, spaces, slashes and runs of them become one dash between words, separators at
// either end drop, and other characters vanish: "  Gain (dB) " gives Gain-dB, "%%" gives the empty
// string, and a null label gives the empty string rather than failing.
TEST(Mangle, KeepsWordsJoinedBySingleDashes) {
    struct Case { const char* label; const char* component; };
    const Case cases[] = {
        {"trig", "trig"}, {"gap_amt", "gap-amt"}, {"gl_repeat", "gl-repeat"},
        {"  Gain (dB) ", "Gain-dB"}, {"a--b", "a-b"}, {"_x_", "x"},
        {"%%", ""}, {"", ""}, {nullptr, ""}, {"a/b", "a-b"}, {"\xe9t\xe9", "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label ? c.label : "null");
        EXPECT_EQ(mangle(c.label), c.component);
    }
}

// normpath always adds a leading slash, collapses runs of slashes and keeps a trailing one;
// pathcat joins two parts through it, so an empty component leaves "/n/" with its trailing slash.
TEST(Paths, NormaliseAndJoin) {
    EXPECT_EQ(normpath(""), "/");
    EXPECT_EQ(normpath("a//b///c/"), "/a/b/c/");
    EXPECT_EQ(normpath("/x//gl-repeat"), "/x/gl-repeat");
    EXPECT_EQ(pathcat("", "trig"), "/trig");
    EXPECT_EQ(pathcat("n/", ""), "/n/");
    EXPECT_EQ(pathcat("n/", "trig"), "/n/trig");
}

// The element paths and final box path for one registration sequence.
struct Registration {
    const char* name;
    const char* registryName;  // null: none
    void (*declare)(PdUI&, float*);
    std::vector<std::string> paths;
    // The registry's box path once the declaration has run: the registry name exactly as given,
    // slashes included, since balanced boxes restore it.
    const char* boxPathAfter;
};

// One box around one check button, so a case's path reads name, mangled box label, control label.
void repeatLike(PdUI& ui, float* zone) {
    ui.openVerticalBox("gl_repeat");
    ui.addCheckButton("trig", zone);
    ui.closeBox();
}

TEST(Registry, BuildsPathsFromNameBoxesAndLabels) {
    // Element paths carry the registry name normalised ("/x/" yields /x/gl-repeat/trig) while
    // boxPath keeps it verbatim; a label that mangles to nothing adds no component, so the control
    // takes its box's path or "/".
    const Registration cases[] = {
        {"no name", nullptr, repeatLike, {"/gl-repeat/trig"}, ""},
        {"left", "left", repeatLike, {"/left/gl-repeat/trig"}, "left"},
        {"my fx", "my fx", repeatLike, {"/my fx/gl-repeat/trig"}, "my fx"},
        {"/x/", "/x/", repeatLike, {"/x/gl-repeat/trig"}, "/x/"},
        {"no box", nullptr, [](PdUI& ui, float* z) { ui.addCheckButton("trig", z); }, {"/trig"}, ""},
        {"label of separators", nullptr,
         [](PdUI& ui, float* z) {
             ui.openVerticalBox("gl_repeat");
             // "__" mangles to the empty string, so the element's path is the box's own path.
             ui.addCheckButton("__", z);
             ui.closeBox();
         },
         {"/gl-repeat"}, ""},
        {"nothing at all", nullptr, [](PdUI& ui, float* z) { ui.addButton("%%", z); }, {"/"}, ""},
        {"nested boxes", "n",
         [](PdUI& ui, float* z) {
             ui.openHorizontalBox("a");
             ui.openTabBox("b");
             ui.addNumEntry("x", z, 0, 0, 1, 1);
             ui.closeBox();
             ui.closeBox();
         },
         {"/n/a/b/x"}, "n"},
        {"empty box label", "n",
         [](PdUI& ui, float* z) {
             // An empty box label adds no component, so t sits directly under the name.
             ui.openFrameBox("");
             ui.addToggleButton("t", z);
             ui.closeBox();
         },
         {"/n/t"}, "n"},
        {"punctuation-only differences", nullptr,
         [](PdUI& ui, float* z) {
             ui.openVerticalBox("gl_chop");
             // Labels that differ only in punctuation give the same path; the registry keeps both
             // elements rather than merging or rejecting the duplicate.
             ui.addVerticalSlider("gap amt", z, 1, 0, 1, 0.01f);
             ui.addVerticalSlider("gap_amt", z, 1, 0, 1, 0.01f);
             ui.closeBox();
         },
         {"/gl-chop/gap-amt", "/gl-chop/gap-amt"}, ""},
        {"unbalanced close eats the name", "a/b",
         [](PdUI& ui, float* z) {
             // With no box open, closing drops the last component of the name "a/b", leaving "a"
             // for both the path and boxPath.
             ui.closeBox();
             ui.addCheckButton("t", z);
         },
         {"/a/t"}, "a"},
    };
    for (const Registration& c : cases) {
        SCOPED_TRACE(c.name);
        float zone = 0;
        PdUI ui(c.registryName);
        c.declare(ui, &zone);
        // Stops the case before indexing past the registered elements.
        ASSERT_EQ(ui.nelems, int32_t(c.paths.size()));
        for (size_t i = 0; i < c.paths.size(); ++i) {
            EXPECT_EQ(ui.elems[i].path, c.paths[i]);
            EXPECT_EQ(ui.elems[i].zone, &zone);
        }
        EXPECT_EQ(ui.boxPath, c.boxPathAfter);
    }
}

// Buttons, toggles and checks take no numbers and record 0 initial, range 0 to 1, step 1;
// bargraphs record their range with initial and step 0.
TEST(Registry, EachKindStoresItsNumbers) {
    struct Case {
        const char* name;
        void (*add)(PdUI&, float*);
        ControlKind kind;
        float init, min, max, step;
    };
    const Case cases[] = {
        {"button", [](PdUI& u, float* z) { u.addButton("c", z); }, Button, 0, 0, 1, 1},
        {"toggle", [](PdUI& u, float* z) { u.addToggleButton("c", z); }, ToggleButton, 0, 0, 1, 1},
        {"check", [](PdUI& u, float* z) { u.addCheckButton("c", z); }, CheckButton, 0, 0, 1, 1},
        {"vslider", [](PdUI& u, float* z) { u.addVerticalSlider("c", z, 0.5f, 0.5f, 3, 0.01f); },
         VerticalSlider, 0.5f, 0.5f, 3, 0.01f},
        {"hslider", [](PdUI& u, float* z) { u.addHorizontalSlider("c", z, 0.5f, 0, 1, 0.1f); },
         HorizontalSlider, 0.5f, 0, 1, 0.1f},
        {"nentry", [](PdUI& u, float* z) { u.addNumEntry("c", z, 0, 0, 4, 1); }, NumEntry, 0, 0, 4, 1},
        {"vbargraph", [](PdUI& u, float* z) { u.addVerticalBargraph("c", z, -60, 6); },
         VerticalBargraph, 0, -60, 6, 0},
        {"hbargraph", [](PdUI& u, float* z) { u.addHorizontalBargraph("c", z, -60, 6); },
         HorizontalBargraph, 0, -60, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float zone = 0;
        PdUI ui;
        c.add(ui, &zone);
        ASSERT_EQ(ui.nelems, 1);
        const ControlElement& e = ui.elems[0];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.init, c.init);
        EXPECT_EQ(e.min, c.min);
        EXPECT_EQ(e.max, c.max);
        EXPECT_EQ(e.step, c.step);
    }
}

// Displays, declarations and run register nothing, and elems stays null rather than pointing to an
// empty array.
TEST(Registry, DisplaysAreNotRegistered) {
    float zone = 0;
    const char* names[] = {"a", "b"};
    PdUI ui;
    ui.addNumDisplay("n", &zone, 2);
    ui.addTextDisplay("t", &zone, names, 0, 1);
    ui.declare(&zone, "unit", "dB");
    ui.run();
    EXPECT_EQ(ui.nelems, 0);
    EXPECT_EQ(ui.elems, nullptr);
}

TEST(Registry, FailedGrowthDropsOnlyThatControl) {
    float a = 0, b = 0, c = 0;
    PdUI ui;
    ui.openVerticalBox("box");
    ui.addCheckButton("a", &a);
    {
        // Fails the first allocation in scope, the array's growth, so b is lost while a and c keep
        // their paths and zones in order.
        alloc_fault::Scope failFirst(1);  // growing the array
        ui.addVerticalSlider("b", &b, 0.5f, 0, 1, 0.1f);
    }
    ui.addCheckButton("c", &c);
    ASSERT_EQ(ui.nelems, 2);
    EXPECT_STREQ(ui.elems[0].path, "/box/a");
    EXPECT_EQ(ui.elems[0].zone, &a);
    EXPECT_STREQ(ui.elems[1].path, "/box/c");
    EXPECT_EQ(ui.elems[1].zone, &c);
}

TEST(Registry, FailedPathCopyKeepsTheRecordWithoutAPath) {
    float a = 0;
    PdUI ui;
    {
        // The record is kept with a null path and its zone and numbers intact, so readers of elems
        // must allow path to be null.
        alloc_fault::Scope failSecond(2);  // growth succeeds, the path copy fails
        ui.addVerticalSlider("a", &a, 0.5f, 0, 1, 0.1f);
    }
    ASSERT_EQ(ui.nelems, 1);
    EXPECT_EQ(ui.elems[0].path, nullptr);
    EXPECT_EQ(ui.elems[0].zone, &a);
    EXPECT_EQ(ui.elems[0].init, 0.5f);
}

TEST(Registry, LongPathsSurviveAnyFailingAllocation) {
    // Long names leave the small-string buffer, so building the path itself
    // allocates; whichever allocation fails, the registry stays consistent.
    const std::string name(100, 'n');
    // Each k fails a different allocation made while adding the control; k up to 19 runs past the
    // last one, so the final passes add it whole.
    for (long k = 1; k < 20; ++k) {
        SCOPED_TRACE(k);
        float a = 0;
        PdUI ui(name.c_str());
        ui.openVerticalBox("a box with a rather long label indeed");
        alloc_fault::failAt(k);
        ui.addCheckButton("a control with a long label too", &a);
        alloc_fault::disarm();
        ui.closeBox();
        // Whatever failed, there is at most one element, its path either null or complete, and
        // closeBox restores boxPath to the name.
        EXPECT_LE(ui.nelems, 1);
        if (ui.nelems == 1 && ui.elems[0].path) {
            EXPECT_EQ(std::string(ui.elems[0].path),
                      "/" + name + "/a-box-with-a-rather-long-label-indeed/a-control-with-a-long-label-too");
        }
        EXPECT_EQ(ui.boxPath, name);
    }
}

}  // namespace
