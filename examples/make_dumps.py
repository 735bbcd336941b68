#!/usr/bin/env python3
"""Writes the example series game~~~a.dmp .. game~~~e.dmp.

The story: five snapshots of the 4 KiB save state of a made-up game, "Hero",
one taken at the start and one after each life lost. The lives counter falls
by one from each snapshot to the next (5, 4, 3, 2, 1) and the score rises,
while the game's random-number state and the positions of its monsters change
at random, and a level timer counts down by a few seconds at a time. Most of
the state (the level map, the hero's name) stays put.

The same seed gives the same files on every machine:

    python3 make_dumps.py [FOLDER]     # FOLDER defaults to this script's own

Layout of the save state (offsets in hexadecimal):

    000  "HERO" and the save format version (2 bytes)
    010  the hero's name, 16 bytes padded with zeros
    100  the level map, 192 bytes of tiles
    1C0  the level number
    1C4  lives left
    1C8  the score, 16 bits, low byte first
    1D0  seconds left on the level timer
    200  the monsters' positions, 48 bytes
    300  the random-number generator's state, 16 bytes
    400  the tile graphics, to the end of the 4 KiB
"""
import os
import random
import sys

SIZE = 4096
SNAPSHOTS = 5
SEED = 2026

LIVES_AT = 0x1C4
SCORE_AT = 0x1C8
TIMER_AT = 0x1D0
MONSTERS = range(0x200, 0x230)
RANDOM_STATE = range(0x300, 0x310)

LIVES = [5, 4, 3, 2, 1]
SCORES = [1200, 1850, 2300, 3475, 4020]
TIMER = [240, 213, 170, 131, 96]


def first_state(rng):
    state = bytearray(SIZE)
    state[0x000:0x006] = b"HERO\x03\x01"
    state[0x010:0x016] = b"ZARNIK"
    state[0x100:0x1C0] = bytes(rng.randrange(16) for _ in range(0xC0))
    state[0x1C0] = 3
    state[0x400:SIZE] = bytes(rng.randrange(256) for _ in range(SIZE - 0x400))
    return state


def snapshot(state, n, rng):
    state[LIVES_AT] = LIVES[n]
    state[SCORE_AT] = SCORES[n] & 0xFF
    state[SCORE_AT + 1] = SCORES[n] >> 8
    state[TIMER_AT] = TIMER[n]
    for at in list(MONSTERS) + list(RANDOM_STATE):
        state[at] = rng.randrange(256)
    return bytes(state)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else here
    rng = random.Random(SEED)
    state = first_state(rng)
    for n in range(SNAPSHOTS):
        name = "game~~~%c.dmp" % (ord("a") + n)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(snapshot(state, n, rng))


if __name__ == "__main__":
    main()
