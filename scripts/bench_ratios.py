#!/usr/bin/env python3
"""Prints each benchmark case against its baseline from one Google Benchmark JSON file.

A case named BM_X is paired with BM_X_Baseline (arguments after a "/" must match). The
ratio is our throughput divided by the baseline's: above 1 is faster than the baseline.
Throughput is bytes/s when the case reports it, else items/s, else 1 / real time.
"""
import json
import sys


def rate(b):
    for key in ("bytes_per_second", "items_per_second"):
        if key in b:
            return b[key], key.replace("_per_second", "/s")
    return 1e9 / b["real_time"] if b.get("time_unit") == "ns" else 1.0 / b["real_time"], "runs/s"


def main(path):
    with open(path) as f:
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    if not runs:
        return 0  # the filter selected no case of this program
    by_name = {b["name"]: b for b in runs}
    found = False
    for name, b in by_name.items():
        base, _, args = name.partition("/")
        if base.endswith("_Baseline"):
            continue
        baseline = by_name.get(base + "_Baseline" + ("/" + args if args else ""))
        if baseline is None:
            continue
        found = True
        ours, unit = rate(b)
        theirs, _ = rate(baseline)
        print(f"{name:50s} ours {ours:14.4g} {unit}  baseline {theirs:14.4g} {unit}  ratio {ours / theirs:6.3f}")
    if not found:
        print("no case/baseline pairs found", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
