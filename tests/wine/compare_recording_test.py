#!/usr/bin/env python3
"""The comparison of a recording under Wine with the offline render (wine_tests.py's
compare_recording), on made-up recordings: silence that the sound path puts in, of any
length, passes when the song goes on where it stopped; old sound, a skip, changed
samples or too little sound fail."""
import array
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import player_e2e as e2e  # noqa: E402
import wine_tests  # noqa: E402

RATE = e2e.RATE


def frames(samples, first, last):
    return samples[first * 2:last * 2]


def silence(count):
    return array.array("h", [0] * (count * 2))


def made_up_render(seconds):
    """A noisy song with no silent frame, so that every window is found only once."""
    generator = random.Random(7)
    return array.array("h", [generator.choice((-1, 1)) * generator.randint(1, 20000)
                             for _ in range(int(seconds * RATE) * 2)])


def main():
    render = made_up_render(6)
    lead = silence(RATE // 10)  # the sink's silence before the player starts
    at = 2 * RATE                # where the recordings below go wrong

    def played(*parts):
        recording = array.array("h", lead)
        for part in parts:
            recording.extend(part)
        return recording

    changed = array.array("h", render)
    changed[at * 2 + 1] ^= 1
    cases = [
        ("the song as rendered", True, played(render)),
        ("gaps of 1, 4 and 2205 frames, the song going on where it stopped", True,
         played(frames(render, 0, at), silence(4), frames(render, at, at + RATE // 3), silence(1),
                frames(render, at + RATE // 3, at + RATE), silence(2205), frames(render, at + RATE, 6 * RATE))),
        ("a block of old sound (the ring a turn behind)", False,
         played(frames(render, 0, at), frames(render, at - RATE, at), frames(render, at, 6 * RATE))),
        ("sound from further on (a block rendered again too early)", False,
         played(frames(render, 0, at), frames(render, at + RATE, 6 * RATE))),
        ("100 frames missing, no silence", False,
         played(frames(render, 0, at), frames(render, at + 100, 6 * RATE))),
        ("a gap after which the song goes on further on", False,
         played(frames(render, 0, at), silence(200), frames(render, at + 200, 6 * RATE))),
        ("one sample changed by one", False, played(changed)),
        ("only 2.5 s of sound", False, played(frames(render, 0, int(2.5 * RATE)))),
    ]
    wrong = []
    for label, should_pass, recording in cases:
        print("-- %s" % label)
        before = len(e2e.failures)
        wine_tests.compare_recording(recording, render)
        passed = len(e2e.failures) == before
        if passed != should_pass:
            wrong.append(label)
    del e2e.failures[:]
    for label in wrong:
        print("WRONG: the comparison got this case wrong: %s" % label)
    print("all comparisons as expected" if not wrong else "%d case(s) wrong" % len(wrong))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
