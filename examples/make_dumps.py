#!/usr/bin/env python3
"""Writes the example series zk~~~~~a.dmp .. zk~~~~~d.dmp: four snapshots of a
4 KiB block of made-up program memory. Most bytes stay put, a few dozen change
at random between snapshots, and one counter at offset 0x345 falls by one from
each snapshot to the next (9, 8, 7, 6). The same seed gives the same files."""
import os
import random

SIZE = 4096
COUNTER_AT = 0x345
SNAPSHOTS = 4

rng = random.Random(2026)
memory = bytearray(rng.randrange(256) for _ in range(SIZE))
noisy = rng.sample([i for i in range(SIZE) if i != COUNTER_AT], 48)
here = os.path.dirname(os.path.abspath(__file__))
for n in range(SNAPSHOTS):
    memory[COUNTER_AT] = 9 - n
    for at in noisy:
        memory[at] = rng.randrange(256)
    with open(os.path.join(here, "zk~~~~~%c.dmp" % (ord("a") + n)), "wb") as out:
        out.write(memory)
