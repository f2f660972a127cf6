#!/usr/bin/env python3
"""numpy's side of the waveform text-file ratios, run by bench_waveform as a process of its own
on the benchmark's CPUs and timed by itself (the interpreter's start and numpy's import are not
counted).

Prints "ready", then answers one line per command read from standard input:
  read PATH N    numpy.loadtxt of the raw ".csv" file PATH after its heading lines (point index
                 and sample, comma-separated) as 16-bit integers, which must give N rows;
  write PATH N   numpy.savetxt of the same N rows as bench_waveform's samples, the way the raw
                 writer lays them out (decimal integers, "," and CR LF);
with the seconds it took, or "error ..." when the result is not what was asked for.
"""
import sys
import time
import warnings

import numpy as np


def samples(n):
    """The benchmark's samples: (i * 37) % 500 - 250."""
    i = np.arange(n, dtype=np.int64)
    return (i * 37) % 500 - 250


def heading_lines(path):
    """Lines before the first data row: the raw layout's heading ends with the "point" line."""
    with open(path, "rb") as f:
        for count, line in enumerate(f, 1):
            if line.startswith(b"point"):
                return count
    return 0


def main():
    # numpy warns that 16-bit integer fields go through its float parser; only the time counts.
    warnings.simplefilter("ignore", DeprecationWarning)
    print("ready", flush=True)
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 3 or parts[0] not in ("read", "write"):
            print("error unknown command", flush=True)
            continue
        verb, path, n = parts[0], parts[1], int(parts[2])
        try:
            if verb == "read":
                skip = heading_lines(path)
                start = time.perf_counter()
                table = np.loadtxt(path, delimiter=",", dtype=np.int16, skiprows=skip)
                seconds = time.perf_counter() - start
                if table.shape != (n, 2):
                    raise ValueError(f"read {table.shape}")
            else:
                table = np.column_stack((np.arange(n, dtype=np.int64), samples(n)))
                start = time.perf_counter()
                np.savetxt(path, table, fmt="%d", delimiter=",", newline="\r\n")
                seconds = time.perf_counter() - start
            print(f"{seconds:.9f}", flush=True)
        except (OSError, ValueError) as e:
            print(f"error {e}", flush=True)


if __name__ == "__main__":
    main()
