/*
 * Holds the one table of terms and the current language, and pushes changes to the labels. Loading
 * parses into a separate table and moves it in only after the whole text has passed, then raises
 * onLocalize; switching the language raises the same event. An enabled Localize is subscribed to
 * it and answers by asking GetTranslation for its term, with the parameters from a
 * LocalizationParamsManager on the same object if there is one, and hands the result to the Text
 * beside it.
 */
#include "engine/loc/localization.h"

#include <fstream>
#include <sstream>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui/text.h"

namespace engine::loc {

namespace {
struct Table {
    std::vector<std::string> languages;
    // Each list is as long as languages, and entry i is the text for languages[i]. std::less<>
    // allows lookups by string_view without building a string.
    std::map<std::string, std::vector<std::string>, std::less<>> terms;
    std::string current;
};
Table& TheTable() {
    static Table t;
    return t;
}

// Empty cells are kept so that later texts stay in their language's column: "a", two tabs and "b"
// give three cells, the middle one empty.
std::vector<std::string> SplitTabs(std::string_view line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        out.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return out;
}

std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[i + 1];
            // Both characters are consumed together, so an escaped backslash followed by n yields
            // a backslash and an n, not a line break. Other pairs, and a lone backslash at the
            // end, are copied unchanged.
            if (n == 'n' || n == 't' || n == '\\') {
                out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : '\\');
                i++;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}
}  // namespace

bool LocalizationManager::LoadTable(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "no localisation table at " + path;
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string why;
    if (!LoadTableText(buffer.str(), &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

bool LocalizationManager::LoadTableText(std::string_view text, std::string* error) {
    Table fresh;
    bool header = false;
    size_t lineNumber = 0, start = 0;
    // Empty text still gets one pass, which finds an empty line and breaks, so it ends in the
    // missing-header error below.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        lineNumber++;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A UTF-8 byte order mark has to go before the header check, or the first cell would not
        // equal "Term".
        if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (line.empty() || line.front() == '#') {
            if (end == text.size()) break;
            continue;
        }
        std::vector<std::string> cells = SplitTabs(line);
        if (!header) {
            if (cells.size() < 2 || cells[0] != "Term") {
                if (error)
                    *error = "line " + std::to_string(lineNumber) + ": the first line must be Term and the languages";
                return false;
            }
            fresh.languages.assign(cells.begin() + 1, cells.end());
            header = true;
        } else {
            // Fewer cells than languages are accepted; the texts left out stay empty and
            // GetTranslation falls back for them.
            if (cells.size() > fresh.languages.size() + 1 || cells[0].empty()) {
                if (error)
                    *error = "line " + std::to_string(lineNumber) + ": a term with more texts than languages, or none";
                return false;
            }
            std::vector<std::string> texts(fresh.languages.size());
            // Unescaping comes after the split, so an escaped tab ends up inside a text instead of
            // starting a new cell. The term itself is not unescaped.
            for (size_t i = 1; i < cells.size(); i++) texts[i - 1] = Unescape(cells[i]);
            // A term listed twice keeps its later line.
            fresh.terms[cells[0]] = std::move(texts);
        }
        if (end == text.size()) break;
    }
    if (!header) {
        if (error) *error = "the table is empty";
        return false;
    }
    Table& t = TheTable();
    const std::string keep = t.current;
    t.languages = std::move(fresh.languages);
    t.terms = std::move(fresh.terms);
    // HasLanguage reads the shared table, so the new languages must already be in place here.
    // front() exists because the header check demands at least one language.
    t.current = HasLanguage(keep) ? keep : t.languages.front();
    // Raised even when the language stays the same, since the texts may have changed.
    onLocalize().Invoke();
    return true;
}

std::vector<std::string> LocalizationManager::GetAllLanguages() { return TheTable().languages; }

bool LocalizationManager::HasLanguage(std::string_view name) {
    for (const std::string& l : TheTable().languages) {
        if (l == name) return true;
    }
    return false;
}

const std::string& LocalizationManager::CurrentLanguage() { return TheTable().current; }

bool LocalizationManager::SetCurrentLanguage(std::string_view name) {
    if (!HasLanguage(name)) return false;
    Table& t = TheTable();
    if (t.current == name) return true;
    t.current = std::string(name);
    onLocalize().Invoke();
    return true;
}

bool LocalizationManager::HasTerm(std::string_view term) {
    return TheTable().terms.find(term) != TheTable().terms.end();
}

std::string LocalizationManager::GetTranslation(std::string_view term, const Parameters* parameters,
                                                std::string_view language) {
    const Table& t = TheTable();
    const std::string_view lang = language.empty() ? std::string_view(t.current) : language;
    std::string text(term);
    if (auto it = t.terms.find(term); it != t.terms.end()) {
        // One past the last column means the language was not found; the size check below then
        // fails and the first language is tried.
        size_t column = t.languages.size();
        for (size_t i = 0; i < t.languages.size(); i++) {
            if (t.languages[i] == lang) column = i;
        }
        const std::vector<std::string>& texts = it->second;
        if (column < texts.size() && !texts[column].empty()) text = texts[column];
        else if (!texts.empty() && !texts[0].empty()) text = texts[0];
    }
    return parameters ? ApplyParameters(text, *parameters) : text;
}

std::string LocalizationManager::ApplyParameters(std::string_view text, const Parameters& parameters) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            const size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                // Only a known name is replaced, and the inserted value is not scanned again.
                // Otherwise just the brace is copied and the scan resumes after it, so in
                // "{x{NAME}" the lookup of "x{NAME" fails but the inner {NAME} is still filled in.
                const auto it = parameters.find(text.substr(i + 1, close - i - 1));
                if (it != parameters.end()) {
                    out += it->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

Event<>& LocalizationManager::onLocalize() {
    static Event<> e;
    return e;
}

void LocalizationManager::ResetForTests() {
    TheTable() = Table{};
    onLocalize().Clear();
}

// ---- Components ----

void LocalizationParamsManager::SetParameterValue(const std::string& name, const std::string& value, bool localize) {
    values[name] = value;
    // Passing false for all but the last of several values renders the label once instead of once
    // per value.
    if (!localize) return;
    if (Localize* l = GetComponent<Localize>()) l->OnLocalize();
}

void Localize::SetTerm(std::string t) {
    term = std::move(t);
    OnLocalize();
}

void Localize::OnLocalize() {
    // Without a term the Text keeps what it already shows.
    if (term.empty()) return;
    ui::Text* text = GetComponent<ui::Text>();
    if (!text) return;
    const LocalizationParamsManager* params = GetComponent<LocalizationParamsManager>();
    text->SetText(LocalizationManager::GetTranslation(term, params ? &params->parameters() : nullptr));
}

void Localize::OnEnable() {
    languageHook = LocalizationManager::onLocalize().AddScoped([this] { OnLocalize(); });
    // Language changes are not heard while disabled, so the label is brought up to date on
    // enabling.
    OnLocalize();
}

void Localize::OnDisable() { languageHook.Disconnect(); }

}  // namespace engine::loc
