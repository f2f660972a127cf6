#!/usr/bin/env python3
"""Prints each speed target of the benchmarks beside what one run of scripts/bench measured.

Reads the JSON reports that scripts/bench asks every bench_* program to write (one file per
program, named after it) and prints one line per target: its name, the measured value, the target
and pass or fail. Each ratio comes from a single benchmark that times both sides in alternation, so
that both see the same load of the machine; the load is printed with the lines. When the programs
ran each benchmark several times (--benchmark_repetitions), the median is compared with the target
and the lowest and highest are shown beside it.

usage: targets.py REPORT_FOLDER [LOADAVG_AT_START]
"""
import json
import os
import sys

# (name, program, benchmark, how the value is made, comparison, target, unit)
# `value` is a counter name or a function of the benchmark's counters.
TARGETS = [
    ("block read 1 MiB vs plain recv", "bench_io", "SessionVsRecv/1048576", "vs_recv", ">=", 0.95, ""),
    ("block read 16 MiB vs plain recv", "bench_io", "SessionVsRecv/16777216", "vs_recv", ">=", 0.95, ""),
    ("block read 64 MiB vs plain recv", "bench_io", "SessionVsRecv/67108864", "vs_recv", ">=", 0.95, ""),
    ("*IDN? round trips vs plain C client", "bench_io", "IdnVsPlainClient", "vs_c_client", ">=", 0.95, ""),
    ("VXI-11 1 MiB vs raw socket", "bench_io_vxi11", "Vxi11VsRawSocket/1048576", "vs_raw_socket", ">=", 0.7, ""),
    ("VXI-11 4 MiB vs raw socket", "bench_io_vxi11", "Vxi11VsRawSocket/4194304", "vs_raw_socket", ">=", 0.9, ""),
    ("VXI-11 16 MiB vs raw socket", "bench_io_vxi11", "Vxi11VsRawSocket/16777216", "vs_raw_socket", ">=", 0.9, ""),
    ("capture 4 x 8 M WORD vs raw block rate", "bench_scope", "AddinCapture", "vs_raw_block_rate", ">=", 0.9, ""),
    ("capture peak memory / (1.15 x samples + 20 MB)", "bench_scope", "CaptureMemory",
     lambda c: c["capture_peak_MB"] / (1.15 * c["samples_MB"] + 20.0), "<=", 1.0, ""),
    ("PCL 6,600 x 6,600 decode, cold process", "bench_plotter", "PclDecodeColdProcess", "decode_ms", "<", 10.0, " ms"),
    ("  (writing as many bytes to fresh memory there)", "bench_plotter", "PclDecodeColdProcess", "fresh_memory_ms", None, None, " ms"),
    ("PCL 6,600 x 6,600 shown in the plotter window", "bench_plotter", "PclShowInPlotterWindow", "show_ms", "<", 150.0, " ms"),
    ("plotter cut+draw 100,000 commands, hp2xx time / ours", "bench_plotter", "CutAndDrawVsHp2xx", "hp2xx_over_ours", ">=", 5.0, ""),
    ("scaled waveform text vs raw writer, bytes/s (8 M points)", "bench_waveform", "ScaledVsRawWriter/8388608", "vs_raw", ">=", 0.5, ""),
    ("  (the same by points/s)", "bench_waveform", "ScaledVsRawWriter/8388608", "points_vs_raw", None, None, ""),
]

COMPARE = {">=": lambda v, t: v >= t, "<=": lambda v, t: v <= t, "<": lambda v, t: v < t}


def plain_name(name):
    """The name without the options Google Benchmark appends (/real_time, /iterations:3, ...)."""
    return "/".join(p for p in name.split("/") if ":" not in p and not p.endswith("_time"))


def load(folder):
    """{program: {benchmark: [each run's report]}}; repetitions of one benchmark share a list."""
    reports = {}
    for name in os.listdir(folder):
        if name.endswith(".json"):
            try:
                with open(os.path.join(folder, name)) as f:
                    data = json.load(f)
            except (OSError, ValueError) as e:
                print(f"targets: cannot read {name}: {e}", file=sys.stderr)
                continue
            runs = {}
            for b in data.get("benchmarks", []):
                if b.get("run_type", "iteration") == "iteration":
                    runs.setdefault(plain_name(b.get("run_name", b["name"])), []).append(b)
            reports[name[:-5]] = runs
    return reports


def measure(runs, value):
    """(median, lowest, highest) of the value over the runs, or (None, why)."""
    values = []
    why = "no value"
    for b in runs:
        if b.get("error_occurred"):
            why = b.get("error_message", why)
            continue
        try:
            values.append(value(b) if callable(value) else b[value])
        except (KeyError, ZeroDivisionError):
            pass
    if not values:
        return None, why
    values.sort()
    return (values[len(values) // 2], values[0], values[-1]), None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    reports = load(sys.argv[1])
    with open("/proc/loadavg") as f:
        load_end = f.read().strip()
    print("== targets")
    if len(sys.argv) > 2:
        print(f"load at start: {sys.argv[2]}")
    print(f"load at end:   {load_end}   ({os.cpu_count()} CPUs)")
    failed = 0
    width = max(len(t[0]) for t in TARGETS)
    for name, program, bench, value, op, target, unit in TARGETS:
        runs = reports.get(program, {}).get(bench)
        result, why = measure(runs, value) if runs else (None, "not run")
        if result is None:
            if op is None:
                continue
            print(f"{name:<{width}}  {'-':>8}  {op} {target:g}{unit}  FAIL ({why})")
            failed += 1
            continue
        measured, low, high = result
        spread = f"  ({low:.3f}-{high:.3f} in {len(runs)} runs)" if len(runs) > 1 else ""
        if op is None:  # shown for reference, not a target
            print(f"{name:<{width}}  {measured:8.3f}{unit}{spread}")
            continue
        ok = COMPARE[op](measured, target)
        failed += not ok
        print(f"{name:<{width}}  {measured:8.3f}{unit}  {op} {target:g}{unit}  "
              f"{'pass' if ok else 'FAIL'}{spread}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
