// SPDX-License-Identifier: Apache-2.0
// The code page chosen for EBCDIC text: files of a few lines in each language, made with the
// system's iconv, each in the page of its country, must get that page, its report line and its
// /CP= in the command.
#include "probe/code_page_choice.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "probe/probe.h"
#include "probe/probe_report.h"

namespace debloker {
namespace {

// `text` (UTF-8) in code page IBMnnn, by iconv; a character the page lacks fails the test.
std::string Encode(const std::string& text, const std::string& page) {
  const iconv_t convert = iconv_open(("IBM" + page).c_str(), "UTF-8");
  EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1)) << page;
  if (convert == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = text;
  std::string out(text.size() * 2 + 16, '\0');
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  char* outAt = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(convert);
  EXPECT_NE(done, static_cast<std::size_t>(-1)) << page << ": " << text;
  out.resize(out.size() - outLeft);
  return out;
}

// Lines of text as records of 80 bytes in the page, blank-padded, each led by its number;
// `records` of `lines`, picked in an order that repeats at no length the LRECL guess would take.
std::string Records(const std::vector<std::string>& lines, const std::string& page, int records) {
  std::string file;
  const std::string blank = Encode(" ", page);
  std::uint32_t state = 7;
  for (int i = 0; i < records; ++i) {
    const std::string number = std::to_string(1000 + i) + " ";
    state = state * 1103515245u + 12345u;
    std::string record = Encode(number + lines[(state >> 16) % lines.size()], page);
    record.resize(80, blank[0]);
    file += record;
  }
  return file;
}

ProbeResult ProbeOf(const std::string& file) {
  Probe probe(static_cast<std::int64_t>(file.size()), 0);
  probe.Feed(file);
  return probe.Finish();
}

// The report lines from "Code page:" up to "Command:", and the command.
std::vector<std::string> CodePageLines(const std::vector<std::string>& report) {
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string& line : report) {
    if (line.starts_with("Code page:")) in = true;
    if (in && line != "Command:") lines.push_back(line);
  }
  return lines;
}

struct Language {
  const char* page;
  std::vector<std::string> lines;
};

// Text of each country's page; 1047 and the pages whose letters are 037's (285, 500) are told
// by their brackets, as in lines of program code.
const std::vector<Language>& Languages() {
  static const std::vector<Language> languages{
      {"037",
       {"The array values[i] hold the totals for each month.", "Send {name} to the office.",
        "Accounts payable, the quarterly summary of vendors.", "IF COUNTS[K] > LIMIT THEN STOP"}},
      {"273",
       {"Die Bäckerei in München öffnet um acht Uhr.", "Größere Brötchen für die Kinder.",
        "Müller fährt über die Brücke nach Köln.", "Übermorgen kommt Frau Schäfer mit Äpfeln."}},
      {"277",
       {"København er Danmarks hovedstad.", "Børnene spiser æblegrød på en kold dag.",
        "Søren går til købmanden efter brød og smør.", "Vi mødes én gang om ugen i Århus."}},
      {"278",
       {"Göteborg är en stad på västkusten.", "Björn köper smör och bröd i affären.",
        "Det är en bra idé att åka till Malmö.", "Hälsningar från Åsa och Märta."}},
      {"280",
       {"La città è bella e il caffè è buono.", "Perché non andiamo là più tardi?",
        "Il lunedì però la libreria è chiusa.", "Così è finita la giornata di virtù."}},
      {"284",
       {"El niño pequeño come con su compañero.", "La señora Muñoz vive en España.",
        "Mañana el año nuevo empieza en la montaña.", "También el café de los sueños del otoño."}},
      {"285",
       {"The total[1] comes to £25 for each item.", "Prices[2] in pounds, £ 10 a week.",
        "Accounts payable, the quarterly summary of vendors.", "IF COUNTS[K] > LIMIT THEN STOP"}},
      {"297",
       {"Le garçon a mangé une crème brûlée.", "Où est l'élève de la fenêtre?",
        "Déjà à la gare, il a reçu la lettre.", "Les élèves étudient très bien."}},
      {"500",
       {"International text [like this] uses brackets!", "The array values[i] hold totals.",
        "Accounts payable, the quarterly summary of vendors.", "IF COUNTS[K] > LIMIT THEN STOP"}},
      {"871",
       {"Þórður og Guðrún búa í Reykjavík.", "Ég fór út á sjó með ömmu.",
        "Það er gott veður í dag á Íslandi.", "Ég held að þú hafir rétt fyrir þér."}},
      {"1047",
       {"IF TABLE[I] = LIST[J] THEN COUNT[K] = 0", "X = A ^ B FOR EACH ENTRY[N]",
        "Accounts payable, the quarterly summary of vendors.", "MOVE ROW[I] TO OUT[I]"}},
      {"1141",
       {"Das Brötchen kostet 2 € in München.", "Größere Brötchen für die Kinder.",
        "Müller fährt über die Brücke nach Köln.", "Übermorgen kommt Frau Schäfer mit Äpfeln."}},
  };
  return languages;
}

TEST(CodePageChoice, EachCountrysTextGetsItsPage) {
  const std::vector<std::vector<std::string>> expected{
      {"Code page:             037 (USA/Canada)",
       "                       judged by 50 bytes next to letters and 25 bracket pairs",
       "debloker IN.DAT IN.DAT.txt 80 /CP=037"},
      {"Code page:             273 (German), judged by 159 bytes next to letters",
       "  Runner-up:           277, 239 against 262",
       "debloker IN.DAT IN.DAT.txt 80 /CP=273"},
      // Danish and Swedish put their letters at the same bytes: only an é tells them apart.
      {"Code page:             277 (Danish/Norwegian)",
       "                       judged by 141 bytes next to letters",
       "  Runner-up:           278, 243 against 243",
       "debloker IN.DAT IN.DAT.txt 80 /CP=277"},
      {"Code page:             278 (Finnish/Swedish)",
       "                       judged by 169 bytes next to letters",
       "  Runner-up:           284, 252 against 253",
       "debloker IN.DAT IN.DAT.txt 80 /CP=278"},
      {"Code page:             280 (Italian), judged by 89 bytes next to letters",
       "debloker IN.DAT IN.DAT.txt 80 /CP=280"},
      {"Code page:             284 (Spanish), judged by 127 bytes next to letters",
       "  Runner-up:           273, 233 against 247",
       "debloker IN.DAT IN.DAT.txt 80 /CP=284"},
      {"Code page:             285 (UK)",
       "                       judged by 32 bytes next to letters and 25 bracket pairs",
       "debloker IN.DAT IN.DAT.txt 80 /CP=285"},
      {"Code page:             297 (French), judged by 136 bytes next to letters",
       "debloker IN.DAT IN.DAT.txt 80 /CP=297"},
      {"Code page:             500 (international)",
       "                       judged by 59 bytes next to letters and 25 bracket pairs",
       "  Runner-up:           284, 134 against 134",
       "debloker IN.DAT IN.DAT.txt 80 /CP=500"},
      {"Code page:             871 (Icelandic), judged by 118 bytes next to letters",
       "  Runner-up:           278, 121 against 158",
       "debloker IN.DAT IN.DAT.txt 80 /CP=871"},
      {"Code page:             1047 (Latin-1/open systems)",
       "                       judged by 100 bytes next to letters and 50 bracket pairs",
       "debloker IN.DAT IN.DAT.txt 80 /CP=1047"},
      {"Code page:             1141 (German, euro), judged by 150 bytes next to letters",
       "  Runner-up:           297, 230 against 253",
       "debloker IN.DAT IN.DAT.txt 80 /CP=1141"},
  };
  ASSERT_EQ(expected.size(), Languages().size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Language& language = Languages()[i];
    const std::string file = Records(language.lines, language.page, 40);
    const std::vector<std::string> report = ProbeReport(ProbeOf(file), "IN.DAT", "");
    EXPECT_EQ(CodePageLines(report), expected[i]) << language.page;
  }
}

// Text with none of the bytes the pages differ on, or too few next to letters, stays in 037.
TEST(CodePageChoice, WithoutTellingBytesItIs037) {
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  };
  const std::vector<Case> cases{
      {"none", "ACCOUNTS PAYABLE, THE QUARTERLY SUMMARY OF VENDORS.",
       "Code page:             037: no byte of the text tells the EBCDIC pages apart"},
      {"apart from letters", "TOTAL $ 25 # 7 @ 3",
       "Code page:             037: no byte next to letters tells the EBCDIC pages apart"},
      {"too few", "MÜNCHEN IS A CITY",
       "Code page:             037: only 1 byte next to letters tells the pages apart"},
  };
  for (const Case& c : cases) {
    std::string file = Records({c.text}, "273", 1);
    file += Records({"ACCOUNTS PAYABLE, THE QUARTERLY SUMMARY OF VENDORS."}, "273", 39);
    const std::vector<std::string> report = ProbeReport(ProbeOf(file), "IN.DAT", "");
    EXPECT_EQ(CodePageLines(report).front(), c.line) << c.name;
    EXPECT_TRUE(report.back().ends_with(" /CP=037")) << c.name;
  }
}

// A sweep: files of a few of each country's lines, picked and ordered at random, in 3 to 40
// records; how many get their page is printed for the record of the choice's figures.
TEST(CodePageChoice, SweepOfGeneratedFiles) {
  std::uint32_t state = 12345;
  const auto next = [&state](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  int files = 0;
  int right = 0;
  std::vector<std::string> wrong;
  for (const Language& language : Languages()) {
    for (int f = 0; f < 25; ++f) {
      std::vector<std::string> lines;
      const std::uint32_t count = 1 + next(static_cast<std::uint32_t>(language.lines.size()));
      for (std::uint32_t l = 0; l < count; ++l) {
        lines.push_back(language.lines[next(static_cast<std::uint32_t>(language.lines.size()))]);
      }
      const std::string file =
          Records(lines, language.page, 3 + static_cast<int>(next(38)));
      const ProbeResult result = ProbeOf(file);
      ++files;
      if (result.codePage.page == language.page) {
        ++right;
      } else {
        wrong.push_back(std::string(language.page) + " as " + result.codePage.page);
      }
    }
  }
  std::cout << right << " of " << files << " generated files get their page";
  for (const std::string& w : wrong) std::cout << "; " << w;
  std::cout << "\n";
  // A file of a line or two may hold only bytes that several national pages make letters of
  // (Danish and Swedish, German and Spanish at 0x6A), and a 114x page without its euro sign is
  // its base page: those go to the first page of the tie.
  EXPECT_GE(right * 10, files * 6);
}

}  // namespace
}  // namespace debloker
