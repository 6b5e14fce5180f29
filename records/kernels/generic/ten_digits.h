// SPDX-License-Identifier: Apache-2.0
// Binary values below 10^10, one in each 64-bit lane of a vector, split into their ten decimal
// digits at once, written once for every vector level: a level gives the vector's operations as
// a struct V (the vector type Vec, and Set64, Set16, Multiply32 of the low dwords, Sub64, Sub16,
// Or, MulHigh16, MulLow16 unsigned, and the shifts of 64-bit and 16-bit lanes by a constant), and
// puts the digits where its own way of writing them wants them. Included by a level's field loop
// inside its target region, like number_lanes.h, and compiled into the level's own namespace.
//
// Not guarded: each level's file includes it once.

namespace debloker::kernels::DEBLOKER_KERNEL_LEVEL {

// Each 64-bit lane's value as three words (its two top digits, the next four, the last four),
// each word split into its hundreds and the rest below them: the ten digits as pairs.
template <class V>
struct DigitPairs {
  typename V::Vec hundreds;
  typename V::Vec rest;
};

// Division by 10^8 and by 10^4, then by 100 in the words, each a multiplication (and a shift)
// that divides exactly in its range.
template <class V>
inline DigitPairs<V> SplitTenDigits(typename V::Vec value) {
  using Vec = typename V::Vec;
  const Vec high = V::template ShiftRight64<57>(V::Multiply32(value, V::Set64(1441151881)));
  const Vec low = V::Sub64(value, V::Multiply32(high, V::Set64(100000000)));
  const Vec upper = V::template ShiftRight64<40>(V::Multiply32(low, V::Set64(109951163)));
  const Vec lower = V::Sub64(low, V::Multiply32(upper, V::Set64(10000)));
  const Vec fours =
      V::Or(high, V::Or(V::template ShiftLeft64<16>(upper), V::template ShiftLeft64<32>(lower)));
  const Vec hundreds = V::template ShiftRight16<3>(V::MulHigh16(fours, V::Set16(5243)));
  return {hundreds, V::Sub16(fours, V::MulLow16(hundreds, V::Set16(100)))};
}

// Words of 0 to 99 as their two digits, the tens in the low byte and the ones in the high.
template <class V>
inline typename V::Vec DigitBytes(typename V::Vec pairs) {
  using Vec = typename V::Vec;
  const Vec tens = V::MulHigh16(pairs, V::Set16(6554));
  const Vec ones = V::Sub16(pairs, V::MulLow16(tens, V::Set16(10)));
  return V::Or(tens, V::template ShiftLeft16<8>(ones));
}

}  // namespace debloker::kernels::DEBLOKER_KERNEL_LEVEL
