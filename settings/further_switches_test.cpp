// SPDX-License-Identifier: Apache-2.0
#include "settings/further_switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace debloker {
namespace {

// A switch counts only as a whole word between blanks, so "/rdw/vbs" is one unknown word and
// stays, as does the path "/data/x.dat". /vb stays too, since TakeSwitch does not know it.
TEST(TakeOutFurtherSwitches, TakesOnlyWholeFurtherSwitches) {
  const struct {
    std::string typed;
    // A switch goes with the blanks after it, not those before it: as the last word it leaves one
    // blank at the end, and the two blanks inside "in.dat  out.txt" are left alone.
    std::string left;  // what is left of the typed line
    bool rdw;
    bool vbs;
  } cases[] = {
      {"in.dat out.txt 80", "in.dat out.txt 80", false, false},
      {"in.dat out.txt /rdw", "in.dat out.txt ", true, false},
      {"/RDW in.dat  out.txt /vb 200", "in.dat  out.txt /vb 200", true, false},
      {"in.dat /VBS out.txt", "in.dat out.txt", false, true},
      {"/rdw/vbs in.dat /rdwx x/rdw", "/rdw/vbs in.dat /rdwx x/rdw", false, false},
      {"a b c d e f /RDW", "a b c d e f ", true, false},
      {"in.dat /data/x.dat 80", "in.dat /data/x.dat 80", false, false},
  };
  for (const auto& c : cases) {
    std::string typed = c.typed;
    std::string upper = UpperCase(typed);
    const FurtherSwitches found = TakeOutFurtherSwitches(upper, typed);
    EXPECT_EQ(typed, c.left) << c.typed;
    // Positions found in `upper` are used to cut `typed`, so the two must stay equally long after
    // each removal or later words would be cut in the wrong place.
    EXPECT_EQ(upper.size(), typed.size()) << c.typed;
    EXPECT_EQ(found.rdw, c.rdw) << c.typed;
    EXPECT_EQ(found.vbs, c.vbs) << c.typed;
  }
}

TEST(TakeOutFurtherSwitches, CodePagesLineRulesAndTheRest) {
  // /ebcdic and /cp= write the same field, so the later "037" replaces IBM1047. --Help and
  // --version are known to TakeSwitch with their dashes, so they set their own flags instead of
  // going through DashedSwitch.
  std::string typed = "--Help in.dat /cp=ibm1047 out.txt /Lf 80 /keep /ebcdic /info --version";
  std::string upper = UpperCase(typed);
  const FurtherSwitches found = TakeOutFurtherSwitches(upper, typed);
  EXPECT_EQ(typed, "in.dat out.txt 80 ");
  EXPECT_EQ(found.codePage, std::optional<std::string>("037"));  // the last code page word counts
  EXPECT_TRUE(found.lf);
  EXPECT_TRUE(found.keep);
  EXPECT_TRUE(found.info);
  EXPECT_TRUE(found.help);
  EXPECT_TRUE(found.version);

  // /CP= with nothing after it still replaces the earlier 500, leaving an optional that holds an
  // empty string rather than no optional. /CPX lacks the = and stays on the line.
  std::string named = "in.dat /CP=500 out.txt /CP= /CPX";
  std::string namedUpper = UpperCase(named);
  EXPECT_EQ(TakeOutFurtherSwitches(namedUpper, named).codePage, std::optional<std::string>(""));
  EXPECT_EQ(named, "in.dat out.txt /CPX");
}

// /IBM and /NATIVE set the number forms, the last of them counting; a word that only starts
// like one is none.
TEST(TakeOutFurtherSwitches, IbmAndNativeSetTheNumberForms) {
  const struct {
    const char* typed;
    NumberForms forms;
    const char* left;
  } cases[] = {
      {"in.dat out.txt", NumberForms::kByPage, "in.dat out.txt"},
      {"in.dat /ibm out.txt", NumberForms::kIbm, "in.dat out.txt"},
      {"/Native in.dat out.txt", NumberForms::kNative, "in.dat out.txt"},
      {"in.dat /NATIVE out.txt /IBM", NumberForms::kIbm, "in.dat out.txt "},
      {"in.dat --native out.txt", NumberForms::kByPage, "in.dat out.txt"},
      {"in.dat /IBMX /NATIVE= out.txt", NumberForms::kByPage, "in.dat /IBMX /NATIVE= out.txt"},
  };
  for (const auto& c : cases) {
    std::string typed = c.typed;
    std::string upper = UpperCase(typed);
    const FurtherSwitches found = TakeOutFurtherSwitches(upper, typed);
    EXPECT_EQ(found.numberForms, c.forms) << c.typed;
    EXPECT_EQ(typed, c.left) << c.typed;
    // For --native the forms stay kByPage although the word is removed: DashedSwitch tries
    // "/NATIVE" on a scratch FurtherSwitches, so only `dashed` and `meant` are set, and `dashed`
    // alone makes any() true.
    EXPECT_EQ(found.any(), c.forms != NumberForms::kByPage || found.dashed.size() > 0) << c.typed;
  }
}

TEST(TakeOutFurtherSwitches, DashCapitalVIsTheVersion) {
  // TakeSwitch sees the line in capitals, so -v and -V are the same word to it.
  for (const std::string line : {"-V", "in.dat -v out.txt", "--version"}) {
    std::string typed = line;
    std::string upper = UpperCase(typed);
    EXPECT_TRUE(TakeOutFurtherSwitches(upper, typed).version) << line;
  }
  // With its dash made a slash, "-VV" becomes "/VV" and "-VERSION" becomes "/VERSION", neither of
  // which TakeSwitch knows, so both words stay.
  for (const std::string line : {"-VV", "-VERSION", "/V", "V"}) {
    std::string typed = line;
    std::string upper = UpperCase(typed);
    EXPECT_FALSE(TakeOutFurtherSwitches(upper, typed).version) << line;
    EXPECT_EQ(typed, line);
  }
}

// TakeSwitch stores the name in capitals first; the caller then overwrites it with the same
// stretch of the typed line. That stretch is right for the second /Copybook= only because the
// first was cut from both strings.
TEST(TakeOutFurtherSwitches, CopybookKeepsTheFileNameAsTyped) {
  std::string typed = "in.dat /copybook=Books/Old.cpy out.txt /Copybook=Books/Cust.Cpy /json 80";
  std::string upper = UpperCase(typed);
  const FurtherSwitches found = TakeOutFurtherSwitches(upper, typed);
  EXPECT_EQ(typed, "in.dat out.txt 80");
  EXPECT_EQ(found.copybook, std::optional<std::string>("Books/Cust.Cpy"));
  EXPECT_TRUE(found.json);
  EXPECT_TRUE(found.any());

  // The switch starts at 15 and is 10 long, so the name would start at 25, the very end of the
  // line. substr allows that position and gives an empty string.
  std::string empty = "in.dat out.txt /COPYBOOK=";
  std::string emptyUpper = UpperCase(empty);
  EXPECT_EQ(TakeOutFurtherSwitches(emptyUpper, empty).copybook, std::optional<std::string>(""));
}

// The folder list is kept as one string with its colon; nothing is split here. /copylib= and
// /copybook= differ before their =, so neither prefix matches the other's word.
TEST(TakeOutFurtherSwitches, CopyLibraryKeepsTheFoldersAsTyped) {
  std::string typed = "in.dat /copylib=Old out.txt /CopyLib=Books/Lib:Shared 80 /copybook=C.cpy";
  std::string upper = UpperCase(typed);
  const FurtherSwitches found = TakeOutFurtherSwitches(upper, typed);
  EXPECT_EQ(typed, "in.dat out.txt 80 ");
  EXPECT_EQ(found.copyLibrary, std::optional<std::string>("Books/Lib:Shared"));
  EXPECT_EQ(found.copybook, std::optional<std::string>("C.cpy"));
  EXPECT_TRUE(found.any());
}

TEST(TakeOutFurtherSwitches, RecordWordFormsSkipBinaryAndDashes) {
  const struct {
    std::string typed;
    std::string left;
    // The form comes from the capitals, so "data" is stored as "DATA". It must match a whole name:
    // DATALE4 is refused although DATALE is a form.
    std::string recordWord;
    bool skip;
    bool binary;
    bool help;
    // Only the first dashed word is noted, though each one is removed: with --rdw and -vbs,
    // `dashed` is "--rdw". A third dash or a slash after the dash, as in ---rdw and -/rdw, makes
    // DashedSwitch give up.
    std::string dashed;
    std::string meant;
  } cases[] = {
      {"in.dat out.txt /rdw=data", "in.dat out.txt ", "DATA", false, false, false, "", ""},
      {"/rdw=datale in.dat out.txt", "in.dat out.txt", "DATALE", false, false, false, "", ""},
      {"in.dat /RDW=DATALE4 out.txt", "in.dat /RDW=DATALE4 out.txt", "", false, false, false, "",
       ""},
      {"/RDW=LE4 in.dat /skip out.txt", "in.dat out.txt", "LE4", true, false, false, "", ""},
      {"in.dat /RDW=BE2 out.txt /Binary 20", "in.dat out.txt 20", "BE2", false, true, false, "",
       ""},
      {"in.dat /RDW=XYZ out.txt", "in.dat /RDW=XYZ out.txt", "", false, false, false, "", ""},
      {"-h", "", "", false, false, true, "", ""},
      {"in.dat --rdw out.txt -vbs", "in.dat out.txt ", "", false, false, false, "--rdw", "/RDW"},
      {"-cp=037 -VB -help ---rdw -/rdw", "-VB -help ---rdw -/rdw", "", false, false, false,
       "-cp=037", "/CP=037"},
  };
  for (const auto& c : cases) {
    std::string typed = c.typed;
    std::string upper = UpperCase(typed);
    const FurtherSwitches found = TakeOutFurtherSwitches(upper, typed);
    EXPECT_EQ(typed, c.left) << c.typed;
    EXPECT_EQ(found.recordWord, c.recordWord) << c.typed;
    // This holds because no row has a plain /RDW, which would set rdw with an empty form; --rdw
    // leaves rdw false.
    EXPECT_EQ(found.rdw, !c.recordWord.empty()) << c.typed;
    EXPECT_EQ(found.skip, c.skip) << c.typed;
    EXPECT_EQ(found.binary, c.binary) << c.typed;
    EXPECT_EQ(found.help, c.help) << c.typed;
    EXPECT_EQ(found.dashed, c.dashed) << c.typed;
    EXPECT_EQ(found.meant, c.meant) << c.typed;
  }
}

// A lone "-" stays on the line, because nothing is left of it once DashedSwitch drops the dash.
TEST(TakeOutFurtherSwitches, RawIsAWordOfItsOwn) {
  const struct {
    std::string typed;
    std::string left;
    bool raw;
  } cases[] = {
      {"in.gz out.txt 80 /raw", "in.gz out.txt 80 ", true},
      {"/RAW - - 80", "- - 80", true},
      {"in.gz /rawx /raw/ out.txt", "in.gz /rawx /raw/ out.txt", false},
  };
  for (const auto& c : cases) {
    std::string typed = c.typed;
    std::string upper = UpperCase(typed);
    const FurtherSwitches found = TakeOutFurtherSwitches(upper, typed);
    EXPECT_EQ(typed, c.left) << c.typed;
    EXPECT_EQ(found.raw, c.raw) << c.typed;
    EXPECT_EQ(found.any(), c.raw) << c.typed;
  }
}

TEST(TakeOutFurtherSwitches, ThreadsTakesACountFromOneToSixtyFour) {
  const struct {
    std::string typed;
    std::string left;
    // 0 stands both for no switch and for a refused count. ThreadCount takes at most two digits,
    // so 008 is refused for its length, while 65 is refused for being above kMostThreads.
    int threads;
  } cases[] = {
      {"in.dat out.txt 80 /threads=1", "in.dat out.txt 80 ", 1},
      {"/THREADS=8 in.dat out.txt 80", "in.dat out.txt 80", 8},
      {"in.dat /Threads=64 out.txt", "in.dat out.txt", 64},
      {"in.dat /THREADS=2 out.txt /THREADS=3", "in.dat out.txt ", 3},
      // Not a count the switch takes: the word stays, as any word that is no switch.
      {"in.dat out.txt /THREADS=0", "in.dat out.txt /THREADS=0", 0},
      {"in.dat out.txt /THREADS=65", "in.dat out.txt /THREADS=65", 0},
      {"in.dat out.txt /THREADS=", "in.dat out.txt /THREADS=", 0},
      {"in.dat out.txt /THREADS=2X", "in.dat out.txt /THREADS=2X", 0},
      {"in.dat out.txt /THREADS=-1", "in.dat out.txt /THREADS=-1", 0},
      {"in.dat out.txt /THREADS=008", "in.dat out.txt /THREADS=008", 0},
      {"in.dat out.txt /THREADS", "in.dat out.txt /THREADS", 0},
  };
  for (const auto& c : cases) {
    std::string typed = c.typed;
    std::string upper = UpperCase(typed);
    const FurtherSwitches found = TakeOutFurtherSwitches(upper, typed);
    EXPECT_EQ(typed, c.left) << c.typed;
    EXPECT_EQ(found.threads, c.threads) << c.typed;
    // How fast, not what: the further help page is not asked for by it.
    EXPECT_FALSE(found.any()) << c.typed;
  }
  // The dashed form leaves `threads` at 0. `dashed` is cut from the typed line and keeps its small
  // letters, while `meant` is built from the capitals.
  std::string typed = "-threads=4 in.dat out.txt";
  std::string upper = UpperCase(typed);
  const FurtherSwitches dashed = TakeOutFurtherSwitches(upper, typed);
  EXPECT_EQ(dashed.dashed, "-threads=4");
  EXPECT_EQ(dashed.meant, "/THREADS=4");
}

// /LAYOUT= and /SELECT= keep their names as typed, the last of each counting; every /WHEN= is
// kept in order with its values as typed, which a text field compares case for case.
TEST(TakeOutFurtherSwitches, LayoutSelectAndEveryWhenAsTyped) {
  std::string typed =
      "/layout=Cust-Rec in.dat /Select=Rec-Type out.csv /when=c1,C2:Cust /LAYOUT=x "
      "/WHEN=*:Other /SELECT=Kind /whenever";
  std::string upper = UpperCase(typed);
  const FurtherSwitches found = TakeOutFurtherSwitches(upper, typed);
  EXPECT_EQ(typed, "in.dat out.csv /whenever");
  EXPECT_EQ(found.layout, std::optional<std::string>("x"));
  EXPECT_EQ(found.select, std::optional<std::string>("Kind"));
  // TakeSwitch appends each value in capitals and the caller at once replaces the last entry with
  // the typed text, so the order is kept and no entry is doubled.
  EXPECT_EQ(found.whens, (std::vector<std::string>{"c1,C2:Cust", "*:Other"}));
  EXPECT_TRUE(found.any());

  std::string plain = "in.dat out.csv /WHEN=";
  std::string plainUpper = UpperCase(plain);
  const FurtherSwitches empty = TakeOutFurtherSwitches(plainUpper, plain);
  // An empty /WHEN= still makes an entry, so it is not lost; ReadWhenRule returns false for such a
  // text.
  EXPECT_EQ(empty.whens, std::vector<std::string>{""});
  EXPECT_FALSE(empty.layout || empty.select);
}

// The last colon divides the text: in "A:B:REC" it is at 3, giving the value "A:B" and the layout
// "REC". Two commas in a row keep an empty value between them.
TEST(ReadWhenRule, ValuesBeforeTheLastColonAndTheLayoutAfterIt) {
  const struct {
    const char* text;
    bool read;
    std::vector<std::string> values;
    const char* layout;
  } cases[] = {
      {"C1:CUST", true, {"C1"}, "CUST"},
      {"c1,C2,3:Cust-Rec", true, {"c1", "C2", "3"}, "Cust-Rec"},
      {"*:OTHER", true, {"*"}, "OTHER"},
      {"A:B:REC", true, {"A:B"}, "REC"},
      {"A,,B:REC", true, {"A", "", "B"}, "REC"},
      {"CUST", false, {}, ""},
      {":CUST", false, {}, ""},
      {"C1:", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const auto& c : cases) {
    WhenRule rule;
    std::string why;
    EXPECT_EQ(ReadWhenRule(c.text, rule, why), c.read) << c.text;
    // A refused text returns before `rule` is written, so there is only `why` to check; a text
    // that is read leaves `why` alone.
    if (c.read) {
      EXPECT_EQ(rule.values, c.values) << c.text;
      EXPECT_EQ(rule.layout, c.layout) << c.text;
    } else {
      EXPECT_EQ(why, "/WHEN=" + std::string(c.text) +
                         " needs values, a colon and a layout: /WHEN=C1,C2:CUSTOMER-REC, say.");
    }
  }
}

}  // namespace
}  // namespace debloker
