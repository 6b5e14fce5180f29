// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_statements.h"

#include <gtest/gtest.h>

#include <string>

#include "records/copybook_test.h"

namespace debloker {
namespace {

using testing::Layout;
using testing::LayoutCase;
using testing::ReadOk;
using testing::Refusal;
using testing::RefusalCase;

// What stands around a record's entries in a program's data division, or in the copybook a
// precompiler reads, is let go: the record is the one of "01 R. 05 A PIC X(3). 05 B PIC 9(2).".
constexpr const char* kRecordAB = "R @0 +5\n  A @0 +3\n  B @3 +2\nlength 5-5, fields 2\n";

class StatementsLetGo : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StatementsLetGo, LeaveTheRecord) {
  EXPECT_EQ(Layout(ReadOk(GetParam().copybook)), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    CopybookStatements, StatementsLetGo,
    ::testing::Values(
        // A declaration of a table for the precompiler, over several lines, before the host
        // structure; its text holds periods, quotes and level-like numbers.
        LayoutCase{"      ******************************************************************\n"
                   "           EXEC SQL DECLARE SCHEMA1.CUSTOMER TABLE\n"
                   "           ( CUST_ID                        CHAR(3) NOT NULL,\n"
                   "             CUST_NOTE                      VARCHAR(10) DEFAULT 'N. A.',\n"
                   "             SCORE                          DECIMAL(2, 0)\n"
                   "           ) END-EXEC.\n"
                   "       01 R.\n"
                   "           10 A PIC X(3).\n"
                   "           10 B PIC 9(2).\n"
                   "           exec sql include sqlca end-exec\n",
                   "R @0 +5\n  A @0 +3\n  B @3 +2\nlength 5-5, fields 2\n"},
        // The headers of divisions and sections, a PROGRAM-ID, and an FD entry.
        LayoutCase{"IDENTIFICATION DIVISION.\n"
                   "PROGRAM-ID. TESTREC.\n"
                   "DATA DIVISION.\n"
                   "FILE SECTION.\n"
                   "FD  IN-FILE\n"
                   "    RECORDING MODE IS F\n"
                   "    BLOCK CONTAINS 0 RECORDS\n"
                   "    LABEL RECORDS ARE STANDARD\n"
                   "    RECORD CONTAINS 5 CHARACTERS.\n"
                   "01 R.\n"
                   "   05 A PIC X(3).\n"
                   "   05 B PIC 9(2).\n",
                   kRecordAB},
        LayoutCase{"WORKING-STORAGE SECTION.\n"
                   "01 R.\n"
                   "   05 A PIC X(3).\n"
                   "   05 B PIC 9(2).\n",
                   kRecordAB},
        LayoutCase{"SD SORT-FILE.\n"
                   "01 R.\n"
                   "   05 A PIC X(3).\n"
                   "   05 B PIC 9(2).\n"
                   "LINKAGE SECTION.\n",
                   kRecordAB}));

class StatementsRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StatementsRefused, NameTheLineAndTheWord) {
  EXPECT_EQ(Refusal(GetParam().copybook), GetParam().expected) << GetParam().copybook;
}

INSTANTIATE_TEST_SUITE_P(
    CopybookStatements, StatementsRefused,
    ::testing::Values(
        RefusalCase{"01 R.\n   05 A PIC X.\nPROCEDURE DIVISION.\n    DISPLAY A.\n",
                    "3: PROCEDURE DIVISION: the file is a program, not a copybook."},
        RefusalCase{"01 R.\n   05 A PIC X.\n    MOVE SPACES TO A.\n",
                    "3: MOVE is a verb of a procedure: the file is a program, not a copybook."},
        RefusalCase{"01 R.\n   05 A PIC X.\n   EXEC SQL\n   SELECT 1 FROM T.\n",
                    "3: EXEC SQL without END-EXEC."},
        RefusalCase{"FD IN-FILE\n   RECORD CONTAINS 5 CHARACTERS\n",
                    "1: FD entry without a period at the end of the copybook."},
        // Another paragraph of a program stays unknown.
        RefusalCase{"ENVIRONMENT DIVISION.\nCONFIGURATION SECTION.\nSOURCE-COMPUTER. X.\n",
                    "3: SOURCE-COMPUTER is not a level number."}));

}  // namespace
}  // namespace debloker
