#pragma once
// Recording stand-ins for what the world asks of the presentation.
#include <string>
#include <vector>

#include "fakes/call_log.h"
#include "persistence/save_data.h"
#include "services/presentation/presentation_services.h"

namespace Kestrow::Fakes {

class FakeAoBaker : public IAoBaker, public Recorder {
public:
    int meshCount = 0;  // shadow meshes made so far, in index order
    void OnStart() override { Record("AoBaker.OnStart"); }
    void BakeAo() override { Record("AoBaker.BakeAo"); }
    ShadowMeshSlot GetShadowMesh(int32_t shadowIndex) override {
        Record("AoBaker.GetShadowMesh");
        const int32_t mesh = MeshIndexOf(shadowIndex);
        if (meshCount <= mesh) meshCount = mesh + 1;
        return ShadowMeshSlot{nullptr, FirstVertexOf(shadowIndex)};
    }
    int32_t marchingSquaresTexWidth() const override { return 2 * 83521; }
    glm::vec2 marchingSquaresTexelSize() const override { return glm::vec2(1.0f / (2 * 83521), 0.5f); }
};

class FakeBirdFlock : public IBirdFlock, public Recorder {
public:
    Repeat creation;
    void OnReset() override { Record("BirdFlock.OnReset"); }
    bool IterateBirdCreation() override {
        Record("BirdFlock.IterateBirdCreation");
        return creation.Next();
    }
    void OnUpdate() override { Record("BirdFlock.OnUpdate"); }
    void UprootRadius(glm::vec3, float, float) override { Record("BirdFlock.UprootRadius"); }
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
    std::vector<Click> clicks;
    void Click(bool add, glm::vec2 planePos, int32_t height, VoxelType voxelType) override {
        Record(add ? "ClickEffect.Click(add)" : "ClickEffect.Click(remove)");
        clicks.push_back({add, planePos, height, voxelType});
    }
    void Click(const HoverData&, bool add, const Voxel*) override {
        Record(add ? "ClickEffect.Click(hover, add)" : "ClickEffect.Click(hover, remove)");
    }
    void ColorPick(const HoverData&) override { Record("ClickEffect.ColorPick"); }
};

class FakeManySoundsManager : public IManySoundsManager, public Recorder {
public:
    int requests = 0;
    void PlaySound(SoundType soundType, glm::vec3 pos, float pitch, float volume) override {
        Record("ManySoundsManager.PlaySound(" + SoundTypeName(soundType) + ")");
        requests++;
    }
    void OnUpdate() override { Record("ManySoundsManager.OnUpdate"); }
};

class FakeMenuMusic : public IMenuMusic, public Recorder {
public:
    std::string name = "MenuMusic";
    bool playing = false;
    void StartPlaying() override {
        Record(name + ".StartPlaying");
        playing = true;
    }
    void StopPlaying(float seconds) override {
        Record(name + ".StopPlaying");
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
    glm::vec2 currentAngle() const override { return {sunR, sunH}; }
    void SetAngle(glm::vec2 angle) override { sunR = angle.x, sunH = angle.y; }
    void SetX(float x) override { sunR = x; }
    void SetY(float y) override { sunH = y; }
    void RotateAngle(glm::vec2 delta) override { SetAngle(currentAngle() + delta); }
};

class FakeUiAudio : public IUiAudio, public Recorder {
public:
    std::vector<std::shared_ptr<engine::AudioClip>> played;
    std::vector<bool> randomized;
    engine::AudioSource* Play(std::shared_ptr<engine::AudioClip> clip, bool randomizePitch = true) override {
        Record("UiAudio.Play");
        played.push_back(std::move(clip));
        randomized.push_back(randomizePitch);
        return nullptr;
    }
};

}  // namespace Kestrow::Fakes
