#include "common/RecordArena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SHELVARA_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define SHELVARA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define SHELVARA_POISON(address, size) ((void)(address), (void)(size))
#define SHELVARA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr size_t kBlockShift = 24;  // 16 MiB blocks, aligned to their size
constexpr size_t kBlock = size_t{1} << kBlockShift;
constexpr size_t kLargest = kBlock / 64;  // anything bigger is no small record: the heap takes it
constexpr uintptr_t kAddressLimit = uintptr_t{1} << 47;

// One bit for each block-sized stretch of the address space: set while an arena holds it. A
// free asks here, without a lock, whether its record came from an arena.
std::atomic<uint64_t> blockBits[(kAddressLimit >> kBlockShift) / 64];

void Mark(const uint8_t* block, bool held) {
    const uintptr_t index = reinterpret_cast<uintptr_t>(block) >> kBlockShift;
    const uint64_t bit = uint64_t{1} << (index % 64);
    if (held)
        blockBits[index / 64].fetch_or(bit, std::memory_order_release);
    else
        blockBits[index / 64].fetch_and(~bit, std::memory_order_release);
}

bool FromArena(const void* pointer) {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    if (address >= kAddressLimit) return false;
    const uintptr_t index = address >> kBlockShift;
    return (blockBits[index / 64].load(std::memory_order_acquire) >> (index % 64)) & 1;
}

// A block aligned to its size, or null when there is no memory for one.
uint8_t* MapBlock() {
    void* area = ::mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    auto* start = static_cast<uint8_t*>(area);
    auto* block = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kBlock - 1) & ~(kBlock - 1));
    if (block > start) ::munmap(start, static_cast<size_t>(block - start));
    if (block + kBlock < start + 2 * kBlock)
        ::munmap(block + kBlock, static_cast<size_t>(start + 2 * kBlock - (block + kBlock)));
    if (reinterpret_cast<uintptr_t>(block) + kBlock > kAddressLimit) {
        ::munmap(block, kBlock);
        return nullptr;
    }
    SHELVARA_POISON(block, kBlock);
    Mark(block, true);
    return block;
}

void UnmapBlock(uint8_t* block) {
    Mark(block, false);
    SHELVARA_UNPOISON(block, kBlock);
    ::munmap(block, kBlock);
}

thread_local TRecordArena* currentArena = nullptr;

}  // namespace

TRecordArena::~TRecordArena() {
    Finish();
    for (uint8_t* block : blocks_)
        UnmapBlock(block);
}

TRecordArena::TScope::TScope(TRecordArena& arena) : previous_(currentArena) {
    currentArena = &arena;
}

TRecordArena::TScope::~TScope() {
    TRecordArena* arena = currentArena;
    currentArena = previous_;
    if (arena) arena->Finish();
}

void* TRecordArena::Allocate(size_t size) {
    if (currentArena && size <= kLargest) return currentArena->Take(size);
    return ::operator new(size);
}

void TRecordArena::Free(void* pointer, size_t size) noexcept {
    if (!pointer) return;
    if (!FromArena(pointer)) return ::operator delete(pointer);
    // The memory stays the arena's; a use after the free is still caught where it can be.
    SHELVARA_POISON(pointer, size);
    (void)size;
}

void* TRecordArena::Take(size_t size) {
    // Records hold pointers at most: 8-byte alignment, and no gaps for 16.
    size = (size + 7) & ~size_t{7};
    if (static_cast<size_t>(end_ - next_) < size) NextBlock();
    void* record = next_;
    next_ += size;
    used_ += size;
    // A load that fills a quarter of a block is a large one: the next block is made ready.
    if (!spare_ && end_ - next_ < static_cast<std::ptrdiff_t>(kBlock - kBlock / 4)) PrepareSpare();
    SHELVARA_UNPOISON(record, size);
    return record;
}

void TRecordArena::NextBlock() {
    if (preparer_.joinable()) preparer_.join();
    uint8_t* block = spare_ ? spare_ : MapBlock();
    spare_ = nullptr;
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    next_ = block;
    end_ = block + kBlock;
}

void TRecordArena::PrepareSpare() {
    if (preparer_.joinable()) preparer_.join();
    spare_ = MapBlock();
    if (!spare_) return;
    // Its pages are made on another core while this block fills.
    try {
        preparer_ = std::thread([spare = spare_] { ::madvise(spare, kBlock, MADV_POPULATE_WRITE); });
    } catch (const std::system_error&) {  // no thread: its pages come as they are touched
    }
}

void TRecordArena::Finish() {
    if (preparer_.joinable()) preparer_.join();
    if (spare_) UnmapBlock(spare_);
    spare_ = nullptr;
    // The pages made ready past the last record.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto* unused = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(next_) + page - 1) & ~(page - 1));
    if (unused < end_) ::madvise(unused, static_cast<size_t>(end_ - unused), MADV_DONTNEED);
    next_ = end_;
}
