#include "engine/shader.h"

namespace engine {

namespace {
struct Globals {
    std::map<std::string, glm::vec4, std::less<>> vectors;
    std::map<std::string, float, std::less<>> floats;
    std::set<std::string, std::less<>> keywords;
};
Globals& G() {
    static Globals g;
    return g;
}
}  // namespace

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
void Shader::EnableKeyword(std::string_view keyword) { G().keywords.emplace(keyword); }
void Shader::DisableKeyword(std::string_view keyword) {
    auto it = G().keywords.find(keyword);
    if (it != G().keywords.end()) G().keywords.erase(it);
}
bool Shader::IsKeywordEnabled(std::string_view keyword) { return G().keywords.find(keyword) != G().keywords.end(); }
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
    return vectors.find(property) != vectors.end() || floats.find(property) != floats.end();
}
void Material::DisableKeyword(std::string_view keyword) {
    auto it = keywords.find(keyword);
    if (it != keywords.end()) keywords.erase(it);
}

}  // namespace engine
