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

    // Adds a member; compress deflates it unless that would not make it smaller. The bytes are
    // copied; they are packed by Finish.
    void Add(std::string_view name, const void* data, size_t size, bool compress);
    void Add(std::string_view name, std::string text, bool compress = true);
    // The whole archive, its members deflated by up to threads threads at once.
    std::vector<uint8_t> Finish(unsigned threads = 1);

private:
    struct TMember {
        std::string Name;
        std::string Data;
        bool Compress;
        std::vector<uint8_t> Packed;  // empty when stored
        uint32_t Crc = 0, Offset = 0;
    };
    void Pack(TMember& member, struct libdeflate_compressor* compressor) const;
    void PutCommon(std::vector<uint8_t>& out, const TMember& member) const;

    std::vector<TMember> members_;
    uint16_t time_, date_;
};

// MS-DOS time and date of a Unix time (local time, as archivers show it).
void DosDateTime(int64_t unixTime, uint16_t& dosTime, uint16_t& dosDate);
