// SPDX-License-Identifier: Apache-2.0
// The statements between the entries of a copybook that describe no data of the record and are
// read and let go: the FD and SD entries of a file section, the headers of divisions and
// sections, a PROGRAM-ID paragraph; and the text of a program's procedure, which is refused.
// Embedded SQL (EXEC SQL ... END-EXEC) is let go by the lexer (records/copybook_tokens.h).
#pragma once

#include "records/copybook_tokens.h"

namespace debloker::detail::copybook {

// Reads the statement that `token`, a word where an entry's level number should be, begins:
// an FD or SD entry up to its period, "name DIVISION" or "name SECTION", or PROGRAM-ID and its
// name up to the period. False, with nothing read, when `token` begins none of them. Refuses
// PROCEDURE DIVISION and the verbs of a procedure (MOVE, PERFORM, ...), saying the file is a
// program, and an FD or SD entry without a period.
bool SkipStatement(const Token& token, Lexer& lexer);

}  // namespace debloker::detail::copybook
