/*
 * Turns shader text into GL programs in two steps: a line scan splits the source into common text
 * and passes, and a later step builds the GLSL of one pass and keyword set when its program is
 * asked for. Parsed assets sit in a process-wide registry beside the include texts, which are
 * looked up when a stage is built and not while parsing, so an include may be added after the
 * shader that names it. Blank lines and #line directives are carried through both steps so that
 * compiler messages point at the original file and line. Finished programs are cached in the asset
 * by pass and keyword string, and are rebuilt when the GPU generation changes.
 */
#include "engine/render/shader_asset.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "engine/render/detail/gpu.h"
#include "engine/render/detail/gpu_program.h"
#include "engine/shader.h"

namespace engine {

namespace {

// The transparent std::less<> lets the maps be searched with a string_view without first building
// a std::string.
struct Registry {
    std::map<std::string, std::shared_ptr<ShaderAsset>, std::less<>> shaders;
    std::map<std::string, std::string, std::less<>> includes;
    std::string includeDirectory;
};
// A function-local static is built on first use, so a shader registered during static
// initialisation elsewhere still finds live maps. Nothing locks the maps after that.
Registry& R() {
    static Registry r;
    return r;
}

// Strips carriage returns as well as blanks, so directives in files with CRLF line ends are
// recognised. The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits on runs of blanks, so "Blend  One   Zero" still gives three words. The words are views
// into s, not copies.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) i++;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r') j++;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The word must end at a blank or at the end of the line, so "#passes" is not taken for "#pass".
// The size test comes first because line[word.size()] would be out of range for an exact match.
bool StartsWithWord(std::string_view line, std::string_view word) {
    if (line.substr(0, word.size()) != word) return false;
    return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t' ||
           line[word.size()] == '\r';
}

// Tests two words for equality without regard to case. The casts to unsigned char are needed
// because std::tolower is undefined for negative values, which bytes above 127 are where char is
// signed.
bool Lower(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Writes out only on a match, so an unknown word leaves the state's former value in place.
// ParseBlend and ParseStencilOp work the same way.
bool ParseCompare(std::string_view w, CompareFunction& out) {
    static const std::pair<const char*, CompareFunction> table[] = {
        {"Never", CompareFunction::Never},     {"Less", CompareFunction::Less},
        {"Equal", CompareFunction::Equal},     {"LEqual", CompareFunction::LEqual},
        {"Greater", CompareFunction::Greater}, {"NotEqual", CompareFunction::NotEqual},
        {"GEqual", CompareFunction::GEqual},   {"Always", CompareFunction::Always}};
    for (const auto& [n, v] : table) {
        if (Lower(w, n)) {
            out = v;
            return true;
        }
    }
    return false;
}

bool ParseBlend(std::string_view w, BlendFactor& out) {
    static const std::pair<const char*, BlendFactor> table[] = {
        {"Zero", BlendFactor::Zero},         {"One", BlendFactor::One},
        {"SrcColor", BlendFactor::SrcColor}, {"OneMinusSrcColor", BlendFactor::OneMinusSrcColor},
        {"SrcAlpha", BlendFactor::SrcAlpha}, {"OneMinusSrcAlpha", BlendFactor::OneMinusSrcAlpha},
        {"DstColor", BlendFactor::DstColor}, {"OneMinusDstColor", BlendFactor::OneMinusDstColor},
        {"DstAlpha", BlendFactor::DstAlpha}, {"OneMinusDstAlpha", BlendFactor::OneMinusDstAlpha}};
    for (const auto& [n, v] : table) {
        if (Lower(w, n)) {
            out = v;
            return true;
        }
    }
    return false;
}

bool ParseStencilOp(std::string_view w, StencilOp& out) {
    static const std::pair<const char*, StencilOp> table[] = {
        {"Keep", StencilOp::Keep},         {"Zero", StencilOp::Zero},        {"Replace", StencilOp::Replace},
        {"IncrSat", StencilOp::IncrSat},   {"DecrSat", StencilOp::DecrSat},  {"Invert", StencilOp::Invert},
        {"IncrWrap", StencilOp::IncrWrap}, {"DecrWrap", StencilOp::DecrWrap}};
    for (const auto& [n, v] : table) {
        if (Lower(w, n)) {
            out = v;
            return true;
        }
    }
    return false;
}

// The whole word has to be consumed: "12x" stops at the x and is refused, as are an empty word, a
// leading plus sign and a number too large for int. For "12x" out already holds 12 when false
// comes back, so callers use it only after true.
bool ParseInt(std::string_view w, int& out) {
    auto r = std::from_chars(w.data(), w.data() + w.size(), out);
    return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

bool ParseFloat(std::string_view w, float& out) {
    auto r = std::from_chars(w.data(), w.data() + w.size(), out);
    return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

// Returns false in all cases, so a caller can store the reason and give up in one expression. With
// a null error the text is dropped.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool ReadFile(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Texts given in memory are tried before the include directory, which lets them stand in for a
// file of the same name.
bool LookupInclude(std::string_view name, std::string& out) {
    auto it = R().includes.find(name);
    if (it != R().includes.end()) {
        out = it->second;
        return true;
    }
    // Without this test the empty directory joined with the name would be a path relative to the
    // working directory.
    if (R().includeDirectory.empty()) return false;
    // Include names are plain file names inside the include directory; anything that could step
    // outside it is refused.
    if (name.empty() || name.find("..") != std::string_view::npos || name.front() == '/' ||
        name.find('\\') != std::string_view::npos) {
        return false;
    }
    return ReadFile(std::filesystem::path(R().includeDirectory) / std::string(name), out);
}

// Expands the includes of one stage. The same object must be used for the common text and then the
// stage text: done carries over, so a file already pulled in by the common part is not repeated in
// the stage.
struct Expander {
    // The position in this list is the number written in #line, so the shader's own file has to be
    // pushed first to become 0.
    std::vector<std::string> files;  // source-string numbers of #line
    std::set<std::string, std::less<>> done;
    std::string* error = nullptr;
    bool ok = true;

    // Copies text to out line by line, replacing an #include with the expanded body. The counter
    // line tracks the position in the file at fileIndex, for error messages and for resuming after
    // an include.
    void Expand(std::string_view text, int fileIndex, int firstLine, std::string& out, int depth) {
        int line = firstLine;
        size_t pos = 0;
        // The ok test also stops the outer levels once a nested include has failed. Since pos may
        // equal the size, text that ends in a newline yields one more empty line.
        while (pos <= text.size() && ok) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view raw = text.substr(pos, end - pos);
            std::string_view t = Trim(raw);
            if (StartsWithWord(t, "#line")) {
                int n = 0;
                const std::vector<std::string_view> w = Words(t);
                if (w.size() >= 2 && ParseInt(w[1], n)) line = n - 1;
                out.append(raw);
                out += '\n';
            } else if (StartsWithWord(t, "#include")) {
                std::string_view arg = Trim(t.substr(8));
                if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') {
                    ok = Fail(error, files[static_cast<size_t>(fileIndex)] + ":" + std::to_string(line) +
                                         ": #include needs a quoted file name");
                    return;
                }
                const std::string name(arg.substr(1, arg.size() - 2));
                if (!done.count(name)) {
                    // Marked before its body is expanded, so files that include each other, or
                    // themselves, come to an end instead of recursing.
                    done.insert(name);
                    std::string body;
                    // The shader text is at depth 0 and a file nested k deep is expanded at depth
                    // k. A chain of 17 files is therefore accepted and the include of an 18th is
                    // refused.
                    if (depth > 16 || !LookupInclude(name, body)) {
                        ok = Fail(error, files[static_cast<size_t>(fileIndex)] + ":" + std::to_string(line) +
                                             ": cannot include \"" + name + "\"");
                        return;
                    }
                    // Taken before push_back, so it is the slot the new name gets: 1 for the first
                    // include, as 0 is the shader itself.
                    const int index = static_cast<int>(files.size());
                    files.push_back(name);
                    out += "#line 1 " + std::to_string(index) + "\n";
                    Expand(body, index, 1, out, depth + 1);
                    out += "#line " + std::to_string(line + 1) + " " + std::to_string(fileIndex) + "\n";
                } else {
                    // A repeated include becomes an empty line, which keeps the following lines on
                    // their numbers.
                    out += "\n";
                }
            } else {
                out.append(raw);
                out += '\n';
            }
            line++;
            if (end >= text.size()) break;
            pos = end + 1;
        }
    }
};

}  // namespace

// ---- RenderState ----

bool RenderState::ParseLine(std::string_view line, std::string* error) {
    // Reads one setting and leaves the others as they were, so several state lines add up and a
    // later line for the same setting wins. A failing line may have changed part of the state
    // already, such as the source factor of a bad Blend; Parse then drops the whole shader.
    const std::vector<std::string_view> w = Words(line);
    // A #state with nothing after it is accepted and changes nothing.
    if (w.empty()) return true;
    const std::string_view key = w[0];
    auto bad = [&](std::string_view why) {
        return Fail(error, "state \"" + std::string(line) + "\": " + std::string(why));
    };
    if (Lower(key, "Cull")) {
        if (w.size() != 2) return bad("Cull takes Off, Back or Front");
        if (Lower(w[1], "Off")) cull = CullMode::Off;
        else if (Lower(w[1], "Back")) cull = CullMode::Back;
        else if (Lower(w[1], "Front")) cull = CullMode::Front;
        else return bad("Cull takes Off, Back or Front");
        return true;
    }
    if (Lower(key, "ZTest")) {
        if (w.size() != 2 || !ParseCompare(w[1], zTest)) return bad("unknown comparison");
        return true;
    }
    if (Lower(key, "ZWrite")) {
        if (w.size() != 2 || !(Lower(w[1], "On") || Lower(w[1], "Off"))) return bad("ZWrite takes On or Off");
        zWrite = Lower(w[1], "On");
        return true;
    }
    if (Lower(key, "Blend")) {
        // Turns off the flag only; the factors keep their values.
        if (w.size() == 2 && Lower(w[1], "Off")) {
            blend = false;
            return true;
        }
        if (w.size() != 3 || !ParseBlend(w[1], blendSrc) || !ParseBlend(w[2], blendDst))
            return bad("unknown blend factors");
        blend = true;
        return true;
    }
    if (Lower(key, "ColorMask")) {
        if (w.size() != 2) return bad("ColorMask takes channels or 0");
        // Zero is accepted only as the whole word, since the letter loop below refuses digits.
        if (w[1] == "0") {
            colorMask = 0;
            return true;
        }
        // Collected apart from colorMask so that a bad letter leaves the old mask. Order and
        // repeats do not matter: "RGB" and "BGR" both give 1 + 2 + 4 = 7.
        uint8_t m = 0;
        for (char c : w[1]) {
            switch (std::toupper(static_cast<unsigned char>(c))) {
            case 'R': m |= 1; break;
            case 'G': m |= 2; break;
            case 'B': m |= 4; break;
            case 'A': m |= 8; break;
            default: return bad("ColorMask takes R, G, B and A");
            }
        }
        colorMask = m;
        return true;
    }
    if (Lower(key, "Offset")) {
        if (w.size() != 3 || !ParseFloat(w[1], offsetFactor) || !ParseFloat(w[2], offsetUnits))
            return bad("Offset takes two numbers");
        return true;
    }
    if (Lower(key, "Stencil")) {
        // The keyword alone enables the test; settings that are not named keep their current
        // values.
        stencil = true;
        for (size_t i = 1; i + 1 < w.size(); i += 2) {
            int n = 0;
            // The parse calls in these conditions store the value themselves, which is why the
            // branches for Comp, Pass, Fail and ZFail are empty. A known name with an unreadable
            // value falls through to the error at the end of the chain.
            if (Lower(w[i], "Ref") && ParseInt(w[i + 1], n)) stencilRef = n;
            else if (Lower(w[i], "ReadMask") && ParseInt(w[i + 1], n)) stencilReadMask = static_cast<uint8_t>(n);
            else if (Lower(w[i], "WriteMask") && ParseInt(w[i + 1], n)) stencilWriteMask = static_cast<uint8_t>(n);
            else if (Lower(w[i], "Comp") && ParseCompare(w[i + 1], stencilComp)) {
            } else if (Lower(w[i], "Pass") && ParseStencilOp(w[i + 1], stencilPass)) {
            } else if (Lower(w[i], "Fail") && ParseStencilOp(w[i + 1], stencilFail)) {
            } else if (Lower(w[i], "ZFail") && ParseStencilOp(w[i + 1], stencilZFail)) {
            } else {
                return bad("unknown stencil setting \"" + std::string(w[i]) + " " + std::string(w[i + 1]) + "\"");
            }
        }
        // The key plus whole pairs makes an odd count. "Stencil Ref 1 Comp" has four words: the
        // loop reads Ref 1, stops before Comp, and the leftover is reported here.
        if (w.size() % 2 == 0) return bad("stencil settings come in pairs");
        return true;
    }
    return bad("unknown state");
}

// ---- ShaderAsset ----

ShaderAsset::~ShaderAsset() = default;

// Walks the source once, with where telling which text a plain line belongs to. Directive lines
// are taken out, and for #keywords and #state an empty line is left in their place so that the
// numbering holds.
std::shared_ptr<ShaderAsset> ShaderAsset::Parse(std::string name, std::string_view source, std::string* error) {
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<ShaderAsset> s(new ShaderAsset());
    s->shaderName = std::move(name);
    enum class Where { Common, PassHead, Vertex, Fragment } where = Where::Common;
    // Lines between #pass and its stages. They are copied into a stage at the moment its directive
    // is met.
    std::string passShared;
    int lineNo = 0;
    int passLine = 0;
    size_t pos = 0;
    // Returning nullptr from Parse through this also frees the half-built asset. A reason given by
    // RenderState gets the shader name and line number put in front of it here.
    auto fail = [&](const std::string& why) {
        if (error) *error = s->shaderName + ":" + std::to_string(lineNo) + ": " + why;
        return nullptr;
    };
    // A stage counts as present once its directive has been seen, even with no lines after it,
    // because the #line header already makes its string non-empty. Before the first pass there is
    // nothing to check.
    auto finishPass = [&]() -> bool {
        if (s->passes.empty()) return true;
        ShaderPass& p = s->passes.back();
        return !p.vertex.empty() && !p.fragment.empty();
    };
    while (pos <= source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string_view::npos) end = source.size();
        std::string_view raw = source.substr(pos, end - pos);
        std::string_view t = Trim(raw);
        lineNo++;
        if (StartsWithWord(t, "#keywords")) {
            if (where != Where::Common) return fail("#keywords belongs before the first #pass");
            // The 9 skips "#keywords" itself. A keyword declared twice is kept once, at its first
            // position, which fixes its place in variant keys.
            for (std::string_view k : Words(t.substr(9))) {
                if (std::find(s->declaredKeywords.begin(), s->declaredKeywords.end(), k) == s->declaredKeywords.end()) {
                    s->declaredKeywords.emplace_back(k);
                }
            }
            s->common += '\n';
        } else if (StartsWithWord(t, "#pass")) {
            if (!finishPass()) return fail("the previous pass lacks a #vertex or #fragment stage");
            const std::vector<std::string_view> w = Words(t);
            if (w.size() != 2) return fail("#pass takes one tag name");
            ShaderPass p;
            p.tag = std::string(w[1]);
            s->passes.push_back(std::move(p));
            passShared.clear();
            passLine = lineNo;
            where = Where::PassHead;
        } else if (StartsWithWord(t, "#state")) {
            if (where == Where::Common) return fail("#state belongs to a pass");
            std::string why;
            if (!s->passes.back().state.ParseLine(t.substr(6), &why)) return fail(why);
            passShared += '\n';
        } else if (StartsWithWord(t, "#vertex") || StartsWithWord(t, "#fragment")) {
            if (where == Where::Common) return fail("a stage belongs to a pass");
            const bool vertex = StartsWithWord(t, "#vertex");
            ShaderPass& p = s->passes.back();
            std::string& target = vertex ? p.vertex : p.fragment;
            if (!target.empty())
                return fail(std::string("the pass has two ") + (vertex ? "#vertex" : "#fragment") + " stages");
            // The pass's shared lines, then the stage, each numbered as in the file.
            target = "#line " + std::to_string(passLine + 1) + " 0\n" + passShared + "#line " +
                     std::to_string(lineNo + 1) + " 0\n";
            (vertex ? p.vertexLine : p.fragmentLine) = lineNo + 1;
            where = vertex ? Where::Vertex : Where::Fragment;
        } else {
            // Takes the untrimmed line. Other preprocessor lines, such as #include, #define and
            // #if, also end up here and are left for StageSource and the GLSL compiler.
            std::string lineText(raw);
            lineText += '\n';
            switch (where) {
            case Where::Common: s->common += lineText; break;
            case Where::PassHead: passShared += lineText; break;
            case Where::Vertex: s->passes.back().vertex += lineText; break;
            case Where::Fragment: s->passes.back().fragment += lineText; break;
            }
        }
        if (end >= source.size()) break;
        pos = end + 1;
    }
    if (s->passes.empty()) return fail("the shader has no #pass");
    // The earlier check runs when a new #pass begins, so the final pass has to be checked after
    // the loop.
    if (!finishPass()) return fail("the last pass lacks a #vertex or #fragment stage");
    return s;
}

// A null shader is ignored. A shader replaced under the same name stays alive for as long as
// someone still holds a pointer to it.
void ShaderAsset::Register(std::shared_ptr<ShaderAsset> shader) {
    if (!shader) return;
    const std::string n = shader->name();
    R().shaders[n] = std::move(shader);
}

std::shared_ptr<ShaderAsset> ShaderAsset::Find(std::string_view name) {
    auto it = R().shaders.find(name);
    return it == R().shaders.end() ? nullptr : it->second;
}

void ShaderAsset::SetIncludeDirectory(std::string directory) { R().includeDirectory = std::move(directory); }

// Changes later expansions only; programs that are already compiled stay in their variants as they
// are.
void ShaderAsset::AddInclude(std::string name, std::string source) {
    R().includes[std::move(name)] = std::move(source);
}

// The directory becomes the include directory even if no shader in it loads. A missing directory
// is logged and leaves the former one in place.
int ShaderAsset::LoadDirectory(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) {
        Log::Error("Shaders: no directory '" + directory + "'");
        return 0;
    }
    SetIncludeDirectory(directory);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".shader") files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the load and log order repeatable.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (const fs::path& path : files) {
        std::string text;
        if (!ReadFile(path, text)) {
            Log::Error("Shaders: cannot read '" + path.string() + "'");
            continue;
        }
        std::string error;
        // The file name without its extension becomes the registry name, so "water.shader" is
        // found as "water".
        auto shader = Parse(path.stem().string(), text, &error);
        if (!shader) {
            Log::Error("Shaders: " + error);
            continue;
        }
        Register(std::move(shader));
        loaded++;
    }
    return loaded;
}

void ShaderAsset::ResetForTests() {
    R().shaders.clear();
    R().includes.clear();
    R().includeDirectory.clear();
}

// Tags need not be unique within a shader; the first pass in source order wins.
int ShaderAsset::FindPass(std::string_view tag) const {
    for (size_t i = 0; i < passes.size(); i++) {
        if (passes[i].tag == tag) return static_cast<int>(i);
    }
    return -1;
}

// A keyword is on if either the material or the global set enables it, so a material cannot switch
// off a global one. A null material leaves the globals alone to decide. Walking the declared list
// gives the same order for the same set, which GetProgram needs for its key.
std::vector<std::string> ShaderAsset::ActiveKeywords(const Material* material) const {
    std::vector<std::string> out;
    for (const std::string& k : declaredKeywords) {
        if ((material && material->IsKeywordEnabled(k)) || Shader::IsKeywordEnabled(k)) out.push_back(k);
    }
    return out;
}

// Joins the prologue, the common text and the stage text. An empty result means an include failed,
// with the reason in error; a passIndex out of range throws from at().
std::string ShaderAsset::StageSource(int passIndex, bool vertexStage, const std::vector<std::string>& keywords,
                                     std::string* error) const {
    const ShaderPass& p = passes.at(static_cast<size_t>(passIndex));
    // GLSL wants #version before anything else, and the keyword defines have to precede the common
    // text for its #if lines to see them.
    std::string out = "#version 410 core\n";
    out += vertexStage ? "#define VERTEX 1\n" : "#define FRAGMENT 1\n";
    for (const std::string& k : keywords) out += "#define " + k + " 1\n";
    Expander ex;
    ex.files.push_back(shaderName + ".shader");
    ex.error = error;
    out += "#line 1 0\n";
    ex.Expand(common, 0, 1, out, 0);
    ex.Expand(vertexStage ? p.vertex : p.fragment, 0, 1, out, 0);
    // If the common text fails, the second Expand does nothing because its loop tests ok, so the
    // first error is kept.
    if (!ex.ok) return std::string();
    // On success error may therefore hold a file list such as "0 = water.shader, 1 = light.glsl";
    // callers must judge failure by the empty result and not by this text.
    if (error && ex.files.size() > 1) {
        // Kept for compile messages: which source-string number is which file.
        std::string map;
        for (size_t i = 0; i < ex.files.size(); i++) map += (i ? ", " : "") + std::to_string(i) + " = " + ex.files[i];
        *error = map;
    }
    return out;
}

// Looks up the variant first and builds it only when there is no result for the current GPU
// generation. The returned pointer belongs to the variant: it ends with the asset or when the
// variant is rebuilt, so callers should ask again and not store it.
GpuProgram* ShaderAsset::GetProgram(int passIndex, const std::vector<std::string>& keywords) {
    if (passIndex < 0 || passIndex >= passCount() || !gpu::Available()) return nullptr;
    // Order counts in the key: A and B give "A B ", while B and A would be compiled as a second
    // variant. Lists from ActiveKeywords are in declaration order and avoid that.
    std::string key;
    for (const std::string& k : keywords) key += k + " ";
    // A first request inserts an empty variant, with no program and failed unset, which passes
    // both tests below and goes on to compile.
    Variant& v = variants[{passIndex, key}];
    // This test must come before the one on failed, which is not cleared on a rebuild: a variant
    // that failed in one generation and compiled in the next still has the flag set.
    if (v.program && v.generation == gpu::Generation()) return v.program.get();
    // A failure is remembered for the generation, so a broken shader drawn in each frame is logged
    // and compiled once, not over and over.
    if (v.failed && v.generation == gpu::Generation()) return nullptr;
    v.program.reset();
    v.generation = gpu::Generation();
    std::string files, error;
    const std::string vs = StageSource(passIndex, true, keywords, &files);
    const std::string fs = StageSource(passIndex, false, keywords, &files);
    // Names the variant in log messages, for example: water pass 0 "Forward" [FLIP]. The substr
    // drops the blank that ends the key.
    const std::string label = shaderName + " pass " + std::to_string(passIndex) + " \"" +
                              passes[static_cast<size_t>(passIndex)].tag + "\"" +
                              (key.empty() ? "" : " [" + key.substr(0, key.size() - 1) + "]");
    if (vs.empty() || fs.empty()) {
        Log::Error("Shader " + label + ": " + files);
        v.failed = true;
        return nullptr;
    }
    v.program = CompileGpuProgram(label, vs, fs, &error);
    if (!v.program) {
        Log::Error("Shader " + label + " does not compile (" + files + "): " + error);
        v.failed = true;
        return nullptr;
    }
    return v.program.get();
}

}  // namespace engine
