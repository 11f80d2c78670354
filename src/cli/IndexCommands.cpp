#include <unistd.h>

#include <cstdio>
#include <ostream>

#include "catalogue/LibraryLock.h"
#include "catalogue/SVD.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "common/Encoding.h"
#include "common/Progress.h"
#include "index/TextIndex.h"
#include "scan/PackerArchiveAccess.h"

namespace {

int RunIndex(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CliArgs a(args, {"--rebuild", "--notes"}, {});
    a.ExpectPositionals(1, 1);
    const std::string lib = TypedPath(a.Positionals()[0]);
    // The index is written under the library's lock, so that no scan changes the books meanwhile.
    const auto lock = LockLibrary(lib, "index");
    TSVD svd;
    LoadLibrary(svd, lib, err);
    TIndexOptions options;
    options.Rebuild = a.Has("--rebuild");
    options.Notes = a.Has("--notes");
    InstallStopSignals();
    TBookProgress progress(err, ::isatty(2));
    const TIndexStats stats = UpdateIndex(svd, lib, options, &progress);
    return ReportIndex(stats, out, err);
}

int RunSearch(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    CliArgs a(args, {"--json"}, {"--limit"});
    a.ExpectPositionals(2, 2);
    const size_t limit = static_cast<size_t>(a.Number("--limit", 20, 1, 10000));
    const TSearchResult result = SearchIndex(TypedPath(a.Positionals()[0]), a.Positionals()[1], limit, true);
    if (a.Has("--json")) {
        JsonWriter json;
        json.BeginObject().Key("estimated").Number(static_cast<int64_t>(result.Estimated)).Key("hits").BeginArray();
        for (const TSearchHit& hit : result.Hits)
            json.BeginObject()
                .Key("path")
                .String(Utf8(hit.Path))
                .Key("entry")
                .String(Utf8(hit.Entry))
                .Key("title")
                .String(hit.Title)
                .Key("authors")
                .String(hit.Authors)
                .Key("weight")
                .Number(hit.Weight)
                .Key("snippet")
                .String(hit.Snippet)
                .EndObject();
        out << json.EndArray().EndObject().Text() << "\n";
        return 0;
    }
    out << "books found about " << result.Estimated << "\n";
    int rank = 0;
    for (const TSearchHit& hit : result.Hits) {
        out << ++rank << ". " << (hit.Authors.empty() ? "" : hit.Authors + " - ") << hit.Title << "  ("
            << Utf8(hit.Entry.empty() ? hit.Path : hit.Path + "/" + hit.Entry) << ")\n";
        if (!hit.Snippet.empty()) out << "   " << hit.Snippet << "\n";
    }
    return 0;
}

}  // namespace

int ReportIndex(const TIndexStats& stats, std::ostream& out, std::ostream& err) {
    for (const std::string& w : stats.Warnings)
        err << "shelvara-cli index: text not read: " << Utf8(w) << "\n";
    if (stats.Cancelled) err << "shelvara-cli index: stopped on request; what was indexed is kept\n";
    out << "index: books added " << stats.Added << ", updated " << stats.Updated << ", removed " << stats.Removed
        << ", unchanged " << stats.Unchanged << ", unreadable " << stats.Warnings.size() << "\n";
    return stats.Cancelled ? 1 : 0;
}

std::vector<CliCommand> IndexCommands() {
    return {
        {"index", "index LIB [--rebuild] [--notes]",
         "Make or bring up to date the full-text index of the library's FB2 books (LIB.index/), on every core; "
         "--rebuild starts over, --notes indexes the notes too. Ctrl+C keeps what was indexed.",
         RunIndex},
        {"search", "search LIB QUERY [--json] [--limit N]",
         "Search the full-text index: words, \"phrases\", AND, OR, NOT, prefix*, author:, title:, series:. "
         "Prints the best books first, each with the passage that matched.",
         RunSearch},
    };
}
