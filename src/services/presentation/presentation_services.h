#pragma once
// What the world asks of the presentation: the bakers, the flocks, the edit feedback, the merged
// positional sounds, the interface sounds and music. The world calls these through the interfaces
// below; the presentation's components implement them.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "world_types/voxel_type.h"

namespace engine {
class AudioClip;
class AudioSource;
}  // namespace engine

namespace Kestrow {

struct SaveData;
class ShadowMesh;  // the graph's mesh of occlusion quads, one quad per cell
struct HoverData;  // the edit target (services/input)
class Voxel;       // a placed voxel of the graph

// Held by the orchestrator and nothing more is asked of them here.
class AudioSourcePool;
class TexturePngMaster;  // implements WorldMaster::IOnOnEnable

class IAoBaker {
public:
    // Occlusion quads per shadow mesh: 4 vertices each stays within 16-bit indices.
    static constexpr int32_t quadsPerMesh = 16383;
    // Four corner digits 0 to 16 make one lookup case: d0 + 17 d1 + 289 d2 + 4913 d3.
    static constexpr int32_t powers[4] = {1, 17, 289, 4913};

    struct ShadowMeshSlot {
        ShadowMesh* mesh = nullptr;
        int32_t firstVertex = 0;
    };
    // Which mesh and first vertex a shadow index maps to: mesh i / 16383, vertex 4 (i % 16383).
    static int32_t MeshIndexOf(int32_t shadowIndex) { return shadowIndex / quadsPerMesh; }
    static int32_t FirstVertexOf(int32_t shadowIndex) { return 4 * (shadowIndex % quadsPerMesh); }

    virtual ~IAoBaker() = default;
    virtual void OnStart() = 0;
    // Lays the atlas out from the graph's bounds, uploads the dirty shadow meshes, renders once.
    virtual void BakeAo() = 0;
    // Missing meshes are made on demand, one at a time in index order; the baker owns them.
    virtual ShadowMeshSlot GetShadowMesh(int32_t shadowIndex) = 0;
    // The lookup texture, 2 x 2 texels per case; the graph reads its width and texel size.
    virtual int32_t marchingSquaresTexWidth() const = 0;
    virtual glm::vec2 marchingSquaresTexelSize() const = 0;
};

class IBirdFlock {
public:
    virtual ~IBirdFlock() = default;
    // Takes every bird off its spot and parks it; recomputes the wanted number of landings.
    virtual void OnReset() = 0;
    // One unit of spawning; false once the flock's current minimum is flying.
    virtual bool IterateBirdCreation() = 0;
    virtual void OnUpdate() = 0;
    // Every live bird within radius of pos takes off with the speed (edit clicks startle them).
    virtual void UprootRadius(glm::vec3 pos, float radius, float speed) = 0;
    // Every bird on a spot takes off with speed 1.
    virtual void UprootAllBirds() = 0;
};

class IButterflyFlock {
public:
    virtual ~IButterflyFlock() = default;
    virtual void OnReset() = 0;
    virtual void OnUpdate() = 0;
};

// One-time start-ups called by WorldMaster::OnStart.
class IBorderDrawer {
public:
    virtual ~IBorderDrawer() = default;
    virtual void OnStart() = 0;
};

// The outline of what an edit at the pointer would touch. Whoever shows it calls Draw in every
// frame it should be seen (after refreshing the hover data); a frame without a Draw hides it.
class IHoverHightlight {
public:
    virtual ~IHoverHightlight() = default;
    virtual void OnStart() = 0;
    virtual void Draw() = 0;
};

class IScreenshotCamera {
public:
    virtual ~IScreenshotCamera() = default;
    virtual void OnStart() = 0;
};

// The answer to an edit: a burst in the voxel's colour, dust or a splash, the voxel's bob, startled
// birds and two layered clicks whose pitch climbs and falls over a quick run of edits.
class IClickEffect {
public:
    virtual ~IClickEffect() = default;
    // One added (add) or removed voxel at a cell: plane position and level, in that voxel's colour.
    virtual void Click(bool add, glm::vec2 planePos, int32_t height, VoxelType voxelType) = 0;
    // The same at the edit target: an add at the destination vertex and dstHeight, a remove at the
    // source vertex and srcHeight; the colour is the voxel's. Nothing for no voxel.
    virtual void Click(const HoverData& hoverData, bool add, const Voxel* voxel) = 0;
    // The colour-pick burst and sound at the hovered voxel.
    virtual void ColorPick(const HoverData& hoverData) = 0;

    // Game time of the last edit click (or colour pick); the merged world sounds keep quiet for a
    // moment after it. Long ago until the first click.
    float lastClick = -std::numeric_limits<float>::infinity();
};

// The pressed or clicked voxel sinks and springs back in the shaders ("_PressPosAmount"). The
// clickers write bobCurrent while a pointer holds a voxel down, then let the spring go.
class IVoxelBobEffect {
public:
    virtual ~IVoxelBobEffect() = default;
    float bobCurrent = 0.0f;  // the bob amount: negative pressed in, positive out

    // Holds the bob at pos (the spring stops) and publishes it.
    virtual void SetPressed(glm::vec3 pos) = 0;
    // Lets the spring go with a velocity, or with the one it has.
    virtual void StopPressing(float velocity) = 0;
    virtual void StopPressingNoVelocity() = 0;
    // A click's bob at pos: up for an add, down for a remove.
    virtual void ClickBobEffect(glm::vec3 pos, bool add) = 0;
    // Publishes the position and bobCurrent.
    virtual void UpdateShader() = 0;
};

class IManySoundsManager {
public:
    enum class SoundType : int32_t {
        None = 0,
        Prop = 1,
        Plant = 2,
        Tile = 3,
        Propeller = 4,
        ItalianWire = 5,
        Lighthouse = 6,
        BirdAppear = 7,
        BirdTakeoff = 8,
        BirdTakeoff1 = 9,
        Window = 10,
        Debris = 11,
        DebrisSplash = 12,
        Spire = 13,
    };
    // The kind's name, as the log line "No sound = " + name needs it.
    static std::string SoundTypeName(SoundType type) {
        static const char* const names[] = {"None",        "Prop",       "Plant",        "Tile",        "Propeller",
                                            "ItalianWire", "Lighthouse", "BirdAppear",   "BirdTakeoff", "BirdTakeoff1",
                                            "Window",      "Debris",     "DebrisSplash", "Spire"};
        const int32_t value = static_cast<int32_t>(type);
        if (value >= 0 && value <= 13) return names[value];
        return std::to_string(value);
    }

    virtual ~IManySoundsManager() = default;
    // One request; requests of a kind are merged into one sound per frame. pitch is an offset on
    // the kind's own pitch.
    virtual void PlaySound(SoundType soundType, glm::vec3 pos, float pitch, float volume) = 0;
    // Plays the frame's merged sounds and resets the request counter.
    virtual void OnUpdate() = 0;
};

class IMenuMusic {
public:
    virtual ~IMenuMusic() = default;
    virtual void StartPlaying() = 0;
    virtual void StopPlaying(float seconds) = 0;  // fades out over that time
};

class IShadowBaker {
public:
    // The record's sun bytes hold each angle as byte / 255; writing truncates angle * 255.
    static float SunFromByte(uint8_t b) { return static_cast<float>(b) / 255.0f; }
    static uint8_t SunToByte(float angle) {
        const float scaled = angle * 255.0f;
        if (!(scaled > 0.0f)) return 0;  // NaN too
        if (scaled >= 255.0f) return 255;
        return static_cast<uint8_t>(scaled);
    }

    virtual ~IShadowBaker() = default;
    virtual void OnStart() = 0;
    virtual void BakeShadow() = 0;                    // a bake in the next late update
    virtual void SetFramingDirty() = 0;               // recompute the area the shadow map covers first
    virtual void OnBuilt() = 0;                       // framing and angle dirty, angle snapped, bake requested
    virtual void Load(const SaveData& saveData) = 0;  // sun angles from the record
    virtual void Save(SaveData& saveData) = 0;        // target angles into the record

    // The sun as the sun pad turns it: (azimuth as a fraction of a turn, elevation 0..1). The
    // baker eases what it shows toward the chosen angle and bakes again.
    virtual glm::vec2 currentAngle() const = 0;  // shown
    virtual void SetAngle(glm::vec2 angle) = 0;
    virtual void SetX(float x) = 0;
    virtual void SetY(float y) = 0;
    // Elevation clamped to 0..1, azimuth wrapped into 0..1.
    virtual void RotateAngle(glm::vec2 delta) = 0;
};

class IUiAudio {
public:
    virtual ~IUiAudio() = default;
    // Plays an interface sound; with randomizePitch the pitch is drawn from 0.8 to 1.2.
    virtual engine::AudioSource* Play(std::shared_ptr<engine::AudioClip> clip, bool randomizePitch = true) = 0;
};

}  // namespace Kestrow
