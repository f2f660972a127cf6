#!/bin/sh
# Runs a test program on a private X server; exit 77 (skipped) when xvfb-run or xdotool is missing.
command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 || exit 77
QT_QPA_PLATFORM=xcb exec xvfb-run -a "$@"
