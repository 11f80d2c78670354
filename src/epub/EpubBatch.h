#pragma once

#include <filesystem>
#include <string>
#include <vector>

class IProgressSink;
class TBookInfo;

// One book to convert: where its FB2 text is, and the file it becomes.
struct TEpubSource {
    std::string FullPath;  // engine text
    bool Packed = false;
    std::string EntryName;
    std::string OutName;  // UTF-8 file name inside the output folder
};

struct TEpubBatchResult {
    int Converted = 0;
    std::vector<std::string> Failures;  // engine text, one a book, naming it
    std::vector<std::string> Warnings;
    bool Cancelled = false;
};

// The FB2 books among these, each with a file name of its own in one folder ("Authors - Title"
// for books whose file is only a number; a second book of the same name gets " (2)").
std::vector<TEpubSource> EpubSourcesOf(const std::vector<const TBookInfo*>& books);

// Converts the books into folder (created when missing) on every core; a book that fails is
// named and the rest go on. Stops between books when progress is cancelled; every file written
// is whole.
TEpubBatchResult ConvertBooksToEpub(const std::vector<TEpubSource>& books, const std::filesystem::path& folder,
                                    IProgressSink* progress);
