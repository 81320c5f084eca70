# mutate.py INPUTS OUT N: N seeded mutations (byte flips, size fields, cuts, deletions, copies)
# of the files in INPUTS/{seeds,corpus,samples,corrupt}, for the behaviour guard.
import os, random, sys, struct
src, dst, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(20261224)
files = []
for sub in ("seeds", "corpus", "samples", "corrupt"):
    d = os.path.join(src, sub)
    for f in sorted(os.listdir(d)):
        p = os.path.join(d, f)
        if os.path.getsize(p) <= 2_000_000:
            files.append(p)
datas = [open(p, "rb").read() for p in files]
for i in range(n):
    b = bytearray(rng.choice(datas))
    if not b: continue
    for _ in range(rng.randint(1, 6)):
        op = rng.random(); L = len(b)
        if L == 0: break
        pos = rng.randrange(L)
        if op < 0.35:
            b[pos] = rng.randrange(256)
        elif op < 0.55 and L > 4:
            v = rng.choice([0, 1, 2, 7, 8, 9, 16, 0x7fffffff, 0xffffffff, rng.randrange(1 << 32)])
            p = min(pos, L - 4); b[p:p+4] = struct.pack(">I", v)
        elif op < 0.7:
            del b[rng.randrange(L):]
        elif op < 0.85:
            a = rng.randrange(L); c = min(L, a + rng.randint(1, 64)); del b[a:c]
        else:
            a = rng.randrange(L); c = min(L, a + rng.randint(1, 64)); b[pos:pos] = b[a:c]
    open(os.path.join(dst, "m%05d" % i), "wb").write(bytes(b))
