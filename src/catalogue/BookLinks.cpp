#include "catalogue/BookLinks.h"

#include <stdexcept>
#include <utility>

#include "catalogue/BookInfo.h"

static_assert(alignof(TBookInfo) >= 8, "a link keeps its role in the book address's low bits");

namespace {

thread_local TLinkBatch* currentBatch = nullptr;

// A link is looked for or removed (a book freed by a load that failed half-way): what was
// gathered goes in first, so that no link to a freed book is appended later.
void FlushGathered() {
    if (currentBatch) currentBatch->Flush();
}

}  // namespace

bool TBookLinks::Contains(const TBookInfo* book, uint8_t role) const {
    FlushGathered();
    const uintptr_t packed = Pack(book, role);
    for (const uintptr_t link : links_)
        if (link == packed) return true;
    return false;
}

void TBookLinks::Append(TBookInfo* book, uint8_t role) {
    if (role > kRoleBits) throw std::invalid_argument("TBookLinks: role out of range");
    if (currentBatch) {
        currentBatch->Gather({this, Pack(book, role)});
        return;
    }
    AppendPacked(Pack(book, role));
}

void TBookLinks::AppendPacked(uintptr_t link) {
    if (links_.size() == links_.capacity()) {
        const size_t capacity = links_.capacity();
        links_.reserve(capacity + (capacity < 17 ? 4 : capacity < 65 ? 8 : capacity / 4));
    }
    links_.push_back(link);
}

TLinkBatch::TLinkBatch() : previous_(currentBatch) {
    currentBatch = this;
}

TLinkBatch::~TLinkBatch() {
    currentBatch = previous_;
    try {
        Flush();
    } catch (...) {  // out of memory: the links not made are lost, the books stay
    }
}

bool TLinkBatch::Active() {
    return currentBatch != nullptr;
}

void TLinkBatch::Gather(const TPending& link) {
    pending_.push_back(link);
    // A bounded batch: as fast, and the gathered links of a huge library never take much memory.
    if (pending_.size() == kLargest) AppendGathered();
}

void TLinkBatch::Flush() {
    AppendGathered();
    pending_ = {};
}

void TLinkBatch::AppendGathered() {
    TLinkBatch* const active = std::exchange(currentBatch, nullptr);
    const size_t n = pending_.size();
    // The links of the next targets are fetched while this one is appended.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(pending_[i + kAhead].Target);
        pending_[i].Target->AppendPacked(pending_[i].Link);
    }
    pending_.clear();
    currentBatch = active;
}

bool TBookLinks::RemoveLast(const TBookInfo* book, uint8_t role) {
    FlushGathered();
    for (size_t i = links_.size(); i-- > 0;) {
        const TBookLink link = Unpack(links_[i]);
        if (link.Book == book && (role == 0 || link.Role == role)) {
            links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

int TBookLinks::CountByRoles(unsigned roleSet) const {
    int n = 0;
    for (const uintptr_t link : links_)
        n += (roleSet >> (link & kRoleBits)) & 1;
    return n;
}

bool TBookCollection::Add(TBookInfo* book) {
    if (!seen_.insert(book).second) return false;
    books_.push_back(book);
    return true;
}
