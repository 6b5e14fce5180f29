#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes sample input files in the record formats debloker reads, so that the program can be
# tried before any real data is at hand.
#
#   samples/make-samples.sh [-g MAKE_SAMPLE] [-n RECORDS | -m MEGABYTES] [-d DIR]
#
#   -g MAKE_SAMPLE  the sample generator to use; without it, samples/make_sample.cpp is compiled
#                   into a temporary directory with ${CXX:-c++}
#   -n RECORDS      records in each file (default 120; about as many in the files of truly
#                   variable records, whose size the generator is given instead)
#   -m MEGABYTES    instead of -n: make each file about this many MiB (whole blocks for VB)
#   -d DIR          where the files go (default: the current directory)
#
# It writes eight files. With the defaults they are byte for byte the samples kept in samples/;
# `samples/make-samples.sh -d samples` writes them again.
#
#   fb80.dat      FB: records of 80 bytes, 10 to a block of 800
#   vb84.dat      VB: records of 84 bytes (RDW included), 12 to a block of 1,012 (BDW included)
#   vl84.dat      VL: one record of 84 bytes (prefix included) a block
#   rdw.dat       records of 0 to 200 bytes of data, each led by its RDW, no blocks
#   rdwvb.dat     the same kind of records in blocks of at most 1,000 bytes, each led by its BDW
#   vbs.dat       records of 0 to 2,100 bytes of data in blocks of 1,000 bytes, spanned
#   ebcdic80.dat  FB: records of 80 bytes of text in EBCDIC (code page 037), 10 to a block of 800
#   orders.dat    FB: records of 65 bytes in EBCDIC laid out by the copybook orders.cpy, with
#                 packed, binary and zoned numbers among the text
#
# The records of the first three are lines of text of varied length, padded with blanks to the
# record length; every seventh is short and every thirteenth is all blanks. ebcdic80.dat follows
# the same rules, in mixed case with accented letters and punctuation. The records of rdw.dat,
# rdwvb.dat and vbs.dat truly vary in length: most are short like lines of text, some are empty,
# some all blanks, some of the longest length; some are padded with blanks, some have text to
# their last byte.
#
# How variable-blocked (VB) data is laid out. Every block starts with a 4-byte block descriptor
# word (BDW) and every record in it with a 4-byte record descriptor word (RDW). Each word is a
# big-endian 16-bit length that counts the word itself, then two zero bytes: the BDW holds the
# length of its block, the RDW that of its record. A block of vb84.dat:
#
#   +------+------+-----------+------+-----------+-- ... --+------+-----------+
#   | BDW  | RDW  | 80 bytes  | RDW  | 80 bytes  |         | RDW  | 80 bytes  |
#   | 1012 | 84   | of data   | 84   | of data   |         | 84   | of data   |
#   +------+------+-----------+------+-----------+-- ... --+------+-----------+
#   |<- 4->|<---- record 1 -->|<---- record 2 -->|         |<--- record 12 -->|
#   |<------------------ BLKSIZE = 12 x 84 + 4 = 1,012 bytes ---------------->|
#
# On a mainframe the records of a VB data set may vary in length, and the descriptor words say
# where each ends. With an LRECL and /VB, debloker does not read the RDWs: it takes the records at
# fixed offsets of LRECL bytes after the BDW, so it converts VB data whose records all fill the
# whole LRECL, as these do. A last block may hold fewer records; its BDW then gives its shorter
# length.
#
# VL data has only a 4-byte prefix at the start of every block, and a block is one record: in
# vl84.dat each record is a descriptor word (84) and 80 bytes of data.
#
# Records of truly variable length are read by their descriptor words (/RDW, /VBS), and then
# LRECL and BLKSIZE may be left out. In rdw.dat every record is led by its RDW, which gives its
# length (4 + the bytes of data), and nothing else comes between them. Its first records, and
# its fourteenth, an empty one (each word as its length, then its zero bytes):
#
#   +------+----------+------+----------+------+----------+-- ... --+------+------+--
#   | RDW  | 56 bytes | RDW  | 72 bytes | RDW  | 22 bytes |         | RDW  | RDW  | ...
#   | 60 0 | of data  | 76 0 | of data  | 26 0 | of data  |         | 4 0  | 32 0 |
#   +------+----------+------+----------+------+----------+-- ... --+------+------+--
#   |<-- record 1 --->|<-- record 2 --->|<-- record 3 --->|         |<-14->|<- 15 ...
#
# In rdwvb.dat the same records come in blocks, each led by its BDW (4 + the lengths of its
# records); a block ends where the next record would not fit in 1,000 bytes, and its records fill
# it exactly. Its first block holds 17 records, as the 18th (204 bytes) would take it past 1,000:
#
#   +-------+------+----------+------+---------+- ... -+------+----------+  +-------+-------+--
#   | BDW   | RDW  | 56 bytes | RDW  | 72 bytes|       | RDW  | 78 bytes |  | BDW   | RDW   | ...
#   | 938 0 | 60 0 | of data  | 76 0 | of data |       | 82 0 | of data  |  | 961 0 | 204 0 |
#   +-------+------+----------+------+---------+- ... -+------+----------+  +-------+-------+--
#   |<------------------------ 938 bytes <= 1,000 ---------------------->|
#
# In vbs.dat every block is filled to its 1,000 bytes: a record that does not fit in the rest of a
# block is cut into segments, the first at the end of that block, the others at the start of the
# next blocks: three or more when the record is longer than the room two blocks leave it. Each
# segment is led by a segment descriptor: its length (4 + the segment's bytes of data), then a
# code byte, then a zero byte. Code 0 is a whole record, 1 the first segment, 3 a middle one, 2
# the last. Its first three blocks, where record 13 has 338 + 992 + 28 = 1,358 bytes in three
# segments:
#
#   +--------+--------+----------+-- ... --+---------+-----------+
#   | BDW    | 60 0 0 | 56 bytes |         | 342 1 0 | 338 bytes |   12 whole records, then
#   | 1000 0 | whole  |          |         | first   | of rec 13 |   the first segment of 13
#   +--------+--------+----------+-- ... --+---------+-----------+
#   +--------+---------+-----------------------------------------+
#   | BDW    | 996 3 0 | 992 bytes of record 13                  |   a middle segment fills
#   | 1000 0 | middle  |                                         |   the whole block
#   +--------+---------+-----------------------------------------+
#   +--------+--------+----------+-------+--------+----------+--
#   | BDW    | 32 2 0 | 28 bytes | 4 0 0 | 32 0 0 | 28 bytes | ...   the last segment of 13,
#   | 1000 0 | last   | of 13    | whole | whole  |          |       then record 14 (empty), ...
#   +--------+--------+----------+-------+--------+----------+--
#
# A block falls short of 1,000 bytes only when fewer than 5 are left at its end (no room for a
# segment with data), or at the end of the file.
#
# ebcdic80.dat is FB like fb80.dat, but its text is in code page 037 and padded with the EBCDIC
# blank, 0x40; /CP=037 writes it as UTF-8.
#
# orders.dat is FB too, but its records are not text: each is an order of 65 bytes laid out by
# the copybook samples/orders.cpy, field by field. Its bytes, for the first order:
#
#   ORDER-NO    PIC 9(6)               F0 F0 F0 F0 F0 F1       zoned: 1
#   CUSTOMER    PIC X(20)              D7 85 49 81 40 50 ...   text: Peña & Hijos, blank-padded
#   ORDER-DATE  PIC 9(8)               F2 F0 F2 F4 F0 F6 F1 F2 zoned: 20240612
#   AMOUNT      PIC S9(7)V99 COMP-3    00 00 48 27 1C          packed, sign C: 482.71
#   QTY         PIC S9(4) COMP         00 26                   binary, big-endian: 38
#   DISCOUNT    PIC SV99               F0 C7                   zoned, sign zone C: 0.07
#   SKU         PIC X(6) OCCURS 3      C2 C8 60 F0 F1 F3 ...   BH-013, CK-114, blanks
#   FILLER      PIC X(4)               40 40 40 40             left out
#
# A negative amount ends in the sign nibble D (-1930.84 is 00 01 93 08 4D), a negative quantity is
# its two's complement (-6 is FF FA), a negative discount has the zone D in its last byte (-0.12
# is F1 D2).
#
# Some customers' names hold a comma or a double quote, which the CSV quotes; some amounts are
# zero or negative, some quantities negative (returns), some discounts negative; an order has one
# to three items, and the table's unused places are blank. /COPYBOOK=orders.cpy decodes it into
# CSV, with /JSON into JSON Lines; with --lines the generator writes the CSV rows it must give.
#
# Converting the samples:
#
#   debloker fb80.dat fb80.txt 80 800
#   debloker vb84.dat vb84.txt 84 1012 /VB
#   debloker vl84.dat vl84.txt 84 /VL
#   debloker rdw.dat rdw.txt /RDW
#   debloker rdwvb.dat rdwvb.txt /RDW /VB
#   debloker vbs.dat vbs.txt /VBS
#   debloker ebcdic80.dat ebcdic80.txt 80 /CP=037
#   debloker orders.dat orders.csv /COPYBOOK=orders.cpy
#
# Each of the first seven gives one CR LF line per record, without the descriptor words and the
# trailing blanks; with the defaults the first three text files are the same. orders.csv is a
# header row of the field names, then one CR LF row per order. The generator's --lines option
# writes, beside a file, the lines it must give (LF-ended): make_sample --lines ... FILE writes
# FILE.lines.
set -euo pipefail

usage() {
  echo "usage: make-samples.sh [-g MAKE_SAMPLE] [-n RECORDS | -m MEGABYTES] [-d DIR]" >&2
  exit 2
}

generator=""
records=120
megabytes=""
dir=.
while getopts "g:n:m:d:" option; do
  case $option in
    g) generator=$OPTARG ;;
    n) records=$OPTARG ;;
    m) megabytes=$OPTARG ;;
    d) dir=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || usage
whole_number() { [[ $1 =~ ^[0-9]+$ ]]; }
whole_number "$records" || usage
[ -z "$megabytes" ] || whole_number "$megabytes" || usage
[ -d "$dir" ] || { echo "make-samples.sh: no directory $dir" >&2; exit 1; }

if [ -z "$generator" ]; then
  source_file=$(dirname "${BASH_SOURCE[0]}")/make_sample.cpp
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "${CXX:-c++}" -std=c++20 -O2 -o "$work/make_sample" "$source_file"
  generator=$work/make_sample
fi

# The record count for a file of about the given size, for records of the given length with the
# given number of them a block and the given bytes of overhead a block.
records_for() {
  local lrecl=$1 per_block=$2 overhead=$3
  local bytes=$((megabytes * 1024 * 1024))
  echo $(((bytes / (per_block * lrecl + overhead)) * per_block))
}

fb_records=$records
vb_records=$records
vl_records=$records
eb_records=$records
orders_records=$records
# The files of truly variable records are given a size: about 72 bytes a record of 0 to 200
# bytes of data, about 333 a record of 0 to 2,100 in spanned blocks.
rdw_bytes=$((records * 72))
vbs_bytes=$((records * 333))
if [ -n "$megabytes" ]; then
  fb_records=$(records_for 80 10 0)
  vb_records=$(records_for 84 12 4)
  vl_records=$(records_for 84 1 0)
  eb_records=$(records_for 80 10 0)
  orders_records=$(records_for 65 1 0)
  rdw_bytes=$((megabytes * 1024 * 1024))
  vbs_bytes=$rdw_bytes
fi

"$generator" fb 80 800 "$fb_records" "$dir/fb80.dat"
"$generator" vb 84 1012 "$vb_records" "$dir/vb84.dat"
"$generator" vl 84 84 "$vl_records" "$dir/vl84.dat"
"$generator" rdw 0 200 "$rdw_bytes" "$dir/rdw.dat"
"$generator" rdwvb 0 200 "$rdw_bytes" "$dir/rdwvb.dat" 1000
"$generator" vbs 0 2100 "$vbs_bytes" "$dir/vbs.dat" 1000
"$generator" ebcdic 80 800 "$eb_records" "$dir/ebcdic80.dat"
"$generator" orders "$orders_records" "$dir/orders.dat"
