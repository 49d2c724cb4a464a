# Writes about MB megabytes of mixed UTF-8 text: English, accented Latin both
# precomposed and decomposed (marks sometimes out of canonical order),
# Vietnamese, Greek, Hangul syllables and jamo, CJK and compatibility forms.
import random
import sys
import unicodedata

size = int(float(sys.argv[2]) * 1000 * 1000)
rnd = random.Random(7)
words = ("the quick brown fox jumps over a lazy dog while seven zebras quietly "
         "graze beside an old river bank").split()
accented = ["café", "naïve", "résumé", "Ångström", "Straße", "Müller", "façade",
            "crème brûlée", "Tiếng Việt", "Phở", "Ελληνικά", "άλφα", "ḍḥ", "Ǖ"]
decomposed = [unicodedata.normalize("NFD", w) for w in accented]
odd = ["a\u0301\u0316", "e\u0300\u0323", "o\u0308\u0304\u0331", "q\u0307\u0323"]
hangul = ["한국어", "안녕하세요", "\u1100\u1161\u11a8", "\u1112\u1161\u11ab"]
other = ["中文字符", "日本語", "ﬁ", "①", "ｶﾀｶﾅ", "Ⅻ"]
groups = [(words, 60), (accented, 12), (decomposed, 10), (odd, 3), (hangul, 8), (other, 7)]
pool = [g for g, w in groups for _ in range(w)]
out, n = [], 0
while n < size:
    w = rnd.choice(rnd.choice(pool))
    out.append(w)
    n += len(w.encode()) + 1
    if rnd.random() < 0.08:
        out.append("\n")
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write(" ".join(out))
