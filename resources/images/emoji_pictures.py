"""Pictograms of the emoji sheet that are no faces: each emoji's code picks a small drawn
picture of what it stands for (a clock at its hour, the moon in its phase, an arrow in its
direction, a country's flag, a heart, a vehicle, a house, a fruit, an animal, a person, a
ball, a letter, a parcel, a sign...), on a 16 x 16 grid, coloured from the emoji's place in
the table so that no two cells are alike. Enclosed letters show their letters, as they do
everywhere. All drawn here; nothing is copied from an emoji set.
"""
import colorsys
import math

from strip_art import C, E, R, P, Poly, fill, stroke

INK = "#3A2A10"
LIGHT = "#FEFEFE"
RED = "#E03C31"
GOLD = "#F2C230"
BLUE = "#3A8DDE"
GREEN = "#2BB24C"
GREY = "#8A8F98"


def tint(k, sat=0.62, val=0.80):
    """A colour of its own for table index k (golden-ratio hues, three shades)."""
    h = (k * 0.6180339887) % 1.0
    s = (sat, sat - 0.18, sat + 0.2)[k % 3]
    v = (val, val - 0.12, val + 0.08)[(k // 3) % 3]
    r, g, b = colorsys.hsv_to_rgb(h, max(0.25, min(1, s)), max(0.3, min(0.92, v)))
    return "#%02X%02X%02X" % (int(r * 255), int(g * 255), int(b * 255))


def dark(colour, f=0.6):
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    return "#%02X%02X%02X" % (int(r * f), int(g * f), int(b * f))


# --- shapes --------------------------------------------------------------------------------


def heart(col):
    return fill(col, P("M8 14 L2.4 8.2 C0.6 6.2 1.8 2.6 4.8 2.6 C6.2 2.6 7.4 3.4 8 4.6 "
                       "C8.6 3.4 9.8 2.6 11.2 2.6 C14.2 2.6 15.4 6.2 13.6 8.2 Z"))


def star(col, n=5, r0=7, r1=3):
    pts = []
    for i in range(2 * n):
        a = -math.pi / 2 + math.pi * i / n
        r = r0 if i % 2 == 0 else r1
        pts.append((8 + r * math.cos(a), 8.4 + r * math.sin(a)))
    return fill(col, Poly(pts))


def arrow(angle, col, double=False):
    """An arrow pointing at angle degrees (0: right, 90: down)."""
    a = math.radians(angle)
    ca, sa = math.cos(a), math.sin(a)

    def pt(x, y):
        return (8 + x * ca - y * sa, 8 + x * sa + y * ca)
    shaft = Poly([pt(-6, -1.3), pt(1, -1.3), pt(1, 1.3), pt(-6, 1.3)])
    head = Poly([pt(0.5, -4.5), pt(6.5, 0), pt(0.5, 4.5)])
    ops = fill(col, shaft, head)
    if double:
        ops += fill(col, Poly([pt(-0.5, -4.5), pt(-6.5, 0), pt(-0.5, 4.5)]))
    return ops


def tile(col, r=2.5):
    return fill(col, R(1, 1, 14, 14, r))


def clock(hour, half, col):
    ops = fill(INK, C(8, 8, 7.2)) + fill(LIGHT, C(8, 8, 6.2)) + fill(col, C(8, 8, 1))
    for i in range(12):
        a = math.pi * i / 6
        ops += fill(INK, C(8 + 5.2 * math.cos(a), 8 + 5.2 * math.sin(a), 0.45))
    ah = math.pi * ((hour % 12) + (0.5 if half else 0)) / 6 - math.pi / 2
    am = (math.pi if half else 0) - math.pi / 2
    ops += stroke(INK, 1.2, P("M8 8 L%.2f %.2f" % (8 + 3.2 * math.cos(ah), 8 + 3.2 * math.sin(ah))))
    ops += stroke(col, 0.9, P("M8 8 L%.2f %.2f" % (8 + 4.8 * math.cos(am), 8 + 4.8 * math.sin(am))))
    return ops


def moon(phase, col, face=False):
    """phase 0 new .. 4 full .. 7; a lit part drawn over the dark disc."""
    ops = fill("#3B3F5C", C(8, 8, 7))
    lit = "#F4E27A"
    if phase == 4:
        ops += fill(lit, C(8, 8, 7))
    elif phase in (1, 2, 3):
        w = (7, 3.5, 0, -3.5)[phase]
        ops += fill(lit, P("M8 1 C%.1f 1 %.1f 15 8 15 C%.1f 15 %.1f 1 8 1 Z" % (8 + 9.4, 8 + 9.4, 8 + w * 1.3, 8 + w * 1.3)))
    elif phase in (5, 6, 7):
        w = (-3.5, 0, 3.5)[phase - 5]
        ops += fill(lit, P("M8 1 C%.1f 1 %.1f 15 8 15 C%.1f 15 %.1f 1 8 1 Z" % (8 - 9.4, 8 - 9.4, 8 + w * 1.3, 8 + w * 1.3)))
    ops += fill(col, C(12.6, 3.4, 0.9))
    if face:
        ops += fill(INK, C(6, 7, 0.8), C(10, 7, 0.8)) + stroke(INK, 0.9, P("M5.6 10 C7 11.4 9 11.4 10.4 10"))
    return ops


def flag(cc):
    """The ten flags of the table, drawn as simplified stripes and signs."""
    box = R(1, 3, 14, 10, 0.8)
    if cc == "DE":
        return fill("#1A1A1A", R(1, 3, 14, 3.4)) + fill("#DD0000", R(1, 6.3, 14, 3.4)) + fill("#FFCE00", R(1, 9.6, 14, 3.4))
    if cc == "GB":
        return fill("#012169", box) + stroke(LIGHT, 2.4, P("M1 3 L15 13 M15 3 L1 13")) + \
            stroke(LIGHT, 3.2, P("M8 3 V13 M1 8 H15")) + stroke("#C8102E", 1.6, P("M8 3 V13 M1 8 H15"))
    if cc == "CN":
        return fill("#DE2910", box) + star("#FFDE00", 5, 2.4, 1) + fill("#FFDE00", C(7.4, 4.6, 0.5), C(8.6, 6, 0.5))
    if cc == "JP":
        return fill("#F4F4F4", box) + stroke("#C8C8C8", 0.5, box) + fill("#BC002D", C(8, 8, 3))
    if cc == "KR":
        return fill("#F4F4F4", box) + stroke("#C8C8C8", 0.5, box) + fill("#CD2E3A", P("M5.2 8 C5.2 4.4 10.8 4.4 10.8 8 Z")) + \
            fill("#0047A0", P("M5.2 8 C5.2 11.6 10.8 11.6 10.8 8 Z")) + stroke("#1A1A1A", 0.8, P("M2.4 4.4 L4 5.6 M12 10.4 L13.6 11.6 M12 5.6 L13.6 4.4 M2.4 11.6 L4 10.4"))
    if cc == "FR":
        return fill("#0055A4", R(1, 3, 4.7, 10)) + fill("#F4F4F4", R(5.7, 3, 4.6, 10)) + fill("#EF4135", R(10.3, 3, 4.7, 10))
    if cc == "ES":
        return fill("#AA151B", box) + fill("#F1BF00", R(1, 5.5, 14, 5)) + fill("#AA151B", R(3.6, 7, 1.6, 2))
    if cc == "IT":
        return fill("#009246", R(1, 3, 4.7, 10)) + fill("#F4F4F4", R(5.7, 3, 4.6, 10)) + fill("#CE2B37", R(10.3, 3, 4.7, 10))
    if cc == "US":
        ops = fill("#F4F4F4", box)
        for i in range(4):
            ops += fill("#B22234", R(1, 3 + i * 2.8, 14, 1.4))
        return ops + fill("#3C3B6E", R(1, 3, 6.4, 5.6)) + fill(LIGHT, C(2.8, 4.6, 0.4), C(5.4, 4.6, 0.4), C(4.1, 6.4, 0.4))
    if cc == "RU":
        return fill("#F4F4F4", R(1, 3, 14, 3.4)) + stroke("#C8C8C8", 0.4, R(1, 3, 14, 3.4)) + \
            fill("#0039A6", R(1, 6.3, 14, 3.4)) + fill("#D52B1E", R(1, 9.6, 14, 3.4))
    raise ValueError(cc)


def vehicle(kind, col):
    wheels = fill(INK, C(4.4, 12.4, 1.6), C(11.6, 12.4, 1.6)) + fill(GREY, C(4.4, 12.4, 0.6), C(11.6, 12.4, 0.6))
    if kind == "car":
        return fill(col, P("M1.4 11.6 V8.6 L3.6 8 L5.4 4.8 H10.6 L12.6 8 L14.6 8.6 V11.6 Z")) + \
            fill("#CFE8FA", P("M6 5.8 H7.6 V8 H4.4 Z M8.6 5.8 H10.2 L11.6 8 H8.6 Z")) + wheels
    if kind == "bus":
        return fill(col, R(1.2, 3, 13.6, 9, 1.6)) + fill("#CFE8FA", R(2.4, 4.4, 3, 3), R(6.5, 4.4, 3, 3), R(10.6, 4.4, 3, 3)) + wheels
    if kind == "train":
        return fill(col, R(3, 1.6, 10, 11, 3)) + fill("#CFE8FA", R(4.6, 3.4, 6.8, 3.6, 1)) + \
            fill(GOLD, C(5.6, 9.6, 0.9), C(10.4, 9.6, 0.9)) + stroke(INK, 1, P("M4.4 12.6 L2.6 15 M11.6 12.6 L13.4 15"))
    if kind == "plane":
        return fill(col, P("M7.2 1.4 C7.2 0.6 8.8 0.6 8.8 1.4 V6 L15 9.4 V11 L8.8 9 V12.6 L10.8 14 V15 L8 14.2 "
                           "L5.2 15 V14 L7.2 12.6 V9 L1 11 V9.4 L7.2 6 Z"))
    if kind == "rocket":
        return fill(col, P("M8 1 C11 3.4 11 8 10.4 11 H5.6 C5 8 5 3.4 8 1 Z")) + fill("#CFE8FA", C(8, 6, 1.4)) + \
            fill(RED, P("M5.6 8.4 L3 12 L5.8 11.4 Z M10.4 8.4 L13 12 L10.2 11.4 Z")) + fill(GOLD, P("M6.4 11.4 H9.6 L8 15 Z"))
    if kind == "ship":
        return fill(col, P("M1 10 H15 L13 14 H3 Z")) + fill(LIGHT, R(4, 6.4, 8, 3.6, 0.6)) + \
            fill(dark(col), R(6.6, 3, 2.4, 3.4)) + stroke(BLUE, 0.9, P("M0.6 15 C2.6 14 4.6 16 6.6 15 C8.6 14 10.6 16 12.6 15 C13.6 14.6 14.6 14.8 15.4 15"))
    if kind == "sail":
        return fill(col, P("M8 1.4 V10 H2.4 Z")) + fill(dark(col, 0.8), P("M9 4 V10 H13.6 Z")) + \
            fill(INK, P("M1.4 11 H14.6 L12.6 14 H3.4 Z"))
    if kind == "bike":
        return stroke(INK, 1.1, C(4, 10.6, 2.8), C(12, 10.6, 2.8)) + \
            stroke(col, 1.2, P("M4 10.6 L6.8 5.8 H11 L12 10.6 M6.8 5.8 L8.4 10.6 L11 5.8 M6 4.6 H8 M10.4 4 L11 5.8"))
    if kind == "light":
        return fill(INK, R(5, 1, 6, 14, 2)) + fill(RED, C(8, 4, 1.6)) + fill(GOLD, C(8, 8, 1.6)) + fill(col, C(8, 12, 1.6))
    if kind == "heli":
        return fill(col, P("M3 7 H10 C13 7 14 9 14 10.4 C14 12 12.6 12.6 11 12.6 H6 L3 9.6 Z")) + \
            stroke(INK, 1, P("M1 4.4 H14 M8 4.4 V7 M5.6 14.4 H13")) + fill("#CFE8FA", P("M11 8.2 C12.4 8.4 13 9.2 13 10 H11 Z"))
    raise ValueError(kind)


def sign(col, no=False, ops=()):
    out = fill(col, C(8, 8, 7.2)) + fill(LIGHT, C(8, 8, 5.8)) + list(ops)
    if no:
        out += stroke(RED, 1.6, C(8, 8, 6.4)) + stroke(RED, 1.6, P("M3.6 3.6 L12.4 12.4"))
    return out


def person(skin, hair, shirt, small=False):
    k = 0.8 if small else 1.0
    dy = 2 if small else 0
    head = C(8, 5.2 * k + dy, 3.1 * k)
    return fill(shirt, P("M%.1f 15 C%.1f %.1f %.1f %.1f 8 %.1f C%.1f %.1f %.1f %.1f %.1f 15 Z" % (
        8 - 6 * k, 8 - 6 * k, 11 * k + dy, 8 - 4 * k, 9.6 * k + dy, 9.6 * k + dy, 8 + 4 * k, 9.6 * k + dy, 8 + 6 * k, 11 * k + dy, 8 + 6 * k))) + \
        fill(skin, head) + fill(hair, P("M%.1f %.1f C%.1f %.1f %.1f %.1f %.1f %.1f Z" % (
            8 - 3.2 * k, 4.8 * k + dy, 8 - 3 * k, 1.4 * k + dy, 8 + 3 * k, 1.4 * k + dy, 8 + 3.2 * k, 4.8 * k + dy))) + \
        fill(INK, C(6.9, 5.6 * k + dy, 0.4), C(9.1, 5.6 * k + dy, 0.4))


def animal(col, ears, snout):
    ops = []
    if ears == "round":
        ops += fill(dark(col), C(3.6, 4, 2.4), C(12.4, 4, 2.4))
    elif ears == "pointed":
        ops += fill(dark(col), P("M2 1.4 L6.6 4 L3 8 Z M14 1.4 L9.4 4 L13 8 Z"))
    elif ears == "long":
        ops += fill(dark(col), E(5, 3, 1.4, 3.4), E(11, 3, 1.4, 3.4))
    elif ears == "floppy":
        ops += fill(dark(col), E(2.8, 8, 1.8, 3.6), E(13.2, 8, 1.8, 3.6))
    ops += fill(col, E(8, 9, 6, 5.6)) + fill(INK, C(5.8, 8, 0.8), C(10.2, 8, 0.8))
    if snout:
        ops += fill("#F3E3D0", E(8, 11.4, 2.6, 1.9)) + fill(INK, E(8, 10.6, 1, 0.7))
    else:
        ops += fill(INK, E(8, 11, 0.9, 0.6))
    return ops


def fish(col):
    return fill(col, P("M1.4 8 C4 3.6 10 3.6 12 8 C10 12.4 4 12.4 1.4 8 Z M11.4 8 L15 4.4 V11.6 Z")) + fill(INK, C(4.4, 7.4, 0.8))


def bird(col):
    return fill(col, E(8, 9.4, 5.4, 4.6)) + fill(col, C(11, 5, 3)) + fill(GOLD, P("M13.6 4.6 L16 5.6 L13.6 6.4 Z")) + \
        fill(INK, C(11.6, 4.4, 0.6)) + fill(dark(col), P("M3 9 C5 7 8 8 9 10 C7 12 4 11.4 3 9 Z"))


def fruit(col, leaf=GREEN):
    return fill(col, C(8, 9.2, 5.6)) + fill(leaf, P("M8 3.6 C9 1.4 11.6 1 13 2 C11.6 3.8 9.8 4.2 8 3.6 Z")) + \
        stroke("#7A4A1C", 0.9, P("M8 3.8 V2")) + fill(LIGHT, E(5.8, 7.2, 1, 1.6))


def dish(col):
    return fill("#E8E8E8", E(8, 11.6, 7, 2.6)) + fill(col, P("M2.6 10.6 C2.6 5 13.4 5 13.4 10.6 Z")) + fill(LIGHT, E(6, 7.8, 1.6, 0.8))


def cup(col):
    return fill(col, P("M2.6 5 H11.4 L10.6 13 C10.4 14.2 9.6 15 8.4 15 H5.6 C4.4 15 3.6 14.2 3.4 13 Z")) + \
        stroke(col, 1.2, P("M11.2 7 C14.4 7 14.4 11 10.8 11")) + stroke("#BFBFBF", 0.8, P("M5 1.4 C4 2.4 6 3 5 4 M8.4 1.4 C7.4 2.4 9.4 3 8.4 4"))


def glass(col):
    return fill("#DDEFFA", P("M3 2 H13 L8.8 9 V13.6 H11 V15 H5 V13.6 H7.2 V9 Z")) + fill(col, P("M4.6 3.6 H11.4 L8 8.4 Z"))


def plant(col, kind):
    if kind == "tree":
        return fill("#7A4A1C", R(7, 9, 2, 6)) + fill(col, P("M8 0.8 L14 10 H2 Z"))
    if kind == "round_tree":
        return fill("#7A4A1C", R(7, 9, 2, 6)) + fill(col, C(8, 6.4, 5.4))
    if kind == "flower":
        ops = stroke(GREEN, 1.2, P("M8 8 V15"))
        for i in range(6):
            a = math.pi * i / 3
            ops += fill(col, C(8 + 3 * math.cos(a), 6 + 3 * math.sin(a), 2.2))
        return ops + fill(GOLD, C(8, 6, 1.7))
    if kind == "leaf":
        return fill(col, P("M2 14 C2 6 6 2 14 2 C14 10 10 14 2 14 Z")) + stroke(dark(col), 0.8, P("M2.6 13.4 L12.6 3.4"))
    if kind == "mushroom":
        return fill("#F3E3D0", R(6, 8, 4, 6.6, 1.4)) + fill(col, P("M1.6 9 C1.6 2.4 14.4 2.4 14.4 9 Z")) + fill(LIGHT, C(5, 6, 1), C(10, 5, 1.2))
    if kind == "cactus":
        return fill(col, R(6, 2, 4, 13, 2), R(2.4, 5, 2.6, 5, 1.3), R(11, 4, 2.6, 5, 1.3)) + \
            fill(col, R(3.6, 8.4, 3, 1.8), R(9.6, 7.4, 3, 1.8))
    raise ValueError(kind)


def house(col, kind="house"):
    if kind == "tower":
        return fill(col, R(4, 3, 8, 12)) + fill("#CFE8FA", R(5.4, 4.6, 2, 2), R(8.6, 4.6, 2, 2), R(5.4, 8, 2, 2), R(8.6, 8, 2, 2)) + \
            fill(dark(col), R(7, 12, 2, 3))
    if kind == "church":
        return fill(col, R(3, 7, 10, 8)) + fill(dark(col), P("M2 7.4 L8 2.6 L14 7.4 Z")) + stroke(INK, 1, P("M8 0.4 V3.4 M6.8 1.4 H9.2")) + \
            fill(INK, P("M6.8 15 V11.4 C6.8 10 9.2 10 9.2 11.4 V15 Z"))
    return fill(col, R(2.6, 7.4, 10.8, 7.6)) + fill(dark(col), P("M1 8 L8 1.6 L15 8 Z")) + fill("#7A4A1C", R(7, 10.4, 2.6, 4.6)) + \
        fill("#CFE8FA", R(3.8, 9.4, 2.4, 2.2), R(10.4, 9.4, 2, 2.2))


def ball(col, kind):
    if kind == "soccer":
        return fill(INK, C(8, 8, 7)) + fill(LIGHT, C(8, 8, 6.2)) + fill(INK, Poly([(8, 5), (10.6, 6.9), (9.6, 10), (6.4, 10), (5.4, 6.9)]))
    if kind == "baseball":
        return fill(LIGHT, C(8, 8, 7)) + stroke("#C8C8C8", 0.5, C(8, 8, 7)) + stroke(RED, 0.9, P("M3.4 2.6 C6 5.4 6 10.6 3.4 13.4 M12.6 2.6 C10 5.4 10 10.6 12.6 13.4"))
    if kind == "basket":
        return fill("#E8832A", C(8, 8, 7)) + stroke(INK, 0.8, P("M1 8 H15 M8 1 V15 M3 3 C6 6 6 10 3 13 M13 3 C10 6 10 10 13 13"))
    return fill(col, C(8, 8, 7)) + stroke(LIGHT, 1, P("M1.6 6 C5 8 11 8 14.4 6 M1.6 10 C5 12 11 12 14.4 10"))


def note(col, two=False):
    ops = fill(col, E(5, 12.4, 2.6, 1.9)) + stroke(col, 1.3, P("M7.3 12.4 V2 L13 1"))
    if two:
        ops += fill(col, E(10.6, 11.2, 2.6, 1.9)) + stroke(col, 1.3, P("M13 11.2 V1"))
    return ops


def gift(col):
    return fill(col, R(2, 6, 12, 9, 1)) + fill(dark(col, 0.8), R(1.4, 4, 13.2, 3, 0.6)) + fill(GOLD, R(7, 4, 2, 11)) + \
        stroke(GOLD, 1.2, P("M8 4 C6 0.6 3 1.6 5 4 M8 4 C10 0.6 13 1.6 11 4"))


def balloon(col):
    return fill(col, E(8, 6.4, 5, 5.8)) + fill(LIGHT, E(6, 4.4, 1.2, 1.8)) + stroke(INK, 0.7, P("M8 12.2 C6.6 13.4 9.4 14 8 15.6"))


def document(col, kind="doc"):
    ops = fill(LIGHT, P("M3 1 H10 L13 4 V15 H3 Z")) + stroke(GREY, 0.7, P("M3 1 H10 L13 4 V15 H3 Z"))
    if kind == "chart":
        return ops + fill(col, R(5, 9, 1.6, 4), R(7.4, 6.4, 1.6, 6.6), R(9.8, 8, 1.6, 5))
    return ops + stroke(col, 0.9, P("M5 6 H11 M5 8.4 H11 M5 10.8 H11 M5 13.2 H9"))


def envelope(col):
    return fill(col, R(1, 3.6, 14, 9.6, 1)) + stroke(LIGHT, 1, P("M1.6 4.4 L8 9.2 L14.4 4.4"))


def book(col):
    return fill(col, R(2.4, 1.6, 10.6, 13, 1)) + fill(LIGHT, R(11.4, 2.6, 1.6, 11)) + fill(dark(col), R(2.4, 1.6, 1.6, 13))


def phone(col, mobile=True):
    if mobile:
        return fill(col, R(4, 1, 8, 14, 1.6)) + fill("#CFE8FA", R(5, 2.6, 6, 9)) + fill(LIGHT, C(8, 13.2, 0.8))
    return fill(col, P("M2 6 C2 2 14 2 14 6 V7 H11 V5.6 H5 V7 H2 Z")) + fill(col, R(3.4, 8, 9.2, 6.6, 1.4)) + fill(LIGHT, C(8, 11.2, 1.8))


def money(col):
    return fill(col, R(1, 4, 14, 8, 1)) + fill(LIGHT, C(8, 8, 2.4)) + fill(col, R(7.4, 6.4, 1.2, 3.2)) + \
        fill(dark(col), C(3.2, 8, 0.8), C(12.8, 8, 0.8))


def bag(col):
    return fill(col, P("M4 5 H12 C15 8 15 15 8 15 C1 15 1 8 4 5 Z")) + stroke(dark(col), 1, P("M5.4 5 L4.4 2.4 H11.6 L10.6 5")) + \
        fill(GOLD, R(6.4, 8.4, 3.2, 3.6, 0.6))


def bell(col):
    return fill(col, P("M8 1.6 C12.6 1.6 12.4 7 13 10 L14.4 12 H1.6 L3 10 C3.6 7 3.4 1.6 8 1.6 Z")) + fill(dark(col), C(8, 13.6, 1.6))


def key(col):
    return stroke(col, 1.6, C(5, 5, 3)) + stroke(col, 1.6, P("M7.2 7.2 L14 14 M11 11 L12.6 9.4 M12.6 12.6 L14 11.2"))


def lock(col, open_=False):
    shackle = "M5 7 V4.6 C5 1 11 1 11 4.6" + ("" if open_ else " V7")
    return stroke(GREY, 1.4, P(shackle)) + fill(col, R(3, 7, 10, 8, 1.4)) + fill(INK, C(8, 10.4, 1.2))


def bulb(col):
    return fill(col, P("M8 1 C12 1 13.4 5 11.4 8 C10.4 9.4 10 10.4 10 11.4 H6 C6 10.4 5.6 9.4 4.6 8 C2.6 5 4 1 8 1 Z")) + \
        fill(GREY, R(6, 11.8, 4, 3.2, 0.8))


def tool(col, kind):
    if kind == "hammer":
        return stroke("#7A4A1C", 1.8, P("M5 13 L11 5")) + fill(col, P("M8 3 L12 1 L15 4 L13 8 Z"))
    if kind == "wrench":
        return stroke(col, 2.2, P("M4 12 L10 6")) + stroke(col, 1.8, C(11.4, 4.6, 2.4))
    return stroke(col, 1.2, P("M3 13 L13 3")) + fill(col, C(3.6, 12.4, 1.8))


def screen(col):
    return fill(INK, R(1, 2, 14, 9.6, 1)) + fill(col, R(2.2, 3.2, 11.6, 7.2)) + fill(GREY, R(6, 11.6, 4, 2), R(4, 13.4, 8, 1.4))


def camera(col):
    return fill(col, R(1, 4.4, 14, 9.6, 1.4)) + fill(dark(col), R(5, 2.6, 6, 2.4)) + fill(INK, C(8, 9.2, 3.4)) + fill("#CFE8FA", C(8, 9.2, 2))


def speaker(col, waves):
    ops = fill(col, P("M1.6 6 H4.4 L8.6 2.4 V13.6 L4.4 10 H1.6 Z"))
    for i in range(waves):
        r = 3 + 2.4 * i
        ops += stroke(col, 1, P("M%.1f %.1f C%.1f %.1f %.1f %.1f %.1f %.1f" % (
            8.6 + r * 0.7, 8 - r * 0.7, 8.6 + r * 1.1, 8 - r * 0.3, 8.6 + r * 1.1, 8 + r * 0.3, 8.6 + r * 0.7, 8 + r * 0.7)))
    return ops


def weather(kind, col):
    cloud = fill("#B8C4D6", C(5.4, 9, 3.2), C(9.4, 7.6, 4), C(12.2, 10, 2.6), R(3, 9, 10.4, 3.6, 1.8))
    if kind == "sun":
        ops = []
        for i in range(8):
            a = math.pi * i / 4
            ops += stroke("#E89A10", 1.3, P("M%.2f %.2f L%.2f %.2f" % (8 + 4.8 * math.cos(a), 8 + 4.8 * math.sin(a), 8 + 7 * math.cos(a), 8 + 7 * math.sin(a))))
        return ops + fill(col, C(8, 8, 3.8))
    if kind == "cloud":
        return cloud
    if kind == "suncloud":
        return fill(col, C(10.4, 5.6, 3.6)) + cloud
    if kind == "rain":
        return cloud + stroke(BLUE, 1, P("M5 13.6 L4.4 15.4 M8 13.6 L7.4 15.4 M11 13.6 L10.4 15.4"))
    if kind == "umbrella":
        return fill(col, P("M1 8 C1 1.6 15 1.6 15 8 Z")) + stroke(INK, 1, P("M8 8 V13.4 C8 15.4 5.4 15.4 5.4 13.6"))
    if kind == "snow":
        return stroke(col, 1.1, P("M8 1 V15 M1.9 4.5 L14.1 11.5 M1.9 11.5 L14.1 4.5"))
    if kind == "bolt":
        return fill(col, P("M9.4 1 L3.4 9 H7.4 L6.2 15 L12.6 6.6 H8.6 Z"))
    if kind == "wave":
        return fill(BLUE, P("M1 15 V9 C3 5 7 3 10 5 C8 6 8 8.4 10 9 C12 9.6 13.4 8.4 15 8 V15 Z")) + fill(LIGHT, C(9.4, 6, 1))
    if kind == "snowman":
        return fill(LIGHT, C(8, 11, 4)) + stroke("#C8C8C8", 0.5, C(8, 11, 4)) + fill(LIGHT, C(8, 5, 2.8)) + stroke("#C8C8C8", 0.5, C(8, 5, 2.8)) + \
            fill(INK, R(5, 0.6, 6, 2.6), C(7, 4.6, 0.4), C(9, 4.6, 0.4)) + fill("#E8832A", P("M8 5.4 L10.6 6 L8 6.4 Z"))
    if kind == "globe":
        return fill(BLUE, C(8, 8, 7)) + fill(col, P("M4 4 C6 3 8 4.6 7 7 C6 9 7.4 11 5.4 13 C3 11 2.4 7 4 4 Z M10 3 C12 4 13.6 7 12.4 9 C11 8 10 6 10 3 Z"))
    if kind == "mountain":
        return fill(col, P("M0.6 14 L6 4 L9 9 L11 6 L15.4 14 Z")) + fill(LIGHT, P("M6 4 L7.6 7 L6.6 6.4 L5.6 7.4 L4.6 6.6 Z"))
    raise ValueError(kind)


def shape(kind, col):
    if kind == "square":
        return fill(col, R(3, 3, 10, 10))
    if kind == "small_square":
        return fill(col, R(5, 5, 6, 6))
    if kind == "circle":
        return fill(col, C(8, 8, 6))
    if kind == "ring":
        return stroke(col, 2.2, C(8, 8, 5.4))
    if kind == "diamond":
        return fill(col, Poly([(8, 1), (14, 8), (8, 15), (2, 8)]))
    if kind == "play":
        return fill(col, Poly([(4, 2), (13, 8), (4, 14)]))
    if kind == "back":
        return fill(col, Poly([(12, 2), (3, 8), (12, 14)]))
    raise ValueError(kind)


def suit(kind, col):
    if kind == "spade":
        return fill(col, P("M8 1.4 C10 5 14.4 6.6 14.4 9.6 C14.4 12 11.4 13 9 11 L10.4 14.6 H5.6 L7 11 C4.6 13 1.6 12 1.6 9.6 C1.6 6.6 6 5 8 1.4 Z"))
    if kind == "club":
        return fill(col, C(8, 4.6, 3), C(4.6, 9.4, 3), C(11.4, 9.4, 3)) + fill(col, P("M7 9 H9 L10.4 15 H5.6 Z"))
    if kind == "diamond":
        return fill(col, Poly([(8, 1), (13.4, 8), (8, 15), (2.6, 8)]))
    return heart(col)


def hand(col, kind):
    if kind == "fist":
        return fill(col, R(3, 5, 10, 8.6, 3)) + stroke(dark(col), 0.7, P("M5.4 5.4 V8 M8 5.4 V8 M10.6 5.4 V8"))
    if kind == "raised":
        return fill(col, R(3.4, 6.4, 9.2, 8.6, 3), R(3.6, 2, 2, 7, 1), R(6, 1, 2, 7, 1), R(8.4, 1.4, 2, 7, 1), R(10.8, 3, 2, 6, 1))
    if kind == "victory":
        return fill(col, R(4, 7.4, 8, 7.6, 3)) + fill(col, P("M5 8 L3.4 1.4 H5.4 L7.4 8 Z M9 8 L10.6 1.4 H12.6 L11 8 Z"))
    if kind == "point":
        return fill(col, R(4, 7, 8, 8, 3), R(6.8, 1, 2.4, 8, 1.2))
    if kind == "thumb":
        return fill(col, R(2, 7, 10, 7.6, 2.4), R(3, 2, 3, 7, 1.5))
    return fill(col, R(2.6, 4, 10.8, 9, 3))


def letters(text, col, bg=None):
    """A tile with its letters, drawn later on the pixels (see emoji_cell)."""
    return ("letters", text, col, bg)


# --- which picture for which code -------------------------------------------------------

def _in(c, *ranges):
    for r in ranges:
        if isinstance(r, tuple):
            if r[0] <= c <= r[1]:
                return True
        elif c == r:
            return True
    return False


FLAGS = {
    ("1F1E9", "1F1EA"): "DE", ("1F1EC", "1F1E7"): "GB", ("1F1E8", "1F1F3"): "CN", ("1F1EF", "1F1F5"): "JP",
    ("1F1F0", "1F1F7"): "KR", ("1F1EB", "1F1F7"): "FR", ("1F1EA", "1F1F8"): "ES", ("1F1EE", "1F1F9"): "IT",
    ("1F1FA", "1F1F8"): "US", ("1F1F7", "1F1FA"): "RU",
}

ENCLOSED_LETTERS = {
    0x24C2: "M", 0x1F170: "A", 0x1F171: "B", 0x1F17E: "O", 0x1F17F: "P", 0x1F18E: "AB", 0x1F191: "CL",
    0x1F192: "COOL", 0x1F193: "FREE", 0x1F194: "ID", 0x1F195: "NEW", 0x1F196: "NG", 0x1F197: "OK",
    0x1F198: "SOS", 0x1F199: "UP", 0x1F19A: "VS", 0x00A9: "C", 0x00AE: "R", 0x2122: "TM", 0x2139: "I",
    0x203C: "!!", 0x2049: "!?", 0x2753: "?", 0x2754: "?", 0x2755: "!", 0x2757: "!", 0x1F51F: "10",
    0x1F520: "ABCD", 0x1F521: "ABCD", 0x1F522: "1234", 0x1F523: "#", 0x1F524: "ABC", 0x1F4AF: "100",
}

ARROWS = {
    0x2194: (0, True), 0x2195: (90, True), 0x2196: (225, False), 0x2197: (315, False), 0x2198: (45, False),
    0x2199: (135, False), 0x21A9: (180, False), 0x21AA: (0, False), 0x27A1: (0, False), 0x2934: (300, False),
    0x2935: (60, False), 0x2B05: (180, False), 0x2B06: (270, False), 0x2B07: (90, False), 0x23E9: (0, False),
    0x23EA: (180, False), 0x23EB: (270, False), 0x23EC: (90, False), 0x1F503: (90, True), 0x1F53C: (270, False),
    0x1F53D: (90, False), 0x1F500: (0, True), 0x1F501: (0, True), 0x1F502: (0, True), 0x1F504: (270, True),
}


def pictogram(codes, k):
    """The drawing of the table entry k whose codes are given (hexadecimal texts)."""
    col = tint(k)
    if len(codes) == 2:
        return flag(FLAGS[tuple(codes)])
    c = int(codes[0], 16)
    if c in ENCLOSED_LETTERS:
        return letters(ENCLOSED_LETTERS[c], LIGHT, col)
    if c in ARROWS:
        angle, double = ARROWS[c]
        return tile("#F1F3F6") + arrow(angle, col, double)
    if _in(c, (0x1F550, 0x1F567)):
        i = c - 0x1F550
        return clock(i % 12 + 1, i >= 12, col)
    if _in(c, (0x1F311, 0x1F318)):
        return moon(c - 0x1F311, col)
    if _in(c, (0x1F319, 0x1F31E)):
        return moon((2, 0, 2, 6, 4, 4)[c - 0x1F319], col, face=c != 0x1F319)
    if _in(c, 0x2764, 0x2665, (0x1F493, 0x1F49F), 0x1F48C):
        return heart({0x2764: RED, 0x2665: "#B0102A"}.get(c, col))
    if _in(c, 0x2660):
        return suit("spade", INK)
    if _in(c, 0x2663):
        return suit("club", INK)
    if _in(c, 0x2666):
        return suit("diamond", RED)
    if _in(c, 0x2B50, (0x1F31F, 0x1F320), 0x2728, 0x2733, 0x2734, 0x2747, 0x1F4AB):
        return star(col if c != 0x2B50 else GOLD, 4 if c in (0x2728, 0x2747) else (8 if c in (0x2733, 0x2734) else 5))
    if _in(c, (0x2648, 0x2653), 0x26CE):
        i = c - 0x2648 if c != 0x26CE else 12
        return tile("#8E5CC2") + stroke(LIGHT, 1, C(8, 8, 4.6)) + [
            x for j in range(i + 1) for x in fill(LIGHT, C(8 + 4.6 * math.cos(2 * math.pi * j / 13), 8 + 4.6 * math.sin(2 * math.pi * j / 13), 0.9))]
    if _in(c, 0x2705, 0x2714, 0x2611):
        if c == 0x2611:
            return stroke(INK, 1.2, R(2, 2, 12, 12, 1)) + stroke(GREEN, 2, P("M4.4 8.4 L7 11 L11.8 5"))
        return (tile(GREEN) if c != 0x2714 else []) + stroke(LIGHT if c != 0x2714 else INK, 2, P("M3.6 8.4 L6.8 11.6 L12.6 4.6"))
    if _in(c, 0x2716, 0x274C, 0x274E):
        colour = {0x2716: INK, 0x274C: RED, 0x274E: LIGHT}[c]
        return (tile(GREEN) if c == 0x274E else []) + stroke(colour, 2.2, P("M3.6 3.6 L12.4 12.4 M12.4 3.6 L3.6 12.4"))
    if _in(c, (0x2795, 0x2797)):
        ops = fill(INK, R(2, 7, 12, 2))
        if c == 0x2795:
            ops += fill(INK, R(7, 2, 2, 12))
        if c == 0x2797:
            ops += fill(INK, C(8, 3.6, 1.4), C(8, 12.4, 1.4))
        return ops
    if _in(c, 0x27B0, 0x3030):
        return stroke(col, 1.6, P("M1 9 C3 4 5 4 6.4 8 C7.4 12 9 12 10 8 C11.4 4 13 4 15 9"))
    if _in(c, 0x2702):
        return stroke(col, 1.2, C(4, 12, 2.2), C(12, 12, 2.2)) + stroke(GREY, 1.4, P("M5.4 10.4 L12 1.4 M10.6 10.4 L4 1.4"))
    if _in(c, 0x2708):
        return vehicle("plane", col)
    if _in(c, 0x2709):
        return envelope(col)
    if _in(c, 0x270A):
        return hand("#F3C18B", "fist")
    if _in(c, 0x270B):
        return hand("#F3C18B", "raised")
    if _in(c, 0x270C):
        return hand("#F3C18B", "victory")
    if _in(c, 0x261D):
        return hand("#F3C18B", "point")
    if _in(c, 0x270F, 0x2712):
        return stroke(col, 2.2, P("M3 13 L12 4")) + fill(INK if c == 0x2712 else "#F3C18B", P("M3 13 L2 15 L4 14 Z"))
    if _in(c, 0x2744):
        return weather("snow", "#5FB4E8")
    # --- transport
    if _in(c, 0x1F680):
        return vehicle("rocket", col)
    if _in(c, 0x1F681):
        return vehicle("heli", col)
    if _in(c, (0x1F682, 0x1F68A), (0x1F69D, 0x1F6A1)):
        return vehicle("train", col)
    if _in(c, (0x1F68B, 0x1F68E), 0x1F690, 0x1F68F):
        return vehicle("bus", col)
    if _in(c, (0x1F691, 0x1F69C)):
        return vehicle("car", col)
    if _in(c, 0x1F6A2, 0x1F6A4, 0x1F6A3):
        return vehicle("ship", col)
    if _in(c, 0x26F5):
        return vehicle("sail", col)
    if _in(c, 0x1F6A5, 0x1F6A6):
        return vehicle("light", GREEN if c == 0x1F6A5 else col)
    if _in(c, (0x1F6B2, 0x1F6B5)):
        return vehicle("bike", col) if c != 0x1F6B3 else sign(col, True, vehicle("bike", INK))
    if _in(c, 0x1F6AB, 0x1F6AD, 0x1F6AF, 0x1F6B1, 0x1F6B7, 0x26D4):
        return sign(col, True, fill(INK, R(4, 7, 8, 2)) if c == 0x26D4 else fill(col, C(8, 8, 2.6)))
    if _in(c, (0x1F6A7, 0x1F6C5), 0x267F, 0x26A0, 0x26FD):
        if c in (0x1F6C0, 0x1F6C1):
            return fill(LIGHT, R(1, 7, 14, 5, 2)) + stroke(GREY, 0.8, R(1, 7, 14, 5, 2)) + fill(col, R(2, 7.4, 12, 2)) + stroke(GREY, 1, P("M3 12 V14 M13 12 V14 M3 7 V3 H5"))
        if c in (0x1F6B6, 0x1F6B8):
            return person("#F3C18B", "#6B4226", col, c == 0x1F6B8)
        if c == 0x26A0:
            return fill(GOLD, Poly([(8, 1.4), (15, 14), (1, 14)])) + fill(INK, R(7.2, 5.4, 1.6, 5), C(8, 12, 0.9))
        return tile(col) + stroke(LIGHT, 1.2, C(8, 5, 1.6)) + stroke(LIGHT, 1.6, P("M8 7 V11 M5 9 H11 M8 11 L6 14 M8 11 L10 14"))
    # --- weather, sky, landscape
    if _in(c, 0x2600):
        return weather("sun", GOLD)
    if _in(c, 0x2601):
        return weather("cloud", col)
    if _in(c, 0x26C5):
        return weather("suncloud", GOLD)
    if _in(c, 0x2614, 0x1F302):
        return weather("umbrella", col)
    if _in(c, 0x26A1):
        return weather("bolt", GOLD)
    if _in(c, 0x26C4):
        return weather("snowman", col)
    if _in(c, 0x1F30A):
        return weather("wave", col)
    if _in(c, (0x1F30D, 0x1F310)):
        return weather("globe", col)
    if _in(c, (0x1F300, 0x1F30C), 0x1F5FB, 0x26F0):
        return tile(dark(col, 0.7)) + weather("mountain", col)
    if _in(c, 0x2668):
        return stroke(RED, 1.2, P("M5 2 C3.6 4 6.4 5 5 7 M8 2 C6.6 4 9.4 5 8 7 M11 2 C9.6 4 12.4 5 11 7")) + fill(RED, E(8, 12, 6, 2.6))
    # --- plants
    if _in(c, 0x1F332):
        return plant(GREEN, "tree")
    if _in(c, 0x1F333, 0x1F334, 0x1F330, 0x1F331):
        return plant(col, "round_tree")
    if _in(c, 0x1F335):
        return plant(GREEN, "cactus")
    if _in(c, (0x1F337, 0x1F33C), 0x1F490, 0x1F4AE):
        return plant(col, "flower")
    if _in(c, (0x1F33D, 0x1F343)):
        return plant(col, "leaf")
    if _in(c, 0x1F344):
        return plant(col, "mushroom")
    # --- food and drink
    if _in(c, (0x1F345, 0x1F353)):
        return fruit(col)
    if _in(c, (0x1F354, 0x1F374)):
        return dish(col)
    if _in(c, 0x2615, 0x1F375):
        return cup(col)
    if _in(c, (0x1F376, 0x1F37C)):
        return glass(col)
    # --- celebration, games, music, sport
    if _in(c, 0x1F380, 0x1F381, 0x1F4E6):
        return gift(col)
    if _in(c, 0x1F388, 0x1F38A, 0x1F389):
        return balloon(col)
    if _in(c, 0x1F384):
        return plant(GREEN, "tree") + star(GOLD, 5, 2.2, 1)
    if _in(c, (0x1F3B5, 0x1F3B6), 0x1F3BC):
        return note(col, c != 0x1F3B5)
    if _in(c, 0x26BD):
        return ball(col, "soccer")
    if _in(c, 0x26BE):
        return ball(col, "baseball")
    if _in(c, 0x1F3C0):
        return ball(col, "basket")
    if _in(c, (0x1F3BE, 0x1F3CA), 0x26F3):
        return ball(col, "other")
    if _in(c, (0x1F380, 0x1F3C4), 0x1F004, 0x1F0CF):
        return tile(col) + star(LIGHT, 5 + (c % 3), 4.6, 2)
    # --- buildings
    if _in(c, 0x26EA):
        return house(col, "church")
    if _in(c, (0x1F3E0, 0x1F3E1)):
        return house(col)
    if _in(c, (0x1F3E2, 0x1F3F0), 0x26F2, 0x26FA, 0x1F5FC, 0x1F5FD):
        return house(col, "tower" if c % 2 else "house")
    # --- animals
    if _in(c, 0x1F41F, 0x1F420, 0x1F421, 0x1F42C, 0x1F433, 0x1F40B, 0x1F41A, 0x1F419):
        return fish(col)
    if _in(c, (0x1F423, 0x1F426), 0x1F413, 0x1F414, 0x1F427, 0x1F41B, 0x1F41D, 0x1F41E):
        return bird(col)
    if _in(c, (0x1F400, 0x1F43E)):
        ears = ("round", "pointed", "long", "floppy", "none")[c % 5]
        return animal(col, ears, c % 2 == 0)
    # --- people and body
    if _in(c, 0x263A):
        return fill(INK, C(8, 8, 7.4)) + fill(GOLD, C(8, 8, 6.5)) + fill(INK, C(5.6, 6.2, 1), C(10.4, 6.2, 1)) + stroke(INK, 1.2, P("M4.6 9.4 C6 12 10 12 11.4 9.4"))
    if _in(c, (0x1F440, 0x1F445)):
        return fill(LIGHT, E(5, 8, 3.4, 4.4), E(11, 8, 3.4, 4.4)) + stroke(INK, 0.6, E(5, 8, 3.4, 4.4), E(11, 8, 3.4, 4.4)) + fill(col, C(5.6, 9, 1.6), C(11.6, 9, 1.6))
    if _in(c, (0x1F446, 0x1F450)):
        return hand(tint(k, 0.3, 0.95), ("point", "point", "point", "point", "fist", "thumb", "thumb", "raised", "raised", "raised", "raised")[c - 0x1F446])
    if _in(c, (0x1F451, 0x1F462)):
        return fill(col, P("M2 4 L5 7 L8 2 L11 7 L14 4 L13 13 H3 Z")) if c == 0x1F451 else \
            fill(col, P("M4 1.6 H12 L14 5 L12 6 V15 H4 V6 L2 5 Z")) + fill(dark(col), R(7, 1.6, 2, 3))
    if _in(c, (0x1F463, 0x1F487), (0x1F6B9, 0x1F6BE)):
        skins = ("#F3C18B", "#D9A06B", "#A86B3C")
        hairs = ("#6B4226", "#1A1A1A", "#E8C15A", "#B5502B")
        return person(skins[c % 3], hairs[(c // 3) % 4], col, c % 2 == 0)
    # --- things
    if _in(c, 0x1F48E, 0x1F48D):
        return fill(col, Poly([(4, 2), (12, 2), (15, 6), (8, 15), (1, 6)])) + stroke(LIGHT, 0.7, P("M1 6 H15 M4 2 L6 6 L8 15 L10 6 L12 2"))
    if _in(c, 0x1F4A1):
        return bulb(GOLD)
    if _in(c, (0x1F4B0, 0x1F4B9)):
        return money(col) if c != 0x1F4B0 else bag(col)
    if _in(c, 0x1F4BC, 0x1F45C, 0x1F45D, 0x1F45B):
        return bag(col)
    if _in(c, (0x1F4BA, 0x1F4BF), 0x1F4FA):
        return screen(col)
    if _in(c, (0x1F4C0, 0x1F4C1), (0x1F4C2, 0x1F4D0)):
        return document(col, "chart" if _in(c, (0x1F4C8, 0x1F4CA)) else "doc")
    if _in(c, (0x1F4D1, 0x1F4DA)):
        return book(col)
    if _in(c, (0x1F4DB, 0x1F4DD)):
        return document(col)
    if _in(c, 0x260E, 0x1F4DE, 0x1F4DF, 0x1F4E0):
        return phone(col, False)
    if _in(c, (0x1F4E1, 0x1F4E5), (0x1F4E7, 0x1F4F0)):
        return envelope(col)
    if _in(c, (0x1F4F1, 0x1F4F6)):
        return phone(col, True)
    if _in(c, (0x1F4F7, 0x1F4FC)):
        return camera(col)
    if _in(c, (0x1F505, 0x1F50A)):
        return speaker(col, (c - 0x1F505) % 4)
    if _in(c, (0x1F514, 0x1F515)):
        return bell(GOLD) + (stroke(RED, 1.6, P("M2 2 L14 14")) if c == 0x1F515 else [])
    if _in(c, (0x1F50F, 0x1F513)):
        return key(col) if c == 0x1F511 else lock(col, c == 0x1F513)
    if _in(c, (0x1F527, 0x1F52B)):
        return tool(col, ("wrench", "hammer", "nut", "knife", "pistol")[c - 0x1F527])
    if _in(c, 0x231A, 0x231B, 0x23F0, 0x23F3):
        return clock((c % 12) + 1, c % 2 == 1, col)
    if _in(c, (0x25AA, 0x25AB), (0x25FB, 0x25FE), (0x2B1B, 0x2B1C)):
        kinds = {0x25AA: ("small_square", INK), 0x25AB: ("small_square", GREY), 0x25FB: ("square", GREY),
                 0x25FC: ("square", INK), 0x25FD: ("small_square", "#C8C8C8"), 0x25FE: ("small_square", "#4A4A4A"),
                 0x2B1B: ("square", "#1A1A1A"), 0x2B1C: ("square", "#D8D8D8")}
        kind, colour = kinds[c]
        return shape(kind, colour)
    if _in(c, 0x25B6):
        return shape("play", col)
    if _in(c, 0x25C0):
        return shape("back", col)
    if _in(c, (0x26AA, 0x26AB), 0x2B55, (0x1F534, 0x1F535)):
        return shape("ring" if c == 0x2B55 else "circle", {0x26AA: "#D8D8D8", 0x26AB: "#1A1A1A", 0x2B55: RED,
                                                          0x1F534: RED, 0x1F535: BLUE}[c])
    if _in(c, (0x1F536, 0x1F539), 0x1F4A0):
        return shape("diamond", col)
    if _in(c, 0x267B):
        return arrow(0, GREEN) + arrow(120, GREEN) + arrow(240, GREEN)
    if _in(c, 0x2693):
        return stroke(col, 1.4, C(8, 3, 1.6), P("M8 4.6 V14.4 M4.6 7 H11.4 M2.4 10 C3 14 13 14 13.6 10"))
    # every other symbol: a sign of its own colour with a drawn mark
    marks = [star(LIGHT, 5, 4, 1.8), heart(LIGHT), weather("bolt", LIGHT), fill(LIGHT, C(8, 8, 3)),
             stroke(LIGHT, 1.6, P("M4 8 H12 M8 4 V12")), fill(LIGHT, Poly([(8, 3), (13, 12), (3, 12)]))]
    return fill(dark(col, 0.85), C(8, 8, 7.2)) + [x for x in marks[c % len(marks)]]
