// Layout: squeezes blank lines, breaks long lines and marks doubtful ones.
#include "trawk.h"

#include <cstring>

extern "C" {

// Running total of the marks putone has appended.
int checkers;

} // extern "C"

namespace {

bool S_blank(int c) {
    c &= 0x7f;
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Ignores the protection bit and takes lower-case digits only; -1 means not a hex digit.
int S_hexval(int c) {
    c &= 0x7f;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Writes one collected line: clears the protection bits, restores encoded
// source bytes and turns doubt bytes into marks at the end of the line.
void putone(const char *buf, int len) {
    static StrBuf *out;
    if (!out)
        out = str_new(0);
    str_set(out, "");
    int marks = 0;
    for (int i = 0; i < len; i++) {
        int c = buf[i] & 0x7f;
        // The marker needs two hex digits after it, otherwise it goes out as an ordinary
        // character. "41" becomes 4 * 16 + 1 = 65, an "A". The restored byte skips the steps
        // below, so its high bit survives and it is never taken for a doubt byte.
        if (c == ENCODED_BYTE && i + 2 < len && S_hexval(buf[i + 1]) >= 0 &&
            S_hexval(buf[i + 2]) >= 0) {
            char b = static_cast<char>(S_hexval(buf[i + 1]) * 16 + S_hexval(buf[i + 2]));
            str_ncat(out, &b, 1);
            i += 2;
            continue;
        }
        if (c == 0x7f) {
            c = ' ';
            marks++;
        }
        char ch = static_cast<char>(c);
        str_ncat(out, &ch, 1);
    }
    if (marks) {
        // The newline is taken off first so that the marks land on the line they belong to; one
        // newline goes back after them.
        if (out->len && out->text[out->len - 1] == '\n')
            out->text[--out->len] = '\0';
        for (int i = 0; i < marks; i++)
            str_cat(out, "\t#???");
        str_cat(out, "\n");
        checkers += marks;
    }
    static const char *const awk_lines[] = {"#!/bin/awk", "#! /bin/awk", "#!/usr/bin/awk",
                                            "#! /usr/bin/awk"};
    // A line that starts by naming awk as its interpreter is dropped rather than written.
    for (const char *a : awk_lines)
        if (strncmp(out->text, a, strlen(a)) == 0)
            return;
    fwrite(out->text, 1, out->len, stdout);
}

// Columns a collected stretch takes: a tab counts 8, an encoded source byte 1.
int S_width(const char *s, int n) {
    int w = 0;
    for (int i = 0; i < n; i++) {
        if ((s[i] & 0x7f) == ENCODED_BYTE) {
            w++;
            // Steps over the two hex digits, which together with the marker make one byte of
            // output.
            i += 2;
        } else {
            w += s[i] == '\t' ? 8 : 1;
        }
    }
    return w;
}

bool S_preceded(const char *buf, int p, const char *what) {
    int n = static_cast<int>(strlen(what));
    return p >= n && strncmp(buf + p - n, what, n) == 0;
}

} // namespace

extern "C" {

// Works in place: w never passes r, since no step writes more than it has read. The space between
// a semicolon and a line's end is dropped on the way.
void fixup(StrBuf *str) {
    char *t = str->text;
    int n = str->len;
    int w = 0;
    int r = 0;
    while (r < n) {
        char c = t[r];
        if (c == ';' && t[r + 1] == ' ' && t[r + 2] == '\n') {
            t[w++] = ';';
            r += 2;
            continue;
        }
        if (c != '\n') {
            t[w++] = c;
            r++;
            continue;
        }
        int e = r + 1;
        int last_nl = -1;
        while (e < n && S_blank(t[e])) {
            if (t[e] == '\n')
                last_nl = e;
            e++;
        }
        int next;
        if (last_nl < 0) {
            t[w++] = '\n';
            next = r + 1;
        } else {
            // Exactly one empty line stays, none after an opening brace.
            if (!(w > 0 && t[w - 1] == '{'))
                t[w++] = '\n';
            t[w++] = '\n';
            // Resumes just after the last newline of the blank stretch, so the indent of the next
            // line is kept.
            next = last_nl + 1;
        }
        if (next < n)
            t[w++] = t[next++];
        r = next;
    }
    t[w] = '\0';
    str->len = w;
}

// Collects characters in tokenbuf and hands them to putone at each newline, or earlier when the
// line passes 78 columns and a fitting space is found.
void putlines(StrBuf *str) {
    tokenbuf_need(2048);
    int len = 0;
    int pos = 0;
    int skip = 0;
    const char *s = str->text;
    for (int i = 0; i < str->len; i++) {
        tokenbuf_need(len + 2);
        char c = s[i];
        tokenbuf[len++] = c;
        if (skip) {
            skip--;
            continue;
        }
        if ((c & 0x7f) == ENCODED_BYTE) {
            pos++;
            // The two digits after the marker add no columns and are no place to test the width,
            // so an encoded byte is never split.
            skip = 2;
            continue;
        }
        pos += c == '\t' ? 8 : 1;
        if (c == '\n') {
            putone(tokenbuf, len);
            len = 0;
            pos = 0;
            continue;
        }
        if (pos <= 78)
            continue;
        int first = 0;
        while (first < len && S_blank(tokenbuf[first]) && !(tokenbuf[first] & 0x80))
            first++;
        int width = S_width(tokenbuf, first);
        int brk = -1;
        static const char *const after[] = {";", "||", "&&", ","};
        for (const char *a : after) {
            // Tries the separators in order of preference: the rightmost space after a ";" wins
            // over a later one after a ",". Ten characters past the indent are required, so no
            // tiny first part is cut off. A protected space carries the high bit, does not equal '
            // ' and is never broken at.
            for (int p = len - 1; p >= first + 10; p--) {
                if (tokenbuf[p] == ' ' && S_preceded(tokenbuf, p, a)) {
                    brk = p;
                    break;
                }
            }
            if (brk >= 0)
                break;
        }
        if (brk < 0)
            for (int p = len - 1; p >= 0; p--)
                if (tokenbuf[p] == ' ') {
                    brk = p;
                    break;
                }
        // No useful break yet, or none at all (brk is -1): the line grows past the limit and the
        // search is repeated at the next character.
        if (brk <= first + 3)
            continue;
        char before = tokenbuf[brk - 1];
        tokenbuf[brk] = '\n';
        putone(tokenbuf, brk + 1);
        putone("\n", 1);
        // The continuation: the same indent, two more spaces under a
        // statement that goes on, then the rest of the line.
        int restlen = len - brk - 1;
        // The rest is copied aside because it moves within tokenbuf, and growing tokenbuf may move
        // the buffer itself.
        char *rest = static_cast<char *>(safemalloc(restlen + 1));
        memcpy(rest, tokenbuf + brk + 1, restlen);
        // Adds the two spaces only once: broken after a comma, an indent of 4 becomes 6, and as 6
        // is no multiple of 4 the next break keeps it. After a ";" a new statement starts, so the
        // indent stays.
        int extra = (before != ';' && width % 4 == 0) ? 2 : 0;
        tokenbuf_need(first + extra + restlen + 2);
        len = first;
        for (int k = 0; k < extra; k++)
            tokenbuf[len++] = ' ';
        memcpy(tokenbuf + len, rest, restlen);
        len += restlen;
        // Counted anew in columns, not characters: a tab indent with two extra spaces starts the
        // rest at 8 + 2 = 10.
        pos = width + extra + S_width(rest, restlen);
        safefree(rest);
    }
}

} // extern "C"
