#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Files made on request and kept in a folder of bounded size: the least recently used go
// first. A key is "<id>-<stamp>": a new stamp of the same id replaces the older file. A folder
// that cannot be used makes every lookup miss; nothing fails for it. Thread-safe.
class TFileCache final {
public:
    TFileCache(std::filesystem::path folder, std::string extension, uint64_t maxBytes);

    std::optional<std::vector<uint8_t>> Get(const std::string& id, const std::string& stamp);
    void Put(const std::string& id, const std::string& stamp, const std::vector<uint8_t>& bytes);
    const std::filesystem::path& Folder() const { return folder_; }

    // The user's cache folder for this program: $XDG_CACHE_HOME/shelvara, else ~/.cache/shelvara.
    static std::filesystem::path UserCacheFolder();

private:
    std::filesystem::path PathOf(const std::string& id, const std::string& stamp) const;
    void Trim();

    std::filesystem::path folder_;
    std::string extension_;
    uint64_t maxBytes_;
    std::mutex mutex_;
};
