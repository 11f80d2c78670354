#include "epub/EpubWriter.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <map>
#include <regex>

#include "TestUtils.h"
#include "common/Encoding.h"
#include "common/Error.h"
#include "fb2/Base64.h"
#include "fb2/Picture.h"
#include "scan/Packer.h"

namespace {

std::string B64(const std::vector<uint8_t>& bytes) {
    return Base64Encode(bytes);
}

std::vector<uint8_t> TinyPng() {
    TBitmap b;
    b.Width = b.Height = 2;
    b.Pixels.assign(16, 0x80);
    return EncodePng(b);
}

// A book with one of every element the conversion handles, in UTF-8 with characters
// Windows-1251 lacks, a JPEG cover, a PNG and a GIF.
std::string FixtureBook() {
    const std::vector<uint8_t> bytes = ReadBytes(SHELVARA_TEST_DATA "/epub/every-element.fb2");
    return std::string(bytes.begin(), bytes.end());
}

// The members of an EPUB by name, in order of the archive.
struct TUnpacked {
    std::vector<std::string> Names;
    std::map<std::string, std::string> Text;
};

TUnpacked Unpack(const std::vector<uint8_t>& epub) {
    TPacker zip;
    EXPECT_TRUE(zip.OpenBytes(epub, "book.epub"));
    TUnpacked u;
    for (const TArcFileInfoRec& m : zip.List()) {
        u.Names.push_back(m.Path);
        const std::vector<uint8_t> bytes = zip.Extract(m.Path);
        u.Text[m.Path] = std::string(bytes.begin(), bytes.end());
    }
    return u;
}

bool WellFormed(const std::string& xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "member.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc) xmlFreeDoc(doc);
    return doc != nullptr;
}

TEpub Convert(const std::string& book, const std::string& name = "book.fb2") {
    TEpubOptions options;
    options.Name = name;
    options.Modified = 1700000000;
    return ConvertToEpub(reinterpret_cast<const uint8_t*>(book.data()), book.size(), options);
}

bool Has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(EpubWriterTest, EveryElementAndTheMetadataComeThrough) {
    const TEpub epub = Convert(FixtureBook());
    EXPECT_TRUE(epub.Warnings.empty());
    // The container's signature: "mimetype" stored first, without extra fields, at offset 30.
    ASSERT_GT(epub.Bytes.size(), 58u);
    EXPECT_EQ(std::string(epub.Bytes.begin() + 30, epub.Bytes.begin() + 58), "mimetypeapplication/epub+zip");
    EXPECT_EQ(epub.Bytes[8], 0);  // stored, not deflated

    const TUnpacked u = Unpack(epub.Bytes);
    ASSERT_GE(u.Names.size(), 2u);
    EXPECT_EQ(u.Names[0], "mimetype");
    EXPECT_TRUE(Has(u.Text.at("META-INF/container.xml"), "full-path=\"OEBPS/content.opf\""));
    for (const auto& [name, text] : u.Text) {
        if (name.ends_with(".xhtml") || name.ends_with(".opf") || name.ends_with(".ncx") || name.ends_with(".xml")) {
            EXPECT_TRUE(WellFormed(text)) << name;
        }
    }

    const std::string& opf = u.Text.at("OEBPS/content.opf");
    for (const char* piece : {
             "<dc:identifier id=\"bookid\">urn:uuid:0b0d4e2a-1c3f-4d5e-8f90-a1b2c3d4e5f6</dc:identifier>",
             "<dc:title id=\"title\">Война &amp; мир</dc:title>",
             "<dc:language>ru</dc:language>",
             "<dc:creator id=\"creator1\">Лев Николаевич Толстой</dc:creator>",
             "property=\"file-as\">Толстой, Лев Николаевич</meta>",
             "<dc:creator id=\"creator2\">Zoë Brontë</dc:creator>",
             "property=\"file-as\">Brontë, Zoë</meta>",
             "<dc:contributor id=\"contributor3\">Иван Переводчиков</dc:contributor>",
             "<meta refines=\"#contributor3\" property=\"role\" scheme=\"marc:relators\">trl</meta>",
             "<meta property=\"belongs-to-collection\" id=\"series1\">Классика</meta>",
             "<meta refines=\"#series1\" property=\"collection-type\">series</meta>",
             "<meta refines=\"#series1\" property=\"group-position\">3</meta>",
             "<dc:subject>sf_history</dc:subject>",
             "<dc:subject>adv_maritime</dc:subject>",
             "<dc:publisher>Издательство</dc:publisher>",
             "urn:isbn:9785170123456",
             "<dc:date>2001</dc:date>",
             "<dc:description>Роман-эпопея.</dc:description>",
             "<meta property=\"dcterms:modified\">2023-11-14T22:13:20Z</meta>",
             "href=\"images/img1.jpg\" media-type=\"image/jpeg\" properties=\"cover-image\"",
             "href=\"images/img2.png\" media-type=\"image/png\"/>",
             "href=\"images/img3.gif\" media-type=\"image/gif\"/>",
             "<itemref idref=\"cover\"/>",
         })
        EXPECT_TRUE(Has(opf, piece)) << piece;
    EXPECT_TRUE(u.Text.at("OEBPS/images/img1.jpg").starts_with("\xFF\xD8\xFF"));
    EXPECT_TRUE(u.Text.at("OEBPS/images/img3.gif").starts_with("GIF89a"));
    EXPECT_TRUE(Has(u.Text.at("OEBPS/cover.xhtml"), "src=\"images/img1.jpg\""));

    // One file for the body's title, one for each part; notes in their own.
    const std::string& head = u.Text.at("OEBPS/part0000.xhtml");
    const std::string& one = u.Text.at("OEBPS/part0001.xhtml");
    const std::string& two = u.Text.at("OEBPS/part0002.xhtml");
    const std::string& notes = u.Text.at("OEBPS/notes0003.xhtml");
    EXPECT_TRUE(Has(head, "<h1>Лев Толстой<br/>Война и мир</h1>"));
    EXPECT_TRUE(Has(head, "<div class=\"epigraph\">"));
    EXPECT_TRUE(Has(one, "<h1>Часть первая</h1>"));
    EXPECT_TRUE(Has(one, "<h2>Глава 1</h2>"));
    EXPECT_FALSE(Has(one, "Часть вторая"));
    EXPECT_TRUE(Has(two, "<h1>Часть вторая</h1>"));
    for (const char* piece : {
             "<em>курсивом</em>",
             "<strong>жирным</strong>",
             "<s>зачёркнутым</s>",
             "H<sub>2</sub>O",
             "x<sup>2</sup>",
             "<code>кодом</code>",
             "Японский: 日本, ссылка: été, знак: ☃.",
             "<p class=\"subtitle\">Подзаголовок</p>",
             "<p class=\"empty-line\">",
             "<blockquote class=\"cite\">",
             "<p class=\"text-author\">Кто-то</p>",
             "<div class=\"poem\">",
             "<div class=\"stanza\">",
             "<p class=\"v\">Строка один</p>",
             "<p class=\"poem-title\">Стихи</p>",
             "<p class=\"date\">1830</p>",
             "<th colspan=\"2\">Шапка</th>",
             "<td style=\"text-align: right;\">a</td>",
             "<div class=\"image\"><img src=\"images/img2.png\"",
             "<img class=\"inline\" src=\"images/img3.gif\"",
             "<a href=\"http://example.com/a%20b\">наружу</a>",
             "<a href=\"part0002.xhtml#id_target\">вперёд</a>",
         })
        EXPECT_TRUE(Has(one, piece)) << piece;
    EXPECT_TRUE(Has(two, "<p id=\"id_target\">Цель ссылки.</p>"));

    // The note and its reference point at each other.
    const std::regex ref(
        "<a href=\"notes0003\\.xhtml#id_n1\" id=\"(ref[0-9]+)\" class=\"noteref\" "
        "epub:type=\"noteref\">\\[1\\]</a>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(one, m, ref));
    EXPECT_TRUE(Has(notes, "<aside epub:type=\"footnote\" id=\"id_n1\">"));
    EXPECT_TRUE(Has(notes, "<a href=\"part0001.xhtml#" + m[1].str() + "\">1</a>"));
    EXPECT_TRUE(Has(notes, "Текст сноски."));

    // Titles nest in the navigation and the NCX.
    const std::string& nav = u.Text.at("OEBPS/nav.xhtml");
    const std::regex nested(
        "<li><a href=\"part0001\\.xhtml#id_ch1\">Часть первая</a>\\s*<ol>\\s*"
        "<li><a href=\"part0001\\.xhtml#id_ch1-1\">Глава 1</a></li>\\s*"
        "<li><a href=\"part0001\\.xhtml#id_ch1-2\">Глава 2</a></li>\\s*</ol>\\s*</li>\\s*"
        "<li><a href=\"part0002\\.xhtml#id_ch2\">Часть вторая</a></li>");
    EXPECT_TRUE(std::regex_search(nav, nested)) << nav;
    EXPECT_TRUE(Has(nav, "Примечания"));
    const std::string& ncx = u.Text.at("OEBPS/toc.ncx");
    EXPECT_TRUE(Has(ncx, "<meta name=\"dtb:uid\" content=\"urn:uuid:0b0d4e2a-1c3f-4d5e-8f90-a1b2c3d4e5f6\"/>"));
    EXPECT_TRUE(Has(ncx, "<meta name=\"dtb:depth\" content=\"2\"/>"));
}

TEST(EpubWriterTest, CharactersComeThroughFromEveryCodePage) {
    struct Case {
        const char* name;
        std::string book;  // title in the declared encoding
        const char* title;
    };
    auto book = [](const std::string& encoding, const std::string& title) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding +
               "\"?>\n<FictionBook><description><title-info><book-title>" + title +
               "</book-title></title-info></description><body><section><p>" + title +
               "</p></section></body></FictionBook>";
    };
    const Case cases[] = {
        {"windows-1251", book("windows-1251", "\xCA\xED\xE8\xE3\xE0 &#x65E5; &#233;"), "Книга 日 é"},
        {"koi8-r", book("koi8-r", "\xEB\xCE\xC9\xC7\xC1 \x80"), "Книга ─"},
        {"utf-8 without a declaration", "<FictionBook><body><section><p>Zoë ☃</p></section></body></FictionBook>",
         "Zoë ☃"},
        {"windows-1252", book("windows-1252", "Caf\xE9 \x80"), "Café €"},
    };
    for (const Case& c : cases) {
        const TEpub epub = Convert(c.book);
        const TUnpacked u = Unpack(epub.Bytes);
        const std::string& part = u.Text.at("OEBPS/part0000.xhtml");
        EXPECT_TRUE(Has(part, std::string("<p>") + c.title + "</p>")) << c.name << "\n" << part;
    }
    // A UTF-16 book with a byte-order mark.
    const std::string utf8 =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><FictionBook><body><section><p>Ёж ☃</p>"
        "</section></body></FictionBook>";
    std::u16string wide;
    for (size_t i = 0; i < utf8.size();) {
        const size_t len = static_cast<unsigned char>(utf8[i]) < 0x80 ? 1 : Utf8SequenceLength(utf8.substr(i));
        const std::string piece = utf8.substr(i, len);
        char32_t cp = static_cast<unsigned char>(piece[0]);
        if (len == 2) cp = (cp & 0x1F) << 6 | (piece[1] & 0x3F);
        if (len == 3) cp = (cp & 0x0F) << 12 | (piece[1] & 0x3F) << 6 | (piece[2] & 0x3F);
        wide += static_cast<char16_t>(cp);
        i += len;
    }
    std::string bytes = "\xFF\xFE";
    for (char16_t ch : wide) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    EXPECT_TRUE(Has(Unpack(Convert(bytes).Bytes).Text.at("OEBPS/part0000.xhtml"), "<p>Ёж ☃</p>"));
}

// The part files of an EPUB, in order.
std::vector<std::string> Parts(const TUnpacked& u) {
    std::vector<std::string> parts;
    for (const auto& name : u.Names)
        if (name.find("/part") != std::string::npos) parts.push_back(name);
    return parts;
}

TEST(EpubWriterTest, ALongChapterIsSplitAndLinksStillFindTheirTarget) {
    std::string body;
    for (int i = 0; i < 8000; ++i)
        body += "<p>Абзац номер " + std::to_string(i) + " довольно длинного текста главы, который занимает место.</p>";
    const std::string book =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook xmlns:l=\"x\"><body><section>"
        "<title><p>Одна глава</p></title><p><a l:href=\"#last\">в конец</a></p>" +
        body + "<p id=\"last\">Последний</p></section></body></FictionBook>";
    const TUnpacked u = Unpack(Convert(book).Bytes);
    const std::vector<std::string> parts = Parts(u);
    ASSERT_GT(parts.size(), 3u);
    for (const std::string& name : parts) {
        EXPECT_LT(u.Text.at(name).size(), 400u * 1024) << name;
        EXPECT_TRUE(WellFormed(u.Text.at(name))) << name;
    }
    const std::string last = parts.back().substr(6);  // without "OEBPS/"
    EXPECT_TRUE(Has(u.Text.at("OEBPS/part0000.xhtml"), "<a href=\"" + last + "#id_last\">в конец</a>"));
    EXPECT_TRUE(Has(u.Text.at(parts.back()), "<p id=\"id_last\">Последний</p>"));
    EXPECT_TRUE(Has(u.Text.at("OEBPS/content.opf"), "href=\"" + last + "\""));

    // A body of paragraphs alone, without any chapter, is cut the same way.
    const std::string flat = "<FictionBook><body>" + body + "</body></FictionBook>";
    const TUnpacked v = Unpack(Convert(flat).Bytes);
    ASSERT_GT(Parts(v).size(), 3u);
    for (const std::string& name : Parts(v))
        EXPECT_LT(v.Text.at(name).size(), 400u * 1024) << name;
}

TEST(EpubWriterTest, BadInputIsNamedOrLeftOutWithAWarning) {
    // A damaged book names itself and its line.
    const std::string damaged =
        "<?xml version=\"1.0\"?>\n<FictionBook>\n<body><section>\n<p>open</section></body>"
        "</FictionBook>";
    try {
        Convert(damaged, "broken.fb2");
        ADD_FAILURE() << "no error";
    } catch (const EShelvaraError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("broken.fb2: line 4: ")) << e.what();
    }
    EXPECT_NE(ErrorOf([] { Convert("not xml at all", "x.fb2"); }), 0);

    // A picture beyond the reader's caps is left out and said so; the rest converts.
    std::vector<uint8_t> giant = TinyPng();
    giant[16] = 0, giant[17] = 0, giant[18] = 0x9C, giant[19] = 0x40;  // width 40000
    const std::string book =
        "<FictionBook xmlns:l=\"x\"><body><section><p>Текст</p><image l:href=\"#big\"/>"
        "</section></body><binary id=\"big\" content-type=\"image/png\">" +
        B64(giant) + "</binary></FictionBook>";
    const TEpub epub = Convert(book, "big.fb2");
    ASSERT_EQ(epub.Warnings.size(), 1u);
    EXPECT_TRUE(Has(AnsiToUtf8(epub.Warnings[0]), "big.fb2: ")) << AnsiToUtf8(epub.Warnings[0]);
    EXPECT_TRUE(Has(AnsiToUtf8(epub.Warnings[0]), "«big»")) << AnsiToUtf8(epub.Warnings[0]);
    const TUnpacked u = Unpack(epub.Bytes);
    EXPECT_FALSE(Has(u.Text.at("OEBPS/part0000.xhtml"), "<img"));
    EXPECT_FALSE(Has(u.Text.at("OEBPS/content.opf"), "image/png"));
}

TEST(EpubWriterTest, FileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"book.fb2", "book.epub"},       {"Book.FB2.ZIP", "Book.epub"}, {"a.b.fbz", "a.b.epub"},
        {"archive.zip", "archive.epub"}, {"plain", "plain.epub"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EpubFileName(in), out) << in;
}

}  // namespace
