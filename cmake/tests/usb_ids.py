#!/usr/bin/env python3
"""Every USB address in the sources uses a made-up vendor and product id from the list below.

  usb_ids.py <source dir>
"""
import os
import re
import sys

VENDORS = {0x1234, 0x4321}
PRODUCTS = {0x5678, 0x0678, 0x0001, 0x8765}
ADDRESS = re.compile(r"USB\d*::0x([0-9a-f]+)::0x([0-9a-f]+)", re.I)
SKIP_DIRS = {".git", "build"}

root = sys.argv[1]
bad, seen = [], 0
for top, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
    for name in files:
        path = os.path.join(top, name)
        try:
            text = open(path, encoding="utf-8").read()
        except (UnicodeDecodeError, OSError):
            continue  # binary fixtures hold no addresses
        for n, line in enumerate(text.splitlines(), 1):
            for m in ADDRESS.finditer(line):
                seen += 1
                vendor, product = int(m.group(1), 16), int(m.group(2), 16)
                if vendor not in VENDORS or product not in PRODUCTS:
                    bad.append(f"{os.path.relpath(path, root)}:{n}: {m.group(0)}")
if bad:
    print("USB addresses with ids outside the made-up list (vendors 0x1234, 0x4321; products "
          "0x5678, 0x0678, 0x0001, 0x8765):", *bad, sep="\n  ", file=sys.stderr)
    sys.exit(1)
print(f"{seen} USB addresses, all with made-up ids")
