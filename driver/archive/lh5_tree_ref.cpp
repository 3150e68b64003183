// The dictionary tree in its plain form: one position at a time, every
// operation on the encoder's work areas as written, children in the bucket
// lists of the hash q + 4c. It is slow and kept for one purpose: it is the
// yardstick for the production matcher (lh5_match.cpp), which has to make
// exactly the same choice of match length and position at every input
// position. The encoder runs it when `reference_tree` is set.
//
// The choice of position is not simply the nearest of the longest matches:
// an internal node points at a string that passed through it, and that
// pointer is brought up to date lazily (the position flag), so the same
// input can match the nearer copy at one position and an older one at the
// next. Only a matcher that keeps the same tree and the same lazy updates
// reproduces it.
#include "archive/lh5.h"

namespace kavro {
namespace {

int RefHash(int q, int c) { return q + (c << 2) + kHashBase; }

int RefChild(Lh5Encoder& e, int q, int c) {
  int r = e.next[RefHash(q, c)];
  e.parent[kNil] = static_cast<SHORT>(q);
  while (e.parent[r] != q) r = e.next[r];
  return r;
}

void RefMakeChild(Lh5Encoder& e, int q, int c, int r) {
  const int h = RefHash(q, c);
  const int t = e.next[h];
  e.next[h] = static_cast<SHORT>(r);
  e.next[r] = static_cast<SHORT>(t);
  e.prev[t] = static_cast<SHORT>(r);
  e.prev[r] = static_cast<SHORT>(h);
  e.parent[r] = static_cast<SHORT>(q);
  ++e.childcount[q];
}

void RefSplit(Lh5Encoder& e, int old) {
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
  RefMakeChild(e, nu, e.text[e.matchpos + e.matchlen], old);
  RefMakeChild(e, nu, e.text[e.pos + e.matchlen], e.pos);
}

void RefInsert(Lh5Encoder& e) {
  int q, r;
  if (e.matchlen >= 4) {
    --e.matchlen;
    r = (e.matchpos + 1) | kDicSize;
    while ((q = e.parent[r]) == kNil) r = e.next[r];
    while (e.level[q] >= e.matchlen) {
      r = q;
      q = e.parent[q];
    }
    int t = q;
    while (e.position[t] & kPositionFlag) {
      e.position[t] = e.pos;
      t = e.parent[t];
    }
    if (t < kDicSize) e.position[t] = static_cast<SHORT>(e.pos | kPositionFlag);
  } else {
    q = e.text[e.pos] + kDicSize;
    const int c = e.text[e.pos + 1];
    if ((r = RefChild(e, q, c)) == kNil) {
      RefMakeChild(e, q, c, e.pos);
      e.matchlen = 1;
      return;
    }
    e.matchlen = 2;
  }
  for (;;) {
    int j;
    if (r >= kDicSize) {
      j = kMaxMatch;
      e.matchpos = static_cast<SHORT>(r);
    } else {
      j = e.level[r];
      e.matchpos = static_cast<SHORT>(e.position[r] & kPositionMask);
    }
    if (e.matchpos >= e.pos) e.matchpos = static_cast<SHORT>(e.matchpos - kDicSize);
    while (e.matchlen < j) {
      if (e.text[e.pos + e.matchlen] != e.text[e.matchpos + e.matchlen]) {
        RefSplit(e, r);
        return;
      }
      ++e.matchlen;
    }
    if (e.matchlen >= kMaxMatch) break;
    e.position[r] = e.pos;
    q = r;
    const int c = e.text[e.pos + e.matchlen];
    if ((r = RefChild(e, q, c)) == kNil) {
      RefMakeChild(e, q, c, e.pos);
      return;
    }
    ++e.matchlen;
  }
  int t = e.prev[r];
  e.prev[e.pos] = static_cast<SHORT>(t);
  e.next[t] = e.pos;
  t = e.next[r];
  e.next[e.pos] = static_cast<SHORT>(t);
  e.prev[t] = e.pos;
  e.parent[e.pos] = static_cast<SHORT>(q);
  e.parent[r] = kNil;
  e.next[r] = e.pos;
}

void RefDelete(Lh5Encoder& e) {
  if (e.parent[e.pos] == kNil) return;
  int r = e.prev[e.pos];
  int s = e.next[e.pos];
  e.next[r] = static_cast<SHORT>(s);
  e.prev[s] = static_cast<SHORT>(r);
  r = e.parent[e.pos];
  e.parent[e.pos] = kNil;
  if (r >= kDicSize || --e.childcount[r] > 1) return;
  int t = e.position[r] & kPositionMask;
  if (t >= e.pos) t -= kDicSize;
  s = t;
  int q = e.parent[r];
  int u;
  while ((u = e.position[q]) & kPositionFlag) {
    u &= kPositionMask;
    if (u >= e.pos) u -= kDicSize;
    if (u > s) s = u;
    e.position[q] = static_cast<SHORT>(s | kDicSize);
    q = e.parent[q];
  }
  if (q < kDicSize) {
    if (u >= e.pos) u -= kDicSize;
    if (u > s) s = u;
    e.position[q] = static_cast<SHORT>(s | kDicSize | kPositionFlag);
  }
  s = RefChild(e, r, e.text[t + e.level[r]]);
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

// Reports the insertion just made at the current position.
void RefStep(Lh5Encoder& e) {
  if (e.pStepHook) e.pStepHook(e.pHookContext, e.pStream->origsize - static_cast<ULONG>(e.remainder), e.matchlen,
                               e.pos - e.matchpos);
}

void RefNextMatch(Lh5Encoder& e) {
  ArStream& s = *e.pStream;
  --e.remainder;
  if (++e.pos == 2 * kDicSize) {
    _memmove(&e.text[0], &e.text[kDicSize], kDicSize + kMaxMatch);
    e.remainder += _fread_crc(&e.text[kDicSize + kMaxMatch], kDicSize, s);
    e.pos = kDicSize;
  }
  RefDelete(e);
  RefInsert(e);
  RefStep(e);
}

}  // namespace

void encode_reference(Lh5Encoder& e) {
  ArStream& s = *e.pStream;
  e.remainder = _fread_crc(&e.text[kDicSize], kDicSize + kMaxMatch, s);
  e.matchlen = 0;
  e.pos = kDicSize;
  RefInsert(e);
  RefStep(e);
  if (e.matchlen > e.remainder) e.matchlen = e.remainder;
  while (e.remainder > 0 && !s.unpackable) {
    const int lastmatchlen = e.matchlen;
    const int lastmatchpos = e.matchpos;
    RefNextMatch(e);
    if (e.matchlen > e.remainder) e.matchlen = e.remainder;
    if (e.matchlen > lastmatchlen || lastmatchlen < kThreshold) {
      output(e, e.text[e.pos - 1], 0);
    } else {
      output(e, static_cast<UINT>(lastmatchlen + (256 - kThreshold)),
             static_cast<UINT>((e.pos - lastmatchpos - 2) & (kDicSize - 1)));
      for (int i = lastmatchlen - 1; i > 0; --i) RefNextMatch(e);
      if (e.matchlen > e.remainder) e.matchlen = e.remainder;
    }
  }
}

}  // namespace kavro
