/*
 * Turns the texts of /SPLITS= and /RANGE= into numbers, puts them into the run settings and checks
 * them against the input. The work has two steps: TakeRangeSwitches needs only the command line,
 * while CheckRange needs the file size, the stream flag and the block size, so it has to run after
 * the input is open. Whatever is refused goes through Refuse, which shows the help and does not
 * return, so the code after a check can rely on what was checked.
 */
#include "settings/range_settings.h"

#include <limits>

#include "console/console.h"
#include "platform/text.h"
#include "settings/descriptor_settings.h"
#include "settings/further_switches.h"
#include "settings/run_settings.h"
#include "settings/show_help.h"

namespace debloker {
namespace {

// A byte offset of at most 18 decimal digits, nothing else; nullopt otherwise.
std::optional<std::int64_t> OffsetOf(std::string_view digits) {
  // Eighteen nines stay below the 64-bit limit of about 9.2 * 10^18, so the loop cannot overflow.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

[[noreturn]] void Refuse(const RunSettings& settings, Console& console, FileTable& files,
                         const std::string& line) {
  ShowHelpAfter(console, files, line, settings.helpShowsFurtherSwitches);
}

}  // namespace

std::optional<int> SplitsCount(std::string_view text) {
  // Five characters are enough for 10000. The length is tested before the value, so 000016 is
  // refused although it means 16.
  const std::optional<std::int64_t> count = text.size() <= 5 ? OffsetOf(text) : std::nullopt;
  if (!count || *count < 1 || *count > kMostSplits) return std::nullopt;
  return static_cast<int>(*count);
}

std::optional<ByteRange> RangeOf(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> start = OffsetOf(text.substr(0, comma));
  // Only the first comma splits the text: "1,2,3" leaves "2,3" as the length, which OffsetOf
  // refuses for its comma.
  const std::optional<std::int64_t> length = OffsetOf(text.substr(comma + 1));
  if (!start || !length || *length < 1) return std::nullopt;
  return ByteRange{*start, *length};
}

void TakeRangeSwitches(RunSettings& settings, Console& console, FileTable& files,
                       const FurtherSwitches& found) {
  if (found.splits) {
    const std::optional<int> count = SplitsCount(*found.splits);
    if (!count) {
      Refuse(settings, console, files,
             "/SPLITS=" + *found.splits + " needs a count of ranges, 1 to " +
                 GroupedNumber(kMostSplits) + ": /SPLITS=16, say.");
    }
    // At least 1 here, so a splits of 0 can mean that the word was not given.
    settings.splits = *count;
  }
  if (found.range) {
    const std::optional<ByteRange> range = RangeOf(*found.range);
    if (!range) {
      Refuse(settings, console, files,
             "/RANGE=" + *found.range + " needs a start and a length in bytes: /RANGE=0,27920.");
    }
    // A flag of its own, as 0 is a valid start and cannot stand for "no range".
    settings.ranged = true;
    settings.rangeStart = range->start;
    settings.rangeLength = range->length;
  }
  if (found.splits && (found.range || found.info)) {
    Refuse(settings, console, files,
           std::string("/SPLITS= lists the ranges, converting nothing: give it without ") +
               (found.range ? "/RANGE=." : "/INFO."));
  }
  if (found.range && found.info) {
    Refuse(settings, console, files, "/RANGE= converts part of a file: give it without /INFO.");
  }
  if (found.header && found.noHeader) {
    Refuse(settings, console, files, "/HEADER and /NOHEADER: give one of them.");
  }
  if ((found.header || found.noHeader) && !found.copybook) {
    Refuse(settings, console, files,
           std::string(found.header ? "/HEADER" : "/NOHEADER") +
               " is for the CSV header row: give it with /COPYBOOK=.");
  }
  // With neither word the field keeps the value it had.
  if (found.header || found.noHeader) settings.header = found.header ? kSwitchSet : kSwitchUnset;
}

// Ask only after the numbers of the command line are stored. ReadSettings skips the geometry when
// this holds, as an LRECL of 0 would be a divisor there.
bool SplitsNeedProbe(const RunSettings& settings) {
  return settings.splits > 0 && settings.lrecl == 0 && settings.blksize == 0 &&
         !IsSet(settings.vb) && !IsSet(settings.vl) && !ReadsDescriptors(settings);
}

void CheckRange(const RunSettings& settings, Console& console, FileTable& files) {
  if (settings.splits == 0 && !settings.ranged) return;
  // TakeRangeSwitches has refused the two together, so one word is enough.
  const char* word = settings.splits > 0 ? "/SPLITS=" : "/RANGE=";
  if (settings.stream) {
    Refuse(settings, console, files,
           std::string(word) + " needs a regular file, read where it lies: not a stream.");
  }
  if (settings.splits > 0) {
    console.PrintFormatted("Listing:               ###,### ranges at most",
                           {std::int64_t{settings.splits}});
    return;
  }
  const std::int64_t start = settings.rangeStart;
  // The first byte after the data is already too far: in a file of 27920 bytes, 27920 is refused.
  // Start 0 of an empty file is let through and gives a range of 0 bytes.
  if (start >= settings.fileSize && !(start == 0 && settings.fileSize == 0)) {
    Refuse(settings, console, files,
           "/RANGE= starts at byte " + GroupedNumber(start) + ", past the file's end (" +
               GroupedNumber(settings.fileSize) + " bytes).");
  }
  if (!ReadsDescriptors(settings) && settings.blksize > 0 && start % settings.blksize != 0) {
    // With blocks of 27920 bytes, a start of 30000 lies 2080 bytes into one, so 27920 and 55840
    // are named.
    const std::int64_t before = start - start % settings.blksize;
    Refuse(settings, console, files,
           "/RANGE= starts at byte " + GroupedNumber(start) +
               ", inside a block: blocks start at " + GroupedNumber(before) + " and " +
               GroupedNumber(before + settings.blksize) + ".");
  }
  // Cut to what the file holds, for the message alone: 27920 bytes from 27920 in a file of 40000
  // show as 12080. settings.rangeLength keeps the length as typed.
  const std::int64_t length = std::min(settings.rangeLength, settings.fileSize - start);
  console.PrintLine("Range:                 " + GroupedNumber(length) + " bytes from byte " +
                    GroupedNumber(start));
}

}  // namespace debloker
