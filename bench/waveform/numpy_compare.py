#!/usr/bin/env python3
"""Times numpy.savetxt and numpy.loadtxt on the samples that bench_waveform writes and reads in the
raw ".csv" layout (point index and sample per row, comma-separated), for 1 and 8 million points."""
import os
import sys
import tempfile
import time
import warnings

try:
    import numpy as np
except ImportError:
    sys.exit("numpy_compare: python3-numpy is not installed")


def samples(n):
    i = np.arange(n, dtype=np.int64)
    return ((i * 37) % 500 - 250).astype(np.int16)


def main():
    # numpy 1.23+ warns that int16 fields go through its float parser; the timing is what counts.
    warnings.simplefilter("ignore", DeprecationWarning)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "numpy.csv")
        for n in (1 << 20, 8 << 20):
            table = np.column_stack((np.arange(n, dtype=np.int64), samples(n).astype(np.int64)))
            start = time.perf_counter()
            np.savetxt(path, table, fmt="%d", delimiter=",", newline="\r\n")
            write = time.perf_counter() - start
            start = time.perf_counter()
            back = np.loadtxt(path, delimiter=",", dtype=np.int16)
            read = time.perf_counter() - start
            assert back.shape == (n, 2)
            print(f"numpy.savetxt/{n:<8} {write * 1000:10.0f} ms    numpy.loadtxt/{n:<8} {read * 1000:10.0f} ms")


if __name__ == "__main__":
    main()
