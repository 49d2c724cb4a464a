// Support library: name tables, string buffers, memory and copy helpers.
#include "trawk.h"

#include <climits>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Buffers given to str_free wait here, chained through link, and str_new takes the latest first,
// so text memory is reused with its capacity. In every buffer text_ok and num_ok say which form is
// current; a number becomes text only when str_2ptr, or a function that calls it, needs the text.
StrBuf *freestrroot = nullptr;

// Weights of the key hash, one per key position (positions past the table
// reuse it from the start).
const unsigned char coeff[128] = {
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7,  3,  1,  61, 59, 53, 47, 43, 41,
    37, 31, 29, 23, 17, 13, 11, 7,  3,  1,  61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13,
    11, 7,  3,  1,  61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7,  3,  1,  61, 59,
    53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7,  3,  1,  61, 59, 53, 47, 43, 41, 37, 31,
    29, 23, 17, 13, 11, 7,  3,  1,  61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7,
    3,  1,  61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7,  3,  1,
};

// Bytes are taken as signed on every platform, and unsigned arithmetic lets the sum wrap without
// undefined overflow. "a" gives 97 * 61 * 5 = 29585, bucket 1 of 8. The result may be negative,
// but masking it still gives a valid index.
int S_hash(const char *key) {
    uint32_t h = 0;
    for (size_t i = 0; key[i]; i++) {
        int32_t c = static_cast<signed char>(key[i]);
        h = (h + static_cast<uint32_t>(c) * coeff[i & 127]) * 5;
    }
    return static_cast<int32_t>(h);
}

[[noreturn]] void S_nomem() {
    fputs("Out of memory!\n", stdout);
    exit(1);
}

} // namespace

extern "C" {

void *safemalloc(size_t n) {
    // A request for 0 bytes becomes 1, since malloc(0) may return null, which here has to mean
    // failure.
    void *p = malloc(n ? n : 1);
    if (!p)
        S_nomem();
    return p;
}

void *saferealloc(void *ptr, size_t n) {
    void *p = realloc(ptr, n ? n : 1);
    if (!p)
        S_nomem();
    return p;
}

void safefree(void *ptr) {
    free(ptr);
}

// Reads the leading digits only and gives 0 when there are none. The limit is tested after each
// digit, so the wider n cannot overflow: 2147483647 is returned, 2147483648 gives -1.
int field_number(const char *digits) {
    long long n = 0;
    for (const char *d = digits; *d >= '0' && *d <= '9'; d++) {
        n = n * 10 + (*d - '0');
        if (n > INT_MAX)
            return -1;
    }
    return static_cast<int>(n);
}

char *savestr(const char *text) {
    size_t n = strlen(text) + 1;
    char *p = static_cast<char *>(safemalloc(n));
    memcpy(p, text, n);
    return p;
}

NameTable *hnew() {
    NameTable *tb = static_cast<NameTable *>(safemalloc(sizeof(NameTable)));
    // The bucket count stays a power of two, so that hash & mask picks a bucket.
    tb->mask = 7;
    tb->fill = 0;
    tb->array = static_cast<NameEntry **>(safemalloc(8 * sizeof(NameEntry *)));
    memset(tb->array, 0, 8 * sizeof(NameEntry *));
    tb->riter = -1;
    tb->eiter = nullptr;
    return tb;
}

// Null means no table, no such key, or a key stored with a null value.
StrBuf *hfetch(NameTable *tb, const char *key) {
    if (!tb)
        return nullptr;
    int hash = S_hash(key);
    for (NameEntry *e = tb->array[hash & tb->mask]; e; e = e->next)
        if (e->hash == hash && strcmp(e->key, key) == 0)
            return e->value;
    return nullptr;
}

// Copies the key but keeps val itself, which the table then owns. Returns 1 when it replaced a
// value, which is freed at once, so pointers fetched earlier for that key become invalid; returns
// 0 for a new key or a null table, where val stays with the caller.
int hstore(NameTable *tb, const char *key, StrBuf *val) {
    if (!tb)
        return 0;
    int hash = S_hash(key);
    NameEntry **oentry = &tb->array[hash & tb->mask];
    bool was_empty = *oentry == nullptr;
    for (NameEntry *e = *oentry; e; e = e->next) {
        if (e->hash == hash && strcmp(e->key, key) == 0) {
            if (e->value) {
                safefree(e->value->text);
                safefree(e->value);
            }
            e->value = val;
            return 1;
        }
    }
    NameEntry *e = static_cast<NameEntry *>(safemalloc(sizeof(NameEntry)));
    e->key = savestr(key);
    e->value = val;
    e->hash = hash;
    e->next = *oentry;
    *oentry = e;
    // Only a newly used bucket can raise the load: of 8 buckets, 4 give 50 and 5 give 62, which
    // splits. The split may move the array, so it comes last, after oentry is done with.
    if (was_empty) {
        tb->fill++;
        if (tb->fill * 100 / (tb->mask + 1) > 60)
            hsplit(tb);
    }
    return 0;
}

// Doubling the table adds one bit to the mask, so an entry of bucket i either stays or moves to i
// + oldsize: hash 13 is in bucket 5 of 8 and goes to 13 of 16. Entries are relinked, not copied.
void hsplit(NameTable *tb) {
    int oldsize = tb->mask + 1;
    NameEntry **a = static_cast<NameEntry **>(
        saferealloc(tb->array, 2 * static_cast<size_t>(oldsize) * sizeof(NameEntry *)));
    memset(&a[oldsize], 0, oldsize * sizeof(NameEntry *));
    tb->array = a;
    tb->mask = 2 * tb->mask + 1;
    for (int i = 0; i < oldsize; i++) {
        NameEntry **oentry = &a[i];
        NameEntry **b = &a[i + oldsize];
        if (!*oentry)
            continue;
        // After an unlink, *oentry is already the next entry; only a kept entry moves oentry on.
        for (NameEntry *e = *oentry; e; e = *oentry) {
            if ((e->hash & tb->mask) != i) {
                *oentry = e->next;
                if (!*b)
                    tb->fill++;
                e->next = *b;
                *b = e;
            } else {
                oentry = &e->next;
            }
        }
        if (!a[i])
            tb->fill--;
    }
}

void growstr(char **ptr, int *cap, int size) {
    if (*cap < size) {
        *ptr = static_cast<char *>(*ptr ? saferealloc(*ptr, size) : safemalloc(size));
        *cap = size;
    }
}

StrBuf *str_new(int len) {
    StrBuf *str;
    if (freestrroot) {
        str = freestrroot;
        freestrroot = str->link;
        str->link = nullptr;
    } else {
        str = static_cast<StrBuf *>(safemalloc(sizeof(StrBuf)));
        memset(str, 0, sizeof(StrBuf));
    }
    // This only reserves room, with a byte for the NUL; the buffer still counts as empty.
    if (len)
        growstr(&str->text, &str->cap, len + 1);
    return str;
}

StrBuf *str_make(const char *text) {
    StrBuf *str = str_new(0);
    str_set(str, text);
    return str;
}

// Keeps the text memory for the next owner and clears both flags, so that str_new hands out an
// empty buffer. Each buffer may be freed only once, or the free list would loop.
void str_free(StrBuf *str) {
    if (!str)
        return;
    if (str->cap)
        str->text[0] = '\0';
    str->len = 0;
    str->text_ok = 0;
    str->num_ok = 0;
    str->link = freestrroot;
    freestrroot = str;
}

void str_nset(StrBuf *str, const char *bytes, int len) {
    growstr(&str->text, &str->cap, len + 1);
    memmove(str->text, bytes, len);
    str->text[len] = '\0';
    str->len = len;
    str->text_ok = 1;
    str->num_ok = 0;
}

void str_set(StrBuf *str, const char *text) {
    if (!text)
        text = "";
    str_nset(str, text, static_cast<int>(strlen(text)));
}

// The old text and len are stale from here until str_2ptr writes the number out.
void str_numset(StrBuf *str, double num) {
    str->num = num;
    str->num_ok = 1;
    str->text_ok = 0;
}

void str_sset(StrBuf *to, StrBuf *from) {
    if (!from)
        str_set(to, "");
    else if (from->num_ok)
        str_numset(to, from->num);
    else if (from->text_ok)
        str_nset(to, from->text, from->len);
    else
        str_set(to, "");
}

char *str_2ptr(StrBuf *str) {
    static char empty[] = "";
    if (!str)
        return empty;
    if (str->text_ok)
        return str->text;
    growstr(&str->text, &str->cap, 24);
    if (str->num_ok) {
        int n = snprintf(str->text, str->cap, "%.20g", str->num);
        // snprintf returns the full length even when it cuts the text: 1e300 needs 26 characters,
        // so a 24-byte buffer grows to 27 and the number is written again.
        if (n >= str->cap) {
            growstr(&str->text, &str->cap, n + 1);
            snprintf(str->text, str->cap, "%.20g", str->num);
        }
        str->len = n;
    } else {
        str->text[0] = '\0';
        str->len = 0;
    }
    str->text_ok = 1;
    return str->text;
}

void str_ncat(StrBuf *str, const char *bytes, int len) {
    // len is valid only with the text, so a number is written out before anything is appended.
    if (!str->text_ok)
        str_2ptr(str);
    int need = str->len + len + 1;
    // Text is built by many small appends: grow by half again so that long
    // outputs are not copied on every append.
    if (need > str->cap)
        growstr(&str->text, &str->cap, need + need / 2);
    memmove(str->text + str->len, bytes, len);
    str->len += len;
    str->text[str->len] = '\0';
}

void str_cat(StrBuf *str, const char *text) {
    if (!text)
        return;
    str_ncat(str, text, static_cast<int>(strlen(text)));
}

void str_scat(StrBuf *to, StrBuf *from) {
    if (!from)
        return;
    if (!from->text_ok)
        str_2ptr(from);
    str_ncat(to, from->text, from->len);
}

int str_len(StrBuf *str) {
    if (!str)
        return 0;
    if (!str->text_ok)
        str_2ptr(str);
    if (!str->cap)
        return 0;
    return str->len;
}

// Reads a whole line however long it is, so that a long line never reaches
// the lexer in pieces.
char *str_gets(StrBuf *str, FILE *fp) {
    // A NUL byte in the program is a character, never the end of the line:
    // it becomes the byte 127, which the lexer reports and skips outside
    // strings and patterns.
    char area[4192];
    str_set(str, "");
    int n = 0, c;
    while ((c = getc(fp)) != EOF) {
        area[n++] = c ? static_cast<char>(c) : '\177';
        // Full pieces of 4191 bytes are appended as they fill, and the newline stays in the line.
        if (c == '\n' || n == static_cast<int>(sizeof area) - 1) {
            str_ncat(str, area, n);
            n = 0;
            if (c == '\n')
                break;
        }
    }
    if (n)
        str_ncat(str, area, n);
    // A blank line still holds its newline, so null means the end of the input.
    return str->len ? str->text : nullptr;
}

// Drops the backslash of an escaped delimiter and copies a double backslash as a pair, so its
// second half cannot escape a delimiter after it. Returns the place of the delimiter or the final
// NUL. The output is never longer than the input.
char *cpytill(char *to, const char *from, int delim) {
    for (; *from; from++) {
        if (*from == '\\') {
            if (from[1] == delim)
                from++;
            else if (from[1] == '\\')
                *to++ = *from++;
        } else if (*from == delim) {
            break;
        }
        *to++ = *from;
    }
    *to = '\0';
    return const_cast<char *>(from);
}

// Keeps every escape and puts a backslash before a bare $, so a$b becomes a\$b and the output can
// need twice the input's length plus the NUL.
char *cpy2(char *to, const char *from, int delim) {
    for (; *from; from++) {
        if (*from == '\\') {
            *to++ = *from++;
            // A lone backslash at the end must stop here, or the loop would step past the NUL.
            if (!*from)
                break;
        } else if (*from == '$') {
            *to++ = '\\';
        } else if (*from == delim) {
            break;
        }
        *to++ = *from;
    }
    *to = '\0';
    return const_cast<char *>(from);
}

char *instr(const char *text, const char *part) {
    // strstr would find an empty part even in empty text; here empty text never matches.
    if (!*text)
        return nullptr;
    return const_cast<char *>(strstr(text, part));
}

void Myfatal(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    exit(1);
}

} // extern "C"
