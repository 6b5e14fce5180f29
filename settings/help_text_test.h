// SPDX-License-Identifier: Apache-2.0
// The help text as the program writes it, byte for byte, for the tests of the settings phase and
// of the built program. The version comes from the build, as it does for the program.
#pragma once

#include <string>

#include "platform/version.h"

namespace debloker {

// The whole help text, each line ended by CR LF.
inline const std::string kHelp =
    "debloker " + std::string(kVersion) + ": blocked records to text lines.  Command syntax:\r\n"
    "  DEBLOKER infile outfile lrecl [ blksize ]\r\n"
    "    [ /VL | /VB ] [ /OVERWRITE ] [ /? ]\r\n"
    "where: \r\n"
    "  infile       filespec for input file\r\n"
    "  outfile      filespec for output file\r\n"
    "  lrecl        original record length (incl VL bytes)\r\n"
    "  blksize      original blocksize (incl VB bytes)\r\n"
    "  /VL          the records are variable length (adding 4 bytes per record)\r\n"
    "  /VB          the blocks are variable length (4 bytes/record *and* 4 bytes/blk)\r\n"
    "  /OVERWRITE   wipe out output file if it's already there\r\n"
    "  /? or /HELP or HELP gives you this syntactical help\r\n"
    "\r\n"
    "For example,  DEBLOKER D:\\WUP\\KORVAL.D D:\\KORVAL.D2 110\r\n"
    "  or          C:DEBLOKER QPL352.TXT QPL352.FIX 214 1930 /VB\r\n"
    "  or          DEBLOKER E:\\ZOR884.DUV E:\\ZOR884.NEW 214 /VL\r\n";

}  // namespace debloker
