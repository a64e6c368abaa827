"""Running rotorsim from the figure scripts: where it is, one run into a folder,
and wall times of several commands measured in turn (each round runs every
command once, so that a machine whose speed drifts slows them all alike)."""

import os
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("BUILD", ROOT / "build"))
ROTORSIM = str(BUILD / "sim" / "rotorsim")


def rotorsim(script, args, out, fine=(0,)):
    """Runs rotorsim quietly into the folder `out`; exits naming `script` when its status is not in `fine`."""
    done = subprocess.run([ROTORSIM, *args, "--force", "--out", str(out)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, cwd=ROOT)
    if done.returncode not in fine:
        sys.exit(f"{script}: rotorsim {' '.join(args)}: exit {done.returncode}\n{done.stderr}")
    return done


def medians_in_turn(script, commands, rounds, work):
    """The median wall seconds of each of `commands` ({label: rotorsim's arguments}), `rounds` rounds after
    one not counted, each command into a folder of its own under `work`."""
    walls = {label: [] for label in commands}
    for round_ in range(rounds + 1):
        for i, (label, args) in enumerate(commands.items()):
            began = time.monotonic()
            rotorsim(script, args, work / f"timed-{i}")
            if round_:
                walls[label].append(time.monotonic() - began)
    return {label: statistics.median(w) for label, w in walls.items()}
