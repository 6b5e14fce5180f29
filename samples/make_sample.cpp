// Writes sample input files in the three layouts the program reads, of any size.
// samples/make-samples.sh builds it and writes the usual three samples with it.
//
//   make_sample fb LRECL BLKSIZE RECORDS FILE
//   make_sample vb LRECL BLKSIZE RECORDS FILE
//   make_sample vl LRECL BLKSIZE RECORDS FILE
//
// LRECL counts a record's descriptor word, if it has one, and must be above 4. Exit code 2 for
// bad arguments, 1 when FILE cannot be written.
//
// FB: records of LRECL bytes, blank-padded, back to back; BLKSIZE is a multiple of LRECL and the
//     file is just the records (the blocking leaves no trace in the bytes).
// VB: every block starts with a 4-byte block descriptor word (BDW) and holds BLKSIZE \ LRECL
//     records, each of LRECL bytes starting with a 4-byte record descriptor word (RDW):
//
//       +------+------+------------------+------+------------------+-----
//       | BDW  | RDW  | data (LRECL - 4) | RDW  | data (LRECL - 4) | ...
//       +------+------+------------------+------+------------------+-----
//       |<-4 ->|<-------- LRECL -------->|<-------- LRECL -------->|
//       |<------------------ BLKSIZE = 4 + k x LRECL ------------------->|
//
//     A descriptor word is a big-endian 16-bit length that counts itself, then two zero bytes:
//     the BDW holds the block's length, the RDW the record's (LRECL). The last block may hold
//     fewer records; its BDW says so.
// VL: every record of LRECL bytes starts with a 4-byte descriptor word (its length, LRECL), and a
//     block is one record: BLKSIZE must equal LRECL.
//
// The data are lines of text of varied length padded with blanks, so each converts to a line
// without its trailing blanks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

void Descriptor(std::string& out, std::size_t length) {
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>(length & 0xFF);
  out += '\0';
  out += '\0';
}

// The text of record n: a few fields whose length varies from record to record.
std::string RecordText(long n, std::size_t room) {
  static const char* const kNames[] = {"SMITH", "MILLER", "OKONKWO", "GARCIA", "NAKAMURA",
                                       "SCHMIDT", "ROSSI", "KOWALSKI"};
  static const char* const kCities[] = {"BOSTON", "DUBLIN", "LAGOS", "OSAKA", "LYON", "PUNE"};
  char text[160];
  std::snprintf(text, sizeof text, "%08ld %-10s %s %7ld.%02ld", n, kNames[n % 8],
                kCities[(n / 8) % 6], (n * 7919) % 100000, n % 100);
  std::string record(text);
  // Every seventh record is short, every thirteenth blank: trailing blanks vary.
  if (n % 7 == 0) record.resize(9);
  if (n % 13 == 0) record.clear();
  record.resize(room, ' ');
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: make_sample fb|vb|vl LRECL BLKSIZE RECORDS FILE\n");
    return 2;
  }
  const std::string format = argv[1];
  const long lrecl = std::atol(argv[2]);
  const long blksize = std::atol(argv[3]);
  const long records = std::atol(argv[4]);
  const bool vb = format == "vb";
  const bool vl = format == "vl";
  if ((!vb && !vl && format != "fb") || lrecl <= 4 || blksize < lrecl || records < 0) {
    std::fprintf(stderr, "make_sample: bad arguments\n");
    return 2;
  }
  const long perBlock = vb ? (blksize - 4) / lrecl : blksize / lrecl;
  // VL is written with one record a block, the usual form and the only one this writer knows.
  if (perBlock < 1 || (vb && blksize % lrecl != 4) || (!vb && blksize % lrecl != 0) ||
      (vl && blksize != lrecl)) {
    std::fprintf(stderr, "make_sample: BLKSIZE does not fit LRECL for %s\n", argv[1]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[5], "wb");
  if (out == nullptr) {
    std::perror(argv[5]);
    return 1;
  }
  std::string block;
  for (long first = 1; first <= records; first += perBlock) {
    const long count = std::min(perBlock, records - first + 1);
    block.clear();
    if (vb) Descriptor(block, static_cast<std::size_t>(4 + count * lrecl));
    for (long n = first; n < first + count; ++n) {
      if (vb || vl) {
        Descriptor(block, static_cast<std::size_t>(lrecl));
        block += RecordText(n, static_cast<std::size_t>(lrecl - 4));
      } else {
        block += RecordText(n, static_cast<std::size_t>(lrecl));
      }
    }
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
      std::perror(argv[5]);
      return 1;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[5]);
    return 1;
  }
  return 0;
}
