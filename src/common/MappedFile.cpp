#include "common/MappedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// The signal a lease break arrives by. A real-time one, so that it says which descriptor's
// lease is wanted; nothing else in the program uses it.
int LeaseSignal() {
    return SIGRTMIN + 3;
}

// The live mappings, where the signal handler can find them without a lock or an allocation.
struct TSlot {
    enum : int { kFree, kMapped, kBusy };
    std::atomic<int> State{kFree};
    int Fd = -1;
    uint8_t* Data = nullptr;
    size_t Length = 0;  // of the mapping, whole pages
    std::atomic<bool> Copied{false};
};
constexpr int kSlots = 64;
TSlot slots[kSlots];

size_t PageRounded(size_t size) {
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// Puts a private copy of the mapped contents where the file's pages were. Runs in the signal
// handler: system calls and memcpy only.
void ReplaceByCopy(TSlot& slot) {
    void* copy = ::mmap(nullptr, slot.Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy != MAP_FAILED) {
        std::memcpy(copy, slot.Data, slot.Length);
        ::mprotect(copy, slot.Length, PROT_READ);
        // One step: a reader on another thread finds either page, never a hole.
        if (::mremap(copy, slot.Length, slot.Length, MREMAP_MAYMOVE | MREMAP_FIXED, slot.Data) == MAP_FAILED)
            ::munmap(copy, slot.Length);
        else
            copy = nullptr;
    }
    if (copy != nullptr)  // no memory for a copy: empty texts rather than a crash once the file shrinks
        ::mmap(slot.Data, slot.Length, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    slot.Copied.store(true);
}

void OnLeaseBreak(int, siginfo_t* info, void*) {
    const int savedErrno = errno;
    for (TSlot& slot : slots) {
        int mapped = TSlot::kMapped;
        if (slot.State.load(std::memory_order_acquire) != mapped || slot.Fd != info->si_fd) continue;
        if (!slot.State.compare_exchange_strong(mapped, TSlot::kBusy, std::memory_order_acquire)) continue;
        if (slot.Fd == info->si_fd && !slot.Copied.load()) {
            ReplaceByCopy(slot);
            ::fcntl(slot.Fd, F_SETLEASE, F_UNLCK);  // the other program may go on
        }
        slot.State.store(TSlot::kMapped, std::memory_order_release);
    }
    errno = savedErrno;
}

bool InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnLeaseBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(LeaseSignal(), &action, nullptr) == 0;
}

int ClaimSlot() {
    for (int i = 0; i < kSlots; ++i) {
        int expected = TSlot::kFree;
        if (slots[i].State.compare_exchange_strong(expected, TSlot::kBusy)) return i;
    }
    return -1;
}

}  // namespace

std::shared_ptr<const TMappedFile> TMappedFile::Map(FileDescriptor& fd) {
    static const bool handlerInstalled = InstallHandler();
    if (!handlerInstalled) return nullptr;
    // The lease first: once it is held the file cannot shrink before the mapping is in place.
    if (::fcntl(fd.get(), F_SETSIG, LeaseSignal()) != 0 || ::fcntl(fd.get(), F_SETLEASE, F_RDLCK) != 0) return nullptr;
    struct stat st {};
    const auto giveUp = [&fd] {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return nullptr;
    };
    if (::fstat(fd.get(), &st) != 0 || st.st_size <= 0) return giveUp();
    const auto size = static_cast<size_t>(st.st_size);
    const int slot = ClaimSlot();
    if (slot < 0) return giveUp();
    const size_t length = PageRounded(size);
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) {
        slots[slot].State.store(TSlot::kFree);
        return giveUp();
    }
    TSlot& s = slots[slot];
    s.Fd = fd.get();
    s.Data = static_cast<uint8_t*>(data);
    s.Length = length;
    s.Copied.store(false);
    s.State.store(TSlot::kMapped, std::memory_order_release);
    return std::shared_ptr<const TMappedFile>(
        new TMappedFile(std::move(fd), static_cast<const uint8_t*>(data), size, slot));
}

TMappedFile::TMappedFile(FileDescriptor fd, const uint8_t* data, size_t size, int slot)
    : fd_(std::move(fd)), data_(data), size_(size), slot_(slot) {}

TMappedFile::~TMappedFile() {
    TSlot& slot = slots[slot_];
    // Wait out a copy running in the handler on another thread.
    for (int mapped = TSlot::kMapped;
         !slot.State.compare_exchange_weak(mapped, TSlot::kBusy, std::memory_order_acquire); mapped = TSlot::kMapped)
        std::this_thread::yield();
    ::munmap(slot.Data, slot.Length);
    slot.Fd = -1;
    slot.State.store(TSlot::kFree, std::memory_order_release);
    // fd_ closes after: its lease ends with it.
}

void TMappedFile::Discard(size_t offset, size_t size) const {
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t begin = PageRounded(std::min(offset, size_));
    const size_t end = std::min(offset + size, size_) / page * page;
    if (end > begin) ::madvise(const_cast<uint8_t*>(data_) + begin, end - begin, MADV_DONTNEED);
}

bool TMappedFile::Copied() const {
    return slots[slot_].Copied.load();
}
