#!/usr/bin/env bash
# Writes sample input files in the three record formats debloker reads, so that the program can
# be tried before any real data is at hand.
#
#   samples/make-samples.sh [-g MAKE_SAMPLE] [-n RECORDS | -m MEGABYTES] [-d DIR]
#
#   -g MAKE_SAMPLE  the sample generator to use; without it, samples/make_sample.cpp is compiled
#                   into a temporary directory with ${CXX:-c++}
#   -n RECORDS      records in each file (default 120)
#   -m MEGABYTES    instead of -n: make each file about this many MiB (whole blocks for VB)
#   -d DIR          where the files go (default: the current directory)
#
# It writes three files. With the defaults they are byte for byte the samples kept in samples/;
# `samples/make-samples.sh -d samples` writes them again.
#
#   fb80.dat  FB: records of 80 bytes, 10 to a block of 800
#   vb84.dat  VB: records of 84 bytes (RDW included), 12 to a block of 1,012 (BDW included)
#   vl84.dat  VL: one record of 84 bytes (prefix included) a block
#
# The records are lines of text of varied length, padded with blanks to the record length; every
# seventh is short and every thirteenth is all blanks.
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
# where each ends. debloker never reads them: it takes the records at fixed offsets of LRECL bytes
# after the BDW, so it converts VB data whose records all fill the whole LRECL, as these do. A
# last block may hold fewer records; its BDW then gives its shorter length.
#
# VL data has only a 4-byte prefix at the start of every block, and a block is one record: in
# vl84.dat each record is a descriptor word (84) and 80 bytes of data.
#
# Converting the samples:
#
#   debloker fb80.dat fb80.txt 80 800
#   debloker vb84.dat vb84.txt 84 1012 /VB
#   debloker vl84.dat vl84.txt 84 /VL
#
# Each gives one CR LF line per record, without the descriptor words and the trailing blanks;
# with the defaults the three text files are the same.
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
if [ -n "$megabytes" ]; then
  fb_records=$(records_for 80 10 0)
  vb_records=$(records_for 84 12 4)
  vl_records=$(records_for 84 1 0)
fi

"$generator" fb 80 800 "$fb_records" "$dir/fb80.dat"
"$generator" vb 84 1012 "$vb_records" "$dir/vb84.dat"
"$generator" vl 84 84 "$vl_records" "$dir/vl84.dat"
