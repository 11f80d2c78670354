#include "index/TextIndex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>

#include "TestUtils.h"
#include "catalogue/BookFolder.h"
#include "catalogue/SVD.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "common/Progress.h"
#include "scan/FolderSync.h"
#include "scan/Packer.h"
#include "scan/PackerArchiveAccess.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Fb2(const std::string& title, const std::string& last, const std::string& lang,
                         const std::string& text) {
    return Bytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info><author>"
        "<first-name>Иван</first-name><last-name>" +
        last + "</last-name></author><book-title>" + title + "</book-title><lang>" + lang +
        "</lang></title-info></description><body><section><p>" + text +
        "</p></section></body><body name=\"notes\"><section id=\"n1\"><p>примечание сноскового "
        "толка</p></section></body></FictionBook>");
}

// A library of a few books in Russian and English, one of them in an archive, and its index.
struct Indexed : ::testing::Test {
    TempDir dir;
    fs::path disk = dir / "books";
    std::string library = PathToAnsi(dir / "lib.sv2");
    TSVD svd;
    size_t bulkFrom = TIndexOptions().BulkFrom;

    void SetUp() override {
        fs::create_directories(disk);
        WriteBytes(disk / "first.fb2", Fb2("Первая", "Толстой", "ru", "Мальчик читал книгу. Ёлка стояла в углу."));
        WriteBytes(disk / "second.fb2",
                   Fb2("Вторая", "Булгаков", "ru", "Книгами полна библиотека. Белая гвардия шла по городу."));
        WriteBytes(disk / "third.fb2", Fb2("Third", "Twain", "en", "The children were reading books in the garden."));
        {
            TPacker zip;
            ASSERT_TRUE(zip.Open(PathToAnsi(disk / "packed.zip"), true));
            zip.AddFromBytes("fourth.fb2", Fb2("Четвёртая", "Чехов", "", "Вишнёвый сад цвёл весной."), 0, 0, true);
            zip.Close();
        }
        svd.Packer = std::make_unique<TPackerArchiveAccess>();
        Rescan();
    }
    void Rescan() {
        TSyncStats stats;
        if (svd.MountPoints.empty())
            Resync(*svd.AddMountPoint(PathToAnsi(disk)), true, true, stats);
        else
            Resync(*svd.MountPoints[0], true, true, stats);
        svd.SaveToFile(library);
    }
    TIndexStats Update(TIndexOptions options = {}) {
        options.BulkFrom = bulkFrom;
        return UpdateIndex(svd, library, options, nullptr);
    }
    std::set<std::string> Titles(const std::string& query) {
        std::set<std::string> titles;
        for (const TSearchHit& hit : SearchIndex(library, query, 50, false).Hits)
            titles.insert(hit.Title);
        return titles;
    }
};

// Written in place (as a few books are) and built as runs merged at the end (as many are).
struct IndexedEitherWay : Indexed, ::testing::WithParamInterface<size_t> {
    void SetUp() override {
        bulkFrom = GetParam();
        Indexed::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Index, IndexedEitherWay, ::testing::Values(SIZE_MAX, size_t{1}),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                             return param.param == 1 ? "InRuns" : "InPlace";
                         });

TEST_P(IndexedEitherWay, StemsFoldsPhrasesFieldsAndOperators) {
    const TIndexStats stats = Update();
    EXPECT_EQ(stats.Added, 4);
    EXPECT_TRUE(stats.Warnings.empty());
    EXPECT_TRUE(fs::is_directory(dir / "lib.sv2.index"));
    using Set = std::set<std::string>;
    const struct {
        const char* query;
        Set titles;
    } cases[] = {
        {"книга", {"Первая", "Вторая"}},  // книгу, книгами
        {"книгами", {"Первая", "Вторая"}},
        {"ёлка", {"Первая"}},
        {"елка", {"Первая"}},
        {"вишневый", {"Четвертая"}},  // ё in the book, е in the query; the member of an archive
        {"\"белая гвардия\"", {"Вторая"}},
        {"\"гвардия белая\"", {}},
        {"read", {"Third"}},  // reading
        {"garden", {"Third"}},
        {"библиот*", {"Вторая"}},
        {"author:булгаков", {"Вторая"}},
        {"title:первая", {"Первая"}},
        {"книга NOT гвардия", {"Первая"}},
        {"garden OR гвардия", {"Вторая", "Third"}},
        {"сноскового", {}},  // notes are left out unless asked for
        {"мальчик гвардия", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Titles(c.query), c.titles) << c.query;

    // The best book first, with the passage that matched.
    const TSearchResult found = SearchIndex(library, "гвардия", 10, true);
    ASSERT_EQ(found.Hits.size(), 1u);
    EXPECT_EQ(found.Hits[0].Authors, "Иван Булгаков");
    EXPECT_NE(found.Hits[0].Snippet.find("[гвардия]"), std::string::npos) << found.Hits[0].Snippet;
    EXPECT_EQ(found.Hits[0].Path, PathToAnsi(disk / "second.fb2"));

    TIndexOptions notes;
    notes.Rebuild = true;
    notes.Notes = true;
    Update(notes);
    EXPECT_EQ(Titles("сноскового").size(), 4u);
}

TEST_P(IndexedEitherWay, AnUpdateReadsOnlyWhatChangedAndForgetsWhatWent) {
    Update();
    fs::remove(disk / "third.fb2");
    WriteBytes(disk / "first.fb2", Fb2("Первая", "Толстой", "ru", "Теперь здесь про самовар."));
    // A damaged book is found by its title, named once, and not read again until it changes.
    WriteBytes(disk / "broken.fb2", Bytes("<?xml version=\"1.0\"?>\n<FictionBook>\n<body><p>cut"));
    Rescan();
    const TIndexStats stats = Update();
    EXPECT_EQ(stats.Removed, 1);
    EXPECT_EQ(stats.Updated, 1);
    EXPECT_EQ(stats.Added, 1);
    EXPECT_EQ(stats.Unchanged, 2);
    ASSERT_EQ(stats.Warnings.size(), 1u);
    EXPECT_NE(stats.Warnings[0].find("broken.fb2"), std::string::npos);
    EXPECT_TRUE(Titles("garden").empty());
    EXPECT_TRUE(Titles("ёлка").empty());
    EXPECT_EQ(Titles("самовар"), std::set<std::string>{"Первая"});
    const TIndexStats again = Update();
    EXPECT_EQ(again.Unchanged, 4);
    EXPECT_TRUE(again.Warnings.empty());
}

// A stop (Ctrl+C) keeps what was indexed; the next run adds only the rest.
TEST_P(IndexedEitherWay, AStopKeepsWhatWasDoneAndTheNextRunGoesOn) {
    for (int i = 0; i < 300; ++i)
        WriteBytes(disk / ("many" + std::to_string(i) + ".fb2"),
                   Fb2("Книга " + std::to_string(i), "Автор", "ru", "слово" + std::to_string(i)));
    Rescan();
    struct TStopAtOnce final : IProgressSink {
        bool asked = false;
        void Progress(int64_t, int64_t, const std::string&) override { asked = true; }
        bool Cancelled() const override { return asked; }
    } stop;
    TIndexOptions options;
    options.BulkFrom = bulkFrom;
    options.CommitEvery = 5;
    const TIndexStats first = UpdateIndex(svd, library, options, &stop);
    EXPECT_EQ(first.Cancelled, first.Added < 304);
    const TIndexStats rest = Update();
    EXPECT_EQ(rest.Unchanged, first.Added);
    EXPECT_EQ(rest.Added, 304 - first.Added);
    EXPECT_EQ(Titles("слово299"), std::set<std::string>{"Книга 299"});
}

// Copies of one book (one document id) are found each and forgotten each.
TEST_P(IndexedEitherWay, CopiesOfABookAreDocumentsOfTheirOwn) {
    std::vector<uint8_t> book = Fb2("Первая", "Толстой", "ru", "Мальчик читал книгу.");
    const std::string end = "</title-info>";
    const auto at = std::search(book.begin(), book.end(), end.begin(), end.end()) + end.size();
    const std::string id = "<document-info><id>0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0</id></document-info>";
    book.insert(at, id.begin(), id.end());
    fs::create_directories(disk / "copy");
    WriteBytes(disk / "first.fb2", book);
    WriteBytes(disk / "copy" / "first.fb2", book);
    Rescan();
    Update();
    auto places = [&] {
        std::set<std::string> found;
        for (const TSearchHit& hit : SearchIndex(library, "мальчик", 10, false).Hits)
            found.insert(hit.Path);
        return found;
    };
    EXPECT_EQ(places(),
              (std::set<std::string>{PathToAnsi(disk / "first.fb2"), PathToAnsi(disk / "copy" / "first.fb2")}));
    fs::remove(disk / "copy" / "first.fb2");
    Rescan();
    EXPECT_EQ(Update().Removed, 1);
    EXPECT_EQ(places(), std::set<std::string>{PathToAnsi(disk / "first.fb2")});
}

TEST_F(Indexed, AForeignFolderIsRefusedAndRebuildClearsOnlyItsOwnFolder) {
    fs::create_directories(dir / "lib.sv2.index");
    WriteBytes(dir / "lib.sv2.index" / "notes.txt", Bytes("mine"));
    WriteBytes(dir / "beside.txt", Bytes("keep"));
    try {
        Update();
        ADD_FAILURE() << "a foreign folder was taken over";
    } catch (const EShelvaraError& e) {
        EXPECT_NE(std::string(e.what()).find("--rebuild"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::exists(dir / "lib.sv2.index" / "notes.txt"));
    TIndexOptions rebuild;
    rebuild.Rebuild = true;
    EXPECT_EQ(Update(rebuild).Added, 4);
    EXPECT_FALSE(fs::exists(dir / "lib.sv2.index" / "notes.txt"));
    EXPECT_EQ(ReadBytes(dir / "beside.txt"), Bytes("keep"));
    // A damaged index is named, with the way out.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "lib.sv2.index"))
        if (entry.path().extension() == ".glass") WriteBytes(entry.path(), Bytes("garbage"));
    EXPECT_NE(ErrorOf([&] { SearchIndex(library, "книга", 10, false); }), 0);
    EXPECT_EQ(Update(rebuild).Added, 4);
}

TEST_F(Indexed, AKillWhileIndexingLeavesAnIndexThatOpensAndARerunCompletes) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a forked child of a threaded process under ThreadSanitizer";
#endif
    for (int i = 0; i < 300; ++i)
        WriteBytes(
            disk / ("many" + std::to_string(i) + ".fb2"),
            Fb2("Книга " + std::to_string(i), "Автор", "ru", std::string(2000, 'a') + " слово" + std::to_string(i)));
    Rescan();
    const pid_t child = fork();
    if (child == 0) {
        TIndexOptions options;
        options.CommitEvery = 5;
        try {
            UpdateIndex(svd, library, options, nullptr);
        } catch (...) {
        }
        _exit(0);
    }
    // Killed once the first runs are committed.
    const auto runs = [&] {
        std::error_code none;
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir / "lib.sv2.index", none))
            n += entry.path().filename().string().rfind("run-", 0) == 0;
        return n;
    };
    for (int waited = 0; waited < 5000 && runs() < 4; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(ErrorOf([&] { SearchIndex(library, "книга", 10, false); }), 0);
    const TIndexStats rerun = Update();
    EXPECT_EQ(rerun.Added + rerun.Unchanged, 304);
    EXPECT_GT(rerun.Unchanged, 0) << "the committed runs were read again";
    EXPECT_GT(rerun.Added, 0) << "the kill came after the end";
    EXPECT_EQ(runs(), 0);
    EXPECT_EQ(Titles("слово299"), std::set<std::string>{"Книга 299"});
}

}  // namespace
