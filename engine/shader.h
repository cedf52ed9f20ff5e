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

struct Shader {
    static void SetGlobalVector(std::string_view name, const glm::vec4& value);
    static glm::vec4 GetGlobalVector(std::string_view name);  // zero when never set
    static bool HasGlobalVector(std::string_view name);
    static void SetGlobalFloat(std::string_view name, float value);
    static float GetGlobalFloat(std::string_view name);  // zero when never set
    static void EnableKeyword(std::string_view keyword);
    static void DisableKeyword(std::string_view keyword);
    static bool IsKeywordEnabled(std::string_view keyword);

    static void ResetForTests();
};

class Material {
public:
    explicit Material(std::string name = "Material", std::string shader = "") : name(std::move(name)), shader(std::move(shader)) {}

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
    void EnableKeyword(std::string_view keyword) { keywords.emplace(keyword); }
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const { return keywords.find(keyword) != keywords.end(); }

private:
    std::map<std::string, glm::vec4, std::less<>> vectors;
    std::map<std::string, float, std::less<>> floats;
    std::set<std::string, std::less<>> keywords;
};

}  // namespace engine
