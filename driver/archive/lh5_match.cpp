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
// edge starts with byte c sits in bucket q + 4c + 4096, a doubly linked list
// through `next` and `prev` whose first node has the bucket index in `prev`.
// Different bytes give different buckets for one parent, so `child` only
// compares parents, with parent[0] = q as the sentinel that ends the walk.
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
// keeps the earlier match. The window is zero-filled when it is obtained:
// bytes past the end of the input enter the tree like any others, and with a
// defined value there they cannot make the archive depend on stale memory.
#include <cstring>

#include "archive/lh5.h"
#include "engine/engine.h"

namespace kavro {
namespace {

// Bucket of the child of node q whose edge starts with byte c.
inline int hash(int q, int c) { return q + (c << 2) + kHashBase; }

// The child of q whose edge starts with c, or kNil.
inline int child(Lh5Encoder& e, int q, int c) {
  int r = e.next[hash(q, c)];
  e.parent[kNil] = static_cast<SHORT>(q);  // sentinel ends the walk
  while (e.parent[r] != q) r = e.next[r];
  return r;
}

// Links r under q at the head of the bucket of (q, c).
inline void makechild(Lh5Encoder& e, int q, int c, int r) {
  const int h = hash(q, c);
  const int t = e.next[h];
  e.next[h] = static_cast<SHORT>(r);
  e.next[r] = static_cast<SHORT>(t);
  e.prev[t] = static_cast<SHORT>(r);
  e.prev[r] = static_cast<SHORT>(h);
  e.parent[r] = static_cast<SHORT>(q);
  ++e.childcount[q];
}

// Puts a new internal node above `old` at depth matchlen, with `old` and the
// new leaf pos as its two children.
void split(Lh5Encoder& e, int old) {
  const int nu = e.avail;
  e.avail = e.next[nu];
  e.childcount[nu] = 0;
  int t = e.prev[old];
  e.prev[nu] = static_cast<SHORT>(t);
  e.next[t] = static_cast<SHORT>(nu);
  t = e.next[old];
  e.next[nu] = static_cast<SHORT>(t);
  e.prev[t] = static_cast<SHORT>(nu);
  e.parent[nu] = e.parent[old];
  e.level[nu] = static_cast<BYTE>(e.matchlen);
  e.position[nu] = e.pos;
  makechild(e, nu, e.text[e.matchpos + e.matchlen], old);
  makechild(e, nu, e.text[e.pos + e.matchlen], e.pos);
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

void insert_node(Lh5Encoder& e) {
  int q, r;
  if (e.matchlen >= 4) {
    // The string at matchpos + 1 shares matchlen - 1 bytes with this one:
    // resume from its leaf instead of the root.
    --e.matchlen;
    r = (e.matchpos + 1) | kDicSize;
    while ((q = e.parent[r]) == kNil) r = e.next[r];  // follow replaced leaves
    while (e.level[q] >= e.matchlen) {
      r = q;
      q = e.parent[q];
    }
    int t = q;
    while (e.position[t] < 0) {  // flagged: hand pos up
      e.position[t] = e.pos;
      t = e.parent[t];
    }
    if (t < kDicSize) e.position[t] = static_cast<SHORT>(e.pos | kPositionFlag);
  } else {
    q = e.text[e.pos] + kDicSize;
    const int c = e.text[e.pos + 1];
    if ((r = child(e, q, c)) == kNil) {
      makechild(e, q, c, e.pos);
      e.matchlen = 1;
      return;
    }
    e.matchlen = 2;
  }
  for (;;) {
    int edge_end;
    if (r >= kDicSize) {
      edge_end = kMaxMatch;
      e.matchpos = static_cast<SHORT>(r);
    } else {
      edge_end = e.level[r];
      e.matchpos = static_cast<SHORT>(e.position[r] & kPositionMask);
    }
    if (e.matchpos >= e.pos) e.matchpos = static_cast<SHORT>(e.matchpos - kDicSize);
    const BYTE* t1 = &e.text[e.pos + e.matchlen];
    const BYTE* t2 = &e.text[e.matchpos + e.matchlen];
    while (e.matchlen < edge_end) {
      if (*t1 != *t2) {
        split(e, r);
        return;
      }
      ++e.matchlen;
      ++t1;
      ++t2;
    }
    if (e.matchlen >= kMaxMatch) break;
    e.position[r] = e.pos;
    q = r;
    if ((r = child(e, q, *t1)) == kNil) {
      makechild(e, q, *t1, e.pos);
      return;
    }
    ++e.matchlen;
  }
  // Full-length match: the new leaf pos takes the place of leaf r.
  int t = e.prev[r];
  e.prev[e.pos] = static_cast<SHORT>(t);
  e.next[t] = e.pos;
  t = e.next[r];
  e.next[e.pos] = static_cast<SHORT>(t);
  e.prev[t] = e.pos;
  e.parent[e.pos] = static_cast<SHORT>(q);
  e.parent[r] = kNil;
  e.next[r] = e.pos;  // lets a resuming insertion find the newer leaf
}

void delete_node(Lh5Encoder& e) {
  const int pos = e.pos;
  if (e.parent[pos] == kNil) return;
  int r = e.prev[pos];
  int s = e.next[pos];
  e.next[r] = static_cast<SHORT>(s);
  e.prev[s] = static_cast<SHORT>(r);
  r = e.parent[pos];
  e.parent[pos] = kNil;
  if (r >= kDicSize || --e.childcount[r] > 1) return;
  // r is left with one child: remove it, first handing its position up.
  int t = e.position[r] & kPositionMask;
  if (t >= pos) t -= kDicSize;
  s = t;
  int q = e.parent[r];
  int u;
  while ((u = e.position[q]) & kPositionFlag) {
    u &= kPositionMask;
    if (u >= pos) u -= kDicSize;
    if (u > s) s = u;
    e.position[q] = static_cast<SHORT>(s | kDicSize);
    q = e.parent[q];
  }
  if (q < kDicSize) {
    if (u >= pos) u -= kDicSize;
    if (u > s) s = u;
    e.position[q] = static_cast<SHORT>(s | kDicSize | kPositionFlag);
  }
  // The remaining child takes r's place in r's bucket list.
  s = child(e, r, e.text[t + e.level[r]]);
  t = e.prev[s];
  u = e.next[s];
  e.next[t] = static_cast<SHORT>(u);
  e.prev[u] = static_cast<SHORT>(t);
  t = e.prev[r];
  e.next[t] = static_cast<SHORT>(s);
  e.prev[s] = static_cast<SHORT>(t);
  t = e.next[r];
  e.prev[t] = static_cast<SHORT>(s);
  e.next[s] = static_cast<SHORT>(t);
  e.parent[s] = e.parent[r];
  e.parent[r] = kNil;
  e.next[r] = e.avail;
  e.avail = static_cast<SHORT>(r);
}

void get_next_match(Lh5Encoder& e) {
  --e.remainder;
  if (++e.pos == 2 * kDicSize) {
    _memmove(&e.text[0], &e.text[kDicSize], kDicSize + kMaxMatch);
    e.remainder += _fread_crc(&e.text[kDicSize + kMaxMatch], kDicSize, *e.pStream);
    e.pos = kDicSize;
  }
  delete_node(e);
  insert_node(e);
}

void encode(Lh5Encoder& e) {
  ArStream& s = *e.pStream;
  allocate_memory(e);
  if (!e.text || !e.level || !e.childcount || !e.position || !e.parent || !e.prev || !e.next || !e.buf) {
    release_memory(e);
    s.unpackable = 1;
    return;
  }
  init_slide(e);
  huf_encode_start(e);
  e.remainder = _fread_crc(&e.text[kDicSize], kDicSize + kMaxMatch, s);
  e.matchlen = 0;
  e.pos = kDicSize;
  insert_node(e);
  if (e.matchlen > e.remainder) e.matchlen = e.remainder;
  while (e.remainder > 0 && !s.unpackable) {
    int lastmatchlen = e.matchlen;
    const int lastmatchpos = e.matchpos;
    get_next_match(e);
    if (e.matchlen > e.remainder) e.matchlen = e.remainder;
    if (e.matchlen > lastmatchlen || lastmatchlen < kThreshold) {
      output(e, e.text[e.pos - 1], 0);
    } else {
      output(e, static_cast<UINT>(lastmatchlen + (256 - kThreshold)),
             static_cast<UINT>((e.pos - lastmatchpos - 2) & (kDicSize - 1)));
      while (--lastmatchlen > 0) get_next_match(e);
      if (e.matchlen > e.remainder) e.matchlen = e.remainder;
    }
  }
  huf_encode_end(e);
}

}  // namespace kavro
