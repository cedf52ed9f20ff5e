#include "core/palette.h"

#include "engine/log.h"

namespace Kestrow {

void PaletteHolder::SelectPicker(int i) {
    selectedColorIndex = i;
    if (onNewColor) onNewColor(i);
}

void PaletteHolder::SelectNextPicker(int delta) {
    const int n = palette ? static_cast<int>(palette->voxelColors.size()) : 0;
    if (n == 0) {
        engine::Log::Error("PaletteHolder: no palette entries to select from");
        return;
    }
    // Floored modulo in 64 bits: a step of any size lands on an entry, never on a negative index.
    int64_t i = (static_cast<int64_t>(delta) + n + selectedColorIndex) % n;
    if (i < 0) i += n;
    selectedColorIndex = static_cast<int32_t>(i);
    if (onNewColor) onNewColor(selectedColorIndex);
}

}  // namespace Kestrow
