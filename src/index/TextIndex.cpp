#include "index/TextIndex.h"

#include <xapian.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/BookFolder.h"
#include "catalogue/BookInfo.h"
#include "catalogue/SVD.h"
#include "catalogue/TitleInfo.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "common/FileUtils.h"
#include "common/Progress.h"
#include "common/TextUtils.h"
#include "fb2/FBDescription.h"
#include "fb2/FBParser.h"
#include "fb2/XMLPars.h"
#include "index/Words.h"
#include "scan/Packer.h"
#include "scan/PackerArchiveAccess.h"

namespace fs = std::filesystem;

namespace {

// Value slots and term prefixes of a document.
constexpr Xapian::valueno kStampSlot = 0;  // "<key> <stamp>": what the book was when indexed
constexpr const char* kKeyPrefix = "Q";
constexpr const char* kTitlePrefix = "S";
constexpr const char* kAuthorPrefix = "A";
constexpr const char* kSeriesPrefix = "XS";
// Set in the database's metadata: a folder without it is no index of ours.
constexpr const char* kFormatKey = "shelvara-index";
constexpr const char* kFormat = "1";
constexpr const char* kNotesKey = "shelvara-notes";  // "1" when the notes bodies are indexed

// Russian stems for Cyrillic words, English ones for the rest: a Russian book quoting English,
// or a book of unknown language, is stemmed as its words ask. Queries use the same.
class TRuEnStem final : public Xapian::StemImplementation {
public:
    std::string operator()(const std::string& word) override {
        // Cyrillic letters are 0xD0 and 0xD1 lead bytes in UTF-8.
        const bool cyrillic = std::any_of(word.begin(), word.end(), [](char c) {
            return static_cast<uint8_t>(c) == 0xD0 || static_cast<uint8_t>(c) == 0xD1;
        });
        return cyrillic ? russian_(word) : english_(word);
    }
    std::string get_description() const override { return "russian+english"; }

private:
    Xapian::Stem russian_{"russian"};
    Xapian::Stem english_{"english"};
};

Xapian::Stem Stemmer() {
    return Xapian::Stem(new TRuEnStem);
}

// Queries are stemmed as the texts were.
Xapian::QueryParser StemmingParser() {
    Xapian::QueryParser parser;
    parser.set_stemmer(Stemmer());
    parser.set_stemming_strategy(Xapian::QueryParser::STEM_ALL);
    return parser;
}

// Engine text as the index reads it: UTF-8, ё as е.
std::string IndexText(std::string ansi) {
    return AnsiToUtf8(FoldYo(std::move(ansi)));
}

std::string FoldQuery(std::string utf8) {
    for (size_t at; (at = utf8.find("\xD1\x91")) != std::string::npos;)
        utf8.replace(at, 2, "\xD0\xB5");  // ё
    for (size_t at; (at = utf8.find("\xD0\x81")) != std::string::npos;)
        utf8.replace(at, 2, "\xD0\x95");  // Ё
    return utf8;
}

bool IsFb2Name(const std::string& name) {
    const std::string lower = AnsiLowerCase(name);
    for (const char* end : {".fb2", ".fb2.zip", ".fbz"}) {
        const size_t n = std::strlen(end);
        if (lower.size() > n && lower.compare(lower.size() - n, n, end) == 0) return true;
    }
    return false;
}

// What a worker needs of a book, taken by value on the caller's thread.
struct TIndexJob {
    std::string Key, Stamp;
    std::string FullPath, Entry;
    bool Packed = false;
    std::string Title, Authors, Series;  // engine text
};

std::string StampOf(const TBookInfo& book) {
    return std::to_string(book.Size) + ":" + std::to_string(book.FileDate) + ":" + std::to_string(book.Crc);
}

// The plain text of a book (its first body, with notes the others too) and its annotation.
struct TBookText {
    std::string Body, Annotation;  // engine text
};

TBookText ReadBookText(IArchiveAccess& packer, const std::string& fullPath, bool packed, const std::string& entry,
                       bool notes) {
    const std::vector<uint8_t> bytes = Fb2FromBytes(ReadBookBytes(&packer, fullPath, packed, entry));
    TFictionBook book;
    if (!book.LoadFromBytes(bytes.data(), bytes.size(), kKeepDescription | kKeepBody))
        RaiseFixedError(book.FailureText());
    TBookText text;
    text.Annotation = ReadDescription(book).TitleInfo.Annotation;
    bool first = true;
    for (const auto& child : book.Children) {
        if (child->Kind != 46) continue;  // a body
        if (first || notes) text.Body += GetText(*child);
        first = false;
    }
    return text;
}

// What a hit shows: the book's place, and its title and authors as indexed.
std::string DocumentData(const TIndexJob& job, const std::string& title, const std::string& authors) {
    return job.FullPath + '\0' + job.Entry + '\0' + title + '\0' + authors;
}

// What a worker makes terms with: Xapian's term generator for the short fields, and for the
// text, which is most of the work, its own splitting of the engine text with each word stemmed
// once.
class TTermMaker {
public:
    TTermMaker() {
        Generator.set_stemmer(Stemmer());
        Generator.set_stemming_strategy(Xapian::TermGenerator::STEM_ALL);
    }

    Xapian::TermGenerator Generator;

    // Adds the text's words from the generator's position on; false when the text needs the
    // generator itself.
    bool AddText(Xapian::Document& doc, const std::string& text) {
        used_.clear();
        if (words_.size() > kWordLimit) {
            words_.clear();
            terms_.clear();
        }
        ++text_;
        Xapian::termpos position = Generator.get_termpos();
        const bool split = SplitWords(text, [&](const std::string& word) {
            auto it = words_.find(word);
            if (it == words_.end()) {
                const std::string utf8 = WordTerm(word);
                const std::string name = utf8.empty() ? utf8 : stem_(utf8);
                TTerm* term = nullptr;
                if (!name.empty()) {
                    term = &terms_[name];
                    term->Name = name;
                }
                it = words_.emplace(word, term).first;
            }
            TTerm* term = it->second;
            if (!term) return;
            if (term->Text != text_) {
                term->Text = text_;
                term->Positions.clear();
                used_.push_back(term);
            }
            term->Positions.push_back(++position);
        });
        if (!split) return false;
        for (const TTerm* term : used_)
            for (const Xapian::termpos at : term->Positions)
                doc.add_posting(term->Name, at);
        Generator.set_termpos(position);
        return true;
    }

private:
    struct TTerm {
        std::string Name;
        uint64_t Text = 0;                       // the text that used it last
        std::vector<Xapian::termpos> Positions;  // in that text
    };
    static constexpr size_t kWordLimit = 1 << 20;  // words remembered, at most
    Xapian::Stem stem_ = Stemmer();
    std::unordered_map<std::string, TTerm> terms_;   // stable records, by name
    std::unordered_map<std::string, TTerm*> words_;  // word (engine text) -> its term, null for none
    std::vector<TTerm*> used_;                       // the terms of the text at hand
    uint64_t text_ = 0;
};

Xapian::Document MakeDocument(const TIndexJob& job, const TBookText& text, TTermMaker& maker) {
    Xapian::TermGenerator& terms = maker.Generator;
    Xapian::Document doc;
    terms.set_document(doc);
    // Titles and names weigh more than the text; each field is also searchable alone.
    const std::string title = IndexText(job.Title), authors = IndexText(job.Authors), series = IndexText(job.Series);
    terms.index_text(title, 5, kTitlePrefix);
    terms.index_text(authors, 1, kAuthorPrefix);
    terms.index_text(series, 1, kSeriesPrefix);
    terms.increase_termpos();
    terms.index_text(title, 5);
    terms.increase_termpos();
    terms.index_text(authors, 3);
    terms.increase_termpos();
    terms.index_text(series, 2);
    terms.increase_termpos();
    terms.index_text(IndexText(text.Annotation), 2);
    terms.increase_termpos();
    if (!maker.AddText(doc, text.Body)) terms.index_text(IndexText(text.Body));
    doc.add_boolean_term(kKeyPrefix + job.Key);
    doc.add_value(kStampSlot, job.Key + " " + job.Stamp);
    doc.set_data(DocumentData(job, title, authors));
    // Xapian counts a document's handles without atomics: the generator lets go of its handle
    // here, so that the document can be handed to another thread.
    terms.set_document(Xapian::Document());
    return doc;
}

// The passage of a text (UTF-8) around the first words whose stems are among terms, those
// words in [brackets]: the index keeps stems alone, so the words are stemmed here again.
std::string Snippet(const std::string& text, const std::unordered_set<std::string>& terms, size_t length) {
    Xapian::Stem stem = Stemmer();
    struct TMatch {
        size_t Begin, End;
    };
    std::vector<TMatch> matches;
    std::string word;
    size_t wordBegin = 0;
    auto endWord = [&](size_t end) {
        if (!word.empty() && terms.count(stem(word))) matches.push_back({wordBegin, end});
        word.clear();
    };
    for (Xapian::Utf8Iterator it(text); it != Xapian::Utf8Iterator(); ++it) {
        const size_t at = static_cast<size_t>(it.raw() - text.data());
        if (Xapian::Unicode::is_wordchar(*it)) {
            if (word.empty()) wordBegin = at;
            Xapian::Unicode::append_utf8(word, Xapian::Unicode::tolower(*it));
        } else {
            endWord(at);
        }
    }
    endWord(text.size());
    // From a little before the first match, at a character's start.
    size_t from = matches.empty() ? 0 : matches.front().Begin;
    from = from > length / 4 ? from - length / 4 : 0;
    while (from > 0 && (static_cast<uint8_t>(text[from]) & 0xC0) == 0x80)
        --from;
    size_t to = std::min(text.size(), from + length);
    while (to < text.size() && (static_cast<uint8_t>(text[to]) & 0xC0) == 0x80)
        ++to;
    std::string out = from > 0 ? "..." : "";
    size_t at = from;
    for (const TMatch& m : matches) {
        if (m.Begin < from) continue;
        if (m.End > to) break;
        out.append(text, at, m.Begin - at).append("[").append(text, m.Begin, m.End - m.Begin).append("]");
        at = m.End;
    }
    out.append(text, at, to - at);
    if (to < text.size()) out += "...";
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

void CheckIndex(const Xapian::Database& db, const fs::path& folder) {
    if (db.get_metadata(kFormatKey) != kFormat && db.get_doccount() > 0)
        RaiseFixedError("The folder " + PathToAnsi(folder) + " holds no index of this program; use --rebuild");
}

// The folder holds XAPIANDB, a Xapian stub naming the current database "db-N". Big batches are
// built as runs "run-W-K" on every core and merged with the current database into "db-N+1";
// the stub is then replaced, so a reader or a crash always finds one whole database.
constexpr const char* kStubName = "XAPIANDB";

fs::path GenerationPath(const fs::path& folder, int generation) {
    return folder / ("db-" + std::to_string(generation));
}

// The current generation, 0 for an empty folder.
int CurrentGeneration(const fs::path& folder) {
    std::error_code ignored;
    if (!fs::exists(folder / kStubName, ignored)) {
        if (fs::is_directory(folder, ignored) && !fs::is_empty(folder, ignored))
            RaiseFixedError("The folder " + PathToAnsi(folder) + " holds no index of this program; use --rebuild");
        return 0;
    }
    const std::vector<uint8_t> stub = ReadWholeFile(folder / kStubName);
    const std::string text(stub.begin(), stub.end());
    int generation = 0;
    if (std::sscanf(text.c_str(), "auto db-%d", &generation) != 1 || generation <= 0)
        RaiseFixedError("The index " + PathToAnsi(folder) + " is damaged; use --rebuild to start over");
    return generation;
}

void PointTo(const fs::path& folder, int generation) {
    const std::string stub = "auto db-" + std::to_string(generation) + "\n";
    ReplaceFile(folder / kStubName, stub.data(), stub.size());
}

bool IsRunName(const std::string& name) {
    return name.rfind("run-", 0) == 0;
}

// Merges the current database and the runs into the next generation and points the stub at
// it; the old generation and the runs are removed. Returns the new generation.
int MergeRuns(const fs::path& folder, int generation, const std::vector<fs::path>& runs) {
    Xapian::Database all(GenerationPath(folder, generation).string());
    for (const fs::path& run : runs)
        all.add_database(Xapian::Database(run.string()));
    const fs::path next = GenerationPath(folder, generation + 1);
    fs::remove_all(next);
    all.compact(next.string(), runs.size() > 2 ? Xapian::DBCOMPACT_MULTIPASS : 0);
    all.close();
    PointTo(folder, generation + 1);
    std::error_code ignored;
    fs::remove_all(GenerationPath(folder, generation), ignored);
    for (const fs::path& run : runs)
        fs::remove_all(run, ignored);
    return generation + 1;
}

// Removes what a stopped or killed writer left: other generations and temporaries. Runs that
// were committed are merged, so the books they hold are not read again; runs that cannot be
// read are dropped (their books are simply indexed again).
int Tidy(const fs::path& folder, int generation) {
    std::vector<fs::path> runs;
    std::error_code ignored;
    const std::string current = GenerationPath(folder, generation).filename().string();
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (IsRunName(name)) {
            try {
                if (Xapian::Database(entry.path().string()).get_doccount() > 0) {
                    runs.push_back(entry.path());
                    continue;
                }
            } catch (const Xapian::Error&) {
            }
            fs::remove_all(entry.path(), ignored);
        } else if ((name.rfind("db-", 0) == 0 && name != current) || IsTemporarySibling(name, kStubName)) {
            fs::remove_all(entry.path(), ignored);
        }
    }
    if (runs.empty()) return generation;
    std::sort(runs.begin(), runs.end());
    try {
        return MergeRuns(folder, generation, runs);
    } catch (const Xapian::Error&) {
        for (const fs::path& run : runs)
            fs::remove_all(run, ignored);
        fs::remove_all(GenerationPath(folder, generation + 1), ignored);
        return generation;
    }
}

Xapian::Database OpenForReading(const fs::path& folder) {
    try {
        return Xapian::Database(folder.string());
    } catch (const Xapian::DatabaseOpeningError&) {
        // A merge may have replaced the database between the stub's reading and the opening.
        return Xapian::Database(folder.string());
    }
}

// One book's document, made on a worker; a book whose text cannot be read is still found by
// its title and authors, and is not read again until it changes.
struct TMade {
    std::optional<Xapian::Document> Doc;
    std::string Warning;
    size_t TextBytes = 0;
};

TMade MakeJobDocument(IArchiveAccess& packer, TTermMaker& terms, const TIndexJob& job, bool notes) {
    TMade made;
    TBookText text;
    try {
        text = ReadBookText(packer, job.FullPath, job.Packed, job.Entry, notes);
    } catch (const std::exception& e) {
        made.Warning = (job.Packed ? job.FullPath + "/" + job.Entry : job.FullPath) + ": " + e.what();
    }
    made.TextBytes = text.Body.size() + text.Annotation.size();
    try {
        made.Doc = MakeDocument(job, text, terms);
    } catch (const Xapian::Error& e) {
        made.Warning = job.FullPath + ": " + Utf8ToAnsi(e.get_msg());
    }
    return made;
}

unsigned Cores() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

using TIndexed = std::unordered_map<std::string, std::pair<Xapian::docid, std::string>>;

// What the index holds: key -> (document, stamp).
TIndexed ReadIndexed(const Xapian::Database& db) {
    TIndexed indexed;
    for (auto it = db.valuestream_begin(kStampSlot); it != db.valuestream_end(kStampSlot); ++it) {
        const std::string value = *it;
        const size_t blank = value.find(' ');
        indexed.emplace(value.substr(0, blank), std::make_pair(it.get_docid(), value.substr(blank + 1)));
    }
    return indexed;
}

void Count(const TIndexJob& job, const TIndexed& indexed, TIndexStats& stats) {
    ++(indexed.count(job.Key) ? stats.Updated : stats.Added);
}

// Workers, one a core, that count themselves down as they end. The first exception one of them
// meets stops the others and is raised again once all have ended; none leaves its thread.
class TCrew {
public:
    std::mutex Lock;
    std::condition_variable Changed;
    std::atomic<bool> Stop{false};

    TCrew() = default;
    TCrew(const TCrew&) = delete;
    TCrew& operator=(const TCrew&) = delete;
    ~TCrew() {
        Halt();
        Join();
    }

    void Start(size_t count, const std::function<void(unsigned)>& work) {
        running_ = count;
        for (unsigned k = 0; k < count; ++k)
            threads_.emplace_back([this, work, k] {
                try {
                    work(k);
                } catch (...) {
                    const std::lock_guard<std::mutex> guard(Lock);
                    if (!failure_) failure_ = std::current_exception();
                    Stop = true;
                }
                const std::lock_guard<std::mutex> guard(Lock);
                --running_;
                Changed.notify_all();
            });
    }
    // Under the lock.
    bool Running() const { return running_ > 0; }
    // Set under the lock, so that no worker misses it between its test and its wait.
    void Halt() {
        {
            const std::lock_guard<std::mutex> guard(Lock);
            Stop = true;
        }
        Changed.notify_all();
    }
    void Join() {
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }
    // After Join: what a worker raised.
    void RaiseFailure() {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    size_t running_ = 0;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

// A few books into the current database: workers read, inflate, parse and make the documents;
// this thread alone writes them.
void WriteDocuments(Xapian::WritableDatabase& db, const std::vector<TIndexJob>& jobs, const TIndexed& indexed,
                    const TIndexOptions& options, IProgressSink* progress, TIndexStats& stats) {
    std::deque<std::pair<size_t, TMade>> ready;
    std::atomic<size_t> next{0};
    constexpr size_t kQueueLimit = 64;  // documents waiting for the writer, at most
    TCrew crew;
    crew.Start(std::min<size_t>(Cores(), std::max<size_t>(jobs.size(), 1)), [&](unsigned) {
        TPackerArchiveAccess packer(/*fromFile=*/true);
        TTermMaker terms;
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= jobs.size() || crew.Stop) break;
            TMade made = MakeJobDocument(packer, terms, jobs[i], options.Notes);
            std::unique_lock<std::mutex> guard(crew.Lock);
            crew.Changed.wait(guard, [&] { return ready.size() < kQueueLimit || crew.Stop; });
            ready.emplace_back(i, std::move(made));
            crew.Changed.notify_all();
        }
    });
    size_t written = 0, sinceCommit = 0;
    for (;;) {
        std::unique_lock<std::mutex> guard(crew.Lock);
        crew.Changed.wait(guard, [&] { return !ready.empty() || !crew.Running(); });
        if (ready.empty()) break;
        auto [i, made] = std::move(ready.front());
        ready.pop_front();
        crew.Changed.notify_all();
        guard.unlock();
        const TIndexJob& job = jobs[i];
        if (made.Doc) {
            // A book new to the index needs no lookup of an older document.
            if (indexed.count(job.Key))
                db.replace_document(kKeyPrefix + job.Key, *made.Doc);
            else
                db.add_document(*made.Doc);
            Count(job, indexed, stats);
        }
        if (!made.Warning.empty()) stats.Warnings.push_back(made.Warning);
        ++written;
        if (++sinceCommit >= options.CommitEvery) {
            db.commit();
            sinceCommit = 0;
        }
        if (progress) {
            progress->Progress(static_cast<int64_t>(written), static_cast<int64_t>(jobs.size()), job.FullPath);
            if (progress->Cancelled()) crew.Halt();
        }
    }
    crew.Join();
    db.commit();
    crew.RaiseFailure();
    stats.Cancelled = crew.Stop && written < jobs.size();
}

// Many books: each core reads them and writes its own runs, databases small enough to be
// inverted in memory at once; the runs are then merged with the current database. A stop
// commits the open runs, so what was read is kept.
void BuildRuns(const std::vector<TIndexJob>& jobs, const TIndexed& indexed, const fs::path& folder, int generation,
               const TIndexOptions& options, IProgressSink* progress, TIndexStats& stats) {
    constexpr size_t kRunBytes = 64 << 20;  // text a run holds, at most
    std::atomic<size_t> next{0};
    size_t finished = 0;
    std::string last;
    TCrew crew;
    crew.Start(std::min<size_t>(Cores(), jobs.size()), [&](unsigned worker) {
        TPackerArchiveAccess packer(/*fromFile=*/true);
        TTermMaker terms;
        std::optional<Xapian::WritableDatabase> run;
        std::vector<size_t> pending;  // the jobs in the open run
        size_t runBytes = 0;
        int runs = 0;
        auto seal = [&] {
            if (!run) return;
            run->commit();
            run.reset();
            const std::lock_guard<std::mutex> guard(crew.Lock);
            for (size_t i : pending)
                Count(jobs[i], indexed, stats);
            pending.clear();
            runBytes = 0;
        };
        for (size_t i; !crew.Stop && (i = next.fetch_add(1)) < jobs.size();) {
            TMade made = MakeJobDocument(packer, terms, jobs[i], options.Notes);
            if (made.Doc) {
                if (!run) {
                    const fs::path path = folder / ("run-" + std::to_string(worker) + "-" + std::to_string(runs++));
                    // A run is merged or dropped, never kept: it needs no flush to the disk.
                    run.emplace(path.string(), Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_NO_SYNC);
                }
                run->add_document(*made.Doc);
                pending.push_back(i);
                runBytes += made.TextBytes;
                if (pending.size() >= options.CommitEvery || runBytes >= kRunBytes) seal();
            }
            const std::lock_guard<std::mutex> guard(crew.Lock);
            if (!made.Warning.empty()) stats.Warnings.push_back(made.Warning);
            ++finished;
            last = jobs[i].FullPath;
        }
        seal();
    });
    for (std::unique_lock<std::mutex> guard(crew.Lock); crew.Running();) {
        crew.Changed.wait_for(guard, std::chrono::milliseconds(100));
        if (!progress) continue;
        const size_t done = finished;
        const std::string text = last;
        guard.unlock();
        progress->Progress(static_cast<int64_t>(done), static_cast<int64_t>(jobs.size()), text);
        if (progress->Cancelled()) crew.Stop = true;
        guard.lock();
    }
    crew.Join();
    crew.RaiseFailure();
    if (progress) progress->Progress(static_cast<int64_t>(finished), static_cast<int64_t>(jobs.size()), last);
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (IsRunName(entry.path().filename().string())) runs.push_back(entry.path());
    std::sort(runs.begin(), runs.end());
    if (!runs.empty()) MergeRuns(folder, generation, runs);
    stats.Cancelled = crew.Stop && finished < jobs.size();
}

}  // namespace

fs::path IndexFolderOf(const std::string& library) {
    return AnsiToPath(library + ".index");
}

bool HasIndex(const std::string& library) {
    std::error_code ignored;
    return fs::is_directory(IndexFolderOf(library), ignored);
}

TIndexStats UpdateIndex(const TSVD& library, const std::string& libraryFile, const TIndexOptions& options,
                        IProgressSink* progress) {
    TIndexStats stats;
    const fs::path folder = IndexFolderOf(libraryFile);
    std::error_code ignored;
    if (options.Rebuild) {
        // Only the index's own folder is cleared, never anything beside it.
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            fs::remove_all(entry.path());
    }
    // A folder of other files is not taken over.
    int generation = CurrentGeneration(folder);
    std::optional<Xapian::WritableDatabase> opened;
    try {
        if (generation == 0) {
            fs::create_directories(folder);
            generation = 1;
            Xapian::WritableDatabase made(GenerationPath(folder, generation).string(), Xapian::DB_CREATE_OR_OVERWRITE);
            made.set_metadata(kFormatKey, kFormat);
            made.set_metadata(kNotesKey, options.Notes ? "1" : "");
            made.commit();
            PointTo(folder, generation);
        }
        generation = Tidy(folder, generation);
        opened.emplace(GenerationPath(folder, generation).string(), Xapian::DB_OPEN);
    } catch (const Xapian::Error& e) {
        RaiseFixedError("The index " + PathToAnsi(folder) + " cannot be opened (" + Utf8ToAnsi(e.get_msg()) +
                        "); use --rebuild to start over");
    }
    Xapian::WritableDatabase& db = *opened;
    CheckIndex(db, folder);
    db.set_metadata(kFormatKey, kFormat);
    if (db.get_doccount() == 0) db.set_metadata(kNotesKey, options.Notes ? "1" : "");

    const TIndexed indexed = ReadIndexed(db);
    // What the library holds.
    TBookCollection books;
    for (const auto& mount : library.MountPoints)
        mount->CollectBooks(books, true);
    std::vector<TIndexJob> jobs;
    std::unordered_map<std::string, bool> present;
    for (TBookInfo* book : books.Books()) {
        const std::string name = book->Packed ? book->EntryName.str() : book->FileName.str();
        if (book->IsLost() || !IsFb2Name(name)) continue;
        TIndexEntry entry = IndexEntryOf(*book);
        TIndexJob job{std::move(entry.Key), std::move(entry.Stamp), book->FullPath(),    book->EntryName.str(),
                      book->Packed,         book->TitleText(),      book->AuthorsText(), book->SeriesText()};
        if (!present.emplace(job.Key, true).second) continue;  // one document a place
        auto it = indexed.find(job.Key);
        if (it != indexed.end() && it->second.second == job.Stamp) {
            ++stats.Unchanged;
            continue;
        }
        jobs.push_back(std::move(job));
    }
    try {
        for (const auto& [key, place] : indexed)
            if (!present.count(key)) {
                db.delete_document(place.first);
                ++stats.Removed;
            }
        // A batch of many books against what the index holds is built on every core and merged.
        const bool bulk = jobs.size() >= options.BulkFrom && jobs.size() * 8 >= db.get_doccount();
        if (bulk) {
            // The changed books' old documents go first; their new ones come with the runs.
            for (const TIndexJob& job : jobs)
                if (auto it = indexed.find(job.Key); it != indexed.end()) db.delete_document(it->second.first);
            db.commit();
            opened.reset();
            BuildRuns(jobs, indexed, folder, generation, options, progress, stats);
        } else {
            WriteDocuments(db, jobs, indexed, options, progress, stats);
        }
    } catch (const Xapian::Error& e) {
        RaiseFixedError("The index " + PathToAnsi(folder) + " cannot be written (" + Utf8ToAnsi(e.get_msg()) + ")");
    }
    return stats;
}

TSearchResult SearchIndex(const std::string& libraryFile, const std::string& query, size_t limit, bool snippets) {
    const fs::path folder = IndexFolderOf(libraryFile);
    if (!HasIndex(libraryFile)) RaiseFixedError("The library has no index; make one with: shelvara-cli index LIB");
    TSearchResult result;
    try {
        Xapian::Database db = OpenForReading(folder);
        CheckIndex(db, folder);
        Xapian::QueryParser parser = StemmingParser();
        parser.set_database(db);
        parser.set_default_op(Xapian::Query::OP_AND);
        // A short prefix would otherwise stand for thousands of words: the 32 most frequent serve.
        parser.set_max_expansion(32, Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT);
        parser.add_prefix("author", kAuthorPrefix);
        parser.add_prefix("title", kTitlePrefix);
        parser.add_prefix("series", kSeriesPrefix);
        const unsigned flags =
            Xapian::QueryParser::FLAG_DEFAULT | Xapian::QueryParser::FLAG_WILDCARD | Xapian::QueryParser::FLAG_PURE_NOT;
        const Xapian::Query parsed = parser.parse_query(FoldQuery(query), flags);
        Xapian::Enquire enquire(db);
        enquire.set_query(parsed);
        const Xapian::MSet matches = enquire.get_mset(0, static_cast<Xapian::doccount>(limit));
        result.Estimated = matches.get_matches_estimated();
        TPackerArchiveAccess packer(/*fromFile=*/true);
        const bool notes = db.get_metadata(kNotesKey) == "1";
        for (auto it = matches.begin(); it != matches.end(); ++it) {
            const std::string data = it.get_document().get_data();
            std::vector<std::string> fields;
            for (size_t from = 0;;) {
                const size_t zero = data.find('\0', from);
                fields.push_back(data.substr(from, zero - from));
                if (zero == std::string::npos) break;
                from = zero + 1;
            }
            fields.resize(4);
            const std::string stamp = it.get_document().get_value(kStampSlot);
            TSearchHit hit{
                stamp.substr(0, stamp.find(' ')), fields[0], fields[1], fields[2], fields[3], it.get_weight(), {}};
            if (snippets) {
                try {
                    const TBookText text = ReadBookText(packer, hit.Path, !hit.Entry.empty(), hit.Entry, notes);
                    // The terms this book matched, wildcards expanded; field terms (a capital
                    // prefix) are not in the text.
                    std::unordered_set<std::string> terms;
                    for (auto t = enquire.get_matching_terms_begin(it); t != enquire.get_matching_terms_end(it); ++t)
                        if (!(*t).empty() && !std::isupper(static_cast<unsigned char>((*t)[0]))) terms.insert(*t);
                    hit.Snippet = Snippet(IndexText(text.Body), terms, 240);
                } catch (const std::exception&) {
                    // A book gone since it was indexed is still a hit; it has no passage to show.
                }
            }
            result.Hits.push_back(std::move(hit));
        }
    } catch (const Xapian::QueryParserError& e) {
        RaiseFixedError("The search text cannot be read: " + Utf8ToAnsi(e.get_msg()));
    } catch (const Xapian::Error& e) {
        RaiseFixedError("The index " + PathToAnsi(folder) + " cannot be read (" + Utf8ToAnsi(e.get_msg()) +
                        "); rebuild it with: shelvara-cli index LIB --rebuild");
    }
    return result;
}

TIndexEntry IndexEntryOf(const TBookInfo& book) {
    return {BookIdentityText(BookIdentity(book)), StampOf(book)};
}

std::vector<int8_t> MatchIndexed(const std::string& libraryFile, const std::string& filter,
                                 const std::vector<TIndexEntry>& books) {
    std::vector<int8_t> result(books.size(), -1);
    if (!HasIndex(libraryFile)) return result;
    try {
        const Xapian::Database db = OpenForReading(IndexFolderOf(libraryFile));
        if (db.get_metadata(kFormatKey) != kFormat) return result;
        // The filter's words in their order: a phrase, whatever marks stand between them.
        std::string words;
        const std::string text = IndexText(filter);
        for (Xapian::Utf8Iterator it(text); it != Xapian::Utf8Iterator(); ++it)
            Xapian::Unicode::append_utf8(words, Xapian::Unicode::is_wordchar(*it) ? *it : ' ');
        const Xapian::Query query = StemmingParser().parse_query("\"" + words + "\"", Xapian::QueryParser::FLAG_PHRASE);
        if (query.empty()) return result;
        Xapian::Enquire enquire(db);
        enquire.set_query(query);
        enquire.set_weighting_scheme(Xapian::BoolWeight());
        enquire.set_docid_order(Xapian::Enquire::ASCENDING);
        const Xapian::MSet hits = enquire.get_mset(0, std::max<Xapian::doccount>(db.get_doccount(), 1));
        std::unordered_set<Xapian::docid> found;
        for (auto it = hits.begin(); it != hits.end(); ++it)
            found.insert(*it);
        const TIndexed indexed = ReadIndexed(db);
        for (size_t i = 0; i < books.size(); ++i) {
            const auto it = indexed.find(books[i].Key);
            if (it != indexed.end() && it->second.second == books[i].Stamp)
                result[i] = static_cast<int8_t>(found.count(it->second.first));
        }
    } catch (const Xapian::Error&) {
        // The books are read instead.
        std::fill(result.begin(), result.end(), int8_t{-1});
    }
    return result;
}
