/*
 * Turns calls for sound, effects, light and wildlife into log lines, and keeps the arguments of
 * some of them in lists, so a test can check values as well as order. Nothing is drawn, and a
 * sound plays only when FakeUiAudio was given a source. A few fakes also hold state that later
 * calls read back: the sun angles, the shadow meshes made so far and whether music is playing. The
 * log and the lists only grow here; a test that wants a fresh start clears them itself.
 */
#pragma once
// Recording stand-ins for what the world asks of the presentation.
#include <memory>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "persistence/save_data.h"
#include "services/presentation/presentation_services.h"
#include "tests/support/fakes/call_log.h"
#include "world/graph/graph_types.h"

namespace Kestrow::Fakes {

// Makes the shadow meshes as they are asked for, in index order, on a small marching-squares
// texture.
class FakeAoBaker : public IAoBaker, public Recorder {
public:
    // Each mesh has its own allocation, because GetShadowMesh hands out raw pointers that must
    // survive later growth of the vector.
    std::vector<std::unique_ptr<ShadowMesh>> meshes;
    int bakes = 0;
    int32_t width = 64;
    // The x size is 1 / width, so a test that changes one should change the other; the y size
    // describes a height of 128 texels.
    glm::vec2 texel = glm::vec2(1.0f / 64.0f, 1.0f / 128.0f);

    void OnStart() override { Record("AoBaker.OnStart"); }
    void BakeAo() override {
        Record("AoBaker.BakeAo");
        bakes++;
    }
    ShadowMeshSlot GetShadowMesh(int32_t shadowIndex) override {
        Record("AoBaker.GetShadowMesh");
        // Several shadow indices can share a mesh, so the slot also carries the first vertex. If
        // the first request falls in mesh 2, meshes 0, 1 and 2 are created and the last is
        // returned.
        const int32_t mesh = MeshIndexOf(shadowIndex);
        while (static_cast<int32_t>(meshes.size()) <= mesh) meshes.push_back(std::make_unique<ShadowMesh>());
        return ShadowMeshSlot{meshes[static_cast<size_t>(mesh)].get(), FirstVertexOf(shadowIndex)};
    }
    int32_t marchingSquaresTexWidth() const override { return width; }
    glm::vec2 marchingSquaresTexelSize() const override { return texel; }
};

// UprootRadius keeps its arguments in uproots; UprootAllBirds leaves only a log line. Bird
// creation finishes on its first call unless creation.more is raised.
class FakeBirdFlock : public IBirdFlock, public Recorder {
public:
    struct Uproot {
        glm::vec3 pos;
        float radius, speed;
    };
    Repeat creation;
    std::vector<Uproot> uproots;
    void OnReset() override { Record("BirdFlock.OnReset"); }
    bool IterateBirdCreation() override {
        Record("BirdFlock.IterateBirdCreation");
        return creation.Next();
    }
    void OnUpdate() override { Record("BirdFlock.OnUpdate"); }
    void UprootRadius(glm::vec3 pos, float radius, float speed) override {
        Record("BirdFlock.UprootRadius");
        uproots.push_back({pos, radius, speed});
    }
    void UprootAllBirds() override { Record("BirdFlock.UprootAllBirds"); }
};

class FakeButterflyFlock : public IButterflyFlock, public Recorder {
public:
    void OnReset() override { Record("ButterflyFlock.OnReset"); }
    void OnUpdate() override { Record("ButterflyFlock.OnUpdate"); }
};

class FakeBorderDrawer : public IBorderDrawer, public Recorder {
public:
    void OnStart() override { Record("BorderDrawer.OnStart"); }
};

class FakeHoverHightlight : public IHoverHightlight, public Recorder {
public:
    void OnStart() override { Record("HoverHightlight.OnStart"); }
    void Draw() override { Record("HoverHightlight.Draw"); }
};

class FakeScreenshotCamera : public IScreenshotCamera, public Recorder {
public:
    void OnStart() override { Record("ScreenshotCamera.OnStart"); }
};

class FakeClickEffect : public IClickEffect, public Recorder {
public:
    struct Click {
        bool add;
        glm::vec2 planePos;
        int32_t height;
        VoxelType type;
    };
    // Declared before the method Click, which hides the struct's name in this class from there on.
    std::vector<Click> clicks;
    void Click(bool add, glm::vec2 planePos, int32_t height, VoxelType voxelType) override {
        Record(add ? "ClickEffect.Click(add)" : "ClickEffect.Click(remove)");
        clicks.push_back({add, planePos, height, voxelType});
    }
    void Click(const HoverData&, bool add, const Voxel*) override {
        // This overload leaves clicks untouched; only the log shows that it was called and whether
        // it added or removed.
        Record(add ? "ClickEffect.Click(hover, add)" : "ClickEffect.Click(hover, remove)");
    }
    void ColorPick(const HoverData&) override { Record("ClickEffect.ColorPick"); }
};

class FakeVoxelBobEffect : public IVoxelBobEffect, public Recorder {
public:
    // The last pressed position; it stays after pressing stops.
    glm::vec3 pressedAt{0.0f};
    int shaderUpdates = 0;
    void SetPressed(glm::vec3 pos) override {
        Record("Bob.SetPressed");
        pressedAt = pos;
    }
    void StopPressing(float) override { Record("Bob.StopPressing"); }
    void StopPressingNoVelocity() override { Record("Bob.StopPressingNoVelocity"); }
    void ClickBobEffect(glm::vec3, bool) override { Record("Bob.ClickBobEffect"); }
    // Counted but not logged, so the order in the log does not depend on how often the shader is
    // updated.
    void UpdateShader() override { shaderUpdates++; }
};

class FakeManySoundsManager : public IManySoundsManager, public Recorder {
public:
    struct Request {
        SoundType type;
        glm::vec3 pos;
        float pitch;
        float volume;
    };
    std::vector<Request> requests;
    void PlaySound(SoundType soundType, glm::vec3 pos, float pitch, float volume) override {
        // The sound's name is part of the entry, and CallLog compares whole strings, so a search
        // must spell out the name and the brackets.
        Record("ManySoundsManager.PlaySound(" + SoundTypeName(soundType) + ")");
        requests.push_back({soundType, pos, pitch, volume});
    }
    void OnUpdate() override { Record("ManySoundsManager.OnUpdate"); }
    int Count(SoundType type) const {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Request& r : requests) n += r.type == type;
        return n;
    }
};

class FakeMenuMusic : public IMenuMusic, public Recorder {
public:
    // Can be changed so that two players writing to one log stay distinguishable.
    std::string name = "MenuMusic";
    bool playing = false;
    void StartPlaying() override {
        Record(name + ".StartPlaying");
        playing = true;
    }
    void StopPlaying(float seconds) override {
        Record(name + ".StopPlaying");
        // Playing ends at once, whatever `seconds` says.
        playing = false;
    }
};

// Keeps the sun as the real baker does: angles from the record's bytes, bytes from the targets.
class FakeShadowBaker : public IShadowBaker, public Recorder {
public:
    float sunH = 0.5f;
    float sunR = 0.5f;
    void OnStart() override { Record("ShadowBaker.OnStart"); }
    void BakeShadow() override { Record("ShadowBaker.BakeShadow"); }
    void SetFramingDirty() override { Record("ShadowBaker.SetFramingDirty"); }
    void OnBuilt() override { Record("ShadowBaker.OnBuilt"); }
    void Load(const SaveData& saveData) override {
        Record("ShadowBaker.Load");
        sunH = SunFromByte(saveData.sun.h);
        sunR = SunFromByte(saveData.sun.r);
    }
    void Save(SaveData& saveData) override {
        Record("ShadowBaker.Save");
        saveData.sun.h = SunToByte(sunH);
        saveData.sun.r = SunToByte(sunR);
    }
    // sunR is x and sunH is y, the reverse of their declaration order. SetAngle, SetX and SetY use
    // the same mapping.
    glm::vec2 currentAngle() const override { return {sunR, sunH}; }
    void SetAngle(glm::vec2 angle) override { sunR = angle.x, sunH = angle.y; }
    void SetX(float x) override { sunR = x; }
    void SetY(float y) override { sunH = y; }
    // The sum is stored as it is, with no limit or wrap: a sunR of 0.9 turned by 0.2 becomes 1.1.
    void RotateAngle(glm::vec2 delta) override { SetAngle(currentAngle() + delta); }
};

// Every clip asked for. With a source, as the real pool: each plays on it at pitch 1, which the
// caller then sets.
class FakeUiAudio : public IUiAudio, public Recorder {
public:
    FakeUiAudio() = default;
    // The source is borrowed, so it must outlive this fake.
    explicit FakeUiAudio(engine::AudioSource& source) : source(&source) {}
    // Entry i here and entry i of randomized belong to the same call.
    std::vector<std::shared_ptr<engine::AudioClip>> played;
    std::vector<bool> randomized;
    engine::AudioSource* source = nullptr;
    engine::AudioSource* Play(std::shared_ptr<engine::AudioClip> clip, bool randomizePitch = true) override {
        Record("UiAudio.Play");
        played.push_back(std::move(clip));
        randomized.push_back(randomizePitch);
        if (source) {
            // Reads from played because clip was moved into it above and is now empty.
            source->clip = played.back();
            // Without this reset, the pitch a caller set for the previous clip would carry over to
            // this one. randomizePitch is only recorded.
            source->pitch = 1.0f;
            source->Play();
        }
        // Null when no source was given, so callers must be ready for that.
        return source;
    }
};

}  // namespace Kestrow::Fakes
