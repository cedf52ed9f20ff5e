/*
 * Turns the solver's choice for a cell into visible geometry and takes it away again. Each cell
 * has an ordered list of containers, the main module first and decor after it; a build attaches a
 * container, bends prepared batches through the cell's frames and hands them to the combined
 * meshes. Removal has two stages: retiring frees the combined-mesh parts at once, and a later
 * stepped pass empties the container and pools it for reuse. Batches are prepared once per module
 * and orientation and stay valid until the materials are resolved again or the library changes.
 */
#include "architecture/module_builder.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include <glm/geometric.hpp>

#include "architecture/detail/module_mesh_stream.h"
#include "architecture/sandbanker.h"
#include "core/material_master.h"
#include "core/module_math.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/shader.h"
#include "engine/transform.h"
#include "util/pools.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow {

using detail::DeformFrames;
using detail::StreamKind;
using Graphs::ModuleContainer;
using Modules::OrientedModule;
using Veln::Utils::ListPool;

namespace {

constexpr int listCapacity = 256;
constexpr float mirrorCopyBelowHeight = 5.0f;

// Hands out a container's parts for one build: its existing parts first, then new ones.
struct PartCursor {
    // The count of existing parts is taken once, here, so the container's part list must not be
    // changed by other code while the cursor is in use.
    explicit PartCursor(ModuleContainer& container) : container(container), existing(container.bigMeshParts.size()) {}
    BigMeshPart& Next() {
        if (next < existing) return *container.bigMeshParts[next++];
        container.bigMeshParts.push_back(std::make_unique<BigMeshPart>());
        next++;
        // The part lives behind a unique_ptr, so this reference stays good when a later call grows
        // the vector. ApplyModule relies on that when it takes a second part for the mirror copy.
        return *container.bigMeshParts.back();
    }
    ModuleContainer& container;
    size_t existing;
    size_t next = 0;
};

// The five lists belong to the pool, so each borrow has to be matched by ReturnToPool. The builds
// below borrow after their last early return, which keeps the two paired.
BigMeshList BorrowLists() {
    BigMeshList l;
    l.verts = ListPool<glm::vec3>::Get(listCapacity);
    l.normals = ListPool<glm::vec3>::Get(listCapacity);
    l.tangents = ListPool<glm::vec4>::Get(listCapacity);
    l.uvs = ListPool<glm::vec2>::Get(listCapacity);
    l.tris = ListPool<int32_t>::Get(listCapacity);
    return l;
}

void ClearLists(BigMeshList& l) {
    l.verts->clear();
    l.normals->clear();
    l.tangents->clear();
    l.uvs->clear();
    l.tris->clear();
}

// Writes a batch into the slots BeginInPlace gave it: positions, tangents and uvs straight into
// the combined mesh, and the normals packed straight in too, unless the floats are wanted
// afterwards (keepNormals, for the mirror copy): then through `lists`, which keeps them.
detail::PositionBox WriteInPlace(detail::BatchWriter& writer, const detail::PreparedBatch& batch,
                                 const DeformFrames& frames, glm::vec3 position, bool clampFloor, const int* colours,
                                 BigMesh& target, int32_t first, BigMeshList& lists, bool keepNormals) {
    if (!keepNormals) {
        return writer.WriteTo(batch, frames, position, clampFloor, colours, target.verts.data() + first,
                              target.normals.data() + first, target.tangents.data() + first, target.uvs.data() + first);
    }
    const size_t n = static_cast<size_t>(batch.outputCount());
    // The writer fills existing entries and does not append, so the list must have exactly the
    // batch's output size first. SetNormals then takes the whole list, which is why leftovers of a
    // longer batch must not remain.
    lists.normals->resize(n);
    const detail::PositionBox box =
        writer.WriteTo(batch, frames, position, clampFloor, colours, target.verts.data() + first, lists.normals->data(),
                       target.tangents.data() + first, target.uvs.data() + first);
    target.SetNormals(first, *lists.normals);
    return box;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// ---- Holders and containers ---------------------------------------------------------------

void ModuleBuilder::OnStart() {
    // Safe to call repeatedly: once all three holders exist it does nothing. The methods that need
    // a holder call it first, so they work whether or not the component has been started.
    if (moduleContainerPool && moduleContainersToDeconstruct && moduleContainers) return;
    engine::GameObject& pool = engine::GameObject::Create("ModuleContainerPool", &transform());
    engine::GameObject& retired = engine::GameObject::Create("ModuleContainersToDeconstruct", &transform());
    engine::GameObject& live = engine::GameObject::Create("ModuleContainers", &transform());
    moduleContainerPool = &pool.transform();
    moduleContainersToDeconstruct = &retired.transform();
    moduleContainers = &live.transform();
    pool.SetActive(false);
    retired.SetActive(false);
}

ModuleContainer& ModuleBuilder::GetModuleContainer() {
    OnStart();
    // The container found is not taken out of the pool here; it leaves when Attach gives it a new
    // parent. Two calls without an Attach between them would return the same pooled container.
    for (int k = moduleContainerPool->childCount() - 1; k >= 0; k--) {
        if (ModuleContainer* pooled = moduleContainerPool->GetChild(k).gameObject().GetComponent<ModuleContainer>()) {
            return *pooled;
        }
    }
    engine::GameObject& object = engine::GameObject::Create("ModuleContainer");
    return object.AddComponent<ModuleContainer>();
}

// Creates an empty list for a cell not seen before, whereas the const lookup below adds nothing.
// The key is the cell's address, so a cell must not move while it has containers.
std::vector<ModuleContainer*>& ModuleBuilder::ContainersOf(const Qube& qube) { return cellContainers[&qube]; }

const std::vector<ModuleContainer*>& ModuleBuilder::GetModuleContainers(const Qube& qube) const {
    // One shared empty list stands in for every cell without an entry, which lets the lookup
    // return a reference without inserting.
    static const std::vector<ModuleContainer*> none;
    const auto it = cellContainers.find(&qube);
    return it == cellContainers.end() ? none : it->second;
}

ModuleContainer* ModuleBuilder::GetModuleContainer(const Qube& qube, int position) const {
    const std::vector<ModuleContainer*>& list = GetModuleContainers(qube);
    return position >= 0 && position < static_cast<int>(list.size()) ? list[static_cast<size_t>(position)] : nullptr;
}

int ModuleBuilder::GetModuleContainerCount(const Qube& qube) const {
    return static_cast<int>(GetModuleContainers(qube).size());
}

OrientedModule ModuleBuilder::GetModuleContainerModule(const Qube& qube, int position) const {
    const ModuleContainer* container = GetModuleContainer(qube, position);
    return container ? container->orientedModule : OrientedModule::empty();
}

void ModuleBuilder::Attach(ModuleContainer& container, Qube& qube, int position, glm::vec3 worldPosition) {
    OnStart();
    // Must come before the position is clamped: if the container is already in this cell's list,
    // leaving it shortens the list. With one container left and position 3 asked for, the new one
    // goes in at 1.
    Detach(container);
    std::vector<ModuleContainer*>& list = ContainersOf(qube);
    position = std::clamp(position, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + position, &container);
    container.qube = &qube;
    engine::Transform& t = container.transform();
    t.SetParent(moduleContainers, false);
    t.SetPosition(worldPosition);
}

void ModuleBuilder::Detach(ModuleContainer& container) {
    if (!container.qube) return;
    std::vector<ModuleContainer*>& list = ContainersOf(*container.qube);
    const auto it = std::find(list.begin(), list.end(), &container);
    // Removing the container from the list is what lets the loops that retire the last container
    // until none is left come to an end.
    if (it != list.end()) list.erase(it);
    container.qube = nullptr;
}

void ModuleBuilder::MarkModuleContainerForDeconstruction(Qube& qube, int position) {
    if (ModuleContainer* container = GetModuleContainer(qube, position))
        MarkModuleContainerForDeconstruction(*container);
}

void ModuleBuilder::MarkModuleContainerForDeconstruction(ModuleContainer& container) {
    OnStart();
    // Props are removed while the container still knows its cell, because Detach clears that link.
    if (propPlacer) propPlacer->RemovePropsFromContainer(container);
    container.propIndex = 0;
    Detach(container);
    container.transform().SetParent(moduleContainersToDeconstruct, false);
    // The parts are given back to the combined mesh now, without waiting for the container to be
    // taken apart. The part objects themselves stay in the container, and PartCursor hands them
    // out again at its next build.
    for (size_t i = container.bigMeshParts.size(); i-- > 0;) {
        if (bigMeshMaster) bigMeshMaster->ReturnMesh(container.bigMeshParts[i].get(), false);
    }
}

void ModuleBuilder::MarkQubeForDeconstruction(Qube& qube) {
    const auto it = cellContainers.find(&qube);
    if (it != cellContainers.end()) {
        std::vector<ModuleContainer*>& list = it->second;
        while (!list.empty()) MarkModuleContainerForDeconstruction(*list.back());
    }
    // Stamp 0 makes the cell older than any neighbour with a positive stamp, and the solver's
    // NeighbourAcceptsModule lets older neighbours pass: for a cell stamped 7, 0 < 7 means this
    // one no longer constrains it.
    qube.lastPropagation = 0;
}

void ModuleBuilder::DeconstructModuleContainer(ModuleContainer& container) {
    OnStart();
    Detach(container);
    const engine::Material* mirror = materialMaster ? materialMaster->mirrorHouseMaterial : nullptr;
    while (!container.children.empty()) {
        MeshObject* object = container.children.back();
        if (!worldMeshes) {
            container.children.pop_back();
            object->parent = nullptr;
        } else if (mirror && object->renderer->sharedMaterial().get() == mirror) {
            // The mirror copy keeps its mesh with it.
            worldMeshes->ReturnMeshFilterOnly(object);
        } else {
            worldMeshes->ReturnMeshFilter(object);
        }
        // Returning a mesh object may or may not have removed it from the list already. Popping
        // only when it is still last covers both: with no pop the loop could repeat forever, and
        // with an unconditional one it could skip the next child.
        if (!container.children.empty() && container.children.back() == object) container.children.pop_back();
    }
    engine::Transform& t = container.transform();
    for (int k = t.childCount() - 1; k >= 0; k--) {
        engine::GameObject& child = t.GetChild(k).gameObject();
        if (!child.activeSelf()) continue;
        // Props are taken away when the container is retired; nothing else belongs here.
        engine::Log::Warning("Module container still holds " + child.name + " when taken apart; it is switched off");
        child.SetActive(false);
    }
    container.orientedModule = OrientedModule::empty();
    // Moving to the pool makes the container available to GetModuleContainer and also takes it off
    // the retired holder, which is how IterateDeconstructQubes advances.
    t.SetParent(moduleContainerPool, false);
    t.SetLocalPosition(glm::vec3(0.0f));
}

bool ModuleBuilder::IterateDeconstructQubes() {
    OnStart();
    engine::Transform& holder = *moduleContainersToDeconstruct;
    // The result tells whether there was work at the start of the call. A call that empties the
    // holder still returns true, and the next one returns false.
    if (holder.childCount() == 0) return false;
    // KeepGoing is asked between containers, so a pause never leaves one half taken apart. Each
    // round removes the last child, either to the pool or by destroying it.
    while (holder.childCount() > 0 && KeepGoing()) {
        engine::Transform& last = holder.GetChild(holder.childCount() - 1);
        if (ModuleContainer* container = last.gameObject().GetComponent<ModuleContainer>()) {
            DeconstructModuleContainer(*container);
        } else {
            engine::Log::Error("Retired module containers hold " + last.gameObject().name + ", which is no container");
            last.gameObject().DestroyImmediate();
        }
    }
    return true;
}

// ---- Grass queue -----------------------------------------------------------------------------

void ModuleBuilder::MaybeAddToGrassQueue(Qube& qube) {
    // The flag keeps a waiting cell from being queued twice. The queue holds plain pointers, so a
    // cell must outlive its entry.
    if (qube.awaitingGrass) return;
    qubesToGrass.push_back(&qube);
    qube.awaitingGrass = true;
}

bool ModuleBuilder::Iterate() {
    if (qubesToGrass.empty()) return false;
    for (;;) {
        // Works from the back, so the cell queued last is served first. A cell whose flag was
        // cleared elsewhere is dropped without placing props. If the flag is still set after
        // placing, the cell keeps its entry and true asks for another call.
        Qube& qube = *qubesToGrass.back();
        if (qube.awaitingGrass) {
            if (propPlacer) {
                propPlacer->PlacePropsInQube(qube);
            } else {
                qube.awaitingGrass = false;
            }
            if (qube.awaitingGrass) return true;
        }
        qubesToGrass.pop_back();
        if (qubesToGrass.empty()) return false;
    }
}

// ---- Materials and sound ---------------------------------------------------------------------

void ModuleBuilder::DropPrepared() {
    // References handed out by PreparedBatches die here, so this must not run while a caller is
    // still looping over batches.
    decodedMeshes.Clear();
    preparedModules.clear();
    preparedDecor.clear();
    preparedFor = nullptr;
}

const std::vector<detail::PreparedBatch>& ModuleBuilder::PreparedBatches(bool decor, uint16_t index, int orientation) {
    static const std::vector<detail::PreparedBatch> none;
    if (!moduleLibrary) return none;
    // Resolving drops what was prepared, so it comes first.
    if (!materialsResolved || materials.size() != moduleLibrary->materialNames.size()) ResolveMaterials();
    const Modules::ModuleLibrary& lib = *moduleLibrary;
    const size_t count = decor ? lib.decorModules.size() : lib.modules.size();
    if (index >= count) return none;
    if (preparedFor != &lib) {
        DropPrepared();
        preparedFor = &lib;
    }
    std::vector<Prepared>& table = decor ? preparedDecor : preparedModules;
    // Eight slots per module, one for each orientation, sized for the whole library at once so
    // that later calls do not move the table. Module 5 in orientation 3 uses slot 5 * 8 + 3 = 43.
    if (table.size() < count * 8) table.resize(count * 8);
    Prepared& prepared = table[static_cast<size_t>(index) * 8 + static_cast<size_t>(orientation & 7)];
    if (prepared.ready) return prepared.batches;
    // Set before any work, so a module with no usable meshes is also remembered as done and gives
    // its empty list at once next time.
    prepared.ready = true;

    const engine::Material* const fence = materialMaster ? materialMaster->fenceMaterial : nullptr;
    const std::vector<OrientedModule>& entries =
        decor ? lib.decorModules[index].orientedModuleMeshes : lib.modules[index].orientedModuleMeshes;
    for (const OrientedModule& e : entries) {
        if (e.moduleIndex >= lib.moduleMeshes.size()) continue;
        const ModuleMesh& mesh = lib.moduleMeshes[e.moduleIndex];
        // Consecutive meshes of one material share a batch; every decor mesh is a batch of its own.
        if (decor || prepared.batches.empty() || prepared.batches.back().material != mesh.material) {
            // Only neighbouring meshes are merged, which preserves the library's order: materials
            // 2, 2, 5, 2 give three batches for a module and four for decor.
            prepared.batches.emplace_back();
            detail::PreparedBatch& batch = prepared.batches.back();
            batch.kind = decor ? StreamKind::Decor : StreamKind::Module;
            batch.material = mesh.material;
            // The materials were resolved at the top of this method, so this call does not resolve
            // them again. That matters because resolving clears the table that prepared points
            // into; the callers' loops depend on the same thing.
            const engine::Material* material = GetMaterial(mesh.material);
            batch.twoSided = material && material == fence;
        }
        // Pieces turn by the module's orientation composed with their own.
        const Orientation& turn =
            ModuleMath::orientations[ModuleMath::MulOrientations(orientation & 7, e.orientation())];
        prepared.batches.back().AddPiece(mesh, decodedMeshes.Get(lib, e.moduleIndex), turn);
    }
    // Packing waits until every piece is in, since it lays the whole batch out in one block, which
    // the writer then reads.
    for (detail::PreparedBatch& batch : prepared.batches) batch.Pack();
    return prepared.batches;
}

void ModuleBuilder::ResolveMaterials() {
    // Set even when there is no library. A library that arrives later with material names is still
    // picked up, because the callers also compare the number of resolved materials with the number
    // of names.
    materialsResolved = true;
    DropPrepared();
    materials.clear();
    if (!moduleLibrary) return;
    std::vector<const engine::Material*> known;
    // The order of this list decides between materials of the same name: those of the mesh groups
    // come before those of the material master, and the first match wins. Names are compared
    // without regard to case.
    if (bigMeshMaster) {
        for (const BigMeshGroup* group : bigMeshMaster->bigMeshGroups) known.push_back(group->material);
    }
    if (materialMaster) {
        const MaterialMaster& m = *materialMaster;
        for (const engine::Material* material :
             {m.houseMaterial, m.groundMaterial, m.waterMaterial, m.fenceMaterial, m.doorMaterial, m.windowMaterial,
              m.propMaterial, m.mirrorHouseMaterial}) {
            known.push_back(material);
        }
    }
    materials.assign(moduleLibrary->materialNames.size(), nullptr);
    for (size_t i = 0; i < materials.size(); i++) {
        const std::string& name = moduleLibrary->materialNames[i];
        for (const engine::Material* material : known) {
            if (material && SameName(material->name, name)) {
                materials[i] = material;
                break;
            }
        }
        if (!materials[i]) {
            engine::Log::Warning("Module material \"" + name +
                                 "\" has no material of the world; its pieces are not drawn");
        }
    }
}

const engine::Material* ModuleBuilder::GetMaterial(uint16_t libraryMaterial) {
    if (!materialsResolved || (moduleLibrary && materials.size() != moduleLibrary->materialNames.size())) {
        ResolveMaterials();
    }
    // An index beyond the table gives nullptr, the same result as a library material that matched
    // nothing.
    return libraryMaterial < materials.size() ? materials[libraryMaterial] : nullptr;
}

const engine::Camera* ModuleBuilder::FindMainCamera() const {
    // An assigned camera takes precedence; otherwise the first one tagged as main is used, and
    // nullptr means there is none.
    if (mainCamera) return mainCamera;
    for (const engine::Camera* camera : engine::Camera::allCameras()) {
        if (camera->gameObject().CompareTag("MainCamera")) return camera;
    }
    return nullptr;
}

void ModuleBuilder::PlayTileSound(glm::vec3 position, float pitch) {
    if (manySoundsManager) manySoundsManager->PlaySound(IManySoundsManager::SoundType::Tile, position, pitch, 1.0f);
}

// ---- Overlays --------------------------------------------------------------------------------

int ModuleBuilder::AppendCellPieces(const Qube& qube, const engine::Material* material, int32_t vertexBase,
                                    const CellPieceLists& out) {
    if (!graph || !moduleLibrary || qube.possibleModules.empty() || qube.fullyCovered()) return 0;
    const OrientedModule m = qube.possibleModules[0].orientedModule;
    if (m.moduleIndex == 0 || m.moduleIndex >= moduleLibrary->modules.size()) return 0;
    if (moduleLibrary->modules[m.moduleIndex].orientedModuleMeshes.empty()) return 0;

    const DeformFrames frames(graph->GetSquareFrames(qube));
    const glm::vec3 position = graph->GetWorldPosition(qube);
    // The same floor rule as in ApplyModule, so the appended vertices land where the built ones
    // do.
    const bool lowest = graph->GetLevel(qube) == 0;
    int added = 0;
    for (const detail::PreparedBatch& batch : PreparedBatches(false, m.moduleIndex, m.orientation())) {
        if (GetMaterial(batch.material) != material) continue;
        const size_t n = static_cast<size_t>(batch.outputCount());
        // A batch can be empty, because AddPiece adds nothing for a piece whose streams do not fit
        // together.
        if (n == 0) continue;
        const size_t first = out.verts->size();
        out.verts->resize(first + n);
        overlayNormals.resize(n);
        overlayTangents.resize(n);
        overlayUvs.resize(n);
        // Colour affects just the texture coordinates, and those go to a scratch list that is not
        // passed on, so zero serves for each piece.
        pieceColours.assign(batch.pieces.size(), 0);
        batchWriter.WriteTo(batch, frames, position, lowest, pieceColours.data(), out.verts->data() + first,
                            overlayNormals.data(), overlayTangents.data(), overlayUvs.data());
        for (size_t i = 0; i < n; i++) out.tangents->push_back(glm::vec3(overlayTangents[i]));
        // The writer's order: each piece's vertices, then their back copies when two-sided.
        using Batch = detail::PreparedBatch;
        for (const detail::PreparedPiece& piece : batch.pieces) {
            for (int side = 0; side < (batch.twoSided ? 2 : 1); side++) {
                for (int i = 0; i < piece.n; i++) {
                    out.cubePoints->emplace_back(batch.Value(Batch::Sx, piece, i), batch.Value(Batch::Sy, piece, i),
                                                 batch.Value(Batch::Sz, piece, i));
                    out.cubeTangents->emplace_back(batch.Value(Batch::Tx, piece, i), batch.Value(Batch::Ty, piece, i),
                                                   batch.Value(Batch::Tz, piece, i));
                }
            }
        }
        // Batch triangles count from zero, so each batch is shifted by what came before it. With
        // vertexBase 100 and a first batch of 24 vertices, the second batch's indices start at
        // 124.
        const int32_t base = vertexBase + added;
        for (const int32_t t : batch.tris) out.tris->push_back(t + base);
        added += static_cast<int>(n);
    }
    return added;
}

// ---- Builds ----------------------------------------------------------------------------------

void ModuleBuilder::ApplyModule(Qube& qube, const Graphs::OrientedModuleSides& possibleModule) {
    const OrientedModule m = possibleModule.orientedModule;
    if (!graph) {
        engine::Log::Error("ModuleBuilder: no graph to build in");
        return;
    }
    std::vector<ModuleContainer*>& containers = ContainersOf(qube);

    // Module 0 or a fully covered cell shows nothing, so decor containers are retired along with
    // the main one.
    if (m.moduleIndex == 0 || qube.fullyCovered()) {
        while (!containers.empty()) MarkModuleContainerForDeconstruction(*containers.back());
        return;
    }
    if (!containers.empty()) {
        ModuleContainer& shown = *containers.front();
        // The corner values are compared too because they colour the pieces: the same module over
        // changed corners has to be rebuilt.
        if (shown.orientedModule == m && shown.builtCorners == qube.cornerValues) return;
        MarkModuleContainerForDeconstruction(shown);
    }

    const bool lowest = graph->GetLevel(qube) == 0;
    if (lowest && sandbanker) sandbanker->Reset();
    const glm::vec3 position = graph->GetWorldPosition(qube);

    if (!(isDimmed && *isDimmed)) {
        const engine::Camera* camera = FindMainCamera();
        // A negative dot product means the cell's normal points against the view direction,
        // towards the camera: normal (0, 0, -1) and forward (0, 0, 1) give -1 and the sound plays.
        // With no camera it stays silent.
        if (camera && glm::dot(graph->GetQubeNormal(qube), camera->transform().forward()) < 0.0f) {
            PlayTileSound(position, -0.2f);
        }
    }

    ModuleContainer& container = GetModuleContainer();
    // Position 0 is reserved for the main module; ApplyDecor counts its pieces from 1 on that
    // basis.
    Attach(container, qube, 0, position);
    MaybeAddToGrassQueue(qube);
    // Recorded before the library is consulted, so a module that is missing or has no meshes still
    // counts as shown. The next call with the same corners then returns early and does not repeat
    // the attempt.
    container.orientedModule = m;
    container.builtCorners = qube.cornerValues;

    if (!moduleLibrary || m.moduleIndex >= moduleLibrary->modules.size()) {
        engine::Log::Error("ModuleBuilder: module " + std::to_string(m.moduleIndex) + " is not in the library");
        return;
    }
    const Module& module = moduleLibrary->modules[m.moduleIndex];
    if (module.orientedModuleMeshes.empty()) return;

    const DeformFrames frames(graph->GetSquareFrames(qube));
    const engine::Material* const house = materialMaster ? materialMaster->houseMaterial : nullptr;
    const engine::Material* const mirror = materialMaster ? materialMaster->mirrorHouseMaterial : nullptr;
    // When corner 0 holds water, every piece takes the ground colour, whatever its own corner
    // says.
    const bool waterBelow = qube.cornerValues[0] == ModuleMath::waterByte;

    BigMeshList lists = BorrowLists();
    PartCursor parts(container);
    for (const detail::PreparedBatch& batch : PreparedBatches(false, m.moduleIndex, m.orientation())) {
        pieceColours.clear();
        for (const detail::PreparedPiece& piece : batch.pieces) {
            pieceColours.push_back(waterBelow ? ModuleMath::groundByte : qube.cornerValues[piece.cornerIndex]);
        }
        if (!bigMeshMaster) continue;
        const engine::Material* material = GetMaterial(batch.material);
        // Only house pieces of cells placed below height 5 get a mirror copy: a cell at 4.9 has
        // one, a cell at 5.0 does not. The null test keeps an unresolved material from matching a
        // missing house material.
        const bool mirrored = position.y < mirrorCopyBelowHeight && material && material == house;
        BigMeshPart& part = parts.Next();
        int32_t first = 0;
        if (BigMesh* target = bigMeshMaster->BeginInPlace(part, material, batch.outputCount(), first)) {
            // A fresh build: the vertices go straight into the combined mesh.
            const detail::PositionBox box = WriteInPlace(batchWriter, batch, frames, position, lowest,
                                                         pieceColours.data(), *target, first, lists, mirrored);
            // The batch's triangles were checked when it was prepared.
            bigMeshMaster->EndInPlace(part, batch.tris, false, box.lo, box.hi);
            if (mirrored) {
                // Positions, tangents and texture coordinates are read back from the slots just
                // written. The normals come from the lists, because the combined mesh holds them
                // in packed form and AddMesh is given floats here.
                const size_t n = static_cast<size_t>(batch.outputCount());
                const size_t at = static_cast<size_t>(first);
                bigMeshMaster->AddMesh(parts.Next(), mirror, std::span<const glm::vec3>(target->verts.data() + at, n),
                                       std::span<const glm::vec3>(lists.normals->data(), n),
                                       std::span<const glm::vec4>(target->tangents.data() + at, n),
                                       std::span<const glm::vec2>(target->uvs.data() + at, n), batch.tris, false);
            }
            continue;
        }
        // Reached when no slots were given in place. The lists are emptied for each batch, so
        // vertex base 0 fits its triangles, and one filled set serves both the house part and its
        // mirror copy.
        ClearLists(lists);
        batchWriter.Write(batch, frames, position, lowest, pieceColours.data(), 0, lists);
        bigMeshMaster->AddMesh(part, material, lists, false);
        if (mirrored) bigMeshMaster->AddMesh(parts.Next(), mirror, lists, false);
    }
    lists.ReturnToPool();
}

void ModuleBuilder::ApplyDecor(Qube& qube) {
    if (!graph) return;
    // Entry 0 of possibleModules is the main module and the rest are decor. The trimming loop at
    // the end runs for any count: 1 leaves just the main container, and 0 retires them all.
    const int count = static_cast<int>(qube.possibleModules.size());
    std::vector<ModuleContainer*>& containers = ContainersOf(qube);

    if (count >= 2 && moduleLibrary) {
        const glm::vec3 position = graph->GetWorldPosition(qube);
        const DeformFrames frames(graph->GetSquareFrames(qube));
        BigMeshList lists = BorrowLists();
        bool made = false;
        for (int i = 1; i < count; i++) {
            const OrientedModule d = qube.possibleModules[static_cast<size_t>(i)].orientedModule;

            // Positions below i are the pieces matched so far.
            bool found = false;
            // Reuses a container with the same piece and corners by moving it to position i.
            // Showing M, A, B and wanting M, B, C: B moves to 1, C is built at 2, and A, pushed to
            // the end, is retired by the final loop.
            for (size_t k = static_cast<size_t>(i); k < containers.size(); k++) {
                if (containers[k]->orientedModule == d && containers[k]->builtCorners == qube.cornerValues) {
                    ModuleContainer* match = containers[k];
                    containers.erase(containers.begin() + static_cast<ptrdiff_t>(k));
                    containers.insert(containers.begin() + i, match);
                    found = true;
                    break;
                }
            }
            if (found) continue;

            ModuleContainer& container = GetModuleContainer();
            Attach(container, qube, i, position);
            container.orientedModule = d;
            container.builtCorners = qube.cornerValues;
            made = true;
            if (d.moduleIndex >= moduleLibrary->decorModules.size()) {
                engine::Log::Error("ModuleBuilder: decor piece " + std::to_string(d.moduleIndex) +
                                   " is not in the library");
                continue;
            }
            PartCursor parts(container);
            for (const detail::PreparedBatch& batch : PreparedBatches(true, d.moduleIndex, d.orientation())) {
                pieceColours.clear();
                for (const detail::PreparedPiece& piece : batch.pieces) {
                    // Dirt pieces look like ground whatever the voxel's colour; the others take
                    // the value of the corner they sit at.
                    pieceColours.push_back(piece.dirt ? ModuleMath::groundByte : qube.cornerValues[piece.cornerIndex]);
                }
                if (!bigMeshMaster) continue;
                const engine::Material* material = GetMaterial(batch.material);
                BigMeshPart& part = parts.Next();
                int32_t first = 0;
                if (BigMesh* target = bigMeshMaster->BeginInPlace(part, material, batch.outputCount(), first)) {
                    // Decor is written without the floor clamp even in the lowest cells, and float
                    // normals are not kept because no mirror copy follows.
                    const detail::PositionBox box = WriteInPlace(batchWriter, batch, frames, position, false,
                                                                 pieceColours.data(), *target, first, lists, false);
                    bigMeshMaster->EndInPlace(part, batch.tris, false, box.lo, box.hi);
                    continue;
                }
                ClearLists(lists);
                batchWriter.Write(batch, frames, position, false, pieceColours.data(), 0, lists);
                bigMeshMaster->AddMesh(part, material, lists, false);
            }
        }
        lists.ReturnToPool();
        // One sound and one grass request per call, however many pieces were added; a call that
        // merely reorders existing containers triggers neither.
        if (made) {
            PlayTileSound(position, 0.2f);
            MaybeAddToGrassQueue(qube);
        }
    }

    while (static_cast<int>(containers.size()) > count) MarkModuleContainerForDeconstruction(*containers.back());
}

}  // namespace Kestrow
