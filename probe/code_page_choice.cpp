// SPDX-License-Identifier: Apache-2.0
#include "probe/code_page_choice.h"

#include <algorithm>
#include <vector>

#include "platform/code_page.h"

namespace debloker {
namespace {

// Bits 0-1: 1 for a shared small letter, 2 for a shared capital; bit 2: a byte whose neighbours
// are counted (no shared letter, digit or blank, on which no page differs).
constexpr std::array<std::uint8_t, 256> kByteKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (unsigned b = 0; b < 256; ++b) {
    const bool letter = IsEbcdicLetter(b);
    const bool digit = b >= 0xF0 && b <= 0xF9;
    const unsigned letterCase = letter ? (b < 0xC0 ? 1 : 2) : 0;
    kinds[b] = static_cast<std::uint8_t>(letterCase | (letter || digit || b == 0x40 ? 0 : 4));
  }
  return kinds;
}();

struct PageInfo {
  const char* number;
  const char* name;
  const char* euro;  // the same page with the euro sign, or none
  // The accented letters its country writes, in UTF-8.
  const char* own;
  // Its country writes them at a word's end, hardly ever inside a word (Italian's "città",
  // "perché"): inside a word they read as any letter.
  bool ownAtEnd = false;
};

// The pages that keep Latin-1's letters where Latin-1 has them write the letters of western
// Europe's languages; Icelandic's few of its own are Icelandic's.
#define DEBLOKER_WESTERN_LETTERS \
  "àáâãäåæçèéêëìíîïñòóôõöøùúûüÿÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÑÒÓÔÕÖØÙÚÛÜß"

// The order breaks ties: the first of pages that score the same is chosen, 037 before all.
constexpr std::array<PageInfo, 11> kPages{{
    {"037", "USA/Canada", "1140", DEBLOKER_WESTERN_LETTERS},
    {"500", "international", "1148", DEBLOKER_WESTERN_LETTERS},
    {"1047", "Latin-1/open systems", nullptr, DEBLOKER_WESTERN_LETTERS},
    {"273", "German", "1141", "äöüßÄÖÜ"},
    {"277", "Danish/Norwegian", "1142", "æøåÆØÅ"},
    {"278", "Finnish/Swedish", "1143", "äöåéÄÖÅÉ"},
    {"280", "Italian", "1144", "àèéìòùÀÈÉÌÒÙ", true},
    {"284", "Spanish", "1145", "ñáéíóúüÑÁÉÍÓÚÜ"},
    {"285", "UK", "1146", DEBLOKER_WESTERN_LETTERS},
    {"297", "French", "1147", "àâçéèêëîïôùûüÿÀÂÇÉÈÊËÎÏÔÙÛÜ"},
    {"871", "Icelandic", "1149", "áéíóúýþðæöÁÉÍÓÚÝÞÐÆÖ"},
}};

// What matters of a byte under one page: a letter, an opening or a closing bracket, or neither.
enum Role : std::uint8_t {
  kOther,
  kLetter,
  kOwnLetter,  // one its country writes
  kOpenSquare,
  kCloseSquare,
  kOpenCurly,
  kCloseCurly
};

struct PageTables {
  bool available = false;
  std::array<Role, 256> roles{};
  std::array<std::uint8_t, 256> cases{};  // of a letter: 1 small, 2 capital, 0 neither (ß)
  std::array<std::uint32_t, 256> utf8{};
  int euroByte = -1;  // of the page with the euro sign: the byte that is the euro there
  bool euroAvailable = false;
};

struct Tables {
  std::array<PageTables, kPages.size()> pages;
  std::array<bool, 256> differing{};  // the byte is not the same character in all pages
};

// The code point of a table entry: up to 3 bytes of UTF-8, the first in the low 8 bits.
std::uint32_t CodePoint(std::uint32_t word, unsigned length) {
  const unsigned b0 = word & 0xFF;
  const unsigned b1 = (word >> 8) & 0x3F;
  const unsigned b2 = (word >> 16) & 0x3F;
  if (length == 1) return b0;
  if (length == 2) return ((b0 & 0x1F) << 6) | b1;
  return ((b0 & 0x0F) << 12) | (b1 << 6) | b2;
}

Role RoleOf(std::uint32_t point) {
  if ((point >= 'A' && point <= 'Z') || (point >= 'a' && point <= 'z')) return kLetter;
  // The accented letters of Latin-1, without the signs of multiplication and division.
  if (point >= 0xC0 && point <= 0xFF && point != 0xD7 && point != 0xF7) return kLetter;
  switch (point) {
    case '[':
      return kOpenSquare;
    case ']':
      return kCloseSquare;
    case '{':
      return kOpenCurly;
    case '}':
      return kCloseCurly;
    default:
      return kOther;
  }
}

void Fill(const CodePage& page, std::string_view own, PageTables& tables) {
  tables.available = true;
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned length = page.length[b];
    tables.utf8[b] = page.utf8[b] & (length >= 3 ? 0xFFFFFFu : (1u << (8 * length)) - 1);
    const std::uint32_t point = CodePoint(page.utf8[b], length);
    tables.roles[b] = RoleOf(point);
    if (tables.roles[b] == kLetter) {
      const bool small = (point >= 'a' && point <= 'z') || (point >= 0xE0 && point <= 0xFF);
      const bool capital = (point >= 'A' && point <= 'Z') || (point >= 0xC0 && point <= 0xDE);
      tables.cases[b] = small ? 1 : capital ? 2 : 0;
    }
    if (tables.roles[b] != kLetter || length < 2) continue;
    const std::string form(reinterpret_cast<const char*>(&tables.utf8[b]), length);
    if (own.find(form) != std::string_view::npos) tables.roles[b] = kOwnLetter;
  }
}

const Tables& BuiltTables() {
  static const Tables tables = [] {
    Tables built;
    std::vector<std::array<std::uint32_t, 256>> all;
    for (std::size_t p = 0; p < kPages.size(); ++p) {
      CodePage page;
      std::string why;
      if (!BuildCodePage(CodePageName(kPages[p].number), page, why)) continue;
      Fill(page, kPages[p].own, built.pages[p]);
      all.push_back(built.pages[p].utf8);
      if (kPages[p].euro == nullptr) continue;
      CodePage euro;
      if (!BuildCodePage(CodePageName(kPages[p].euro), euro, why)) continue;
      PageTables euroTables;
      Fill(euro, kPages[p].own, euroTables);
      all.push_back(euroTables.utf8);
      built.pages[p].euroAvailable = true;
      constexpr std::uint32_t kEuroSign = 0xAC82E2;  // U+20AC in UTF-8, first byte low
      for (unsigned b = 0; b < 256; ++b) {
        if (euroTables.utf8[b] == kEuroSign && built.pages[p].utf8[b] != kEuroSign) {
          built.pages[p].euroByte = static_cast<int>(b);
        }
      }
    }
    for (unsigned b = 0; b < 256; ++b) {
      for (const auto& utf8 : all) built.differing[b] = built.differing[b] || utf8[b] != all[0][b];
    }
    return built;
  }();
  return tables;
}

// Brackets that close what the page opened within a line's length, and closing ones that close
// nothing; only the bytes the pages differ on are looked at, so the shared round brackets and the
// rest of the text pass by.
struct Brackets {
  std::int64_t closed = 0;
  std::int64_t unopened = 0;
};

void CountBrackets(const Tables& tables, const PageTables& page, std::string_view sample,
                   Brackets& brackets) {
  constexpr std::size_t kReach = 80;
  Role open = kOther;
  std::size_t openAt = 0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const auto byte = static_cast<unsigned char>(sample[i]);
    if (!tables.differing[byte]) continue;
    const Role role = page.roles[byte];
    if (role == kOpenSquare || role == kOpenCurly) {
      open = role;
      openAt = i;
    } else if (role == kCloseSquare || role == kCloseCurly) {
      const Role opener = role == kCloseSquare ? kOpenSquare : kOpenCurly;
      if (open == opener && i - openAt <= kReach) {
        ++brackets.closed;
      } else {
        ++brackets.unopened;
      }
      open = kOther;
    }
  }
}

}  // namespace

void LetterNeighbours::Feed(std::string_view piece) {
  for (const char c : piece) {
    const auto byte = static_cast<unsigned char>(c);
    const unsigned after = kByteKinds[byte] & 3;
    if (middle_ >= 0) {
      const unsigned kind = kByteKinds[static_cast<unsigned>(middle_)];
      if ((kind & 4) != 0) ++counts_[static_cast<unsigned>(middle_)][before_ * 3 + after];
      before_ = kind & 3;
    }
    middle_ = byte;
  }
}

void LetterNeighbours::Finish() {
  if (middle_ >= 0 && (kByteKinds[static_cast<unsigned>(middle_)] & 4) != 0) {
    ++counts_[static_cast<unsigned>(middle_)][before_ * 3];
  }
  middle_ = -1;
  before_ = 0;
}

namespace {

// A letter of this case between or beside letters of these cases: a capital between small
// letters or at the end of a small word, or a small letter between capitals, does not fit.
bool CaseFits(unsigned letterCase, unsigned before, unsigned after) {
  if (letterCase == 2) return !(before == 1 && (after == 1 || after == 0));
  if (letterCase == 1) return !(before == 2 && after == 2);
  return true;
}

// The letters next to the bytes the pages differ on, and whether the data hold any of them.
void CountNextToLetters(const Tables& tables, const LetterNeighbours& neighbours,
                        const Histogram& data, CodePageChoice& choice) {
  for (unsigned b = 0; b < 256; ++b) {
    if (!tables.differing[b]) continue;
    choice.telling = choice.telling || data[b] != 0;
    const auto& counts = neighbours.counts()[b];
    for (std::size_t k = 1; k < counts.size(); ++k) {
      choice.nextToLetters += static_cast<std::int64_t>(counts[k]);
    }
  }
}

// How well the bytes the pages differ on read under page `p` among their neighbours.
std::int64_t NeighbourScore(const Tables& tables, const LetterNeighbours& neighbours,
                            std::size_t p) {
  const PageTables& page = tables.pages[p];
  std::int64_t score = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (!tables.differing[b]) continue;
    const auto& counts = neighbours.counts()[b];
    for (unsigned before = 0; before < 3; ++before) {
      for (unsigned after = 0; after < 3; ++after) {
        const auto count = static_cast<std::int64_t>(counts[before * 3 + after]);
        if (count == 0 || (before == 0 && after == 0)) continue;
        const bool between = before != 0 && after != 0;
        Role role = page.roles[b];
        if (role == kLetter || role == kOwnLetter) {
          if (!CaseFits(page.cases[b], before, after)) role = kOther;
        }
        // Between letters a letter reads well, its country's best, and a sign badly; at a
        // word's start or end (Italian's accents are mostly at the end) only the country's
        // letters count, since a sign is as much at home there.
        switch (role) {
          case kOwnLetter:
            score += between ? (kPages[p].ownAtEnd ? count : 2 * count) : count;
            break;
          case kLetter:
            score += between ? count : 0;
            break;
          default:
            score -= between ? count : 0;
            break;
        }
      }
    }
  }
  return score;
}

struct ScoredPage {
  std::size_t page;
  std::int64_t score;
  std::int64_t closed;
};

// Every page there is, scored by its letters and its bracket pairs; `bracketed` is set when a
// page closes any pair.
std::vector<ScoredPage> ScorePages(const Tables& tables, const LetterNeighbours& neighbours,
                                   std::string_view firstSample, std::string_view middleSample,
                                   std::int64_t fileSize, bool& bracketed) {
  const auto sampled = static_cast<std::int64_t>(firstSample.size() + middleSample.size());
  std::vector<ScoredPage> scored;
  for (std::size_t p = 0; p < kPages.size(); ++p) {
    const PageTables& page = tables.pages[p];
    if (!page.available) continue;
    const std::int64_t score = NeighbourScore(tables, neighbours, p);
    Brackets brackets;
    CountBrackets(tables, page, firstSample, brackets);
    CountBrackets(tables, page, middleSample, brackets);
    bracketed = bracketed || brackets.closed != 0;
    // A closed pair weighs more than its two bytes read as a country's letters: "A[I]" has its
    // opening bracket between letters and its closing one after a letter, where the pages
    // without brackets there may have letters. The samples' pairs stand for the whole file's.
    constexpr std::int64_t kPairWeight = 6;
    std::int64_t pairs = kPairWeight * brackets.closed - brackets.unopened;
    if (sampled > 0 && fileSize > sampled) pairs = pairs * fileSize / sampled;
    scored.push_back({p, score + pairs, brackets.closed});
  }
  return scored;
}

// The best scored page into `choice`, and the next best as its runner-up when it came close.
void TakeBest(const Tables& tables, const Histogram& data, std::vector<ScoredPage>& scored,
              CodePageChoice& choice) {
  std::stable_sort(scored.begin(), scored.end(),
                   [](const ScoredPage& a, const ScoredPage& b) { return a.score > b.score; });
  const ScoredPage& best = scored.front();
  choice.judged = true;
  const PageTables& page = tables.pages[best.page];
  choice.score = best.score;
  choice.bracketPairs = best.closed;
  // The page with the euro sign reads as its base but at the euro's byte: only where that byte
  // occurs is it the better choice.
  const bool euro = page.euroAvailable && page.euroByte >= 0 && data[page.euroByte] != 0;
  choice.page = euro ? kPages[best.page].euro : kPages[best.page].number;
  choice.name = std::string(kPages[best.page].name) + (euro ? ", euro" : "");
  if (scored.size() > 1) {
    const ScoredPage& next = scored[1];
    const std::int64_t margin = std::max<std::int64_t>(2, std::abs(best.score) / 4);
    if (best.score - next.score <= margin) {
      choice.runnerUp = kPages[next.page].number;
      choice.runnerUpScore = next.score;
    }
  }
}

}  // namespace

CodePageChoice ChooseCodePage(const LetterNeighbours& neighbours, const Histogram& data,
                              std::string_view firstSample, std::string_view middleSample,
                              std::int64_t fileSize) {
  const Tables& tables = BuiltTables();
  CodePageChoice choice;
  choice.name = kPages[0].name;
  CountNextToLetters(tables, neighbours, data, choice);
  bool bracketed = false;
  std::vector<ScoredPage> scored =
      ScorePages(tables, neighbours, firstSample, middleSample, fileSize, bracketed);
  // A byte or two between letters may be a binary field's next to a name: 037 stays unless the
  // text gives more to judge by.
  if (scored.empty() || (choice.nextToLetters < kFewestNextToLetters && !bracketed)) {
    return choice;
  }
  TakeBest(tables, data, scored, choice);
  return choice;
}

}  // namespace debloker
