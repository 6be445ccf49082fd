#!/usr/bin/env python3
"""Synthesises the calm looping music track and encodes it with Vorbis.

Usage: music.py OUT.ogg [--wav OUT.wav]
The piece is 40 bars at 72 beats per minute (133 s). Notes that ring past the end are folded back onto the
beginning, so the track loops without a seam.
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100
BPM = 72.0
BEAT = 60.0 / BPM
BAR = 4 * BEAT
BARS = 40
LENGTH = int(round(BARS * BAR * RATE))

# D major: Dmaj9, Bm7, Gmaj7, A6sus, Em9, Gmaj7, Bm7, Asus4 (MIDI note numbers).
CHORDS = [[50, 57, 61, 64, 66], [47, 54, 57, 62, 66], [43, 50, 54, 59, 62], [45, 52, 57, 59, 64],
          [40, 47, 54, 57, 62], [43, 50, 57, 59, 66], [47, 54, 57, 61, 62], [45, 52, 57, 62, 64]]
MELODY = [(0, 76, 2), (2, 74, 1), (3, 71, 1), (4, 69, 3), (8, 71, 2), (10, 74, 2), (12, 73, 3), (16, 74, 2),
          (18, 76, 1), (19, 78, 1), (20, 76, 2), (22, 74, 2), (24, 71, 3), (28, 69, 2), (30, 66, 2)]


def freq(note):
    return 440.0 * 2 ** ((note - 69) / 12.0)


class Mix:
    def __init__(self):
        self.buf = np.zeros((LENGTH + 12 * RATE, 2))

    def add(self, start, sig, pan):
        i = int(round(start * RATE))
        if i < 0:
            i += LENGTH  # folded back onto the beginning with the other tails
        seg = self.buf[i:i + len(sig)]
        seg[:, 0] += sig[:len(seg)] * np.cos((pan + 1) * np.pi / 4)
        seg[:, 1] += sig[:len(seg)] * np.sin((pan + 1) * np.pi / 4)

    def folded(self):
        out = self.buf[:LENGTH].copy()
        tail = self.buf[LENGTH:]
        k = 0
        while k < len(tail):
            n = min(LENGTH, len(tail) - k)
            out[:n] += tail[k:k + n]
            k += n
        return out


def pad(note, dur, rng):
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    f = freq(note)
    sig = np.zeros(n)
    for k, amp in ((1, 1.0), (2, 0.28), (3, 0.12), (4, 0.05)):
        for det in (-0.0025, 0.0025):
            sig += amp * np.sin(2 * np.pi * f * k * (1 + det) * t + rng.uniform(0, 2 * np.pi))
    env = np.minimum(t / 1.6, 1.0) * np.minimum((dur - t) / 1.8, 1.0)
    trem = 1.0 + 0.08 * np.sin(2 * np.pi * 0.23 * t + rng.uniform(0, 6))
    return sig * np.clip(env, 0, 1) * trem * 0.035


def pluck(note, ring):
    n = int(ring * RATE)
    t = np.arange(n) / RATE
    f = freq(note)
    sig = np.sin(2 * np.pi * f * t) + 0.35 * np.sin(4 * np.pi * f * t) * np.exp(-t * 3)
    env = np.exp(-t * 2.2) * np.minimum(t / 0.004, 1.0)
    return sig * env * 0.06


def bell(note, ring):
    n = int(ring * RATE)
    t = np.arange(n) / RATE
    f = freq(note)
    sig = (np.sin(2 * np.pi * f * t) * np.exp(-t * 0.9) + 0.4 * np.sin(2 * np.pi * f * 2.0 * t) * np.exp(-t * 1.8)
           + 0.15 * np.sin(2 * np.pi * f * 3.01 * t) * np.exp(-t * 3.5))
    return sig * np.minimum(t / 0.01, 1.0) * 0.075


def bass(note, dur):
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    f = freq(note - 12)
    sig = np.sin(2 * np.pi * f * t) + 0.2 * np.sin(4 * np.pi * f * t)
    env = np.minimum(t / 0.3, 1.0) * np.exp(-t * 0.35)
    return sig * env * 0.11


def compose():
    rng = np.random.RandomState(72)
    mix = Mix()
    for bar in range(BARS):
        chord = CHORDS[bar % 8]
        start = bar * BAR
        for i, note in enumerate(chord):
            mix.add(start - 0.4, pad(note + 12 * (i > 2), BAR + 1.6, rng), -0.6 + 0.3 * i)
        if bar % 8 != 7 or bar >= 32:
            mix.add(start, bass(chord[0], BAR * 0.9), 0.0)
            mix.add(start + 2 * BEAT, bass(chord[0] + (7 if bar % 2 else 12), BAR * 0.5) * 0.6, 0.0)
        if 8 <= bar < 36:
            tones = sorted(chord[1:]) + [chord[1] + 12]
            pattern = [0, 2, 1, 3, 2, 4, 3, 1]
            for e, p in enumerate(pattern):
                vel = 0.7 + 0.3 * (e % 2 == 0)
                mix.add(start + e * BEAT / 2, pluck(tones[p] + 12, 2.5) * vel, 0.5 - 0.12 * p)
        if 16 <= bar < 32:
            for beat, note, length in MELODY:
                if beat // 4 == (bar - 16) % 8 and (bar - 16) // 8 in (0, 1):
                    mix.add(start + (beat % 4) * BEAT, bell(note, 4.0 + length), 0.15)
    out = mix.folded()
    # A gentle high cut keeps the plucks soft.
    k = 3
    out = np.cumsum(np.pad(out, ((k, 0), (0, 0)), mode="wrap"), axis=0)
    out = (out[k:] - out[:-k]) / k
    peak = np.abs(out).max()
    return out / peak * 0.7


def write_wav(path, data):
    pcm = np.clip(np.rint(data * 32767), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def main():
    out = sys.argv[1]
    data = compose()
    if "--wav" in sys.argv:
        write_wav(sys.argv[sys.argv.index("--wav") + 1], data)
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "music.wav")
        write_wav(wav, data)
        # A fixed stream serial keeps the file the same from build to build.
        subprocess.run(["oggenc", "-Q", "-q", "3", "--serial", "1", "-t", "Valley", "-a", "Tarnwick",
                        "-o", out, wav], check=True)


if __name__ == "__main__":
    main()
