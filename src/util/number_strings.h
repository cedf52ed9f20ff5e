#pragma once
// Decimal texts of numbers, made once per number and kept, so the interface can show changing
// counters every frame without building new strings. Main thread only.
#include <string>

namespace Veln::Utils {

struct NumberStrings {
    NumberStrings() = delete;

    // The decimal text of the number. The reference stays valid (and the same object) for the
    // rest of the program, unless a test resets the table.
    static const std::string& Get(int number);

    static void ResetForTests();
};

}  // namespace Veln::Utils
