"""The dial pad's key pictures: PHONE_KEY_BTN (the big key) and PHONE_KEY_BTN_S (the small
one). Each picture holds two keys side by side, released on the left and pressed on the
right; the dial pad stretches a key by its centre lines, so the corners keep their pixels
and only the middle row and column grow. Run from this folder: writes pictures/*.png.
"""
import math
import struct
import zlib

BIG = (60, 46)
SMALL = (44, 30)
RADIUS = 7
BORDER = (170, 184, 196)
FACE_TOP = (255, 255, 255)
FACE_LOW = (226, 232, 238)
PRESSED_TOP = (206, 216, 226)
PRESSED_LOW = (236, 240, 244)
SHADOW = (150, 162, 174)


def write_png(path, width, height, pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw.extend(bytes(int(round(c)) for c in p))

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def rounded_distance(x, y, w, h, r):
    """Signed distance of the pixel centre to a rounded rectangle (negative inside)."""
    cx, cy = x + 0.5, y + 0.5
    qx = abs(cx - w / 2) - (w / 2 - r)
    qy = abs(cy - h / 2) - (h / 2 - r)
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(len(a)))


def key(w, h, pressed):
    rows = []
    body_h = h - 2  # two rows of shadow under the released key
    for y in range(h):
        row = []
        for x in range(w):
            top = 2 if pressed else 0
            d = rounded_distance(x, y - top, w, body_h, RADIUS)
            cover = max(0.0, min(1.0, 0.5 - d))
            if cover <= 0:
                # the shadow under the released key
                ds = rounded_distance(x, y - 2, w, body_h, RADIUS)
                sc = max(0.0, min(1.0, 0.5 - ds)) if not pressed else 0.0
                row.append(SHADOW + (int(110 * sc),))
                continue
            t = (y - top) / max(1, body_h - 1)
            face = mix(PRESSED_TOP, PRESSED_LOW, t) if pressed else mix(FACE_TOP, FACE_LOW, t)
            edge = max(0.0, min(1.0, 1.5 + d))  # the one-pixel border inside the edge
            colour = mix(face, BORDER, edge)
            row.append(tuple(colour) + (int(255 * cover),))
        rows.append(row)
    return rows


def pair(size):
    w, h = size
    released, pressed = key(w, h, False), key(w, h, True)
    return [released[y] + pressed[y] for y in range(h)], 2 * w, h


def main():
    for name, size in (("PHONE_KEY_BTN", BIG), ("PHONE_KEY_BTN_S", SMALL)):
        pixels, w, h = pair(size)
        write_png("pictures/%s.png" % name, w, h, pixels)


if __name__ == "__main__":
    main()
