// Times the full-text index: building it beside the floor of extracting the same books' plain
// text on every core, its size beside the text's, an update after 1% of the books changed, and
// queries (one word, two words, a phrase, a prefix) on the built index and on a second library of
// many small books; or the same for the books of an existing library, indexed in a copy.
//   bench_index [BOOKS [QUERY_BOOKS]]   (defaults 2000 and 100000; sizes 50 KB to 2 MB of text)
//   bench_index --library LIB
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchUtils.h"
#include "catalogue/BookFolder.h"
#include "catalogue/BookInfo.h"
#include "catalogue/SVD.h"
#include "common/Encoding.h"
#include "common/FileUtils.h"
#include "fb2/FBParser.h"
#include "fb2/XMLPars.h"
#include "index/TextIndex.h"
#include "scan/FolderSync.h"
#include "scan/Packer.h"
#include "scan/PackerArchiveAccess.h"

namespace {

namespace fs = std::filesystem;

// A vocabulary of made-up Russian and English words with endings, used with a Zipf-like law as
// real text is: a few words very often, most words rarely.
struct TVocabulary {
    std::vector<std::string> Words;  // UTF-8
    std::discrete_distribution<size_t> Pick;

    explicit TVocabulary(std::mt19937& random) {
        const char* ru[] = {"ка", "ло", "ми", "ра", "ст", "но", "ве", "ти",
                            "бо", "да", "зе", "пу", "ры", "хо", "че", "шу"};
        const char* endings[] = {"", "а", "ой", "ами", "ую", "ем", "ов", "ы", "ого", "ению"};
        const char* en[] = {"ba", "ker", "lo", "mi", "ra", "st", "ven", "ti", "gor", "da", "zen", "pu", "ro", "ho"};
        const char* enEndings[] = {"", "s", "ing", "ed", "er", "ly"};
        std::vector<double> weights;
        for (int i = 0; i < 40000; ++i) {
            std::string stem;
            const bool english = i % 5 == 4;
            const int syllables = 2 + static_cast<int>(random() % 3);
            for (int k = 0; k < syllables; ++k)
                stem += english ? en[random() % 14] : ru[random() % 16];
            for (int e = 0; e < (english ? 3 : 4); ++e) {
                Words.push_back(stem + (english ? enEndings[random() % 6] : endings[random() % 10]));
                weights.push_back(1.0 / (1.0 + i));
            }
        }
        Pick = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    }
};

// Writes a book of about textBytes of text; returns the words it used for the queries.
void WriteBook(const fs::path& file, size_t textBytes, TVocabulary& vocabulary, std::mt19937& random, int number) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info><genre>prose"
        "</genre><author><first-name>Автор</first-name><last-name>Номер" +
        std::to_string(number % 700) + "</last-name></author><book-title>Книга " + std::to_string(number) +
        "</book-title><lang>ru</lang></title-info></description><body>";
    const size_t start = text.size();
    while (text.size() - start < textBytes) {
        text += "<section><title><p>Глава</p></title>";
        for (int p = 0; p < 40 && text.size() - start < textBytes; ++p) {
            text += "<p>";
            const int n = 30 + static_cast<int>(random() % 60);
            for (int w = 0; w < n; ++w)
                text += vocabulary.Words[vocabulary.Pick(random)] + (w + 1 < n ? " " : ".");
            text += "</p>\n";
        }
        text += "</section>";
    }
    text += "</body></FictionBook>\n";
    WriteWholeFile(file, text.data(), text.size());
}

std::vector<fs::path> MakeBooks(const fs::path& folder, int count, size_t minBytes, size_t maxBytes, uint32_t seed) {
    std::mt19937 random(seed);
    TVocabulary vocabulary(random);
    std::vector<fs::path> files;
    const double low = std::log(static_cast<double>(minBytes)), high = std::log(static_cast<double>(maxBytes));
    for (int i = 0; i < count; ++i) {
        const fs::path sub = folder / ("f" + std::to_string(i / 500));
        fs::create_directories(sub);
        const double size = std::exp(low + (high - low) * std::uniform_real_distribution<double>(0, 1)(random));
        files.push_back(sub / ("book" + std::to_string(i) + ".fb2"));
        WriteBook(files.back(), static_cast<size_t>(size), vocabulary, random, i);
    }
    return files;
}

// The floor: every book of the library read (from its archive too), parsed and its plain text
// extracted, on every core. Returns the texts' UTF-8 bytes.
size_t ExtractAll(const TSVD& svd) {
    TBookCollection books;
    for (const auto& mount : svd.MountPoints)
        mount->CollectBooks(books, true);
    struct TBook {
        std::string Path, Entry;
        bool Packed;
    };
    std::vector<TBook> list;
    for (TBookInfo* book : books.Books())
        if (!book->IsLost()) list.push_back({book->FullPath(), book->EntryName.str(), book->Packed});
    std::atomic<size_t> next{0}, bytes{0};
    auto work = [&] {
        TPackerArchiveAccess packer(/*fromFile=*/true);
        for (size_t i; (i = next.fetch_add(1)) < list.size();) {
            try {
                const std::vector<uint8_t> data =
                    Fb2FromBytes(ReadBookBytes(&packer, list[i].Path, list[i].Packed, list[i].Entry));
                TFictionBook book;
                if (!book.LoadFromBytes(data.data(), data.size(), kKeepDescription | kKeepBody)) continue;
                if (TSimpleType* body = book.FindBody()) bytes += AnsiToUtf8(GetText(*body)).size();
            } catch (const std::exception&) {
                // a book the index cannot read either
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < std::max(2u, std::thread::hardware_concurrency()); ++k)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return bytes;
}

uint64_t FolderBytes(const fs::path& folder) {
    uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

void Scan(TSVD& svd, const fs::path& folder, const std::string& library) {
    svd.Packer = std::make_unique<TPackerArchiveAccess>();
    TSyncStats stats;
    if (svd.MountPoints.empty())
        Resync(*svd.AddMountPoint(PathToAnsi(folder)), true, true, stats);
    else
        Resync(*svd.MountPoints[0], true, true, stats);
    svd.SaveToFile(library);
}

using TQueryKinds = std::vector<std::pair<const char*, std::vector<std::string>>>;

// Words of the generated books.
const TQueryKinds kMadeUpQueries = {
    {"one word", {"карой", "ловеми", "мистов", "ракаст", "bakerlo", "стнора", "вебоами", "тизеру"}},
    {"two words", {"карой ловеми", "мистов ракаст", "вебо тизе", "stven ravento"}},
    {"phrase", {"\"ка ло\"", "\"мира стно\"", "\"веза бода\""}},
    {"prefix", {"кар*", "лове*", "мис*", "ven*"}},
};
// Words of real books.
const TQueryKinds kRealQueries = {
    {"one word", {"время", "человек", "книга", "дорога", "love", "дом", "сердце", "окно"}},
    {"two words", {"старый дом", "сказал он", "long time", "белый снег"}},
    {"phrase", {"\"сказал он\"", "\"в то время\"", "\"of the\""}},
    {"prefix", {"прав*", "говор*", "book*", "смотр*"}},
};

void Queries(const std::string& library, const char* label, const TQueryKinds& kinds = kMadeUpQueries) {
    for (const auto& [kind, queries] : kinds) {
        std::vector<double> times;
        uint64_t found = 0;
        for (int round = 0; round < 25; ++round)
            for (const std::string& q : queries)
                times.push_back(Seconds([&] { found += SearchIndex(library, q, 20, false).Estimated; }) * 1e3);
        std::sort(times.begin(), times.end());
        std::printf("%-28s %-9s median %6.2f ms  p99 %6.2f ms  (targets 20 and 100; %llu found a round)\n", label, kind,
                    times[times.size() / 2], times[times.size() * 99 / 100],
                    static_cast<unsigned long long>(found / 25));
    }
}

// Notes when the books were all read: what follows is the merge.
class TLastReport final : public IProgressSink {
public:
    void Progress(int64_t done, int64_t total, const std::string&) override {
        if (done == total) At = std::chrono::steady_clock::now();
    }
    std::chrono::steady_clock::time_point At = std::chrono::steady_clock::now();
};

struct TBuild {
    double Seconds = 0;
    int Books = 0;
};

// Rebuilds the library's index beside the floor of extracting its books' text, and prints both
// with the merge's share and the index's size.
TBuild BuildAndReport(const TSVD& svd, const std::string& library) {
    size_t textBytes = 0;
    const double floor = Seconds([&] { textBytes = ExtractAll(svd); });
    TIndexOptions rebuild;
    rebuild.Rebuild = true;
    TLastReport reports;
    TIndexStats stats;
    const double build = Seconds([&] { stats = UpdateIndex(svd, library, rebuild, &reports); });
    const double merge = std::chrono::duration<double>(std::chrono::steady_clock::now() - reports.At).count();
    const double text = static_cast<double>(textBytes);
    std::printf(
        "build: %d books, %.0f MB of text, %.1f s; floor (extracting the text on every core) %.1f s; ratio "
        "%.2f (target 2)\n",
        stats.Added, text / 1e6, build, floor, build / floor);
    std::printf("  of which merging the runs %.1f s\n", merge);
    const double indexBytes = static_cast<double>(FolderBytes(IndexFolderOf(library)));
    std::printf("size: index %.1f MB, plain text %.1f MB: %.0f%% (target 40%%)\n", indexBytes / 1e6, text / 1e6,
                100.0 * indexBytes / text);
    return {build, stats.Added};
}

// The books of an existing library: the floor, the build, the size and the queries, with the
// index made beside a copy of the library in a scratch folder.
int LibraryRun(const fs::path& root, const std::string& source) {
    TSVD svd;
    svd.LoadFromFile(PathToAnsi(fs::absolute(AnsiToPath(source))));
    const std::string library = PathToAnsi(root / "lib.sv2");
    svd.SaveToFile(library);
    const TBuild built = BuildAndReport(svd, library);
    Queries(library, ("queries, " + std::to_string(built.Books) + " books").c_str(), kRealQueries);
    fs::remove_all(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = fs::temp_directory_path() / ("bench_index_" + std::to_string(getpid()));
    fs::create_directories(root);
    if (argc > 2 && std::string(argv[1]) == "--library") return LibraryRun(root, argv[2]);
    const int books = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int queryBooks = argc > 2 ? std::atoi(argv[2]) : 100000;

    if (books > 0) {
        std::printf("generating %d books of 50 KB to 2 MB of text...\n", books);
        const std::vector<fs::path> files = MakeBooks(root / "books", books, 50'000, 2'000'000, 7);
        TSVD svd;
        const std::string library = PathToAnsi(root / "lib.sv2");
        Scan(svd, root / "books", library);

        const double build = BuildAndReport(svd, library).Seconds;

        // 1% of the books change: a paragraph more at the end of the text.
        std::mt19937 random(11);
        for (size_t i = 0; i < files.size(); i += 100) {
            std::vector<uint8_t> data = ReadWholeFile(files[i]);
            std::string text(data.begin(), data.end());
            text.insert(text.rfind("</body>"), "<section><p>Новый абзац о самоваре.</p></section>");
            WriteWholeFile(files[i], text.data(), text.size());
        }
        Scan(svd, root / "books", library);
        TIndexStats stats;
        const double update = Seconds([&] { stats = UpdateIndex(svd, library, {}, nullptr); });
        std::printf("update: %d changed of %d, %.2f s: %.1f%% of the build (target 2%%)\n", stats.Updated, books,
                    update, 100.0 * update / build);
        Queries(library, ("queries, " + std::to_string(books) + " books").c_str());
    }

    if (queryBooks > 0) {
        std::printf("generating %d books of 5 to 40 KB of text...\n", queryBooks);
        MakeBooks(root / "many", queryBooks, 5'000, 40'000, 13);
        TSVD many;
        const std::string manyLibrary = PathToAnsi(root / "many.sv2");
        Scan(many, root / "many", manyLibrary);
        TIndexOptions rebuild;
        rebuild.Rebuild = true;
        const double manyBuild = Seconds([&] { UpdateIndex(many, manyLibrary, rebuild, nullptr); });
        std::printf("build of %d small books: %.1f s\n", queryBooks, manyBuild);
        Queries(manyLibrary, ("queries, " + std::to_string(queryBooks) + " books").c_str());
    }
    fs::remove_all(root);
    return 0;
}
