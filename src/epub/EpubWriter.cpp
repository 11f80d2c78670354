#include "epub/EpubWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/Crc32.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "common/MessageTable.h"
#include "common/TextUtils.h"
#include "epub/ZipWriter.h"
#include "fb2/FBDescription.h"
#include "fb2/FBParser.h"
#include "fb2/Recoder.h"
#include "fb2/XMLPars.h"

namespace {

// Element kinds of the document model.
enum : uint8_t {
    kRun = 1,
    kBody = 46,
    kSection = 47,
    kTitle = 48,
    kEpigraph = 49,
    kAnnotation = 50,
    kP = 51,
    kBlockImage = 52,
    kPoem = 53,
    kSubtitle = 54,
    kCite = 55,
    kEmptyLine = 56,
    kTable = 57,
    kTextAuthor = 58,
    kDate = 59,
    kStrong = 60,
    kEmphasis = 61,
    kNamedStyle = 62,
    kLink = 63,
    kStrike = 64,
    kSub = 65,
    kSup = 66,
    kCode = 67,
    kInlineImage = 68,
    kPoemTitle = 71,
    kPoemEpigraph = 72,
    kStanza = 73,
    kPoemTextAuthor = 74,
    kPoemDate = 75,
    kStanzaTitle = 76,
    kStanzaSubtitle = 77,
    kVerse = 78,
    kRow = 79,
    kHeaderCell = 80,
    kCell = 81,
    kCoverImage = 28,
};

constexpr std::string_view kPageTail = "</body>\n</html>\n";

// A file grows past this at a block boundary and the next block starts a new one: a reader
// lays out one file at a time.
constexpr size_t kSplitBytes = 256 * 1024;

// The open tag of a link is written as a mark and put in once every target's file is known.
constexpr char kMarkStart = '\x01';
constexpr char kMarkEnd = '\x02';

constexpr std::string_view kStyleSheet =
    "body { margin: 0 2%; text-align: justify; }\n"
    "p { margin: 0; text-indent: 1.5em; }\n"
    "h1, h2, h3, h4, h5, h6 { text-align: center; text-indent: 0; margin: 1em 0 0.5em; "
    "page-break-after: avoid; font-weight: bold; }\n"
    "h1 { font-size: 1.6em; } h2 { font-size: 1.4em; } h3 { font-size: 1.25em; }\n"
    "h4, h5, h6 { font-size: 1.1em; }\n"
    "section.top { page-break-before: always; }\n"
    "p.subtitle { text-align: center; text-indent: 0; font-weight: bold; margin: 0.5em 0; }\n"
    "p.empty-line { text-indent: 0; }\n"
    "div.epigraph { margin: 0.5em 0 1em 30%; font-style: italic; font-size: 0.95em; }\n"
    "div.annotation { margin: 0.5em 1em; font-style: italic; }\n"
    "blockquote.cite { margin: 0.5em 2em; }\n"
    "div.poem { margin: 0.5em 0 0.5em 2em; }\n"
    "div.stanza { margin: 0 0 0.8em 0; }\n"
    "p.v { text-indent: 0; text-align: left; }\n"
    "p.poem-title, p.stanza-title { text-indent: 0; font-weight: bold; margin: 0.5em 0; }\n"
    "p.text-author { text-align: right; text-indent: 0; font-weight: bold; font-style: italic; }\n"
    "p.date { text-align: right; text-indent: 0; font-style: italic; }\n"
    "div.image { text-align: center; text-indent: 0; margin: 0.5em 0; }\n"
    "div.image img { max-width: 100%; }\n"
    "img.inline { vertical-align: middle; max-height: 1.2em; }\n"
    "div.cover { text-align: center; margin: 0; }\n"
    "div.cover img { max-width: 100%; max-height: 100%; }\n"
    "table { border-collapse: collapse; margin: 0.5em auto; }\n"
    "th, td { border: 1px solid #888; padding: 0.2em 0.4em; text-indent: 0; }\n"
    "code { font-family: monospace; }\n"
    "a.noteref { vertical-align: super; font-size: 0.75em; line-height: 1; text-decoration: none; }\n"
    "aside { margin: 0 0 0.8em 0; font-size: 0.9em; }\n"
    "p.note-title { text-indent: 0; font-weight: bold; }\n";

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// UTF-8 of every Windows-1251 byte, with the XML specials escaped ("&" and 0x98 start
// references and escapes and are looked at apart).
struct TUtf8Form {
    uint8_t Length;
    char Bytes[7];
};
const std::array<TUtf8Form, 256>& ByteTable() {
    static const std::array<TUtf8Form, 256> table = [] {
        std::array<TUtf8Form, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::string s;
            if (b < 0x20)
                s = b == '\t' || b == '\n' ? std::string(1, static_cast<char>(b)) : " ";
            else if (b == '<')
                s = "&lt;";
            else if (b == '>')
                s = "&gt;";
            else if (b == '"')
                s = "&quot;";
            else if (b < 0x80)
                s = std::string(1, static_cast<char>(b));
            else
                AppendUtf8(s, b == kAnsiEscape ? 0xFFFD : AnsiCharToUnicode(static_cast<unsigned char>(b)));
            TUtf8Form& f = t[static_cast<size_t>(b)];
            f.Length = static_cast<uint8_t>(s.size());
            std::memcpy(f.Bytes, s.data(), s.size());
        }
        return t;
    }();
    return table;
}

// A "&#...;" or "\x98u...;" at text[i]: its length and code point, or 0.
size_t KeptCharacterAt(std::string_view text, size_t i, char32_t& cp) {
    size_t j = i;
    bool hex;
    if (text[i] == '&') {
        if (i + 2 >= text.size() || text[i + 1] != '#') return 0;
        j = i + 2;
        hex = text[j] == 'x' || text[j] == 'X';
        if (hex) ++j;
    } else {
        if (i + 1 >= text.size() || text[i + 1] != 'u') return 0;
        j = i + 2;
        hex = true;
    }
    uint32_t value = 0;
    const size_t digitsFrom = j;
    for (int d; j < text.size() && j - digitsFrom < 8 && (d = DigitValue(text[j], hex)) >= 0; ++j)
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    if (j == digitsFrom || j >= text.size() || text[j] != ';') return 0;
    cp = IsXmlChar(value) ? value : 0xFFFD;
    return j + 1 - i;
}

// Engine text as escaped UTF-8: characters kept as references or escapes by the reader come
// out as themselves.
void AppendText(std::string& out, std::string_view text) {
    const auto& table = ByteTable();
    // Written through a small buffer: growing the output by the worst case would clear six
    // times the text's size each time.
    char buffer[4096];
    char* w = buffer;
    char* const end = buffer + sizeof buffer - 8;  // room for one more character
    for (size_t i = 0; i < text.size();) {
        if (w >= end) {
            out.append(buffer, static_cast<size_t>(w - buffer));
            w = buffer;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '&' || b == kAnsiEscape) {
            char32_t cp;
            if (const size_t len = KeptCharacterAt(text, i, cp)) {
                std::string utf8;
                AppendUtf8(utf8, cp);
                std::memcpy(w, utf8.data(), utf8.size());
                w += utf8.size();
                i += len;
                continue;
            }
            const std::string_view form = b == '&' ? std::string_view("&amp;") : std::string_view("\xEF\xBF\xBD");
            std::memcpy(w, form.data(), form.size());
            w += form.size();
            ++i;
            continue;
        }
        const TUtf8Form& f = table[b];
        std::memcpy(w, f.Bytes, 6);
        w += f.Length;
        ++i;
    }
    out.append(buffer, static_cast<size_t>(w - buffer));
}

std::string Escaped(std::string_view text) {
    std::string out;
    AppendText(out, text);
    return out;
}

// An absolute address of a scheme readers know ("https:...") with blanks and non-ASCII bytes percent-encoded as UTF-8;
// empty for anything else: a relative one would point into the publication at nothing.
std::string ExternalHref(std::string_view href) {
    size_t i = 0;
    while (i < href.size() &&
           (std::isalnum(static_cast<unsigned char>(href[i])) || href[i] == '+' || href[i] == '-' || href[i] == '.'))
        ++i;
    if (i == 0 || i >= href.size() || href[i] != ':' || !std::isalpha(static_cast<unsigned char>(href[0]))) return {};
    // A program's own scheme ("fbreader-action:") means nothing to a reading device.
    static const char* const kSchemes[] = {"http", "https", "ftp", "mailto", "tel", "news", "urn"};
    const std::string scheme = AnsiLowerCase(std::string(href.substr(0, i)));
    if (std::none_of(std::begin(kSchemes), std::end(kSchemes), [&](const char* s) { return scheme == s; })) return {};
    std::string out;
    for (const unsigned char c : AnsiToUtf8(href)) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The last part of a path ("a/b/c.fb2" -> "c.fb2").
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Blanks and line breaks as single spaces, trimmed.
std::string OneLine(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// An XML name from an FB2 id: letters, digits, "-", "_" and "." kept, the rest "_", a letter first.
std::string XmlId(std::string_view id) {
    std::string out = "id_";
    for (const char c : id) {
        const auto b = static_cast<unsigned char>(c);
        out += (b < 0x80 && std::isalnum(b)) || c == '-' || c == '_' || c == '.' ? c : '_';
    }
    return out;
}

std::string PersonName(const TFBPerson& p) {
    std::string name;
    for (const std::string* part : {&p.FirstName, &p.MiddleName, &p.LastName}) {
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
    }
    if (name.empty()) name = p.NickName;
    return OneLine(name);
}

std::string PersonFileAs(const TFBPerson& p) {
    if (p.LastName.empty()) return PersonName(p);
    std::string given = OneLine(p.FirstName + " " + p.MiddleName);
    return OneLine(p.LastName) + (given.empty() ? std::string() : ", " + given);
}

bool IsLanguageTag(std::string_view tag) {
    size_t i = 0;
    while (i < tag.size() && std::isalpha(static_cast<unsigned char>(tag[i])))
        ++i;
    if (i < 2 || i > 3) return false;
    while (i < tag.size()) {
        if (tag[i] != '-') return false;
        size_t j = ++i;
        while (j < tag.size() && std::isalnum(static_cast<unsigned char>(tag[j])) && j - i < 8)
            ++j;
        if (j == i || (j < tag.size() && tag[j] != '-')) return false;
        i = j;
    }
    return true;
}

bool IsW3cDate(std::string_view date) {
    auto digits = [&](size_t from, size_t n) {
        if (date.size() < from + n) return false;
        for (size_t k = from; k < from + n; ++k)
            if (!std::isdigit(static_cast<unsigned char>(date[k]))) return false;
        return true;
    };
    if (date.size() == 4) return digits(0, 4);
    if (date.size() == 7) return digits(0, 4) && date[4] == '-' && digits(5, 2);
    if (date.size() == 10) return digits(0, 4) && date[4] == '-' && digits(5, 2) && date[7] == '-' && digits(8, 2);
    return false;
}

// "2026-12-11T10:00:00Z"
std::string UtcStamp(int64_t unixTime) {
    const auto t = static_cast<time_t>(unixTime);
    struct tm utc {};
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

const char* MediaType(TPictureFormat format) {
    switch (format) {
        case TPictureFormat::Jpeg:
            return "image/jpeg";
        case TPictureFormat::Png:
            return "image/png";
        case TPictureFormat::Gif:
            return "image/gif";
        default:
            return nullptr;
    }
}

const char* Extension(TPictureFormat format) {
    switch (format) {
        case TPictureFormat::Jpeg:
            return ".jpg";
        case TPictureFormat::Png:
            return ".png";
        default:
            return ".gif";
    }
}

struct TPicture {
    const TSimpleType* Node;  // holds the bytes
    std::string Href;         // "images/img1.jpg"
    std::string ItemId;
};

struct TFile {
    std::string Name;  // "part0001.xhtml"
    std::string Body;  // the inside of <body>, with link marks
    bool Notes = false;
};

struct TLink {
    const TSimpleType* Target = nullptr;  // resolved to its file and id at the end
    int File = -1;                        // or a place known already
    std::string Id;
    std::string Attributes;  // besides href
};

struct TTocEntry {
    int Level;
    std::string Title;  // escaped
    const TSimpleType* Node;
};

class TConverter final {
public:
    TConverter(TFictionBook& book, const TEpubOptions& options, std::string fallbackId)
        : book_(book), options_(options), fallbackId_(std::move(fallbackId)) {}

    TEpub Run();

private:
    // Pictures, ids and notes, before anything is written.
    void Survey();
    void CollectTargets(const TSimpleType& node);
    bool InNotes(const TSimpleType* node) const;
    const TPicture* PictureOf(const TSimpleType& image) const;

    void NewFile(bool notes);
    std::string& Out() { return files_.back().Body; }
    void OpenTag(const char* tag, const TSimpleType& node, std::string_view cls = {});
    void WriteId(const TSimpleType& node);
    std::string LinkMark(TLink link);

    void WriteBody(const TSimpleType& body, bool notes);
    void WriteSection(const TSimpleType& section, int depth, int tocLevel, bool top);
    void WriteNote(const TSimpleType& section);
    void WriteBlock(const TSimpleType& node, int depth);
    void WriteBlocks(const TSimpleType& node, int depth);
    // A div of the class around the node's blocks; a poem's or stanza's title as its lines.
    void WriteDiv(const TSimpleType& node, int depth, const char* cls);
    void WriteTitleLines(const TSimpleType& title, const char* cls);
    void WriteHeading(const TSimpleType& title, int level, const TSimpleType* idOf);
    void WriteParagraph(const TSimpleType& node, const char* cls);
    void WriteInline(const TSimpleType& node);
    void WriteInlineContent(const TSimpleType& node);
    void WriteImage(const TSimpleType& image, bool inlined);
    void WriteTable(const TSimpleType& table);
    void SplitIfLarge();

    // Puts the link targets into a file's body, appending it to out.
    void Resolve(const std::string& body, std::string& out) const;
    std::string PageHead(const std::string& title) const;
    std::string Page(const std::string& title, const std::string& body) const;
    std::string PackageDocument(const TFBDescription& d, const std::string& identifier) const;
    std::string Navigation(const std::string& title) const;
    std::string Ncx(const std::string& title, const std::string& identifier) const;

    TFictionBook& book_;
    const TEpubOptions& options_;
    std::string fallbackId_;
    std::string lang_ = "und";
    TEpub result_;

    std::vector<TPicture> pictures_;
    std::unordered_map<const TSimpleType*, size_t> pictureOf_;  // binary -> pictures_
    const TPicture* cover_ = nullptr;
    std::unordered_set<const TSimpleType*> targets_;           // nodes a link points at
    std::unordered_map<const TSimpleType*, std::string> ids_;  // output ids
    std::unordered_set<std::string> usedIds_;
    std::unordered_set<const TSimpleType*> notesBodies_;
    std::unordered_map<const TSimpleType*, TLink> firstRef_;  // note -> its first reference

    std::vector<TFile> files_;
    std::unordered_map<const TSimpleType*, int> fileOf_;  // node -> file its id was written in
    std::vector<TLink> links_;
    std::vector<TTocEntry> toc_;
    std::vector<std::string> openSections_;  // open <section> tags of the current file
    int linkDepth_ = 0;
    int tocIds_ = 0;
};

bool TConverter::InNotes(const TSimpleType* node) const {
    for (; node; node = node->Owner)
        if (node->Kind == kBody) return notesBodies_.count(node) != 0;
    return false;
}

void TConverter::CollectTargets(const TSimpleType& node) {
    if (node.LinkTarget && node.Kind == kLink) targets_.insert(node.LinkTarget);
    for (const auto& child : node.Children)
        CollectTargets(*child);
}

void TConverter::Survey() {
    bool first = true;
    for (const auto& child : book_.Children) {
        if (child->Kind == kBody) {
            // Bodies after the first that have a name ("notes", "comments") hold notes.
            if (!first && !child->GetAttribute("name").empty()) notesBodies_.insert(child.get());
            first = false;
            CollectTargets(*child);
        } else if (child->Class == TFBClass::Binary) {
            const TSimpleType* holder = PictureNode(*child);
            const char* type = holder ? MediaType(holder->PictureFormat) : nullptr;
            if (!type) {
                if (child->EmbeddedBook || child->GetAttribute("content-type").rfind("image/", 0) == 0 || !holder)
                    result_.Warnings.push_back(options_.Name + ": " +
                                               FormatMessageText(MessageText(rsEpubPictureLeftOut), {child->Id}));
                continue;
            }
            const size_t n = pictures_.size() + 1;
            pictureOf_.emplace(child.get(), pictures_.size());
            pictures_.push_back({holder, "images/img" + std::to_string(n) + Extension(holder->PictureFormat),
                                 "img" + std::to_string(n)});
        }
    }
    for (const TSimpleType* target : targets_) {
        if (target->Id.empty()) continue;
        std::string id = XmlId(target->Id);
        for (int k = 2; usedIds_.count(id); ++k)
            id = XmlId(target->Id) + "_" + std::to_string(k);
        usedIds_.insert(id);
        ids_.emplace(target, id);
    }
    for (TSimpleType* node : book_.AllNodes)
        if (node->Kind == kCoverImage && node->LinkTarget && !cover_) {
            auto it = pictureOf_.find(node->LinkTarget);
            if (it != pictureOf_.end()) cover_ = &pictures_[it->second];
        }
}

const TPicture* TConverter::PictureOf(const TSimpleType& image) const {
    if (!image.LinkTarget) return nullptr;
    auto it = pictureOf_.find(image.LinkTarget);
    return it == pictureOf_.end() ? nullptr : &pictures_[it->second];
}

void TConverter::NewFile(bool notes) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04zu.xhtml", notes ? "notes" : "part", files_.size());
    files_.push_back({name, {}, notes});
}

void TConverter::WriteId(const TSimpleType& node) {
    auto it = ids_.find(&node);
    if (it == ids_.end()) return;
    // An id is written once; a node written again (a heading's section) keeps its first place.
    if (!fileOf_.emplace(&node, static_cast<int>(files_.size()) - 1).second) return;
    Out() += " id=\"" + it->second + "\"";
}

void TConverter::OpenTag(const char* tag, const TSimpleType& node, std::string_view cls) {
    Out() += '<';
    Out() += tag;
    WriteId(node);
    if (!cls.empty()) {
        Out() += " class=\"";
        Out() += cls;
        Out() += '"';
    }
    Out() += '>';
}

std::string TConverter::LinkMark(TLink link) {
    links_.push_back(std::move(link));
    return kMarkStart + std::to_string(links_.size() - 1) + kMarkEnd;
}

void TConverter::SplitIfLarge() {
    if (Out().size() < kSplitBytes) return;
    for (size_t k = openSections_.size(); k-- > 0;)
        Out() += "</section>\n";
    NewFile(files_.back().Notes);
    for (const std::string& open : openSections_)
        Out() += open;
}

void TConverter::WriteImage(const TSimpleType& image, bool inlined) {
    const TPicture* picture = PictureOf(image);
    if (!picture) return;
    std::string alt = image.GetAttribute("alt");
    if (alt.empty()) alt = image.GetAttribute("title");
    if (!inlined) OpenTag("div", image, "image");
    Out() += "<img";
    if (inlined) {
        WriteId(image);
        Out() += " class=\"inline\"";
    }
    Out() += " src=\"" + picture->Href + "\" alt=\"";
    AppendText(Out(), OneLine(alt));
    Out() += "\"/>";
    if (!inlined) Out() += "</div>\n";
}

void TConverter::WriteInlineContent(const TSimpleType& node) {
    if (node.Children.empty()) {
        AppendText(Out(), node.Text);
        return;
    }
    for (const auto& child : node.Children)
        WriteInline(*child);
}

void TConverter::WriteInline(const TSimpleType& node) {
    const char* tag = nullptr;
    std::string_view cls;
    switch (node.Kind) {
        case kRun:
            AppendText(Out(), node.Text);
            return;
        case kInlineImage:
        case kBlockImage:
            WriteImage(node, true);
            return;
        case kStrong:
            tag = "strong";
            break;
        case kEmphasis:
            tag = "em";
            break;
        case kStrike:
            tag = "s";
            break;
        case kSub:
            tag = "sub";
            break;
        case kSup:
            tag = "sup";
            break;
        case kCode:
            tag = "code";
            break;
        case kLink: {
            if (linkDepth_ > 0) break;  // a link inside a link is its text
            const std::string href = node.GetAttributeBySuffix("href");
            TLink link;
            if (node.LinkTarget) {
                link.Target = node.LinkTarget;
                if (InNotes(node.LinkTarget)) {
                    const std::string id = "ref" + std::to_string(links_.size());
                    link.Attributes = " id=\"" + id + "\" class=\"noteref\" epub:type=\"noteref\"";
                    // The note's back link goes to its first reference.
                    TLink back;
                    back.File = static_cast<int>(files_.size()) - 1;
                    back.Id = id;
                    firstRef_.emplace(node.LinkTarget, std::move(back));
                }
            } else if (std::string url = ExternalHref(href); !url.empty()) {
                link.Id = std::move(url);
                link.File = -2;
            }
            Out() += LinkMark(std::move(link));
            ++linkDepth_;
            WriteInlineContent(node);
            --linkDepth_;
            Out() += "</a>";
            return;
        }
        case kNamedStyle:
            tag = "span";
            break;
        default:
            break;
    }
    if (!tag) {
        WriteInlineContent(node);
        return;
    }
    Out() += '<';
    Out() += tag;
    WriteId(node);
    if (node.Kind == kNamedStyle) {
        std::string name = XmlId(node.GetAttribute("name"));
        Out() += " class=\"style-" + name.substr(3) + "\"";
    }
    Out() += '>';
    WriteInlineContent(node);
    Out() += "</";
    Out() += tag;
    Out() += '>';
}

void TConverter::WriteParagraph(const TSimpleType& node, const char* cls) {
    OpenTag("p", node, cls ? cls : "");
    WriteInlineContent(node);
    Out() += "</p>\n";
}

void TConverter::WriteHeading(const TSimpleType& title, int level, const TSimpleType* idOf) {
    const std::string tag = "h" + std::to_string(std::clamp(level, 1, 6));
    Out() += "<" + tag;
    if (idOf) WriteId(*idOf);
    WriteId(title);
    Out() += ">";
    bool first = true;
    auto line = [&](const TSimpleType& p) {
        if (!first) Out() += "<br/>";
        first = false;
        WriteInlineContent(p);
    };
    if (title.Children.empty()) {
        AppendText(Out(), title.Text);
    } else {
        for (const auto& child : title.Children) {
            if (child->Kind == kEmptyLine || (child->Kind == kRun && IsBlank(child->Text))) continue;
            if (child->Kind == kP || child->Kind == kRun) {
                line(*child);
            } else {
                if (!first) Out() += "<br/>";
                first = false;
                AppendText(Out(), OneLine(GetText(*child)));
            }
        }
    }
    Out() += "</" + tag + ">\n";
}

void TConverter::WriteTable(const TSimpleType& table) {
    OpenTag("table", table);
    Out() += '\n';
    for (const auto& row : table.Children) {
        if (row->Kind != kRow) continue;
        OpenTag("tr", *row);
        for (const auto& cell : row->Children) {
            if (cell->Kind != kHeaderCell && cell->Kind != kCell) continue;
            const char* tag = cell->Kind == kHeaderCell ? "th" : "td";
            Out() += '<';
            Out() += tag;
            WriteId(*cell);
            for (const char* span : {"colspan", "rowspan"}) {
                const std::string value = cell->GetAttribute(span);
                const int n = std::atoi(value.c_str());
                if (n > 1 && n < 1000) Out() += " " + std::string(span) + "=\"" + std::to_string(n) + "\"";
            }
            std::string style;
            const std::string align = AnsiLowerCase(cell->GetAttribute("align"));
            if (align == "left" || align == "right" || align == "center" || align == "justify")
                style += "text-align: " + align + ";";
            const std::string valign = AnsiLowerCase(cell->GetAttribute("valign"));
            if (valign == "top" || valign == "middle" || valign == "bottom") style += "vertical-align: " + valign + ";";
            if (!style.empty()) Out() += " style=\"" + style + "\"";
            Out() += '>';
            WriteInlineContent(*cell);
            Out() += "</";
            Out() += tag;
            Out() += '>';
        }
        Out() += "</tr>\n";
    }
    Out() += "</table>\n";
}

void TConverter::WriteBlocks(const TSimpleType& node, int depth) {
    if (node.Children.empty()) {
        if (!IsBlank(node.Text)) {
            Out() += "<p>";
            AppendText(Out(), node.Text);
            Out() += "</p>\n";
        }
        return;
    }
    // Inline pieces among blocks (a cite may hold both) are gathered into paragraphs.
    bool open = false;
    for (const auto& child : node.Children) {
        const uint8_t k = child->Kind;
        const bool inlined = k == kRun || (k >= kStrong && k <= kInlineImage);
        if (inlined) {
            if (k == kRun && IsBlank(child->Text) && !open) continue;
            if (!open) Out() += "<p>";
            open = true;
            WriteInline(*child);
            continue;
        }
        if (open) Out() += "</p>\n";
        open = false;
        WriteBlock(*child, depth);
    }
    if (open) Out() += "</p>\n";
}

void TConverter::WriteDiv(const TSimpleType& node, int depth, const char* cls) {
    OpenTag("div", node, cls);
    WriteBlocks(node, depth);
    Out() += "</div>\n";
}

void TConverter::WriteTitleLines(const TSimpleType& title, const char* cls) {
    OpenTag("div", title, cls);
    for (const auto& child : title.Children)
        if (child->Kind == kP) WriteParagraph(*child, cls);
    if (title.Children.empty() && !IsBlank(title.Text)) WriteParagraph(title, cls);
    Out() += "</div>\n";
}

void TConverter::WriteBlock(const TSimpleType& node, int depth) {
    switch (node.Kind) {
        case kSection:
            WriteSection(node, depth + 1, 0, false);
            return;
        case kTitle:
            WriteHeading(node, depth, nullptr);
            return;
        case kEpigraph:
        case kPoemEpigraph:
            WriteDiv(node, depth, "epigraph");
            return;
        case kAnnotation:
            WriteDiv(node, depth, "annotation");
            return;
        case kP:
        case kRun:
            if (node.Kind == kRun && IsBlank(node.Text)) return;
            WriteParagraph(node, nullptr);
            return;
        case kBlockImage:
            WriteImage(node, false);
            return;
        case kPoem:
            WriteDiv(node, depth, "poem");
            return;
        case kPoemTitle:
            WriteTitleLines(node, "poem-title");
            return;
        case kStanza:
            WriteDiv(node, depth, "stanza");
            return;
        case kStanzaTitle:
            WriteTitleLines(node, "stanza-title");
            return;
        case kVerse:
            WriteParagraph(node, "v");
            return;
        case kSubtitle:
        case kStanzaSubtitle:
            WriteParagraph(node, "subtitle");
            return;
        case kCite:
            OpenTag("blockquote", node, "cite");
            WriteBlocks(node, depth);
            Out() += "</blockquote>\n";
            return;
        case kEmptyLine:
            OpenTag("p", node, "empty-line");
            Out() += "&#160;</p>\n";
            return;
        case kTable:
            WriteTable(node);
            return;
        case kTextAuthor:
        case kPoemTextAuthor:
            WriteParagraph(node, "text-author");
            return;
        case kDate:
        case kPoemDate:
            WriteParagraph(node, "date");
            return;
        default:
            if (node.Kind >= kStrong && node.Kind <= kInlineImage) {
                Out() += "<p>";
                WriteInline(node);
                Out() += "</p>\n";
            }
            return;
    }
}

void TConverter::WriteSection(const TSimpleType& section, int depth, int tocLevel, bool top) {
    const TSimpleType* title = nullptr;
    for (const auto& child : section.Children)
        if (child->Kind == kTitle) {
            title = child.get();
            break;
        }
    // A titled section is a place in the table of contents: it needs an id to be pointed at.
    if (title && !ids_.count(&section)) {
        std::string id = section.Id.empty() ? std::string() : XmlId(section.Id);
        while (id.empty() || usedIds_.count(id))
            id = "toc" + std::to_string(++tocIds_);
        usedIds_.insert(id);
        ids_.emplace(&section, id);
    }
    std::string reopen = top ? "<section class=\"top\">" : "<section>";
    if (title) toc_.push_back({tocLevel + 1, Escaped(OneLine(GetText(*title))), &section});
    OpenTag("section", section, top ? "top" : "");
    Out() += '\n';
    openSections_.push_back(std::move(reopen));
    const int childToc = title ? tocLevel + 1 : tocLevel;
    if (section.Children.empty()) {
        WriteBlocks(section, depth);
    } else {
        bool open = false;
        for (const auto& child : section.Children) {
            const uint8_t k = child->Kind;
            if (k == kRun || (k >= kStrong && k <= kInlineImage)) {
                if (k == kRun && IsBlank(child->Text) && !open) continue;
                if (!open) Out() += "<p>";
                open = true;
                WriteInline(*child);
                continue;
            }
            if (open) Out() += "</p>\n";
            open = false;
            if (k == kSection) {
                SplitIfLarge();
                WriteSection(*child, depth + 1, childToc, false);
            } else if (k == kTitle) {
                WriteHeading(*child, depth, nullptr);
            } else {
                SplitIfLarge();
                WriteBlock(*child, depth);
            }
        }
        if (open) Out() += "</p>\n";
    }
    openSections_.pop_back();
    Out() += "</section>\n";
}

void TConverter::WriteNote(const TSimpleType& section) {
    Out() += "<aside epub:type=\"footnote\"";
    WriteId(section);
    Out() += ">\n";
    // The note's title leads back to where it was referred to.
    auto ref = firstRef_.find(&section);
    std::string back;
    if (ref != firstRef_.end()) back = LinkMark(ref->second);
    Out() += "<p class=\"note-title\">";
    Out() += back.empty() ? "<a>" : back;
    const TSimpleType* title = nullptr;
    for (const auto& child : section.Children)
        if (child->Kind == kTitle) title = child.get();
    std::string titleText = title ? OneLine(GetText(*title)) : std::string();
    if (titleText.empty())
        Out() += "\xE2\x86\x91";  // an upwards arrow
    else
        AppendText(Out(), titleText);
    Out() += "</a></p>\n";
    if (section.Children.empty()) {
        WriteBlocks(section, 2);
    } else {
        for (const auto& child : section.Children) {
            if (child->Kind == kTitle) continue;
            if (child->Kind == kSection)
                WriteNote(*child);
            else
                WriteBlock(*child, 2);
        }
    }
    Out() += "</aside>\n";
}

void TConverter::WriteBody(const TSimpleType& body, bool notes) {
    NewFile(notes);
    bool wroteSomething = false;
    for (const auto& child : body.Children) {
        const uint8_t k = child->Kind;
        if (k == kRun && IsBlank(child->Text)) continue;
        if (k == kTitle) {
            if (notes) toc_.push_back({1, Escaped(OneLine(GetText(*child))), &body});
            if (notes && !ids_.count(&body)) {
                ids_.emplace(&body, "notes" + std::to_string(files_.size()));
                usedIds_.insert(ids_[&body]);
            }
            WriteHeading(*child, 1, &body);
        } else if (k == kSection) {
            if (notes) {
                SplitIfLarge();
                WriteNote(*child);
            } else {
                // Every chapter starts a file of its own.
                if (wroteSomething || !Out().empty()) NewFile(false);
                WriteSection(*child, 1, 0, true);
            }
        } else {
            // A body without chapters is still cut into files a reader can lay out.
            SplitIfLarge();
            WriteBlock(*child, 1);
        }
        wroteSomething = true;
    }
}

void TConverter::Resolve(const std::string& body, std::string& out) const {
    out.reserve(out.size() + body.size() + 1024);
    size_t from = 0;
    for (size_t at; (at = body.find(kMarkStart, from)) != std::string::npos;) {
        out.append(body, from, at - from);
        const size_t end = body.find(kMarkEnd, at);
        const TLink& link = links_[std::stoul(body.substr(at + 1, end - at - 1))];
        std::string href;
        if (link.File == -2) {
            href = link.Id;
        } else if (link.Target) {
            auto file = fileOf_.find(link.Target);
            auto id = ids_.find(link.Target);
            if (file != fileOf_.end() && id != ids_.end())
                href = files_[static_cast<size_t>(file->second)].Name + "#" + id->second;
        } else if (link.File >= 0) {
            href = files_[static_cast<size_t>(link.File)].Name + "#" + link.Id;
        }
        // A link whose target was not written stays a link without a target.
        if (href.empty()) {
            out += "<a>";
        } else {
            out += "<a href=\"";
            AppendText(out, href);
            out += "\"" + link.Attributes + ">";
        }
        from = end + 1;
    }
    out.append(body, from, std::string::npos);
}

std::string TConverter::PageHead(const std::string& title) const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"" +
           lang_ + "\" xml:lang=\"" + lang_ + "\">\n<head>\n<title>" + title +
           "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n<body>\n";
}

std::string TConverter::Page(const std::string& title, const std::string& body) const {
    return PageHead(title) + body + std::string(kPageTail);
}

std::string TConverter::Navigation(const std::string& title) const {
    std::string nav = "<nav epub:type=\"toc\" id=\"toc\">\n<h1>" + title + "</h1>\n";
    int level = 0;
    for (const TTocEntry& e : toc_) {
        auto file = fileOf_.find(e.Node);
        if (file == fileOf_.end()) continue;
        const int want = std::min(e.Level, level + 1);
        if (want > level) {
            nav += "<ol>\n";
            level = want;
        } else {
            nav += "</li>\n";
            for (; level > want; --level)
                nav += "</ol>\n</li>\n";
        }
        nav += "<li><a href=\"" + files_[static_cast<size_t>(file->second)].Name + "#" + ids_.at(e.Node) + "\">" +
               (e.Title.empty() ? std::string("\xE2\x80\x94") : e.Title) + "</a>";
    }
    if (level == 0) {
        // A book without titled chapters still needs one entry.
        nav += "<ol>\n<li><a href=\"" + files_.front().Name + "\">" + title + "</a>";
        level = 1;
    }
    nav += "</li>\n";
    for (; level > 1; --level)
        nav += "</ol>\n</li>\n";
    nav += "</ol>\n</nav>\n";
    return Page(title, nav);
}

std::string TConverter::Ncx(const std::string& title, const std::string& identifier) const {
    std::string map;
    int level = 0, order = 0, depth = 1;
    for (const TTocEntry& e : toc_) {
        auto file = fileOf_.find(e.Node);
        if (file == fileOf_.end()) continue;
        const int want = std::min(e.Level, level + 1);
        for (; level >= want; --level)
            map += "</navPoint>\n";
        level = want;
        depth = std::max(depth, level);
        ++order;
        map += "<navPoint id=\"np" + std::to_string(order) + "\" playOrder=\"" + std::to_string(order) +
               "\"><navLabel><text>" + (e.Title.empty() ? std::string("\xE2\x80\x94") : e.Title) +
               "</text></navLabel><content src=\"" + files_[static_cast<size_t>(file->second)].Name + "#" +
               ids_.at(e.Node) + "\"/>\n";
    }
    for (; level > 0; --level)
        map += "</navPoint>\n";
    if (order == 0)
        map = "<navPoint id=\"np1\" playOrder=\"1\"><navLabel><text>" + title + "</text></navLabel><content src=\"" +
              files_.front().Name + "\"/></navPoint>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n<head>\n"
           "<meta name=\"dtb:uid\" content=\"" +
           identifier + "\"/>\n<meta name=\"dtb:depth\" content=\"" + std::to_string(depth) +
           "\"/>\n<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
           "</head>\n<docTitle><text>" +
           title + "</text></docTitle>\n<navMap>\n" + map + "</navMap>\n</ncx>\n";
}

std::string TConverter::PackageDocument(const TFBDescription& d, const std::string& identifier) const {
    const TFBTitleInfo& t = d.TitleInfo;
    std::string m;
    m += "<dc:identifier id=\"bookid\">" + identifier + "</dc:identifier>\n";
    std::string title = OneLine(t.BookTitle);
    m += "<dc:title id=\"title\">" + Escaped(title.empty() ? BaseName(options_.Name) : title) + "</dc:title>\n";
    m += "<dc:language>" + lang_ + "</dc:language>\n";
    int n = 0;
    for (const TFBPerson& p : t.Authors) {
        const std::string name = PersonName(p);
        if (name.empty()) continue;
        const std::string id = "creator" + std::to_string(++n);
        m += "<dc:creator id=\"" + id + "\">" + Escaped(name) + "</dc:creator>\n";
        m += "<meta refines=\"#" + id + "\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n";
        m += "<meta refines=\"#" + id + "\" property=\"file-as\">" + Escaped(PersonFileAs(p)) + "</meta>\n";
    }
    for (const TFBPerson& p : t.Translators) {
        const std::string name = PersonName(p);
        if (name.empty()) continue;
        const std::string id = "contributor" + std::to_string(++n);
        m += "<dc:contributor id=\"" + id + "\">" + Escaped(name) + "</dc:contributor>\n";
        m += "<meta refines=\"#" + id + "\" property=\"role\" scheme=\"marc:relators\">trl</meta>\n";
        m += "<meta refines=\"#" + id + "\" property=\"file-as\">" + Escaped(PersonFileAs(p)) + "</meta>\n";
    }
    int c = 0;
    for (const TFBSequence& s : t.Sequences) {
        const std::string name = OneLine(s.Name);
        if (name.empty()) continue;
        const std::string id = "series" + std::to_string(++c);
        m += "<meta property=\"belongs-to-collection\" id=\"" + id + "\">" + Escaped(name) + "</meta>\n";
        m += "<meta refines=\"#" + id + "\" property=\"collection-type\">series</meta>\n";
        if (s.Number)
            m += "<meta refines=\"#" + id + "\" property=\"group-position\">" + std::to_string(*s.Number) + "</meta>\n";
    }
    for (const std::string& g : t.Genres)
        if (!OneLine(g).empty()) m += "<dc:subject>" + Escaped(OneLine(g)) + "</dc:subject>\n";
    if (!OneLine(d.PublishInfo.Publisher).empty())
        m += "<dc:publisher>" + Escaped(OneLine(d.PublishInfo.Publisher)) + "</dc:publisher>\n";
    std::string isbn;
    for (const char ch : d.PublishInfo.Isbn)
        if (std::isdigit(static_cast<unsigned char>(ch)) || ch == 'X' || ch == 'x')
            isbn += static_cast<char>(std::toupper(ch));
    if (isbn.size() == 10 || isbn.size() == 13)
        m += "<dc:identifier id=\"isbn\">urn:isbn:" + isbn + "</dc:identifier>\n";
    const std::string year = OneLine(d.PublishInfo.Year);
    const std::string date = IsW3cDate(year)                   ? year
                             : IsW3cDate(OneLine(t.DateValue)) ? OneLine(t.DateValue)
                                                               : OneLine(t.Date);
    if (IsW3cDate(date)) m += "<dc:date>" + date + "</dc:date>\n";
    const std::string annotation = OneLine(t.Annotation);
    if (!annotation.empty()) m += "<dc:description>" + Escaped(annotation) + "</dc:description>\n";
    const int64_t modified = options_.Modified ? options_.Modified : static_cast<int64_t>(std::time(nullptr));
    m += "<meta property=\"dcterms:modified\">" + UtcStamp(modified) + "</meta>\n";
    if (cover_) m += "<meta name=\"cover\" content=\"" + cover_->ItemId + "\"/>\n";

    std::string manifest =
        "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
        "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
    std::string spine;
    if (cover_) {
        manifest += "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"cover\"/>\n";
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        const std::string id = "x" + std::to_string(i);
        manifest += "<item id=\"" + id + "\" href=\"" + files_[i].Name + "\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"" + id + "\"/>\n";
    }
    for (const TPicture& p : pictures_) {
        manifest += "<item id=\"" + p.ItemId + "\" href=\"" + p.Href + "\" media-type=\"" +
                    MediaType(p.Node->PictureFormat) + "\"" + (&p == cover_ ? " properties=\"cover-image\"" : "") +
                    "/>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" xml:lang=\"" +
           lang_ + "\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n" + m + "</metadata>\n<manifest>\n" +
           manifest + "</manifest>\n<spine toc=\"ncx\">\n" + spine + "</spine>\n</package>\n";
}

TEpub TConverter::Run() {
    const TFBDescription d = ReadDescription(book_);
    const std::string lang = AnsiLowerCase(OneLine(d.TitleInfo.Lang));
    if (IsLanguageTag(lang)) lang_ = lang;
    Survey();

    bool first = true;
    for (const auto& child : book_.Children) {
        if (child->Kind != kBody) continue;
        WriteBody(*child, !first && notesBodies_.count(child.get()));
        first = false;
    }
    if (files_.empty()) NewFile(false);

    std::string identifier = options_.Identifier;
    if (identifier.empty()) {
        const std::string id = OneLine(d.DocumentInfo.Id);
        // A UUID, braced or not, is named as one.
        std::string hex;
        for (char ch : id)
            if (std::isxdigit(static_cast<unsigned char>(ch))) hex += static_cast<char>(std::tolower(ch));
        const bool uuid = hex.size() == 32 && id.find_first_not_of("0123456789abcdefABCDEF-{}") == std::string::npos;
        if (uuid)
            identifier = "urn:uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                         hex.substr(16, 4) + "-" + hex.substr(20);
        else if (!id.empty())
            identifier = "urn:fb2:" + id;
        else
            identifier = fallbackId_;
    }
    identifier = Escaped(identifier);

    std::string title = Escaped(OneLine(d.TitleInfo.BookTitle));
    if (title.empty()) title = Escaped(BaseName(options_.Name));
    const int64_t modified = options_.Modified ? options_.Modified : static_cast<int64_t>(std::time(nullptr));
    uint16_t dosTime, dosDate;
    DosDateTime(modified, dosTime, dosDate);
    TZipWriter zip(dosTime, dosDate);
    zip.Add("mimetype", "application/epub+zip", false);
    zip.Add("META-INF/container.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
            "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
            "</rootfiles>\n</container>\n");
    zip.Add("OEBPS/content.opf", PackageDocument(d, identifier));
    zip.Add("OEBPS/nav.xhtml", Navigation(title));
    zip.Add("OEBPS/toc.ncx", Ncx(title, identifier));
    zip.Add("OEBPS/style.css", std::string(kStyleSheet));
    if (cover_)
        zip.Add("OEBPS/cover.xhtml",
                Page(title, "<div class=\"cover\"><img src=\"" + cover_->Href + "\" alt=\"" + title + "\"/></div>\n"));
    for (TFile& file : files_) {
        std::string page = PageHead(title);
        Resolve(file.Body, page);
        page += kPageTail;
        file.Body = {};
        zip.Add("OEBPS/" + file.Name, std::move(page));
    }
    for (const TPicture& p : pictures_)
        zip.Add("OEBPS/" + p.Href, p.Node->PictureData.data(), p.Node->PictureData.size(), false);
    result_.Bytes = zip.Finish(options_.Threads);
    return std::move(result_);
}

}  // namespace

TEpub BookToEpub(TFictionBook& book, const TEpubOptions& options, const std::string& fallbackId) {
    TConverter converter(book, options, fallbackId);
    return converter.Run();
}

TEpub ConvertToEpub(const uint8_t* data, size_t size, const TEpubOptions& options) {
    const std::string text = XmlToAnsiKeepingAll(data, size);
    TFictionBook book;
    bool loaded;
    try {
        loaded = book.LoadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), kKeepAll);
    } catch (const EShelvaraError& e) {
        // The model's own refusals ("FB parsing Error!") say nothing of which book.
        throw EShelvaraError(e.MessageId(), options.Name + ": " + e.what());
    }
    if (!loaded) RaiseFixedError(options.Name + ": " + book.FailureText());
    char id[48];
    std::snprintf(id, sizeof id, "urn:shelvara:%08x-%zx", Crc32Update(0, data, size), size);
    return BookToEpub(book, options, id);
}

std::string EpubFileName(const std::string& bookName) {
    std::string name = bookName;
    const std::string lower = AnsiLowerCase(name);
    for (const char* suffix : {".fb2.zip", ".fbz", ".fb2", ".zip"}) {
        const size_t n = std::strlen(suffix);
        if (lower.size() > n && lower.compare(lower.size() - n, n, suffix) == 0) {
            name.resize(name.size() - n);
            break;
        }
    }
    return name + ".epub";
}
