#!/usr/bin/env python3
"""Writes the conversion trees of the Encode table modules.

Each encoding's mapping is read at build time from this system's converters:
python3's codecs, the C library's iconv, or the X11 font encoding files. The pairs become two trees, one
from the encoding's bytes to UTF-8 and one back; consecutive byte values that
lead to the same place are one entry whose outputs are stored back to back,
and output runs are shared within a unit. Every tree is walked again over
every pair before anything is written, so a table that does not convert back
and forth fails the build.

  encgen.py tables MODULE OUT.inc   the tables and records of one module
  encgen.py config OUT.zm           the name => module map of Encode
"""
import codecs
import ctypes
import gzip
import re
import sys

# ---- sources ----

_libc = None


def _iconv():
    global _libc
    if _libc is None:
        _libc = ctypes.CDLL(None, use_errno=True)
        _libc.iconv_open.restype = ctypes.c_void_p
        _libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        _libc.iconv.restype = ctypes.c_size_t
        _libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                                ctypes.POINTER(ctypes.c_size_t),
                                ctypes.POINTER(ctypes.c_char_p),
                                ctypes.POINTER(ctypes.c_size_t)]
    return _libc


class IconvCodec:
    """One direction of a glibc converter, reset before each sequence."""

    def __init__(self, name, prefix=b"", suffix=b""):
        lib = _iconv()
        self.cd = lib.iconv_open(b"UTF-32LE", name.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value, 2**64 - 1):
            raise SystemExit("iconv has no converter for %s" % name)
        self.prefix, self.suffix = prefix, suffix

    def decode(self, bs):
        """The characters of bs, or 'incomplete', or None."""
        lib = _iconv()
        data = self.prefix + bs + self.suffix
        lib.iconv(self.cd, None, None, None, None)
        ib = ctypes.create_string_buffer(data, len(data))
        ob = ctypes.create_string_buffer(64)
        ip = ctypes.c_char_p(ctypes.addressof(ib))
        op = ctypes.c_char_p(ctypes.addressof(ob))
        il = ctypes.c_size_t(len(data))
        ol = ctypes.c_size_t(64)
        r = lib.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                      ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value:
            return "incomplete" if ctypes.get_errno() == 22 else None
        return ob.raw[:64 - ol.value].decode("utf-32-le")


def py_decoder(codec):
    def decode(bs):
        try:
            return bs.decode(codec)
        except UnicodeDecodeError as e:
            return "incomplete" if "incomplete" in e.reason else None
    return decode


def enumerate_pairs(decode, max_len):
    """(bytes, code point) for every sequence of up to max_len bytes that
    decodes to one character; a sequence grows only while it is incomplete."""
    pairs = []

    def walk(prefix):
        for b in range(256):
            seq = prefix + bytes([b])
            r = decode(seq)
            if r is None:
                continue
            if r == "incomplete":
                if len(seq) < max_len:
                    walk(seq)
                continue
            if len(r) == 1:
                pairs.append((seq, ord(r)))
    walk(b"")
    return pairs


def py_twoway(codec):
    def twoway(seq, cp):
        try:
            return chr(cp).encode(codec) == seq
        except UnicodeEncodeError:
            return False
    return twoway


def first_code_twoway(pairs):
    """Each character's lowest sequence converts both ways; the others only
    decode."""
    seen = set()
    out = []
    for seq, cp in sorted(pairs):
        out.append((seq, cp, cp not in seen))
        seen.add(cp)
    return out


def from_python(codec, max_len=1):
    tw = py_twoway(codec)
    return [(s, c, tw(s, c)) for s, c in enumerate_pairs(py_decoder(codec), max_len)]


def from_iconv(name, max_len=1):
    return first_code_twoway(enumerate_pairs(IconvCodec(name).decode, max_len))


X11_ENCODINGS = "/usr/share/fonts/X11/encodings"


def from_x11(name):
    """The unicode mapping of an X11 font encoding file: a code not named by
    an UNDEFINE range or a mapping line stands for itself."""
    path = "%s/%s.enc.gz" % (X11_ENCODINGS, name)
    try:
        with gzip.open(path, "rt", encoding="ascii") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise SystemExit("%s: %s (package xfonts-encodings)" % (name, e))
    codes = {c: c for c in range(256)}
    inside = False
    for line in lines:
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "STARTMAPPING":
            inside = words[1:] == ["unicode"]
            continue
        if not inside:
            continue
        if words[0] == "ENDMAPPING":
            break
        nums = [int(w, 0) for w in words[1:]] if words[0] == "UNDEFINE" else None
        if nums is not None:
            for c in range(nums[0], (nums[1] if len(nums) > 1 else nums[0]) + 1):
                codes.pop(c, None)
            continue
        nums = [int(w, 0) for w in words]
        lo, hi, uni = (nums[0], nums[0], nums[1]) if len(nums) == 2 else nums
        for c in range(lo, hi + 1):
            codes[c] = uni + c - lo
    else:
        raise SystemExit("%s: no unicode mapping" % name)
    return first_code_twoway([(bytes([c]), u) for c, u in codes.items()])


def raw_from(parent, lead=None, length=2):
    """A 94x94 set inside an EUC code: the sequences of that length (after the
    lead byte when one is given) with the high bits cleared."""
    out = []
    for seq, cp, _ in parent:
        body = seq
        if lead is not None:
            if seq[0] != lead:
                continue
            body = seq[1:]
        if len(body) != length or len(seq) != length + (lead is not None):
            continue
        if not all(0xA1 <= b <= 0xFE for b in body):
            continue
        out.append((bytes(b & 0x7F for b in body), cp))
    return first_code_twoway(out)


def jis0201():
    roman = from_iconv("JIS_C6220-1969-RO")
    kana = [(bytes([s[1]]), c, t) for s, c, t in from_python("euc_jp", 3)
            if len(s) == 2 and s[0] == 0x8E]
    return roman + kana


def iso_ir_165():
    conv = IconvCodec("ISO-2022-CN-EXT", b"\x1b$)E\x0e", b"\x0f")
    pairs = []
    for a in range(0x21, 0x7F):
        for b in range(0x21, 0x7F):
            r = conv.decode(bytes([a, b]))
            if isinstance(r, str) and len(r) == 1 and r != "incomplete":
                pairs.append((bytes([a, b]), ord(r)))
    return first_code_twoway(pairs)


_cache = {}


def cached(key, fn):
    if key not in _cache:
        _cache[key] = fn()
    return _cache[key]


def euc_jp():
    return cached("euc_jp", lambda: from_python("euc_jp", 3))


def euc_cn():
    return cached("gb2312", lambda: from_python("gb2312", 2))


def euc_kr():
    return cached("euc_kr", lambda: from_python("euc_kr", 2))


# The substitute of the two-byte sets: the set's geta mark, else its inverted
# question mark.
WIDE_SUBSTITUTES = (0x3013, 0x00BF)

Q = b"?"
EBCDIC_Q = b"\x6f"

# module => [(name, source, substitution)], in registration order. Names with
# no converter on this system are left out (see the README).
MODULES = {
    "Byte": [
        ("AdobeStandardEncoding", lambda: from_x11("adobe-standard"), Q),
        ("MacArabic", lambda: from_python("mac_arabic"), Q),
        ("MacCentralEurRoman", lambda: from_python("mac_latin2"), Q),
        ("MacCroatian", lambda: from_python("mac_croatian"), Q),
        ("MacCyrillic", lambda: from_python("mac_cyrillic"), Q),
        ("MacFarsi", lambda: from_python("mac_farsi"), Q),
        ("MacGreek", lambda: from_python("mac_greek"), Q),
        ("MacIcelandic", lambda: from_python("mac_iceland"), Q),
        ("MacRoman", lambda: from_python("mac_roman"), Q),
        ("MacRomanian", lambda: from_python("mac_romanian"), Q),
        ("MacSami", lambda: from_iconv("MAC-SAMI"), Q),
        ("MacTurkish", lambda: from_python("mac_turkish"), Q),
        ("MacUkrainian", lambda: from_iconv("MACUKRAINIAN"), Q),
        ("cp1006", lambda: from_python("cp1006"), Q),
    ] + [("cp%d" % n, (lambda n=n: from_python("cp%d" % n)), Q)
         for n in range(1250, 1259)] + [
        ("cp424", lambda: from_python("cp424"), EBCDIC_Q),
    ] + [("cp%d" % n, (lambda n=n: from_python("cp%d" % n)), Q)
         for n in (437, 737, 775, 850, 852, 855, 856, 857, 858, 860, 861, 862, 863, 864,
                   865, 866, 869, 874)] + [
        ("hp-roman8", lambda: from_python("hp_roman8"), Q),
    ] + [("iso-8859-%d" % n, (lambda n=n: from_python("iso8859_%d" % n)), Q)
         for n in (2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16)] + [
        ("koi8-r", lambda: from_python("koi8_r"), Q),
        ("koi8-u", lambda: from_python("koi8_u"), Q),
        ("viscii", lambda: from_iconv("VISCII"), Q),
    ],
    "EBCDIC": [
        ("cp1026", lambda: from_python("cp1026"), EBCDIC_Q),
        ("cp1047", lambda: from_iconv("IBM1047"), EBCDIC_Q),
        ("cp37", lambda: from_python("cp037"), EBCDIC_Q),
        ("cp500", lambda: from_python("cp500"), EBCDIC_Q),
        ("cp875", lambda: from_python("cp875"), EBCDIC_Q),
    ],
    "Symbol": [
        ("AdobeSymbol", lambda: from_x11("adobe-symbol"), Q),
        ("AdobeZdingbat", lambda: from_x11("adobe-dingbats"), Q),
    ],
    "JP": [
        ("jis0201-raw", jis0201, Q),
        ("jis0208-raw", lambda: raw_from(euc_jp()), None),
        ("euc-jp", euc_jp, Q),
        ("cp932", lambda: from_python("cp932", 2), Q),
        ("jis0212-raw", lambda: raw_from(euc_jp(), lead=0x8F), None),
        ("shiftjis", lambda: from_python("shift_jis", 2), Q),
    ],
    "CN": [
        ("euc-cn", euc_cn, Q),
        ("cp936", lambda: from_iconv("CP936", 2), Q),
        ("iso-ir-165", iso_ir_165, None),
        ("gb2312-raw", lambda: raw_from(euc_cn()), None),
    ],
    "KR": [
        ("ksc5601-raw", lambda: raw_from(euc_kr()), None),
        ("johab", lambda: from_python("johab", 2), Q),
        ("euc-kr", euc_kr, Q),
        ("cp949", lambda: from_python("cp949", 2), Q),
    ],
    "TW": [
        ("big5-hkscs", lambda: from_python("big5hkscs", 2), Q),
        ("cp950", lambda: from_python("cp950", 2), Q),
        ("big5-eten", lambda: from_python("big5", 2), Q),
    ],
}
SINGLE_UNIT = {"Byte", "EBCDIC", "Symbol"}
UNICODE_NAMES = ["UCS-2BE", "UCS-2LE", "UTF-16", "UTF-16BE", "UTF-16LE", "UTF-32",
                 "UTF-32BE", "UTF-32LE"]

# ---- trees ----


def utf8(cp):
    return chr(cp).encode("utf-8", "surrogatepass")


def ident(name):
    return re.sub(r"[^A-Za-z0-9_]", "_", name)


class Unit:
    """Generated arrays sharing one byte table."""

    def __init__(self):
        self.arrays = []   # (cname, entries); entry: [run, next cname, min, max, out_len, in_len]
        self.table = b""
        self.offsets = {}

    def build_tree(self, start, paths):
        """paths: input bytes => (output bytes, one-way)."""
        root = {}
        for inp, (out, oneway) in paths.items():
            node = root
            for i, b in enumerate(inp):
                last = i == len(inp) - 1
                if last:
                    if b in node:
                        raise SystemExit("%s: %s is a prefix of another sequence" %
                                         (start, inp.hex()))
                    node[b] = (out, oneway)
                else:
                    child = node.setdefault(b, {})
                    if not isinstance(child, dict):
                        raise SystemExit("%s: %s extends a whole sequence" % (start, inp.hex()))
                    node = child

        def depth(node):
            ds = {1 + (depth(v) if isinstance(v, dict) else 0) for v in node.values()}
            if len(ds) != 1:
                raise SystemExit("%s: sequences of mixed lengths under one prefix" % start)
            return ds.pop()

        def emit(node, cname):
            entries = []
            for b in sorted(node):
                v = node[b]
                if isinstance(v, dict):
                    child = "%s_%02x" % (cname, b)
                    entries.append([b"", child, b, b, 0, depth(v) + 1])
                    emit(v, child)
                else:
                    out, oneway = v
                    key = (start, 1 | (0x80 if oneway else 0), len(out))
                    prev = entries[-1] if entries else None
                    if (prev and prev[1] == start and prev[3] == b - 1 and
                            prev[5] == key[1] and prev[4] == key[2]):
                        prev[0] += out
                        prev[3] = b
                    else:
                        entries.append([out, start, b, b, len(out), key[1]])
            last = entries[-1][3] if entries else -1
            if last < 0xFF:
                entries.append([b"", cname, last + 1, 0xFF, 0, 0])
            self.arrays.append((cname, entries))

        emit(root, start)

    def layout(self):
        runs = sorted({e[0] for _, es in self.arrays for e in es if e[0]},
                      key=lambda r: (-len(r), r))
        table = bytearray()
        for r in runs:
            at = bytes(table).find(r)
            if at < 0:
                at = len(table)
                table += r
            self.offsets[r] = at
        self.table = bytes(table)

    def page(self, cname):
        return self.by_name[cname]

    def walk(self, start, data):
        """The engine's walk: the output of data, or None when it stops early."""
        arrays = self.by_name
        page = arrays[start]
        out = b""
        i = 0
        while i < len(data):
            b = data[i]
            e = next(e for e in page if e[3] >= b)
            if b < e[2] or not (e[5] & 0x7F):
                return None
            if len(data) - i < (e[5] & 0x7F):
                return None
            if e[4]:
                at = self.offsets[e[0]] + e[4] * (b - e[2])
                out += self.table[at:at + e[4]]
            page = arrays[e[1]]
            i += 1
        return out if page is arrays[start] else None


def encoding_paths(pairs):
    dec, enc = {}, {}
    for seq, cp, two in pairs:
        if seq in dec:
            raise SystemExit("two mappings for %s" % seq.hex())
        dec[seq] = (utf8(cp), False)
        if two:
            if utf8(cp) in enc:
                raise SystemExit("U+%04X encodes two ways" % cp)
            enc[utf8(cp)] = (seq, False)
    return dec, enc


def wide_substitute(name, pairs):
    have = {cp: seq for seq, cp, two in pairs if two}
    for cp in WIDE_SUBSTITUTES:
        if cp in have:
            return have[cp]
    raise SystemExit("%s has no substitute character" % name)


def c_bytes(data):
    lines = []
    for i in range(0, len(data), 32):
        lines.append('    "' + "".join("\\x%02x" % b for b in data[i:i + 32]) + '"')
    return "\n".join(lines) if lines else '    ""'


def write_unit(unit, ns, out):
    unit.by_name = {n: es for n, es in unit.arrays}
    out.append("namespace {\nnamespace %s {\n" % ns)
    out.append("const U8 enctable[%d] = {\n" % max(len(unit.table), 1))
    out.append(_wrap(", ".join("0x%02x" % b for b in unit.table) or "0"))
    out.append("};\n")
    for cname, _ in unit.arrays:
        out.append("extern const EncodingPage %s[];\n" % cname)
    for cname, entries in unit.arrays:
        out.append("const EncodingPage %s[] = {\n" % cname)
        for run, nxt, lo, hi, olen, ilen in entries:
            ptr = "enctable + %d" % unit.offsets[run] if run else "nullptr"
            out.append("    {%s, %s, 0x%02x, 0x%02x, %d, 0x%02x},\n" %
                       (ptr, nxt, lo, hi, olen, ilen))
        out.append("};\n")
    out.append("} // namespace %s\n} // namespace\n\n" % ns)


def _wrap(body):
    lines, line = [], "   "
    for item in body.split(", "):
        if len(line) + len(item) + 2 > 99:
            lines.append(line)
            line = "   "
        line += " " + item + ","
    lines.append(line)
    return "\n".join(lines) + "\n"


def check_unit(unit, name, dec, enc):
    start_d, start_e = ident(name) + "_utf8", "utf8_" + ident(name)
    for inp, (outp, _) in dec.items():
        if unit.walk(start_d, inp) != outp:
            raise SystemExit("%s: %s does not decode back" % (name, inp.hex()))
    for inp, (outp, _) in enc.items():
        if unit.walk(start_e, inp) != outp:
            raise SystemExit("%s: U+%04X does not encode back" %
                             (name, ord(inp.decode("utf-8", "surrogatepass"))))


def gen_tables(module, path):
    specs = MODULES[module]
    out = ["// Generated at build time by ext/Encode/gen/encgen.py from this system's\n"
           "// converters; do not edit.\n\n"]
    units = []
    encs = []
    for name, source, subst in specs:
        pairs = source()
        if not pairs:
            raise SystemExit("%s: the converter gave no mappings" % name)
        if subst is None:
            subst = wide_substitute(name, pairs)
        dec, enc = encoding_paths(pairs)
        encs.append((name, pairs, subst, dec, enc))
    groups = [encs] if module in SINGLE_UNIT else [[e] for e in encs]
    for gi, group in enumerate(groups):
        if not group:
            continue
        unit = Unit()
        for name, pairs, subst, dec, enc in group:
            unit.build_tree(ident(name) + "_utf8", dec)
            unit.build_tree("utf8_" + ident(name), enc)
        unit.layout()
        unit.by_name = {n: es for n, es in unit.arrays}
        for name, pairs, subst, dec, enc in group:
            check_unit(unit, name, dec, enc)
        ns = "unit_" + (ident(group[0][0]) if module not in SINGLE_UNIT else module.lower())
        write_unit(unit, ns, out)
        units.append((ns, group))
    out.append("namespace {\n")
    recs = []
    for ns, group in units:
        for name, pairs, subst, dec, enc in group:
            cn = ident(name)
            lens = [len(s) for s, _, _ in pairs]
            out.append("const U8 %s_encoding_rep_character[] = {%s};\n" %
                       (cn, ", ".join("0x%02x" % b for b in subst)))
            out.append('const char *const %s_encoding_enc_name[] = {"%s", nullptr};\n' %
                       (cn, name))
            out.append("const EncodingRecord %s_encoding = {%s::%s_utf8, %s::utf8_%s, "
                       "%s_encoding_rep_character, %d, %d, %d, %s_encoding_enc_name};\n" %
                       (cn, ns, cn, ns, cn, cn, len(subst), min(lens), max(lens), cn))
            recs.append("&%s_encoding" % cn)
    out.append("const EncodingRecord *const encode_records[] = {%s};\n" %
               ", ".join(recs + ["nullptr"]))
    out.append("} // namespace\n")
    with open(path, "w") as f:
        f.write("".join(out))


def gen_config(path):
    lines = ["package Encode;\n",
             "# Generated at build time by ext/Encode/gen/encgen.py: the module that\n",
             "# defines each encoding, loaded when a program first names it.\n",
             "our %ExtModule = (\n"]
    for module, specs in MODULES.items():
        for name, _, _ in specs:
            lines.append("    '%s' => 'Encode::%s',\n" % (name, module))
    for name in UNICODE_NAMES:
        lines.append("    '%s' => 'Encode::Unicode',\n" % name)
    lines.append(");\n1;\n")
    with open(path, "w") as f:
        f.write("".join(lines))


def main(argv):
    if len(argv) == 4 and argv[1] == "tables":
        gen_tables(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "config":
        gen_config(argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
