#!/usr/bin/env python3
"""Reads capture store files with Python's own json and base64, for the tests.

  regions STORE OUTDIR   one line per record: load_addr size executed dispatch
                         seeds (comma-separated, "-" when empty); each record's
                         decoded bytes go to OUTDIR/<load_addr>.bin
  fnv FILE               the FNV-1a 64 signature (basis 0x14650FB0739D0383)
  addendum FILE HISTDIR  one line per addendum line: its keys, then the values;
                         a v1 line's captures are compared with the history file
"""
import base64
import json
import os
import sys

RECORD_KEYS = ["schema", "load_addr", "size", "bytes_b64", "executed_pcs",
               "dispatch_entry_pcs", "function_entry_pcs", "seeds"]


def listed(values):
    return ",".join(values) if values else "-"


def regions(store, outdir):
    with open(store, "rb") as f:
        records = json.load(f)
    for r in records:
        if list(r.keys()) != RECORD_KEYS:
            raise SystemExit("keys out of order: %s" % list(r.keys()))
        data = base64.b64decode(r["bytes_b64"], validate=True)
        if len(data) != r["size"]:
            raise SystemExit("size %d but %d bytes" % (r["size"], len(data)))
        with open(os.path.join(outdir, r["load_addr"] + ".bin"), "wb") as out:
            out.write(data)
        print(r["load_addr"], r["size"], listed(r["executed_pcs"]), listed(r["dispatch_entry_pcs"]),
              listed(r["seeds"]), len(r["function_entry_pcs"]), r["schema"])


def fnv(path):
    h = 0x14650FB0739D0383
    with open(path, "rb") as f:
        for b in f.read():
            h ^= b
            h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    print("%016X" % h)


def addendum(path, histdir):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    if text and not text.endswith("\n"):
        raise SystemExit("last line not ended")
    for line in text.splitlines():
        obj = json.loads(line)
        compact = json.dumps(obj, separators=(",", ":"))
        if compact != line:
            raise SystemExit("not compact: " + line[:200])
        values = [str(v) for k, v in obj.items() if k != "captures"]
        if "captures" in obj:
            with open(os.path.join(histdir, obj["fnv64"] + ".json"), "rb") as h:
                values.append("captures=" + ("match" if json.load(h) == obj["captures"] else "differ"))
        print(",".join(obj.keys()), "|", "|".join(values))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "regions":
        regions(sys.argv[2], sys.argv[3])
    elif cmd == "fnv":
        fnv(sys.argv[2])
    elif cmd == "addendum":
        addendum(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit("unknown command " + cmd)
