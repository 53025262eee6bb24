#!/usr/bin/python3
# Writes the production window's three sounds into resources/sounds: short, mono, 16-bit,
# 16 kHz, so that they are small and QSoundEffect plays them without decoding.
#   good.wav    a bright rising two-tone chirp (a unit done)
#   failed.wav  three low buzzes (a unit failed, or needs a power cycle)
#   target.wav  a rising four-note run (the batch target reached)
import math
import struct
import sys
import wave

RATE = 16000


def tone(freq, seconds, volume=0.5, square=False):
    n = int(RATE * seconds)
    fade = int(RATE * 0.008)  # no clicks at either end
    out = []
    for i in range(n):
        s = math.sin(2 * math.pi * freq * i / RATE)
        if square:
            s = 0.6 if s >= 0 else -0.6
        env = min(1.0, i / fade, (n - 1 - i) / fade)
        out.append(volume * env * s)
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32000)) for s in samples))


folder = sys.argv[1] if len(sys.argv) > 1 else "resources/sounds"
write(folder + "/good.wav", tone(880, 0.08) + tone(1320, 0.12))
write(folder + "/failed.wav", (tone(220, 0.12, square=True) + silence(0.06)) * 3)
write(folder + "/target.wav", tone(523, 0.1) + tone(659, 0.1) + tone(784, 0.1) + tone(1047, 0.3))
