#pragma once
// A key/value store for small settings: integers, floats and texts, kept in memory and loaded from
// and saved to one binary file in a storage container of the current back end.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/async_request.h"
#include "platform/file_io.h"
#include "platform/keys.h"

namespace CorvaneStudios::CorvaneSDK {

class IPlatformPreferences {
public:
    virtual ~IPlatformPreferences() = default;
    virtual std::shared_ptr<IAsyncRequest> Load() = 0;
    virtual std::shared_ptr<IAsyncRequest> Load(const ContainerID& container, const std::string& filename) = 0;
    virtual std::shared_ptr<IAsyncRequest> Save() = 0;
    virtual void Update() = 0;
    virtual std::shared_ptr<IAsyncRequest> DeleteAll() = 0;
    virtual void DeleteKey(const std::string& keyToDel) = 0;
    virtual bool HasKey(const std::string& key) const = 0;
    virtual int32_t GetInt(const std::string& key, int32_t defaultValue) const = 0;
    virtual float GetFloat(const std::string& key, float defaultValue) const = 0;
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) const = 0;
    virtual void SetInt(const std::string& key, int32_t setValue) = 0;
    virtual void SetFloat(const std::string& key, float setValue) = 0;
    virtual void SetString(const std::string& key, const std::string& setValue) = 0;
};

namespace Internal {

// The three maps are independent: one key may be in several at once.
struct PreferencesSaveData {
    std::map<std::string, int32_t> savedInt;
    std::map<std::string, float> savedFloat;
    std::map<std::string, std::string> savedString;

    // Little endian: three int32 counts, then the integer, float and text entries. A string is its
    // UTF-8 byte count as an unsigned LEB128 number, then the bytes.
    Bytes Serialize() const;
    // The file is outside input: every count and length is checked against what is really there,
    // so a damaged or hostile file fails cleanly instead of asking for huge allocations.
    static std::optional<PreferencesSaveData> Deserialize(const Bytes& bytes, std::string* error);
};

class PreferencesLoadRequest : public AsyncRequestT<PreferencesSaveData> {
public:
    PreferencesLoadRequest(ContainerID container, std::string filename)
        : container(std::move(container)), filename(std::move(filename)) {}

protected:
    void OnStarted() override;
    void OnUpdate() override;

private:
    ContainerID container;
    std::string filename;
    std::shared_ptr<IAsyncRequestT<Bytes>> load;
};

class PreferencesSaveRequest : public AsyncRequest {
public:
    // kept: why the file must not be written (it exists but could not be read); empty to write.
    PreferencesSaveRequest(ContainerID container, std::string filename, std::optional<PreferencesSaveData> data,
                           std::string kept = {})
        : container(std::move(container)),
          filename(std::move(filename)),
          data(std::move(data)),
          kept(std::move(kept)) {}

protected:
    void OnStarted() override;
    void OnUpdate() override;

private:
    ContainerID container;
    std::string filename;
    std::optional<PreferencesSaveData> data;
    std::string kept;
    std::shared_ptr<IAsyncRequest> save;
};

class PlatformPreferences : public IPlatformPreferences {
public:
    static constexpr const char* kClassName = "CorvaneStudios::CorvaneSDK::Internal::PlatformPreferences";
    static constexpr const char* kDefaultContainer = "SaveData";
    static constexpr const char* kDefaultFilename = "UserData";
    static constexpr const char* kLoadFailedWarning = "Loading player prefs failed, using default data";
    static constexpr const char* kKeptMessage = "The preferences file could not be read and is kept as it is: ";

    static void RegisterSelf();

    std::shared_ptr<IAsyncRequest> Load() override;
    std::shared_ptr<IAsyncRequest> Load(const ContainerID& container, const std::string& filename) override;
    std::shared_ptr<IAsyncRequest> Save() override;
    void Update() override;
    std::shared_ptr<IAsyncRequest> DeleteAll() override;
    void DeleteKey(const std::string& keyToDel) override;
    bool HasKey(const std::string& key) const override;
    int32_t GetInt(const std::string& key, int32_t defaultValue) const override;
    float GetFloat(const std::string& key, float defaultValue) const override;
    std::string GetString(const std::string& key, const std::string& defaultValue) const override;
    void SetInt(const std::string& key, int32_t setValue) override;
    void SetFloat(const std::string& key, float setValue) override;
    void SetString(const std::string& key, const std::string& setValue) override;

    bool IsLoaded() const { return data.has_value(); }

private:
    bool CanWrite(const std::string& key) const;

    std::optional<PreferencesSaveData> data;
    ContainerID container;
    std::string filename;
    std::unique_ptr<AsyncRequestScheduler> scheduler;
    // Set while the file exists but could not be read: the defaults in use are not written over it.
    std::string keptBecause;
};

}  // namespace Internal

}  // namespace CorvaneStudios::CorvaneSDK
