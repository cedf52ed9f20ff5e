#pragma once
// Localisation: a table of terms with one text per language, read from a data file; the current
// language; translation with {NAME} parameters; and the language-change event that the Localize
// components listen to, so every localised label re-renders when the language changes.
//
// Table file: UTF-8, tab-separated. The first line is "Term" followed by the language names; each
// further line a term followed by its texts in that order. Empty lines and lines starting with
// '#' are skipped; "\n", "\t" and "\\" in a text stand for a line break, a tab and a backslash.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"

namespace engine::ui {
class Text;
}

namespace engine::loc {

using Parameters = std::map<std::string, std::string, std::less<>>;

struct LocalizationManager {
    // Replaces the table. A malformed file is refused whole with the line it stopped at, and the
    // table in use stays.
    static bool LoadTable(const std::string& path, std::string* error = nullptr);
    static bool LoadTableText(std::string_view text, std::string* error = nullptr);

    static std::vector<std::string> GetAllLanguages();
    static bool HasLanguage(std::string_view name);
    static const std::string& CurrentLanguage();
    // Raises onLocalize when the language changed; false for a language the table does not have.
    static bool SetCurrentLanguage(std::string_view name);

    // The term's text in the language (the current one when empty), its parameters filled in.
    // A term without a text there falls back to the table's first language, then to the term.
    static std::string GetTranslation(std::string_view term, const Parameters* parameters = nullptr,
                                      std::string_view language = {});
    static bool HasTerm(std::string_view term);
    // Replaces every {NAME} whose NAME is a parameter; other braces stay as they are.
    static std::string ApplyParameters(std::string_view text, const Parameters& parameters);

    static Event<>& onLocalize();
    static void ResetForTests();
};

// Parameters for the Localize component on the same object.
class LocalizationParamsManager : public Component {
public:
    // With localize, the object's Localize re-renders at once.
    void SetParameterValue(const std::string& name, const std::string& value, bool localize = true);
    const Parameters& parameters() const { return values; }

private:
    Parameters values;
};

// Shows a term's translation in the Text on the same object, again on every language change.
class Localize : public Component {
public:
    Localize() = default;
    Localize(const Localize& other) : Component(other), term(other.term) {}

    const std::string& Term() const { return term; }
    void SetTerm(std::string term);
    // Renders now.
    void OnLocalize();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    std::string term;
    ScopedConnection languageHook;
};

}  // namespace engine::loc
