#pragma once
// Engine routines: generators resumed once per frame on behalf of a host component.
// The first slice runs inside StartCoroutine; the routine then resumes once in every later frame,
// after Update and before LateUpdate, until it finishes, is stopped, or its host is destroyed or
// its object deactivated. An exception ends the routine and is logged.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/generator.h"

namespace engine {

class Component;

// Handle of a started routine; stays safe to use after the routine ended.
struct Coroutine {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

class RoutineScheduler {
public:
    RoutineScheduler() = default;
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    Coroutine Start(Component& host, Routine routine, int64_t frame);
    void Stop(Coroutine c);
    void StopAll(const Component& host);
    void StopEverything();
    bool IsRunning(Coroutine c) const;
    int RunningCount() const;
    int RunningCount(const Component& host) const;

    // One resume for every live routine started before `frame`, in start order.
    void ResumeAll(int64_t frame);

private:
    struct Record {
        uint64_t id = 0;
        Component* host = nullptr;
        Routine routine;
        int64_t startedFrame = 0;
        bool running = false;
        bool dead = false;
    };
    void Step(Record& r);
    void Kill(Record& r);
    void Compact();

    std::vector<std::unique_ptr<Record>> records;
    uint64_t nextId = 1;
    int walking = 0;
};

}  // namespace engine
