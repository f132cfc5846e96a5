#!/usr/bin/python3
"""One Google Benchmark program of two builds side by side in one run.

compare_benchmarks.py NEW BASE [--rounds N] [--filter REGEX]

NEW and BASE are the same benchmark program built from two trees (this one and an older commit).
They run in turns, N rounds each (5), so that what the machine does meanwhile falls on both; for
each benchmark the median real time of each build (in the benchmark's own unit) and their ratio
(new / base) are printed.
"""
import json
import statistics
import subprocess
import sys


def run(program, regex):
    out = subprocess.run([program, f'--benchmark_filter={regex}', '--benchmark_format=json'],
                         capture_output=True, text=True, check=True).stdout
    return {b['name']: (b['real_time'], b['time_unit'])
            for b in json.loads(out)['benchmarks'] if b.get('run_type') != 'aggregate'}


def main():
    args = sys.argv[1:]
    new, base = args[0], args[1]
    rounds, regex = 5, '.'
    if '--rounds' in args:
        rounds = int(args[args.index('--rounds') + 1])
    if '--filter' in args:
        regex = args[args.index('--filter') + 1]
    times = {'new': {}, 'base': {}}
    units = {}
    for _ in range(rounds):
        for label, program in (('new', new), ('base', base)):
            for name, (value, unit) in run(program, regex).items():
                times[label].setdefault(name, []).append(value)
                units[name] = unit
    print(f'{"benchmark":48} {"new":>10} {"base":>10} {"unit":>4} {"new/base":>9}')
    for name in times['new']:
        if name not in times['base']:
            continue
        a, b = statistics.median(times['new'][name]), statistics.median(times['base'][name])
        print(f'{name:48} {a:10.2f} {b:10.2f} {units[name]:>4} {a / b:9.3f}')


main()
