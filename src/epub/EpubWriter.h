#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TFictionBook;

struct TEpubOptions {
    // The package's unique identifier ("urn:..."); empty takes the document's own id, else one
    // made from the file's bytes.
    std::string Identifier;
    // Unix time of the last change, stamped as dcterms:modified and on the members; 0 for now.
    int64_t Modified = 0;
    // The source's name in errors and warnings (engine text).
    std::string Name;
    // Threads that pack the parts: one where the caller runs conversions side by side already.
    unsigned Threads = 2;
};

struct TEpub {
    std::vector<uint8_t> Bytes;
    // What was left out, one engine-text line each ("book.fb2: picture ...").
    std::vector<std::string> Warnings;
};

// Converts an FB2 file (its bytes, in any encoding the reader knows) to an EPUB 3 publication.
// Raises EShelvaraError naming the file and the line where a damaged book stops being readable.
TEpub ConvertToEpub(const uint8_t* data, size_t size, const TEpubOptions& options);

// The same for a document already loaded whole (kKeepAll); fallbackId stands in for the
// identifier when neither the options nor the document have one.
TEpub BookToEpub(TFictionBook& book, const TEpubOptions& options, const std::string& fallbackId);

// The file name an EPUB of a book takes: the book's name with ".epub" for ".fb2", ".fb2.zip" or ".fbz".
std::string EpubFileName(const std::string& bookName);
