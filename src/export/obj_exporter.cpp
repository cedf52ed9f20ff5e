/*
 * Writes the built world out as an OBJ file, then its material file, then its colour image; the
 * first failure ends the export. ChooseObjPath finds a free name in the remembered folder or the
 * default one. Action sets the opened file as the writer's sink and runs Build, which feeds the
 * writer material groups, sand, water and birds in a fixed order between Begin and Finish. Do runs
 * the same Build without a sink, so the text stays in the writer. The writer, the scratch lists
 * and the last image read back are members shared by these calls, so two exports must not overlap.
 */
#include "export/obj_exporter.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>

#include "architecture/big_mesh.h"
#include "architecture/module_builder.h"
#include "architecture/props/prop_animation.h"
#include "architecture/sandbanker.h"
#include "engine/files.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "engine/transform.h"
#include "platform/os.h"
#include "presentation/texture_png_master.h"
#include "util/extra_math.h"
#include "util/scene/scene_functions.h"
#include "world/grid/grid_generator.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

namespace fs = std::filesystem;

namespace {

// A null material matches nothing, even when the list holds a null, so geometry without a material
// lands in no group.
bool Contains(const std::vector<const engine::Material*>& materials, const engine::Material* m) {
    return m && std::find(materials.begin(), materials.end(), m) != materials.end();
}

// The view borrows the mesh's arrays, so the mesh must stay alive and unchanged while the writer
// uses it.
ObjWriter::Mesh View(const engine::Mesh& m) {
    ObjWriter::Mesh v;
    v.verts = m.vertices;
    v.normals = m.normals;
    v.tangents = m.tangents;
    v.uvs = m.uv;
    v.tris16 = m.triangles;
    return v;
}

// normals: where the mesh's normals are read out to, for as long as the view is used.
ObjWriter::Mesh View(const BigMesh& m, std::vector<glm::vec3>& normals) {
    // The combined mesh keeps its normals packed, so they are unpacked into the caller's vector;
    // the other arrays are viewed where they lie.
    normals.assign(m.normals.begin(), m.normals.end());
    ObjWriter::Mesh v;
    v.verts = std::span<const glm::vec3>(m.verts.data(), m.verts.size());
    v.normals = normals;
    v.tangents = std::span<const glm::vec4>(m.tangents.data(), m.tangents.size());
    v.uvs = std::span<const glm::vec2>(m.uvs.data(), m.uvs.size());
    v.tris16 = std::span<const uint16_t>(m.tris.data(), m.tris.size());
    return v;
}

// A folder as one spelling: links and dot segments resolved where it exists, no trailing
// separator.
fs::path Normal(const fs::path& folder) {
    // With an error code a failing look-up does not throw; the path is then tidied as text alone,
    // without touching the disk.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(folder, ec);
    if (ec) p = folder.lexically_normal();
    // A path ending in a separator has an empty file name, and its parent is the same path without
    // the separator: "/a/b/" becomes "/a/b". The root itself is left as it is.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

bool SameFolder(const std::string& a, const std::string& b) {
    // An empty path names no folder, so it equals only another empty one and is not resolved.
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return Normal(a) == Normal(b);
}

bool IsFolder(const std::string& path) {
    // A path that cannot be examined counts as no folder instead of throwing.
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// The folder the settings remember, when it can be used: a file edited by hand, or from another
// machine, may name anything, so only an absolute path to a folder that exists is taken.
std::string RememberedFolder(const SettingsData* settings) {
    if (!settings || settings->objExport.path.empty()) return std::string();
    const fs::path folder(settings->objExport.path);
    if (!folder.is_absolute() || !IsFolder(folder.string())) return std::string();
    return folder.string();
}

// Returns false so that a caller can log, report and leave in one statement. The error pointer may
// be null; the log gets the message either way.
bool Fail(std::string* error, const std::string& message) {
    engine::Log::Error("OBJ export: " + message);
    if (error) *error = message;
    return false;
}

// The export's files are written whole or not at all, without waiting for the disk: the player
// can export again, and a side file that waited would wait for the whole OBJ file to reach it.
bool WriteWhole(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    engine::files::PartWriter file;
    // The chain stops at the first step that fails, so Commit is reached only after all bytes were
    // taken, and error holds the reason of the step that failed.
    return file.Open(path, &error, engine::files::PartWriter::Flush::Later) && file.Write(bytes, &error) &&
           file.Commit(&error);
}

}  // namespace

// --- Where it goes -------------------------------------------------------------------------

std::string ObjExporter::DefaultFolder() const {
    if (master && master->uiMaster) {
        std::string platformDefault = master->uiMaster->DefaultPath(defaultFolderName);
        if (!platformDefault.empty()) return platformDefault;
    }
    const std::string data = CorvaneStudios::CorvaneSDK::Os::PersistentDataPath();
    if (data.empty()) return std::string();
    return (fs::path(data) / defaultFolderName).string();
}

// Only the default folder is ever created here: a remembered folder that passes RememberedFolder
// exists already, and one that does not pass is ignored. Exceptions end here as log lines, so the
// button's handler sees none.
void ObjExporter::Export() {
    try {
        if (!RememberedFolder(master ? master->settingsData() : nullptr).empty()) return;
        const std::string folder = DefaultFolder();
        if (folder.empty() || IsFolder(folder)) return;
        std::string error;
        if (!engine::files::CreateFolders(folder, &error)) Fail(nullptr, error);
    } catch (const std::exception& e) {
        Fail(nullptr, e.what());
    }
}

std::string ObjExporter::GeneratedName(const std::tm& local, int count) {
    // The tm fields count years from 1900 and months from 0, so tm_year 126 and tm_mon 11 print as
    // 2026-12. The zero padding makes names sort by time when sorted as text.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "Vorlenby %04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string name = stamp;
    if (count > 1) name += " " + std::to_string(count);
    return name + ".obj";
}

// Only picks a name; the file itself is not created, so the name is not reserved until Action
// writes it.
std::string ObjExporter::ChooseObjPath(std::string* error) {
    try {
        std::string folder = RememberedFolder(master ? master->settingsData() : nullptr);
        if (folder.empty()) folder = DefaultFolder();
        if (folder.empty()) {
            Fail(error, "there is no folder to export into");
            return std::string();
        }
        std::string reason;
        if (!IsFolder(folder) && !engine::files::CreateFolders(folder, &reason)) {
            Fail(error, reason);
            return std::string();
        }
        // The clock is read once, so all names tried below share one time stamp and differ only in
        // their suffix.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Tries the plain name first, then the suffixes 2 to 999, and gives up after that.
        for (int count = 1; count < 1000; count++) {
            const fs::path path = fs::path(folder) / GeneratedName(local, count);
            std::error_code ec;
            // The link itself is examined, not its target, so a link that points nowhere still
            // counts as a taken name.
            if (!fs::exists(fs::symlink_status(path, ec))) return path.string();
        }
        Fail(error, "every name for an export in " + folder + " is taken");
    } catch (const std::exception& e) {
        Fail(error, e.what());
    }
    return std::string();
}

// --- Export --------------------------------------------------------------------------------

bool ObjExporter::Action(const std::string& objPath, std::string* error) {
    // ChooseObjPath has already logged why it returned the empty text, so nothing more is reported
    // and *error stays as it was.
    if (objPath.empty()) return false;
    try {
        const fs::path obj(objPath);
        // A bare file name has no folder: its side files go beside it, not to the root.
        const fs::path folder = obj.parent_path();
        if (SettingsData* settings = master ? master->settingsData() : nullptr) {
            // Remembered as an absolute path, so that it names the same folder wherever the
            // program starts.
            const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder).lexically_normal();
            // Resolving links and dot segments gives one folder one spelling, so the comparison
            // with the stored text below does not see a change where there is none.
            std::string remembered = Normal(absolute).string();
            // The default folder is stored as the empty text, so later exports ask for the default
            // anew instead of being tied to today's path.
            if (SameFolder(remembered, DefaultFolder())) remembered.clear();
            // Only a real change marks the settings dirty, so exporting again to the same folder
            // causes no save.
            if (remembered != settings->objExport.path) {
                settings->objExport.path = remembered;
                if (master->saveSystem) master->saveSystem->SetSettingsDirty();
            }
        }

        // The OBJ text goes to the file group by group as it is made. A large town's file runs to
        // hundreds of megabytes, which the disk takes longer to store than the text takes to make.
        std::string reason;
        engine::files::PartWriter file;
        if (!file.Open(obj.string(), &reason, engine::files::PartWriter::Flush::Later)) return Fail(error, reason);
        // The sink refers to the local file and reason, while the writer is a member that outlives
        // them; it must be taken off again before they go out of scope.
        writer.SetSink([&](std::string_view piece) {
            return file.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()),
                              &reason);
        });
        Build(mtlFileName);
        writer.SetSink(nullptr);
        // The sink's verdict is checked before Commit, so a file with a refused piece is not put
        // in place. In that case reason was filled by the failing Write.
        if (!writer.sinkAccepted() || !file.Commit(&reason)) return Fail(error, reason);

        // The image is named relative to the material file, so the three files can be moved
        // together to another folder.
        mtlString =
            "newmtl " + std::string(ObjWriter::materialName) + "\nmap_Kd ./" + std::string(textureFileName) + "\n";
        // The file gets one line break more than mtlString and so ends in an empty line.
        const std::string mtl = mtlString + "\n";
        if (!WriteWhole((folder / mtlFileName).string(),
                        std::span(reinterpret_cast<const uint8_t*>(mtl.data()), mtl.size()), reason)) {
            return Fail(error, reason);
        }
        if (!WriteColourImage((folder / textureFileName).string(), reason)) return Fail(error, reason);
        engine::Log::Info("OBJ export: wrote " + obj.string());
        return true;
    } catch (const std::exception& e) {
        return Fail(error, std::string("the export failed: ") + e.what());
    }
}

// Reads the baked texture back from the renderer, encodes it as PNG and writes it. Each step that
// cannot go on puts its reason in error and leaves the logging to Action.
bool ObjExporter::WriteColourImage(const std::string& path, std::string& error) {
    engine::RenderTexture* baked = texturePngMaster ? texturePngMaster->bakedTex.get() : nullptr;
    if (!baked) {
        error = "there is no colour image to write to " + path;
        return false;
    }
    // Without a context, as in a headless run, there is nothing to read the pixels with, so this
    // is checked before ReadPixels.
    if (!engine::RenderPipelineManager::currentContext()) {
        error = "no renderer to read the colour image back for " + path;
        return false;
    }
    textureToExport = engine::Graphics::ReadPixels(baked, engine::RectInt{0, 0, baked->width(), baked->height()});
    if (textureToExport.empty()) {
        error = "the colour image could not be read back for " + path;
        return false;
    }
    std::vector<uint8_t> png;
    if (!engine::EncodePng(textureToExport, png, &error, engine::PngCompression::Fast)) {
        // The encoder has put its own reason into error; the right side is built in full before
        // the assignment, so that reason ends up at the end of the new message.
        error = "the colour image could not be encoded for " + path + ": " + error;
        return false;
    }
    return WriteWhole(path, png, error);
}

void ObjExporter::Do(std::string_view mtlName) {
    // With no sink the writer holds the text itself, which is what outputString returns.
    writer.SetSink(nullptr);
    Build(mtlName);
}

// Expects the caller to have settled the sink. Missing references are skipped, so a partly
// assembled world still gives a complete text.
void ObjExporter::Build(std::string_view mtlName) {
    glm::vec3 centre(0.0f);
    if (master && master->graph) {
        // The middle is taken in hex coordinates and converted to the ground plane. Height stays
        // 0, so the build moves sideways only: a middle at (12, -4) gives the writer the offset
        // (-12, 0, 4). Without a graph the offset is zero.
        const glm::vec2 plane = GridGenerator::HexToPlane(Veln::Utils::ExtraMath::Center(master->graph->GetBounds()));
        centre = glm::vec3(plane.x, 0.0f, plane.y);
    }
    writer.Begin(mtlName, -centre);

    CollectPropParts();
    // Geometry is chosen by material: a material listed in two groups is written in both, and one
    // listed in none is left out.
    for (const MaterialToExport& group : materialsToExport) {
        // The empty check must come before materials[0] is read, and an unset fence material
        // switches the rule off for all groups.
        const bool fenceRule = fenceMaterial && !group.materials.empty() && group.materials[0] == fenceMaterial;
        writer.BeginGroup();
        if (group.canBeModule && bigMeshMaster) {
            for (const BigMeshGroup* meshes : bigMeshMaster->bigMeshGroups) {
                if (!meshes || !Contains(group.materials, meshes->material)) continue;
                for (const BigMesh* mesh : meshes->bigMeshes) {
                    // Each mesh gets its own normals vector, since its view must last until the
                    // group ends. Growing groupNormals moves the inner vectors but not their heap
                    // storage, so earlier views stay valid.
                    if (mesh) writer.AddModuleMesh(View(*mesh, groupNormals.emplace_back()));
                }
            }
        }
        if (group.canBeProp) {
            for (const PropPart& part : propParts) {
                if (!Contains(group.materials, part.material)) continue;
                // CollectPropParts admits only parts with a mesh filter and a shared mesh, so both
                // are used here without a check.
                writer.AddPropMesh(View(*part.mf->sharedMesh), part.mf->transform().localToWorldMatrix(), fenceRule);
            }
        }
        writer.EndGroup(group.exportName);
        // The unpacked normals can go only after EndGroup, when the group's views are no longer
        // needed.
        groupNormals.clear();
    }

    if (sandbanker) {
        writer.AddSand(sandbanker->verts, sandbanker->tris, sandbanker->uvPos, sandbanker->uvSize);
    }
    const engine::Mesh* water = sandbanker && sandbanker->waterMf ? sandbanker->waterMf->sharedMesh.get() : nullptr;
    // Called even when there is no water: the writer then gets an empty mesh, and default UV
    // values if the sandbanker is missing too.
    writer.AddWater(water ? View(*water) : ObjWriter::Mesh{},
                    sandbanker ? sandbanker->uvPos : Veln::Utils::ByteFloat2(),
                    sandbanker ? sandbanker->uvSize : Veln::Utils::ByteFloat2());

    writer.BeginBirds();
    // The list is emptied first, so without a shownBirds callback no birds from an earlier export
    // are written.
    birdScratch.clear();
    if (shownBirds) shownBirds(birdScratch);
    for (const BirdPose& bird : birdScratch) {
        if (bird.mesh) writer.AddBird(View(*bird.mesh), bird.bodyToWorld);
    }
    writer.EndBirds();
    writer.Finish();
}

// The parts of the shown props that draw themselves (the batched ones are in the combined meshes
// already), container by container from the last, walked once for every group.
void ObjExporter::CollectPropParts() {
    // Cleared before the early return, so a world without containers leaves no parts of an earlier
    // export. The entries are plain pointers into the scene and are meant to be read only during
    // the Build that collected them.
    propParts.clear();
    engine::Transform* containers = moduleBuilder ? moduleBuilder->moduleContainers : nullptr;
    if (!containers) return;
    for (int c = containers->childCount() - 1; c >= 0; c--) {
        engine::Transform& container = containers->GetChild(c);
        if (!container.gameObject().activeInHierarchy()) continue;
        for (engine::Transform& t : Veln::Utils::SceneFunctions::EnumerateHirearchy(container, false)) {
            const Props::PropMeshReference* ref = t.gameObject().GetComponent<Props::PropMeshReference>();
            if (!ref) continue;
            for (const Props::PropMeshReference::Item& item : ref->items) {
                if (item.shouldBeBatched || !item.mf || !item.mf->sharedMesh) continue;
                // An item may name its renderer; otherwise the one on the mesh filter's own object
                // is used.
                const engine::MeshRenderer* renderer =
                    item.renderer ? item.renderer : item.mf->gameObject().GetComponent<engine::MeshRenderer>();
                // Build sorts parts into groups by material, so a part without one could not be
                // placed.
                if (!renderer || !renderer->sharedMaterial()) continue;
                propParts.push_back({item.mf, renderer->sharedMaterial().get()});
            }
        }
    }
}

}  // namespace Kestrow::Ui
