// SPDX-License-Identifier: Apache-2.0
// Writes sample input files in the layouts the program reads, of any size.
// samples/make-samples.sh builds it and writes the usual samples with it.
//
//   make_sample [--lines] fb LRECL BLKSIZE RECORDS FILE
//   make_sample [--lines] vb LRECL BLKSIZE RECORDS FILE
//   make_sample [--lines] vl LRECL BLKSIZE RECORDS FILE
//   make_sample [--lines] ebcdic LRECL BLKSIZE RECORDS FILE
//   make_sample [--lines] rdw MIN MAX BYTES FILE
//   make_sample [--lines] rdwvb MIN MAX BYTES FILE [BLKSIZE]
//   make_sample [--lines] vbs MIN MAX BYTES FILE [BLKSIZE]
//   make_sample [--lines] orders RECORDS FILE
//
// LRECL counts a record's descriptor word, if it has one, and must be above 4. Exit code 2 for
// bad arguments, 1 when FILE cannot be written.
//
// With --lines it also writes FILE.lines: the text lines the program must make of FILE, each
// ended by LF instead of CR LF, in UTF-8. A test converts FILE and compares the two.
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
// EBCDIC: as FB, but the text is in code page 037 (IBM037) and padded with its blank, 0x40.
//
// The data are lines of text of varied length padded with blanks, so each converts to a line
// without its trailing blanks.
//
// ORDERS: FB records of 65 bytes in code page 037, laid out by samples/orders.cpy, field by field
//     rather than as text: an order number (zoned), a customer's name (text, some with a comma
//     or a double quote, some with accented letters), a date (zoned), an amount (packed, some
//     negative, some zero), a quantity (big-endian binary, some negative), a discount (zoned
//     with its sign in the zone of the last byte), a table of three item numbers (text, blank
//     where the order has fewer items) and four bytes of filler. Its lines are the CSV rows the
//     program makes of it by that copybook, the header row first.
//
// The last three write records whose lengths truly vary, each record's own RDW giving its length,
// and stop at the first whole record that brings the file to BYTES bytes or more. The records
// hold MIN to MAX bytes of data (RDW not counted): most are short like lines of text, some are of
// exactly MIN or MAX bytes, some all blanks; the text is letters, digits and single blanks, and
// either runs to the record's last byte or is padded with blanks.
//
// RDW:   records back to back, each led by its RDW; MAX at most 32,756.
//
//          +------+----------+------+------------------+------+--
//          | RDW  | data     | RDW  | data             | RDW  | ...
//          | 4+n1 | n1 bytes | 4+n2 | n2 bytes         | 4+n3 |
//          +------+----------+------+------------------+------+--
//
// RDWVB: the same records in blocks of at most BLKSIZE bytes (default 27,998; at most 32,760 and
//        at least MAX + 8), each led by its BDW; a block is closed when the next record does not
//        fit in it, so the records fill each block exactly:
//
//          +------+------+----------+------+------------------+   +------+------+--
//          | BDW  | RDW  | data     | RDW  | data             |   | BDW  | RDW  | ...
//          | 4+.. | 4+n1 | n1 bytes | 4+n2 | n2 bytes         |   | 4+.. | 4+n3 |
//          +------+------+----------+------+------------------+   +------+------+--
//          |<-------------- BDW length <= BLKSIZE ------------>|
//
// VBS:   blocks of BLKSIZE bytes (default 27,998; 9 to 32,760), filled to the brim: a record
//        that does not fit in the rest of a block is cut into segments, the first in that block
//        and the others at the start of the next ones (three or more when the record is longer
//        than the room two blocks leave it). Each segment is led by a segment descriptor, whose
//        length counts the descriptor and the segment's data and whose third byte is its code:
//        0 a whole record, 1 the first segment, 3 a middle one, 2 the last. A block falls short
//        of BLKSIZE only when fewer than 5 bytes are left in it (no room for a segment with data)
//        or at the end of the file. MAX may pass 32,760 (at most 10,000,000): only the segments
//        are bounded.
//
//          +-----+--------+----------+--------+---------+   +-----+--------+---------+--
//          | BDW | 4+n1   | n1 bytes | 4+a    | a bytes |   | BDW | 4+b    | b bytes | ...
//          |     | code 0 |          | code 1 |         |   |     | code 2 |         |
//          +-----+--------+----------+--------+---------+   +-----+--------+---------+--
//                 record 1            record 2 begins               record 2 ends: n2 = a + b
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Descriptor(std::string& out, std::size_t length, unsigned code = 0) {
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>(code);
  out += '\0';
}

// A descriptor written over the four placeholder bytes at `at`, once the length is known.
void PatchDescriptor(std::string& out, std::size_t at, std::size_t length) {
  out[at] = static_cast<char>((length >> 8) & 0xFF);
  out[at + 1] = static_cast<char>(length & 0xFF);
  out[at + 2] = '\0';
  out[at + 3] = '\0';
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

// A file written through a large buffer: the samples for timing runs are hundreds of megabytes,
// and one write call per record or block would cost more than making them.
class Output {
 public:
  bool Open(std::string name) {
    name_ = std::move(name);
    file_ = std::fopen(name_.c_str(), "wb");
    if (file_ == nullptr) {
      std::perror(name_.c_str());
      return false;
    }
    buffer_.reserve(kChunk + kChunk / 8);
    return true;
  }
  bool is_open() const { return file_ != nullptr; }
  bool Put(std::string_view bytes) {
    buffer_.append(bytes);
    written_ += bytes.size();
    return buffer_.size() < kChunk || Flush();
  }
  bool Put(char byte) { return Put(std::string_view(&byte, 1)); }
  // Bytes handed to Put so far.
  std::uint64_t written() const { return written_; }
  bool Close() {
    bool ok = Flush();
    if (std::fclose(file_) != 0 && ok) {
      std::perror(name_.c_str());
      ok = false;
    }
    file_ = nullptr;
    return ok;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{4} << 20;

  bool Flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      std::perror(name_.c_str());
      return false;
    }
    buffer_.clear();
    return true;
  }

  std::string name_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

// The expected line of a record of ASCII text: the record without its trailing blanks, then LF.
// A closed `lines` means none is wanted.
bool PutLine(Output& lines, std::string_view record) {
  if (!lines.is_open()) return true;
  const std::size_t end = record.find_last_not_of(' ');
  return lines.Put(record.substr(0, end == std::string_view::npos ? 0 : end + 1)) &&
         lines.Put('\n');
}

// ---- EBCDIC text

// Code page 037 for the characters the EBCDIC samples use, each checked against iconv's IBM037.
// Letters and digits are added by EbcdicTable.
struct EbcdicChar {
  const char* utf8;
  unsigned char code;
};
constexpr EbcdicChar kIbm037Others[] = {
    {" ", 0x40}, {".", 0x4B}, {",", 0x6B}, {";", 0x5E}, {":", 0x7A}, {"-", 0x60}, {"/", 0x61},
    {"(", 0x4D}, {")", 0x5D}, {"&", 0x50}, {"'", 0x7D}, {"+", 0x4E}, {"*", 0x5C}, {"%", 0x6C},
    {"#", 0x7B}, {"@", 0x7C}, {"!", 0x5A}, {"?", 0x6F}, {"=", 0x7E}, {"$", 0x5B}, {"é", 0x51},
    {"è", 0x54}, {"à", 0x44}, {"ç", 0x48}, {"ü", 0xDC}, {"ö", 0xCC}, {"ä", 0x43}, {"ß", 0x59},
    {"ñ", 0x49}, {"É", 0x71}, {"Ü", 0xFC}, {"Ö", 0xEC}, {"Ä", 0x63}, {"£", 0xB1},
    {"\"", 0x7F},
};
constexpr char kEbcdicBlank = 0x40;

// Both ways between the characters above and their bytes.
struct EbcdicTable {
  std::array<std::string, 256> toUtf8;  // empty for bytes the samples never use
  std::array<char, 128> fromAscii{};    // 0 for characters the samples never use
  std::vector<std::pair<std::string, char>> fromOthers;

  EbcdicTable() {
    auto add = [this](const std::string& utf8, unsigned code) {
      toUtf8[code] = utf8;
      if (utf8.size() == 1) {
        fromAscii[static_cast<unsigned char>(utf8[0])] = static_cast<char>(code);
      } else {
        fromOthers.emplace_back(utf8, static_cast<char>(code));
      }
    };
    // The letters come in three runs each, with gaps between them.
    const char* const kUpper[] = {"ABCDEFGHI", "JKLMNOPQR", "STUVWXYZ"};
    const char* const kLower[] = {"abcdefghi", "jklmnopqr", "stuvwxyz"};
    const unsigned kUpperStart[] = {0xC1, 0xD1, 0xE2};
    const unsigned kLowerStart[] = {0x81, 0x91, 0xA2};
    for (int run = 0; run < 3; ++run) {
      for (unsigned i = 0; kUpper[run][i] != '\0'; ++i) {
        add(std::string(1, kUpper[run][i]), kUpperStart[run] + i);
        add(std::string(1, kLower[run][i]), kLowerStart[run] + i);
      }
    }
    for (unsigned d = 0; d < 10; ++d) add(std::string(1, static_cast<char>('0' + d)), 0xF0 + d);
    for (const EbcdicChar& c : kIbm037Others) add(c.utf8, c.code);
  }

  // UTF-8 text of the characters above in EBCDIC. The texts are the program's own, so a
  // character outside the table is a slip in them; it becomes a question mark.
  std::string Encode(std::string_view text) const {
    std::string out;
    while (!text.empty()) {
      const auto first = static_cast<unsigned char>(text[0]);
      char code = 0x6F;
      std::size_t length = 1;
      if (first < 0x80) {
        if (fromAscii[first] != 0) code = fromAscii[first];
      } else {
        length = (first & 0xE0) == 0xC0 ? 2 : 1;
        const std::string_view character = text.substr(0, length);
        for (const auto& [utf8, byte] : fromOthers) {
          if (utf8 == character) {
            code = byte;
            break;
          }
        }
      }
      out += code;
      text.remove_prefix(std::min(length, text.size()));
    }
    return out;
  }
};

const EbcdicTable& Ebcdic() {
  static const EbcdicTable table;
  return table;
}

void PadEbcdic(std::string& out, std::size_t width) {
  if (out.size() < width) out.append(width - out.size(), kEbcdicBlank);
}

// The EBCDIC text of record n: fields like RecordText's, in mixed case with accented letters and
// punctuation, and the same rules for short and blank records.
std::string EbcdicRecordText(long n, std::size_t room) {
  static const char* const kNames[] = {"Smith", "Müller", "Peña", "Garçon", "Nakamura",
                                       "Schröder", "Rossi", "Lefèvre"};
  static const char* const kCities[] = {"Boston", "Zürich", "Lagos", "Osaka", "Lyon", "Köln"};
  static const char* const kRemarks[] = {"paid 12% (net)", "O'Brien & Co.", "ref: A-7/3",
                                         "due?",           "ok!",           "total = 1,250",
                                         "#42 @ $3",       "Straße 5; £9",  "ÄÖÜ+É*à"};
  struct Words {
    std::vector<std::string> names, cities, remarks;
  };
  static const Words words = [] {
    Words w;
    for (const char* s : kNames) w.names.push_back(Ebcdic().Encode(s));
    for (const char* s : kCities) w.cities.push_back(Ebcdic().Encode(s));
    for (const char* s : kRemarks) w.remarks.push_back(Ebcdic().Encode(s));
    return w;
  }();
  char number[48];
  std::snprintf(number, sizeof number, "%08ld ", n);
  std::string record = Ebcdic().Encode(number);
  std::size_t start = record.size();
  record += words.names[static_cast<std::size_t>(n % 8)];
  PadEbcdic(record, start + 11);
  start = record.size();
  record += words.cities[static_cast<std::size_t>((n / 8) % 6)];
  PadEbcdic(record, start + 7);
  std::snprintf(number, sizeof number, " %7ld.%02ld ", (n * 7919) % 100000, n % 100);
  record += Ebcdic().Encode(number);
  record += words.remarks[static_cast<std::size_t>((n / 3) % 9)];
  if (n % 7 == 0) record.resize(9);
  if (n % 13 == 0) record.clear();
  record.resize(room, kEbcdicBlank);
  return record;
}

// The expected line of an EBCDIC record: without its trailing EBCDIC blanks, in UTF-8, then LF.
bool PutEbcdicLine(Output& lines, std::string_view record) {
  if (!lines.is_open()) return true;
  const std::size_t end = record.find_last_not_of(kEbcdicBlank);
  std::string line;
  if (end != std::string_view::npos) {
    for (const char byte : record.substr(0, end + 1)) {
      line += Ebcdic().toUtf8[static_cast<unsigned char>(byte)];
    }
  }
  line += '\n';
  return lines.Put(line);
}

// ---- Orders: records laid out by samples/orders.cpy

constexpr std::size_t kOrderLength = 65;

// The values of order n, as the copybook's fields hold them.
struct Order {
  long number = 0;       // ORDER-NO PIC 9(6)
  std::string customer;  // CUSTOMER PIC X(20), UTF-8
  long date = 0;         // ORDER-DATE PIC 9(8), YYYYMMDD
  long long cents = 0;   // AMOUNT PIC S9(7)V99 COMP-3
  long quantity = 0;     // QTY PIC S9(4) COMP
  long discount = 0;     // DISCOUNT PIC SV99, in hundredths
  std::string skus[3];   // SKU PIC X(6) OCCURS 3 TIMES, empty where there is no item
};

Order OrderOf(long n) {
  static const char* const kCustomers[] = {
      "Müller, Hans",     "Peña & Hijos",      "Café \"Le Zinc\"",     "O'Brien Ltd.",
      "Schröder GmbH",    "Nakamura Trading",  "Lefèvre, Garçon & Co", "Zürich Supplies AG",
      "Rossi \"Il Forno\"", "Smith & Sons",    "Ängström Optik",       "Brown, Jones; Co."};
  Order order;
  order.number = n % 1000000;
  order.customer = kCustomers[n % 12];
  order.date = (2024 + (n - 1) / 40 % 3) * 10000 + (1 + n * 5 % 12) * 100 + 1 + n * 11 % 28;
  if (n % 11 != 0) {
    order.cents = n * 48271 % 10000000;
    if (n % 10 == 7) order.cents += n % 97 * 1000000;
    if (n % 9 == 4) order.cents = -order.cents;
  }
  order.quantity = n % 17 == 0 ? 0 : n % 8 == 5 ? -(n % 20 + 1) : n * 37 % 500 + 1;
  order.discount = n * 7 % 30;
  if (n % 13 == 6) order.discount = -order.discount;
  const long items = 1 + n % 3;
  for (long i = 0; i < items; ++i) {
    char sku[8];
    std::snprintf(sku, sizeof sku, "%c%c-%03ld", static_cast<char>('A' + (n + i) % 26),
                  static_cast<char>('A' + (n * 7 + i * 3) % 26), (n * 13 + i * 101) % 1000);
    order.skus[i] = sku;
  }
  return order;
}

// Zoned decimal digits of `value`, `width` of them, in EBCDIC (F0-F9); with a sign, the last
// byte's zone is C or D.
std::string EbcdicZoned(long long value, std::size_t width, bool withSign) {
  const bool negative = value < 0;
  unsigned long long magnitude = negative ? -static_cast<unsigned long long>(value) : value;
  std::string out(width, '\0');
  for (std::size_t i = width; i-- > 0;) {
    out[i] = static_cast<char>(0xF0 | magnitude % 10);
    magnitude /= 10;
  }
  if (withSign) {
    out[width - 1] = static_cast<char>((negative ? 0xD0 : 0xC0) | (out[width - 1] & 0x0F));
  }
  return out;
}

// Packed decimal of `digits` digits (an odd number), the sign C or D in the last nibble.
std::string Packed(long long value, std::size_t digits) {
  const bool negative = value < 0;
  unsigned long long magnitude = negative ? -static_cast<unsigned long long>(value) : value;
  std::string out((digits + 1) / 2, '\0');
  unsigned nibbles = negative ? 0x0D : 0x0C;
  std::size_t at = out.size();
  bool low = true;  // the sign took the low nibble of the last byte
  for (std::size_t i = 0; i < digits; ++i) {
    const unsigned digit = static_cast<unsigned>(magnitude % 10);
    magnitude /= 10;
    if (low) {
      nibbles |= digit << 4;
      out[--at] = static_cast<char>(nibbles);
      nibbles = 0;
    } else {
      nibbles = digit;
    }
    low = !low;
  }
  return out;
}

// The 65 bytes of order n.
std::string OrderRecord(const Order& order) {
  std::string record = EbcdicZoned(order.number, 6, false);
  std::string customer = Ebcdic().Encode(order.customer);
  PadEbcdic(customer, 20);
  record += customer;
  record += EbcdicZoned(order.date, 8, false);
  record += Packed(order.cents, 9);
  const auto quantity = static_cast<std::uint16_t>(order.quantity);
  record += static_cast<char>(quantity >> 8);
  record += static_cast<char>(quantity & 0xFF);
  record += EbcdicZoned(order.discount, 2, true);
  for (const std::string& sku : order.skus) {
    std::string text = Ebcdic().Encode(sku);
    PadEbcdic(text, 6);
    record += text;
  }
  PadEbcdic(record, kOrderLength);
  return record;
}

// A CSV cell of UTF-8 text: quoted when it holds a comma, a double quote, CR or LF, its quotes
// doubled.
std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string cell = "\"";
  for (const char c : text) {
    if (c == '"') cell += '"';
    cell += c;
  }
  return cell + '"';
}

// Hundredths as the program writes a number of scale 2: a minus sign only when negative, no
// leading zeros but the one before the point.
std::string Hundredths(long long value) {
  char text[32];
  const unsigned long long magnitude =
      value < 0 ? -static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::snprintf(text, sizeof text, "%s%llu.%02llu", value < 0 ? "-" : "", magnitude / 100,
                magnitude % 100);
  return text;
}

// The CSV row of order n, LF-ended.
std::string OrderRow(const Order& order) {
  std::string row = std::to_string(order.number) + ',' + CsvCell(order.customer) + ',' +
                    std::to_string(order.date) + ',' + Hundredths(order.cents) + ',' +
                    std::to_string(order.quantity) + ',' + Hundredths(order.discount);
  for (const std::string& sku : order.skus) row += ',' + CsvCell(sku);
  return row + '\n';
}

int WriteOrders(long records, Output& out, Output& lines) {
  if (lines.is_open() &&
      !lines.Put("ORDER-NO,CUSTOMER,ORDER-DATE,AMOUNT,QTY,DISCOUNT,SKU_1,SKU_2,SKU_3\n")) {
    return 1;
  }
  for (long n = 1; n <= records; ++n) {
    const Order order = OrderOf(n);
    if (!out.Put(OrderRecord(order))) return 1;
    if (lines.is_open() && !lines.Put(OrderRow(order))) return 1;
  }
  return 0;
}

// ---- Records of truly variable length

// A fixed sequence of pseudo-random numbers, the same on every machine.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // A number from low to high, both included (high - low below 2^31).
  long Between(long low, long high) {
    return low + static_cast<long>(Next() % static_cast<std::uint32_t>(high - low + 1));
  }

 private:
  std::uint64_t state_;
};

// Words and numbers separated by single blanks, from which the records take their text: cutting
// a record's text out of a ready string is what lets the generator keep up with the disk.
constexpr std::size_t kTapeSlack = 4096;
std::string TextTape(std::size_t longest) {
  static const char* const kWords[] = {"INVOICE", "paid",  "ACCOUNT", "7300",  "due",    "REF",
                                       "X9",      "open",  "BALANCE", "2024",  "Total",  "net",
                                       "Q3",      "stock", "ORDER",   "00417", "shipped", "K2"};
  constexpr std::uint32_t kCount = sizeof kWords / sizeof kWords[0];
  Lcg lcg(20240917);
  std::string tape;
  tape.reserve(longest + kTapeSlack + 16);
  while (tape.size() < longest + kTapeSlack) {
    tape += kWords[lcg.Next() % kCount];
    tape += ' ';
  }
  return tape;
}

// The data of variable record n, from `min` to `max` bytes: one in sixteen of exactly `min`
// bytes, one of exactly `max`, one from anywhere in between, one all blanks; the others are of
// `min` to `min` + 100 bytes, like lines of text. Even-numbered records are padded with blanks
// after their text, odd-numbered ones have text to their last byte (a blank that would fall
// there becomes a Z).
void VariableRecord(Lcg& lcg, long n, long min, long max, const std::string& tape,
                    std::string& data) {
  const std::uint32_t kind = lcg.Next() % 16;
  const long shortMax = std::min(max, min + 100);
  long length = 0;
  switch (kind) {
    case 0:
      length = min;
      break;
    case 1:
      length = max;
      break;
    case 2:
      length = lcg.Between(min, max);
      break;
    default:
      length = lcg.Between(min, shortMax);
      break;
  }
  long text = length;
  if (kind == 3) {
    text = 0;
  } else if (n % 2 == 0) {
    text = lcg.Between(0, length);
  }
  data.assign(static_cast<std::size_t>(length), ' ');
  char number[32];
  const int numberLength = std::snprintf(number, sizeof number, "%08ld ", n);
  const auto head = static_cast<std::size_t>(std::min<long>(text, numberLength));
  std::memcpy(data.data(), number, head);
  // From the start of a word in the first kTapeSlack bytes, which every tape has.
  std::size_t from = lcg.Next() % kTapeSlack;
  while (from > 0 && tape[from - 1] != ' ') --from;
  std::memcpy(data.data() + head, tape.data() + from, static_cast<std::size_t>(text) - head);
  if (n % 2 == 1 && text > 0 && data[static_cast<std::size_t>(text - 1)] == ' ') {
    data[static_cast<std::size_t>(text - 1)] = 'Z';
  }
}

// ---- Argument checks

bool WholeNumber(const char* text, long long& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return *end == '\0' && errno == 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_sample [--lines] fb|vb|vl|rdw|rdwvb|vbs|ebcdic|orders ARGUMENTS FILE\n"
               "       make_sample [--lines] fb|vb|vl|ebcdic LRECL BLKSIZE RECORDS FILE\n"
               "       make_sample [--lines] rdw MIN MAX BYTES FILE\n"
               "       make_sample [--lines] rdwvb|vbs MIN MAX BYTES FILE [BLKSIZE]\n"
               "       make_sample [--lines] orders RECORDS FILE\n");
  return 2;
}

int BadArguments(const char* why) {
  std::fprintf(stderr, "make_sample: %s\n", why);
  return 2;
}

// ---- The writers

// The records a block of a fixed layout holds, or 0 when BLKSIZE does not fit LRECL.
long PerBlock(const std::string& format, long lrecl, long blksize) {
  const bool vb = format == "vb";
  const bool vl = format == "vl";
  const long perBlock = vb ? (blksize - 4) / lrecl : blksize / lrecl;
  // VL is written with one record a block, the usual form and the only one this writer knows.
  if (perBlock < 1 || (vb && blksize % lrecl != 4) || (!vb && blksize % lrecl != 0) ||
      (vl && blksize != lrecl)) {
    return 0;
  }
  return perBlock;
}

int WriteFixed(const std::string& format, long lrecl, long perBlock, long records, Output& out,
               Output& lines) {
  const bool vb = format == "vb";
  const bool vl = format == "vl";
  const bool ebcdic = format == "ebcdic";
  std::string block;
  for (long first = 1; first <= records; first += perBlock) {
    const long count = std::min(perBlock, records - first + 1);
    block.clear();
    if (vb) Descriptor(block, static_cast<std::size_t>(4 + count * lrecl));
    for (long n = first; n < first + count; ++n) {
      bool ok = true;
      if (vb || vl) {
        Descriptor(block, static_cast<std::size_t>(lrecl));
        const std::string text = RecordText(n, static_cast<std::size_t>(lrecl - 4));
        block += text;
        ok = PutLine(lines, text);
      } else if (ebcdic) {
        const std::string text = EbcdicRecordText(n, static_cast<std::size_t>(lrecl));
        block += text;
        ok = PutEbcdicLine(lines, text);
      } else {
        const std::string text = RecordText(n, static_cast<std::size_t>(lrecl));
        block += text;
        ok = PutLine(lines, text);
      }
      if (!ok) return 1;
    }
    if (!out.Put(block)) return 1;
  }
  return 0;
}

enum class Variable { kRecords, kBlocks, kSpanned };

int WriteVariable(Variable layout, long min, long max, std::uint64_t bytes, long blksize,
                  Output& out, Output& lines) {
  const std::string tape = TextTape(static_cast<std::size_t>(max));
  Lcg lcg(1961);
  std::string data;
  std::string block;  // the open block, its BDW's four bytes first
  auto startBlock = [&block] {
    block.assign(4, '\0');
  };
  auto closeBlock = [&block, &out, &startBlock] {
    if (block.size() > 4) {
      PatchDescriptor(block, 0, block.size());
      if (!out.Put(block)) return false;
    }
    startBlock();
    return true;
  };
  startBlock();
  // The open block counts towards the file's size once it holds a record.
  for (long n = 1; out.written() + (block.size() > 4 ? block.size() : 0) < bytes; ++n) {
    VariableRecord(lcg, n, min, max, tape, data);
    const std::size_t length = data.size();
    switch (layout) {
      case Variable::kRecords: {
        std::string rdw;
        Descriptor(rdw, 4 + length);
        if (!out.Put(rdw) || !out.Put(data)) return 1;
        break;
      }
      case Variable::kBlocks:
        if (block.size() + 4 + length > static_cast<std::size_t>(blksize) && !closeBlock()) {
          return 1;
        }
        Descriptor(block, 4 + length);
        block += data;
        break;
      case Variable::kSpanned: {
        std::size_t done = 0;
        bool begun = false;
        for (;;) {
          const std::size_t room = static_cast<std::size_t>(blksize) - block.size();
          const std::size_t rest = length - done;
          if (4 + rest <= room) {
            Descriptor(block, 4 + rest, begun ? 2 : 0);
            block.append(data, done, rest);
            break;
          }
          // Fewer than 5 bytes left: no room for a segment that carries any data.
          if (room >= 5) {
            Descriptor(block, room, begun ? 3 : 1);
            block.append(data, done, room - 4);
            done += room - 4;
            begun = true;
          }
          if (!closeBlock()) return 1;
        }
        break;
      }
    }
    if (!PutLine(lines, data)) return 1;
  }
  if (layout != Variable::kRecords && !closeBlock()) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool withLines = !args.empty() && args[0] == "--lines";
  if (withLines) args.erase(args.begin());
  if (args.empty()) return Usage();
  const std::string format = args[0];
  if (format == "orders") {
    long long records = 0;
    if (args.size() != 3) return Usage();
    if (!WholeNumber(args[1].c_str(), records) || records > 100000000) {
      return BadArguments("bad arguments");
    }
    Output out;
    Output lines;
    if (!out.Open(args[2]) || (withLines && !lines.Open(args[2] + ".lines"))) return 1;
    int status = WriteOrders(static_cast<long>(records), out, lines);
    if (!out.Close()) status = std::max(status, 1);
    if (lines.is_open() && !lines.Close()) status = std::max(status, 1);
    return status;
  }
  const bool fixed = format == "fb" || format == "vb" || format == "vl" || format == "ebcdic";
  const bool variable = format == "rdw" || format == "rdwvb" || format == "vbs";
  const bool blocked = format == "rdwvb" || format == "vbs";
  if ((!fixed && !variable) || args.size() < 5 || args.size() > (blocked ? 6u : 5u)) {
    return Usage();
  }
  long long numbers[4] = {0, 0, 0, 27998};
  for (std::size_t i = 0; i < args.size() - 1; ++i) {
    if (i == 3) continue;  // FILE
    if (!WholeNumber(args[i + 1].c_str(), numbers[i < 3 ? i : 3])) {
      return BadArguments("bad arguments");
    }
  }
  const std::string& file = args[4];

  int status = 0;
  Output out;
  Output lines;
  if (fixed) {
    const long long lrecl = numbers[0];
    const long long blksize = numbers[1];
    const long long records = numbers[2];
    if (lrecl <= 4 || blksize < lrecl || lrecl > 1000000 || blksize > 100000000) {
      return BadArguments("bad arguments");
    }
    const long perBlock = PerBlock(format, static_cast<long>(lrecl), static_cast<long>(blksize));
    if (perBlock == 0) {
      std::fprintf(stderr, "make_sample: BLKSIZE does not fit LRECL for %s\n", format.c_str());
      return 2;
    }
    if (!out.Open(file) || (withLines && !lines.Open(file + ".lines"))) return 1;
    status = WriteFixed(format, static_cast<long>(lrecl), perBlock, static_cast<long>(records),
                        out, lines);
  } else {
    const long long min = numbers[0];
    const long long max = numbers[1];
    const long long bytes = numbers[2];
    const long long blksize = numbers[3];
    const Variable layout = format == "rdw"     ? Variable::kRecords
                            : format == "rdwvb" ? Variable::kBlocks
                                                : Variable::kSpanned;
    if (min > max) return BadArguments("MIN is above MAX");
    if (layout != Variable::kSpanned && max > 32756) {
      return BadArguments("MAX is above 32,756: an RDW holds at most 32,760");
    }
    if (layout == Variable::kSpanned && max > 10000000) {
      return BadArguments("MAX is above 10,000,000");
    }
    if (blocked && blksize > 32760) return BadArguments("BLKSIZE is above 32,760");
    if (layout == Variable::kBlocks && blksize < max + 8) {
      return BadArguments("BLKSIZE is below MAX + 8: the longest record must fit in a block");
    }
    if (layout == Variable::kSpanned && blksize < 9) return BadArguments("BLKSIZE is below 9");
    if (!out.Open(file) || (withLines && !lines.Open(file + ".lines"))) return 1;
    status = WriteVariable(layout, static_cast<long>(min), static_cast<long>(max),
                           static_cast<std::uint64_t>(bytes), static_cast<long>(blksize), out,
                           lines);
  }
  if (!out.Close()) status = std::max(status, 1);
  if (lines.is_open() && !lines.Close()) status = std::max(status, 1);
  return status;
}
