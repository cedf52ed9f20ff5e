// Any bytes as an XML slot file: never a crash; an accepted record survives our own XML.
#include <cstdlib>

#include "persistence/save_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kestrow::SaveData d;
    std::string error;
    if (!Kestrow::DecodeSaveXml({data, size}, d, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    // An absent text is left out of the XML and reads back as the empty default.
    if (!d.saveString) d.saveString = std::string();
    Kestrow::SaveData again;
    if (!Kestrow::DecodeSaveXml(Kestrow::EncodeSaveXml(d), again, error) || !(again == d)) std::abort();
    return 0;
}
