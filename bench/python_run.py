"""Times default runs through the Python module inside one process.

Prints one line of seconds: importing vadaru, importing pandas (the first run
needs it), the first run (which allocates and faults in the population, as
the command line does), a second run with the population kept, and the CPU
time (user and system, all threads) of the first run. With
--tabelle DATEI the first run's table must equal the command line's TSV in
that file.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_run.py --seed 1 [--tabelle t.tsv]
"""

import argparse
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--seed", type=int, default=1)
parser.add_argument("--tabelle")
args = parser.parse_args()

start = time.perf_counter()
import vadaru  # noqa: E402
imported = time.perf_counter()
import pandas  # noqa: E402,F401
pandas_done = time.perf_counter()
cpu = time.process_time()
first = vadaru.run(seed=args.seed)
first_done = time.perf_counter()
first_cpu = time.process_time() - cpu
vadaru.run(seed=args.seed + 1000)
second_done = time.perf_counter()

if args.tabelle:
    table = first.tabelle
    lines = ["\t".join(table.columns)]
    for *counts, incidence in table.itertuples(index=False):
        lines.append("\t".join([*(str(v) for v in counts), f"{incidence:.2f}"]))
    with open(args.tabelle, encoding="utf-8") as f:
        if f.read() != "\n".join(lines) + "\n":
            sys.exit(f"seed {args.seed}: the module's table differs from the command line's")

print(f"{imported - start:.4f} {pandas_done - imported:.4f} {first_done - pandas_done:.3f} "
      f"{second_done - first_done:.3f} {first_cpu:.3f}")
