#!/usr/bin/env python3
"""noise-wav.py OUT SECONDS: seeded stereo noise, 48 kHz 16-bit PCM, the
same bytes on every run (the input of the scripts' render comparisons)."""
import random
import struct
import sys
import wave

out, seconds = sys.argv[1], float(sys.argv[2])
rng = random.Random(20260101)
frames = b"".join(struct.pack("<hh", rng.randint(-20000, 20000), rng.randint(-20000, 20000))
                  for _ in range(round(seconds * 48000)))
with wave.open(out, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(48000)
    w.writeframes(frames)
