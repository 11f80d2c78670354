#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

// Memory for the hundreds of thousands of small records a library load makes (books, their
// description parts, folders). They are cut one after another from large blocks instead of
// being allocated one by one, and the pages of the next block are made ready on another core
// while this one is filled: on a machine where the first touch of a page costs more than what
// is written into it, that is most of a load's time.
//
// A record freed later is left where it is; its arena gives all its memory back at once, when
// the catalogue that made it is cleared. Freeing a record never needs to know whether it came
// from an arena.
class TRecordArena final {
public:
    TRecordArena() = default;
    ~TRecordArena();
    TRecordArena(const TRecordArena&) = delete;
    TRecordArena& operator=(const TRecordArena&) = delete;

    // While one lives, the records this thread makes come from the arena.
    class TScope final {
    public:
        explicit TScope(TRecordArena& arena);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TRecordArena* previous_;
    };

    // Bytes handed out so far.
    size_t Used() const { return used_; }

    // What TArenaRecord's operators call: the thread's arena when it has one, else the heap.
    static void* Allocate(size_t size);
    static void Free(void* pointer, size_t size) noexcept;

private:
    void* Take(size_t size);
    void NextBlock();
    void PrepareSpare();
    // No more records come: the ready pages nobody took go back.
    void Finish();

    std::vector<uint8_t*> blocks_;
    uint8_t* next_ = nullptr;
    uint8_t* end_ = nullptr;
    uint8_t* spare_ = nullptr;  // the next block, its pages being made ready by preparer_
    std::thread preparer_;
    size_t used_ = 0;
};

// A record class whose objects come from the thread's arena while a load runs.
struct TArenaRecord {
    static void* operator new(size_t size) { return TRecordArena::Allocate(size); }
    static void operator delete(void* pointer, size_t size) noexcept { TRecordArena::Free(pointer, size); }
};
