#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

// Objects found by the number a library file gives them. Numbers are normally 0 to about the
// count, and then a table finds them without hashing; a negative number, or those of a damaged
// file, go to a map. The first object given a number keeps it.
template <typename T>
class TNumberTable final {
public:
    void Build(const std::vector<T*>& objects, int32_t (*numberOf)(const T*)) {
        Clear();
        int64_t highest = -1;
        for (const T* object : objects)
            highest = std::max<int64_t>(highest, numberOf(object));
        const bool dense = highest < static_cast<int64_t>(2 * objects.size() + 1024);
        if (dense) table_.assign(static_cast<size_t>(highest + 1), nullptr);
        for (T* object : objects) {
            const int32_t number = numberOf(object);
            if (!dense || number < 0)
                map_.emplace(number, object);
            else if (!table_[static_cast<size_t>(number)])
                table_[static_cast<size_t>(number)] = object;
        }
    }
    T* Find(int32_t number) const {
        if (number >= 0 && static_cast<size_t>(number) < table_.size()) return table_[static_cast<size_t>(number)];
        if (map_.empty()) return nullptr;
        const auto it = map_.find(number);
        return it == map_.end() ? nullptr : it->second;
    }
    bool Empty() const { return table_.empty() && map_.empty(); }
    void Clear() {
        table_ = {};
        map_ = {};
    }

private:
    std::vector<T*> table_;
    std::unordered_map<int32_t, T*> map_;
};
