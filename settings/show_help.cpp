/*
 * Writes the command syntax to the console and then ends the run, so neither function here returns
 * to its caller. The text sits in constant tables whose widths are checked while compiling, which
 * leaves the printing code with no wrapping or cutting to do. ShowHelp does the whole job: credit
 * line, basic page, the further page on request, then closing the files and leaving with an exit
 * code. ShowHelpAfter puts one message line ahead of that and passes on with the reason fixed as a
 * refusal.
 */
#include "settings/show_help.h"

#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/exit_codes.h"
#include "platform/failure.h"
#include "platform/file_table.h"
#include "platform/version.h"

namespace debloker {
namespace {

// The first line of help, the credit line, names the program and its version around these.
constexpr std::string_view kCreditBefore = "debloker ";
// With 9 characters before the version and 49 after it, the version may take up to 22 before the
// check below stops the build. Rewording either part changes that allowance.
constexpr std::string_view kCreditAfter = ": blocked records to text lines.  Command syntax:";
// The credit line must fit one row of the screen, or the help text would start on two rows.
static_assert(kCreditBefore.size() + kVersion.size() + kCreditAfter.size() <= 80);

// The lines after the credit line.

constexpr std::string_view kHelpLines[] = {
    "  DEBLOKER infile outfile lrecl [ blksize ]",
    "    [ /VL | /VB ] [ /OVERWRITE ] [ /? ]",
    "where: ",
    "  infile       filespec for input file",
    "  outfile      filespec for output file",
    "  lrecl        original record length (incl VL bytes)",
    "  blksize      original blocksize (incl VB bytes)",
    "  /VL          the records are variable length (adding 4 bytes per record)",
    "  /VB          the blocks are variable length (4 bytes/record *and* 4 bytes/blk)",
    "  /OVERWRITE   wipe out output file if it's already there",
    "  /? or /HELP or HELP gives you this syntactical help",
    "",
    "For example,  DEBLOKER D:\\WUP\\KORVAL.D D:\\KORVAL.D2 110",
    "  or          C:DEBLOKER QPL352.TXT QPL352.FIX 214 1930 /VB",
    "  or          DEBLOKER E:\\ZOR884.DUV E:\\ZOR884.NEW 214 /VL",
};

// The further page: the switches beyond the six words, which may stand anywhere on the line.
constexpr std::string_view kFurtherLines[] = {
    "Further switches, anywhere on the line (they take none of the six places):",
    "  /RDW         records of any length, each led by its RDW (lrecl optional)",
    "  /RDW /VB     blocks led by BDWs, holding RDW-led records (blksize optional)",
    "  /VBS         as /RDW /VB, with records spanned over segments",
    "  /RDW=form    records led by the data's length: DATA (2 bytes BE, 2 zero), BE4,",
    "               LE4, BE2, DATALE (2 zero, 2 bytes LE);",
    "               /RDW=LE is /RDW little-endian",
    "  /SKIP        go on past bad descriptors (exit code 1 when any was skipped)",
    "  /BINARY      a byte 0x1A is data, not the end of the input",
    "  /PARTIAL     FB, /VB, /VL: the last record may be short, a final 0x1A dropped",
    "  /CP=name     the records are text in that code page (037, 1047, IBM500, ...),",
    "               written as UTF-8; /EBCDIC is /CP=037",
    "  /LF          lines end with LF alone        /KEEP   trailing blanks are kept",
    "  /INFO        tell what the file is and the command that converts it",
    "  -            infile: standard input; outfile: standard output (screen: stderr)",
    "  /RAW         read a file that starts like gzip, bzip2, xz or zstd as it is",
    "  /COPYBOOK=f  each record decoded field by field by the COBOL copybook f: CSV,",
    "               or JSON Lines with /JSON (code page 037 unless /CP= names one)",
    "  /COPYLIB=d:d the folders where COPY finds members, after the copybook's own",
    "  /DBCS=name   PIC G and DISPLAY-1 fields are in that DBCS code page (930, 939,",
    "               1390, 1399, ...); /CP=930 and the like read SO/SI text in PIC X",
    "  /IBM /NATIVE COMP-5, COMP-1, COMP-2 as a mainframe writes them (big-endian,",
    "               hexadecimal) or as an ASCII machine does (little-endian, IEEE)",
    "  /LAYOUT=name each record decoded by that 01, or by an item that REDEFINES one",
    "  /SELECT=fld  each record decoded by the layout that the value of its field fld",
    "  /WHEN=v:name picks: values v,v,... (or an 88's name, or * for any other) pick",
    "               layout name, a /WHEN= each; CSV: a file a layout, OUT-name.CSV",
    "  /SPLITS=n    list n or fewer ranges of the file, each starting where a record",
    "               starts, as START LENGTH lines on standard output (no outfile)",
    "  /RANGE=s,l   convert only the records that start in bytes s to s+l-1",
    "  /HEADER      the CSV header row written, /NOHEADER not (by default only in",
    "               the range from byte 0)",
    "  --help, -h   this help; --version, -V the program's version",
    "Exit codes:    0 done, help, Q or N; 1 /SKIP skipped or records unmatched;",
    "               2 refused or no answer; 141 the reader of standard output went",
    "               away; 255 fatal error",
    "For example,  DEBLOKER VAR.DAT VAR.TXT /RDW /VB /CP=037",
};

// Every line fits one row of the screen: a longer one would wrap and push the page apart.
constexpr bool FitsOneRow(std::span<const std::string_view> lines) {
  for (std::string_view line : lines) {
    // Exactly 80 characters still passes. The size counts bytes, which equals screen columns only
    // while the tables hold plain ASCII; an escaped backslash counts once, as it is printed. An
    // empty line or an empty table passes too.
    if (line.size() > 80) return false;
  }
  return true;
}
// Evaluated by the compiler, so a line that is too long in either table fails the build and never
// reaches a screen. A new table of help lines needs its own term here.
static_assert(FitsOneRow(kHelpLines) && FitsOneRow(kFurtherLines));

}  // namespace

void ShowHelp(Console& console, FileTable& files, bool further, HelpReason why) {
  // Joined from the same three parts, in the same order, that the width check adds up; anything
  // more put into this line would escape that check.
  std::string credit(kCreditBefore);
  credit += kVersion;
  credit += kCreditAfter;
  console.PrintLine(credit);
  for (std::string_view line : kHelpLines) console.PrintLine(line);
  if (further) {
    for (std::string_view line : kFurtherLines) console.PrintLine(line);
  }
  // Has to come before EndRun, since control doesn't come back from there to close anything.
  files.CloseAll();
  // Only kRefused gives a code other than 0: kAsked and kDeclined both end with 0, and so would a
  // reason added later unless it is tested here.
  EndRun(why == HelpReason::kRefused ? kExitRefused : 0);
}

// The caller's line is printed first and so stands above the credit line. Its width is not
// measured here, unlike that of the tables. With `further` false the screen gets 17 lines: this
// one and the sixteen of the basic page.
void ShowHelpAfter(Console& console, FileTable& files, std::string_view line, bool further) {
  console.PrintLine(line);
  // Nothing may follow this call: ShowHelp ends the run, and that is what lets this function be
  // declared as not returning.
  ShowHelp(console, files, further, HelpReason::kRefused);
}

}  // namespace debloker
