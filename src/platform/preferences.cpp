/*
 * Turns three maps of settings into one compact byte sequence and back, and moves those bytes
 * through a storage container with queued requests. A load request starts a byte read, polls it
 * from its own update and decodes the result; a continuation then installs the decoded maps, or
 * empty ones after a failure. A save request carries its own copy of the maps and refuses to write
 * when nothing was loaded or when the last load left a reason to keep the file. Getters and
 * setters work on memory alone, so a change reaches storage only through a later save, and Update
 * has to be called to drive the scheduler behind both.
 */
#include "platform/preferences.h"

#include <bit>
#include <cstring>
#include <limits>

#include "engine/log.h"
#include "platform/platform.h"

namespace CorvaneStudios::CorvaneSDK::Internal {

namespace {

constexpr const char* kNotInitialized = "Platform is not initialized!";
constexpr const char* kNeverLoaded = "Data was never loaded!";

// Shifting the value, instead of copying its memory, puts the lowest byte first on any host:
// 0x01020304 is written as 04 03 02 01.
void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The length goes out in groups of seven bits, lowest first, and the top bit marks that another
// byte follows. For 300 bytes of text the first group is 44, written as AC, and the rest is 2,
// written as 02. The loop tests at its end so that an empty text still writes one zero byte, which
// the reader expects.
void PutString(Bytes& out, const std::string& text) {
    uint32_t length = static_cast<uint32_t>(text.size());
    do {
        uint8_t b = static_cast<uint8_t>(length & 0x7F);
        length >>= 7;
        if (length != 0) {
            b |= 0x80;
        }
        out.push_back(b);
    } while (length != 0);
    out.insert(out.end(), text.begin(), text.end());
}

// Reads forward through a buffer. pos never goes beyond the end, so size minus pos cannot wrap
// below zero. A failed read returns false and stores its reason, but may already have consumed
// part of the item, so callers have to stop at the first failure.
class ByteReader {
public:
    explicit ByteReader(const Bytes& bytes) : bytes(bytes) {}

    bool U32(uint32_t& v) {
        if (bytes.size() - pos < 4) {
            return Fail("the data ends inside a number");
        }
        v = 0;
        for (int i = 0; i < 4; i++) {
            v |= static_cast<uint32_t>(bytes[pos + static_cast<size_t>(i)]) << (8 * i);
        }
        pos += 4;
        return true;
    }

    bool I32(int32_t& v) {
        uint32_t u = 0;
        if (!U32(u)) {
            return false;
        }
        // Keeps the 32 bits and reads them as two's complement, so FF FF FF FF comes back as -1.
        v = static_cast<int32_t>(u);
        return true;
    }

    bool String(std::string& text) {
        uint32_t length = 0;
        for (int i = 0;; i++) {
            if (i == 5) {
                return Fail("a text length is longer than five bytes");
            }
            if (pos >= bytes.size()) {
                return Fail("the data ends inside a text length");
            }
            const uint8_t b = bytes[pos++];
            // The fifth byte is shifted by 28, which leaves room for four bits. A set bit above
            // those would be lost in the shift or would announce a sixth byte, so both cases are
            // refused.
            if (i == 4 && (b & 0xF0) != 0) {
                return Fail("a text length does not fit in 32 bits");
            }
            length |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) {
                break;
            }
        }
        // Compares with what is left instead of adding length to pos, a sum that could wrap where
        // size_t has 32 bits.
        if (length > bytes.size() - pos) {
            return Fail("a text is longer than the data left");
        }
        text.assign(reinterpret_cast<const char*>(bytes.data() + pos), length);
        pos += length;
        return true;
    }

    const std::string& Error() const { return error; }

private:
    bool Fail(const char* what) {
        error = what;
        return false;
    }

    // Held by reference, so the buffer has to outlive the reader.
    const Bytes& bytes;
    size_t pos = 0;
    std::string error;
};

}  // namespace

// Deserialize relies on this exact order. A std::map iterates in key order, so equal maps give
// equal bytes; three empty maps give twelve zero bytes.
Bytes PreferencesSaveData::Serialize() const {
    Bytes out;
    PutU32(out, static_cast<uint32_t>(savedInt.size()));
    PutU32(out, static_cast<uint32_t>(savedFloat.size()));
    PutU32(out, static_cast<uint32_t>(savedString.size()));
    for (const auto& [key, value] : savedInt) {
        PutString(out, key);
        PutU32(out, static_cast<uint32_t>(value));
    }
    for (const auto& [key, value] : savedFloat) {
        PutString(out, key);
        // Stores the bit pattern, not a rounded text form, so negative zero and infinities survive
        // too. 1.0f is written as 00 00 80 3F.
        PutU32(out, std::bit_cast<uint32_t>(value));
    }
    for (const auto& [key, value] : savedString) {
        PutString(out, key);
        PutString(out, value);
    }
    return out;
}

// Reads the items in the order Serialize wrote them and drops the partly filled maps at the first
// one that does not fit. If the integer count says 2 but the data stops after one entry, reading
// the second key fails. A repeated key keeps its last value.
std::optional<PreferencesSaveData> PreferencesSaveData::Deserialize(const Bytes& bytes, std::string* error) {
    PreferencesSaveData data;
    ByteReader r(bytes);
    int32_t ints = 0, floats = 0, strings = 0;
    // Captures by reference, so it reports whatever reason the reader holds at the moment of the
    // call. The caller may pass a null pointer when it wants no text.
    auto failed = [&]() {
        if (error) {
            *error = "Preferences data is damaged: " + r.Error();
        }
        return std::nullopt;
    };
    if (!r.I32(ints) || !r.I32(floats) || !r.I32(strings)) {
        return failed();
    }
    // No room is reserved from the counts: they are only believed as far as the entries are there.
    for (int32_t i = 0; i < ints; i++) {
        std::string key;
        int32_t value = 0;
        if (!r.String(key) || !r.I32(value)) {
            return failed();
        }
        data.savedInt[key] = value;
    }
    for (int32_t i = 0; i < floats; i++) {
        std::string key;
        uint32_t bits = 0;
        if (!r.String(key) || !r.U32(bits)) {
            return failed();
        }
        data.savedFloat[key] = std::bit_cast<float>(bits);
    }
    for (int32_t i = 0; i < strings; i++) {
        std::string key, value;
        if (!r.String(key) || !r.String(value)) {
            return failed();
        }
        data.savedString[key] = std::move(value);
    }
    return data;
}

// Only starts the byte read; OnUpdate collects it. The SDK and the container are looked up when
// the request starts, not when it is created.
void PreferencesLoadRequest::OnStarted() {
    IPlatformSDK* sdk = Platform::SDK();
    if (!sdk) {
        Fail(kNotInitialized);
        return;
    }
    std::shared_ptr<IStorageContainer> storage = sdk->Storage(container);
    if (!storage) {
        Fail("No storage container " + container.ToString());
        return;
    }
    load = storage->LoadBytes(filename);
}

void PreferencesLoadRequest::OnUpdate() {
    // load is still null when OnStarted failed, and there is nothing to poll then.
    if (!load || !load->IsCompleted()) {
        return;
    }
    if (load->State() == AsyncRequestState::Fail) {
        // The inner error is passed on with its kind, because the continuation in
        // PlatformPreferences::Load decides from the kind whether the file may be replaced later.
        Fail(load->Error() ? *load->Error() : MakeError("Loading the preferences failed"));
        return;
    }
    std::string error;
    std::optional<PreferencesSaveData> decoded = PreferencesSaveData::Deserialize(load->TakeResult(), &error);
    if (!decoded) {
        // The Decode kind makes OutcomeOfRead answer Undecodable instead of Unreadable, which
        // separates damaged contents from a file that could not be read.
        Fail(MakeError(error, RequestErrorKind::Decode));
        return;
    }
    Success(std::move(*decoded));
}

// Every check comes before the container is asked to write, so a refused save leaves the file
// alone. The maps are serialized here from the copy taken in Save(), so values set after that call
// are not part of this save.
void PreferencesSaveRequest::OnStarted() {
    IPlatformSDK* sdk = Platform::SDK();
    if (!sdk) {
        Fail(kNotInitialized);
        return;
    }
    if (!data) {
        Fail(kNeverLoaded);
        return;
    }
    if (!kept.empty()) {
        Fail(MakeError(PlatformPreferences::kKeptMessage + kept, RequestErrorKind::InvalidOperation));
        return;
    }
    std::shared_ptr<IStorageContainer> storage = sdk->Storage(container);
    if (!storage) {
        Fail("No storage container " + container.ToString());
        return;
    }
    save = storage->SaveBytes(filename, data->Serialize());
}

void PreferencesSaveRequest::OnUpdate() {
    if (!save || !save->IsCompleted()) {
        return;
    }
    if (save->State() == AsyncRequestState::Fail) {
        Fail(save->Error() ? *save->Error() : MakeError("Saving the preferences failed"));
        return;
    }
    Success();
}

// Registers a factory, not an object: each call of the lambda makes a separate store with nothing
// loaded.
void PlatformPreferences::RegisterSelf() {
    Platform::RegisterPreferencesType([]() { return std::make_unique<PlatformPreferences>(); }, kClassName);
}

std::shared_ptr<IAsyncRequest> PlatformPreferences::Load() {
    return Load(ContainerID(kDefaultContainer), kDefaultFilename);
}

// Remembers the place at once, and Save() writes to the same place later. The old values are not
// cleared here, so getters keep answering from them until the continuation runs. Loads and saves
// share one scheduler, so the AbortAll of a repeated load also concerns saves that are still
// pending.
std::shared_ptr<IAsyncRequest> PlatformPreferences::Load(const ContainerID& containerId, const std::string& name) {
    container = containerId;
    filename = name;
    if (!scheduler) {
        scheduler = std::make_unique<AsyncRequestScheduler>();
    } else {
        scheduler->AbortAll();
    }
    auto load = std::make_shared<PreferencesLoadRequest>(container, filename);
    // The chain, not the bare load, is scheduled and returned, so its caller also waits for this
    // step. The lambda captures this and therefore needs the object to be alive when it runs.
    auto chain = load->ContinueWithResult([this](IAsyncRequestT<PreferencesSaveData>& request) {
        // Cleared before the outcome is looked at, so a good read lifts the write block of an
        // earlier failed one.
        keptBecause.clear();
        if (request.State() == AsyncRequestState::Success) {
            data = request.TakeResult();
            return;
        }
        engine::Log::Warning(kLoadFailedWarning);
        // An empty set of maps still counts as loaded, so setters work after a failed load.
        data = PreferencesSaveData{};
        // A missing or undecodable file gives way to the defaults; one that failed to read for
        // another reason still holds the player's values and is not written over.
        if (!MayReplaceAfter(OutcomeOfRead(request))) {
            keptBecause = request.Error() ? request.Error()->message : std::string("the read failed");
            engine::Log::Warning(kKeptMessage + keptBecause);
        }
    });
    scheduler->Schedule(chain);
    return chain;
}

// Copies the maps and the keep reason as they are now. A save asked for before the first load has
// finished therefore gets no data and fails with kNeverLoaded when it starts.
std::shared_ptr<IAsyncRequest> PlatformPreferences::Save() {
    if (!scheduler) {
        scheduler = std::make_unique<AsyncRequestScheduler>();
    }
    return scheduler->Add(std::make_shared<PreferencesSaveRequest>(container, filename, data, keptBecause));
}

void PlatformPreferences::Update() {
    if (scheduler) {
        scheduler->Update();
    }
}

// Empties the maps and saves them, so the file is overwritten with three zero counts, not removed.
// Before a load there is nothing to clear, and the returned request reports the failure.
std::shared_ptr<IAsyncRequest> PlatformPreferences::DeleteAll() {
    if (data) {
        data->savedInt.clear();
        data->savedFloat.clear();
        data->savedString.clear();
    }
    return Save();
}

// Erases from all three maps, because the same key can hold a value of each type. The file keeps
// the key until the next save.
void PlatformPreferences::DeleteKey(const std::string& keyToDel) {
    if (!data) {
        return;
    }
    data->savedInt.erase(keyToDel);
    data->savedFloat.erase(keyToDel);
    data->savedString.erase(keyToDel);
}

bool PlatformPreferences::HasKey(const std::string& key) const {
    return data && (data->savedInt.count(key) || data->savedFloat.count(key) || data->savedString.count(key));
}

// Looks in the integer map alone and converts nothing: if "a" was only ever set as a float,
// GetInt("a", 7) returns 7. The float and text getters follow the same rule.
int32_t PlatformPreferences::GetInt(const std::string& key, int32_t defaultValue) const {
    if (!data) {
        return defaultValue;
    }
    auto it = data->savedInt.find(key);
    return it == data->savedInt.end() ? defaultValue : it->second;
}

float PlatformPreferences::GetFloat(const std::string& key, float defaultValue) const {
    if (!data) {
        return defaultValue;
    }
    auto it = data->savedFloat.find(key);
    return it == data->savedFloat.end() ? defaultValue : it->second;
}

std::string PlatformPreferences::GetString(const std::string& key, const std::string& defaultValue) const {
    if (!data) {
        return defaultValue;
    }
    auto it = data->savedString.find(key);
    return it == data->savedString.end() ? defaultValue : it->second;
}

// Values set before the first load has finished would be thrown away by that load, or, if saved,
// would replace the whole file with only themselves; they are refused instead.
bool PlatformPreferences::CanWrite(const std::string& key) const {
    if (!data) {
        engine::Log::Warning("Preferences are not loaded yet; \"" + key + "\" was not stored");
        return false;
    }
    return true;
}

// Overwrites an earlier integer under this key and leaves a float or text of the same name in
// place.
void PlatformPreferences::SetInt(const std::string& key, int32_t setValue) {
    if (CanWrite(key)) {
        data->savedInt[key] = setValue;
    }
}

void PlatformPreferences::SetFloat(const std::string& key, float setValue) {
    if (CanWrite(key)) {
        data->savedFloat[key] = setValue;
    }
}

void PlatformPreferences::SetString(const std::string& key, const std::string& setValue) {
    if (CanWrite(key)) {
        data->savedString[key] = setValue;
    }
}

}  // namespace CorvaneStudios::CorvaneSDK::Internal
