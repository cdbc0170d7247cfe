#!/usr/bin/python3
# SPDX-License-Identifier: ISC
"""DOSBox nodes on one host folder, started together, each running KORVANEL.COM a few times a
round, as a multi-node board's nightly events may. Prints every round that did not end with the
bulletin whole and nothing else, then the rounds, the runs, the false reasons (an ERRORLEVEL 1,
or a report, where the folder gave no cause: every run here should replace the bulletin) and
the leftovers (rounds that left a file besides QUOTES.BBS). Needs the host build for the harness
(KORVANEL, KORVANEL_SIGN_OFF_FILE) and KORVANEL_DOS_DIR, as the DOS tests do, and their helpers
on PYTHONPATH, as they find them. Usage: PYTHONPATH=tests/e2e:tests/dos bench/dos_nodes.py
[--set-node] [ROUNDS [RUNS [NODES [VERSION]]]], VERSION as DOSBox's "ver set" takes it ("2 10").
--set-node sets NODE to each node's number first. --sshfs gives each node the folder through an
sshfs mount of its own, from a private sshd on 127.0.0.1 (as root), as boards on a LAN share one;
--sshfs=OPTIONS mounts them with sshfs's -o OPTIONS (dir_cache=no)."""

import collections
import contextlib
import datetime
import re
import sys

import shared_folder
from dosbox import race
from harness import REPORT_FORM, expected_bulletin


class Cleanups:
    """What the folder's helpers ask of a test: somewhere to leave what undoes them."""

    def __init__(self, stack):
        self.addCleanup = stack.callback


def main():
    arguments = sys.argv[1:]
    set_node = "--set-node" in arguments
    sshfs = next((a.partition("=") for a in arguments if a.startswith("--sshfs")), None)
    arguments = [a for a in arguments if a != "--set-node" and not a.startswith("--sshfs")]
    with contextlib.ExitStack() as stack:
        return tally_rounds(arguments, set_node, sshfs and Cleanups(stack), sshfs)


def tally_rounds(arguments, set_node, cleanups, sshfs):
    rounds = int(arguments[0]) if len(arguments) > 0 else 100
    runs = int(arguments[1]) if len(arguments) > 1 else 3
    nodes = int(arguments[2]) if len(arguments) > 2 else 2
    version = " ".join(arguments[3:]) or None
    bulletin = expected_bulletin(datetime.date(2024, 12, 20))
    tally = collections.Counter()
    reasons = collections.Counter()
    board, views = None, ()
    if cleanups:
        board = shared_folder.shared_folder(cleanups)
        server = shared_folder.SshServer(cleanups)
        options = [sshfs[2]] if sshfs[2] else []
        views = [server.mount(cleanups, board, options) for _ in range(nodes)]
    for number, (ended, files) in enumerate(race(rounds, runs, version, nodes=nodes,
                                                 set_node=set_node, board=board, views=views)):
        false = sum(statuses.count("1") + statuses.count("2") + runs - len(statuses)
                    for statuses, _ in ended)
        for _, output in ended:
            for message, address in re.findall(REPORT_FORM, output):
                reasons[f"{message.decode()} at {address.decode()}"] += 1
        leftover = sorted(set(files) - {"QUOTES.BBS"})
        whole = files.get("QUOTES.BBS") == bulletin
        tally["false"] += false
        tally["leftovers"] += bool(leftover)
        tally["broken"] += not whole
        if false or leftover or not whole:
            print(f"round {number}: {ended} {sorted(files)}", flush=True)
    print(f"{nodes} nodes, DOS {version or '5 0'}{', SET NODE' if set_node else ''}"
          f"{', sshfs ' + (sshfs[2] or 'mounts') if sshfs else ''}: "
          f"{rounds} rounds, {rounds * nodes * runs} runs, {tally['false']} false reasons, "
          f"{tally['leftovers']} rounds with leftovers, {tally['broken']} without the bulletin "
          f"whole{'; ' if reasons else ''}{', '.join(f'{n} {r}' for r, n in reasons.items())}")
    return 1 if tally["false"] or tally["leftovers"] or tally["broken"] else 0


if __name__ == "__main__":
    sys.exit(main())
