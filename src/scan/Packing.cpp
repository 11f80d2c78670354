#include "scan/Packing.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "catalogue/BookInfo.h"
#include "catalogue/CatalogueLock.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "common/FileUtils.h"
#include "common/MessageIds.h"
#include "common/MessageTable.h"
#include "common/TextUtils.h"
#include "scan/Packer.h"

namespace {

struct TPackItem {
    TBookInfo* Book;
    std::string Path;             // the book file
    std::string Member;           // its name inside the archive
    std::vector<uint8_t> Source;  // read when its archive is written
};

// Writes the items into one archive (created or added to), reads each back, and only then
// removes the source files and points the books at their members. An item whose name the
// archive already holds keeps its file.
void PackInto(const std::string& archive, std::vector<TPackItem>& items, std::vector<TBookInfo*>& packed,
              std::vector<std::string>& warnings) {
    auto warn = [&](const TPackItem& item, const std::string& why) {
        warnings.push_back(AnsiToUtf8(item.Path) + ": " + why);
    };
    std::vector<TPackItem*> added;
    try {
        TPacker packer;
        if (!packer.Open(archive, true)) {
            for (const TPackItem& item : items)
                warn(item, "cannot open " + AnsiToUtf8(archive));
            return;
        }
        for (TPackItem& item : items) {
            try {
                item.Source = ReadWholeFile(AnsiToPath(item.Path));
            } catch (const EShelvaraError& e) {
                warn(item, AnsiToUtf8(e.what()));
                continue;
            }
            if (packer.AddFromBytes(item.Member, item.Source, item.Book->FileDate, 0x20, false))
                added.push_back(&item);
            else
                warn(item, "the archive already holds " + AnsiToUtf8(item.Member) + "; the file stays");
        }
        packer.Close();  // written completely, or raises
        TPacker check;
        if (!check.Open(archive, false)) {
            for (const TPackItem* item : added)
                warn(*item, "the archive does not read back; the file stays");
            return;
        }
        std::erase_if(added, [&](const TPackItem* item) {
            if (check.Extract(item->Member) == item->Source) return false;
            warn(*item, "the archive does not read back; the file stays");
            return true;
        });
    } catch (const EShelvaraError& e) {
        for (const TPackItem& item : items)
            warn(item, AnsiToUtf8(e.what()));
        return;
    }
    const size_t archiveSlash = archive.find_last_of('/');
    const std::string archiveName = archiveSlash == std::string::npos ? archive : archive.substr(archiveSlash + 1);
    for (const TPackItem* item : added) {
        if (!RemoveFile(AnsiToPath(item->Path))) {
            warn(*item,
                 "packed into " + AnsiToUtf8(archive) + ", but the file could not be removed: " + std::strerror(errno));
            continue;
        }
        {
            TCatalogueGuard guard;
            item->Book->Packed = true;
            item->Book->SetNames(archiveName, item->Member);
        }
        packed.push_back(item->Book);
    }
}

}  // namespace

std::vector<TBookInfo*> PackBooks(const std::vector<TBookInfo*>& books, std::vector<std::string>& warnings,
                                  IProgressSink* sink, TPackMode mode) {
    std::vector<TBookInfo*> packed;
    // Whole folders: the books of one folder gathered for its one archive, written at the end
    // one folder at a time.
    std::map<std::string, std::vector<TPackItem>> folders;
    for (size_t i = books.size(); i-- > 0;) {
        if (sink && sink->Cancelled()) break;
        TBookInfo* book = books[i];
        if (sink)
            sink->Progress(static_cast<int64_t>(books.size() - 1 - i), static_cast<int64_t>(books.size()),
                           book->FullPath());
        const std::string path = TrimBlanks(book->FullPath());
        if (book->IsLost() || book->Packed || book->GetFileType() == kFileZip || book->IsReadOnly()) continue;
        if (!book->CheckExists()) continue;
        const size_t slash = path.find_last_of('/');
        const size_t dot = path.find_last_of('.');
        const std::string stem =
            dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
        TPackItem item{book, path, slash == std::string::npos ? path : path.substr(slash + 1), {}};
        if (mode == TPackMode::WholeFolder && slash != std::string::npos && slash > 0) {
            // folder/name.zip, named after the folder, beside its books
            const std::string folder = path.substr(0, slash);
            const std::string name = folder.substr(folder.find_last_of('/') + 1);
            folders[folder + "/" + name + ".zip"].push_back(std::move(item));
            continue;
        }
        std::vector<TPackItem> one;
        one.push_back(std::move(item));
        PackInto(stem + ".zip", one, packed, warnings);
    }
    for (auto& [archive, items] : folders) {
        if (sink && sink->Cancelled()) break;
        PackInto(archive, items, packed, warnings);
        std::vector<TPackItem>().swap(items);  // one folder's texts in memory at a time
    }
    return packed;
}

void WriteBookContent(const std::string& fullPath, bool packed, const std::string& entryName,
                      const std::vector<uint8_t>& bytes) {
    if (!packed) {
        ReplaceFile(AnsiToPath(fullPath), bytes.data(), bytes.size());
        return;
    }
    TPacker packer;
    if (!packer.Open(fullPath, false)) RaiseError(rsErrCannotOpenArchive, {fullPath});
    packer.AddFromBytes(entryName, bytes, 0, 0, true);
    packer.Close();
}
