#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class IProgressSink;
class TBookInfo;
class TSVD;

// The full-text index of a library, kept beside it as "<library>.index/" (a Xapian database):
// one document per FB2 book, keyed by the book's identity, with its text stemmed by a Russian
// stemmer for Cyrillic words and an English one for Latin words, ё read as е. The library file
// itself is never touched.

struct TIndexOptions {
    bool Notes = false;         // index the notes bodies too
    bool Rebuild = false;       // start over: the folder's content is removed first
    size_t CommitEvery = 1000;  // books between commits (a run's books, at most)
    // A batch of at least this many books, and at least an eighth of the index, is built on
    // every core as separate runs merged at the end; smaller ones are written in place.
    size_t BulkFrom = 64;
};

struct TIndexStats {
    int Added = 0, Updated = 0, Removed = 0, Unchanged = 0;
    // Engine text, one a book whose text could not be read, naming it; such a book is indexed by
    // its title and authors alone until it changes.
    std::vector<std::string> Warnings;
    bool Cancelled = false;
};

// The index folder of a library file (engine text path).
std::filesystem::path IndexFolderOf(const std::string& library);
// True when the library has an index folder (it may still be damaged).
bool HasIndex(const std::string& library);

// Brings the index up to date with the library's books: new and changed books are read and
// indexed on every core, books gone are removed. Commits in batches, so a stop or a crash keeps
// what was committed and the next run goes on from there. Raises when the folder holds no
// index of ours ("use --rebuild"). The caller holds the library's lock.
TIndexStats UpdateIndex(const TSVD& library, const std::string& libraryFile, const TIndexOptions& options,
                        IProgressSink* progress);

struct TSearchHit {
    std::string Key;             // the book's identity (BookIdentityText)
    std::string Path, Entry;     // engine text: the book's file and archive member
    std::string Title, Authors;  // UTF-8
    double Weight = 0;
    std::string Snippet;  // UTF-8, the matching words in [brackets]; empty when not asked for
};

struct TSearchResult {
    uint64_t Estimated = 0;  // books matching, estimated
    std::vector<TSearchHit> Hits;
};

// Searches the index: words (all of them), "phrases", AND, OR, NOT, prefix*, and the fields
// author:, title:, series:. Ranked best first; with snippets, the books are read again for
// the passage that matched. query is UTF-8. Raises for a missing or damaged index and for a
// query that cannot be parsed.
TSearchResult SearchIndex(const std::string& libraryFile, const std::string& query, size_t limit, bool snippets);

// A book as the index knows it: its identity and what it was when indexed. Read under the
// catalogue's lock.
struct TIndexEntry {
    std::string Key, Stamp;
};
TIndexEntry IndexEntryOf(const TBookInfo& book);

// The book list's full-text filter answered by the index: for each book, 1 when its text holds
// the filter's words in their order (in any of their forms), 0 when it does not, and -1 when the
// index holds no entry for the book as it is now, so the caller reads it. filter is engine text.
// All -1 without an index, with a damaged one, or for a filter of no words.
std::vector<int8_t> MatchIndexed(const std::string& libraryFile, const std::string& filter,
                                 const std::vector<TIndexEntry>& books);
