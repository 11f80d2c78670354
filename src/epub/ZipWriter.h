#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes a ZIP archive into memory: members in the order added, each stored or deflated, no
// extra fields (the first member of an EPUB must be readable at a fixed offset).
class TZipWriter final {
public:
    // dosTime and dosDate stamp every member (MS-DOS format).
    TZipWriter(uint16_t dosTime, uint16_t dosDate);
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // Adds a member; compress deflates it unless that would not make it smaller.
    void Add(std::string_view name, const void* data, size_t size, bool compress);
    void Add(std::string_view name, std::string_view text, bool compress = true) {
        Add(name, text.data(), text.size(), compress);
    }
    // The whole archive; the writer takes no more members afterwards.
    std::vector<uint8_t> Finish();

private:
    struct TMember {
        std::string Name;
        uint32_t Crc, PackedSize, Size, Offset;
        uint16_t Method;
    };
    std::vector<uint8_t> out_;
    std::vector<TMember> members_;
    std::vector<uint8_t> scratch_;
    struct libdeflate_compressor* compressor_;
    uint16_t time_, date_;
};

// MS-DOS time and date of a Unix time (local time, as archivers show it).
void DosDateTime(int64_t unixTime, uint16_t& dosTime, uint16_t& dosDate);
