/*
 * Holds the process-wide shader values and keywords in one static object, the table of property
 * ids in another, and the lookups of a material's own properties. Setting a name again replaces
 * its value, and reading an absent name gives a default instead of adding an entry. Global and
 * material values are separate: no lookup here falls back from one to the other.
 */
#include "engine/shader.h"

#include <vector>

namespace engine {

namespace {
// One map per value type, so the same name may hold a vector and a float at once. std::less<> lets
// find take a string_view without building a string.
struct Globals {
    std::map<std::string, glm::vec4, std::less<>> vectors;
    std::map<std::string, float, std::less<>> floats;
    std::set<std::string, std::less<>> keywords;
    std::map<std::string, glm::mat4, std::less<>> matrices;
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures;
};
// Built on the first call, so it is ready even when used during static initialisation elsewhere.
Globals& G() {
    static Globals g;
    return g;
}
// The two members mirror each other: names[id] is the name that byName maps to id. Entries are
// only added, which keeps ids stable.
struct Ids {
    std::map<std::string, int, std::less<>> byName;
    std::vector<std::string> names;
};
Ids& I() {
    static Ids ids;
    return ids;
}
// IdToName returns a reference, so its answer for an unknown id has to outlive the call.
const std::string noName;
}  // namespace

void Shader::SetGlobalMatrix(std::string_view name, const glm::mat4& value) { G().matrices[std::string(name)] = value; }
glm::mat4 Shader::GetGlobalMatrix(std::string_view name) {
    auto it = G().matrices.find(name);
    return it == G().matrices.end() ? glm::mat4(1.0f) : it->second;
}
bool Shader::HasGlobalMatrix(std::string_view name) { return G().matrices.find(name) != G().matrices.end(); }
void Shader::SetGlobalTexture(std::string_view name, std::shared_ptr<Texture> texture) {
    // The map shares ownership, keeping the texture alive until the entry is replaced or the
    // globals are reset.
    G().textures[std::string(name)] = std::move(texture);
}
std::shared_ptr<Texture> Shader::GetGlobalTexture(std::string_view name) {
    auto it = G().textures.find(name);
    return it == G().textures.end() ? nullptr : it->second;
}
bool Shader::HasGlobalFloat(std::string_view name) { return G().floats.find(name) != G().floats.end(); }

int Shader::PropertyToID(std::string_view name) {
    Ids& ids = I();
    auto it = ids.byName.find(name);
    if (it != ids.byName.end()) return it->second;
    // The next free index is the id: the first name gets 0, the second 1.
    const int id = static_cast<int>(ids.names.size());
    ids.names.emplace_back(name);
    ids.byName.emplace(std::string(name), id);
    return id;
}
const std::string& Shader::IdToName(int id) {
    const Ids& ids = I();
    if (id < 0 || id >= static_cast<int>(ids.names.size())) return noName;
    // Refers into the vector, so a later PropertyToID that adds a name may invalidate it; copy the
    // string to keep it.
    return ids.names[static_cast<size_t>(id)];
}

void Shader::SetGlobalVector(std::string_view name, const glm::vec4& value) { G().vectors[std::string(name)] = value; }
glm::vec4 Shader::GetGlobalVector(std::string_view name) {
    auto it = G().vectors.find(name);
    return it == G().vectors.end() ? glm::vec4(0.0f) : it->second;
}
bool Shader::HasGlobalVector(std::string_view name) { return G().vectors.find(name) != G().vectors.end(); }
void Shader::SetGlobalFloat(std::string_view name, float value) { G().floats[std::string(name)] = value; }
float Shader::GetGlobalFloat(std::string_view name) {
    auto it = G().floats.find(name);
    return it == G().floats.end() ? 0.0f : it->second;
}
// Keywords form a set, not a count: one DisableKeyword undoes any number of enables.
void Shader::EnableKeyword(std::string_view keyword) { G().keywords.emplace(keyword); }
void Shader::DisableKeyword(std::string_view keyword) {
    auto it = G().keywords.find(keyword);
    if (it != G().keywords.end()) G().keywords.erase(it);
}
bool Shader::IsKeywordEnabled(std::string_view keyword) { return G().keywords.find(keyword) != G().keywords.end(); }
// Also releases the globals' hold on their textures. Materials are not touched.
void Shader::ResetForTests() { G() = Globals{}; }

glm::vec4 Material::GetVector(std::string_view property) const {
    auto it = vectors.find(property);
    return it == vectors.end() ? glm::vec4(0.0f) : it->second;
}
float Material::GetFloat(std::string_view property) const {
    auto it = floats.find(property);
    return it == floats.end() ? 0.0f : it->second;
}
bool Material::HasProperty(std::string_view property) const {
    // Keywords do not count as properties.
    return vectors.find(property) != vectors.end() || floats.find(property) != floats.end() ||
           matrices.find(property) != matrices.end() || textures.find(property) != textures.end();
}
// Points at the stored matrix, so a later SetMatrix on the same property shows through it. It must
// not outlive the material.
const glm::mat4* Material::FindMatrix(std::string_view property) const {
    auto it = matrices.find(property);
    return it == matrices.end() ? nullptr : &it->second;
}
std::shared_ptr<Texture> Material::GetTexture(std::string_view property) const {
    auto it = textures.find(property);
    // A stored null texture looks the same as an absent one here; HasTexture tells them apart.
    return it == textures.end() ? nullptr : it->second;
}
void Material::DisableKeyword(std::string_view keyword) {
    auto it = keywords.find(keyword);
    if (it != keywords.end()) keywords.erase(it);
}

}  // namespace engine
