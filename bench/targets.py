#!/usr/bin/env python3
"""Prints each speed and memory target of the benchmarks beside what one run of scripts/bench
measured.

Reads the JSON reports that scripts/bench asks every bench_* program to write (one file per
program, named after it) and prints one line per ratio: what is measured, the baseline it is
measured against, the median over the repetitions (--benchmark_repetitions), the lowest and the
highest, the target and pass or fail, and the machine's load when the program started. Each
ratio comes from a single benchmark that times both sides in alternation on the same CPUs, so
that both see the same load. A ratio whose baseline is the project's own code, or a figure shown
for reference, is printed as information only and is never a target.

usage: targets.py REPORT_FOLDER [LOADAVG_AT_START]
"""
import json
import os
import sys

# (what is measured, baseline, program, benchmark, value, comparison, target, unit)
# `value` is a counter name or a function of the benchmark's counters. A comparison of None
# marks a line printed for information only.
TARGETS = [
    ("block read 1 MiB, kept buffers", "plain C recv in 16 KiB steps from the plain C server",
     "bench_io", "BlockVsPlainC/1048576", "vs_plain_c", ">=", 0.95, ""),
    ("block read 16 MiB, kept buffers", "plain C recv in 16 KiB steps from the plain C server",
     "bench_io", "BlockVsPlainC/16777216", "vs_plain_c", ">=", 0.9, ""),
    ("block read 64 MiB, kept buffers", "plain C recv in 16 KiB steps from the plain C server",
     "bench_io", "BlockVsPlainC/67108864", "vs_plain_c", ">=", 0.9, ""),
    ("64 MiB word block with byte swap, kept", "plain C recv in 16 KiB steps (no swap) from the plain C server",
     "bench_io", "WordsSwappedVsPlainC/67108864", "vs_plain_c", ">=", 0.9, ""),
    ("*IDN? round trips", "plain C client of the plain C server",
     "bench_io", "IdnVsPlainC", "vs_plain_c", ">=", 0.97, ""),
    ("block read 64 MiB, fresh memory (enterBlock)", "plain C recv in 16 KiB steps into fresh malloc memory",
     "bench_io", "FreshBlockVsPlainC/67108864", "vs_plain_c", None, None, ""),
    ("VXI-11 1 MiB, replies of 1 MiB", "plain C VXI-11 client (rpcgen, libtirpc, buffers for the reply size)",
     "bench_io_vxi11", "Vxi11VsPlainC/1048576/1048576", "vs_plain_c", ">=", 0.9, ""),
    ("VXI-11 16 MiB, replies of 1 MiB", "plain C VXI-11 client (rpcgen, libtirpc, buffers for the reply size)",
     "bench_io_vxi11", "Vxi11VsPlainC/16777216/1048576", "vs_plain_c", ">=", 0.9, ""),
    ("VXI-11 1 MiB, replies of 256 KiB", "plain C VXI-11 client (rpcgen, libtirpc, buffers for the reply size)",
     "bench_io_vxi11", "Vxi11VsPlainC/1048576/262144", "vs_plain_c", ">=", 0.9, ""),
    ("VXI-11 16 MiB, replies of 256 KiB", "plain C VXI-11 client (rpcgen, libtirpc, buffers for the reply size)",
     "bench_io_vxi11", "Vxi11VsPlainC/16777216/262144", "vs_plain_c", ">=", 0.9, ""),
    ("capture 4 x 8 M words, time over the baseline",
     "plain C recv (16 KiB steps) of the same blocks + round trips x measured round trip",
     "bench_scope", "CaptureVsPlainC", "over_baseline", "<=", 1.1, ""),
    ("  (round trips counted in the baseline)", "-",
     "bench_scope", "CaptureVsPlainC", "round_trips", None, None, ""),
    ("  (the capture's own round trips)", "-",
     "bench_scope", "CaptureVsPlainC", "capture_round_trips", None, None, ""),
    ("capture peak memory / (1.15 x samples + 20 MB)", "the samples' size",
     "bench_scope", "CaptureMemory",
     lambda c: c["capture_peak_MB"] / (1.15 * c["samples_MB"] + 20.0), "<=", 1.0, ""),
    ("raw CSV read 8 M rows, kept memory, numpy time / ours", "numpy.loadtxt of the same file",
     "bench_waveform", "ReadCsvVsNumpy/8388608", "vs_numpy", ">=", 20.0, ""),
    ("raw CSV read 8 M rows, fresh processes, numpy time / ours",
     "numpy.loadtxt of the same file in a fresh interpreter",
     "bench_waveform", "ReadCsvColdVsNumpy/8388608", "vs_numpy", None, None, ""),
    ("raw CSV write 8 M rows, kept memory, numpy time / ours", "numpy.savetxt of the same samples",
     "bench_waveform", "WriteCsvVsNumpy/8388608", "vs_numpy", None, None, ""),
    ("scaled writer per point, 8 M points", "our raw writer (per point)",
     "bench_waveform", "ScaledVsRawWriter/8388608", "vs_raw", None, None, ""),
    ("PCL 6,600^2 cold decode / first touch",
     "one read of the fresh input + the raster's bytes written into fresh huge-page memory",
     "bench_plotter", "PclDecodeColdProcess", "over_first_touch", "<=", 1.2, ""),
    ("  (cold decode)", "-", "bench_plotter", "PclDecodeColdProcess", "decode_ms", None, None, " ms"),
    ("  (first read of the input, just read from the file)", "-",
     "bench_plotter", "PclDecodeColdProcess", "input_read_ms", None, None, " ms"),
    ("  (first-touch write of the raster's bytes, huge pages)", "-",
     "bench_plotter", "PclDecodeColdProcess", "fresh_memory_ms", None, None, " ms"),
    ("PCL 6,600^2 decoded and drawn in an 800 x 600 picture box", "none (absolute)",
     "bench_plotter", "PclDrawInPictureBox", "draw_ms", "<", 150.0, " ms"),
    ("PCL 6,600^2 decoded and shown in the window", "none (absolute)",
     "bench_plotter", "PclShowInPlotterWindow", "show_ms", "<", 150.0, " ms"),
    ("PCL 6,600^2 decoded and drawn on a print page", "none (absolute)",
     "bench_plotter", "PclDrawOnPrintPage", "draw_ms", "<", 150.0, " ms"),
    ("PCL 6,600^2 decoded and copied to the clipboard", "none (absolute)",
     "bench_plotter", "PclCopyToClipboard", "copy_ms", "<", 150.0, " ms"),
    ("HP-GL/2 file to PNG, process to process, hp2xx / ours", "hp2xx (a process) on the same file",
     "bench_plotter", "PngProcessVsHp2xx", "vs_hp2xx", None, None, ""),
    ("HP-GL/2 to PNG, engine to engine, hp2xx / ours",
     "hp2xx less its run on an empty file",
     "bench_plotter", "PngEngineVsHp2xx", "vs_hp2xx", None, None, ""),
    ("open waveform document, bytes per sample byte", "the document's samples",
     "bench_waveform_document", "DocumentMemory", "bytes_per_sample_byte", "<=", 3.0, ""),
    ("  (fixed cost per document)", "-",
     "bench_waveform_document", "DocumentMemory", "fixed_MB", None, None, " MB"),
    ("memory kept after large documents close / their growth", "resident memory before opening",
     "bench_waveform_document", "MemoryGivenBack", "kept_share", "<=", 0.1, ""),
]

COMPARE = {">=": lambda v, t: v >= t, "<=": lambda v, t: v <= t, "<": lambda v, t: v < t}


def plain_name(name):
    """The name without the options Google Benchmark appends (/real_time, /iterations:3, ...)."""
    return "/".join(p for p in name.split("/")
                    if ":" not in p and not p.endswith("_time") and not p.startswith("repeats"))


def load(folder):
    """{program: ({benchmark: [each run's report]}, context)}; repetitions share a list."""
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
            reports[name[:-5]] = (runs, data.get("context", {}))
    return reports


def measure(runs, value):
    """((median, lowest, highest, count), None) of the value over the runs, or (None, why)."""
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
    return (values[len(values) // 2], values[0], values[-1], len(values)), None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    reports = load(sys.argv[1])
    with open("/proc/loadavg") as f:
        load_end = f.read().strip()
    print("== targets (median of the repetitions; lowest-highest; load: 1-minute load average "
          "when the program started)")
    if len(sys.argv) > 2:
        print(f"load at start: {sys.argv[2]}")
    print(f"load at end:   {load_end}   ({os.cpu_count()} CPUs)")
    cpus = sorted({(c.get("bench_cpus"), c.get("peer_cpus")) for _, c in reports.values()
                   if c.get("bench_cpus")})
    for bench_cpus, peer_cpus in cpus:
        print(f"pinned: benchmarks (both sides) on CPU {bench_cpus}, peer processes on CPU {peer_cpus}")
    failed = 0
    width = max(len(t[0]) for t in TARGETS)
    bwidth = max(len(t[1]) for t in TARGETS)
    for name, baseline, program, bench, value, op, target, unit in TARGETS:
        runs, context = reports.get(program, ({}, {}))
        runs = runs.get(bench)
        result, why = measure(runs, value) if runs else (None, "not run")
        load_avg = context.get("load_avg") or []
        load_text = f"load {load_avg[0]:.1f}" if load_avg else ""
        head = f"{name:<{width}}  {baseline:<{bwidth}}"
        if result is None:
            if op is None:
                continue
            print(f"{head}  {'-':>8}  {op} {target:g}{unit}  FAIL ({why})")
            failed += 1
            continue
        measured, low, high, count = result
        spread = f"({low:.3f}-{high:.3f}, {count} runs, {load_text})"
        if op is None:
            print(f"{head}  {measured:8.3f}{unit}  info  {spread}")
            continue
        ok = COMPARE[op](measured, target)
        failed += not ok
        print(f"{head}  {measured:8.3f}{unit}  {op} {target:g}{unit}  "
              f"{'pass' if ok else 'FAIL'}  {spread}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
