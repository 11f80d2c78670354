#include "epub/ZipWriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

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

// Level 3: a fifth larger than level 6, in two thirds of its time; a book is made while a reader waits.
constexpr int kLevel = 3;
constexpr uint64_t kZip32Limit = 0xFFFFFFFFull;

}  // namespace

TZipWriter::TZipWriter(uint16_t dosTime, uint16_t dosDate) : time_(dosTime), date_(dosDate) {}

void TZipWriter::Add(std::string_view name, const void* data, size_t size, bool compress) {
    Add(name, std::string(static_cast<const char*>(data), size), compress);
}

void TZipWriter::Add(std::string_view name, std::string text, bool compress) {
    members_.push_back({std::string(name), std::move(text), compress, {}});
}

void TZipWriter::Pack(TMember& m, libdeflate_compressor* compressor) const {
    m.Crc = static_cast<uint32_t>(libdeflate_crc32(0, m.Data.data(), m.Data.size()));
    if (!m.Compress || m.Data.empty()) return;
    m.Packed.resize(libdeflate_deflate_compress_bound(compressor, m.Data.size()));
    const size_t n =
        libdeflate_deflate_compress(compressor, m.Data.data(), m.Data.size(), m.Packed.data(), m.Packed.size());
    m.Packed.resize(n > 0 && n < m.Data.size() ? n : 0);
}

void TZipWriter::PutCommon(std::vector<uint8_t>& out, const TMember& m) const {
    // From "version needed" to the extra field's length: the same in both headers.
    const bool deflated = !m.Packed.empty();
    Put16(out, deflated ? 20 : 10);
    Put16(out, 0);
    Put16(out, deflated ? 8 : 0);
    Put16(out, time_);
    Put16(out, date_);
    Put32(out, m.Crc);
    Put32(out, static_cast<uint32_t>(deflated ? m.Packed.size() : m.Data.size()));
    Put32(out, static_cast<uint32_t>(m.Data.size()));
    Put16(out, static_cast<uint32_t>(m.Name.size()));
    Put16(out, 0);
}

std::vector<uint8_t> TZipWriter::Finish(unsigned threads) {
    // Members are packed in turn by whichever thread is free; the largest go first so that the
    // threads finish together.
    std::vector<size_t> order(members_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return members_[a].Data.size() > members_[b].Data.size(); });
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(kLevel);
        if (!compressor) {
            failed = true;
            return;
        }
        for (size_t i; (i = next.fetch_add(1)) < order.size();)
            Pack(members_[order[i]], compressor);
        libdeflate_free_compressor(compressor);
    };
    std::vector<std::thread> helpers;
    for (unsigned k = 1; k < std::max(threads, 1u) && k < members_.size(); ++k)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    if (failed) throw std::bad_alloc();

    std::vector<uint8_t> out;
    uint64_t total = 22;
    for (const TMember& m : members_)
        total += 76 + 2 * m.Name.size() + (m.Packed.empty() ? m.Data.size() : m.Packed.size());
    if (total >= kZip32Limit || members_.size() >= 0xFFFF) RaiseFixedError("The book is too large for an EPUB file.");
    out.reserve(total);
    for (TMember& m : members_) {
        const bool deflated = !m.Packed.empty();
        m.Offset = static_cast<uint32_t>(out.size());
        Put32(out, 0x04034b50);
        PutCommon(out, m);
        out.insert(out.end(), m.Name.begin(), m.Name.end());
        if (deflated)
            out.insert(out.end(), m.Packed.begin(), m.Packed.end());
        else
            out.insert(out.end(), m.Data.begin(), m.Data.end());
    }
    const auto directory = static_cast<uint32_t>(out.size());
    for (const TMember& m : members_) {
        Put32(out, 0x02014b50);
        Put16(out, 0x0314);  // made on Unix, version 2.0
        PutCommon(out, m);
        Put16(out, 0);               // comment
        Put16(out, 0);               // disk
        Put16(out, 0);               // internal attributes
        Put32(out, 0100644u << 16);  // a regular file, rw-r--r--
        Put32(out, m.Offset);
        out.insert(out.end(), m.Name.begin(), m.Name.end());
    }
    const auto size = static_cast<uint32_t>(out.size()) - directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(members_.size()));
    Put16(out, static_cast<uint32_t>(members_.size()));
    Put32(out, size);
    Put32(out, directory);
    Put16(out, 0);
    members_.clear();
    return out;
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
