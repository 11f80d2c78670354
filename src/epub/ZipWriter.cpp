#include "epub/ZipWriter.h"

#include <libdeflate.h>

#include <cstring>
#include <ctime>
#include <new>

#include "common/Error.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Level 6 packs text as well as zlib's default at a fraction of its time.
constexpr int kLevel = 6;
constexpr uint64_t kZip32Limit = 0xFFFFFFFFull;

}  // namespace

TZipWriter::TZipWriter(uint16_t dosTime, uint16_t dosDate)
    : compressor_(libdeflate_alloc_compressor(kLevel)), time_(dosTime), date_(dosDate) {
    if (!compressor_) throw std::bad_alloc();
}

TZipWriter::~TZipWriter() {
    libdeflate_free_compressor(compressor_);
}

void TZipWriter::Add(std::string_view name, const void* data, size_t size, bool compress) {
    if (size >= kZip32Limit || out_.size() + size + name.size() + 64 >= kZip32Limit)
        RaiseFixedError("The book is too large for an EPUB file.");
    TMember member{std::string(name),
                   static_cast<uint32_t>(libdeflate_crc32(0, data, size)),
                   0,
                   static_cast<uint32_t>(size),
                   static_cast<uint32_t>(out_.size()),
                   0};
    const uint8_t* body = static_cast<const uint8_t*>(data);
    size_t packed = size;
    if (compress && size > 0) {
        scratch_.resize(libdeflate_deflate_compress_bound(compressor_, size));
        const size_t n = libdeflate_deflate_compress(compressor_, data, size, scratch_.data(), scratch_.size());
        if (n > 0 && n < size) {
            body = scratch_.data();
            packed = n;
            member.Method = 8;
        }
    }
    member.PackedSize = static_cast<uint32_t>(packed);
    Put32(out_, 0x04034b50);
    Put16(out_, member.Method == 8 ? 20 : 10);
    Put16(out_, 0);
    Put16(out_, member.Method);
    Put16(out_, time_);
    Put16(out_, date_);
    Put32(out_, member.Crc);
    Put32(out_, member.PackedSize);
    Put32(out_, member.Size);
    Put16(out_, static_cast<uint32_t>(name.size()));
    Put16(out_, 0);
    out_.insert(out_.end(), name.begin(), name.end());
    if (packed) out_.insert(out_.end(), body, body + packed);
    members_.push_back(std::move(member));
}

std::vector<uint8_t> TZipWriter::Finish() {
    const auto directory = static_cast<uint32_t>(out_.size());
    for (const TMember& m : members_) {
        Put32(out_, 0x02014b50);
        Put16(out_, 0x0314);  // made on Unix, version 2.0
        Put16(out_, m.Method == 8 ? 20 : 10);
        Put16(out_, 0);
        Put16(out_, m.Method);
        Put16(out_, time_);
        Put16(out_, date_);
        Put32(out_, m.Crc);
        Put32(out_, m.PackedSize);
        Put32(out_, m.Size);
        Put16(out_, static_cast<uint32_t>(m.Name.size()));
        Put16(out_, 0);
        Put16(out_, 0);
        Put16(out_, 0);
        Put16(out_, 0);
        Put32(out_, 0100644u << 16);  // a regular file, rw-r--r--
        Put32(out_, m.Offset);
        out_.insert(out_.end(), m.Name.begin(), m.Name.end());
    }
    if (out_.size() >= kZip32Limit || members_.size() >= 0xFFFF)
        RaiseFixedError("The book is too large for an EPUB file.");
    const auto size = static_cast<uint32_t>(out_.size()) - directory;
    Put32(out_, 0x06054b50);
    Put16(out_, 0);
    Put16(out_, 0);
    Put16(out_, static_cast<uint32_t>(members_.size()));
    Put16(out_, static_cast<uint32_t>(members_.size()));
    Put32(out_, size);
    Put32(out_, directory);
    Put16(out_, 0);
    members_.clear();
    return std::move(out_);
}

void DosDateTime(int64_t unixTime, uint16_t& dosTime, uint16_t& dosDate) {
    const auto t = static_cast<time_t>(unixTime);
    struct tm local {};
    localtime_r(&t, &local);
    if (local.tm_year < 80) {
        dosTime = 0;
        dosDate = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    dosTime = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    dosDate = static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}
