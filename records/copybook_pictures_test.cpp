// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_pictures.h"

#include <gtest/gtest.h>

#include <string>

#include "records/copybook_refusal.h"
#include "records/copybook_test.h"

namespace debloker {
namespace {

using detail::copybook::ReadPicture;
using testing::Field;
using testing::FieldCase;
using testing::ReadOk;
using testing::Refusal;
using testing::RefusalCase;

// The item a picture makes in the usage, as Field shows it, or the refusal as "line: message".
std::string Picture(const std::string& picture, Usage usage, const std::string& usageWord) {
  CopybookItem item;
  // ReadPicture takes the usage as an argument and sets the category, length, digits, scale and
  // sign, so the item's own usage is filled in here. Field prints it after the slash, as in
  // "number/packed".
  item.usage = usage;
  // ReadPicture is called without ReadCopybook around it, so nothing turns its refusal into a
  // CopybookError and the raw exception has to be caught here. The type is written with its
  // namespace because plain Refusal means the testing helper in this file.
  try {
    // The line number 4 is arbitrary. ReadPicture sees no copybook text to count lines in, so a
    // refusal that starts with "4: " proves that it hands back the line it was given.
    ReadPicture(picture, 4, usage, usageWord, item);
  } catch (const detail::copybook::Refusal& refusal) {
    return std::to_string(refusal.line) + ": " + refusal.message;
  }
  return Field(item);
}

// These cases call ReadPicture directly, so a failure here lies in the picture rules and not in
// the splitting of entries into words. In the expected text, d is the count of digits and s the
// scale; text items show neither.
TEST(CopybookPictures, GiveTheCategoryLengthDigitsAndScale) {
  EXPECT_EQ(Picture("X(5)", Usage::kDisplay, "DISPLAY"), "text/display 5");
  // An edited picture is text with one byte for each printed position: six for ZZ,ZZ9, three for
  // .99 and two for CR make 11.
  EXPECT_EQ(Picture("ZZ,ZZ9.99CR", Usage::kDisplay, "DISPLAY"), "text/display 11");
  // Packed decimal holds two digits a byte and keeps half a byte for the sign, so 9 digits take 9
  // / 2 + 1 = 5 bytes. S and V take no room, and small letters count like capitals.
  EXPECT_EQ(Picture("s9(7)v99", Usage::kPacked, "COMP-3"), "number/packed 5 d9 s2 signed");
  // 18 digits is the most a binary item may have, and it fills the largest size, 8 bytes.
  EXPECT_EQ(Picture("9(18)", Usage::kBinary, "BINARY"), "number/binary 8 d18 s0");
  // Leading P positions put the decimal point to their left and are not stored: the stored digits
  // 12 mean 0.00012. That gives 2 bytes and 2 digits, but a scale of 3 + 2 = 5.
  EXPECT_EQ(Picture("PPP99", Usage::kDisplay, "DISPLAY"), "number/display 2 d2 s5");
  // Trailing P positions make the scale negative: the stored digits 123 mean 12300. The size
  // follows the 3 stored digits alone, so 2 bytes are enough.
  EXPECT_EQ(Picture("9(3)PP", Usage::kNative, "COMP-5"), "number/native 2 d3 s-2");
}

// The messages must quote the picture and the usage word exactly as passed in, so that a user can
// find them in the copybook.
TEST(CopybookPictures, RefuseOnTheLineGivenWithThePictureAsWritten) {
  // One digit past the binary limit of 18. The same picture would be within the 31 digits that
  // DISPLAY allows, so the limit has to depend on the usage.
  EXPECT_EQ(Picture("9(19)", Usage::kBinary, "BINARY"),
            "4: PIC 9(19) has 19 digits; BINARY holds 18 at most.");
  // The usage word is quoted from its own argument and not made from Usage::kPacked, which several
  // spellings share. Both x(3) and packed-decimal therefore stay in small letters.
  EXPECT_EQ(Picture("x(3)", Usage::kPacked, "packed-decimal"),
            "4: PIC x(3) is not numeric and cannot be packed-decimal.");
  // The count is kMostBytes + 1, that is 2147483647 + 1. It also breaks the limit of 31 digits,
  // but the length refusal is the one that must come out.
  EXPECT_EQ(Picture("9(2147483648)", Usage::kDisplay, "DISPLAY"),
            "4: PIC 9(2147483648) is too long.");
}

// ---- Pictures and usages, through the whole reader.

class Pictures : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Pictures, GiveTheItemsValue) {
  const Copybook book = ReadOk(std::string("01 R.\n   05 F ") + GetParam().clauses + ".\n");
  // This has to stop the test when it fails, because the next lines index the items. Item 0 is the
  // group R and item 1 is F.
  ASSERT_EQ(book.items.size(), 2u);
  EXPECT_EQ(Field(book.items[1]), GetParam().expected) << GetParam().clauses;
  // F starts at offset 0 and nothing follows it, so the record is as long as F. For the SYNC cases
  // this also shows that no slack bytes are added, as offset 0 already lies on every boundary.
  EXPECT_EQ(book.longestLength, book.items[1].length);
}

// Expected lengths follow from the usage. DISPLAY takes a byte a digit, and a separate sign adds
// one: S9(5) grows from 5 to 6. Packed takes digits / 2 + 1, rounded down: 6 and 7 digits both
// give 4, and 31 give 16. Binary and native take 2 bytes up to 4 digits, 4 up to 9 and 8 up to 18,
// hence the cases on either side of those steps. The scale counts P positions next to the point:
// PPP99 has 5, VPP99 has 4. Insertion characters such as B, 0 and / take a position each, so
// X(2)/X(2)0 is 6 bytes.
INSTANTIATE_TEST_SUITE_P(
    Copybook, Pictures,
    ::testing::Values(
        FieldCase{"PIC X", "text/display 1"}, FieldCase{"PIC X(10)", "text/display 10"},
        FieldCase{"PIC A(3)", "text/display 3"}, FieldCase{"PIC x(4)", "text/display 4"},
        FieldCase{"PIC XXBXX", "text/display 5"}, FieldCase{"PIC X(2)/X(2)0", "text/display 6"},
        FieldCase{"PICTURE IS X(7)", "text/display 7"}, FieldCase{"PIC IS XX", "text/display 2"},
        FieldCase{"PIC 9", "number/display 1 d1 s0"},
        FieldCase{"PIC 9(5)", "number/display 5 d5 s0"},
        FieldCase{"PIC 99V99", "number/display 4 d4 s2"},
        FieldCase{"PIC S9(5)", "number/display 5 d5 s0 signed"},
        FieldCase{"PIC S9(5) SIGN LEADING SEPARATE",
                  "number/display 6 d5 s0 signed leading separate"},
        FieldCase{"PIC S9(3) SIGN IS TRAILING SEPARATE CHARACTER",
                  "number/display 4 d3 s0 signed separate"},
        FieldCase{"PIC S9(3) LEADING", "number/display 3 d3 s0 signed leading"},
        FieldCase{"PIC S9(3) TRAILING", "number/display 3 d3 s0 signed"},
        FieldCase{"PIC 9(3)V99", "number/display 5 d5 s2"},
        FieldCase{"PIC SV9(4)", "number/display 4 d4 s4 signed"},
        FieldCase{"PIC 9(3)PP", "number/display 3 d3 s-2"},
        FieldCase{"PIC 99PPV", "number/display 2 d2 s-2"},
        FieldCase{"PIC PPP99", "number/display 2 d2 s5"},
        FieldCase{"PIC VPP99", "number/display 2 d2 s4"},
        FieldCase{"PIC SP(3)9", "number/display 1 d1 s4 signed"},
        FieldCase{"PIC 9(31)", "number/display 31 d31 s0"},
        FieldCase{"PIC 9(5)V9(26)", "number/display 31 d31 s26"},
        FieldCase{"PIC S9(7) COMP-3", "number/packed 4 d7 s0 signed"},
        FieldCase{"PIC 9(6) PACKED-DECIMAL", "number/packed 4 d6 s0"},
        FieldCase{"PIC S9 USAGE COMPUTATIONAL-3", "number/packed 1 d1 s0 signed"},
        FieldCase{"PIC S9(31) USAGE IS COMP-3", "number/packed 16 d31 s0 signed"},
        FieldCase{"PIC 9 COMP", "number/binary 2 d1 s0"},
        FieldCase{"PIC S9(4) COMP", "number/binary 2 d4 s0 signed"},
        FieldCase{"PIC S9(5) BINARY", "number/binary 4 d5 s0 signed"},
        FieldCase{"PIC 9(9) COMP-4", "number/binary 4 d9 s0"},
        FieldCase{"PIC 9(10) COMPUTATIONAL", "number/binary 8 d10 s0"},
        FieldCase{"PIC S9(16)V99 COMPUTATIONAL-4", "number/binary 8 d18 s2 signed"},
        FieldCase{"PIC 9(4) COMP-5", "number/native 2 d4 s0"},
        FieldCase{"PIC S9(9) COMPUTATIONAL-5", "number/native 4 d9 s0 signed"},
        FieldCase{"PIC S9(18) COMP-5", "number/native 8 d18 s0 signed"},
        FieldCase{"COMP-1", "number/float4 4"},
        FieldCase{"USAGE COMPUTATIONAL-1", "number/float4 4"},
        FieldCase{"USAGE IS COMP-2", "number/float8 8"},
        FieldCase{"COMPUTATIONAL-2", "number/float8 8"},
        FieldCase{"USAGE INDEX", "number/index 4 signed"}, FieldCase{"INDEX", "number/index 4 signed"},
        FieldCase{"USAGE IS POINTER", "address/pointer 4"},
        FieldCase{"POINTER-64", "address/pointer 8"},
        FieldCase{"USAGE PROCEDURE-POINTER", "address/pointer 8"},
        FieldCase{"FUNCTION-POINTER", "address/pointer 8"},
        // SYNCHRONIZED: the boundary of the items it moves; others it leaves where they are.
        FieldCase{"PIC S9(4) COMP SYNC", "number/binary 2 d4 s0 signed sync2"},
        FieldCase{"PIC 9 BINARY SYNCHRONIZED LEFT", "number/binary 2 d1 s0 sync2"},
        FieldCase{"PIC S9(5) COMP-5 SYNC RIGHT", "number/native 4 d5 s0 signed sync4"},
        FieldCase{"PIC 9(18) COMP-4 SYNC", "number/binary 8 d18 s0 sync8"},
        FieldCase{"COMP-1 SYNC", "number/float4 4 sync4"},
        FieldCase{"SYNC COMP-2", "number/float8 8 sync8"},
        FieldCase{"INDEX SYNC", "number/index 4 signed sync4"},
        FieldCase{"POINTER SYNC", "address/pointer 4 sync4"},
        FieldCase{"POINTER-64 SYNC", "address/pointer 8 sync8"},
        FieldCase{"PROCEDURE-POINTER SYNC", "address/pointer 8 sync4"},
        FieldCase{"FUNCTION-POINTER SYNC", "address/pointer 8 sync4"},
        FieldCase{"PIC X(3) SYNC", "text/display 3"},
        FieldCase{"PIC S9(5) SYNC", "number/display 5 d5 s0 signed"},
        FieldCase{"PIC S9(5) COMP-3 SYNC", "number/packed 3 d5 s0 signed"},
        FieldCase{"PIC ZZ9.99", "text/display 6"},
        FieldCase{"PIC Z,ZZ9.99-", "text/display 9"}, FieldCase{"PIC 9,999", "text/display 5"},
        FieldCase{"PIC $$$,$$9.99CR", "text/display 12"}, FieldCase{"PIC 9(5)DB", "text/display 7"},
        FieldCase{"PIC ***,**9.99", "text/display 10"}, FieldCase{"PIC +9(3)", "text/display 4"},
        FieldCase{"PIC 99/99/99", "text/display 8"}, FieldCase{"PIC 9(3)B9(3)0", "text/display 8"},
        FieldCase{"PIC Z(4)V99", "text/display 6"}, FieldCase{"PIC ZZZPP", "text/display 3"},
        FieldCase{"PIC 9(3) BLANK WHEN ZERO", "number/display 3 d3 s0"},
        FieldCase{"PIC X(5) JUSTIFIED RIGHT", "text/display 5"},
        FieldCase{"PIC X(5) JUST", "text/display 5"},
        FieldCase{"PIC X(5) VALUE 'AB''C'", "text/display 5"},
        FieldCase{"PIC X(5) VALUE \"a\"\"b\"", "text/display 5"},
        FieldCase{"PIC X(3) VALUE X'F1F2F3'", "text/display 3"},
        FieldCase{"PIC X(4) VALUE ALL '*'", "text/display 4"},
        FieldCase{"PIC X(4) VALUES ARE SPACES GLOBAL", "text/display 4"},
        FieldCase{"PIC X(4) VALUE IS HIGH-VALUES EXTERNAL", "text/display 4"},
        FieldCase{"PIC S9(3)V9 VALUE -12.5", "number/display 4 d4 s1 signed"},
        FieldCase{"PIC 9(3), VALUE ZEROES; USAGE DISPLAY", "number/display 3 d3 s0"},
        // National and DBCS text: two bytes a position.
        FieldCase{"PIC N(5)", "text/national 10"}, FieldCase{"PIC N(5) USAGE NATIONAL", "text/national 10"},
        FieldCase{"PIC NNBN NATIONAL", "text/national 8"},
        FieldCase{"PIC N(3) USAGE DISPLAY-1", "text/dbcs 6"}, FieldCase{"PIC G(4)", "text/dbcs 8"},
        FieldCase{"PIC G(2) DISPLAY-1", "text/dbcs 4"}, FieldCase{"PIC g(2)b", "text/dbcs 6"}));

// A usage written on a group holds for the items below it, and for PIC N it decides between two
// categories of text.
TEST(Copybook, TakesTheUsageOfDoubleByteTextFromTheGroup) {
  // Items are listed in the order they are written, groups included: R, G, A, B, H, C. The
  // elementary ones are therefore at 2, 3 and 5.
  const Copybook book = ReadOk("01 R.\n 05 G USAGE DISPLAY-1.\n  10 A PIC N(2).\n  10 B PIC G.\n"
                               " 05 H NATIONAL.\n  10 C PIC N.\n");
  ASSERT_EQ(book.items.size(), 6u);
  // This is the case that proves the inheritance: PIC N without any usage is national text, as the
  // table above shows for N(5), so dbcs can come from the group G alone. Two positions of two
  // bytes make 4.
  EXPECT_EQ(Field(book.items[2]), "text/dbcs 4");
  // PIC G is DBCS text even without a usage, so this checks that the group's DISPLAY-1 agrees with
  // it.
  EXPECT_EQ(Field(book.items[3]), "text/dbcs 2");
  EXPECT_EQ(Field(book.items[5]), "text/national 2");
  // A takes 4 bytes, B 2 and C 2. The groups add nothing of their own.
  EXPECT_EQ(book.longestLength, 8);
}

TEST(Copybook, KeepsThePictureAsWritten) {
  // The second picture holds a comma and a period that belong to it, followed directly by the
  // period that ends the entry. That last one must not become part of the picture.
  const Copybook book = ReadOk("01 R.\n 05 A PIC s9(3)v99 comp-3.\n 05 B PIC Z,ZZ9.99.\n");
  // The small letters stay in the stored text, although the picture is read without regard to
  // case.
  EXPECT_EQ(book.items[1].picture, "s9(3)v99");
  EXPECT_EQ(book.items[2].picture, "Z,ZZ9.99");
}

// Pictures the reader refuses, and usages that do not fit them: the line and the sentence.
class PictureRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PictureRefusals, NameTheLineAndTheWord) {
  // The whole text is compared, line number included, so a change to the wording of a message has
  // to be made here too.
  EXPECT_EQ(Refusal(GetParam().copybook), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    Copybook, PictureRefusals,
    ::testing::Values(
        // Pictures.
        RefusalCase{"01 R.\n 05 A PIC S9(5)V9V9.\n", "2: PIC S9(5)V9V9 has two V."},
        RefusalCase{"01 R.\n 05 A\n   PIC 9S9.\n", "3: PIC 9S9: S is not first."},
        RefusalCase{"01 R.\n 05 A PIC SS9.\n", "2: PIC SS9: S is not first."},
        RefusalCase{"01 R.\n 05 A PIC X9.\n", "2: PIC X9 mixes 9 with X."},
        RefusalCase{"01 R.\n 05 A PIC A(2)V9.\n", "2: PIC A(2)V9 mixes V with A."},
        RefusalCase{"01 R.\n 05 A PIC XXZ.\n", "2: PIC XXZ mixes Z with X."},
        RefusalCase{"01 R.\n 05 A PIC 9P9.\n",
                    "2: PIC 9P9: P must stand at one end of the digits."},
        RefusalCase{"01 R.\n 05 A PIC P9P.\n",
                    "2: PIC P9P: P must stand at one end of the digits."},
        RefusalCase{"01 R.\n 05 A PIC PPV9.\n", "2: PIC PPV9: V and P are out of order."},
        RefusalCase{"01 R.\n 05 A PIC 9VPP.\n", "2: PIC 9VPP: V and P are out of order."},
        RefusalCase{"01 R.\n 05 A PIC SV.\n", "2: PIC SV has no 9."},
        RefusalCase{"01 R.\n 05 A PIC 9(32).\n",
                    "2: PIC 9(32) has 32 digits; DISPLAY holds 31 at most."},
        RefusalCase{"01 R.\n 05 A PIC S9(30)V99 COMP-3.\n",
                    "2: PIC S9(30)V99 has 32 digits; COMP-3 holds 31 at most."},
        RefusalCase{"01 R.\n 05 A PIC 9(19) COMP.\n",
                    "2: PIC 9(19) has 19 digits; COMP holds 18 at most."},
        RefusalCase{"01 R.\n 05 A PIC S9(19) COMP-5.\n",
                    "2: PIC S9(19) has 19 digits; COMP-5 holds 18 at most."},
        RefusalCase{"01 R.\n 05 A PIC X(0).\n",
                    "2: PIC X(0): a repetition needs a count from 1 up."},
        RefusalCase{"01 R.\n 05 A PIC X(5.\n", "2: PIC X(5: a repetition needs a count from 1 up."},
        RefusalCase{"01 R.\n 05 A PIC (5)X.\n",
                    "2: PIC (5)X: a repetition needs a count from 1 up."},
        RefusalCase{"01 R.\n 05 A PIC 9(Z).\n",
                    "2: PIC 9(Z): a repetition needs a count from 1 up."},
        RefusalCase{"01 R.\n 05 A PIC X(99999999999).\n", "2: PIC X(99999999999) is too long."},
        RefusalCase{"01 R.\n 05 A PIC 9K.\n", "2: PIC 9K: K is not a picture character."},
        RefusalCase{"01 R.\n 05 A PIC N(2)X.\n", "2: PIC N(2)X mixes X with N."},
        RefusalCase{"01 R.\n 05 A PIC GN.\n", "2: PIC GN mixes N with G."},
        RefusalCase{"01 R.\n 05 A PIC N(3) COMP-3.\n",
                    "2: PIC N(3) cannot be COMP-3: PIC N is NATIONAL or DISPLAY-1."},
        RefusalCase{"01 R.\n 05 A PIC G(3) NATIONAL.\n",
                    "2: PIC G(3) cannot be NATIONAL: PIC G is DISPLAY-1."},
        RefusalCase{"01 R.\n 05 A PIC X(3) NATIONAL.\n",
                    "2: PIC X(3) cannot be NATIONAL: NATIONAL takes PIC N."},
        RefusalCase{"01 R.\n 05 A PIC 9(3) USAGE DISPLAY-1.\n",
                    "2: PIC 9(3) cannot be DISPLAY-1: DISPLAY-1 takes PIC G or N."},
        RefusalCase{"01 R.\n 05 A PIC N(1073741824).\n", "2: PIC N(1073741824) is too long."},
        RefusalCase{"01 R.\n 05 A PIC 9C.\n", "2: PIC 9C: C is not a picture character."},
        RefusalCase{"01 R.\n 05 A PIC 9CR9.\n", "2: PIC 9CR9: CR must come last."},
        RefusalCase{"01 R.\n 05 A PIC S9.99.\n",
                    "2: PIC S9.99: S does not go with editing characters."},
        RefusalCase{"01 R.\n 05 A PIC 9.9.9.\n", "2: PIC 9.9.9 has two decimal points."},
        RefusalCase{"01 R.\n 05 A PIC Z9VV9.\n", "2: PIC Z9VV9 has two V."},
        // Usages that do not fit the picture.
        RefusalCase{"01 R.\n 05 A PIC X(5) COMP-3.\n",
                    "2: PIC X(5) is not numeric and cannot be COMP-3."},
        RefusalCase{"01 R.\n 05 A PIC ZZ9 BINARY.\n",
                    "2: PIC ZZ9 is not numeric and cannot be BINARY."},
        RefusalCase{"01 R.\n 05 G COMP.\n  10 A PIC X.\n",
                    "3: PIC X is not numeric and cannot be COMP."},
        // Entries and their words.
        RefusalCase{"01 R PIC X.\n   88 FLAG VALUE 'Y' PIC X.\n",
                    "2: PIC is not a data description clause."}));

}  // namespace
}  // namespace debloker
