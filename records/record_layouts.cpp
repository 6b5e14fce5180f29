// SPDX-License-Identifier: Apache-2.0
// The layouts of a copybook's records: each record as it is, and each item that REDEFINES
// another put in that one's place; and the choice of a layout by name. The record selector is in
// records/record_selector.cpp.
#include "records/record_layouts.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace debloker {
namespace {

// Whether the item or an item it lies in is FILLER: nothing of it is ever written.
bool InFiller(const std::vector<CopybookItem>& items, int index) {
  for (int i = index; i >= 0; i = items[i].parent) {
    if (items[i].filler) return true;
  }
  return false;
}

// The item that `index` redefines: the one before it at its level that redefines none.
int Redefined(const std::vector<CopybookItem>& items, int index) {
  const std::vector<int>& siblings = items[items[index].parent].children;
  int target = -1;
  for (const int sibling : siblings) {
    if (sibling == index) break;
    if (!items[sibling].redefines) target = sibling;
  }
  return target;
}

// The elementary items written, as the reader counts them (Copybook::fieldCount).
int FieldCount(const std::vector<CopybookItem>& items) {
  int count = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].elementary()) continue;
    bool written = true;
    for (int p = static_cast<int>(i); p >= 0 && written; p = items[p].parent) {
      written = !items[p].redefines && !items[p].filler;
    }
    count += written;
  }
  return count;
}

// The record with the redefining item `index` in place of the item it redefines, and each group
// it lies in that redefines another in place of that one.
RecordLayout Redefining(const Copybook& book, int record, int index) {
  RecordLayout layout{book.items[index].name, book, record};
  std::vector<CopybookItem>& items = layout.book.items;
  for (int p = index; p > 0; p = book.items[p].parent) {
    if (!book.items[p].redefines) continue;
    const int target = Redefined(book.items, p);
    if (target < 0) continue;
    items[p].redefines = false;
    items[target].redefines = true;
  }
  layout.book.fieldCount = FieldCount(items);
  return layout;
}

std::string Shown(const std::string& name) { return name.empty() ? "(no 01 level)" : name; }

std::string NameList(const std::vector<RecordLayout>& layouts) {
  std::string names;
  for (const RecordLayout& layout : layouts) {
    names += (names.empty() ? "" : ", ") + Shown(layout.name);
  }
  return names;
}

}  // namespace

std::vector<RecordLayout> AllLayouts(const CopybookRecords& records) {
  std::vector<RecordLayout> layouts;
  for (std::size_t r = 0; r < records.records.size(); ++r) {
    const Copybook& book = records.records[r];
    const int record = static_cast<int>(r);
    layouts.push_back({book.recordName, book, record});
    // A redefining FILLER, or an item in one, writes nothing: no layout of its own.
    for (std::size_t i = 1; i < book.items.size(); ++i) {
      const int index = static_cast<int>(i);
      if (book.items[i].redefines && !InFiller(book.items, index)) {
        layouts.push_back(Redefining(book, record, index));
      }
    }
  }
  return layouts;
}

bool FindLayout(const CopybookRecords& records, std::string_view name, RecordLayout& layout,
                std::string& why) {
  std::vector<RecordLayout> layouts = AllLayouts(records);
  const std::string wanted = UpperCase(name);
  int found = -1;
  int count = 0;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    if (UpperCase(layouts[i].name) == wanted) {
      if (found < 0) found = static_cast<int>(i);
      ++count;
    }
  }
  if (count == 1) {
    layout = std::move(layouts[static_cast<std::size_t>(found)]);
    return true;
  }
  const std::string shown = Shown(std::string(name));
  why =
      (count == 0 ? "No layout " + shown : std::to_string(count) + " layouts are called " + shown) +
      "; the layouts are " + NameList(layouts) + ".";
  return false;
}

}  // namespace debloker
