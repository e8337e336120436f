#!/usr/bin/env python3
"""Makes the two sounds the writing operation plays at its end, as CD-audio WAVE files under
the names it looks for: "Bing.sound" (a bell: a write that succeeded) and "Crash.sound" (a
burst of noise falling away: one that failed). They are this project's own, generated here
so that anyone can remake them. Usage: make_sounds.py [FOLDER] (share/sounds by default)."""
import math
import pathlib
import random
import struct
import sys

RATE = 44100


def wave(frames):
    data = b"".join(struct.pack("<hh", left, right) for left, right in frames)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16)
    return header + b"data" + struct.pack("<I", len(data)) + data


def clip(value):
    return max(-32768, min(32767, int(round(value))))


def bing(seconds=1.2):
    frames = []
    for i in range(int(RATE * seconds)):
        t = i / RATE
        attack = min(1.0, t / 0.004)
        tone = (math.sin(2 * math.pi * 1318.5 * t) * math.exp(-t * 3.0)
                + 0.45 * math.sin(2 * math.pi * 2637.0 * t) * math.exp(-t * 5.0)
                + 0.25 * math.sin(2 * math.pi * 3955.5 * t) * math.exp(-t * 8.0))
        value = clip(12000 * attack * tone)
        frames.append((value, value))
    return frames


def crash(seconds=1.0):
    rng = random.Random(20)  # the same file on every run
    frames = []
    low_left = low_right = 0.0
    for i in range(int(RATE * seconds)):
        t = i / RATE
        envelope = math.exp(-t * 4.5) * min(1.0, t / 0.002)
        # Noise through a one-pole low-pass whose corner falls as the crash dies away.
        k = 0.15 + 0.5 * math.exp(-t * 3.0)
        low_left += k * (rng.uniform(-1, 1) - low_left)
        low_right += k * (rng.uniform(-1, 1) - low_right)
        frames.append((clip(26000 * envelope * low_left), clip(26000 * envelope * low_right)))
    return frames


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "share" / "sounds")
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "Bing.sound").write_bytes(wave(bing()))
    (folder / "Crash.sound").write_bytes(wave(crash()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
