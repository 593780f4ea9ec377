#!/usr/bin/env python3
"""Prints each benchmark case against its baseline from Google Benchmark JSON files.

    bench_ratios.py FILE.json...

A case named BM_X is paired with BM_X_Baseline (arguments after a "/" must match). The
ratio is our throughput divided by the baseline's: above 1 is faster than the baseline.
Throughput is bytes/s when the case reports it, else items/s, else 1 / real time.

With repetitions (scripts/bench runs them interleaved in random order), repetition i of a
case is paired with repetition i of its baseline, and the line shows the median of those
per-repetition ratios with their quartiles and their range: one run's ratio alone moves
with whatever else the machine did meanwhile. "faster" or "slower" is said only when the
middle half of the ratios lies wholly above or below 1; the verdict names the baseline
("faster than BM_X_Baseline").
"""
import json
import statistics
import sys

BASELINE = "_Baseline"


def rate(b):
    for key in ("bytes_per_second", "items_per_second"):
        if key in b:
            return b[key], key.replace("_per_second", "/s")
    seconds = b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
    return 1.0 / seconds, "runs/s"


def quartiles(values):
    """First quartile, median and third quartile (the median alone for fewer than 2 values)."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


def baseline_name(name):
    base, sep, args = name.partition("/")
    return base + BASELINE + sep + args


def pair_rows(runs):
    """Yields (case name, [our runs], [baseline runs]) in the order the cases first appear."""
    reps = {}
    for b in runs:
        reps.setdefault(b.get("run_name", b["name"]), []).append(b)
    for name, ours in reps.items():
        if name.partition("/")[0].endswith(BASELINE):
            continue
        theirs = reps.get(baseline_name(name))
        if theirs is not None:
            yield name, ours, theirs


def ratio_line(name, ours, theirs, width=40):
    by_index = {b.get("repetition_index", 0): b for b in theirs}
    ratios = []
    for b in ours:
        other = by_index.get(b.get("repetition_index", 0))
        if other is not None:
            ratios.append(rate(b)[0] / rate(other)[0])
    if not ratios:
        return f"{name:{width}s} no repetition of the baseline matches one of the case"
    unit = rate(ours[0])[1]
    q1, median, q3 = quartiles(ratios)
    ours_median = statistics.median(rate(b)[0] for b in ours)
    theirs_median = statistics.median(rate(b)[0] for b in theirs)
    # Judged on the figures as printed, so that "1.00-1.15" never reads as faster. The verdict
    # names what it was measured against (and that baseline's label, when it set one).
    against = theirs[0].get("run_name", theirs[0]["name"])
    if theirs[0].get("label"):
        against += f" ({theirs[0]['label']})"
    verdict = ("faster than " if round(q1, 2) > 1 else "slower than " if round(q3, 2) < 1
               else "within noise of ") + against
    if len(ratios) == 1:
        spread = "one run, no spread"
    else:
        spread = (f"middle half {q1:.2f}-{q3:.2f}, range {min(ratios):.2f}-{max(ratios):.2f}, "
                  f"{len(ratios)} runs")
    return (f"{name:{width}s} ours {ours_median:10.4g} {unit}  baseline {theirs_median:10.4g} {unit}  "
            f"ratio {median:5.2f} ({spread}) {verdict}")


def report(path):
    """Prints the lines of one file; returns (pairs found, cases run)."""
    with open(path) as f:
        text = f.read()
    if not text.strip():
        return 0, 0  # the filter selected no case of this program: it wrote nothing
    data = json.loads(text)
    runs = [b for b in data.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"
            and not b.get("error_occurred")]
    rows = list(pair_rows(runs))
    width = max((len(name) for name, _, _ in rows), default=0)
    for name, ours, theirs in rows:
        print(ratio_line(name, ours, theirs, width))
    return len(rows), len(runs)


def main(paths):
    status = 0
    for path in paths:
        pairs, cases = report(path)
        if not cases:
            print("(no case of this program matches the filter)")
        if cases and not pairs:
            # The filter selected cases but none with its baseline beside it.
            print(f"{path}: no case/baseline pairs found", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: bench_ratios.py FILE.json...", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
