/*
 * Runs generator routines for host components, one slice per frame. Start runs the first slice at
 * once and ResumeAll the later ones, both through Step, while the stop methods mark records dead.
 * A slice may start or stop routines, so records are removed only by Compact, and only when no
 * walk is under way.
 */
#include "engine/routines.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"

namespace engine {

RoutineScheduler::~RoutineScheduler() { StopEverything(); }

Coroutine RoutineScheduler::Start(Component& host, Routine routine, int64_t frame) {
    auto rec = std::make_unique<Record>();
    rec->id = nextId++;
    rec->host = &host;
    rec->routine = std::move(routine);
    rec->startedFrame = frame;
    // The reference survives growth of the list, since the vector moves only the pointers to the
    // records.
    Record& r = *rec;
    records.push_back(std::move(rec));
    // Taken before the first slice, because a routine that finishes at once is removed by Compact
    // below.
    const Coroutine handle{r.id};
    walking++;  // the first slice may start or stop other routines
    Step(r);
    walking--;
    Compact();
    return handle;
}

void RoutineScheduler::Step(Record& r) {
    r.running = true;
    // Stays false when Next throws, so a failed routine ends just like a finished one.
    bool alive = false;
    try {
        alive = r.routine.Next();
    } catch (const std::exception& e) {
        Log::Error(std::string("A routine of '") + r.host->gameObject().name + "' failed: " + e.what());
    } catch (...) {
        Log::Error(std::string("A routine of '") + r.host->gameObject().name + "' failed");
    }
    r.running = false;
    if (!alive) r.dead = true;
    // Also catches a routine that was killed during its own slice, whose frame Kill had to leave
    // in place.
    if (r.dead) r.routine.Reset();
}

void RoutineScheduler::Kill(Record& r) {
    r.dead = true;
    // A routine that stops itself is still on the stack; its frame goes when its slice returns.
    if (!r.running) r.routine.Reset();
}

// Ids count up and are not reused, so a handle of an ended routine finds nothing to stop.
void RoutineScheduler::Stop(Coroutine c) {
    if (!c) return;
    for (auto& r : records) {
        if (r->id == c.id && !r->dead) Kill(*r);
    }
    Compact();
}

void RoutineScheduler::StopAll(const Component& host) {
    bool any = false;
    for (auto& r : records) {
        if (r->host == &host && !r->dead) {
            Kill(*r);
            any = true;
        }
    }
    if (any) Compact();
}

void RoutineScheduler::StopEverything() {
    for (auto& r : records) {
        if (!r->dead) Kill(*r);
    }
    Compact();
}

bool RoutineScheduler::IsRunning(Coroutine c) const {
    return c && std::any_of(records.begin(), records.end(), [&](const auto& r) { return r->id == c.id && !r->dead; });
}

int RoutineScheduler::RunningCount() const {
    return static_cast<int>(std::count_if(records.begin(), records.end(), [](const auto& r) { return !r->dead; }));
}

int RoutineScheduler::RunningCount(const Component& host) const {
    return static_cast<int>(
        std::count_if(records.begin(), records.end(), [&](const auto& r) { return r->host == &host && !r->dead; }));
}

void RoutineScheduler::ResumeAll(int64_t frame) {
    walking++;
    const size_t count = records.size();  // routines started meanwhile wait for the next frame
    // Goes by index because a slice may append records and move the vector's storage. Nothing is
    // erased meanwhile, so positions hold.
    for (size_t i = 0; i < count; i++) {
        Record& r = *records[i];
        // A routine started in frame 7 has already had its slice, so it is skipped by ResumeAll(7)
        // and first resumed by ResumeAll(8).
        if (r.dead || r.running || r.startedFrame >= frame) continue;
        Step(r);
    }
    walking--;
    Compact();
}

void RoutineScheduler::Compact() {
    // walking is a counter because Start can nest inside ResumeAll or another Start; only the
    // outermost one cleans up.
    if (walking > 0) return;
    std::erase_if(records, [](const auto& r) { return r->dead && !r->running; });
}

}  // namespace engine
