// SPDX-License-Identifier: Apache-2.0
#include "records/copybook_members.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "records/copybook_characters.h"
#include "records/copybook_refusal.h"

namespace debloker::detail::copybook {
namespace {

// The text words that COPY and REPLACE compare. A blank, and a comma or semicolon before a blank,
// only separate; a period before a blank is a word of its own, and so are the parentheses and
// the colon, which lets ==:TAG:== replace the part of :TAG:-NAME between its colons. "==" opens
// and closes pseudo-text.
enum class WordKind { kWord, kLiteral, kPeriod, kSeparator, kPseudoMark, kEnd };

struct TextWord {
  WordKind kind = WordKind::kEnd;
  std::size_t start = 0;
  std::size_t end = 0;
};

bool EndsWord(const std::string& text, std::size_t i) {
  return i >= text.size() || IsSpace(text[i]);
}

bool IsSeparatorCharacter(char c) { return c == '(' || c == ')' || c == ':'; }

// Where the quote of a literal starting at `i` stands (a prefixed literal's after its letter), or
// npos for a word.
std::size_t LiteralQuote(const std::string& text, std::size_t i, std::size_t to) {
  const char c = text[i];
  if (c == '\'' || c == '"') return i;
  if (i + 1 < to && (text[i + 1] == '\'' || text[i + 1] == '"') &&
      std::string_view("XxNnGgZz").find(c) != std::string_view::npos) {
    return i + 1;
  }
  return std::string::npos;
}

// A literal runs to its closing quote (a doubled one stands for one), or to its line's end, where
// the word reader refuses it.
std::size_t LiteralEnd(const std::string& text, std::size_t quoteAt, std::size_t to) {
  const char quote = text[quoteAt];
  std::size_t i = quoteAt + 1;
  while (i < to && text[i] != '\n') {
    if (text[i] == quote) {
      if (i + 1 < to && text[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return i;
}

// A word runs to a blank, a quote, a separator, a period, comma or semicolon that ends it, or ==.
std::size_t WordEnd(const std::string& text, std::size_t i, std::size_t to) {
  while (i < to) {
    const char d = text[i];
    if (IsSpace(d) || d == '\'' || d == '"' || IsSeparatorCharacter(d)) break;
    if ((d == '.' || d == ',' || d == ';') && EndsWord(text, i + 1)) break;
    if (d == '=' && i + 1 < to && text[i + 1] == '=') break;
    ++i;
  }
  return i;
}

std::vector<TextWord> ScanWords(const std::string& text, std::size_t from, std::size_t to) {
  std::vector<TextWord> words;
  std::size_t i = from;
  while (i < to) {
    const char c = text[i];
    if (IsSpace(c) || ((c == ',' || c == ';') && EndsWord(text, i + 1))) {
      ++i;
      continue;
    }
    TextWord word;
    word.start = i;
    if (c == '.' && EndsWord(text, i + 1)) {
      word.kind = WordKind::kPeriod;
      ++i;
    } else if (c == '=' && i + 1 < to && text[i + 1] == '=') {
      word.kind = WordKind::kPseudoMark;
      i += 2;
    } else if (IsSeparatorCharacter(c)) {
      word.kind = WordKind::kSeparator;
      ++i;
    } else {
      const std::size_t quoteAt = LiteralQuote(text, i, to);
      word.kind = quoteAt != std::string::npos ? WordKind::kLiteral : WordKind::kWord;
      i = quoteAt != std::string::npos ? LiteralEnd(text, quoteAt, to) : WordEnd(text, i, to);
    }
    word.end = i;
    words.push_back(word);
  }
  TextWord end;
  end.start = end.end = to;
  words.push_back(end);
  return words;
}

// What a word is compared by: a literal as written, anything else in capitals.
struct WordKey {
  WordKind kind;
  std::string text;
};

WordKey KeyOf(const std::string& text, const TextWord& word) {
  std::string key = text.substr(word.start, word.end - word.start);
  if (word.kind != WordKind::kLiteral) key = UpperCase(key);
  return WordKey{word.kind, std::move(key)};
}

bool IsWord(const std::string& text, const TextWord& word, std::string_view upper) {
  return word.kind == WordKind::kWord && word.end - word.start == upper.size() &&
         UpperCase(text.substr(word.start, upper.size())) == upper;
}

// One operand pair of REPLACING or REPLACE: the words to find (a whole run of text words, or
// with LEADING or TRAILING a part of one word) and the text that takes their place.
enum class MatchPart { kWhole, kLeading, kTrailing };

struct Replacement {
  MatchPart part = MatchPart::kWhole;
  std::vector<WordKey> from;
  std::string to;
};

// The words of a text, and a statement's operands read from them.
class StatementReader {
 public:
  StatementReader(const Source& source, const std::vector<TextWord>& words, std::size_t at,
                  std::string lead)
      : source_(source), words_(words), at_(at), lead_(std::move(lead)) {}

  const TextWord& Peek() const { return words_[at_]; }
  std::size_t at() const { return at_; }
  void Skip() { ++at_; }
  bool PeekIs(std::string_view upper) const { return IsWord(source_.text, Peek(), upper); }
  int LineOf(const TextWord& word) const {
    return source_.lines[std::min(word.start, source_.lines.size() - 1)];
  }
  [[noreturn]] void Fail(const TextWord& word, const std::string& sentence) const {
    Refuse(source_.lines.empty() ? 1 : LineOf(word), lead_ + sentence);
  }
  std::string TextOf(const TextWord& word) const {
    return source_.text.substr(word.start, word.end - word.start);
  }

  // Operand pairs up to the statement's period, which is taken too.
  std::vector<Replacement> Replacements() {
    std::vector<Replacement> found;
    for (;;) {
      const TextWord& next = Peek();
      if (next.kind == WordKind::kPeriod) {
        Skip();
        break;
      }
      if (next.kind == WordKind::kEnd) Fail(next, "a period should end the statement.");
      if (!found.empty() && next.kind == WordKind::kWord && PeekIs("BY")) {
        Fail(next, "BY needs the text to replace before it.");
      }
      Replacement replacement;
      if (PeekIs("LEADING") || PeekIs("TRAILING")) {
        replacement.part = PeekIs("LEADING") ? MatchPart::kLeading : MatchPart::kTrailing;
        Skip();
      }
      const TextWord first = Peek();
      std::string ignored;
      Operand(replacement.from, ignored);
      if (replacement.from.empty()) Fail(first, "the text to replace cannot be empty.");
      if (replacement.part != MatchPart::kWhole &&
          (replacement.from.size() != 1 || replacement.from[0].kind != WordKind::kWord)) {
        Fail(first, "LEADING and TRAILING replace a part of one word.");
      }
      if (!PeekIs("BY")) Fail(Peek(), "BY should follow " + TextOf(first) + ".");
      Skip();
      std::vector<WordKey> to;
      Operand(to, replacement.to);
      found.push_back(std::move(replacement));
    }
    if (found.empty()) Fail(Peek(), "it names no text to replace.");
    return found;
  }

  // Pseudo-text (==...==) or one word or literal: its words, and its text as written.
  void Operand(std::vector<WordKey>& keys, std::string& text) {
    const TextWord open = Peek();
    if (open.kind == WordKind::kPseudoMark) {
      Skip();
      while (Peek().kind != WordKind::kPseudoMark) {
        if (Peek().kind == WordKind::kEnd) Fail(open, "pseudo-text without its closing ==.");
        keys.push_back(KeyOf(source_.text, Peek()));
        Skip();
      }
      const TextWord close = Peek();
      Skip();
      std::size_t from = open.end;
      std::size_t to = close.start;
      while (from < to && IsSpace(source_.text[from])) ++from;
      while (to > from && IsSpace(source_.text[to - 1])) --to;
      text = source_.text.substr(from, to - from);
      return;
    }
    if (open.kind != WordKind::kWord && open.kind != WordKind::kLiteral) {
      Fail(open, open.kind == WordKind::kEnd ? "a period should end the statement."
                                             : TextOf(open) + " is no text to replace.");
    }
    keys.push_back(KeyOf(source_.text, open));
    text = TextOf(open);
    Skip();
  }

 private:
  const Source& source_;
  const std::vector<TextWord>& words_;
  std::size_t at_;
  std::string lead_;
};

class SourceWriter {
 public:
  explicit SourceWriter(Source& out) : out_(out) {}
  void Copy(const Source& in, std::size_t from, std::size_t to) {
    out_.text.append(in.text, from, to - from);
    out_.lines.insert(out_.lines.end(), in.lines.begin() + static_cast<std::ptrdiff_t>(from),
                      in.lines.begin() + static_cast<std::ptrdiff_t>(to));
    Check(to > from ? in.lines[to - 1] : 1);
  }
  void Put(std::string_view text, int line) {
    out_.text.append(text);
    out_.lines.insert(out_.lines.end(), text.size(), line);
    Check(line);
  }

 private:
  void Check(int line) const {
    if (out_.text.size() > kLargestCopiedText) {
      Refuse(line, "The members and their replacements make the text longer than 8 MiB, too "
                   "long for a copybook.");
    }
  }
  Source& out_;
};

bool Matches(const std::string& text, const TextWord& word, const WordKey& key) {
  if (word.kind != key.kind || word.end - word.start != key.text.size()) return false;
  const std::string_view written(text.data() + word.start, key.text.size());
  return key.kind == WordKind::kLiteral ? written == key.text : UpperCase(written) == key.text;
}

// Writes in[from, to) to `out` with every replacement carried out: at each text word the first
// replacement whose words are there takes their place, and the text it puts in is not looked at
// again. The text put in takes the line of the first character it replaces.
void Replace(const Source& in, std::size_t from, std::size_t to,
             const std::vector<Replacement>& replacements, SourceWriter& out) {
  if (replacements.empty()) {
    out.Copy(in, from, to);
    return;
  }
  const std::vector<TextWord> words = ScanWords(in.text, from, to);
  std::size_t copied = from;
  for (std::size_t i = 0; words[i].kind != WordKind::kEnd;) {
    const TextWord& word = words[i];
    bool replaced = false;
    for (const Replacement& r : replacements) {
      if (r.part == MatchPart::kWhole) {
        std::size_t n = 0;
        while (n < r.from.size() && words[i + n].kind != WordKind::kEnd &&
               Matches(in.text, words[i + n], r.from[n])) {
          ++n;
        }
        if (n < r.from.size()) continue;
        out.Copy(in, copied, word.start);
        out.Put(r.to, in.lines[word.start]);
        copied = words[i + n - 1].end;
        i += n;
      } else {
        const std::string& part = r.from[0].text;
        const std::size_t size = word.end - word.start;
        if (word.kind != WordKind::kWord || size < part.size()) continue;
        const std::size_t partAt = r.part == MatchPart::kLeading ? word.start : word.end - part.size();
        if (UpperCase(std::string_view(in.text).substr(partAt, part.size())) != part) continue;
        out.Copy(in, copied, partAt);
        out.Put(r.to, in.lines[partAt]);
        copied = partAt + part.size();
        ++i;
      }
      replaced = true;
      break;
    }
    if (!replaced) ++i;
  }
  out.Copy(in, copied, to);
}

// The member a COPY names: a word, or a literal whose doubled quotes stand for one; empty when
// the word after COPY is neither.
CopybookMemberName MemberNameOf(const StatementReader& reader, const TextWord& word,
                                const std::string& text) {
  CopybookMemberName name;
  if (word.kind == WordKind::kWord) {
    name.text = reader.TextOf(word);
  } else if (word.kind == WordKind::kLiteral &&
             (text[word.start] == '\'' || text[word.start] == '"')) {
    const std::string written = reader.TextOf(word);
    const char quote = written.front();
    for (std::size_t k = 1; k + 1 < written.size(); ++k) {
      name.text.push_back(written[k]);
      if (written[k] == quote) ++k;
    }
    name.literal = true;
  }
  return name;
}

// What follows a COPY's member name up to its period: OF or IN and the library (noted in `name`),
// SUPPRESS [PRINTING], and the REPLACING operands, which it gives back.
std::vector<Replacement> CopyClauses(StatementReader& rest, CopybookMemberName& name) {
  if (rest.PeekIs("OF") || rest.PeekIs("IN")) {
    rest.Skip();
    const TextWord library = rest.Peek();
    if (library.kind != WordKind::kWord && library.kind != WordKind::kLiteral) {
      rest.Fail(library, "OF or IN should be followed by a library's name.");
    }
    name.library = rest.TextOf(library);
    rest.Skip();
  }
  if (rest.PeekIs("SUPPRESS")) {
    rest.Skip();
    if (rest.PeekIs("PRINTING")) rest.Skip();
  }
  if (rest.PeekIs("REPLACING")) {
    rest.Skip();
    return rest.Replacements();
  }
  if (rest.Peek().kind != WordKind::kPeriod) {
    rest.Fail(rest.Peek(), rest.Peek().kind == WordKind::kEnd
                               ? "a period should end the statement."
                               : "a period should end the statement before " +
                                     rest.TextOf(rest.Peek()) + ".");
  }
  rest.Skip();
  return {};
}

}  // namespace

Source MemberExpander::Expand(Source copybook) {
  copybookLast_ = copybook.lastLine;
  nextLine_ = copybookLast_ + 1;
  open_.push_back(Open{library_.CopybookIdentity(), std::string()});
  Source copied = CopyMembers(copybook, 0);
  open_.clear();

  // REPLACE statements, each in force from its period to the next REPLACE; ALSO keeps the ones
  // before it under the new ones, LAST OFF goes back to them, OFF ends all.
  const std::vector<TextWord> words = ScanWords(copied.text, 0, copied.text.size());
  std::vector<std::vector<Replacement>> inForce;
  Source out;
  out.lastLine = copied.lastLine;
  SourceWriter writer(out);
  std::size_t done = 0;
  bool any = false;
  for (std::size_t i = 0; words[i].kind != WordKind::kEnd; ++i) {
    if (!IsWord(copied.text, words[i], "REPLACE")) continue;
    any = true;
    std::vector<Replacement> all;
    for (const std::vector<Replacement>& set : inForce) {
      all.insert(all.begin(), set.begin(), set.end());
    }
    Replace(copied, done, words[i].start, all, writer);
    StatementReader reader(copied, words, i + 1, "REPLACE: ");
    if (reader.PeekIs("OFF") || reader.PeekIs("LAST")) {
      const bool last = reader.PeekIs("LAST");
      reader.Skip();
      if (last) {
        if (!reader.PeekIs("OFF")) reader.Fail(reader.Peek(), "LAST should be followed by OFF.");
        reader.Skip();
      }
      if (reader.Peek().kind != WordKind::kPeriod) {
        reader.Fail(reader.Peek(), "a period should end the statement.");
      }
      reader.Skip();
      if (last && !inForce.empty()) {
        inForce.pop_back();
      } else {
        inForce.clear();
      }
    } else {
      const bool also = reader.PeekIs("ALSO");
      if (also) reader.Skip();
      if (!also) inForce.clear();
      inForce.push_back(reader.Replacements());
    }
    done = words[reader.at() - 1].end;
    i = reader.at() - 1;
  }
  if (!any) return copied;
  std::vector<Replacement> all;
  for (const std::vector<Replacement>& set : inForce) all.insert(all.begin(), set.begin(), set.end());
  Replace(copied, done, copied.text.size(), all, writer);
  return out;
}

Source MemberExpander::CopyMembers(const Source& source, int depth) {
  const std::vector<TextWord> words = ScanWords(source.text, 0, source.text.size());
  Source out;
  out.lastLine = source.lastLine;
  SourceWriter writer(out);
  std::size_t done = 0;
  bool any = false;
  for (std::size_t i = 0; words[i].kind != WordKind::kEnd; ++i) {
    if (IsWord(source.text, words[i], "REPLACE")) {
      // Its pseudo-text is text to compare, not statements; Expand carries it out later.
      while (words[i + 1].kind != WordKind::kEnd && words[i + 1].kind != WordKind::kPeriod) ++i;
      continue;
    }
    if (!IsWord(source.text, words[i], "COPY")) continue;
    any = true;
    const int line = source.lines[words[i].start];
    StatementReader reader(source, words, i + 1, "COPY: ");
    const TextWord nameWord = reader.Peek();
    CopybookMemberName name = MemberNameOf(reader, nameWord, source.text);
    if (name.text.empty()) Refuse(line, "COPY needs the name of a member.");
    reader.Skip();
    const std::string lead = "COPY " + reader.TextOf(nameWord) + ": ";
    StatementReader rest(source, words, reader.at(), lead);
    const std::vector<Replacement> replacements = CopyClauses(rest, name);
    writer.Copy(source, done, words[i].start);
    const Source member = ReadMember(name, lead, line, depth + 1);
    // Blanks keep the member's first and last words apart from the text around it.
    writer.Put(" ", line);
    Replace(member, 0, member.text.size(), replacements, writer);
    writer.Put(" ", line);
    done = words[rest.at() - 1].end;
    i = rest.at() - 1;
  }
  if (!any) return source;
  writer.Copy(source, done, source.text.size());
  return out;
}

Source MemberExpander::ReadMember(const CopybookMemberName& name, const std::string& lead,
                                  int line, int depth) {
  if (depth > kDeepestCopy) {
    Refuse(line, lead + "COPY statements nested more than " + std::to_string(kDeepestCopy) +
                     " deep.");
  }
  CopybookMemberFile member;
  std::string why;
  if (!library_.ReadMember(name, kMostMemberBytes - memberBytes_, member, why)) {
    Refuse(line, lead + why);
  }
  memberBytes_ += member.text.size();
  for (std::size_t k = 0; k < open_.size(); ++k) {
    if (member.identity.empty() || open_[k].identity != member.identity) continue;
    std::string through;
    for (std::size_t m = k + 1; m < open_.size(); ++m) {
      through += (through.empty() ? " by way of " : ", ") + open_[m].file;
    }
    Refuse(line, lead + member.file + " copies itself" + through + ".");
  }

  const int first = nextLine_;
  const auto lineEnds = std::count(member.text.begin(), member.text.end(), '\n');
  // One line more than the member has: a refusal at its end may fall there.
  const int last = first + static_cast<int>(lineEnds) + 1;
  members_.push_back(MemberLines{first, last, member.file});
  nextLine_ = last + 1;
  Source source;
  try {
    source = ReadSource(member.text);
  } catch (const Refusal& refusal) {
    Refuse(first + refusal.line - 1, refusal.message);
  }
  for (int& l : source.lines) l += first - 1;
  source.lastLine += first - 1;
  open_.push_back(Open{member.identity, member.file});
  Source copied = CopyMembers(source, depth);
  open_.pop_back();
  return copied;
}

LineOrigin MemberExpander::Origin(int line) const {
  for (const MemberLines& member : members_) {
    if (line >= member.first && line <= member.last) {
      return LineOrigin{member.file, line - member.first + 1};
    }
  }
  return LineOrigin{std::string(), line};
}

}  // namespace debloker::detail::copybook
