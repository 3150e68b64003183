// lh5 dictionary matcher: finds, for every input position, the longest
// earlier string that matches it, and decides literal or match.
//
// The window `text` holds the current half of kDicSize positions, the
// kDicSize bytes before it and kMaxMatch bytes of look-ahead. Every position
// of the last kDicSize is a leaf of a Patricia tree (a path-compressed suffix
// tree) whose edges are labelled by the strings in the window:
//
//  - roots 2048 + b, one per first byte b, at level 1;
//  - internal nodes 1 to 2047, each at `level` bytes below its root, taken
//    from and returned to the free list `avail` / `next`;
//  - leaves 2048 to 4095, one per window slot; a leaf's edge ends at
//    kMaxMatch bytes.
//
// A node's children are found through one hash table: the child of q whose
// edge starts with byte c sits in bucket hash(q, c), a doubly linked list
// through `next` and `prev` whose first node has the bucket index in `prev`.
// Different bytes give different buckets for one parent, so `child` only
// compares parents, with parent[0] = q as the sentinel that ends the walk.
// Which bucket holds a child never shows in the output, so the table is
// larger than the plain tree's (lh5_tree_ref.cpp: q + 4c + 4096, 3,324
// buckets): 16,384 buckets, a quarter full at most, with a multiplicative
// hash; next[] is 40 KB instead of 14.5 KB, and every other area keeps its
// size.
//
// Why a tree at all, when hash chains find the longest match faster: the
// position a match points at is the one its node remembers, and those are
// brought up to date lazily, so the tree sometimes points at an older copy
// than the nearest (a few matches in a hundred on label pages). Only the same
// tree, updated the same way, makes the same archive; tests hold this
// matcher to the plain tree at every position.
//
// Each internal node remembers in `position` a slot whose string passed
// through it, which is where a match found at that node points. Keeping every
// ancestor current at each insertion would cost a walk to the root; instead a
// value with kPositionFlag set marks one still to be handed to the parent, and
// the next walk upward (insertion resuming inside the tree, or deletion)
// passes it on.
//
// Slots are window indices 2048 to 4095. After a slide, a slot m at or above
// `pos` was entered before it and its string is at text[m - 2048]; below `pos`
// it is at text[m]. `matchpos` is always a text index, so it may lie below
// 2048, and (matchpos + 1) | 2048 is the slot of the string after it.
//
// Invariants: a leaf is in the tree iff its parent is nonzero; a leaf that a
// newer identical string of full length replaced has parent 0 and next = the
// newer leaf; every internal node has two or more children (one that falls
// to one child is removed by delete_node); matchlen never exceeds kMaxMatch.
//
// `encode` takes each decision one position late: a match found at a position
// is sent only if the next position has no strictly longer one, so a tie
// keeps the earlier match.
//
// Label bitmaps are mostly long runs and rows repeated from the row above, so
// most positions inside a sent match continue a full-length (256-byte) match
// at the same distance. Such a position only swaps one leaf for its newer
// twin and hands its slot up the tree; `AdvanceFullMatches` does a stretch of
// them at once when all the leaves involved hang under one node and no leaf
// needs deleting, and `AdvanceFullMatchSteps` goes one by one otherwise,
// taking the short insertion `InsertFullMatch` where it applies. Neither
// crosses a window slide, and both leave every work area exactly as the
// single steps would, so nothing downstream can tell.
//
// Input that cannot shrink is caught before the tree is built, by a cheaper
// pass that proves the compression would fail (ProvenUnpackable).
//
// The window is zero-filled when it is obtained:
// bytes past the end of the input enter the tree like any others, and with a
// defined value there they cannot make the archive depend on stale memory.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "archive/lh5.h"
#include "encode/load.h"
#include "engine/engine.h"

namespace kavro {
namespace {

// The work areas as locals: the byte arrays may alias anything, so reading
// them through the encoder would reload every pointer after every store.
struct Areas {
  BYTE* text;
  BYTE* level;
  BYTE* childcount;
  SHORT* position;
  SHORT* parent;
  SHORT* prev;
  SHORT* next;
};

inline Areas AreasOf(const Lh5Encoder& e) {
  return {e.text, e.level, e.childcount, e.position, e.parent, e.prev, e.next};
}

// Bucket of the child of node q whose edge starts with byte c.
// Any function of (q, c) works: a child is found by its parent, and the
// order of a bucket list never shows. A multiplicative hash spreads the
// neighbouring node numbers that the free list hands out.
inline constexpr uint32_t kHashFactor = 0x9E3779B1u;
inline int hash(int q, int c) {
  return kHashBase + static_cast<int>((static_cast<uint32_t>(q << 8 | c) * kHashFactor) >> (32 - kBucketBits));
}

// `child` relies on the children of one node having buckets of their own.
// Two keys of one node differ by delta < 256, and their products by
// delta * kHashFactor modulo 2^32; if that lies at least one bucket's width
// from 0 both ways, the top kBucketBits bits differ.
constexpr bool ChildrenHaveOwnBuckets() {
  constexpr uint32_t width = 1u << (32 - kBucketBits);
  for (uint32_t delta = 1; delta < 256; ++delta) {
    const uint32_t v = delta * kHashFactor;
    if (v < width || 0u - v < width) return false;
  }
  return true;
}
static_assert(ChildrenHaveOwnBuckets());

// The child of q whose edge starts with c, or kNil.
inline int child(Areas a, int q, int c) {
  int r = a.next[hash(q, c)];
  a.parent[kNil] = static_cast<SHORT>(q);  // sentinel ends the walk
  while (a.parent[r] != q) r = a.next[r];
  return r;
}

// Links r under q at the head of the bucket of (q, c).
inline void makechild(Areas a, int q, int c, int r) {
  const int h = hash(q, c);
  const int t = a.next[h];
  a.next[h] = static_cast<SHORT>(r);
  a.next[r] = static_cast<SHORT>(t);
  a.prev[t] = static_cast<SHORT>(r);
  a.prev[r] = static_cast<SHORT>(h);
  a.parent[r] = static_cast<SHORT>(q);
  ++a.childcount[q];
}

// Node s takes r's place in r's bucket list.
inline void ReplaceInBucket(Areas a, int r, int s) {
  int t = a.prev[r];
  a.prev[s] = static_cast<SHORT>(t);
  a.next[t] = static_cast<SHORT>(s);
  t = a.next[r];
  a.next[s] = static_cast<SHORT>(t);
  a.prev[t] = static_cast<SHORT>(s);
}

// The leaf pos takes the place of leaf r under q, r having been matched in
// full: r leaves the tree, and its `next` points to pos, which lets a
// resuming insertion find the newer leaf.
inline void ReplaceLeaf(Areas a, int r, int pos, int q) {
  ReplaceInBucket(a, r, pos);
  a.parent[pos] = static_cast<SHORT>(q);
  a.parent[r] = kNil;
  a.next[r] = static_cast<SHORT>(pos);
}

// Hands pos up from node q: the flagged positions on the way up take pos,
// the first unflagged internal node takes it flagged, a root ends it.
inline void HandUp(Areas a, int q, int pos) {
  int t = q;
  while (a.position[t] < 0) {  // flagged
    a.position[t] = static_cast<SHORT>(pos);
    t = a.parent[t];
  }
  if (t < kDicSize) a.position[t] = static_cast<SHORT>(pos | kPositionFlag);
}

// Length of the common prefix of p1 and p2, from `done` up to `limit` bytes;
// reads nothing at or past p + limit.
inline int CommonLength(const BYTE* p1, const BYTE* p2, int done, int limit) {
  while (done + 8 <= limit) {
    const uint64_t diff = Load64(p1 + done) ^ Load64(p2 + done);
    if (diff != 0) return done + (std::countr_zero(diff) >> 3);  // the lowest differing byte
    done += 8;
  }
  while (done < limit && p1[done] == p2[done]) ++done;
  return done;
}

}  // namespace

void allocate_memory(Lh5Encoder& e) {
  e.text = static_cast<BYTE*>(AllocMem(kTextSize));
  e.level = static_cast<BYTE*>(AllocMem(kRootCount));
  e.childcount = static_cast<BYTE*>(AllocMem(kRootCount));
  e.position = static_cast<SHORT*>(AllocMem(kRootCount * sizeof(SHORT)));
  e.parent = static_cast<SHORT*>(AllocMem(kNodeCount * sizeof(SHORT)));
  e.prev = static_cast<SHORT*>(AllocMem(kNodeCount * sizeof(SHORT)));
  e.next = static_cast<SHORT*>(AllocMem(kNextCount * sizeof(SHORT)));
  // The block buffer shrinks by a tenth per refusal, down to kSmallestBufSiz.
  e.bufsiz = kLargestBufSiz;
  e.buf = static_cast<BYTE*>(AllocMem(static_cast<size_t>(e.bufsiz)));
  while (!e.buf) {
    e.bufsiz = (e.bufsiz / 10) * 9;
    if (e.bufsiz < kSmallestBufSiz) break;
    e.buf = static_cast<BYTE*>(AllocMem(static_cast<size_t>(e.bufsiz)));
  }
  if (e.text) std::memset(e.text, 0, kTextSize);
}

void release_memory(Lh5Encoder& e) {
  FreeMem(e.text);
  FreeMem(e.level);
  FreeMem(e.childcount);
  FreeMem(e.position);
  FreeMem(e.parent);
  FreeMem(e.prev);
  FreeMem(e.next);
  FreeMem(e.buf);
}

void init_slide(Lh5Encoder& e) {
  for (int i = kDicSize; i < kRootCount; ++i) {
    e.level[i] = 1;
    e.position[i] = kNil;
  }
  for (int i = kDicSize; i < kNodeCount; ++i) e.parent[i] = kNil;
  e.avail = 1;
  for (int i = 1; i < kDicSize - 1; ++i) e.next[i] = static_cast<SHORT>(i + 1);
  e.next[kDicSize - 1] = kNil;
  for (int i = kHashBase; i < kNextCount; ++i) e.next[i] = kNil;
}

namespace {

// The matcher while it runs: the areas and scalars of the encoder as locals,
// so that they stay in registers across the per-position work instead of
// being stored and reloaded around every store into the areas.
struct Matcher {
  Areas a;         // the encoder's work areas
  int pos;         // current slot, kDicSize to 2 * kDicSize - 1
  int matchlen;    // length of the last insertion's match
  int matchpos;    // text index of that match
  int avail;       // first free internal node
  LONG remainder;  // input bytes from pos on not yet consumed
};

inline Matcher Load(const Lh5Encoder& e) { return {AreasOf(e), e.pos, e.matchlen, e.matchpos, e.avail, e.remainder}; }

inline void Store(const Matcher& m, Lh5Encoder& e) {
  e.pos = static_cast<SHORT>(m.pos);
  e.matchlen = m.matchlen;
  e.matchpos = static_cast<SHORT>(m.matchpos);
  e.avail = static_cast<SHORT>(m.avail);
  e.remainder = m.remainder;
}

// The insertion at m.pos to the step hook.
inline void Report(const Lh5Encoder& e, const Matcher& m) {
  e.pStepHook(e.pHookContext, e.pStream->origsize - static_cast<ULONG>(m.remainder), m.matchlen, m.pos - m.matchpos);
}

// The k full-length matches at distance d that a batch ended at m.pos took.
inline void ReportBatch(const Lh5Encoder& e, const Matcher& m, int k) {
  const ULONG end = e.pStream->origsize - static_cast<ULONG>(m.remainder);
  const int d = m.pos - m.matchpos;
  for (int i = k - 1; i >= 0; --i) e.pStepHook(e.pHookContext, end - static_cast<ULONG>(i), kMaxMatch, d);
}

// Puts a new internal node above `old` at depth matchlen, with `old` and the
// new leaf pos as its two children.
inline void split(Matcher& m, int old) {
  const Areas a = m.a;
  const int nu = m.avail;
  m.avail = a.next[nu];
  a.childcount[nu] = 0;
  ReplaceInBucket(a, old, nu);
  a.parent[nu] = a.parent[old];
  a.level[nu] = static_cast<BYTE>(m.matchlen);
  a.position[nu] = static_cast<SHORT>(m.pos);
  makechild(a, nu, a.text[m.matchpos + m.matchlen], old);
  makechild(a, nu, a.text[m.pos + m.matchlen], m.pos);
}

[[gnu::always_inline]] inline void Insert(Matcher& m) {
  const Areas a = m.a;
  const int pos = m.pos;
  int q, r;
  if (m.matchlen >= 4) {
    // The string at matchpos + 1 shares matchlen - 1 bytes with this one:
    // resume from its leaf instead of the root.
    --m.matchlen;
    r = (m.matchpos + 1) | kDicSize;
    while ((q = a.parent[r]) == kNil) r = a.next[r];  // follow replaced leaves
    while (a.level[q] >= m.matchlen) {
      r = q;
      q = a.parent[q];
    }
    HandUp(a, q, pos);
  } else {
    q = a.text[pos] + kDicSize;
    const int c = a.text[pos + 1];
    if ((r = child(a, q, c)) == kNil) {
      makechild(a, q, c, pos);
      m.matchlen = 1;
      return;
    }
    m.matchlen = 2;
  }
  for (;;) {
    int edge_end;
    if (r >= kDicSize) {
      edge_end = kMaxMatch;
      m.matchpos = r;
    } else {
      edge_end = a.level[r];
      m.matchpos = a.position[r] & kPositionMask;
    }
    if (m.matchpos >= pos) m.matchpos -= kDicSize;
    if (m.matchlen < edge_end) {
      m.matchlen = CommonLength(&a.text[pos], &a.text[m.matchpos], m.matchlen, edge_end);
      if (m.matchlen < edge_end) {
        split(m, r);
        return;
      }
    }
    if (m.matchlen >= kMaxMatch) break;
    a.position[r] = static_cast<SHORT>(pos);
    q = r;
    const int c = a.text[pos + m.matchlen];
    if ((r = child(a, q, c)) == kNil) {
      makechild(a, q, c, pos);
      return;
    }
    ++m.matchlen;
  }
  // Full-length match: the new leaf pos takes the place of leaf r.
  ReplaceLeaf(a, r, pos, q);
}

[[gnu::always_inline]] inline void Delete(Matcher& m) {
  const Areas a = m.a;
  const int pos = m.pos;
  if (a.parent[pos] == kNil) return;
  int r = a.prev[pos];
  int s = a.next[pos];
  a.next[r] = static_cast<SHORT>(s);
  a.prev[s] = static_cast<SHORT>(r);
  r = a.parent[pos];
  a.parent[pos] = kNil;
  if (r >= kDicSize || --a.childcount[r] > 1) return;
  // r is left with one child: remove it, first handing its position up.
  int t = a.position[r] & kPositionMask;
  if (t >= pos) t -= kDicSize;
  s = t;
  int q = a.parent[r];
  int u;
  while ((u = a.position[q]) & kPositionFlag) {
    u &= kPositionMask;
    if (u >= pos) u -= kDicSize;
    if (u > s) s = u;
    a.position[q] = static_cast<SHORT>(s | kDicSize);
    q = a.parent[q];
  }
  if (q < kDicSize) {
    if (u >= pos) u -= kDicSize;
    if (u > s) s = u;
    a.position[q] = static_cast<SHORT>(s | kDicSize | kPositionFlag);
  }
  // The remaining child takes r's place in r's bucket list.
  s = child(a, r, a.text[t + a.level[r]]);
  t = a.prev[s];
  u = a.next[s];
  a.next[t] = static_cast<SHORT>(u);
  a.prev[u] = static_cast<SHORT>(t);
  ReplaceInBucket(a, r, s);
  a.parent[s] = a.parent[r];
  a.parent[r] = kNil;
  a.next[r] = static_cast<SHORT>(m.avail);
  m.avail = r;
}

// One position on, sliding the window when the current half is used up.
[[gnu::always_inline]] inline void Advance(Matcher& m, ArStream& s) {
  --m.remainder;
  if (++m.pos == 2 * kDicSize) {
    _memmove(&m.a.text[0], &m.a.text[kDicSize], kDicSize + kMaxMatch);
    m.remainder += _fread_crc(&m.a.text[kDicSize + kMaxMatch], kDicSize, s);
    m.pos = kDicSize;
  }
  Delete(m);
  Insert(m);
}

// Index of the first of the n entries at p that differs from v, or n.
inline int FirstNotEqual(const SHORT* p, int n, SHORT v) {
  const uint64_t pattern = 0x0001000100010001ull * static_cast<USHORT>(v);
  int i = 0;
  for (; i + 4 <= n; i += 4)
    if (const uint64_t diff = Load64(p + i) ^ pattern) return i + (std::countr_zero(diff) >> 4);  // lowest entry
  while (i < n && p[i] == v) ++i;
  return i;
}

// Advances up to `limit` positions at once while each of them would, one
// position at a time, do nothing but the steady step of a full-length match
// at a fixed distance d, and returns how many it advanced (0: the next
// position needs the full algorithm). Such a step at slot pos, with L the
// leaf of slot (pos - d) | 2048 that the previous match continues into:
//
//   - the delete finds slot pos out of the tree (parent 0);
//   - the insertion resumes at L, which is in the tree under q with
//     level[q] < 255, so q and L are where the descent starts;
//   - the 256th byte matches too (text[pos + 255] == text[pos - d + 255]),
//     so pos replaces L: same bucket place, parent q, and L's `next` points
//     to pos; the match is again 256 bytes at distance d;
//   - the upward hand-over of positions starts at q each time.
//
// Every step starts from the same q, and the hand-over is a binary counter
// over the chain q, parent[q], ... (a flagged position is a 1 bit): the
// trailing flagged nodes take pos unflagged, the first unflagged one takes
// pos flagged, a root ends it. After k steps from flags F, node j of the
// chain was last written at the last step i <= k with (F + i) divisible by
// 2^j, and holds the flag of bit j of F + k; that is worked out bit by bit
// with the carry instead of walking the chain at every position.
//
// The conditions are checked on the state before the batch; the batch only
// writes the parent of slots it inserts (nonzero) and of leaves it replaces
// (zero), so a position that passes the check on that state would pass it
// at its own step too, and one that might not ends the batch. A batch never
// crosses a window slide. The work areas end up exactly as after the single
// steps.
inline constexpr int kShortestBatch = 8;  // fewer steps go one at a time

// ReplaceLeaf(a, (pos - d) | 2048, pos, q) for pos = p0 to p0 + k - 1, in
// that order, without its chain of dependent loads: the slots p0 + j,
// p0 + j + d, ... replace one another in the bucket place of the old leaf
// o = (p0 - d + j) | 2048 (j < d), each taking o's predecessor t, so the
// end state is written directly. Each (q, c) has its own bucket, so no two
// of these chains share a bucket list. What the single steps leave:
//   - t points to the last slot L of the chain, and so does the successor
//     u, or prev[0] if u is 0, where the last such write of all chains wins;
//   - every slot of the chain has prev t; all but L parent 0 and next the
//     slot d later; L parent q and next u;
//   - o has parent 0 and next the first slot of the chain.
inline void ReplaceLeafChains(Areas a, int p0, int k, int d, int q) {
  const int chains = k < d ? k : d;
  int last_to_zero = -1;
  for (int j = 0; j < chains; ++j) {
    const int o = (p0 - d + j) | kDicSize;
    const int t = a.prev[o], u = a.next[o];
    const int first = p0 + j;
    const int last = first + ((k - 1 - j) / d) * d;
    if (d == 1) {  // a run of one byte value: plain fills
      std::fill(&a.prev[first], &a.prev[last], static_cast<SHORT>(t));
      std::fill(&a.parent[first], &a.parent[last], static_cast<SHORT>(kNil));
      for (int x = first; x < last; ++x) a.next[x] = static_cast<SHORT>(x + 1);
    } else {
      for (int x = first; x < last; x += d) a.prev[x] = static_cast<SHORT>(t);
      for (int x = first; x < last; x += d) a.parent[x] = kNil;
      for (int x = first; x < last; x += d) a.next[x] = static_cast<SHORT>(x + d);
    }
    a.prev[last] = static_cast<SHORT>(t);
    a.parent[last] = static_cast<SHORT>(q);
    a.next[last] = static_cast<SHORT>(u);
    a.next[t] = static_cast<SHORT>(last);
    if (u != kNil) {
      a.prev[u] = static_cast<SHORT>(last);
    } else if (last > last_to_zero) {
      last_to_zero = last;
    }
    a.parent[o] = kNil;
    a.next[o] = static_cast<SHORT>(first);
  }
  if (last_to_zero >= 0) a.prev[kNil] = static_cast<SHORT>(last_to_zero);
}

inline int AdvanceFullMatches(Matcher& m, int limit) {
  const Areas a = m.a;
  if (m.matchlen != kMaxMatch) return 0;
  const int p0 = m.pos + 1;  // first slot to advance to
  int k = limit < 2 * kDicSize - p0 ? limit : 2 * kDicSize - p0;
  if (k <= 0) return 0;
  const int d = m.pos - m.matchpos;  // distance of the match, 1 to 2048
  const int first = (p0 - d) | kDicSize;
  const int q = a.parent[first];
  if (q == kNil || a.level[q] >= kMaxMatch - 1) return 0;
  // The first position alone first: inside a region that repeats what lies
  // further back than the window, every slot still has a leaf to delete.
  if (a.parent[p0] != kNil || a.text[p0 + kMaxMatch - 1] != a.text[p0 - d + kMaxMatch - 1]) return 0;
  // The leaves continued into that were in the tree before the batch, the
  // slots (p0 - d + i) | 2048 for i < d, in up to two runs of the array,
  // must all hang under q. Checked first: with a period of several rows the
  // leaves of one period hang under different nodes, and then the batch is
  // not worth its other checks.
  const int old_leaves = k < d ? k : d;
  const int before_wrap = 2 * kDicSize - first;
  int in_tree;
  if (old_leaves <= before_wrap) {
    in_tree = FirstNotEqual(&a.parent[first], old_leaves, static_cast<SHORT>(q));
  } else {
    in_tree = FirstNotEqual(&a.parent[first], before_wrap, static_cast<SHORT>(q));
    if (in_tree == before_wrap) {
      in_tree += FirstNotEqual(&a.parent[kDicSize], old_leaves - before_wrap, static_cast<SHORT>(q));
    }
  }
  if (in_tree < old_leaves) k = in_tree;
  if (k < kShortestBatch) return 0;
  k = FirstNotEqual(&a.parent[p0], k, kNil);
  k = CommonLength(&a.text[p0 + kMaxMatch - 1], &a.text[p0 - d + kMaxMatch - 1], 0, k);
  if (k <= 0) return 0;
  // Hand-over: node t is bit j of the counter; R = (F + k) mod 2^j.
  int R = 0, carry = 0;
  for (int j = 0, t = q; t < kDicSize && R < k; ++j, t = a.parent[t]) {
    const int sum = (a.position[t] < 0) + (j < 16 ? (k >> j) & 1 : 0) + carry;
    const int bit = sum & 1;
    carry = sum >> 1;
    a.position[t] = static_cast<SHORT>((p0 + k - R - 1) | (bit ? kPositionFlag : 0));
    if (bit) {
      if (j >= 16) break;  // R would pass k: nothing above is written
      R += 1 << j;
    }
  }
  ReplaceLeafChains(a, p0, k, d, q);
  m.pos = p0 + k - 1;
  m.remainder -= k;
  m.matchpos = m.pos - d;
  return k;
}

// The insertion at slot m.pos when it is the steady step of a full-length
// match: the previous match of 256 bytes continues into the leaf r of slot
// (matchpos + 1) | 2048, which is in the tree under q with level[q] < 255,
// and the 256th byte matches too. Then it does what insert_node would (hand
// pos up from q, pos takes r's place) and returns true; otherwise it changes
// nothing and returns false.
inline bool InsertFullMatch(Matcher& m) {
  const Areas a = m.a;
  const int pos = m.pos;
  const int r = (m.matchpos + 1) | kDicSize;
  const int q = a.parent[r];
  if (q == kNil || a.level[q] >= kMaxMatch - 1) return false;  // replaced leaf, or a climb to do
  const int leaf_text = r >= pos ? r - kDicSize : r;
  if (a.text[pos + kMaxMatch - 1] != a.text[leaf_text + kMaxMatch - 1]) return false;  // a split to do
  HandUp(a, q, pos);
  ReplaceLeaf(a, r, pos, q);
  m.matchpos = leaf_text;
  return true;
}

// Positions one at a time while the previous one ended in a full-length
// match, for when the leaves continued into hang under different nodes (a
// period of rows, each offset in a row its own string) or still have leaves
// to delete: each is exactly Advance without a slide, the insertion by
// InsertFullMatch where it applies. Stops before a slide or once a match is
// shorter; returns how many positions it advanced.
template <bool kHooked>
inline int AdvanceFullMatchSteps(const Lh5Encoder& e, Matcher& m, int limit) {
  int done = 0;
  while (done < limit && m.matchlen == kMaxMatch && m.pos + 1 < 2 * kDicSize) {
    --m.remainder;
    ++m.pos;
    Delete(m);
    if (!InsertFullMatch(m)) Insert(m);
    if constexpr (kHooked) Report(e, m);
    ++done;
  }
  return done;
}

}  // namespace

void insert_node(Lh5Encoder& e) {
  Matcher m = Load(e);
  Insert(m);
  Store(m, e);
}

void delete_node(Lh5Encoder& e) {
  Matcher m = Load(e);
  Delete(m);
  Store(m, e);
}

void get_next_match(Lh5Encoder& e) {
  Matcher m = Load(e);
  Advance(m, *e.pStream);
  Store(m, e);
}

namespace {

// All input through the matcher and `output`; kHooked: every insertion to
// the step hook as well.
template <bool kHooked>
void EncodeAll(Lh5Encoder& e) {
  ArStream& s = *e.pStream;
  Matcher m = Load(e);
  m.remainder = _fread_crc(&m.a.text[kDicSize], kDicSize + kMaxMatch, s);
  m.matchlen = 0;
  m.pos = kDicSize;
  Insert(m);
  if constexpr (kHooked) Report(e, m);
  if (m.matchlen > m.remainder) m.matchlen = m.remainder;
  const bool batches = !e.single_steps;
  ULONG batched = 0;  // positions advanced in batches
  while (m.remainder > 0 && !s.unpackable) {
    int lastmatchlen = m.matchlen;
    const int lastmatchpos = m.matchpos;
    Advance(m, s);
    if constexpr (kHooked) Report(e, m);
    if (m.matchlen > m.remainder) m.matchlen = m.remainder;
    if (m.matchlen > lastmatchlen || lastmatchlen < kThreshold) {
      output(e, m.a.text[m.pos - 1], 0);
    } else {
      output(e, static_cast<UINT>(lastmatchlen + (256 - kThreshold)),
             static_cast<UINT>((m.pos - lastmatchpos - 2) & (kDicSize - 1)));
      for (int left = lastmatchlen - 1; left > 0;) {
        if (batches && m.matchlen == kMaxMatch) {
          int done = AdvanceFullMatches(m, left);
          if (done != 0) {
            if constexpr (kHooked) ReportBatch(e, m, done);
          } else {
            done = AdvanceFullMatchSteps<kHooked>(e, m, left);
          }
          if (done != 0) {
            batched += static_cast<ULONG>(done);
            left -= done;
            continue;
          }
        }
        Advance(m, s);
        if constexpr (kHooked) Report(e, m);
        --left;
      }
      if (m.matchlen > m.remainder) m.matchlen = m.remainder;
    }
  }
  Store(m, e);
  e.batched_positions = batched;
}

}  // namespace

namespace {

// ---- giving up early
//
// Input that does not shrink makes the encoder fail, but only once the
// stream has caught up with the input read, which for noise is at its very
// end, after the whole tree has been built. A cheaper pass proves the
// failure first:
//
//  - Which items are sent (a literal, or a match and its length) depends
//    only on the match lengths, and a length of 3 or more is the longest
//    common prefix, up to 256 bytes, with the strings at distances 1 to 2,047
//    in the window (any shorter length acts like no match). Hash chains over
//    the first three bytes find it exactly, without the tree.
//  - The pass sends those items with distance value 0. The blocks break at
//    the same items and the c codes and tables are the same; its p table
//    (one symbol, 8 bits) and p codes (no bits) are as short as any. So at
//    every point its stream is no longer than the real one, and the input
//    read (origsize) is the same, the window moving alike.
//
// If the pass runs out of room (unpackable, or the output buffer full), the
// real encoder would too: the compression fails, whatever the matches'
// positions. Otherwise everything is reset and the tree runs. The pass stops
// as soon as its matches cover a quarter of the input seen: such input
// usually packs, and the pass would only cost time.
//
// Work areas while it runs: next[0, 4096) and next[4096, 8192) the low and
// high halves of the last input offset of each hash, parent[] the distance
// from each offset (modulo 4096) to the one before it of the same hash, 0
// for none within the window.

inline constexpr uint32_t kCheckEvery = 256;  // input offsets between looks at how much the matches cover
inline constexpr int kChainHashBits = 12;
inline constexpr int kChainSlots = 4096;  // > the window: a slot is never reused before its last use

// The hash chains of the pass: the last input offset of each hash of three
// bytes (32-bit, kept in next[]) and, for each offset modulo kChainSlots,
// the distance back to the one before it of the same hash (in parent[]).
struct Chains {
  BYTE* heads;  // 1 << kChainHashBits offsets of 4 bytes
  USHORT* delta;

  uint32_t Head(int h) const {
    uint32_t v;
    std::memcpy(&v, heads + 4 * h, 4);
    return v;
  }
  void SetHead(int h, uint32_t i) const { std::memcpy(heads + 4 * h, &i, 4); }

  static int Hash(const BYTE* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int>(((v & 0xFFFFFF) * 0x9E3779B1u) >> (32 - kChainHashBits));
  }

  // Enters input offset i, whose bytes are at text[pos]; with `look`, first
  // returns its longest match among the offsets entered, at distances 1 to
  // 2,047 (0 when it is shorter than 3).
  template <bool kLook>
  [[gnu::always_inline]] int Enter(const BYTE* text, int pos, uint32_t i) const {
    const int h = Hash(&text[pos]);
    const uint32_t first = i - Head(h);  // heads start at 0xFFFFFFFF: i + 1 for none
    int best = 0;
    if constexpr (kLook) {
      for (uint32_t d = first; d < kDicSize && d <= i;) {
        const int len = CommonLength(&text[pos], &text[pos - static_cast<int>(d)], 0, kMaxMatch);
        if (len > best) {
          best = len;
          if (best == kMaxMatch) break;
        }
        const USHORT step = delta[(i - d) % kChainSlots];
        if (step == 0) break;
        d += step;
      }
    }
    delta[i % kChainSlots] = static_cast<USHORT>(first < kDicSize && first <= i ? first : 0);
    SetHead(h, i);
    return best >= kThreshold ? best : 0;
  }
};

// Counts the items of the pass into blocks as `output` would and keeps the
// length of the stream they make, without writing it.
struct BoundCoder {
  Lh5Encoder& e;
  UINT output_pos = 0;
  UINT output_mask = 0;
  ULONG bits = 0;  // the stream so far

  // True once the stream is longer than the input read: the byte past it
  // would have been refused.
  bool Item(UINT c) {
    if (e.pOutputHook) e.pOutputHook(e.pHookContext, c, 0);
    if ((output_mask >>= 1) == 0) {
      output_mask = 0x80;
      if (output_pos >= static_cast<UINT>(e.bufsiz - 24)) {
        bits += block_bits(e);
        if (bits / 8 > e.pStream->origsize) return true;
        output_pos = 0;
      }
      ++output_pos;
    }
    output_pos += c >= 256 ? 3 : 1;
    ++e.c_freq[c];
    return false;
  }
  // The last block and the padding of the last byte.
  bool End() {
    bits += block_bits(e);
    return (bits + 7) / 8 > e.pStream->origsize;
  }
};

// Runs the pass; true when it proved that the stream cannot shrink (then
// unpackable is set). Otherwise, or when it gave up (never, with `to_end`),
// it has put the stream, the window, the tree and the block coder back as
// encode found them and returns false.
bool ProvenUnpackable(Lh5Encoder& e, bool to_end) {
  ArStream& s = *e.pStream;
  const ArStream saved = s;
  BYTE* const text = e.text;
  const Chains c{reinterpret_cast<BYTE*>(e.next), reinterpret_cast<USHORT*>(e.parent)};
  static_assert(kNextCount * sizeof(SHORT) >= 4u << kChainHashBits && kNodeCount >= kChainSlots);
  std::memset(e.next, 0xFF, 4u << kChainHashBits);
  BoundCoder coder{e};
  LONG remainder = _fread_crc(&text[kDicSize], kDicSize + kMaxMatch, s);
  int pos = kDicSize;
  uint32_t i = 0;
  c.Enter<false>(text, pos, i);
  int matchlen = 0;  // nothing entered before the first offset
  uint32_t matched = 0, next_check = kCheckEvery;
  bool proven = false, gave_up = false;
  auto next = [&]() __attribute__((always_inline)) {
    --remainder;
    ++i;
    if (++pos == 2 * kDicSize) [[unlikely]] {
      _memmove(&text[0], &text[kDicSize], kDicSize + kMaxMatch);
      remainder += _fread_crc(&text[kDicSize + kMaxMatch], kDicSize, s);
      pos = kDicSize;
    }
  };
  while (remainder > 0) {
    const int lastmatchlen = matchlen;
    next();
    matchlen = c.Enter<true>(text, pos, i);
    if (matchlen > remainder) matchlen = remainder;
    if (matchlen > lastmatchlen || lastmatchlen < kThreshold) {
      proven = coder.Item(text[pos - 1]);
    } else {
      proven = coder.Item(static_cast<UINT>(lastmatchlen + (256 - kThreshold)));
      if (proven) break;
      for (int left = lastmatchlen - 1; left > 1; --left) {
        next();
        c.Enter<false>(text, pos, i);
      }
      next();
      matchlen = c.Enter<true>(text, pos, i);
      if (matchlen > remainder) matchlen = remainder;
      matched += static_cast<uint32_t>(lastmatchlen);
    }
    if (proven) break;
    if (i >= next_check && !to_end) {
      if (matched * 4 > i) {
        gave_up = true;
        break;
      }
      next_check = i + kCheckEvery;
    }
  }
  if (!proven && !gave_up) {
    proven = coder.End();
    e.bound_bytes = static_cast<ULONG>((coder.bits + 7) / 8);
  }
  if (proven) {
    s.unpackable = 1;
    e.proven_unpackable = TRUE;
    return true;
  }
  if (e.bound_pass_only) return false;  // tests look at the stream state
  s = saved;
  std::memset(text, 0, kTextSize);
  init_slide(e);
  huf_encode_start(e);
  return false;
}

}  // namespace

void encode(Lh5Encoder& e) {
  allocate_memory(e);
  if (!e.text || !e.level || !e.childcount || !e.position || !e.parent || !e.prev || !e.next || !e.buf) {
    release_memory(e);
    e.pStream->unpackable = 1;
    return;
  }
  init_slide(e);
  huf_encode_start(e);
  if (e.bound_pass_only) {
    ProvenUnpackable(e, true);
    return;  // no stream: the pass writes none
  }
  const bool tests_look = e.pOutputHook || e.pStepHook || e.single_steps;
  if (!e.reference_tree && !tests_look && ProvenUnpackable(e, false)) return;
  if (e.reference_tree) {
    encode_reference(e);
  } else if (e.pStepHook) {
    EncodeAll<true>(e);
  } else {
    EncodeAll<false>(e);
  }
  huf_encode_end(e);
}

}  // namespace kavro
