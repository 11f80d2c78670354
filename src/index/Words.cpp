#include "index/Words.h"

#include <xapian.h>

#include <array>
#include <cstring>

#include "common/Encoding.h"

namespace {

constexpr size_t kMaxWordBytes = 64;  // the term generator's default

// What the splitter needs of each byte of Windows-1251, taken from Xapian's own character
// tables so that the words are the ones its term generator makes.
struct TByteTable {
    std::array<char32_t, 256> Code{};   // the character
    std::array<uint8_t, 256> Lower{};   // the lower-cased byte of a word character, ё as е; 0 otherwise
    std::array<uint8_t, 256> Bytes{};   // its UTF-8 length
    std::array<std::string, 256> Utf8;  // its UTF-8
    std::array<bool, 256> Digit{};

    TByteTable() {
        for (int b = 0; b < 256; ++b) {
            if (b == kAnsiEscape) continue;
            Code[b] = AnsiCharToUnicode(static_cast<unsigned char>(b));
            Utf8[b] = AnsiToUtf8(std::string(1, static_cast<char>(b)));
            Bytes[b] = static_cast<uint8_t>(Utf8[b].size());
            Digit[b] = Xapian::Unicode::get_category(Code[b]) == Xapian::Unicode::DECIMAL_DIGIT_NUMBER;
        }
        for (int b = 0; b < 256; ++b) {
            if (b == kAnsiEscape || !Xapian::Unicode::is_wordchar(Code[b])) continue;
            const char32_t lower = static_cast<char32_t>(Xapian::Unicode::tolower(Code[b]));
            for (int l = 0; l < 256; ++l)
                if (l != kAnsiEscape && Code[l] == lower) Lower[b] = static_cast<uint8_t>(FoldYo(static_cast<char>(l)));
        }
    }
};

const TByteTable& Table() {
    static const TByteTable table;
    return table;
}

bool IsWord(const TByteTable& t, uint8_t b) {
    return t.Lower[b] != 0;
}

// A mark that joins two words into one: the apostrophes, '&' and the middle dot; between
// digits also ',', '.' and ';'. The byte to keep, or 0.
uint8_t Infix(const TByteTable& t, uint8_t b, bool digits) {
    if (digits && (b == ',' || b == '.' || b == ';')) return b;
    if (b == '\'' || b == '&' || b == 0xB7) return b;
    if (t.Code[b] == 0x2019) return '\'';
    return 0;
}

}  // namespace

bool SplitWords(std::string_view text, const std::function<void(const std::string& word)>& found) {
    if (std::memchr(text.data(), kAnsiEscape, text.size())) return false;
    const TByteTable& t = Table();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    std::string word;  // lower-cased engine text
    size_t at = 0;
    auto emit = [&] { found(word); };
    while (true) {
        while (at < n && !IsWord(t, s[at]))
            ++at;
        if (at >= n) return true;
        word.clear();
        // Initials with dots between them ("U.S.A."), when no letter or digit follows.
        if (s[at] >= 'A' && s[at] <= 'Z') {
            size_t p = at;
            do {
                word += static_cast<char>(t.Lower[s[p++]]);
            } while (p < n && s[p] == '.' && ++p < n && s[p] >= 'A' && s[p] <= 'Z');
            if (word.size() > 1 && (p >= n || !IsWord(t, s[p]))) {
                at = p;
                emit();
                continue;
            }
            word.clear();
        }
        bool ended = false;
        while (true) {
            uint8_t previous;
            do {
                previous = s[at];
                word += static_cast<char>(t.Lower[s[at]]);
                if (++at >= n) {
                    ended = true;
                    break;
                }
            } while (IsWord(t, s[at]));
            if (ended) break;
            if (at + 1 >= n || !IsWord(t, s[at + 1])) break;
            const uint8_t infix = Infix(t, s[at], t.Digit[previous] && t.Digit[s[at + 1]]);
            if (!infix) break;
            word += static_cast<char>(infix);
            ++at;
        }
        if (!ended) {
            // "C++", "C#": up to three such marks, none when a word character follows.
            const size_t length = word.size();
            int count = 0;
            while (at < n && (s[at] == '+' || s[at] == '#')) {
                if (++count > 3) {
                    word.resize(length);
                    break;
                }
                word += static_cast<char>(s[at]);
                if (++at >= n) {
                    ended = true;
                    break;
                }
            }
            if (!ended && IsWord(t, s[at])) word.resize(length);
        }
        emit();
    }
}

std::string WordTerm(std::string_view word) {
    const TByteTable& t = Table();
    size_t bytes = 0;
    for (const char c : word)
        bytes += t.Bytes[static_cast<uint8_t>(c)];
    if (bytes > kMaxWordBytes) return {};
    std::string utf8;
    utf8.reserve(bytes);
    for (const char c : word)
        utf8 += t.Utf8[static_cast<uint8_t>(c)];
    return utf8;
}
