// The LZHUF packer: the exact inverse of LzhufDecoder, built on the same adaptive tree and
// position tables (bios/Lzhuf.h), so the two cannot drift apart. Used by the image packer
// tools/biospack.cpp and the tests; the emulator itself never packs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bios/Lzhuf.h"

namespace bios {

// Prefix of each upper position value 0-63: the first byte index that decodes to it, cut to
// its prefix length.
struct LzhufPositionPrefixes {
  uint8_t Code[64];
  uint8_t Bits[64];
};

constexpr LzhufPositionPrefixes MakeLzhufPositionPrefixes() {
  LzhufPositionPrefixes p{};
  for (int32_t i = 255; i >= 0; --i) {  // downwards, so the first index of each run wins
    const uint32_t upper = kLzhufPositionTables.Code[i];
    const uint32_t bits = kLzhufPositionTables.Bits[i];
    p.Code[upper] = static_cast<uint8_t>(static_cast<uint32_t>(i) >> (8 - bits));
    p.Bits[upper] = static_cast<uint8_t>(bits);
  }
  return p;
}
inline constexpr LzhufPositionPrefixes kLzhufPositionPrefixes = MakeLzhufPositionPrefixes();

class LzhufEncoder : public LzhufTree {
 public:
  // Packs size bytes. The stream carries no length: the unpacker is told the size. Greedy
  // longest match over the 4096-byte window, whose unwritten part reads as zeros.
  std::vector<uint8_t> Encode(const uint8_t* data, size_t size);

  // Token by token, for streams built by hand: BeginStream, any literals and matches
  // (length 3-21, distance back 1-4096), then FinishStream for the bytes.
  void BeginStream();
  void PutLiteral(uint8_t byte) { PutSymbol(byte); }
  void PutMatch(uint32_t length, uint32_t distance);
  std::vector<uint8_t> FinishStream();

 private:
  static constexpr uint32_t kHashBits = 15;
  static constexpr uint32_t kMaxChain = 1024;  // candidates tried per position

  void PutBits(uint32_t value, uint32_t count);
  void PutSymbol(int32_t symbol);
  static uint32_t Hash(const uint8_t* p) {
    return ((p[0] << 16 | p[1] << 8 | p[2]) * 2654435761u) >> (32 - kHashBits);
  }

  std::vector<uint8_t> Output;
  uint32_t PendingBits = 0;  // bits not yet written, left-aligned from bit 31
  uint32_t PendingCount = 0;
};

inline void LzhufEncoder::BeginStream() {
  ResetTree();
  Output.clear();
  PendingBits = PendingCount = 0;
}

inline void LzhufEncoder::PutBits(uint32_t value, uint32_t count) {
  for (uint32_t n = count; n-- > 0;) {
    PendingBits |= ((value >> n) & 1) << (31 - PendingCount);
    if (++PendingCount == 8) {
      Output.push_back(static_cast<uint8_t>(PendingBits >> 24));
      PendingBits = 0;
      PendingCount = 0;
    }
  }
}

// The last byte is padded with zero bits.
inline std::vector<uint8_t> LzhufEncoder::FinishStream() {
  if (PendingCount) Output.push_back(static_cast<uint8_t>(PendingBits >> 24));
  PendingBits = PendingCount = 0;
  return std::move(Output);
}

// The code of a symbol is its path from the root: walk up from the leaf, then send the bits
// root first. A node is the right child when it is not its parent's Child entry.
inline void LzhufEncoder::PutSymbol(int32_t symbol) {
  uint8_t path[kLzhufNodeCount];
  uint32_t depth = 0;
  for (int32_t node = Parent[symbol + kLzhufNodeCount]; node != kLzhufRoot; node = Parent[node]) {
    path[depth++] = static_cast<uint8_t>(node - Child[Parent[node]]);
  }
  while (depth > 0) PutBits(path[--depth], 1);
  UpdateTree(symbol);
}

// The position sent is the distance back minus 1: its upper six bits as a static prefix,
// its lower six bits raw.
inline void LzhufEncoder::PutMatch(uint32_t length, uint32_t distance) {
  PutSymbol(kLzhufFirstMatchSymbol + static_cast<int32_t>(length) - kLzhufMinMatch);
  const uint32_t position = distance - 1;
  const uint32_t upper = position >> 6;
  PutBits(kLzhufPositionPrefixes.Code[upper], kLzhufPositionPrefixes.Bits[upper]);
  PutBits(position & 0x3F, 6);
}

inline std::vector<uint8_t> LzhufEncoder::Encode(const uint8_t* data, size_t size) {
  BeginStream();

  // The window as the decoder sees it: a full ring of zeros, then the data.
  std::vector<uint8_t> window(kLzhufRingSize + size, 0);
  for (size_t i = 0; i < size; ++i) window[kLzhufRingSize + i] = data[i];
  const size_t end = window.size();
  std::vector<int32_t> head(size_t{1} << kHashBits, -1);
  std::vector<int32_t> previous(end, -1);
  size_t inserted = 0;
  auto insert_up_to = [&](size_t limit) {
    for (; inserted < limit && inserted + kLzhufMinMatch <= end; ++inserted) {
      const uint32_t h = Hash(&window[inserted]);
      previous[inserted] = head[h];
      head[h] = static_cast<int32_t>(inserted);
    }
  };

  size_t pos = kLzhufRingSize;
  while (pos < end) {
    insert_up_to(pos);
    const size_t limit = std::min<size_t>(kLzhufMaxMatch, end - pos);
    size_t best_length = 0, best_distance = 0;
    if (limit >= static_cast<size_t>(kLzhufMinMatch)) {
      uint32_t tries = 0;
      for (int32_t cand = head[Hash(&window[pos])]; cand >= 0 && tries < kMaxChain;
           cand = previous[cand], ++tries) {
        const size_t distance = pos - static_cast<size_t>(cand);
        if (distance > kLzhufRingSize) break;  // chains run from the newest position down
        size_t length = 0;
        while (length < limit && window[cand + length] == window[pos + length]) ++length;
        if (length > best_length) {
          best_length = length;
          best_distance = distance;
          if (length == limit) break;
        }
      }
    }
    if (best_length >= static_cast<size_t>(kLzhufMinMatch)) {
      PutMatch(static_cast<uint32_t>(best_length), static_cast<uint32_t>(best_distance));
      pos += best_length;
    } else {
      PutLiteral(window[pos]);
      ++pos;
    }
  }
  return FinishStream();
}

inline std::vector<uint8_t> PackLzhuf(const uint8_t* data, size_t size) {
  LzhufEncoder encoder;
  return encoder.Encode(data, size);
}

}  // namespace bios
