// Sorting arrays of value pointers: a stable merge sort that builds on the runs
// already present in its input, and a quicksort that sorting slot addresses
// makes stable.
#include <stdlib.h>

#include "control/sort_internal.h"

extern "C" {
// The comparison that cmp_desc, cmpindir and cmpindir_desc call, since their signature leaves no
// room to pass it in. S_install_cmp puts its old value on the save stack before setting it, so a
// sort started from inside a comparison gives the outer sort its comparison back on leaving its
// scope.
SVCOMPARE_t ZV_sort_RealCmp = nullptr;
}

namespace {

constexpr size_t S_SMALLSORT = 200;     // work areas up to this size live on the C stack
constexpr size_t S_QSORT_SHUFFLE = 255; // larger inputs are shuffled first
// A range is partitioned when right - left reaches the threshold, so at 6 ranges of up to six
// items go to insertion sort. Each partition with fewer than three moves doubles it (6, 12, 24),
// and any other resets it to 6.
constexpr I32 S_QSORT_PLAY_SAFE = 6;    // insertion-sort threshold to start from
// Enough because the larger part is pushed and work goes on with the smaller, which is under half
// the range; an I32 range can be halved at most 31 times.
constexpr int S_QSORT_STACK = 32;

// Returns only -1, 0 or 1 instead of negating r, which would overflow for the lowest I32. Zero
// stays zero, so ties remain ties in a descending sort.
inline I32 S_sign_flip(I32 r) {
    return r > 0 ? -1 : r < 0 ? 1 : 0;
}

I32 cmp_desc(SV *a, SV *b) {
    return S_sign_flip(ZV_sort_RealCmp(a, b));
}

// The operands are addresses of slots; equal values keep the order of their slots.
inline I32 S_slot_order(SV **pa, SV **pb) {
    return pa > pb ? 1 : pa < pb ? -1 : 0;
}

// Two different slots never compare equal here, so the quicksort, which does not keep the order of
// ties, has none to disturb.
I32 cmpindir(SV *a, SV *b) {
    SV **pa = (SV **)a, **pb = (SV **)b;
    const I32 r = ZV_sort_RealCmp(*pa, *pb);
    return r ? r : S_slot_order(pa, pb);
}

I32 cmpindir_desc(SV *a, SV *b) {
    SV **pa = (SV **)a, **pb = (SV **)b;
    const I32 r = ZV_sort_RealCmp(*pa, *pb);
    // Only the value comparison is flipped. Ties still go by ascending slot address, so a
    // descending sort also keeps equal values in input order.
    return r ? S_sign_flip(r) : S_slot_order(pa, pb);
}

inline I32 S_cmp(SVCOMPARE_t cmp, gptr a, gptr b) {
    return cmp((SV *)a, (SV *)b);
}

// Work areas above the stack buffer's size are freed through the save stack, so
// that a comparison that dies does not leak them.
gptr *S_work_area(gptr *small, size_t nmemb) {
    if (nmemb <= S_SMALLSORT)
        return small;
    gptr *area = (gptr *)Zorv_safesysmalloc(ZorvMulSize_(nmemb, sizeof(gptr)));
    Zorv_save_freepv((char *)area);
    return area;
}

// The caller must read ZV_savestack_ix before this call and leave that scope after the sort, or
// the global keeps pointing at this comparison.
void S_install_cmp(SVCOMPARE_t cmp) {
    Zorv_save_vptr(&ZV_sort_RealCmp);
    ZV_sort_RealCmp = cmp;
}

void S_mergesortsv(gptr *base, size_t nmemb, SVCOMPARE_t cmp, U32 flags) {
    if (nmemb <= 1)
        return;
    // Read before anything is saved, so that leaving the scope undoes both the installed
    // comparison and a heap work area.
    const I32 oldsave = ZV_savestack_ix;
    if (flags & SORTFLAG_DESCEND) {
        S_install_cmp(cmp);
        // From here on cmp is the wrapper. The real comparison had to be installed first, because
        // the wrapper reaches it only through the global.
        cmp = cmp_desc;
    }
    gptr small[S_SMALLSORT];
    gptr *aux = S_work_area(small, nmemb);
    S_merge_runs(base, aux, nmemb, [cmp](gptr a, gptr b) { return cmp((SV *)a, (SV *)b); });
    // A small ascending sort saves nothing, so there is no scope to leave.
    if (ZV_savestack_ix > oldsave)
        Zorv_leave_scope(oldsave);
}

inline void S_swap(gptr *a, I32 i, I32 j) {
    gptr t = a[i];
    a[i] = a[j];
    a[j] = t;
}

void S_insertion_sort(gptr *a, I32 left, I32 right, SVCOMPARE_t cmp) {
    for (I32 i = left + 1; i <= right; i++) {
        gptr x = a[i];
        I32 j = i - 1;
        // The strict test stops at an equal item, so ties keep their order and an item already in
        // place costs one comparison.
        while (j >= left && S_cmp(cmp, x, a[j]) < 0)
            j--;
        if (j + 1 < i) {
            // With i = 5 and the scan stopped at j = 2, the two items at 3 and 4 move up to 4 and
            // 5, and x lands at 3.
            memmove(a + j + 2, a + j + 1, (size_t)(i - j - 1) * sizeof(gptr));
            a[j + 1] = x;
        }
    }
}

void S_qsortsvu(gptr *a, size_t nmemb, SVCOMPARE_t cmp) {
    if (nmemb <= 1)
        return;
    if (nmemb > S_QSORT_SHUFFLE) {
        // Structured input must not lead to quadratic time.
        for (size_t n = nmemb; n > 1; n--) {
            // drand48 is below 1, so j lies in 0 .. n - 1 and an item may stay where it is.
            const size_t j = (size_t)((double)n * drand48());
            gptr t = a[j];
            a[j] = a[n - 1];
            a[n - 1] = t;
        }
    }
    struct {
        I32 left, right, threshold;
    } pending[S_QSORT_STACK];
    int npending = 0;
    I32 left = 0, right = (I32)nmemb - 1, threshold = S_QSORT_PLAY_SAFE;
    for (;;) {
        if (right - left >= threshold) {
            // The threshold is at least 6, so m - 1 and m + 1 are both inside the range.
            const I32 m = left + (right - left) / 2;
            I32 pl = m, pr = m; // the pivot chunk: items equal to the pivot
            int swaps = 0;
            // Orders the three middle items with at most three comparisons and widens pl .. pr
            // over those equal to the pivot. For 3, 1, 2 the first pair is descending, the second
            // ascending and 3 > 2, so a rotation gives 1, 2, 3.
            const I32 lc = S_cmp(cmp, a[m - 1], a[m]);
            if (lc < 0) {
                const I32 cr = S_cmp(cmp, a[m], a[m + 1]);
                if (cr == 0) {
                    pr = m + 1;
                } else if (cr > 0) {
                    const I32 lr = S_cmp(cmp, a[m - 1], a[m + 1]);
                    swaps++;
                    if (lr <= 0) {
                        S_swap(a, m, m + 1);
                        if (lr == 0)
                            pl = m - 1;
                    } else {
                        gptr c = a[m];
                        a[m] = a[m - 1];
                        a[m - 1] = a[m + 1];
                        a[m + 1] = c;
                    }
                }
            } else if (lc == 0) {
                const I32 cr = S_cmp(cmp, a[m], a[m + 1]);
                if (cr < 0) {
                    pl = m - 1;
                } else if (cr == 0) {
                    pl = m - 1;
                    pr = m + 1;
                } else {
                    S_swap(a, m - 1, m + 1);
                    swaps++;
                    pr = m + 1;
                }
            } else {
                const I32 cr = S_cmp(cmp, a[m], a[m + 1]);
                swaps++;
                if (cr < 0) {
                    const I32 lr = S_cmp(cmp, a[m - 1], a[m + 1]);
                    if (lr <= 0) {
                        S_swap(a, m - 1, m);
                        if (lr == 0)
                            pr = m + 1;
                    } else {
                        gptr l = a[m - 1];
                        a[m - 1] = a[m];
                        a[m] = a[m + 1];
                        a[m + 1] = l;
                    }
                } else {
                    S_swap(a, m - 1, m + 1);
                    if (cr == 0)
                        pl = m - 1;
                }
            }

            // Below u and above v lie the unscanned items; between them and the
            // chunk the ones known to be below or above the pivot.
            I32 u = m - 2, v = m + 2;
            for (;;) {
                bool lstop = false, rstop = false;
                while (u >= left) {
                    const I32 c = S_cmp(cmp, a[u], a[pl]);
                    if (c > 0) {
                        lstop = true;
                        break;
                    }
                    if (c == 0) {
                        // An equal item trades places with the item next to the chunk, which is
                        // known to be below the pivot and may sit at u. The chunk then grows by
                        // one.
                        if (u != pl - 1) {
                            S_swap(a, u, pl - 1);
                            swaps++;
                        }
                        pl--;
                    }
                    u--;
                }
                while (v <= right) {
                    const I32 c = S_cmp(cmp, a[pr], a[v]);
                    if (c > 0) {
                        rstop = true;
                        break;
                    }
                    if (c == 0) {
                        if (v != pr + 1) {
                            S_swap(a, v, pr + 1);
                            swaps++;
                        }
                        pr++;
                    }
                    v++;
                }
                // Each scan stopped at an item that belongs on the other side, so one swap settles
                // both.
                if (lstop && rstop) {
                    S_swap(a, u, v);
                    u--;
                    v++;
                } else if (lstop) {
                    // Make room on the right of the chunk for the item at u.
                    if (--pl == u) {
                        S_swap(a, u, pr);
                    } else {
                        // The chunk shifts down one place. With 9, 1, 5 and pivot 5, the 1 goes to
                        // u, the 5 takes its place and the 9 lands above the chunk: 1, 5, 9.
                        gptr x = a[u];
                        a[u] = a[pl];
                        a[pl] = a[pr];
                        a[pr] = x;
                    }
                    pr--;
                    u--;
                } else if (rstop) {
                    if (++pr == v) {
                        S_swap(a, v, pl);
                    } else {
                        // The mirror case shifts the chunk up: 5, 8, 2 with pivot 5 becomes 2, 5,
                        // 8.
                        gptr x = a[v];
                        a[v] = a[pr];
                        a[pr] = a[pl];
                        a[pl] = x;
                    }
                    pl++;
                    v++;
                } else {
                    break;
                }
                swaps++;
            }

            // Few moves suggest nearly ordered input, where insertion sort wins.
            if (swaps < 3)
                threshold = threshold < I32_MAX / 2 ? threshold * 2 : I32_MAX;
            else
                threshold = S_QSORT_PLAY_SAFE;
            // The chunk pl .. pr is in its final place and is left out of both parts, so every
            // partition shrinks the work.
            const I32 lsize = pl - left, rsize = right - pr;
            if (lsize > 0 && rsize > 0) {
                // The larger part waits, so that few ever wait.
                if (lsize >= rsize) {
                    // The threshold is stored with the part because work on the other part changes
                    // it.
                    pending[npending++] = {left, pl - 1, threshold};
                    left = pr + 1;
                } else {
                    pending[npending++] = {pr + 1, right, threshold};
                    right = pl - 1;
                }
                continue;
            }
            if (lsize > 0) {
                right = pl - 1;
                continue;
            }
            if (rsize > 0) {
                left = pr + 1;
                continue;
            }
        } else {
            S_insertion_sort(a, left, right, cmp);
        }
        if (!npending)
            return;
        --npending;
        left = pending[npending].left;
        right = pending[npending].right;
        threshold = pending[npending].threshold;
    }
}

void S_qsortsv(gptr *list1, size_t nmemb, SVCOMPARE_t cmp, U32 flags) {
    if (!(flags & SORTFLAG_STABLE)) {
        if (!(flags & SORTFLAG_DESCEND)) {
            S_qsortsvu(list1, nmemb, cmp);
            return;
        }
        const I32 oldsave = ZV_savestack_ix;
        S_install_cmp(cmp);
        S_qsortsvu(list1, nmemb, cmp_desc);
        Zorv_leave_scope(oldsave);
        return;
    }
    if (nmemb <= 1)
        return;
    const I32 oldsave = ZV_savestack_ix;
    gptr small[S_SMALLSORT];
    gptr *indir = S_work_area(small, nmemb);
    // Only these addresses get sorted. The values stay put until the sort ends, since the
    // comparisons read them through the slots.
    for (size_t i = 0; i < nmemb; i++)
        indir[i] = &list1[i];
    S_install_cmp(cmp);
    S_qsortsvu(indir, nmemb, (flags & SORTFLAG_DESCEND) ? cmpindir_desc : cmpindir);
    // Entry k names the slot whose value belongs at k: follow each cycle once.
    for (size_t n = nmemb; n-- > 0;) {
        size_t j = (size_t)((gptr *)indir[n] - list1);
        if (j == n)
            continue;
        // Slot j is overwritten first, so its value, which belongs at n, is held until the cycle
        // comes round to n. With C, A, B the sorted slots are 1, 2, 0: C is kept, A moves to 0, B
        // to 1, and C goes to 2.
        gptr keep = list1[j];
        size_t k = j;
        for (;;) {
            const size_t from = (size_t)((gptr *)indir[k] - list1);
            list1[k] = list1[from];
            // Marks slot k as settled, so the outer loop skips it when n gets there.
            indir[k] = &list1[k];
            if (from == n)
                break;
            k = from;
        }
        list1[n] = keep;
    }
    // Must follow the last use of indir, which may be the heap area released here.
    Zorv_leave_scope(oldsave);
}

} // namespace

extern "C" {

void Zorv_sortsv(SV **array, size_t nmemb, SVCOMPARE_t cmp) {
    Zorv_sortsv_flags(array, nmemb, cmp, 0);
}

// Sorts in place. The merge sort is stable anyway, so SORTFLAG_STABLE matters only together with
// SORTFLAG_QSORT.
void Zorv_sortsv_flags(SV **array, size_t nmemb, SVCOMPARE_t cmp, U32 flags) {
    if (flags & SORTFLAG_QSORT)
        S_qsortsv((gptr *)array, nmemb, cmp, flags);
    else
        S_mergesortsv((gptr *)array, nmemb, cmp, flags);
}

} // extern "C"
