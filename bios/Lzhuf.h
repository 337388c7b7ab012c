// LZHUF: LZSS over a 4096-byte ring with adaptive Huffman coding of literals and match lengths
// and a static code for the upper six bits of a match position. This header holds what the
// unpacker (bios/Lzhuf.cpp, for the built-in BIOS image) and the packer (bios/LzhufEncoder.h,
// used by tools/biospack.cpp) must share bit for bit: the parameters, the position tables and
// the adaptive tree with its update.
#pragma once

#include <array>
#include <cstdint>

namespace bios {

// --- parameters ---
// Everything follows from the match parameter p = 19.
constexpr int32_t kLzhufMatchParameter = 19;
constexpr uint32_t kLzhufRingSize = 4096;
constexpr uint32_t kLzhufRingMask = kLzhufRingSize - 1;
constexpr int32_t kLzhufMaxMatch = kLzhufMatchParameter + 2;         // 21
constexpr int32_t kLzhufMinMatch = 3;                                // threshold 2, plus 1
constexpr int32_t kLzhufSymbolCount = kLzhufMatchParameter + 256;    // 275
constexpr int32_t kLzhufNodeCount = 2 * kLzhufMatchParameter + 511;  // 549
constexpr int32_t kLzhufRoot = kLzhufNodeCount - 1;                  // 548
constexpr uint32_t kLzhufRebuildFrequency = 0x8000;                  // at the root
// The write position starts here, so a stream can refer back into the zeroed ring at once.
constexpr uint32_t kLzhufRingStart = kLzhufRingSize - kLzhufMaxMatch;  // 4075
// Symbols 0-255 are literals; 256 + (length - 3) is a match of 3 to 21 bytes.
constexpr int32_t kLzhufFirstMatchSymbol = 256;
static_assert(kLzhufSymbolCount - kLzhufFirstMatchSymbol == kLzhufMaxMatch - kLzhufMinMatch + 1);

// --- position tables ---
// A match position is 12 bits: the distance back minus 1 (0-4095). Its upper six bits travel
// as a static prefix code of 3 to 8 bits, the lower six bits raw. The decoder reads one byte
// i and looks up the upper bits (PositionCode[i]) and the total length of prefix plus the first
// two raw bits (PositionBits[i]); it then shifts in PositionBits[i] - 2 further bits.
//
//   upper bits   0     1-3   4-11  12-23  24-47  48-63
//   prefix bits  3     4     5     6      7      8
//   bytes i      32    16    8     4      2      1     (entries per code)
struct LzhufPositionTables {
  std::array<uint8_t, 256> Code;  // upper six bits of the position, by the first byte read
  std::array<uint8_t, 256> Bits;  // prefix length of that code
};

constexpr LzhufPositionTables MakeLzhufPositionTables() {
  // ORDER: prefix length 3 to 8.
  constexpr uint32_t kCodesPerLength[6] = {1, 3, 8, 12, 24, 16};
  LzhufPositionTables t{};
  uint32_t i = 0, code = 0;
  for (uint32_t n = 0; n < 6; ++n) {
    const uint32_t bits = n + 3;
    for (uint32_t c = 0; c < kCodesPerLength[n]; ++c, ++code) {
      for (uint32_t k = 0; k < (256u >> bits); ++k, ++i) {
        t.Code[i] = static_cast<uint8_t>(code);
        t.Bits[i] = static_cast<uint8_t>(bits);
      }
    }
  }
  return t;
}
inline constexpr LzhufPositionTables kLzhufPositionTables = MakeLzhufPositionTables();
static_assert(kLzhufPositionTables.Code[255] == 63 && kLzhufPositionTables.Bits[255] == 8);
static_assert(kLzhufPositionTables.Code[31] == 0 && kLzhufPositionTables.Code[32] == 1);
static_assert(kLzhufPositionTables.Bits[79] == 4 && kLzhufPositionTables.Bits[80] == 5);

// --- adaptive tree ---
// Nodes are kept in ascending frequency order (the sibling property): node Child[n] and
// Child[n] + 1 are the two children of an internal node n; a leaf holds kLzhufNodeCount +
// symbol in Child. Parent[kLzhufNodeCount + symbol] is the leaf node of each symbol.
// Freq[kLzhufNodeCount] is a 0xFFFF sentinel that ends the search in UpdateTree.
class LzhufTree {
 public:
  // The starting tree: every symbol frequency 1, built bottom-up in pairs.
  void ResetTree();
  // The adaptive update after each coded symbol (decoder and encoder alike).
  void UpdateTree(int32_t symbol);

  uint16_t Freq[kLzhufNodeCount + 1];
  int16_t Parent[kLzhufNodeCount + kLzhufSymbolCount];
  int16_t Child[kLzhufNodeCount];

 private:
  // Halves every frequency and rebuilds the internal nodes once the root reaches the limit.
  void RebuildTree();
};

inline void LzhufTree::ResetTree() {
  for (int32_t s = 0; s < kLzhufSymbolCount; ++s) {
    Freq[s] = 1;
    Child[s] = static_cast<int16_t>(s + kLzhufNodeCount);
    Parent[s + kLzhufNodeCount] = static_cast<int16_t>(s);
  }
  for (int32_t i = 0, j = kLzhufSymbolCount; j <= kLzhufRoot; i += 2, ++j) {
    Freq[j] = static_cast<uint16_t>(Freq[i] + Freq[i + 1]);
    Child[j] = static_cast<int16_t>(i);
    Parent[i] = Parent[i + 1] = static_cast<int16_t>(j);
  }
  Freq[kLzhufNodeCount] = 0xFFFF;
  Parent[kLzhufRoot] = 0;
}

inline void LzhufTree::RebuildTree() {
  // Gather the leaves at the bottom with halved (rounded up) frequencies, in node order.
  int32_t j = 0;
  for (int32_t i = 0; i < kLzhufNodeCount; ++i) {
    if (Child[i] >= kLzhufNodeCount) {
      Freq[j] = static_cast<uint16_t>((Freq[i] + 1) / 2);
      Child[j] = Child[i];
      ++j;
    }
  }
  // Pair them up again, inserting each new internal node where its frequency keeps the order.
  for (int32_t i = 0, jj = kLzhufSymbolCount; jj < kLzhufNodeCount; i += 2, ++jj) {
    const uint32_t f = static_cast<uint32_t>(Freq[i]) + Freq[i + 1];
    int32_t k = jj - 1;
    while (f < Freq[k]) --k;
    ++k;
    for (int32_t m = jj; m > k; --m) {
      Freq[m] = Freq[m - 1];
      Child[m] = Child[m - 1];
    }
    Freq[k] = static_cast<uint16_t>(f);
    Child[k] = static_cast<int16_t>(i);
  }
  // Relink the parents.
  for (int32_t i = 0; i < kLzhufNodeCount; ++i) {
    const int32_t k = Child[i];
    if (k >= kLzhufNodeCount) {
      Parent[k] = static_cast<int16_t>(i);
    } else {
      Parent[k] = Parent[k + 1] = static_cast<int16_t>(i);
    }
  }
}

inline void LzhufTree::UpdateTree(int32_t symbol) {
  if (Freq[kLzhufRoot] == kLzhufRebuildFrequency) RebuildTree();
  int32_t c = Parent[symbol + kLzhufNodeCount];
  do {
    const uint32_t k = static_cast<uint32_t>(Freq[c]) + 1;
    Freq[c] = static_cast<uint16_t>(k);
    // The order broke: swap node c with the last node of lower frequency.
    if (k > Freq[c + 1]) {
      int32_t l = c + 1;
      while (k > Freq[l + 1]) ++l;
      Freq[c] = Freq[l];
      Freq[l] = static_cast<uint16_t>(k);

      const int32_t i = Child[c];
      Parent[i] = static_cast<int16_t>(l);
      if (i < kLzhufNodeCount) Parent[i + 1] = static_cast<int16_t>(l);

      const int32_t jj = Child[l];
      Child[l] = static_cast<int16_t>(i);
      Parent[jj] = static_cast<int16_t>(c);
      if (jj < kLzhufNodeCount) Parent[jj + 1] = static_cast<int16_t>(c);
      Child[c] = static_cast<int16_t>(jj);

      c = l;
    }
    c = Parent[c];
  } while (c != 0);
}

// --- unpacker (bios/Lzhuf.cpp) ---
// Decodes exactly one stream; all tables are members, so a decoder can live on the stack.
class LzhufDecoder : public LzhufTree {
 public:
  static constexpr int32_t MaxMatch = kLzhufMaxMatch;
  static constexpr int32_t SymbolCount = kLzhufSymbolCount;
  static constexpr int32_t NodeCount = kLzhufNodeCount;
  static constexpr int32_t Root = kLzhufRoot;

  // Decodes until at least output_size bytes were produced and returns that count (larger
  // when the last match ran past the end; bytes beyond output_size are never stored). Input
  // beyond packed_size reads as zero bits.
  uint32_t Decode(const uint8_t* source, uint8_t* destination, uint32_t packed_size,
                  uint32_t output_size);

  uint16_t BitBuffer;
  uint8_t BitsHeld;
  uint8_t Ring[kLzhufRingSize];

 private:
  uint32_t ReadBit();
  uint32_t ReadByte();
  void Refill();

  const uint8_t* Source;
  uint32_t PackedSize;
  uint32_t InputPosition;
};

// Unpacks exactly output_size bytes of an LZHUF stream of packed_size bytes.
void DecompressLzhuf(const uint8_t* source, uint8_t* destination, uint32_t packed_size,
                     uint32_t output_size);

}  // namespace bios
