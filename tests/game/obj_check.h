#pragma once
// Exporting a built town as the side menu's button does, and reading the OBJ file back: a strict
// check of our own (line forms, number forms, every index pointing at a line written before it)
// and, where Debian's assimp-utils is installed, an independent reader's summary of the file.
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "export/obj_exporter.h"
#include "program_run.h"

namespace Kestrow::GameTest {

struct ObjSummary {
    int v = 0, vt = 0, vn = 0, faces = 0;
    std::vector<std::string> groups;  // in file order
    std::vector<int> groupFaces;      // the faces of each group
    std::vector<float> xs, ys, zs;    // every position
    std::string problem;              // the first line that breaks the rules; empty when none
};

// "12.345680": an optional minus, digits, a point and exactly six digits; never "-0.000000".
inline bool IsObjNumber(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && s[i] == '-') i++;
    const size_t intStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i == intStart || i >= s.size() || s[i] != '.') return false;
    if (s.size() - i - 1 != 6) return false;
    for (size_t k = i + 1; k < s.size(); k++) {
        if (s[k] < '0' || s[k] > '9') return false;
    }
    return s != "-0.000000";
}

inline ObjSummary CheckObj(const std::string& text) {
    ObjSummary out;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    const auto fail = [&](const std::string& why) {
        if (out.problem.empty()) out.problem = "line " + std::to_string(lineNumber) + " (" + line + "): " + why;
    };
    while (std::getline(in, line)) {
        lineNumber++;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        std::vector<std::string> rest;
        for (std::string w; words >> w;) rest.push_back(w);
        if (kind == "v" || kind == "vn" || kind == "vt") {
            const size_t want = kind == "vt" ? 2 : 3;
            if (rest.size() != want) fail("wrong count of numbers");
            for (const std::string& n : rest) {
                if (!IsObjNumber(n)) fail("number not in the fixed form");
            }
            if (kind == "v" && rest.size() == 3) {
                out.xs.push_back(std::stof(rest[0]));
                out.ys.push_back(std::stof(rest[1]));
                out.zs.push_back(std::stof(rest[2]));
            }
            (kind == "v" ? out.v : kind == "vt" ? out.vt : out.vn)++;
        } else if (kind == "f") {
            out.faces++;
            if (!out.groupFaces.empty()) out.groupFaces.back()++;
            if (rest.size() != 3) fail("a face needs three corners");
            for (const std::string& corner : rest) {
                std::array<long, 3> idx{0, 0, 0};
                int parts = 0;
                std::istringstream c(corner);
                for (std::string p; std::getline(c, p, '/') && parts < 3; parts++) idx[parts] = std::stol(p);
                const int limits[3] = {out.v, out.vt, out.vn};
                if (parts < 2) fail("a corner needs a texture index");
                for (int k = 0; k < parts; k++) {
                    if (idx[k] < 1 || idx[k] > limits[k]) fail("index " + std::to_string(idx[k]) + " out of range");
                }
            }
        } else if (kind == "g") {
            out.groups.push_back(rest.empty() ? std::string() : rest[0]);
            out.groupFaces.push_back(0);
        } else if (kind != "usemtl" && kind != "mtllib") {
            fail("unknown line");
        }
    }
    return out;
}

// The triangles of an OBJ file as an importer sees them: for each group, three corners a face,
// each with its position, texture coordinate and normal (the face's own where the file gives none).
struct ImportedGroup {
    std::string name;
    std::vector<glm::vec3> positions, normals;
    std::vector<glm::vec2> uvs;
};
inline std::vector<ImportedGroup> ImportObj(const std::string& text) {
    std::vector<glm::vec3> v, vn;
    std::vector<glm::vec2> vt;
    std::vector<ImportedGroup> groups;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v" || kind == "vn") {
            glm::vec3 p(0.0f);
            words >> p.x >> p.y >> p.z;
            (kind == "v" ? v : vn).push_back(p);
        } else if (kind == "vt") {
            glm::vec2 t(0.0f);
            words >> t.x >> t.y;
            vt.push_back(t);
        } else if (kind == "g") {
            groups.push_back(ImportedGroup{});
            words >> groups.back().name;
        } else if (kind == "f" && !groups.empty()) {
            ImportedGroup& g = groups.back();
            glm::vec3 p[3], n[3];
            glm::vec2 t[3];
            bool normals = true, valid = true;
            for (int k = 0; k < 3; k++) {
                std::string corner;
                words >> corner;
                long idx[3] = {0, 0, 0};
                int parts = 0;
                std::istringstream c(corner);
                for (std::string part; std::getline(c, part, '/') && parts < 3; parts++) idx[parts] = std::stol(part);
                valid = valid && idx[0] >= 1 && idx[0] <= static_cast<long>(v.size()) && idx[1] >= 1 &&
                        idx[1] <= static_cast<long>(vt.size());
                normals = normals && parts == 3 && idx[2] >= 1 && idx[2] <= static_cast<long>(vn.size());
                if (!valid) break;
                p[k] = v[idx[0] - 1];
                t[k] = vt[idx[1] - 1];
                if (normals) n[k] = vn[idx[2] - 1];
            }
            if (!valid) continue;
            const glm::vec3 cross = glm::cross(p[1] - p[0], p[2] - p[0]);
            const glm::vec3 face = glm::length(cross) > 0.0f ? glm::normalize(cross) : glm::vec3(0.0f, 1.0f, 0.0f);
            for (int k = 0; k < 3; k++) {
                g.positions.push_back(p[k]);
                g.uvs.push_back(t[k]);
                g.normals.push_back(normals ? n[k] : face);
            }
        }
    }
    return groups;
}

struct ToolRun {
    bool ran = false;  // the tool is there and was started
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

inline ToolRun RunTool(const std::string& command) {
    ToolRun r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.ran = r.exitCode != 127;
    return r;
}

inline bool AssimpInstalled() { return RunTool("command -v assimp").exitCode == 0; }

// The number after "label" on a line of assimp's summary ("Meshes:  12"); -1 when missing.
inline int AssimpCount(const std::string& output, const std::string& label) {
    const size_t at = output.find(label);
    if (at == std::string::npos) return -1;
    size_t i = at + label.size();
    while (i < output.size() && (output[i] == ' ' || output[i] == '\t')) i++;
    int n = 0;
    bool any = false;
    for (; i < output.size() && output[i] >= '0' && output[i] <= '9'; i++) {
        n = n * 10 + (output[i] - '0');
        any = true;
    }
    return any ? n : -1;
}

// The meshes of assimp's summary ("    3 (Sand): [1008 / 0 / 336 | triangle]"), in its order.
struct AssimpMesh {
    std::string name;
    long vertices = 0, faces = 0;
    bool operator==(const AssimpMesh&) const = default;
};
inline void PrintTo(const AssimpMesh& m, std::ostream* os) { *os << m.name << " " << m.vertices << "/" << m.faces; }
inline std::vector<AssimpMesh> AssimpMeshes(const std::string& output) {
    std::vector<AssimpMesh> meshes;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.find(" ("), close = line.find("): [");
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        AssimpMesh m;
        m.name = line.substr(open + 2, close - open - 2);
        long bones = 0;
        if (std::sscanf(line.c_str() + close + 4, "%ld / %ld / %ld", &m.vertices, &bones, &m.faces) == 3)
            meshes.push_back(m);
    }
    return meshes;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the side menu's export button does: settle the folder, name a new file, write it. The
// path written, or empty (with a failure) when the export did not complete.
inline std::string ExportThroughTheChooser(ProgramRun& run) {
    Ui::ObjExporter* exporter = run.game().objExporter;
    if (!exporter) {
        ADD_FAILURE() << "no exporter";
        return std::string();
    }
    exporter->Export();
    std::string error;
    const std::string path = exporter->ChooseObjPath(&error);
    if (path.empty() || !exporter->Action(path, &error)) {
        ADD_FAILURE() << "the export failed: " << error;
        return std::string();
    }
    return path;
}

}  // namespace Kestrow::GameTest
