/*
 * Tests drive frames by hand and read back what components did. EngineTest clears the journal and
 * ticks the runtime through Frame; a Recorder appends its tag, a dot and the callback's name, and
 * TakeJournal hands over the lines so far.
 */
#pragma once
// A runtime on a manual clock, and a component that writes its callbacks into a shared journal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"

namespace engine::testing {

inline std::vector<std::string>& Journal() {
    static std::vector<std::string> lines;
    return lines;
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : runtime(clock) { Journal().clear(); }
    void Frame(float dt = 1.0f / 60.0f) { runtime.Tick(dt); }
    void Frames(int n) {
        for (int i = 0; i < n; i++) Frame();
    }
    // Declared before runtime, which is built on it and so must also be destroyed first.
    ManualClock clock;
    Runtime runtime;
};

class Recorder : public Component {
public:
    // A mask of 0 leaves out Update and LateUpdate; the other callbacks still arrive.
    explicit Recorder(std::string tag = "r", uint8_t callbacks = kUpdate | kLateUpdate) : tag(std::move(tag)) {
        WantCallbacks(callbacks);
    }
    std::string tag;

protected:
    void Note(const char* what) { Journal().push_back(tag + "." + what); }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void OnDisable() override { Note("OnDisable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationFocus(bool focus) override { Note(focus ? "Focus" : "Blur"); }
    void OnApplicationQuit() override { Note("Quit"); }
};

inline std::vector<std::string> TakeJournal() {
    std::vector<std::string> out;
    // The swap also empties the journal.
    out.swap(Journal());
    return out;
}

}  // namespace engine::testing
