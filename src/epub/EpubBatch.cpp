#include "epub/EpubBatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "catalogue/BookInfo.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "common/FileUtils.h"
#include "common/Progress.h"
#include "common/TextUtils.h"
#include "epub/EpubWriter.h"
#include "scan/PackerArchiveAccess.h"

namespace {

bool IsFb2Name(const std::string& name) {
    const std::string lower = AnsiLowerCase(name);
    for (const char* end : {".fb2", ".fb2.zip", ".fbz"}) {
        const std::string e(end);
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

}  // namespace

std::vector<TEpubSource> EpubSourcesOf(const std::vector<const TBookInfo*>& books) {
    std::vector<TEpubSource> sources;
    std::unordered_set<std::string> taken;  // names as a caseless file system would compare them
    for (const TBookInfo* book : books) {
        const std::string name = book->Packed ? book->EntryName.str() : book->FileName.str();
        if (!IsFb2Name(name)) continue;
        const std::string base = EpubFileName(DownloadName(name, book->TitleText(), book->AuthorsText()));
        const std::string stem = base.substr(0, base.size() - 5);
        std::string out = base;
        for (int n = 2; !taken.insert(AnsiLowerCase(out)).second; ++n)
            out = stem + " (" + std::to_string(n) + ").epub";
        sources.push_back({book->FullPath(), book->Packed, book->EntryName.str(), out});
    }
    return sources;
}

TEpubBatchResult ConvertBooksToEpub(const std::vector<TEpubSource>& books, const std::filesystem::path& folder,
                                    IProgressSink* progress) {
    TEpubBatchResult result;
    std::filesystem::create_directories(folder);
    std::atomic<size_t> next{0};
    std::mutex lock;
    size_t done = 0;
    auto work = [&] {
        TPackerArchiveAccess packer(/*fromFile=*/true);
        for (;;) {
            if (progress && progress->Cancelled()) return;
            const size_t i = next.fetch_add(1);
            if (i >= books.size()) return;
            const TEpubSource& source = books[i];
            const std::string name = source.Packed ? source.FullPath + "/" + source.EntryName : source.FullPath;
            std::string failure;
            TEpub epub;
            try {
                const std::vector<uint8_t> bytes =
                    Fb2FromBytes(ReadBookBytes(&packer, source.FullPath, source.Packed, source.EntryName));
                TEpubOptions options;
                options.Name = name;
                options.Threads = 1;  // the books themselves keep every core busy
                struct stat st {};
                if (::stat(AnsiToPath(source.FullPath).c_str(), &st) == 0) options.Modified = st.st_mtime;
                epub = ConvertToEpub(bytes.data(), bytes.size(), options);
                ReplaceFile(folder / std::filesystem::u8path(source.OutName), epub.Bytes.data(), epub.Bytes.size());
            } catch (const std::exception& e) {
                failure = e.what();
                if (failure.rfind(name, 0) != 0) failure = name + ": " + failure;
            }
            const std::lock_guard<std::mutex> guard(lock);
            if (failure.empty())
                ++result.Converted;
            else
                result.Failures.push_back(failure);
            result.Warnings.insert(result.Warnings.end(), epub.Warnings.begin(), epub.Warnings.end());
            ++done;
            if (progress) progress->Progress(static_cast<int64_t>(done), static_cast<int64_t>(books.size()), name);
        }
    };
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    const size_t helpers = std::min<size_t>(cores, books.size()) > 1 ? std::min<size_t>(cores, books.size()) - 1 : 0;
    std::vector<std::thread> threads;
    for (size_t k = 0; k < helpers; ++k)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    result.Cancelled = progress && progress->Cancelled() && done < books.size();
    return result;
}
