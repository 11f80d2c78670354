#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Engine text as the index reads it: ё as е, Ё as Е (readers and books write either).
inline char FoldYo(char c) {
    return c == '\xB8' ? '\xE5' : c == '\xA8' ? '\xC5' : c;
}
inline std::string FoldYo(std::string ansi) {
    for (char& c : ansi)
        c = FoldYo(c);
    return ansi;
}

// The words of engine text as the index keeps them, split and joined exactly as Xapian's term
// generator does (initials "U.S.A." as one word, "don't", "AT&T", "3.14", "C++"): found gets
// each word in its order, lower-cased, ё read as е, still engine text. Reads the bytes
// themselves, without converting the text first. Returns false, having called found for
// nothing, when the text holds escapes of characters outside Windows-1251: the caller then
// converts it and lets Xapian split it.
bool SplitWords(std::string_view text, const std::function<void(const std::string& word)>& found);

// A word of SplitWords as a term: UTF-8, or empty for a word over 64 bytes, which the term
// generator leaves out (without counting its position).
std::string WordTerm(std::string_view word);
