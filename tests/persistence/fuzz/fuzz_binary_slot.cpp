// Any bytes as a binary slot file: never a crash, and whatever is accepted writes back to bytes
// that read as the same record and write again identically.
#include <cstdlib>

#include "persistence/save_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kestrow::SaveData d;
    std::string error;
    if (!Kestrow::DecodeSaveBinary({data, size}, d, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::vector<uint8_t> ours = Kestrow::EncodeSaveBinary(d);
    Kestrow::SaveData again;
    if (!Kestrow::DecodeSaveBinary(ours, again, error) || !(again == d)) std::abort();
    if (Kestrow::EncodeSaveBinary(again) != ours) std::abort();
    return 0;
}
