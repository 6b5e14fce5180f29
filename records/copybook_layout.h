// SPDX-License-Identifier: Apache-2.0
// The last step of reading a copybook: the entries (records/copybook_entries.h), one after the
// other, built into the tree of items of one record, each item with its place and size: groups
// by their level numbers, tables by OCCURS and their counters, REDEFINES over the item before,
// elementary items by their picture and the usage and sign they or their groups give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/copybook.h"
#include "records/copybook_entries.h"
#include "records/record_layouts.h"

namespace debloker::detail::copybook {

// What an entry gave that the item does not keep, for its own resolution and its children's.
struct Notes {
  std::optional<Usage> usage;
  std::string usageWord;
  bool hasSign = false;
  bool signLeading = false;
  bool signSeparate = false;
  int signLine = 0;
  bool hasPicture = false;
  std::string pictureText;
  int pictureLine = 0;
  bool synchronized = false;
  int redefined = -1;  // the item this one redefines
};

// One record: the items of a 01 (or 77) and everything under it, or of the entries of a copybook
// without a 01 under an unnamed group.
struct Tree {
  std::vector<CopybookItem> items;
  std::vector<Notes> notes;
  std::vector<int> open;  // the item last read and the groups it lies in, innermost last
  std::vector<CopybookRename> renames;
  std::vector<CopybookCondition> conditions;
  std::int64_t shortest = 0;  // every DEPENDING ON table at its fewest, once placed
  bool implicit = false;  // items[0] is the unnamed group of a copybook without a 01
  bool redefining = false;
  // A record that redefines the first and counts a table by an item of it: it cannot be laid
  // out on its own, so it is let go even when every record is kept, as it is when one is.
  bool borrowsCounter = false;
};

// Builds the layout entry by entry: Start and Add for each data item, Condition and
// KeepCondition for each condition name, Finish at the end. Records after the first that redefine
// it are checked and let go; the first record is the layout. A builder of every record keeps
// them all instead, each laid out on its own, and FinishAll gives them.
class LayoutBuilder {
 public:
  explicit LayoutBuilder(bool everyRecord = false) : every_(everyRecord) {}

  // Starts the entry of a data item at `level` (1-49, 77) on `line`: closes what its level ends
  // and finds its group. Refuses a level that matches none of the open ones, an item under one
  // with a PICTURE, any level after a 77, and an item it closes that is elementary with no
  // PICTURE (and no COMP-1 or COMP-2).
  void Start(int level, int line);

  // A condition name (level 88) belongs to the item before it; refuses one before any item.
  void Condition(int line);
  // The condition read, which belongs to the item before it.
  void KeepCondition(CopybookCondition condition);

  // The clauses of the entry started last. Refuses OCCURS on a record, a REDEFINES of anything
  // but the entry before at the same level, a counter that is not an earlier numeric item outside
  // any table, and a wrong picture (records/copybook_pictures.h) as soon as it is given.
  void Add(const Entry& entry);

  // A RENAMES entry (level 66) of the record being read: refuses one before any data item or
  // after a level 77, a name that no item of the record has or more than one has, the record
  // itself, an item in a table, and a THRU whose last item does not come after the first, outside
  // it.
  void Renames(const Entry& entry);

  // Ends the reading and gives the first record's layout. Refuses a copybook with no entries or
  // with more than one record that redefines none before it, an item it closes that is
  // elementary with no PICTURE, and a record longer than kMostBytes.
  void Finish(Copybook& book);

  // The same for a builder of every record: each record, in the copybook's order, with its
  // condition names. Several records that redefine none before them are not refused; a record
  // that redefines the one before and counts a table by that one's item is (it cannot be read on
  // its own).
  void FinishAll(CopybookRecords& records);

 private:
  struct Base {
    std::string name;
    int line;
  };
  struct LastBase {
    int level;
    std::string name;  // upper case; empty for FILLER
  };

  int StackLevel(int index) const;
  void NewItem(int level, int line, int parent);
  void CloseLevelsTo(int level, int line);
  void AddRecord(const Entry& entry, Tree& tree);
  int Counter(const Entry& entry, Tree& tree, int index);
  int Renamed(const Entry& entry, const std::vector<std::string>& names, const std::string& text);
  void Close(int index);
  void FinishTree();
  static void ToBook(Tree& tree, Copybook& book);

  std::optional<Tree> tree_;  // the record being read
  std::optional<Tree> main_;  // the first record, once read
  std::vector<Base> bases_;  // the records that redefine none before them
  std::optional<LastBase> lastBase_;
  bool every_ = false;
  std::vector<Tree> all_;  // a builder of every record: each record, once read
};

}  // namespace debloker::detail::copybook
