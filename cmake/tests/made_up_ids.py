#!/usr/bin/env python3
"""Fixtures and examples use made-up identifiers only, from the positive lists below:

- every USB address uses a made-up vendor and product id;
- every identity reply ("MAKER,MODEL,SERIAL,FIRMWARE") names a made-up maker and model;
- every string that is a model number on its own (letters and four or more digits, such as a key
  of a model list) is a made-up model.

A new fixture with a new maker or model adds it here, after checking that it belongs to no real
product.

  made_up_ids.py <source dir>
"""
import os
import re
import sys

VENDORS = {0x1234, 0x4321}
PRODUCTS = {0x5678, 0x0678, 0x0001, 0x8765}

MAKERS = {"QUELVAR", "VANTO", "VOLTEK", "OTHERCO", "NORVIK", "SILENT", "COUNTCO", "VELDANE"}

# Model numbers, as whole-string patterns (letter case aside).
MODELS = [
    # The add-in families' own model tables.
    r"FW\d{4}", r"KS\d{4}", r"LM\d{4}", r"VX\d{4}", r"DV\d{4}", r"PX\d{4}", r"MK\d{4}",
    r"VK\d{4}", r"(MSO|DSO|DSA)58\d\d[AB]", r"58\d{3}D?", r"73\d{3}[JKM]?", r"84\d{3}L",
    r"53910M", r"SV26\d\d", r"62\d\d", r"QVR\d{4}A", r"NV \d{4}",
    # Instruments the tests and the simulator make up.
    r"SIM-SCOPE-\d+", r"REMOTE-SCOPE-\d+", r"QX-S \d{4}", r"DSX \d{4}", r"BM-\d{4}",
    r"DMM \d{4}", r"FREQ \d{4}", r"FUNCGEN \d+", r"(SERIAL|BENCH|OTHER)?METER \d+", r"PROBE",
    r"NONE", r"AB\d", r"CD\d", r"XY\d+", r"ZZ\d+", r"7777",
]
MODEL = re.compile("|".join(f"(?:{m})" for m in MODELS), re.I)

# Strings shaped like model numbers that are none.
NOT_MODELS = {"ED25519"}

USB = re.compile(r"USB\d*::0x([0-9a-f]+)::0x([0-9a-f]+)", re.I)
IDENTITY = re.compile(r'"([A-Z]{3,}),([^,"\\\n]+),([^,"\\\n]*),([^,"\\\n]*)"')
# A whole string of up to four letters, four to six digits and up to two letters, in one case.
MODEL_SHAPED = re.compile(r'"((?:[A-Z]{0,4}[ -]?\d{4,6}[A-Z]{0,2})|(?:[a-z]{0,4}[ -]?\d{4,6}[a-z]{0,2}))"')
SKIP_DIRS = {".git", "build"}


def problems(text):
    for m in USB.finditer(text):
        vendor, product = int(m.group(1), 16), int(m.group(2), 16)
        if vendor not in VENDORS or product not in PRODUCTS:
            yield m.start(), f"USB ids of {m.group(0)}"
    for m in IDENTITY.finditer(text):
        maker, model = m.group(1), m.group(2)
        if maker not in MAKERS:
            yield m.start(), f"maker {maker} in {m.group(0)}"
        if not MODEL.fullmatch(model):
            yield m.start(), f"model {model} in {m.group(0)}"
    for m in MODEL_SHAPED.finditer(text):
        token = m.group(1)
        if not re.search("[A-Za-z]", token) or token.upper() in NOT_MODELS:
            continue
        if not MODEL.fullmatch(token):
            yield m.start(), f"model {token}"


# The check itself: what it must find and what it must let pass.
SELF_TEST = [
    ('"USB0::0x1234::0x5678::SN1::INSTR"', 0),
    ('"USB0::0x1235::0x5678::SN1::INSTR"', 1),
    ('"QUELVAR,FW5504,SIM0F001,1.00"', 0),
    ('"QUELVAR,QQ9876,SIM0F001,1.00"', 1),
    ('"UNLISTED,FW5504,SIM0F001,1.00"', 1),
    ('c->add(Variant("fw5504"), QStringLiteral("FW5504"));', 0),
    ('c->add(Variant("QQ9876"), QStringLiteral("qq9876"));', 2),
    ('"RS232" "GPIB0" "1000" "r6600S" "ed25519"', 0),
]
for sample, expected in SELF_TEST:
    found = len(list(problems(sample)))
    if found != expected:
        print(f"check broken: {found} problems in {sample}, expected {expected}", file=sys.stderr)
        sys.exit(2)

root = sys.argv[1]
bad, files = [], 0
for top, dirs, names in os.walk(root):
    dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
    for name in names:
        path = os.path.join(top, name)
        if os.path.relpath(path, root) == os.path.join("cmake", "tests", "made_up_ids.py"):
            continue  # its own samples
        try:
            text = open(path, encoding="utf-8").read()
        except (UnicodeDecodeError, OSError):
            continue  # binary fixtures hold no identities
        files += 1
        for offset, what in problems(text):
            line = text.count("\n", 0, offset) + 1
            bad.append(f"{os.path.relpath(path, root)}:{line}: {what}")
if bad:
    print("identifiers outside the made-up lists of cmake/tests/made_up_ids.py:", *bad,
          sep="\n  ", file=sys.stderr)
    sys.exit(1)
print(f"{files} files: USB ids, makers and model numbers all made up")
