/* The native records a module handed out and has not freed yet, each with a
 * kind. An object is a blessed integer that anyone can forge, and DESTROY can
 * run twice: a module takes an object's integer for an address only once it
 * is found here. Each module keeps its own table (header only). Open
 * addressing with linear probing; deletion by backward shift. */
#ifndef ZORV_LIVE_RECORDS_H
#define ZORV_LIVE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "zorv/zorv.h"

class ZorvLiveRecords {
  public:
    void add(const void *p, int kind = 0) {
        if ((count_ + 1) * 2 > cap_) {
            Entry *old = slots_;
            const size_t old_cap = cap_;
            cap_ = old_cap ? old_cap * 2 : 64;
            slots_ = (Entry *)Zorv_safesyscalloc(cap_, sizeof(Entry));
            for (size_t i = 0; i < old_cap; i++)
                if (old[i].p)
                    insert(old[i]);
            Zorv_safesysfree(old);
        }
        insert({p, kind});
        count_++;
    }

    // The kind a live record was registered with, or -1.
    int kind(const void *p) const {
        if (!p || !cap_)
            return -1;
        for (size_t i = slot(p); slots_[i].p; i = (i + 1) & (cap_ - 1))
            if (slots_[i].p == p)
                return slots_[i].kind;
        return -1;
    }

    bool live(const void *p) const { return kind(p) >= 0; }

    // Forgets a record: its kind, or -1 when it was not live.
    int remove(const void *p) {
        if (!p || !cap_)
            return -1;
        const size_t mask = cap_ - 1;
        size_t i = slot(p);
        while (slots_[i].p != p) {
            if (!slots_[i].p)
                return -1;
            i = (i + 1) & mask;
        }
        const int kind = slots_[i].kind;
        slots_[i].p = nullptr;
        count_--;
        // Pull later members of the run back over the hole they may depend on.
        for (size_t j = (i + 1) & mask; slots_[j].p; j = (j + 1) & mask) {
            const size_t home = slot(slots_[j].p);
            const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (!between) {
                slots_[i] = slots_[j];
                slots_[j].p = nullptr;
                i = j;
            }
        }
        return kind;
    }

  private:
    struct Entry {
        const void *p;
        int kind;
    };
    Entry *slots_ = nullptr;
    size_t cap_ = 0;
    size_t count_ = 0;

    size_t slot(const void *p) const {
        return (size_t)(((uintptr_t)p >> 4) * 0x9E3779B97F4A7C15ull) & (cap_ - 1);
    }
    void insert(Entry e) {
        size_t i = slot(e.p);
        while (slots_[i].p)
            i = (i + 1) & (cap_ - 1);
        slots_[i] = e;
    }
};

#endif
