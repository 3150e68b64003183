// lh5 Huffman block coder: collects the matcher's decisions into blocks and
// writes each block as canonical Huffman codes, most significant bit first.
//
// A block starts with its item count (16 bits) and three code tables: the
// t table (code lengths of the code-length alphabet, 19 symbols), the c table
// (lengths of the 510 literal-and-length symbols, sent in t codes with runs of
// zero lengths folded into t symbols 0 to 2) and the p table (lengths of the
// 12 distance-bit-count symbols). An alphabet with a single used symbol is
// sent as a zero count and that symbol, and its items then cost no bits.
//
// The buffer `buf` holds the items of the block: groups of up to eight, each
// led by a flag byte whose bits, most significant first, mark matches. A
// literal is its byte; a match is its c symbol less 256 and its distance
// value, high byte first. A block is sent at the start of a group once fewer
// than 24 bytes (eight matches) might be left, so an item always fits.
//
// `make_tree` builds the code with a binary heap whose ties favour the left
// child and keep an entry above an equal child; `make_len` limits lengths to
// 16 by taking codes from the deepest level and splitting shorter ones until
// the Kraft sum is exact, then gives the longest codes to the least frequent
// leaves in the order the tree recorded them. These tie-breaks fix the
// output bytes.
//
// Every byte the bit writer emits is checked against the input read so far:
// once the compressed stream would be as long, the byte is dropped and
// `unpackable` set, which stops the block walk, `output` and the final block.
#include <bit>

#include "archive/lh5.h"

namespace kavro {
namespace {

// Number of significant bits of p (0 for 0).
inline int BitLength(UINT p) { return std::bit_width(p); }

// Last nonzero entry of c_len, plus one.
int CLenCount(const Lh5Encoder& e) {
  int count = kNC;
  while (count > 0 && e.c_len[count - 1] == 0) --count;
  return count;
}

// Walks c_len up to its last nonzero entry: visit(k, 0) for a length k,
// visit(0, r) for a run of r zero lengths.
template <typename Visit>
void WalkCLen(const Lh5Encoder& e, int count, Visit visit) {
  int i = 0;
  while (i < count) {
    const int k = e.c_len[i++];
    if (k != 0) {
      visit(k, 0);
      continue;
    }
    int run = 1;
    while (i < count && e.c_len[i] == 0) {
      ++i;
      ++run;
    }
    visit(0, run);
  }
}

void count_t_freq(Lh5Encoder& e) {
  for (int i = 0; i < kNT; ++i) e.t_freq[i] = 0;
  WalkCLen(e, CLenCount(e), [&e](int k, int run) {
    if (k != 0) {
      ++e.t_freq[k + 2];
    } else if (run <= 2) {
      e.t_freq[0] = static_cast<USHORT>(e.t_freq[0] + run);
    } else if (run <= 18) {
      ++e.t_freq[1];
    } else if (run == 19) {
      ++e.t_freq[0];
      ++e.t_freq[1];
    } else {
      ++e.t_freq[2];
    }
  });
}

void write_pt_len(Lh5Encoder& e, int count, int width, int special) {
  while (count > 0 && e.pt_len[count - 1] == 0) --count;
  putbits(e, width, static_cast<UINT>(count));
  int i = 0;
  while (i < count) {
    const int k = e.pt_len[i++];
    if (k <= 6) {
      putbits(e, 3, static_cast<UINT>(k));
    } else {
      putbits(e, k - 3, (1u << (k - 3)) - 2);  // k - 4 one bits and a zero
    }
    if (i == special) {
      while (i < 6 && e.pt_len[i] == 0) ++i;
      putbits(e, 2, static_cast<UINT>(i - 3) & 3);
    }
  }
}

void write_c_len(Lh5Encoder& e) {
  const int count = CLenCount(e);
  putbits(e, kCBit, static_cast<UINT>(count));
  WalkCLen(e, count, [&e](int k, int run) {
    if (k != 0) {
      putbits(e, e.pt_len[k + 2], e.pt_code[k + 2]);
    } else if (run <= 2) {
      for (int j = 0; j < run; ++j) putbits(e, e.pt_len[0], e.pt_code[0]);
    } else if (run <= 18) {
      putbits(e, e.pt_len[1], e.pt_code[1]);
      putbits(e, 4, static_cast<UINT>(run - 3));
    } else if (run == 19) {
      putbits(e, e.pt_len[0], e.pt_code[0]);
      putbits(e, e.pt_len[1], e.pt_code[1]);
      putbits(e, 4, 15);
    } else {
      putbits(e, e.pt_len[2], e.pt_code[2]);
      putbits(e, kCBit, static_cast<UINT>(run - 20));
    }
  });
}

inline void encode_c(Lh5Encoder& e, int c) { putbits(e, e.c_len[c], e.c_code[c]); }

inline void encode_p(Lh5Encoder& e, UINT p) {
  const int k = BitLength(p);
  putbits(e, e.pt_len[k], e.pt_code[k]);
  if (k > 1) putbits(e, k - 1, p & (0xFFFFu >> (17 - k)));
}

void downheap(Lh5Encoder& e, int i) {
  const int k = e.heap[i];
  int j;
  while ((j = 2 * i) <= e.heapsize) {
    if (j < e.heapsize && e.freq[e.heap[j]] > e.freq[e.heap[j + 1]]) ++j;
    if (e.freq[k] <= e.freq[e.heap[j]]) break;
    e.heap[i] = e.heap[j];
    i = j;
  }
  e.heap[i] = static_cast<SHORT>(k);
}

void count_len(Lh5Encoder& e, int i) {
  if (i < e.n) {
    ++e.len_cnt[e.depth < 16 ? e.depth : 16];
  } else {
    ++e.depth;
    count_len(e, e.left[i]);
    count_len(e, e.right[i]);
    --e.depth;
  }
}

void make_len(Lh5Encoder& e, int root) {
  for (int i = 0; i <= 16; ++i) e.len_cnt[i] = 0;
  count_len(e, root);
  ULONG cum = 0;
  for (int i = 16; i > 0; --i) cum += static_cast<ULONG>(e.len_cnt[i]) << (16 - i);
  while (cum != (1u << 16)) {
    --e.len_cnt[16];
    for (int i = 15; i > 0; --i) {
      if (e.len_cnt[i] != 0) {
        --e.len_cnt[i];
        e.len_cnt[i + 1] = static_cast<USHORT>(e.len_cnt[i + 1] + 2);
        break;
      }
    }
    --cum;
  }
  for (int i = 16; i > 0; --i) {
    for (int k = e.len_cnt[i]; k > 0; --k) e.len[*e.sortptr++] = static_cast<BYTE>(i);
  }
}

}  // namespace

void make_code(Lh5Encoder& e, int size, const BYTE* len, USHORT* code) {
  USHORT start[18] = {};
  for (int i = 1; i <= 16; ++i) start[i + 1] = static_cast<USHORT>((start[i] + e.len_cnt[i]) << 1);
  for (int i = 0; i < size; ++i) code[i] = start[len[i]]++;
}

int make_tree(Lh5Encoder& e, int size, USHORT* freq, BYTE* len, USHORT* code) {
  e.n = size;
  e.freq = freq;
  e.len = len;
  int avail = size;
  e.heapsize = 0;
  e.heap[1] = 0;
  for (int i = 0; i < size; ++i) {
    len[i] = 0;
    if (freq[i]) e.heap[++e.heapsize] = static_cast<SHORT>(i);
  }
  if (e.heapsize < 2) {
    code[e.heap[1]] = 0;
    return e.heap[1];
  }
  for (int i = e.heapsize / 2; i >= 1; --i) downheap(e, i);
  e.sortptr = code;
  int k;
  do {
    const int i = e.heap[1];
    if (i < size) *e.sortptr++ = static_cast<USHORT>(i);
    e.heap[1] = e.heap[e.heapsize--];
    downheap(e, 1);
    const int j = e.heap[1];
    if (j < size) *e.sortptr++ = static_cast<USHORT>(j);
    k = avail++;
    freq[k] = static_cast<USHORT>(freq[i] + freq[j]);
    e.heap[1] = static_cast<SHORT>(k);
    downheap(e, 1);
    e.left[k] = static_cast<USHORT>(i);
    e.right[k] = static_cast<USHORT>(j);
  } while (e.heapsize > 1);
  e.sortptr = code;
  make_len(e, k);
  make_code(e, size, len, code);
  return k;
}

namespace {

// The item count and the three code tables of a block; returns the root of
// the c code (below kNC: a single symbol, whose items cost no bits).
int WriteTables(Lh5Encoder& e) {
  int root = make_tree(e, kNC, e.c_freq, e.c_len, e.c_code);
  const int c_root = root;
  const UINT size = e.c_freq[root];
  putbits(e, 16, size);
  if (root >= kNC) {
    count_t_freq(e);
    root = make_tree(e, kNT, e.t_freq, e.pt_len, e.pt_code);
    if (root >= kNT) {
      write_pt_len(e, kNT, kTBit, 3);
    } else {
      putbits(e, kTBit, 0);
      putbits(e, kTBit, static_cast<UINT>(root));
    }
    write_c_len(e);
  } else {
    putbits(e, kTBit, 0);
    putbits(e, kTBit, 0);
    putbits(e, kCBit, 0);
    putbits(e, kCBit, static_cast<UINT>(root));
  }
  root = make_tree(e, kNP, e.p_freq, e.pt_len, e.pt_code);
  if (root >= kNP) {
    write_pt_len(e, kNP, kPBit, -1);
  } else {
    putbits(e, kPBit, 0);
    putbits(e, kPBit, static_cast<UINT>(root));
  }
  return c_root;
}

void ClearCounts(Lh5Encoder& e) {
  for (int i = 0; i < kNC; ++i) e.c_freq[i] = 0;
  for (int i = 0; i < kNP; ++i) e.p_freq[i] = 0;
}

}  // namespace

ULONG block_bits(Lh5Encoder& e) {
  ULONG bits = 0;
  e.pCountOnly = &bits;
  const int c_root = WriteTables(e);  // the p table: no symbol or the one of value 0, 8 bits
  e.pCountOnly = nullptr;
  if (c_root >= kNC) {
    for (int c = 0; c < kNC; ++c) bits += static_cast<ULONG>(e.c_freq[c]) * e.c_len[c];
  }
  ClearCounts(e);
  return bits;
}

void send_block(Lh5Encoder& e) {
  const UINT size = e.c_freq[WriteTables(e)];  // the root's count: the number of items
  UINT flags = 0;
  UINT at = 0;
  for (UINT i = 0; i < size; ++i) {
    if (i % 8 == 0) {
      flags = e.buf[at++];
    } else {
      flags <<= 1;
    }
    if (flags & 0x80) {
      encode_c(e, e.buf[at++] + 256);
      UINT p = static_cast<UINT>(e.buf[at++]) << 8;
      p += e.buf[at++];
      encode_p(e, p);
    } else {
      encode_c(e, e.buf[at++]);
    }
    if (e.pStream->unpackable) return;
  }
  ClearCounts(e);
}

void huf_encode_start(Lh5Encoder& e) {
  e.buf[0] = 0;
  for (int i = 0; i < kNC; ++i) e.c_freq[i] = 0;
  for (int i = 0; i < kNP; ++i) e.p_freq[i] = 0;
  e.output_pos = 0;
  e.output_mask = 0;
  init_putbits(e);
}

void output(Lh5Encoder& e, UINT c, UINT p) {
  if (e.pOutputHook) e.pOutputHook(e.pHookContext, c, p);
  if ((e.output_mask >>= 1) == 0) {
    e.output_mask = 0x80;
    if (e.output_pos >= static_cast<UINT>(e.bufsiz - 24)) {
      send_block(e);
      if (e.pStream->unpackable) return;
      e.output_pos = 0;
    }
    e.cpos = e.output_pos++;
    e.buf[e.cpos] = 0;
  }
  e.buf[e.output_pos++] = static_cast<BYTE>(c);
  ++e.c_freq[c];
  if (c >= 256) {
    e.buf[e.cpos] = static_cast<BYTE>(e.buf[e.cpos] | e.output_mask);
    e.buf[e.output_pos++] = static_cast<BYTE>(p >> 8);
    e.buf[e.output_pos++] = static_cast<BYTE>(p);
    ++e.p_freq[BitLength(p)];
  }
}

void huf_encode_end(Lh5Encoder& e) {
  if (!e.pStream->unpackable) {
    send_block(e);
    putbits(e, 7, 0);  // pushes out a partly filled byte
  }
}

void init_putbits(Lh5Encoder& e) {
  e.subbitbuf = 0;
  e.bitcount = 8;
}

namespace {
// Emits one byte of the compressed stream while it stays shorter than the
// input read so far; otherwise drops it and gives up.
inline void EmitByte(Lh5Encoder& e, UINT b) {
  ArStream& s = *e.pStream;
  if (s.compsize < s.origsize) {
    _putc(static_cast<BYTE>(b), s);
    ++s.compsize;
  } else {
    s.unpackable = 1;
  }
}
}  // namespace

void putbits(Lh5Encoder& e, int count, UINT value) {
  if (e.pCountOnly) [[unlikely]] {
    *e.pCountOnly += static_cast<ULONG>(count);
    return;
  }
  if (count < e.bitcount) {
    e.bitcount -= count;
    e.subbitbuf |= value << e.bitcount;
    return;
  }
  count -= e.bitcount;
  EmitByte(e, e.subbitbuf | (value >> count));
  if (count < 8) {
    e.bitcount = 8 - count;
    e.subbitbuf = value << e.bitcount;
  } else {
    EmitByte(e, value >> (count - 8));
    e.bitcount = 16 - count;
    e.subbitbuf = value << e.bitcount;
  }
}

}  // namespace kavro
