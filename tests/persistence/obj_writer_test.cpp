// The OBJ text of the built world: number formats, the exact text of an empty build and of a small
// one, which repeated values share a line, which triangles are left out, and the offsets of the
// sand and water indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "persistence/obj_writer.h"

namespace Kestrow {
namespace {

using Veln::Utils::ByteFloat2;

constexpr const char* kHeader = "# Behold, a Quenmark from Vorlenby\n\nmtllib Hamlo.mtl\n";

struct Lists {
    std::vector<glm::vec3> verts, normals;
    std::vector<glm::vec4> tangents;
    std::vector<glm::vec2> uvs;
    std::vector<int32_t> tris;

    ObjWriter::Mesh View() const { return {verts, normals, tangents, uvs, tris, {}}; }
};

// One triangle per call, each corner its own vertex: position, uv, normal (0, 1, 0), tangent w.
void Triangle(Lists& l, glm::vec3 a, glm::vec3 b, glm::vec3 c, float w = 1.0f, glm::vec2 uv = glm::vec2(0.5f)) {
    for (const glm::vec3& p : {a, b, c}) {
        l.tris.push_back(static_cast<int32_t>(l.verts.size()));
        l.verts.push_back(p);
        l.uvs.push_back(uv);
        l.normals.push_back(glm::vec3(0.0f, 1.0f, 0.0f));
        l.tangents.push_back(glm::vec4(1.0f, 0.0f, 0.0f, w));
    }
}

int CountLines(const std::string& text, const std::string& prefix) {
    int n = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (text.compare(at, prefix.size(), prefix) == 0) n++;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return n;
}

void Start(ObjWriter& w, glm::vec3 offset = glm::vec3(0.0f)) { w.Begin("Hamlo.mtl", offset); }

TEST(ObjNumbers, RoundToSevenDigitsThenHalfUpToSixDecimals) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {12.3456789f, "12.345680"},
        {0.1f, "0.100000"},
        {-1e-7f, "0.000000"},
        {0.0000005f, "0.000001"},
        {1e7f, "10000000.000000"},
        {0.0f, "0.000000"},
        {-0.0f, "0.000000"},
        {-2.5f, "-2.500000"},
        {-0.0000006f, "-0.000001"},
        {-0.0000004f, "0.000000"},
        {123456789.0f, "123456800.000000"},
        {1e20f, "100000000000000000000.000000"},
        {0.9999996f, "1.000000"},
        {1.5e-9f, "0.000000"},
        {nan, "0.000000"},
        {-std::numeric_limits<float>::infinity(), "0.000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(ObjWriter::FormatNumber(c.value), c.text) << c.value;
}

// The rule written the slow way: the standard library's seven significant digits, then half up on
// the digit after the sixth decimal.
std::string ReferenceNumber(float value) {
    if (!std::isfinite(value)) return "0.000000";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 6);
    std::string sci(buf, r.ptr);
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    std::string digits = sci.substr(0, 1) + sci.substr(2, 6);
    const int exponent = std::stoi(sci.substr(9));
    // digits * 10^(exponent - 6): the decimal point sits after exponent + 1 digits.
    const int point = exponent + 1;
    std::string whole, fraction;
    if (point <= 0) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= 7) {
        whole = digits + std::string(static_cast<size_t>(point - 7), '0');
    } else {
        whole = digits.substr(0, static_cast<size_t>(point));
        fraction = digits.substr(static_cast<size_t>(point));
    }
    const bool up = fraction.size() > 6 && fraction[6] >= '5';
    fraction.resize(6, '0');
    std::string all = whole + fraction;
    if (up) {
        size_t i = all.size();
        while (i > 0 && all[i - 1] == '9') all[--i] = '0';
        if (i == 0) all.insert(all.begin(), '1');
        else all[i - 1]++;
    }
    std::string out = all.substr(0, all.size() - 6) + "." + all.substr(all.size() - 6);
    const size_t lead = out.find_first_not_of('0');
    if (lead != std::string::npos && out[lead] == '.') out.erase(0, lead - 1);
    else if (lead != std::string::npos) out.erase(0, lead);
    const bool zero = out.find_first_not_of("0.") == std::string::npos;
    return negative && !zero ? "-" + out : out;
}

// The fast formatter against the slow rule: random values of every magnitude that matters, and
// every float near the places where the digits or the rounding change.
TEST(ObjNumbers, AgreeWithTheRuleWrittenTheSlowWay) {
    std::vector<float> values;
    uint32_t state = 12345;
    for (int i = 0; i < 300000; i++) {
        state = state * 1664525u + 1013904223u;
        // Exponents from 2^-30 to 2^40, either sign.
        const uint32_t exponent = 97 + (state >> 8) % 70;
        state = state * 1664525u + 1013904223u;
        values.push_back(std::bit_cast<float>((state & 0x807FFFFFu) | (exponent << 23)));
    }
    for (const double centre : {1e-8, 1e-7, 5e-7, 1e-6,  1.5e-6, 5e-6, 1e-5, 1e-4, 1e-3, 0.01, 0.1,
                                0.5,  1.0,  10.0, 100.0, 1000.0, 1e4,  1e5,  1e6,  1e7,  1e8}) {
        for (const double sign : {1.0, -1.0}) {
            const float c = static_cast<float>(sign * centre);
            float below = c, above = c;
            for (int i = 0; i < 2000; i++) {
                values.push_back(below);
                values.push_back(above);
                below = std::nextafter(below, -INFINITY);
                above = std::nextafter(above, INFINITY);
            }
        }
    }
    int mismatches = 0;
    for (const float v : values) {
        const std::string fast = ObjWriter::FormatNumber(v), slow = ReferenceNumber(v);
        if (fast != slow && ++mismatches <= 10) ADD_FAILURE() << std::hexfloat << v << ": " << fast << " vs " << slow;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ObjText, AnEmptyBuildIsTheHeaderAndTheWaterGroup) {
    ObjWriter w;
    Start(w, glm::vec3(3.0f, 0.0f, -2.0f));
    w.BeginGroup();
    w.EndGroup("House");
    w.AddSand({}, {}, ByteFloat2(0.625f, 0.25f), ByteFloat2(0.125f, 0.125f));
    w.AddWater({}, ByteFloat2(0.625f, 0.25f), ByteFloat2(0.125f, 0.125f));
    w.BeginBirds();
    w.EndBirds();
    w.Finish();
    EXPECT_EQ(w.Text(), "# Behold, a Quenmark from Vorlenby\n\nmtllib Hamlo.mtl\ng Water\nusemtl Hamlo\n\n");
}

// A module triangle, a sand quad whose second half of triangles is its back, and one water
// triangle, written in full: the sand and water indices start after the group's.
TEST(ObjText, SandAndWaterIndicesFollowTheLinesBeforeThem) {
    ObjWriter w;
    Start(w, glm::vec3(-1.0f, 0.0f, 0.0f));
    Lists house;
    Triangle(house, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, 1.0f, glm::vec2(0.25f, 1.25f));
    w.BeginGroup();
    w.AddModuleMesh(house.View());
    w.EndGroup("House");

    const std::vector<glm::vec3> sand = {{0, 0, 0}, {1, 0.5f, 0}, {1, 0, 1}, {0, 0, 1}};
    const std::vector<int32_t> sandTris = {0, 1, 2, 0, 2, 3, 2, 1, 0, 3, 2, 0};
    w.AddSand(sand, sandTris, ByteFloat2(0.625f, 0.25f), ByteFloat2(0.125f, 0.125f));

    Lists water;
    water.verts = {{5, 0, 5}, {6, 0, 5}, {5, 0, 6}};
    water.uvs = {{1, 0}, {0, 0}, {1, 0}};
    water.tris = {0, 2, 1};
    w.AddWater(water.View(), ByteFloat2(0.625f, 0.25f), ByteFloat2(0.125f, 0.125f));
    w.BeginBirds();
    w.EndBirds();
    w.Finish();

    const std::string expected =
        std::string(kHeader) +
        "g House\nusemtl Hamlo\n"
        "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\nv 0.000000 1.000000 0.000000\n"
        "vt 0.250000 0.250000\n"
        "vn 0.000000 1.000000 0.000000\n"
        "f 1/1/1 2/1/1 3/1/1\n"
        "g Sand\nusemtl Hamlo\n"
        "v -1.000000 0.000000 0.000000\nv 0.000000 0.500000 0.000000\n"
        "v 0.000000 0.000000 1.000000\nv -1.000000 0.000000 1.000000\n"
        "vt 0.156250 0.062500\nvt 0.156250 0.125000\nvt 0.156250 0.062500\nvt 0.156250 0.062500\n"
        "f 4/2 5/3 6/4\nf 4/2 6/4 7/5\n"
        "g Water\nusemtl Hamlo\n"
        "v 4.000000 0.000000 5.000000\nv 5.000000 0.000000 5.000000\nv 4.000000 0.000000 6.000000\n"
        "vt 0.154297 0.062500\nvt 0.154297 0.093750\nvt 0.154297 0.062500\n"
        "f 8/6 10/8 9/7\n"
        "\n";
    EXPECT_EQ(w.Text(), expected);
    EXPECT_EQ(w.vertexCount(), 10);
    EXPECT_EQ(w.uvCount(), 8);
}

// Module corners share a vertex when 256 p rounds (half to even) to the same integers; the first
// position met is the one written.
TEST(ObjText, ModuleCornersCloserThanAboutA256thShareOneVertex) {
    const struct {
        float a, b;
        bool shared;
    } cases[] = {
        {0.0f, 0.001f, true},                   // the same 1/256 step
        {0.0f, 0.5f / 256.0f, true},            // a tie goes to the even step, 0
        {1.0f / 256.0f, 1.5f / 256.0f, false},  // 1 and a tie going to 2
        {1.5f / 256.0f, 2.0f / 256.0f, true},
        {0.0f, 0.01f, false},
        {-0.001f, 0.001f, true},
    };
    for (const auto& c : cases) {
        ObjWriter w;
        Start(w);
        Lists l;
        Triangle(l, {c.a, 0, 0}, {5, 0, 0}, {0, 0, 5});
        Triangle(l, {c.b, 0, 0}, {0, 0, 5}, {5, 0, 5});
        w.BeginGroup();
        w.AddModuleMesh(l.View());
        w.EndGroup("House");
        EXPECT_EQ(w.vertexCount(), c.shared ? 4 : 5) << c.a << " and " << c.b;
        EXPECT_NE(w.Text().find("v " + ObjWriter::FormatNumber(c.a) + " "), std::string::npos);
    }
}

// The key dictionary is per group: the same corner in two groups is written in each.
TEST(ObjText, GroupsKeepTheirOwnCornersButShareUvsAndNormals) {
    ObjWriter w;
    Start(w);
    Lists l;
    Triangle(l, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    for (const char* name : {"House", "Ground"}) {
        w.BeginGroup();
        w.AddModuleMesh(l.View());
        w.EndGroup(name);
    }
    EXPECT_EQ(w.vertexCount(), 6);
    EXPECT_EQ(w.uvCount(), 1);
    EXPECT_EQ(w.normalCount(), 1);
    EXPECT_NE(w.Text().find("g Ground\nusemtl Hamlo\nv "), std::string::npos);
    EXPECT_NE(w.Text().find("f 4/1/1 5/1/1 6/1/1\n"), std::string::npos);
}

TEST(ObjText, BackFacesFreedTrianglesAndEmptyGroupsAreLeftOut) {
    ObjWriter w;
    Start(w);
    Lists l;
    Triangle(l, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0f);  // a back face: tangent w 0
    l.tris.insert(l.tris.end(), {1, 1, 1});              // a freed triangle
    w.BeginGroup();
    w.AddModuleMesh(l.View());
    w.EndGroup("Fence");
    EXPECT_EQ(w.Text().find("g Fence"), std::string::npos);
    EXPECT_EQ(w.vertexCount(), 0);

    // Without tangents nothing is a back face.
    l.tangents.clear();
    w.BeginGroup();
    w.AddModuleMesh(l.View());
    w.EndGroup("Fence");
    EXPECT_EQ(CountLines(w.Text(), "f "), 1);
}

TEST(ObjText, TextureVIsItsFractionExceptOnTheSand) {
    const struct {
        float v;
        const char* written;
    } cases[] = {
        {1.25f, "0.250000"}, {-0.25f, "-0.250000"}, {-1.75f, "-0.750000"}, {2.0f, "0.000000"}, {0.5f, "0.500000"}};
    for (const auto& c : cases) {
        ObjWriter w;
        Start(w);
        Lists l;
        Triangle(l, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.0f, glm::vec2(0.125f, c.v));
        w.BeginGroup();
        w.AddModuleMesh(l.View());
        w.AddPropMesh(l.View(), glm::mat4(1.0f), false);
        w.EndGroup("House");
        EXPECT_NE(w.Text().find(std::string("vt 0.125000 ") + c.written + "\n"), std::string::npos) << c.v;
        EXPECT_EQ(w.uvCount(), 1);
    }
    // The sand writes v as computed: 0.25 (a.y + 4 s.y y), above 1 for a high vertex.
    ObjWriter w;
    Start(w);
    const std::vector<glm::vec3> high = {{0, 10, 0}, {1, 10, 0}, {0, 10, 1}};
    const std::vector<int32_t> tris = {0, 1, 2, 0, 2, 1};
    w.AddSand(high, tris, ByteFloat2(0.5f, 0.25f), ByteFloat2(0.125f, 0.125f));
    EXPECT_NE(w.Text().find("vt 0.125000 1.312500\n"), std::string::npos);
    EXPECT_EQ(CountLines(w.Text(), "f "), 1);
}

// Prop positions share a line only when exactly equal after placing, and only within one mesh.
// Normals are turned with the part (not normalised); positions also move by the offset.
TEST(ObjText, PropPartsArePlacedAndShareOnlyExactPositionsWithinAMesh) {
    ObjWriter w;
    Start(w, glm::vec3(0.0f, 0.0f, -10.0f));
    Lists l;
    Triangle(l, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Triangle(l, {0, 0, 0}, {0, 1, 0}, {0.001f, 0, 0});
    const glm::mat4 place = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, 10)), glm::vec3(2.0f));
    w.BeginGroup();
    w.AddPropMesh(l.View(), place, false);
    w.AddPropMesh(l.View(), place, false);
    w.EndGroup("Props");
    EXPECT_EQ(w.vertexCount(), 8);
    EXPECT_NE(w.Text().find("v 2.000000 0.000000 0.000000\n"), std::string::npos);
    EXPECT_NE(w.Text().find("v 2.002000 0.000000 0.000000\n"), std::string::npos);
    EXPECT_NE(w.Text().find("vn 0.000000 2.000000 0.000000\n"), std::string::npos);
    EXPECT_NE(w.Text().find("f 5/1/1 6/1/1 7/1/1\nf 5/1/1 7/1/1 8/1/1\n"), std::string::npos);
}

// A two-sided fence part lists its triangles twice; with the fence rule the repeats go.
TEST(ObjText, FenceRuleWritesARepeatedSecondHalfOnce) {
    Lists l;
    Triangle(l, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Triangle(l, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    const std::vector<int32_t> front = l.tris;
    const struct {
        std::vector<int32_t> tris;
        bool fence;
        int faces;
    } cases[] = {
        {{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}, true, 2},
        {{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}, false, 4},
        {{0, 1, 2, 3, 4, 5, 0, 1, 2, 5, 4, 3}, true, 3},  // only the first pair repeats
        {{0, 1, 2, 3, 4, 5}, true, 2},                    // halves differ
        {{0, 1, 2}, true, 1},                             // too short to halve
    };
    for (const auto& c : cases) {
        Lists m = l;
        m.tris = c.tris;
        ObjWriter w;
        Start(w);
        w.BeginGroup();
        w.AddPropMesh(m.View(), glm::mat4(1.0f), c.fence);
        w.EndGroup("Fence");
        EXPECT_EQ(CountLines(w.Text(), "f "), c.faces) << ::testing::PrintToString(c.tris) << " fence " << c.fence;
    }
}

// Birds: the front half of each pose's triangles; a corner past u = 1.5 ends its triangle, the
// lines of the corners before it stay; positions are shared over all birds.
TEST(ObjText, BirdsWriteTheirFrontHalfAndDropMarkedCorners) {
    Lists l;
    Triangle(l, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Triangle(l, {0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    l.uvs[4] = glm::vec2(2.0f, 0.0f);
    Triangle(l, {0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    Triangle(l, {0, 0, 3}, {1, 0, 3}, {0, 1, 3});  // the back half begins at index 6
    l.tris.resize(12);
    ObjWriter w;
    Start(w);
    w.BeginBirds();
    w.AddBird(l.View(), glm::mat4(1.0f));
    w.AddBird(l.View(), glm::mat4(1.0f));
    w.EndBirds();
    w.Finish();
    EXPECT_NE(w.Text().find("g Birds\nusemtl Hamlo\n"), std::string::npos);
    EXPECT_EQ(w.vertexCount(), 4);  // three of the first triangle, one before the marked corner
    EXPECT_EQ(CountLines(w.Text(), "f "), 2);
    EXPECT_EQ(w.Text().find(" 1.000000 0.000000 1.000000\n"), std::string::npos);
    EXPECT_EQ(w.Text().find(" 2.000000\n"), std::string::npos);
}

// Combined meshes of a small town: quads on a grid, neighbouring meshes sharing their edge
// corners (some only within a 256th), texture coordinates and normals from small sets so that
// many are first met late, some back faces, freed and broken triangles, 16-bit and 32-bit index
// lists, and prop parts between them.
struct TownMeshes {
    std::vector<Lists> meshes;
    std::vector<uint16_t> tris16;  // mesh 3's
    Lists prop;

    TownMeshes() {
        uint32_t state = 99;
        const auto next = [&state](uint32_t n) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % n;
        };
        for (int m = 0; m < 6; m++) {
            Lists l;
            for (int q = 0; q < 40; q++) {
                const float x = static_cast<float>(m * 4 + q % 5), z = static_cast<float>(q / 5);
                const float jitter = next(3) == 0 ? 0.001f : 0.0f;
                const glm::vec3 a{x + jitter, 0, z}, b{x + 1, 0, z}, c{x + 1, 0.5f, z + 1}, d{x, 0, z + 1};
                const float w = next(9) == 0 ? 0.0f : 1.0f;
                const glm::vec2 uv(0.125f * static_cast<float>(next(5)), 1.0f + 0.25f * static_cast<float>(next(4)));
                const glm::vec3 normal(0.0f, 1.0f, 0.1f * static_cast<float>(next(3)));
                const size_t base = l.verts.size();
                for (const glm::vec3& p : {a, b, c, d}) {
                    l.verts.push_back(p);
                    l.uvs.push_back(uv);
                    l.normals.push_back(normal);
                    l.tangents.push_back(glm::vec4(1.0f, 0.0f, 0.0f, w));
                }
                const int32_t i = static_cast<int32_t>(base);
                l.tris.insert(l.tris.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
                if (next(7) == 0) l.tris.insert(l.tris.end(), {i, i, i});
                if (next(11) == 0) l.tris.insert(l.tris.end(), {i, i + 1, 100000});
            }
            meshes.push_back(l);
        }
        for (const int32_t i : meshes[3].tris) tris16.push_back(static_cast<uint16_t>(std::min(i, 65535)));
        prop = meshes[1];
    }

    ObjWriter::Mesh View(size_t m) const {
        ObjWriter::Mesh v = meshes[m].View();
        if (m == 3) {
            v.tris = {};
            v.tris16 = tris16;
        }
        return v;
    }

    std::string Write(int threads, size_t trianglesPerThread) const {
        ObjWriter w;
        w.SetThreads(threads, trianglesPerThread);
        Start(w, glm::vec3(-3.0f, 0.0f, 1.0f));
        for (const char* group : {"Houses", "Ground"}) {
            w.BeginGroup();
            for (size_t m = 0; m < meshes.size(); m++) {
                w.AddModuleMesh(View(m));
                if (m == 2) w.AddPropMesh(prop.View(), glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0)), false);
            }
            w.EndGroup(group);
        }
        w.AddWater({}, ByteFloat2(0.625f, 0.25f), ByteFloat2(0.125f, 0.125f));
        w.Finish();
        return w.Text();
    }
};

TEST(ObjText, TheTextIsTheSameOnAnyNumberOfThreads) {
    const TownMeshes town;
    const std::string one = town.Write(1, ObjWriter::kTrianglesPerThread);
    // Corners are shared between the meshes, and back faces and broken triangles left out.
    EXPECT_LT(CountLines(one, "v "), 2 * 6 * 4 * 40);
    EXPECT_GT(CountLines(one, "v "), 6 * 40);
    EXPECT_LT(CountLines(one, "f "), 2 * (6 + 1) * 2 * 40);
    for (const int threads : {2, 3, 8}) {
        for (const size_t share : {size_t{1}, size_t{7}, size_t{50}}) {
            EXPECT_TRUE(town.Write(threads, share) == one) << threads << " threads, " << share << " triangles each";
        }
    }
}

TEST(ObjText, AStandAloneMeshIsAGroupWithAnEmptyLine) {
    Lists l;
    Triangle(l, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Triangle(l, {0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    l.tangents[4].w = 0.0f;  // a later corner fails: its whole triangle goes
    l.normals.clear();
    l.uvs.clear();
    ObjWriter w;
    Start(w);
    w.AddMesh("Extra", l.View(), glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0)));
    EXPECT_EQ(w.Text(), std::string(kHeader) +
                            "g Extra\n\n"
                            "v 0.000000 1.000000 0.000000\nv 1.000000 1.000000 0.000000\nv 0.000000 2.000000 0.000000\n"
                            "vt 0.000000 0.000000\nvn 0.000000 1.000000 0.000000\n"
                            "f 1/1/1 2/1/1 3/1/1\n");
}

}  // namespace
}  // namespace Kestrow
