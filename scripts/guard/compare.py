# compare.py A B [KEY,...]: byte-compares two guard runs; with KEYs, those top-level JSON keys are
# left out on both sides first. Prints the inputs whose outputs differ, and the counts.
import json, os, sys
a, b = sys.argv[1], sys.argv[2]
drop = sys.argv[3].split(",") if len(sys.argv) > 3 else []
def norm(text):
    if not drop: return text
    lines = text.split("\n")
    try:
        obj = json.loads(lines[0])
        for k in drop: obj.pop(k, None)
        lines[0] = json.dumps(obj)
    except Exception:
        pass
    return "\n".join(lines)
names = sorted(n for n in os.listdir(a) if not n.startswith("."))
bad = 0
for n in names:
    pa, pb = os.path.join(a, n), os.path.join(b, n)
    ta = open(pa, encoding="utf-8", errors="surrogateescape").read()
    tb = open(pb, encoding="utf-8", errors="surrogateescape").read() if os.path.exists(pb) else None
    if tb is None or norm(ta) != norm(tb):
        bad += 1
        if bad <= 30: print("DIFF", n)
print(f"{len(names)} compared, {bad} differ")
