// The LZHUF unpacker against our packer: round trips over data that exercises every part of
// the format (zero ring, overlapping matches, every distance, the tree rebuild), streams
// built token by token, and truncated or over-long streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bios/Lzhuf.h"
#include "bios/LzhufEncoder.h"

using namespace bios;

namespace {

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed, size_t size) {
  std::vector<uint8_t> out(size);
  DecompressLzhuf(packed.data(), out.data(), static_cast<uint32_t>(packed.size()),
                  static_cast<uint32_t>(size));
  return out;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Random data with copies from earlier on (distances up to the full window), so the packer
// emits matches of all lengths at many distances between literals.
std::vector<uint8_t> MixedData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < size) {
    if (v.size() > 64 && rng() % 2) {
      const size_t distance = 1 + rng() % std::min<size_t>(v.size(), 4096);
      const size_t length = 3 + rng() % 30;
      for (size_t k = 0; k < length; ++k) v.push_back(v[v.size() - distance]);
    } else {
      for (uint32_t k = rng() % 8; k > 0; --k) v.push_back(static_cast<uint8_t>(rng() % 16));
    }
  }
  v.resize(size);
  return v;
}

}  // namespace

TEST(Lzhuf, RoundTrips) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "the quick brown fox " + std::to_string(i * 7919) + "\n";
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x5A}},
      // Every match refers back into the zeroed ring before the first byte.
      {"zeros", std::vector<uint8_t>(10000, 0)},
      // Distance 1 and 2 matches that copy the bytes they are writing.
      {"run", std::vector<uint8_t>(5000, 0xC3)},
      {"text", std::vector<uint8_t>(text.begin(), text.end())},
      {"mixed", MixedData(50000, 1)},
      // More than 0x8000 - 275 symbols: the adaptive tree is rebuilt several times.
      {"random", RandomBytes(120000, 2)},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> packed = PackLzhuf(c.data.data(), c.data.size());
    EXPECT_EQ(Unpack(packed, c.data.size()), c.data) << c.name;
  }
  // Long runs pack to well under a bit per byte.
  const std::vector<uint8_t> zeros(10000, 0);
  EXPECT_LT(PackLzhuf(zeros.data(), zeros.size()).size(), 1000u);
}

// Streams built token by token, checked against a plain model of the format: a literal
// appends a byte, a match copies byte by byte from `distance` back, where everything before
// the output reads as zero.
TEST(Lzhuf, EveryMatchDistanceAndLength) {
  LzhufEncoder encoder;
  encoder.BeginStream();
  std::vector<uint8_t> expected;
  auto literal = [&](uint8_t b) {
    encoder.PutLiteral(b);
    expected.push_back(b);
  };
  auto match = [&](uint32_t length, uint32_t distance) {
    encoder.PutMatch(length, distance);
    for (uint32_t k = 0; k < length; ++k) {
      const size_t n = expected.size();
      expected.push_back(n >= distance ? expected[n - distance] : 0);
    }
  };
  const std::vector<uint8_t> noise = RandomBytes(4096, 3);
  for (uint8_t b : noise) literal(b);
  for (uint32_t distance = 1; distance <= 4096; ++distance) {
    match(kLzhufMinMatch + distance % (kLzhufMaxMatch - kLzhufMinMatch + 1), distance);
    literal(static_cast<uint8_t>(distance));
  }
  const std::vector<uint8_t> packed = encoder.FinishStream();
  EXPECT_EQ(Unpack(packed, expected.size()), expected);
}

// The decoder zeroes the whole ring, including the 21 positions behind the start position:
// a match of distance 4096 at the very start reads exactly those. The decoder's memory is
// dirtied first, so a partial clear shows up as 0xA5 bytes.
TEST(Lzhuf, MatchIntoTheRingTailReadsZeros) {
  LzhufEncoder encoder;
  encoder.BeginStream();
  encoder.PutMatch(21, 4096);
  encoder.PutMatch(21, 4096);
  const std::vector<uint8_t> packed = encoder.FinishStream();

  alignas(LzhufDecoder) unsigned char storage[sizeof(LzhufDecoder)];
  std::memset(storage, 0xA5, sizeof storage);
  auto* decoder = new (storage) LzhufDecoder;
  std::vector<uint8_t> out(42, 0x77);
  EXPECT_EQ(decoder->Decode(packed.data(), out.data(), static_cast<uint32_t>(packed.size()), 42),
            42u);
  EXPECT_EQ(out, std::vector<uint8_t>(42, 0));
}

// A match that runs past the requested size stops storing there; the count says how far the
// stream went.
TEST(Lzhuf, StreamEndingInsideAMatch) {
  LzhufEncoder encoder;
  encoder.BeginStream();
  encoder.PutLiteral(1);
  encoder.PutLiteral(2);
  encoder.PutMatch(21, 2);  // 1 2 1 2 ...
  const std::vector<uint8_t> packed = encoder.FinishStream();

  std::vector<uint8_t> out(32, 0xEE);
  LzhufDecoder decoder;
  EXPECT_EQ(decoder.Decode(packed.data(), out.data(), static_cast<uint32_t>(packed.size()), 10),
            23u);
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i], i < 10 ? (i % 2 ? 2 : 1) : 0xEE) << i;
  }
}

// A stream cut short still yields exactly the requested bytes: input beyond the packed size
// reads as zero bits. The buffers are exact-size heap blocks, so any read past the source or
// write past the destination is caught by the address sanitizer.
TEST(Lzhuf, TruncatedStreamGivesExactlyTheRequestedBytes) {
  const std::vector<uint8_t> data = MixedData(0x4000, 4);
  const std::vector<uint8_t> packed = PackLzhuf(data.data(), data.size());
  for (size_t cut : {size_t{0}, size_t{1}, packed.size() / 2, packed.size() - 1}) {
    auto source = std::make_unique<uint8_t[]>(cut ? cut : 1);
    std::memcpy(source.get(), packed.data(), cut);
    auto out = std::make_unique<uint8_t[]>(0x4000);
    DecompressLzhuf(source.get(), out.get(), static_cast<uint32_t>(cut), 0x4000);
    // What the kept bytes fully describe comes out right.
    const size_t good = cut / 4;
    EXPECT_EQ(std::memcmp(out.get(), data.data(), good), 0) << cut;
  }
}

// The packer and unpacker share the tree, so a round trip cannot see a fault in its update;
// these invariants can. Checked after every update across several rebuilds, with a skewed
// symbol mix so that nodes keep swapping places.
TEST(Lzhuf, AdaptiveTreeKeepsItsInvariants) {
  LzhufTree tree;
  tree.ResetTree();
  std::mt19937 rng(5);
  std::geometric_distribution<int32_t> skew(0.05);
  int rebuilds = 0;
  uint32_t last_root = tree.Freq[kLzhufRoot];
  for (int n = 0; n < 100000; ++n) {
    const int32_t symbol = std::min(skew(rng), kLzhufSymbolCount - 1);
    tree.UpdateTree(symbol);
    if (tree.Freq[kLzhufRoot] < last_root) ++rebuilds;  // checked below at the limit too
    last_root = tree.Freq[kLzhufRoot];
    ASSERT_LE(tree.Freq[kLzhufRoot], kLzhufRebuildFrequency) << n;
    if (n % 7 != 0 && tree.Freq[kLzhufRoot] != kLzhufRebuildFrequency) continue;

    int leaves = 0;
    for (int32_t i = 0; i < kLzhufNodeCount; ++i) {
      // Frequencies ascend with the node index (the order the update relies on).
      if (i + 1 < kLzhufNodeCount) {
        ASSERT_LE(tree.Freq[i], tree.Freq[i + 1]) << n << " " << i;
      }
      const int32_t c = tree.Child[i];
      if (c >= kLzhufNodeCount) {
        ++leaves;
        ASSERT_EQ(tree.Parent[c], i) << n;
      } else {
        ASSERT_EQ(tree.Freq[i], tree.Freq[c] + tree.Freq[c + 1]) << n << " " << i;
        ASSERT_EQ(tree.Parent[c], i) << n;
        ASSERT_EQ(tree.Parent[c + 1], i) << n;
      }
    }
    ASSERT_EQ(leaves, kLzhufSymbolCount) << n;
    if (n % 997 != 0) continue;
    // Every symbol's leaf reaches the root.
    for (int32_t s = 0; s < kLzhufSymbolCount; ++s) {
      int32_t node = tree.Parent[s + kLzhufNodeCount], steps = 0;
      while (node != kLzhufRoot && steps++ < kLzhufNodeCount) node = tree.Parent[node];
      ASSERT_EQ(node, kLzhufRoot) << n << " symbol " << s;
    }
  }
  EXPECT_GE(rebuilds, 2);
}
