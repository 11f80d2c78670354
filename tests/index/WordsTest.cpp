#include "index/Words.h"

#include <gtest/gtest.h>
#include <xapian.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "TestUtils.h"
#include "common/Encoding.h"
#include "fb2/FBParser.h"
#include "fb2/XMLPars.h"

namespace {

using TTerms = std::vector<std::pair<Xapian::termpos, std::string>>;

// The terms as Xapian's term generator makes them of the converted text, by position.
TTerms XapianTerms(const std::string& ansi) {
    Xapian::Document doc;
    Xapian::TermGenerator terms;
    terms.set_document(doc);
    terms.index_text(AnsiToUtf8(FoldYo(ansi)));
    TTerms out;
    for (auto term = doc.termlist_begin(); term != doc.termlist_end(); ++term)
        for (auto pos = term.positionlist_begin(); pos != term.positionlist_end(); ++pos)
            out.emplace_back(*pos, *term);
    std::sort(out.begin(), out.end());
    return out;
}

TTerms OurTerms(const std::string& ansi) {
    TTerms out;
    Xapian::termpos position = 0;
    EXPECT_TRUE(SplitWords(ansi, [&](const std::string& word) {
        const std::string term = WordTerm(word);
        if (!term.empty()) out.emplace_back(++position, term);
    }));
    return out;
}

TEST(Words, AreSplitAndJoinedAsXapiansTermGeneratorDoes) {
    const char* cases[] = {
        "Мальчик читал книгу. Ёлка стояла в углу, ЁЖ — тоже!",
        "U.S.A. and U.S.a and P.T.O and A. B. Smith, I.B.M.-style",
        "don't rock’n’roll AT&T M&S a&b & c middle·dot",
        "3.14 1,000,000 2;3 v1.2 a.b 4.x .5 7.",
        "C++ C# C+++ C++++ c+d x++y F#-sharp ++ #tag",
        "under_score CamelCase ALLCAPS ёжик Ёжик ЁЖИК µm №5 ©2020",
        "Ґанок Їжак Єва Ўладзімір Ђорђе Љубав Њива Ќерка Ћирилица Џеп",
        "«кавычки» „лапки“ ‘одинарные’ – тире … многоточие",
        "",
        "   ...  ",
        "слово' 'слово ' a'' b'c'd e&&f",
    };
    for (const char* c : cases) {
        const std::string ansi = Utf8ToAnsi(c);
        EXPECT_EQ(OurTerms(ansi), XapianTerms(ansi)) << c;
    }
    // Over 64 bytes a word is left out without a position; 32 Cyrillic letters are 64 bytes.
    const std::string longWord = Utf8ToAnsi("а б " + std::string(66, 'x') + " в " + std::string(32 * 1, ' ') +
                                            "ааааааааааааааааааааааааааааааааа г");
    EXPECT_EQ(OurTerms(longWord), XapianTerms(longWord));
}

TEST(Words, OfEveryCorpusBookAreXapians) {
    const std::filesystem::path corpus = std::filesystem::path(SHELVARA_CORPUS);
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    int books = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".fb2") continue;
        const std::vector<uint8_t> bytes = ReadBytes(entry.path());
        TFictionBook book;
        std::string text;
        try {
            if (!book.LoadFromBytes(bytes.data(), bytes.size(), kKeepDescription | kKeepBody)) continue;
            for (const auto& child : book.Children)
                if (child->Kind == 46) text += GetText(*child);
        } catch (const std::exception&) {
            continue;  // a book the program cannot read
        }
        if (!SplitWords(text, [](const std::string&) {})) continue;  // Xapian splits those itself
        ++books;
        EXPECT_EQ(OurTerms(text), XapianTerms(text)) << entry.path();
    }
    EXPECT_GT(books, 30);
}

}  // namespace
