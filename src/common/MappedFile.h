#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/FileUtils.h"

// A whole file mapped read-only that keeps the contents it had when mapped, however other
// programs change the file afterwards.
//
// The mapping holds a read lease on the file. Before another program may open the file for
// writing or truncate it, the kernel holds that program back and tells this one, which then
// puts a private copy of the contents in the mapping's place and lets the lease go. Readers
// never see a page vanish (a file cut short under a plain mapping would end the program with
// SIGBUS) and never see new contents. A replacement by rename, as every save makes, does not
// touch the mapped file at all.
class TMappedFile final {
public:
    // Maps the open regular file fd, taking it over. Null, with fd left open, when the file
    // cannot be held that way (a file system without leases, a file open for writing
    // elsewhere, another owner, an empty file): the caller then reads it instead.
    static std::shared_ptr<const TMappedFile> Map(FileDescriptor& fd);
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    // The pages wholly inside [offset, offset + size) will not be read again: the process lets
    // them go (they stay in the page cache, and would simply be read again).
    void Discard(size_t offset, size_t size) const;
    // The contents were copied because the file was about to change (tests).
    bool Copied() const;

private:
    TMappedFile(FileDescriptor fd, const uint8_t* data, size_t size, int slot);

    FileDescriptor fd_;
    const uint8_t* data_;
    size_t size_;
    int slot_;
};
