"""Times several commands in interleaved rounds and prints their medians,
the first command's ratio to each, and each command's peak memory.

Every round runs each command once, in an order that rotates from round to
round, so that load from elsewhere on the machine falls on every command
alike. Peak memory is a command's largest resident set over its runs.

usage: compare.py [--prepare NAME=COMMAND]... [--goal NAME=RATIO]...
                  [--title TEXT] RUNS NAME... -- COMMAND...
(one command per name, each quoted as for a shell). A prepare command runs,
untimed, before every run of its command (for commands that use up their
input, such as a removal); a goal is the largest median ratio of the first
command to that one that meets the target. The machine's load averages are
printed before and after.
"""
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

# Targets for the first command's median divided by each other one's.
GOALS = {"bare_walk": 1.2, "ncdu": 0.55, "du": 0.5, "gdu": 0.35}
# A full scan of the tree against the bare sizing of it.
SCAN, SCAN_GOALS = "scan_tree", {"size_tree": 1.15}


def once(cmd):
    # /usr/bin/time reports the peak resident set: a child's own count also
    # holds what its launcher had mapped before the exec, so a small C
    # launcher (about 2 MiB) is used instead of this Python process.
    with tempfile.NamedTemporaryFile("r") as rss:
        argv = ["/usr/bin/time", "-f", "%M %U %S", "-o", rss.name] + cmd
        start = time.monotonic()
        done = subprocess.run(argv, stdout=subprocess.DEVNULL)
        elapsed = time.monotonic() - start
        if done.returncode != 0:
            sys.exit(f"bench: {' '.join(cmd)} failed")
        peak, user, system = rss.read().split()[-3:]
        return elapsed, float(user) + float(system), int(peak) / 1024


def options(args):
    prepare, goals, title = {}, {}, ""
    while args and args[0].startswith("--") and args[0] != "--":
        flag, value = args[0], args[1]
        args = args[2:]
        if flag == "--title":
            title = value
            continue
        name, _, rest = value.partition("=")
        if flag == "--prepare":
            prepare[name] = shlex.split(rest)
        elif flag == "--goal":
            goals[name] = float(rest)
        else:
            sys.exit(f"compare.py: unknown option {flag}")
    return prepare, goals, title, args


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main(args):
    prepare, goals, title, args = options(args)
    if goals:
        GOALS.clear()
        GOALS.update(goals)
    runs = int(args[0])
    sep = args.index("--")
    names, cmds = args[1:sep], [shlex.split(c) for c in args[sep + 1:]]

    def run(k):
        if names[k] in prepare:
            subprocess.run(prepare[names[k]], check=True, stdout=subprocess.DEVNULL)
        return once(cmds[k])

    if title:
        print(f"== {title}")
    load_before = load()
    times = {n: [] for n in names}
    cpu = {n: [] for n in names}
    rss = {n: 0.0 for n in names}
    for k in range(len(cmds)):  # warms the cache and every binary
        run(k)
    for r in range(runs):
        for i in range(len(names)):
            k = (i + r) % len(names)
            t, c, m = run(k)
            times[names[k]].append(t)
            cpu[names[k]].append(c)
            rss[names[k]] = max(rss[names[k]], m)

    median = {n: statistics.median(times[n]) for n in names}
    cpu_median = {n: statistics.median(cpu[n]) for n in names}
    first = names[0]
    # A row whose runs are prepared (say, the page cache dropped) is not warm.
    cache = f"prepared before each run: {', '.join(n for n in names if n in prepare)}" if prepare else "warm cache"
    print(f"{runs} interleaved runs each, {cache}, {os.cpu_count()} processors, "
          f"load average {load_before} before, {load()} after")
    print(f"{'tool':<10} {'median s':>9} {'min s':>7} {'max s':>7} {first + '/tool':>15} {'goal':>6} "
          f"{'peak MiB':>9} {'cpu s':>7}")
    for n in names:
        goal = f"{GOALS[n]:.2f}" if n in GOALS and n != first and n != SCAN else ""
        if goal and median[first] / median[n] > GOALS[n]:
            goal += " (missed)"
        print(f"{n:<10} {median[n]:>9.3f} {min(times[n]):>7.3f} {max(times[n]):>7.3f} "
              f"{median[first] / median[n]:>15.3f} {goal:>6} {rss[n]:>9.1f} {cpu_median[n]:>7.2f}")
    if SCAN in names:
        print(f"\n{'scan/tool':<10} {'ratio':>9} {'goal':>6}")
        for n in names:
            if n == SCAN:
                continue
            goal = f"{SCAN_GOALS[n]:.2f}" if n in SCAN_GOALS else ""
            print(f"{n:<10} {median[SCAN] / median[n]:>9.3f} {goal:>6}")
    print("median s: wall-clock time; cpu s: median user + system time (less sensitive to other load)")


if __name__ == "__main__":
    main(sys.argv[1:])
