#pragma once
// CPU-side meshes: one triangle list with 16-bit indices, so at most 65535 vertices.
// The renderer uploads a mesh when its revision has moved since its last upload.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/component.h"

namespace engine {

class Material;

// Constructs what a vector grows by without arguments by default-initialising it: for the plain
// vertex types that leaves the memory as it is, where value-initialising it would write zeros the
// writer then overwrites.
template <class T>
class DefaultInitAllocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() noexcept = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A mesh channel: a vector that grows with zeros like any other, and besides can grow leaving the
// new entries unset for a writer that fills every one of them straight after (resize_for_overwrite).
template <class T>
class MeshChannel : public std::vector<T, DefaultInitAllocator<T>> {
    using Base = std::vector<T, DefaultInitAllocator<T>>;

public:
    using Base::Base;
    using Base::operator=;
    MeshChannel() = default;
    explicit MeshChannel(size_t n) : Base(n, T{}) {}
    template <class It>
    MeshChannel(It first, It last) : Base(first, last) {}
    // From a plain list, as channels are often filled.
    MeshChannel(const std::vector<T>& list) : Base(list.begin(), list.end()) {}
    MeshChannel& operator=(const std::vector<T>& list) {
        this->assign(list.begin(), list.end());
        return *this;
    }
    friend bool operator==(const MeshChannel& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    void resize(size_t n) { Base::resize(n, T{}); }
    void resize(size_t n, const T& value) { Base::resize(n, value); }
    void resize_for_overwrite(size_t n) { Base::resize(n); }
    T& emplace_back() { return Base::emplace_back(T{}); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return Base::emplace_back(std::forward<Args>(args)...);
    }
};

// A direction in 32 bits: x, y and z as signed normalised 10-bit numbers from the low bits up, the
// top two bits zero, which the GPU reads as a normalised GL_INT_2_10_10_10_REV attribute. Packing
// takes the direction only (a turned and scaled normal comes out of unit length; a zero one, or
// one that is not a number, stays zero as padding is) and is off by at most half a step, 1/1022,
// per component, far below what shading shows. Inline: every normal of a town goes through it.
struct PackedNormal {
    // Left unset by a channel grown for overwriting, as the float channels are; zero otherwise.
    uint32_t bits;

    PackedNormal() = default;
    PackedNormal(const glm::vec3& n) : bits(0) {  // NOLINT(google-explicit-constructor): stored as written
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (!(length > 0.0f) || !(length <= std::numeric_limits<float>::max())) return;
        const float scale = 511.0f / length;
        bits = Snorm10(n.x * scale) | Snorm10(n.y * scale) << 10 | Snorm10(n.z * scale) << 20;
    }
    operator glm::vec3() const {  // NOLINT(google-explicit-constructor): read as a direction
        return glm::vec3(FromSnorm10(bits), FromSnorm10(bits >> 10), FromSnorm10(bits >> 20));
    }
    bool operator==(const PackedNormal&) const = default;
    friend bool operator==(const PackedNormal& a, const glm::vec3& b) { return glm::vec3(a) == b; }

    // The nearest step, ties to even as std::nearbyint has it in the default rounding mode, by the
    // float adder rather than a library call: adding 1.5 * 2^23 leaves no fraction bits.
    static uint32_t Snorm10(float steps) {
        const float clamped = std::clamp(steps, -511.0f, 511.0f);
        constexpr float kRound = 12582912.0f;
        const float rounded = (clamped + kRound) - kRound;
        return static_cast<uint32_t>(static_cast<int32_t>(rounded)) & 0x3ffu;
    }
    // Sign-extended; -512 reads as -1, as the GPU reads it.
    static float FromSnorm10(uint32_t field) {
        const int32_t v = static_cast<int32_t>((field & 0x3ffu) ^ 0x200u) - 0x200;
        return std::max(static_cast<float>(v) / 511.0f, -1.0f);
    }
};

struct Bounds {
    glm::vec3 center{0.0f};
    glm::vec3 extents{0.0f};
    glm::vec3 min() const { return center - extents; }
    glm::vec3 max() const { return center + extents; }
};

class Mesh {
public:
    static constexpr size_t kMaxVertices = 65535;

    explicit Mesh(std::string name = "Mesh") : name(std::move(name)) {}

    std::string name;
    // Channels; every channel but vertices is empty or as long as vertices.
    MeshChannel<glm::vec3> vertices;
    MeshChannel<glm::vec3> normals;
    // Normals in a third of the room, for meshes that hold many (the combined meshes): a mesh fills
    // this or normals, never both.
    MeshChannel<PackedNormal> packedNormals;
    MeshChannel<glm::vec4> tangents;
    MeshChannel<glm::vec2> uv;
    MeshChannel<glm::vec2> uv2;       // texture channel 1
    MeshChannel<glm::vec2> uv3;       // texture channel 2
    MeshChannel<glm::vec2> uv4;       // texture channel 3
    MeshChannel<glm::vec4> colors;    // rgba 0..1
    MeshChannel<uint16_t> triangles;  // three indices per triangle
    Bounds bounds;

    int vertexCount() const { return static_cast<int>(vertices.size()); }
    void MarkDynamic() { dynamic = true; }
    bool isDynamic() const { return dynamic; }
    void Clear();  // every channel and the triangles; the dynamic flag stays
    void RecalculateBounds();
    // Checks the channels and indices; logs and returns false when the renderer could not draw it.
    bool Validate() const;
    // Marks the current contents as the ones to draw.
    void UploadMeshData() { revision++; }
    uint64_t revision = 0;
    // The renderer's buffers for this mesh; it checks they were made for this very mesh, so a copy
    // that carries them along gets its own on first draw.
    mutable std::shared_ptr<void> rendererData;

private:
    bool dynamic = false;
};

class MeshFilter : public Component {
public:
    std::shared_ptr<Mesh> sharedMesh;
};

class MeshRenderer : public Component {
public:
    std::vector<std::shared_ptr<Material>> sharedMaterials;
    bool castShadows = true;
    bool receiveShadows = true;
    // Per-renderer property overrides, looked up before the material's own (may be empty).
    std::shared_ptr<Material> propertyBlock;

    std::shared_ptr<Material> sharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials[0]; }
    void SetSharedMaterial(std::shared_ptr<Material> m) { sharedMaterials.assign(1, std::move(m)); }

    // Enabled renderers on active objects, in the order they were enabled: what the renderer draws.
    static const std::vector<MeshRenderer*>& allRenderers();
    static void ResetForTests();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    size_t listIndex = SIZE_MAX;  // place in the list of enabled renderers
};

}  // namespace engine
