#!/usr/bin/env python3
"""A stand-in for the external compile script, for the autocompile tests.

It takes the compile command's options and environment as the real script
must, but instead of compiling it follows a plan that the test writes as the
capture store: JSON with
  "out":   text written verbatim to standard output (report lines included),
  "exit":  the exit status (default 0),
  "pids":  a file that receives this script's pid and that of a background
           child it starts (then it waits "sleep" seconds),
  "sleep": seconds to wait before exiting,
  "daemon": a file that receives the pid of a child that leaves the process
           group (setsid) and keeps standard output open for two minutes.
A missing environment variable or a cache folder that differs from --out-dir
ends it with status 3 and a message."""
import argparse
import json
import os
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--captures", required=True)
    parser.add_argument("--game-toml")
    parser.add_argument("--recompiler")
    parser.add_argument("--runtime-include")
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--cps", action="store_true")
    parser.add_argument("--compiler", choices=["gcc", "tcc"], default="gcc")
    parser.add_argument("--tcc")
    args = parser.parse_args()

    env = os.environ
    problems = []
    if env.get("PSX_OVERLAY_LIVE_AUTOCOMPILE") != "1":
        problems.append("PSX_OVERLAY_LIVE_AUTOCOMPILE is not 1")
    if env.get("PSX_OVERLAY_FLAVOR") != "0":
        problems.append("PSX_OVERLAY_FLAVOR is not 0")
    if env.get("PSX_OVERLAY_CACHE_DIR") != args.out_dir:
        problems.append("PSX_OVERLAY_CACHE_DIR differs from --out-dir")
    if env.get("PSX_OVERLAY_CAPTURES") != args.captures:
        problems.append("PSX_OVERLAY_CAPTURES differs from --captures")
    if problems:
        print("fake compile: " + "; ".join(problems), flush=True)
        return 3

    with open(args.captures, encoding="utf-8") as f:
        plan = json.load(f)
    sys.stdout.buffer.write(plan.get("out", "").encode("utf-8", "surrogateescape"))
    sys.stdout.buffer.flush()
    if "pids" in plan:
        child = subprocess.Popen(["sleep", "60"])
        with open(plan["pids"] + ".tmp", "w") as f:
            f.write("%d %d\n" % (os.getpid(), child.pid))
        os.rename(plan["pids"] + ".tmp", plan["pids"])
    if "daemon" in plan:
        daemon = subprocess.Popen(["setsid", "sleep", "120"])
        with open(plan["daemon"] + ".tmp", "w") as f:
            f.write("%d\n" % daemon.pid)
        os.rename(plan["daemon"] + ".tmp", plan["daemon"])
    time.sleep(plan.get("sleep", 0))
    return plan.get("exit", 0)


if __name__ == "__main__":
    sys.exit(main())
