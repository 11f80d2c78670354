#include <unistd.h>

#include <sys/stat.h>
#include <mutex>
#include <ostream>

#include "catalogue/ListObjects.h"
#include "catalogue/SVD.h"
#include "cli/Cli.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "common/FileUtils.h"
#include "common/Progress.h"
#include "epub/EpubBatch.h"
#include "epub/EpubWriter.h"
#include "scan/InpxImport.h"
#include "scan/Packer.h"

namespace {

int ConvertOne(const CliArgs& a, std::ostream& err) {
    a.ExpectPositionals(2, 2);
    const std::string path = TypedPath(a.Positionals()[0]);
    std::vector<uint8_t> bytes;
    std::string name = path;
    if (a.Has("--entry")) {
        TPacker packer;
        if (!packer.Open(path, false)) RaiseFixedError("Cannot open the archive " + path);
        name = Utf8ToAnsi(a.Value("--entry"));
        bytes = packer.Extract(name);
    } else {
        bytes = ReadFb2File(AnsiToPath(path));
    }
    TEpubOptions options;
    options.Name = name;
    struct stat st {};
    if (::stat(AnsiToPath(path).c_str(), &st) == 0) options.Modified = st.st_mtime;
    const TEpub epub = ConvertToEpub(bytes.data(), bytes.size(), options);
    for (const std::string& w : epub.Warnings)
        err << "shelvara-cli epub: warning: " << Utf8(w) << "\n";
    ReplaceFile(AnsiToPath(TypedPath(a.Positionals()[1])), epub.Bytes.data(), epub.Bytes.size());
    return 0;
}

int ConvertLibrary(const CliArgs& a, std::ostream& out, std::ostream& err) {
    a.ExpectPositionals(1, 1);
    TSVD svd;
    LoadLibrary(svd, TypedPath(a.Positionals()[0]), err);
    TBookCollection collection;
    for (const auto& mp : svd.MountPoints)
        mp->CollectBooks(collection, true);
    const std::string filter = Utf8ToAnsi(a.Value("--filter"));
    std::vector<const TBookInfo*> books;
    for (TBookInfo* book : collection.Books())
        if (!IsInpxDeleted(*book) && (filter.empty() || TBookListObject(book).Matches(-1, 1, filter)))
            books.push_back(book);
    const std::vector<TEpubSource> sources = EpubSourcesOf(books);
    InstallStopSignals();
    TBookProgress progress(err, ::isatty(2));
    const TEpubBatchResult result = ConvertBooksToEpub(sources, AnsiToPath(TypedPath(a.Value("--out"))), &progress);
    for (const std::string& w : result.Warnings)
        err << "shelvara-cli epub: warning: " << Utf8(w) << "\n";
    for (const std::string& f : result.Failures)
        err << "shelvara-cli epub: " << Utf8(f) << "\n";
    if (result.Cancelled) err << "shelvara-cli epub: stopped on request; the files written are whole\n";
    out << "books converted " << result.Converted << ", failed " << result.Failures.size() << "\n";
    return result.Failures.empty() && !result.Cancelled ? 0 : 1;
}

int RunEpub(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CliArgs a(args, {}, {"--entry", "--filter", "--out"});
    if (a.Has("--out")) {
        if (a.Has("--entry")) throw CliUsageError{"--entry names a member of one book file, not of a library"};
        return ConvertLibrary(a, out, err);
    }
    if (a.Has("--filter")) throw CliUsageError{"--filter needs --out DIR"};
    return ConvertOne(a, err);
}

}  // namespace

std::vector<CliCommand> EpubCommands() {
    return {
        {"epub", "epub BOOK [--entry MEMBER] OUT.epub | epub LIB [--filter TEXT] --out DIR",
         "Convert an FB2 book (.fb2, .fb2.zip, .fbz, or a member of an archive) to EPUB 3, or the library's FB2 "
         "books the filter keeps into a folder, on every core.",
         RunEpub},
    };
}
