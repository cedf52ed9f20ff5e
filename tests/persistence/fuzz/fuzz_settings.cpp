// Any bytes as "Sett.ings": never a crash, always a usable record; decoded ones survive our XML.
#include <cstdlib>

#include "persistence/save_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kestrow::SettingsLoad load = Kestrow::LoadSettings({data, size});
    if (!load.decoded) {
        if (load.error.empty() || !(load.data == Kestrow::SettingsData::NewForFirstRun())) std::abort();
        return 0;
    }
    Kestrow::SettingsData again;
    std::string error;
    std::vector<std::string> warnings;
    if (!Kestrow::DecodeSettingsXml(Kestrow::EncodeSettingsXml(load.data), again, error, &warnings)) std::abort();
    if (!warnings.empty() || !(again == load.data)) std::abort();
    return 0;
}
