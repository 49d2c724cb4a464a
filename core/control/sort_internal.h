// The merge sort, over value pointers or over records that carry their sort key
// beside the value, so that a built-in comparison of plain values reads no value
// at all.
#ifndef ZORV_CONTROL_SORT_INTERNAL_H
#define ZORV_CONTROL_SORT_INTERNAL_H

#include "zorv/zorv.h"

namespace {

using gptr = void *;

// A value with the key its comparison reads.
template <class K> struct S_keyed {
    K key;
    SV *sv;
};

// A run's chain pointer: in the area not holding the run, its first slot points
// just past the run's end.
inline size_t S_next(gptr *area, size_t at) {
    return (size_t)((gptr *)area[at] - area);
}
inline void S_set_next(gptr *area, size_t at, size_t end) {
    area[at] = area + end;
}
template <class K> size_t S_next(S_keyed<K> *area, size_t at) {
    return (size_t)((S_keyed<K> *)(void *)area[at].sv - area);
}
template <class K> void S_set_next(S_keyed<K> *area, size_t at, size_t end) {
    area[at].sv = (SV *)(void *)(area + end);
}

constexpr size_t S_PTHRESH = 8; // pairs in a row worth testing for one long run
constexpr int S_PSTACKSIZE = 60;

// Cuts the input into ascending runs (reversing descending ones) and chains them
// in list2; returns how many there are. nmemb is at least 2.
template <class T, class C> IV dynprep(T *list1, T *list2, size_t nmemb, const C &cmp) {
    IV runs = 0;
    bool sense = cmp(list1[0], list1[1]) > 0;
    auto in_sense = [&](size_t x, size_t y) { return (cmp(list1[x], list1[y]) > 0) == sense; };
    auto record = [&](size_t from, size_t end) {
        S_set_next(list2, from, end);
        runs++;
    };
    size_t b = 0;
    while (b < nmemb) {
        // The pairs from b on that share the sense; t is the first that does not.
        size_t t = b + 2;
        while (t + 1 < nmemb && in_sense(t, t + 1))
            t += 2;
        size_t q = b; // the pairs b .. q are known to make one run
        size_t p, r;
        do {
            r = b + 2 * S_PTHRESH;
            if (r >= t) {
                p = r = t;
            } else {
                p = r;
                while (in_sense(p - 1, p)) {
                    p -= 2;
                    if (p <= q)
                        break;
                }
                if (p <= q) {
                    // A long run: extend it as far as the pairs go.
                    p = q = r;
                    while (p + 2 < t && in_sense(p + 1, p + 2)) {
                        p += 2;
                        q = p;
                    }
                    r = p = q + 2;
                }
            }
            if (q > b) {
                size_t e = q + 2;
                if (e == t && t + 1 == nmemb && in_sense(t - 1, t)) {
                    e = nmemb; // the lone last item joins the run
                    p = r = nmemb;
                }
                record(b, e);
                if (sense)
                    for (size_t lo = b, hi = e - 1; lo < hi; lo++, hi--) {
                        T c = list1[lo];
                        list1[lo] = list1[hi];
                        list1[hi] = c;
                    }
                q = e;
            }
            for (; q < p; q += 2) {
                record(q, q + 2);
                if (sense) {
                    T c = list1[q];
                    list1[q] = list1[q + 1];
                    list1[q + 1] = c;
                }
            }
            b = p;
            if (b == t && t + 1 == nmemb) {
                record(b, b + 1);
                b++;
            }
            q = r;
        } while (b < t);
        sense = !sense;
    }
    return runs;
}

// Merges the two runs at off of from into to, and chains the result in from.
// Returns the merged run's end.
template <class T, class C> size_t S_merge(T *from, T *to, size_t off, const C &cmp) {
    const size_t l1 = S_next(to, off);
    const size_t l2 = S_next(to, l1);
    size_t f1 = off, f2 = l1, d = off;
    while (f1 < l1 && f2 < l2) {
        // q is placed next; the items of the other run that go before it are found
        // by galloping from that run's head, then bisecting.
        size_t b, e;
        I32 sense;
        const bool q_second = cmp(from[f1], from[f2]) <= 0;
        const T q = q_second ? from[f2] : from[f1];
        if (q_second) {
            b = f1;
            e = l1;
            sense = -1; // equal items of the first run go before q
        } else {
            b = f2;
            e = l2;
            sense = 0; // q goes before equal items of the second run
        }
        const size_t head = b;
        size_t t;
        size_t step = 1;
        for (int probes = 0;;) {
            const size_t x = b + step;
            if (x >= e) {
                if (e - 1 > b && cmp(q, from[e - 1]) <= sense) {
                    t = e - 1;
                } else {
                    b = e - 1;
                    t = e;
                }
                break;
            }
            if (cmp(q, from[x]) <= sense) {
                t = x;
                break;
            }
            b = x;
            if (++probes >= 6)
                step <<= 1;
        }
        while (b + 1 < t) {
            const size_t x = b + 1 + (t - b - 2) / 2;
            if (cmp(q, from[x]) <= sense)
                t = x;
            else
                b = x;
        }
        for (size_t i = head; i < t; i++)
            to[d++] = from[i];
        to[d++] = q;
        if (q_second) {
            f1 = t;
            f2++;
        } else {
            f2 = t;
            f1++;
        }
    }
    while (f1 < l1)
        to[d++] = from[f1++];
    while (f2 < l2)
        to[d++] = from[f2++];
    S_set_next(from, off, l2);
    return l2;
}

// The same merge without galloping, for keys compared in a few instructions: no
// branch depends on a comparison. For a consistent comparison both merges give
// one order, the only stable one. cmp.less(a, b) is cmp(a, b) < 0.
template <class T, class C> size_t S_merge_plain(T *from, T *to, size_t off, const C &cmp) {
    const size_t l1 = S_next(to, off);
    const size_t l2 = S_next(to, l1);
    const T *p1 = from + off, *p2 = from + l1;
    const T *const e1 = p2, *const e2 = from + l2;
    T *d = to + off;
    while (p1 < e1 && p2 < e2) {
        const bool second = cmp.less(*p2, *p1);
        *d++ = *(second ? p2 : p1);
        p2 += second;
        p1 += !second;
    }
    while (p1 < e1)
        *d++ = *p1++;
    while (p2 < e2)
        *d++ = *p2++;
    S_set_next(from, off, l2);
    return l2;
}

// Copies a run from the input to the same place in aux; its chain moves the
// other way. Returns the run's end.
template <class T> size_t S_run_to_aux(T *base, T *aux, size_t at) {
    const size_t end = S_next(aux, at);
    for (size_t i = at; i < end; i++)
        aux[i] = base[i];
    S_set_next(base, at, end);
    return end;
}

// The stable merge sort of base with the work area aux (as large), both nmemb
// long, nmemb at least 2: runs are combined without recursion, each merged soon
// after it is built.
template <class T, class C, bool Gallop = true>
void S_merge_runs(T *base, T *aux, size_t nmemb, const C &cmp) {
    auto area = [&](int level) { return (level & 1) ? aux : base; };
    // An entry stands for a stretch of runs made into one run in the area of the
    // level below it: both its parts are built in its own area, then merged down.
    struct {
        size_t offset;
        IV runs; // still to build in the second part; 0 once only the merge is due
    } stack[S_PSTACKSIZE];
    int level = 0;
    stack[0].offset = 0;
    stack[0].runs = dynprep(base, aux, nmemb, cmp);
    size_t cur = 0;
    for (;;) {
        while (stack[level].runs == 0) {
            if constexpr (Gallop)
                cur = S_merge(area(level), area(level - 1), stack[level].offset, cmp);
            else
                cur = S_merge_plain(area(level), area(level - 1), stack[level].offset, cmp);
            if (level-- == 1)
                return;
        }
        IV runs = stack[level].runs;
        stack[level].runs = 0;
        while (runs > 2) {
            ++level;
            stack[level].offset = cur;
            stack[level].runs = runs / 2;
            runs -= runs / 2;
        }
        if (runs == 1) {
            if (level == 0)
                return; // the input was one run
            cur = (level & 1) ? S_run_to_aux(base, aux, cur) : S_next(aux, cur);
        } else {
            ++level;
            stack[level].offset = cur;
            stack[level].runs = 0;
            if (level & 1) {
                const size_t second = S_next(aux, cur);
                S_run_to_aux(base, aux, cur);
                S_run_to_aux(base, aux, second);
            }
        }
    }
}

} // namespace

#endif
