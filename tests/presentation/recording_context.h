/*
 * Stands in for a graphics device behind engine::RenderContext. Calls made by the pipeline, or by
 * listeners it notifies, append to one log in the order they arrive; the commands inside a buffer
 * go through Describe, which also files blits and temporary targets in lists of their own. Draws
 * are picked by the engine's own SelectDraws, so filtering and sorting are the real ones. Two
 * leading spaces mark a command line, and both Calls and the tests' expected strings depend on
 * that. No method empties the lists, so a test that renders twice must clear them itself.
 */
#pragma once
// A render back end that draws nothing and writes down what it was asked to do, one line per call
// and per command, so tests can read the pipeline's order of work.
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/render/command_buffer.h"
#include "engine/render/render_context.h"
#include "engine/shader.h"

namespace kestrow_test {

class RecordingContext : public engine::RenderContext {
public:
    // Holds plain pointers and owns nothing, so a record may be followed only while the textures
    // and the material are alive.
    struct BlitRecord {
        engine::Texture* source = nullptr;
        engine::Texture* dest = nullptr;  // nullptr: the camera target
        const engine::Material* material = nullptr;
    };
    // What was asked for, copied out of the command. The record stays after the target is
    // released.
    struct TemporaryRecord {
        std::string name;
        engine::RenderTextureDescriptor desc;
    };

    std::vector<std::string> log;
    std::vector<BlitRecord> blits;
    std::vector<TemporaryRecord> temporaries;
    // Kept out of log, so that a test of the pass order does not depend on which objects are in
    // the scene.
    std::vector<std::string> drawnRenderers;  // "<tag> <object name>"
    // Reported by maxSamples. A test lowers it to play a weaker device: at 4, a request for 8
    // samples is recorded as 4.
    int samplesLimit = 8;
    int textureLimit = 16384;

    void SetupCameraProperties(const engine::Camera& camera, bool) override {
        log.push_back("Setup " + camera.gameObject().name);
    }

    void ExecuteCommandBuffer(const engine::CommandBuffer& buffer) override {
        log.push_back("Cmd " + buffer.name);
        for (const engine::Command& c : buffer.commands()) log.push_back("  " + Describe(c));
    }

    void DrawRenderers(const engine::CullingResults& culling, const engine::DrawingSettings& drawing,
                       const engine::FilteringSettings& filtering) override {
        // One line for each tag asked for, even when no renderer matches it, so an empty scene
        // still shows the full order of passes.
        for (const std::string& tag : drawing.passTags) log.push_back("Draw " + tag);
        for (const engine::DrawItem& item : engine::SelectDraws(culling, drawing, filtering)) {
            drawnRenderers.push_back(item.tag + " " + item.visible->renderer->gameObject().name);
        }
    }

    engine::Image ReadPixels(engine::RenderTexture* source, const engine::RectInt& rect) override {
        log.push_back("ReadPixels " + (source ? source->name : std::string("screen")) + " " + std::to_string(rect.x) +
                      "," + std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
                      std::to_string(rect.height));
        // An image of the size asked for; nothing is copied from the source.
        return engine::Image(rect.width, rect.height);
    }

    void Submit() override { log.push_back("Submit"); }
    int maxSamples() const override { return samplesLimit; }
    int maxTextureSize() const override { return textureLimit; }

    // The lines that are not command details (no leading spaces).
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        for (const std::string& l : log) {
            // rfind with position 0 looks only at the start of the line, so spaces further in do
            // not matter.
            if (l.rfind("  ", 0) != 0) out.push_back(l);
        }
        return out;
    }
    // Compares whole lines, so a command must be given with its two leading spaces.
    bool Logged(const std::string& line) const {
        for (const std::string& l : log) {
            if (l == line) return true;
        }
        return false;
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : log) n += l == line;
        return n;
    }

private:
    // Not const, because two of the branches also add to temporaries and blits: describing a
    // command twice would record it twice. The lambda names std::string as its return type so that
    // branches returning literals and branches returning strings agree, as std::visit requires.
    std::string Describe(const engine::Command& command) {
        using namespace engine;
        return std::visit(
            [&](const auto& c) -> std::string {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, cmd::GetTemporaryRT>) {
                    temporaries.push_back({c.name, c.desc});
                    return "GetTemporaryRT " + c.name + " " + std::to_string(c.desc.width) + "x" +
                           std::to_string(c.desc.height) + " depth " + std::to_string(c.desc.depthBufferBits) +
                           " samples " + std::to_string(c.desc.msaaSamples);
                } else if constexpr (std::is_same_v<T, cmd::ReleaseTemporaryRT>) {
                    return "ReleaseTemporaryRT " + c.name;
                } else if constexpr (std::is_same_v<T, cmd::SetRenderTarget>) {
                    return "SetRenderTarget " + c.target.Describe();
                } else if constexpr (std::is_same_v<T, cmd::ClearRenderTarget>) {
                    // Reads "Clear depth color" with both flags set, and plain "Clear" with
                    // neither.
                    return std::string("Clear") + (c.depth ? " depth" : "") + (c.color ? " color" : "");
                } else if constexpr (std::is_same_v<T, cmd::SetViewProjectionMatrices>) {
                    return "SetViewProjectionMatrices";
                } else if constexpr (std::is_same_v<T, cmd::DrawMesh>) {
                    return "DrawMesh " + (c.mesh ? c.mesh->name : std::string("null")) + " pass " +
                           std::to_string(c.pass);
                } else if constexpr (std::is_same_v<T, cmd::Blit>) {
                    blits.push_back({c.source.texture, c.dest.texture, c.material});
                    return "Blit " + c.source.Describe() + " -> " + c.dest.Describe() +
                           (c.material ? " with " + c.material->name : std::string());
                } else if constexpr (std::is_same_v<T, cmd::GenerateMips>) {
                    return "GenerateMips";
                } else if constexpr (std::is_same_v<T, cmd::EnableScissorRect>) {
                    return "EnableScissorRect";
                } else if constexpr (std::is_same_v<T, cmd::DisableScissorRect>) {
                    return "DisableScissorRect";
                } else {
                    // Takes whatever the branches above leave over. A new command type needs its
                    // own branch before this one; if it has a name member it would otherwise be
                    // logged as SetGlobalVector, and if not it would fail to compile.
                    return "SetGlobalVector " + c.name;
                }
            },
            command);
    }
};

}  // namespace kestrow_test
