// The lh5 encoder: a dictionary matcher (lh5_match.cpp) feeding a Huffman
// block coder (lh5_huff.cpp).
//
// The encoder reads its input and writes its compressed stream through an
// ArStream and never sees the archive around it. All of its working state is
// one Lh5Encoder, owned by whoever runs a compression, so two compressions
// never share anything: the Huffman tables live in the structure itself, the
// large matcher areas and the block buffer come from the engine for each
// compression and go back before it ends.
//
// The stream is plain lh5, with one restriction: matches reach back at most
// kDicSize bytes, so the position alphabet has kNP symbols where the format
// allows 14. Every constant, work-area size, tie-break and order of
// operations here shapes the exact bytes of the output; change none of them
// without expecting different archives. The one exception is the child hash
// table (its bucket function and count), whose layout never shows.
#pragma once

#include "archive/stream.h"
#include "engine/ddi.h"

namespace kavro {

// ---------------------------------------------------------------- constants
inline constexpr int kDicSize = 2048;                        // window: largest match distance
inline constexpr int kMaxMatch = 256;                        // longest match in bytes
inline constexpr int kThreshold = 3;                         // shortest match sent as a match
inline constexpr int kTextSize = 2 * kDicSize + kMaxMatch;   // window buffer bytes
inline constexpr int kNodeCount = 2 * kDicSize;              // internal nodes and leaves
inline constexpr int kRootCount = kDicSize + 256;            // internal nodes and roots
inline constexpr int kHashBase = 2 * kDicSize;               // first hash bucket index
inline constexpr int kBucketBits = 14;                       // hash buckets: 2^kBucketBits, a load of about 1/4
inline constexpr int kNextCount = kHashBase + (1 << kBucketBits);  // next[]: nodes, then buckets
inline constexpr int kPositionFlag = 0x8000;                 // position[] value not yet passed up
inline constexpr int kPositionMask = 0x7FFF;                 // position[] value without the flag
inline constexpr int kNil = 0;                               // no node

inline constexpr int kNC = 256 + kMaxMatch + 1 - kThreshold;  // c alphabet: bytes and match lengths
inline constexpr int kNP = 12;                                // p alphabet: bits of a distance value
inline constexpr int kNT = 19;                                // t alphabet: code lengths
inline constexpr int kCBit = 9;                               // bits of a c count
inline constexpr int kPBit = 4;                               // bits of a p count
inline constexpr int kTBit = 5;                               // bits of a t count
inline constexpr int kLargestBufSiz = 16 * 1024;              // block buffer first tried
inline constexpr int kSmallestBufSiz = 4 * 1024;              // block buffer last accepted

static_assert(kNC == 510 && kNextCount == 20480 && kTextSize == 4352);
static_assert(kNextCount <= 32768, "bucket indices are kept in 16-bit signed prev[] entries");

// Called with every decision the matcher hands to `output`, before it is
// buffered; for tests.
using Lh5OutputHook = void (*)(void* pContext, UINT c, UINT p);
// Called after the insertion at every input position with the position's
// offset in the input, the match length the tree found (before it is cut to
// the bytes left) and the distance of that match; for tests.
using Lh5StepHook = void (*)(void* pContext, ULONG offset, LONG matchlen, LONG distance);

struct Lh5Encoder {
  ArStream* pStream;  // where input comes from and the compressed stream goes

  // ---- dictionary matcher: work areas (engine memory, per compression)
  BYTE* text;         // window: [0, 2048) the half before, [2048, 4096) current, then look-ahead
  BYTE* level;        // [kRootCount] depth of an internal node's string; 1 for roots
  BYTE* childcount;   // [kRootCount] children of an internal node or root, modulo 256
  SHORT* position;    // [kRootCount] slot seen through an internal node, maybe flagged; 0 for roots
  SHORT* parent;      // [kNodeCount] parent of an internal node or leaf; 0 when a leaf is out
  SHORT* prev;        // [kNodeCount] backward link in a bucket list; entry 0 is scratch
  SHORT* next;        // [kNextCount] bucket / free list links, replacing leaf; then bucket heads

  // ---- dictionary matcher: scalars
  SHORT pos;          // current slot, kDicSize to 2 * kDicSize - 1
  LONG remainder;     // input bytes from pos on not yet consumed
  LONG matchlen;      // length of the last insertion's match
  SHORT matchpos;     // text index of that match (may lie below kDicSize)
  SHORT avail;        // first free internal node, 0 when none

  // ---- block buffer and its filling
  BYTE* buf;          // [bufsiz] flag bytes and items of the current block
  LONG bufsiz;        // size of buf in bytes
  UINT output_pos;    // next free byte of buf
  UINT output_mask;   // flag bit of the current item in its group; 0 before the first
  UINT cpos;          // index in buf of the current group's flag byte

  // ---- Huffman tables (2 * alphabet - 1 entries where tree nodes count too)
  USHORT c_freq[2 * kNC - 1];  // c symbol counts, then tree node counts
  USHORT p_freq[2 * kNP - 1];  // p symbol counts, then tree node counts
  USHORT t_freq[2 * kNT - 1];  // t symbol counts, then tree node counts
  BYTE c_len[kNC];             // code length of each c symbol
  USHORT c_code[kNC];          // code of each c symbol
  BYTE pt_len[kNT];            // code lengths of the t, later the p, alphabet
  USHORT pt_code[kNT];         // codes of the t, later the p, alphabet
  USHORT left[2 * kNC - 1];    // left child of tree nodes numbered from the alphabet size
  USHORT right[2 * kNC - 1];   // right child of those nodes

  // ---- make_tree's working state
  SHORT heap[kNC + 1];  // 1-based priority queue of symbols and nodes
  LONG heapsize;        // entries in heap
  LONG n;               // size of the alphabet being coded
  USHORT* freq;         // its frequency array
  BYTE* len;            // its length array
  USHORT* sortptr;      // walks the leaf list, kept in the code array
  USHORT len_cnt[17];   // number of codes of each length 0 to 16
  LONG depth;           // recursion depth of count_len, 0 between calls

  // ---- bit writer
  UINT subbitbuf;  // bits waiting; the low 8 are the byte being filled
  LONG bitcount;   // free bits left in that byte, 1 to 8
  ULONG* pCountOnly;  // non-null: putbits only adds its bit counts here (block_bits)

  // ---- tests
  Lh5OutputHook pOutputHook;  // sees every decision; null in the driver
  Lh5StepHook pStepHook;      // sees every insertion; null in the driver
  void* pHookContext;         // handed to both hooks
  BOOL reference_tree;        // nonzero: the plain tree of lh5_tree_ref.cpp matches
  BOOL bound_pass_only;       // nonzero: only the pass of ProvenUnpackable, to its end, and its stream
  BOOL proven_unpackable;     // set when that pass showed that the stream cannot shrink
  ULONG bound_bytes;          // the length that pass found for the stream, if it ran to the end
  BOOL single_steps;          // nonzero: every position the long way, never in batches
  ULONG batched_positions;    // positions advanced by the full-length match paths, not Advance
};

// ---- dictionary matcher (lh5_match.cpp)
// Compresses all input of the stream. Sets unpackable when the work areas
// cannot be had or the stream would not shrink. The work areas are held when
// it returns; release_memory gives them back.
void encode(Lh5Encoder& e);
void allocate_memory(Lh5Encoder& e);
void release_memory(Lh5Encoder& e);
void init_slide(Lh5Encoder& e);
void get_next_match(Lh5Encoder& e);
void insert_node(Lh5Encoder& e);
void delete_node(Lh5Encoder& e);
// The plain one-position-at-a-time tree over all input (lh5_tree_ref.cpp),
// between huf_encode_start and huf_encode_end; the yardstick of the matcher.
void encode_reference(Lh5Encoder& e);

// ---- Huffman block coder (lh5_huff.cpp)
void huf_encode_start(Lh5Encoder& e);
// One decision: c below 256 a literal byte, else a match of length c - 253
// with distance value p (distance - 1).
void output(Lh5Encoder& e, UINT c, UINT p);
void huf_encode_end(Lh5Encoder& e);
void send_block(Lh5Encoder& e);
// The number of bits send_block would write for the symbols counted in
// c_freq with every distance value 0, without writing them; clears the
// counts as send_block does.
ULONG block_bits(Lh5Encoder& e);
int make_tree(Lh5Encoder& e, int size, USHORT* freq, BYTE* len, USHORT* code);
void make_code(Lh5Encoder& e, int size, const BYTE* len, USHORT* code);
void putbits(Lh5Encoder& e, int count, UINT value);
void init_putbits(Lh5Encoder& e);

}  // namespace kavro
