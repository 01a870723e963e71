#!/usr/bin/env python3
"""Writes the program's own sounds (resources/Sounds): the ring, the busy tone (one burst:
the phone repeats it every 800 ms) and the ring-back tone (one second: the phone repeats it
every 3 s), the incoming-message chime and its quiet variant played during a call, 8 kHz
mono 16-bit PCM, made from plain sine tones."""
import math
import os
import struct
import wave

RATE = 8000


def tone(parts):
    """parts: (seconds, [frequencies]) pairs; an empty list is silence."""
    out = bytearray()
    for seconds, freqs in parts:
        n = int(seconds * RATE)
        for i in range(n):
            # A short fade at both ends keeps the bursts from clicking.
            fade = min(1.0, i / 80.0, (n - i) / 80.0)
            v = sum(math.sin(2 * math.pi * f * i / RATE) for f in freqs) / max(1, len(freqs))
            out += struct.pack('<h', int(v * fade * 0.5 * 32767))
    return bytes(out)


def knock(parts):
    """parts: (seconds, frequency, loudness) notes that die away, one after the other."""
    out = bytearray()
    for seconds, freq, loud in parts:
        n = int(seconds * RATE)
        for i in range(n):
            attack = min(1.0, i / 40.0)
            decay = math.exp(-5.0 * i / n)
            v = math.sin(2 * math.pi * freq * i / RATE) * attack * decay * loud
            out += struct.pack('<h', int(v * 32767))
    return bytes(out)


def write(name, data):
    folder = os.path.join(os.path.dirname(__file__), '..', 'resources', 'Sounds')
    os.makedirs(folder, exist_ok=True)
    with wave.open(os.path.join(folder, name), 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


write('ringin.wav', tone([(0.4, [660, 880]), (0.2, []), (0.4, [660, 880]), (0.8, [])]))
write('busy.wav', tone([(0.35, [425]), (0.35, [])]))
write('wait.wav', tone([(1.0, [425])]))
write('incmsg.wav', knock([(0.14, 988, 0.55), (0.32, 1319, 0.55)]))
write('bongo_h.wav', knock([(0.12, 330, 0.35), (0.18, 262, 0.35)]))
