#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Runs builds of bench_deflate in interleaved rounds and prints, for each benchmark and build, the median MB/s with
the output size, then for each strip the median over the rounds of the program's path (BM_OurPngRows) over ISA-L
doing the same job in the same run (BM_IsalPngRows).

    deflate_rounds.py ROUNDS FILTER BENCH_DEFLATE [BENCH_DEFLATE...]

Each round runs every build once, one after the other, with --benchmark_filter=FILTER; a ratio is taken within one
run of one build, so that what the machine does meanwhile weighs on both sides alike. The strips are those of
VANTREL_BENCH_STRIPS (bench/deflate_strips.sh makes them). BENCH_MIN_TIME (seconds, default 1) is passed as
--benchmark_min_time: the first runs of a large strip in a process meet fresh pages, and one run alone says more about
the kernel than about the compressor.
"""
import collections
import csv
import io
import os
import statistics
import subprocess
import sys


def run(binary, pattern, min_time):
    out = subprocess.run([binary, f'--benchmark_filter={pattern}', '--benchmark_format=csv',
                          f'--benchmark_min_time={min_time}'], capture_output=True, text=True, check=True).stdout
    for row in csv.DictReader(io.StringIO(out[out.index('name,'):])):
        if row['bytes_per_second']:
            yield row['name'], float(row['bytes_per_second']) / 1e6, row.get('out_bytes', '')


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    rounds, pattern, binaries = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    min_time = os.environ.get('BENCH_MIN_TIME', '1')
    labels = [os.path.basename(b) if binaries.count(b) == 1 else b for b in binaries]
    speed = collections.defaultdict(list)
    size = {}
    for r in range(rounds):
        for binary, label in zip(binaries, labels):
            for name, mbs, out_bytes in run(binary, pattern, min_time):
                speed[name, label].append(mbs)
                size[name, label] = out_bytes
        print(f'round {r + 1} of {rounds} done', file=sys.stderr, flush=True)
    names = sorted({name for name, _ in speed}, key=lambda n: (n.split('/', 1)[-1], n))
    width = max(len(n) for n in names) + 2
    for name in names:
        cells = [f'{label}: {statistics.median(speed[name, label]):9.1f} MB/s {float(size[name, label] or 0):>12.0f} B'
                 for label in labels if (name, label) in speed]
        print(name.ljust(width) + '  '.join(cells))
    for name in names:
        if not name.startswith('BM_OurPngRows/'):
            continue
        peer = 'BM_IsalPngRows/' + name.split('/', 1)[1]
        cells = [f'{label}: {statistics.median(a / b for a, b in zip(speed[name, label], speed[peer, label])):.3f}'
                 for label in labels if (peer, label) in speed]
        if cells:
            print(('over ISA-L ' + name.split('/', 1)[1]).ljust(width) + '  '.join(cells))


if __name__ == '__main__':
    main()
