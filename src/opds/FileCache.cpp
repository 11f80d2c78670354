#include "opds/FileCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "common/FileUtils.h"

namespace fs = std::filesystem;

TFileCache::TFileCache(fs::path folder, std::string extension, uint64_t maxBytes)
    : folder_(std::move(folder)), extension_(std::move(extension)), maxBytes_(maxBytes) {}

fs::path TFileCache::UserCacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') return fs::path(xdg) / "shelvara";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".cache" / "shelvara";
}

fs::path TFileCache::PathOf(const std::string& id, const std::string& stamp) const {
    return folder_ / (id + "-" + stamp + extension_);
}

std::optional<std::vector<uint8_t>> TFileCache::Get(const std::string& id, const std::string& stamp) {
    const fs::path path = PathOf(id, stamp);
    try {
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        // The time of last use decides what goes first when the folder is full.
        std::error_code ignored;
        fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void TFileCache::Put(const std::string& id, const std::string& stamp, const std::vector<uint8_t>& bytes) {
    if (bytes.size() > maxBytes_) return;
    const std::lock_guard<std::mutex> guard(mutex_);
    try {
        fs::create_directories(folder_);
        // Files of the same book made from an older version of it are of no more use.
        const std::string prefix = id + "-";
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix) && entry.path() != PathOf(id, stamp)) fs::remove(entry.path());
        }
        ReplaceFile(PathOf(id, stamp), bytes.data(), bytes.size());
        Trim();
    } catch (const std::exception&) {
        // A cache that cannot be written only costs the next request the work again.
    }
}

void TFileCache::Trim() {
    struct TEntry {
        fs::file_time_type Used;
        uint64_t Size;
        fs::path Path;
    };
    std::vector<TEntry> entries;
    uint64_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        if (!entry.is_regular_file() || entry.path().extension() != extension_) continue;
        entries.push_back({entry.last_write_time(), entry.file_size(), entry.path()});
        total += entries.back().Size;
    }
    if (total <= maxBytes_) return;
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Used < b.Used; });
    for (const TEntry& e : entries) {
        if (total <= maxBytes_) break;
        std::error_code ignored;
        if (fs::remove(e.Path, ignored)) total -= e.Size;
    }
}
