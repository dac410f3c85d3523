#!/usr/bin/env python3
"""Reads perf samples of the web process (bench/gap_probe.bench.e2e.ts with GAP_PERF) and prints
each stretch of 40 ms or more in which its main thread ran without a pause, with where the time
went by library of the sampled instruction (JavaScriptCore: script and its heap; WebKit: style,
layout and paint logic; pixman/cairo: drawing pixels; libjpeg/png: image decoding; kernel).
    python3 bench/gap_perf.py <perf.data> [min-ms] [pause-ms]"""
import collections
import subprocess
import sys

data = sys.argv[1]
least = float(sys.argv[2]) if len(sys.argv) > 2 else 40.0
# A pause longer than this between two samples of the main thread ends a stretch.
pause = float(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0.003
out = subprocess.run(['perf', 'script', '-i', data, '-F', 'pid,tid,time,ip,dso', '-G'],
                     capture_output=True, text=True).stdout
samples = []  # (time, tid, pid, library)
for line in out.splitlines():
    parts = line.split()
    if len(parts) < 4 or '/' not in parts[0]:
        continue
    pidtid = parts[0].split('/')
    dso = parts[-1].strip('()').rsplit('/', 1)[-1]
    samples.append((float(parts[1].rstrip(':')), int(pidtid[1]), int(pidtid[0]), dso))

if not samples:
    sys.exit('no samples')
pid = samples[0][2]
main = [s for s in samples if s[1] == pid]
short = {'libjavascriptcoregtk-4.1.so.0.9.11': 'jsc', 'libwebkit2gtk-4.1.so.0.19.9': 'webkit',
         '[kernel.kallsyms]': 'kernel', '[unknown]': 'jit?'}
t0 = samples[0][0]
stretch = []


def flush():
    if len(stretch) < 2:
        return
    ms = (stretch[-1][0] - stretch[0][0]) * 1000
    if ms < least:
        return
    libs = collections.Counter(short.get(s[3], s[3].split('.so')[0]) for s in stretch)
    total = sum(libs.values())
    parts = ', '.join('%s %d%%' % (k, 100 * v // total) for k, v in libs.most_common(6))
    busy = len(stretch) * 0.5  # samples every 0.5 ms while on a CPU
    print('%7.0f ms at +%.3f s, %3.0f ms on a CPU: %s' % (ms, stretch[0][0] - t0, busy, parts))


for s in main:
    if stretch and s[0] - stretch[-1][0] > pause:
        flush()
        stretch = []
    stretch.append(s)
flush()
