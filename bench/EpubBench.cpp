// Times the conversion of FB2 books to EPUB: generated 5 MB books (UTF-8 and Windows-1251, with
// chapters, notes and pictures) beside the floor of parsing the same book and deflating its text,
// and the corpus one book after another. With --compare, calibre's ebook-convert converts the
// same corpus books one by one, when it is installed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ranges>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "BenchUtils.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "common/FileUtils.h"
#include "epub/EpubWriter.h"
#include "fb2/Base64.h"
#include "fb2/FBParser.h"
#include "fb2/Picture.h"
#include "fb2/Recoder.h"
#include "fb2/XMLPars.h"
#include "scan/Packer.h"

namespace {

namespace fs = std::filesystem;

double Median(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(Seconds(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A novel of about the given size: parts, chapters, paragraphs with markup, a poem now and
// then, note references and a notes body, three pictures.
std::vector<uint8_t> GeneratedBook(size_t bytes, bool utf8) {
    const std::string words[] = {"Пьер",    "Наташа", "сказал", "вечер",  "князь",  "Москва",  "войны", "тихо",
                                 "смотрел", "глаза",  "дорога", "письмо", "солнце", "графиня", "поле",  "сердце"};
    TBitmap picture;
    picture.Width = 400;
    picture.Height = 600;
    picture.Pixels.resize(400 * 600 * 4);
    for (size_t i = 0; i < picture.Pixels.size(); ++i)
        picture.Pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    const std::string jpeg = Base64Encode(EncodeJpeg(picture, 80));

    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
        "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">"
        "<description><title-info><genre>prose_classic</genre><author><first-name>Лев</first-name>"
        "<last-name>Толстой</last-name></author><book-title>Сгенерированный роман</book-title>"
        "<coverpage><image l:href=\"#cover.jpg\"/></coverpage><lang>ru</lang>"
        "<sequence name=\"Серия\" number=\"2\"/></title-info></description><body>"
        "<title><p>Сгенерированный роман</p></title>";
    std::string notes = "<body name=\"notes\"><title><p>Примечания</p></title>";
    unsigned seed = 1;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int note = 0;
    for (int part = 1; text.size() < bytes * 9 / 10; ++part) {
        text += "<section><title><p>Часть " + std::to_string(part) + "</p></title>";
        for (int chapter = 1; chapter <= 8 && text.size() < bytes * 9 / 10; ++chapter) {
            text += "<section><title><p>Глава " + std::to_string(chapter) + "</p></title>";
            if (chapter == 1)
                text += "<epigraph><p>Всё смешалось в доме.</p><text-author>Автор</text-author></epigraph>";
            for (int p = 0; p < 120; ++p) {
                text += "<p>";
                const int n = 20 + next() % 60;
                for (int w = 0; w < n; ++w) {
                    const std::string& word = words[next() % 16];
                    if (next() % 40 == 0)
                        text += "<emphasis>" + word + "</emphasis> ";
                    else
                        text += word + (next() % 9 == 0 ? ", " : " ");
                }
                if (next() % 30 == 0) {
                    ++note;
                    text +=
                        "<a l:href=\"#n" + std::to_string(note) + "\" type=\"note\">[" + std::to_string(note) + "]</a>";
                    notes += "<section id=\"n" + std::to_string(note) + "\"><title><p>" + std::to_string(note) +
                             "</p></title><p>Примечание к тексту, поясняющее слово.</p></section>";
                }
                text += "</p>\n";
                if (next() % 200 == 0)
                    text += "<poem><stanza><v>Строка стиха первая,</v><v>строка вторая.</v></stanza></poem>";
            }
            text += "</section>";
        }
        text += "</section>";
    }
    text += "</body>" + notes + "</body>";
    for (const char* id : {"cover.jpg", "p1.jpg", "p2.jpg"})
        text += "<binary id=\"" + std::string(id) + "\" content-type=\"image/jpeg\">" + jpeg + "</binary>";
    text += "</FictionBook>\n";
    if (!utf8) {
        std::string ansi = Utf8ToAnsi(text);
        ansi.replace(ansi.find("utf-8"), 5, "windows-1251");
        text = std::move(ansi);
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

void Generated(const char* label, const std::vector<uint8_t>& book) {
    TEpubOptions options;
    options.Name = "generated.fb2";
    size_t epubSize = 0;
    const double convert = Median(9, [&] { epubSize = ConvertToEpub(book.data(), book.size(), options).Bytes.size(); });
    // The floor: the same book parsed, and as many bytes of its text deflated as the EPUB holds.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(3);  // the level the EPUB writer packs at
    std::vector<uint8_t> packed(libdeflate_deflate_compress_bound(compressor, book.size()));
    const double floor = Median(9, [&] {
        TFictionBook parsed;
        parsed.LoadFromBytes(book.data(), book.size(), kKeepAll);
        libdeflate_deflate_compress(compressor, book.data(), book.size(), packed.data(), packed.size());
    });
    libdeflate_free_compressor(compressor);
    // Where the time goes: reading the text as the conversion does, and parsing it.
    std::string text;
    const double decode = Median(9, [&] { text = XmlToAnsiKeepingAll(book.data(), book.size()); });
    const double parse = Median(9, [&] {
        TFictionBook parsed;
        parsed.LoadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), kKeepAll);
    });
    std::printf(
        "%-28s %5.2f MB -> %5.2f MB EPUB  %7.1f ms   floor (parse + deflate) %7.1f ms   ratio %.2f   "
        "target < 150 ms\n",
        label, static_cast<double>(book.size()) / 1e6, static_cast<double>(epubSize) / 1e6, convert * 1e3, floor * 1e3,
        convert / floor);
    std::printf("%-28s of which decoding %.1f ms, parsing %.1f ms, writing and packing %.1f ms\n", "", decode * 1e3,
                parse * 1e3, (convert - decode - parse) * 1e3);
}

int Run(const std::vector<std::string>& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OnPath(const char* program) {
    for (const auto& dir : std::string(std::getenv("PATH") ? std::getenv("PATH") : "") | std::views::split(':'))
        if (fs::exists(fs::path(std::string(dir.begin(), dir.end())) / program)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool compare = false;
    fs::path corpus = SHELVARA_CORPUS "/fb2";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compare") == 0)
            compare = true;
        else
            corpus = argv[i];
    }
    Generated("generated 5 MB, UTF-8", GeneratedBook(5'000'000, true));
    // Cyrillic takes half the bytes in Windows-1251: more text for the same size.
    Generated("generated 5 MB, Windows-1251", GeneratedBook(8'600'000, false));

    // The corpus books the program reads, converted one after another.
    std::vector<fs::path> paths;
    std::vector<std::vector<uint8_t>> books;
    if (fs::is_directory(corpus))
        for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() ||
                !(name.ends_with(".fb2") || name.ends_with(".fb2.zip") || name.ends_with(".fbz")))
                continue;
            try {
                std::vector<uint8_t> bytes = ReadFb2File(entry.path());
                TEpubOptions options;
                ConvertToEpub(bytes.data(), bytes.size(), options);
                paths.push_back(entry.path());
                books.push_back(std::move(bytes));
            } catch (const std::exception&) {
            }
        }
    if (books.empty()) {
        std::printf("no corpus at %s\n", corpus.c_str());
        return 0;
    }
    size_t total = 0;
    for (const auto& b : books)
        total += b.size();
    const double ours = Median(5, [&] {
        for (const auto& b : books) {
            TEpubOptions options;
            ConvertToEpub(b.data(), b.size(), options);
        }
    });
    std::printf("corpus: %zu books, %.1f MB, converted in %.1f ms (%.2f ms a book)\n", books.size(),
                static_cast<double>(total) / 1e6, ours * 1e3, ours * 1e3 / static_cast<double>(books.size()));
    if (!compare) return 0;
    if (!OnPath("ebook-convert")) {
        std::printf("--compare: ebook-convert (calibre) is not installed\n");
        return 0;
    }
    const fs::path out = fs::temp_directory_path() / ("bench_epub_" + std::to_string(getpid()) + ".epub");
    int failed = 0;
    const double theirs = Seconds([&] {
        for (const fs::path& p : paths)
            failed += Run({"ebook-convert", p.string(), out.string()}) != 0;
    });
    fs::remove(out);
    std::printf(
        "ebook-convert: the same %zu books one by one in %.1f s (%d failed); ours %.1f ms: %.0f times faster "
        "(target at least 100)\n",
        paths.size(), theirs, failed, ours * 1e3, theirs / ours);
    return 0;
}
