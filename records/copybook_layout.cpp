// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "records/copybook_pictures.h"
#include "records/copybook_refusal.h"

namespace debloker::detail::copybook {
namespace {

std::string Name(const CopybookItem& item) {
  return item.name.empty() ? std::string("FILLER") : item.name;
}

// Whether the item is left out of the output: it is FILLER or REDEFINES another, or lies in
// such an item.
bool LeftOut(const std::vector<CopybookItem>& items, std::size_t index) {
  for (int i = static_cast<int>(index); i >= 0; i = items[i].parent) {
    if (items[i].redefines || items[i].filler) return true;
  }
  return false;
}

// The item redefined is the one before at the same level, other items that redefine it aside.
void Redefine(const Entry& entry, Tree& tree, int index) {
  const std::vector<int>& siblings = tree.items[tree.items[index].parent].children;
  int target = -1;
  for (std::size_t k = siblings.size() - 1; k-- > 0;) {
    if (!tree.items[siblings[k]].redefines) {
      target = siblings[k];
      break;
    }
  }
  if (target < 0 || tree.items[target].filler ||
      UpperCase(tree.items[target].name) != entry.redefines) {
    Refuse(entry.redefinesLine, "REDEFINES " + entry.redefinesText + ": " + entry.redefinesText +
                                    " is not the entry before it at level " +
                                    LevelText(entry.level) + ".");
  }
  tree.items[index].redefines = true;
  tree.notes[index].redefined = target;
}

// The items called `names` (a name and its qualifiers, upper case) among the first `before` of
// `in`.
std::vector<int> ItemsCalled(const std::vector<std::string>& names, const Tree& in, int before) {
  std::vector<int> found;
  for (int i = 0; i < before; ++i) {
    if (UpperCase(in.items[i].name) != names[0] || in.items[i].filler) continue;
    std::size_t q = 1;
    for (int p = in.items[i].parent; p >= 0 && q < names.size(); p = in.items[p].parent) {
      if (UpperCase(in.items[p].name) == names[q]) ++q;
    }
    if (q == names.size()) found.push_back(i);
  }
  return found;
}

bool InTable(const std::vector<CopybookItem>& items, int index) {
  for (int p = index; p >= 0; p = items[p].parent) {
    if (items[p].occursMax > 1 || items[p].dependingOn >= 0) return true;
  }
  return false;
}

// The bytes of an item whose usage gives its size: COMP-1 4, COMP-2 8, INDEX 4, POINTER 4, and
// POINTER-64, PROCEDURE-POINTER and FUNCTION-POINTER 8.
void SizeWithoutPicture(const std::string& usageWord, CopybookItem& item) {
  switch (item.usage) {
    case Usage::kHexFloat8:
      item.length = 8;
      break;
    case Usage::kPointer:
      item.length = usageWord == "POINTER" ? 4 : 8;
      break;
    default:
      item.length = 4;
      break;
  }
  item.category = item.usage == Usage::kPointer ? Category::kAddress : Category::kNumber;
  item.isSigned = item.usage == Usage::kIndex;
}

// The boundary of a synchronized elementary item by the mainframe compiler's rules: binary items
// and COMP-1, COMP-2 on their own size (a halfword, fullword or doubleword), INDEX, POINTER,
// PROCEDURE-POINTER and FUNCTION-POINTER on a fullword, POINTER-64 on a doubleword; any other
// item is not moved.
int Boundary(const CopybookItem& item, const std::string& usageWord) {
  switch (item.usage) {
    case Usage::kBinary:
    case Usage::kNative:
    case Usage::kHexFloat4:
    case Usage::kHexFloat8:
      return item.length == 2 || item.length == 4 || item.length == 8
                 ? static_cast<int>(item.length)
                 : 1;
    case Usage::kIndex:
      return 4;
    case Usage::kPointer:
      return usageWord == "POINTER-64" ? 8 : 4;
    default:
      return 1;
  }
}

// An elementary item's value: the usage and sign given on it or on the nearest group above.
void Resolve(Tree& tree, int index) {
  CopybookItem& item = tree.items[index];
  const Notes& own = tree.notes[index];
  Usage usage = Usage::kDisplay;
  std::string usageWord = "DISPLAY";
  const Notes* sign = nullptr;
  bool usageFound = false;
  for (int p = index; p >= 0; p = tree.items[p].parent) {
    const Notes& notes = tree.notes[p];
    if (!usageFound && notes.usage) {
      usage = *notes.usage;
      usageWord = notes.usageWord;
      usageFound = true;
    }
    if (!sign && notes.hasSign) sign = &notes;
  }
  item.usage = usage;
  const bool floating = usage == Usage::kHexFloat4 || usage == Usage::kHexFloat8;
  const bool fixedSize = floating || usage == Usage::kIndex || usage == Usage::kPointer;
  if (own.hasPicture) {
    if (fixedSize) Refuse(own.pictureLine, usageWord + " takes no PICTURE.");
    ReadPicture(own.pictureText, own.pictureLine, usage, usageWord, item);
  } else if (fixedSize) {
    SizeWithoutPicture(usageWord, item);
  } else {
    Refuse(item.line, Name(item) + " has no PICTURE.");
  }
  const bool signable = item.isSigned && usage == Usage::kDisplay;
  if (own.hasSign && !signable) {
    Refuse(own.signLine,
           "SIGN is given for " + Name(item) + ", which is not a signed DISPLAY number.");
  }
  if (sign && signable) {
    item.signLeading = sign->signLeading;
    item.signSeparate = sign->signSeparate;
    if (item.signSeparate) ++item.length;
  }
  for (int p = index; p >= 0; p = tree.items[p].parent) {
    if (tree.notes[p].synchronized) {
      item.boundary = Boundary(item, usageWord);
      break;
    }
  }
}

// Where SYNC puts the item that `index` is or begins (its first item, to any depth): the
// boundary of that elementary item.
int LeadingBoundary(const Tree& tree, int index) {
  while (!tree.items[index].elementary()) index = tree.items[index].children.front();
  return tree.items[index].boundary;
}

// The largest boundary of the SYNC items in `index`.
int LargestBoundary(const Tree& tree, int index) {
  const CopybookItem& item = tree.items[index];
  int largest = item.boundary;
  for (const int child : item.children) largest = std::max(largest, LargestBoundary(tree, child));
  return largest;
}

std::int64_t RoundUp(std::int64_t offset, int boundary) {
  const std::int64_t over = offset % boundary;
  return over == 0 ? offset : offset + boundary - over;
}

[[noreturn]] void TooLong(const CopybookItem& item) {
  Refuse(item.line,
         Name(item) + " makes the record longer than " + std::to_string(kMostBytes) + " bytes.");
}

// Places the item at `offset` with every table at its most; gives the bytes of all its
// occurrences.
std::int64_t Place(Tree& tree, int index, std::int64_t offset) {
  CopybookItem& item = tree.items[index];
  item.offset = offset;
  if (!item.elementary()) {
    std::int64_t next = offset;
    for (const int child : item.children) {
      const int redefined = tree.notes[child].redefined;
      std::int64_t at = next;
      if (redefined >= 0) {
        at = tree.items[redefined].offset;
      } else {
        // The slack bytes lie after the elementary item before the SYNC item, in the group
        // that holds that one: before a group that the SYNC item begins.
        at = RoundUp(next, LeadingBoundary(tree, child));
        tree.items[child].slack = at - next;
      }
      const std::int64_t end = at + Place(tree, child, at);
      next = redefined >= 0 ? std::max(next, end) : end;
      if (next > kMostBytes) TooLong(tree.items[child]);
    }
    item.length = next - offset;
    if (item.occursMax > 1 || item.dependingOn >= 0) {
      // Every occurrence puts its SYNC items on their boundaries as the first does when the
      // occurrence's length is a multiple of the largest of them.
      const std::int64_t padded = RoundUp(item.length, LargestBoundary(tree, index));
      item.tailSlack = padded - item.length;
      item.length = padded;
    }
  }
  const std::int64_t all = item.length * item.occursMax;
  if (offset + all > kMostBytes) TooLong(item);
  return all;
}

// The same with every DEPENDING ON table at its fewest; `at` keeps the places found, relative
// to the group, for the items that redefine them.
std::int64_t Shortest(const Tree& tree, int index, std::vector<std::int64_t>& at) {
  const CopybookItem& item = tree.items[index];
  std::int64_t length = item.length;
  if (!item.elementary()) {
    std::int64_t next = 0;
    for (const int child : item.children) {
      const int redefined = tree.notes[child].redefined;
      at[child] = redefined >= 0 ? at[redefined] : next + tree.items[child].slack;
      const std::int64_t end = at[child] + Shortest(tree, child, at);
      next = redefined >= 0 ? std::max(next, end) : end;
    }
    length = next + item.tailSlack;
  }
  return length * (item.dependingOn >= 0 ? item.occursMin : item.occursMax);
}

}  // namespace

void LayoutBuilder::Start(int level, int line) {
  if (level == 1 || level == 77) {
    FinishTree();
    tree_.emplace();
    NewItem(level, line, -1);
    return;
  }
  if (!tree_) {
    tree_.emplace();
    tree_->implicit = true;
    NewItem(1, line, -1);
    bases_.push_back({"", line});
  }
  Tree& tree = *tree_;
  if (tree.items[0].level == 77) {
    Refuse(line, "Level " + LevelText(level) + " follows a level 77 item.");
  }
  CloseLevelsTo(level, line);
  const int parent = tree.open.back();
  if (tree.notes[parent].hasPicture) {
    Refuse(line, "Level " + LevelText(level) + " under " + Name(tree.items[parent]) +
                     ", which has a PICTURE.");
  }
  NewItem(level, line, parent);
}

// Closes the open items at `level` and below it (levels above it in number), leaving open the
// group the item at `level` goes in; refuses a level between two open ones.
void LayoutBuilder::CloseLevelsTo(int level, int line) {
  Tree& tree = *tree_;
  const std::vector<int> before = tree.open;
  bool closed = false;
  while (StackLevel(tree.open.back()) > level) {
    Close(tree.open.back());
    tree.open.pop_back();
    closed = true;
  }
  if (StackLevel(tree.open.back()) == level) {
    Close(tree.open.back());
    tree.open.pop_back();
  } else if (closed) {
    std::string levels;
    for (const int index : before) {
      if (tree.implicit && index == 0) continue;
      levels += (levels.empty() ? "" : ", ") + LevelText(tree.items[index].level);
    }
    Refuse(line, "Level " + LevelText(level) + " matches none of the open levels " + levels + ".");
  }
}

void LayoutBuilder::Condition(int line) {
  if (!tree_) Refuse(line, "Level 88 comes before any data item.");
}

void LayoutBuilder::KeepCondition(CopybookCondition condition) {
  condition.item = tree_->open.back();
  tree_->conditions.push_back(std::move(condition));
}

void LayoutBuilder::Add(const Entry& entry) {
  Tree& tree = *tree_;
  const int index = tree.open.back();
  CopybookItem& item = tree.items[index];
  Notes& notes = tree.notes[index];
  item.name = entry.name;
  item.filler = !entry.named;
  notes.usage = entry.usage;
  notes.usageWord = entry.usageWord;
  notes.hasSign = entry.hasSign;
  notes.signLeading = entry.signLeading;
  notes.signSeparate = entry.signSeparate;
  notes.signLine = entry.signLine;
  notes.hasPicture = entry.hasPicture;
  notes.pictureText = entry.picture;
  notes.pictureLine = entry.pictureLine;
  notes.synchronized = entry.synchronized;
  item.picture = entry.picture;

  if (index == 0) {
    AddRecord(entry, tree);
  } else {
    if (tree.implicit && index == tree.items[0].children.front() && bases_.size() == 1) {
      bases_.front().name = Name(item);
    }
    if (entry.hasRedefines) Redefine(entry, tree, index);
  }
  if (entry.hasOccurs) {
    item.occursMin = entry.occursMin;
    item.occursMax = entry.occursMax;
    if (!entry.dependingOn.empty()) item.dependingOn = Counter(entry, tree, index);
  }
  // An item with a picture is elementary whatever follows; reading it now reports a wrong
  // picture before anything that comes after it.
  if (entry.hasPicture) Resolve(tree, index);
}

void LayoutBuilder::Finish(Copybook& book) {
  FinishTree();
  if (!main_) Refuse(1, "No data description entries.");
  if (bases_.size() > 1 && !every_) {
    std::string names;
    for (const Base& base : bases_) names += (names.empty() ? "" : ", ") + base.name;
    Refuse(bases_[1].line, "Several records: " + names + "; one copybook describes one record.");
  }
  ToBook(*main_, book);
}

void LayoutBuilder::FinishAll(CopybookRecords& records) {
  FinishTree();
  if (!main_) Refuse(1, "No data description entries.");
  records.records.clear();
  records.conditions.clear();
  for (Tree& tree : all_) {
    // A record that redefines the one before is, read on its own, a record like any other.
    tree.items[0].redefines = false;
    records.records.emplace_back();
    ToBook(tree, records.records.back());
    records.conditions.push_back(std::move(tree.conditions));
  }
}

void LayoutBuilder::ToBook(Tree& tree, Copybook& book) {
  book.items = std::move(tree.items);
  book.recordName = tree.implicit ? std::string() : book.items[0].name;
  book.fieldCount = 0;
  for (std::size_t i = 0; i < book.items.size(); ++i) {
    if (book.items[i].elementary() && !LeftOut(book.items, i)) {
      ++book.fieldCount;
    }
  }
  book.longestLength = book.items[0].length;
  book.renames = std::move(tree.renames);
  book.shortestLength = tree.shortest;
}

int LayoutBuilder::StackLevel(int index) const {
  return tree_->implicit && index == 0 ? 0 : tree_->items[index].level;
}

void LayoutBuilder::NewItem(int level, int line, int parent) {
  Tree& tree = *tree_;
  CopybookItem item;
  item.level = level;
  item.line = line;
  item.parent = parent;
  const int index = static_cast<int>(tree.items.size());
  if (parent >= 0) tree.items[parent].children.push_back(index);
  tree.items.push_back(std::move(item));
  tree.notes.emplace_back();
  tree.open.push_back(index);
}

void LayoutBuilder::AddRecord(const Entry& entry, Tree& tree) {
  const CopybookItem& item = tree.items[0];
  if (entry.hasOccurs) {
    Refuse(entry.occursLine, "OCCURS is not allowed at level " + LevelText(item.level) + ".");
  }
  if (entry.hasRedefines) {
    // A record that redefines the one before it is read and let go: the first is the layout.
    if (!lastBase_ || lastBase_->level != item.level || lastBase_->name != entry.redefines) {
      Refuse(entry.redefinesLine, "REDEFINES " + entry.redefinesText + ": " + entry.redefinesText +
                                      " is not the entry before it at level " +
                                      LevelText(item.level) + ".");
    }
    tree.redefining = true;
    tree.items[0].redefines = true;
    return;
  }
  bases_.push_back({Name(item), item.line});
  lastBase_ = LastBase{item.level, UpperCase(item.name)};
  if (item.name.empty()) lastBase_->name.clear();
}

// The counter of an OCCURS DEPENDING ON: an elementary number read before the table, outside
// any table. A record that redefines the first may count by the first's items.
int LayoutBuilder::Counter(const Entry& entry, Tree& tree, int index) {
  const std::string head = "OCCURS DEPENDING ON " + entry.dependingText + ": ";
  const Tree* in = &tree;
  std::vector<int> found = ItemsCalled(entry.dependingOn, tree, index);
  if (found.empty() && tree.redefining && main_) {
    in = &*main_;
    found = ItemsCalled(entry.dependingOn, *main_, static_cast<int>(main_->items.size()));
  }
  if (found.size() > 1) {
    Refuse(entry.dependingLine, head + "more than one item is called " + entry.dependingText + ".");
  }
  if (found.empty() || !in->items[found[0]].elementary() ||
      in->items[found[0]].category != Category::kNumber) {
    Refuse(entry.dependingLine, head + entry.dependingText + " is not an earlier numeric item.");
  }
  if (InTable(in->items, found[0])) {
    Refuse(entry.dependingLine, head + entry.dependingText + " lies in a table.");
  }
  // The index only means something in the record kept; a redefining record is let go.
  if (in != &tree) tree.borrowsCounter = true;
  return in == &tree ? found[0] : 0;
}

void LayoutBuilder::Renames(const Entry& entry) {
  if (!tree_) Refuse(entry.line, "Level 66 comes before any data item.");
  if (tree_->items[0].level == 77) Refuse(entry.line, "Level 66 follows a level 77 item.");
  CopybookRename rename;
  rename.name = entry.name;
  rename.line = entry.line;
  rename.first = Renamed(entry, entry.renames, entry.renamesText);
  rename.last = rename.first;
  if (!entry.renamesThru.empty()) {
    rename.last = Renamed(entry, entry.renamesThru, entry.renamesThruText);
    const std::string head =
        "RENAMES " + entry.renamesText + " THRU " + entry.renamesThruText + ": ";
    if (rename.last <= rename.first) {
      Refuse(entry.renamesLine,
             head + entry.renamesThruText + " does not come after " + entry.renamesText + ".");
    }
    for (int p = tree_->items[rename.last].parent; p >= 0; p = tree_->items[p].parent) {
      if (p == rename.first) {
        Refuse(entry.renamesLine,
               head + entry.renamesThruText + " lies in " + entry.renamesText + ".");
      }
    }
  }
  tree_->renames.push_back(std::move(rename));
}

// The item a RENAMES names: one item of the record below the record itself, outside any table.
int LayoutBuilder::Renamed(const Entry& entry, const std::vector<std::string>& names,
                           const std::string& text) {
  const Tree& tree = *tree_;
  const std::string head = "RENAMES " + text + ": ";
  const std::vector<int> found = ItemsCalled(names, tree, static_cast<int>(tree.items.size()));
  if (found.empty()) Refuse(entry.renamesLine, head + text + " is not an item of the record.");
  if (found.size() > 1) {
    Refuse(entry.renamesLine, head + "more than one item is called " + text + ".");
  }
  if (found[0] == 0) Refuse(entry.renamesLine, head + text + " is the record itself.");
  if (InTable(tree.items, found[0])) Refuse(entry.renamesLine, head + text + " lies in a table.");
  return found[0];
}

// An item closed by the entry after it: elementary when nothing came under it.
void LayoutBuilder::Close(int index) {
  Tree& tree = *tree_;
  if (tree.items[index].elementary() && !tree.notes[index].hasPicture) Resolve(tree, index);
}

// The record ends: every item closed, then the places and sizes.
void LayoutBuilder::FinishTree() {
  if (!tree_) return;
  Tree& tree = *tree_;
  while (!tree.open.empty()) {
    Close(tree.open.back());
    tree.open.pop_back();
  }
  Place(tree, 0, 0);
  for (CopybookRename& rename : tree.renames) {
    const CopybookItem& first = tree.items[rename.first];
    const CopybookItem& last = tree.items[rename.last];
    rename.offset = first.offset;
    rename.length =
        std::max(first.offset + first.length, last.offset + last.length) - rename.offset;
  }
  std::vector<std::int64_t> fewest(tree.items.size(), 0);
  tree.shortest = Shortest(tree, 0, fewest);
  if (every_ && !tree.borrowsCounter) all_.push_back(tree);
  if (!main_ && !tree.redefining) main_ = std::move(tree);
  tree_.reset();
}

}  // namespace debloker::detail::copybook
