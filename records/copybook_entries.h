// SPDX-License-Identifier: Apache-2.0
// The third step of reading a copybook: each data description entry's level number, name and
// clauses as written, from the words of the copybook (records/copybook_tokens.h). What the
// clauses mean for the record (where an item lies, how its picture holds its value) is left to
// the layout (records/copybook_layout.h) and the picture reader (records/copybook_pictures.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/copybook.h"
#include "records/copybook_tokens.h"
#include "records/record_layouts.h"

namespace debloker::detail::copybook {

// The sentences of the statements a copybook may hold that the reader does not carry out; they
// are refused between entries and inside one alike.
constexpr const char* kCopyRefused =
    "COPY statements are not supported; give the copybook with its members copied in.";
constexpr const char* kReplaceRefused = "REPLACE statements are not supported.";

// A level as levels are written: "5" and "05" alike become "05".
std::string LevelText(int level);

// The level of a level-number word: 1-49, 66, 77 or 88 written in one or two digits; 0 for any
// other token.
int LevelNumber(const Token& token);

// One data description entry as written.
struct Entry {
  int level = 0;
  int line = 0;
  std::string name;  // empty for FILLER or no name
  bool named = false;

  bool hasPicture = false;
  std::string picture;
  int pictureLine = 0;

  std::optional<Usage> usage;
  std::string usageWord;

  bool synchronized = false;  // SYNCHRONIZED or SYNC, LEFT or RIGHT alike

  bool hasSign = false;
  bool signLeading = false;
  bool signSeparate = false;
  int signLine = 0;

  bool hasOccurs = false;
  int occursLine = 0;
  std::int32_t occursMin = 1;
  std::int32_t occursMax = 1;
  std::vector<std::string> dependingOn;  // the name and its qualifiers, upper case
  std::string dependingText;             // as written, for messages
  int dependingLine = 0;

  // RENAMES (level 66): the first item renamed and, after THRU, the last (empty without), each
  // with its qualifiers, upper case.
  std::vector<std::string> renames;
  std::string renamesText;
  std::vector<std::string> renamesThru;
  std::string renamesThruText;
  int renamesLine = 0;

  bool hasRedefines = false;
  std::string redefines;  // upper case
  std::string redefinesText;
  int redefinesLine = 0;
};

// Reads the entries' clauses from the lexer, which the caller has read up to the level number.
// The lexer must outlive the reader.
class EntryReader {
 public:
  explicit EntryReader(Lexer& lexer) : lexer_(lexer) {}

  // The name and clauses of a data item's entry (`entry.level` and `entry.line` set), up to and
  // with its period, into `entry`. Checks each clause's own form (a count for OCCURS, a name for
  // REDEFINES, no clause twice) and refuses the clauses the layout cannot hold (COPY, REPLACE,
  // USAGE NATIONAL and the like) and RENAMES, which only a level 66 entry has; a level number
  // where a clause should be is refused as a missing period.
  void ReadDataEntry(Entry& entry);

  // A level 66 entry: its name, RENAMES and the item renamed, THRU or THROUGH and the last item
  // if so, each name qualified by OF or IN as need be, up to its period, into `entry`.
  void ReadRenames(Entry& entry);

  // A condition name's entry (level 88): its name and values up to its period, into `condition`
  // (its name, line and values; the item is the caller's). Refuses a condition without a VALUE.
  void ReadCondition(const Entry& entry, CopybookCondition& condition);

 private:
  static bool IsLevelLike(const Token& token);
  void NoEnd(const Token& token, const Entry& entry);
  [[noreturn]] void NotAClause(const Token& token);
  void Twice(bool already, const Token& token, std::string_view clause);

  void Clause(const Token& token, Entry& entry);
  void PictureClause(const Token& token, Entry& entry);
  void UsageClause(const Token& token, Entry& entry);
  void SetUsage(const Token& token, Entry& entry);
  void SignClause(const Token& token, Entry& entry);
  void SynchronizedClause(const Token& token, Entry& entry);
  void RedefinesClause(const Token& token, Entry& entry);
  void BlankClause(const Token& token);
  void OccursClause(const Token& occurs, Entry& entry);
  void DependingOn(const Token& occurs, Entry& entry);
  int QualifiedName(const Token& clause, std::vector<std::string>& names, std::string& text);
  void KeysAndIndexes();
  void Names(const Token& clause);
  void Values(const Token& clause, bool list, std::vector<ConditionValue>* values = nullptr);
  bool Value(std::string* text = nullptr, ConditionValue* value = nullptr);

  Lexer& lexer_;
};

}  // namespace debloker::detail::copybook
