#pragma once
// Global shader properties and keywords, and materials with their own properties. The renderer reads
// them when it draws; headless they are plain state that tests can check.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

namespace engine {

class Texture;  // the renderer's textures; held here by reference only

struct Shader {
    static void SetGlobalVector(std::string_view name, const glm::vec4& value);
    static glm::vec4 GetGlobalVector(std::string_view name);  // zero when never set
    static bool HasGlobalVector(std::string_view name);
    static void SetGlobalFloat(std::string_view name, float value);
    static float GetGlobalFloat(std::string_view name);  // zero when never set
    static void EnableKeyword(std::string_view keyword);
    static void DisableKeyword(std::string_view keyword);
    static bool IsKeywordEnabled(std::string_view keyword);
    static void SetGlobalMatrix(std::string_view name, const glm::mat4& value);
    static glm::mat4 GetGlobalMatrix(std::string_view name);  // identity when never set
    static bool HasGlobalMatrix(std::string_view name);
    static void SetGlobalTexture(std::string_view name, std::shared_ptr<Texture> texture);
    static std::shared_ptr<Texture> GetGlobalTexture(std::string_view name);  // empty when never set
    static bool HasGlobalFloat(std::string_view name);

    // Process-wide ids of property names: the same name always gives the same id.
    static int PropertyToID(std::string_view name);
    static const std::string& IdToName(int id);  // empty for an unknown id
    static void SetGlobalVector(int id, const glm::vec4& value) { SetGlobalVector(IdToName(id), value); }
    static glm::vec4 GetGlobalVector(int id) { return GetGlobalVector(IdToName(id)); }

    static void ResetForTests();  // the values; ids stay valid
};

class Material {
public:
    explicit Material(std::string name = "Material", std::string shader = "")
        : name(std::move(name)), shader(std::move(shader)) {}

    std::string name;
    std::string shader;  // the name of the program the renderer draws it with
    int renderQueue = 2000;

    void SetVector(std::string_view property, const glm::vec4& value) { vectors[std::string(property)] = value; }
    glm::vec4 GetVector(std::string_view property) const;
    void SetColor(std::string_view property, const glm::vec4& rgba) { SetVector(property, rgba); }
    glm::vec4 GetColor(std::string_view property) const { return GetVector(property); }
    void SetFloat(std::string_view property, float value) { floats[std::string(property)] = value; }
    float GetFloat(std::string_view property) const;
    bool HasProperty(std::string_view property) const;
    bool HasVector(std::string_view property) const { return vectors.find(property) != vectors.end(); }
    bool HasFloat(std::string_view property) const { return floats.find(property) != floats.end(); }
    void SetMatrix(std::string_view property, const glm::mat4& value) { matrices[std::string(property)] = value; }
    const glm::mat4* FindMatrix(std::string_view property) const;
    void SetTexture(std::string_view property, std::shared_ptr<Texture> texture) {
        textures[std::string(property)] = std::move(texture);
    }
    std::shared_ptr<Texture> GetTexture(std::string_view property) const;
    bool HasTexture(std::string_view property) const { return textures.find(property) != textures.end(); }
    const std::set<std::string, std::less<>>& enabledKeywords() const { return keywords; }
    void EnableKeyword(std::string_view keyword) { keywords.emplace(keyword); }
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const { return keywords.find(keyword) != keywords.end(); }

private:
    std::map<std::string, glm::vec4, std::less<>> vectors;
    std::map<std::string, float, std::less<>> floats;
    std::set<std::string, std::less<>> keywords;
    std::map<std::string, glm::mat4, std::less<>> matrices;
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures;
};

}  // namespace engine
