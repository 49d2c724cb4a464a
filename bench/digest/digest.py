# The same work as digest.zm, through hashlib and base64.
import base64, hashlib, time

block = bytes((i * 7919 + (i >> 8)) % 256 for i in range(1048576))
big = block * 200
mid = big[:100 * 1048576]

def timed(name, work):
    t0 = time.process_time()
    check = work()
    print("%s %s %.3f" % (name, check, time.process_time() - t0))

enc = None
def b64e():
    global enc
    enc = base64.b64encode(mid)
    return "%d:%s" % (len(enc), enc[-16:].decode())
def b64d():
    d = base64.b64decode(enc)
    return "%d:%s" % (len(d), "same" if d == mid else "differs")

timed("sha256", lambda: hashlib.sha256(big).hexdigest())
timed("md5", lambda: hashlib.md5(big).hexdigest())
timed("b64encode", b64e)
timed("b64decode", b64d)
