"""What each cell of each bitmap strip shows. A strip is a list of cells, a cell a list of
paint operations of strip_art on a 16 x 16 grid (scaled to the strip's own cell size).

Cells follow what the windows ask of them: "LINE_STATUSES" holds the presence states in the
order of the status values (not asked, online, offline, away, not available, do not
disturb); "MARK_UNDER" holds small marks in the bottom-right corner that are drawn over
other images; "VPN_CONNECTING" frames lie under "BTN_SHARED_FOLDER_LARGE"; the cells of
"DARVO_FORUM_INDICATIONS" share one outline so that bands of them can be put together.
"""
from strip_art import C, E, R, P, Poly, Arc, fill, stroke, group

W = "#FFFFFF"
NAVY = "#182D50"
BLUE = "#2F6DB5"
LBLUE = "#3A8DDE"
SKY = "#8CC4F0"
GREEN = "#2BB24C"
DGREEN = "#1E8C3A"
ORANGE = "#F28C28"
AMBER = "#F2A900"
YELLOW = "#F2C230"
PALEY = "#FFF3B0"
RED = "#E03C31"
DRED = "#B3261E"
PINK = "#F6C6C2"
GREY = "#9D9D9C"
LGREY = "#C6CCD6"
SLATE = "#5A6B85"
STEEL = "#65799E"
DGREY = "#404A5A"
PURPLE = "#7360F2"
TEAL = "#00A0A0"
BROWN = "#A0703C"
TAN = "#E8C48A"
PAPER = "#F7F9FC"

# --- glyphs (16 x 16) ---------------------------------------------------------------------


def person(c):
    return fill(c, C(8, 4.6, 3.3), P("M2 15.5 C2 11 4.6 9 8 9 C11.4 9 14 11 14 15.5 Z"))


def person_hollow(c):
    return fill(c, C(8, 4.6, 3.5), P("M1.6 15.8 C1.6 10.8 4.4 8.6 8 8.6 C11.6 8.6 14.4 10.8 14.4 15.8 Z")) + \
        fill(W, C(8, 4.6, 1.9), P("M3.4 14.3 C3.6 11.6 5.6 10.2 8 10.2 C10.4 10.2 12.4 11.6 12.6 14.3 Z"))


def small_person(c, dx, dy, k=0.62):
    return group(dx, dy, k, person(c))


def people(front, back):
    return group(5.2, 0, 0.7, person(back)) + group(-0.6, 4.2, 0.72, person(W)) + group(0, 4.8, 0.68, person(front))


def people3(c, side):
    return group(-1.2, 1.2, 0.62, person(side)) + group(7.2, 1.2, 0.62, person(side)) + \
        group(2.2, 3.8, 0.76, person(W)) + group(2.6, 4.4, 0.7, person(c))


def handset(c):
    return fill(c, P("M3.5 1.5 L6 1.5 L7 5 L5.2 6.2 C6 8 8 10 9.8 10.8 L11 9 L14.5 10 V12.5 "
                     "C14.5 13.6 13.6 14.5 12.5 14.5 C7 14.5 1.5 9 1.5 3.5 C1.5 2.4 2.4 1.5 3.5 1.5 Z"))


def handset_down(c):
    # The receiver laid down, as on a hang-up button.
    return fill(c, P("M1 9.5 C1 6.2 4.5 4.5 8 4.5 C11.5 4.5 15 6.2 15 9.5 V11 C15 11.6 14.6 12 14 12 H11.3 "
                     "C10.7 12 10.3 11.6 10.3 11 V9.3 C8.8 8.8 7.2 8.8 5.7 9.3 V11 C5.7 11.6 5.3 12 4.7 12 H2 "
                     "C1.4 12 1 11.6 1 11 Z"))


def envelope(c, flap=W):
    return fill(c, R(1, 3, 14, 10, 1.2)) + stroke(flap, 1.3, P("M2 4.2 L8 9 L14 4.2"))


def envelope_open(c, paper=W):
    return fill(c, P("M1 7 L8 2 L15 7 V13.5 H1 Z")) + fill(paper, R(3.5, 4, 9, 6)) + \
        fill(c, P("M1 7 L8 11.5 L15 7 V14 H1 Z")) + stroke(W, 1, P("M1.8 13.4 L6.5 9.8 M14.2 13.4 L9.5 9.8"))


def folder(c, tab=None, open_=False):
    tab = tab or c
    ops = fill(tab, P("M1 3.5 C1 2.9 1.4 2.5 2 2.5 H6 L7.5 4 H14 C14.6 4 15 4.4 15 5 V7 H1 Z"))
    if open_:
        ops += fill(c, P("M1 6 H15.5 L13.5 13.5 H1 Z"))
    else:
        ops += fill(c, R(1, 5.5, 14, 8, 0.8))
    return ops


def doc(c=PAPER, edge=SLATE, lines=True):
    ops = fill(edge, P("M3 1 H10.5 L14 4.5 V15 H3 Z")) + fill(c, P("M4 2 H10 L13 5 V14 H4 Z")) + \
        fill(edge, P("M10 1.5 V5 H13.5 Z"))
    if lines:
        ops += stroke(edge, 1, P("M5.5 7.5 H11.5 M5.5 9.5 H11.5 M5.5 11.5 H10"))
    return ops


def notepad(c=YELLOW, edge=BROWN):
    return fill(edge, R(2, 1.5, 12, 13.5, 1)) + fill(c, R(3, 2.5, 10, 11.5, 0.5)) + \
        stroke(edge, 1, P("M5 6 H11 M5 8.5 H11 M5 11 H9")) + fill(edge, R(4, 0.5, 1.5, 3), R(7.25, 0.5, 1.5, 3), R(10.5, 0.5, 1.5, 3))


def pencil(c=ORANGE, tip=TAN, lead=DGREY):
    return fill(c, P("M4.6 14 L2.4 11.8 L10.8 3.4 L13 5.6 Z")) + fill(DRED, P("M10.8 3.4 L12 2.2 C12.6 1.6 13.4 1.6 14 2.2 "
                                                                                 "C14.6 2.8 14.6 3.6 14 4.2 L13 5.6 Z")) + \
        fill(tip, P("M2.4 11.8 L4.6 14 L1.4 15 Z")) + fill(lead, P("M1.8 13.6 L2.6 14.4 L1.4 15 Z"))


def gear(c, hole=W):
    pts = []
    import math
    for i in range(16):
        a = math.radians(i * 22.5 - 11.25 / 2)
        r = 7.2 if i % 2 == 0 else 5.4
        for da in (-5.5, 5.5):
            b = a + math.radians(da)
            pts.append((8 + r * math.cos(b), 8 + r * math.sin(b)))
    return fill(c, Poly(pts)) + fill(hole, C(8, 8, 2.3))


def magnifier(c, glass=None):
    ops = []
    if glass:
        ops += fill(glass, C(6.5, 6.5, 4))
    return ops + stroke(c, 2, C(6.5, 6.5, 4.3)) + stroke(c, 2.6, P("M10 10 L14.2 14.2"))


def clock(c, face=W):
    return fill(c, C(8, 8, 7)) + fill(face, C(8, 8, 5.4)) + stroke(c, 1.5, P("M8 4.6 V8.2 H11"))


def alarm(c, face=W):
    return fill(c, C(8, 9, 6.2)) + fill(face, C(8, 9, 4.7)) + stroke(c, 1.4, P("M8 6 V9.2 H10.4")) + \
        fill(c, P("M1 4.6 C1 2.6 2.6 1 4.6 1 Z"), P("M15 4.6 C15 2.6 13.4 1 11.4 1 Z")) + \
        stroke(c, 1.4, P("M4.2 14 L3 15.2 M11.8 14 L13 15.2"))


def flag(c, pole=DGREY):
    return fill(pole, R(2.2, 1, 1.6, 14.5, 0.5)) + fill(c, P("M3.8 1.8 H13.8 L11.5 5.5 L13.8 9.2 H3.8 Z"))


def flag_hollow(c, pole=DGREY):
    return fill(pole, R(2.2, 1, 1.6, 14.5, 0.5)) + stroke(c, 1.4, P("M4.5 2.5 H12.6 L10.6 5.5 L12.6 8.5 H4.5 Z"))


def bubble(c, lines=None):
    ops = fill(c, P("M2.5 1.5 H13.5 C14.3 1.5 15 2.2 15 3 V10 C15 10.8 14.3 11.5 13.5 11.5 H7.5 L3.5 15 V11.5 H2.5 "
                    "C1.7 11.5 1 10.8 1 10 V3 C1 2.2 1.7 1.5 2.5 1.5 Z"))
    if lines:
        ops += stroke(lines, 1.3, P("M4 5 H12 M4 8 H10"))
    return ops


def building(c, win=W):
    ops = fill(c, R(2, 1, 9, 14.5), R(11, 6, 3.5, 9.5))
    for y in (3, 6, 9):
        for x in (3.5, 7):
            ops += fill(win, R(x, y, 2, 1.8))
    return ops + fill(win, R(5.5, 12, 2.5, 3.5), R(12, 8, 1.5, 1.5), R(12, 11, 1.5, 1.5))


def globe(c, back=None):
    ops = fill(back, C(8, 8, 7)) if back else []
    return ops + stroke(c, 1.3, C(8, 8, 6.4), E(8, 8, 2.8, 6.4), P("M1.6 8 H14.4 M2.6 4.8 H13.4 M2.6 11.2 H13.4"))


def home(c, door=W):
    return fill(c, P("M8 1.2 L15.5 8 H13.5 V15 H2.5 V8 H0.5 Z")) + fill(door, R(6.5, 9.5, 3, 5.5))


def laptop(c, screen=W):
    return fill(c, R(2.5, 2.5, 11, 8.5, 1), P("M0.5 12 H15.5 L14.5 14 H1.5 Z")) + fill(screen, R(4, 4, 8, 5.5))


def mobile(c, screen=W):
    return fill(c, R(4, 0.8, 8, 14.4, 1.6)) + fill(screen, R(5.3, 2.6, 5.4, 9.4)) + fill(screen, C(8, 13.5, 0.8))


def monitor(c, screen=W):
    return fill(c, R(1, 1.5, 14, 10, 1), R(6.5, 11, 3, 2.5), R(4, 13.5, 8, 1.6, 0.6)) + fill(screen, R(2.5, 3, 11, 7))


def lock(c, body=None):
    return stroke(c, 1.8, P("M5 7.5 V5 C5 3.1 6.3 1.8 8 1.8 C9.7 1.8 11 3.1 11 5 V7.5")) + \
        fill(body or c, R(3, 7, 10, 8, 1.2)) + fill(W, C(8, 10.5, 1.3), R(7.4, 10.5, 1.2, 2.6))


def key(c):
    return fill(c, C(5, 6, 4.2)) + fill(W, C(4.2, 5.2, 1.4)) + \
        stroke(c, 2.2, P("M7.5 8.5 L14 15")) + stroke(c, 1.8, P("M11.2 12.2 L12.9 10.5 M13 14 L14.5 12.5"))


def star(c):
    return fill(c, P("M8 0.8 L10.2 5.5 L15.2 6.1 L11.5 9.5 L12.5 14.6 L8 12.1 L3.5 14.6 L4.5 9.5 L0.8 6.1 L5.8 5.5 Z"))


def check(c, w=2.4):
    return stroke(c, w, P("M2.5 8.5 L6.5 12.5 L13.5 3.8"))


def cross(c, w=2.4):
    return stroke(c, w, P("M3.5 3.5 L12.5 12.5 M12.5 3.5 L3.5 12.5"))


def plus(c, w=2.6):
    return stroke(c, w, P("M8 2.5 V13.5 M2.5 8 H13.5"))


def minus(c, w=2.6):
    return stroke(c, w, P("M2.5 8 H13.5"))


def disc_mark(bg, ops, halo=W):
    """A round mark: coloured disc with a white rim and a white sign."""
    return fill(halo, C(8, 8, 8)) + fill(bg, C(8, 8, 6.6)) + ops


def bell(c, clapper=None):
    return fill(c, P("M8 1.2 C11.2 1.2 12.8 3.8 12.8 7 V10.3 L14.6 12.6 H1.4 L3.2 10.3 V7 C3.2 3.8 4.8 1.2 8 1.2 Z")) + \
        fill(clapper or c, C(8, 14, 1.8))


def speaker(c, waves=0, mute=False):
    ops = fill(c, P("M1.5 5.5 H4.5 L8.5 2 V14 L4.5 10.5 H1.5 Z"))
    if waves >= 1:
        ops += stroke(c, 1.4, Arc(8.5, 8, 3, -45, 45))
    if waves >= 2:
        ops += stroke(c, 1.4, Arc(8.5, 8, 5.6, -50, 50))
    if mute:
        ops += stroke(RED, 1.8, P("M10 5.5 L15 10.5 M15 5.5 L10 10.5"))
    return ops


def mic(c, mute=False):
    ops = fill(c, R(5.5, 1, 5, 9, 2.5)) + stroke(c, 1.4, P("M3.3 7 C3.3 10 5.3 12 8 12 C10.7 12 12.7 10 12.7 7 M8 12 V14.5 M5 14.8 H11"))
    if mute:
        ops += stroke(RED, 2, P("M2 2 L14 14"))
    return ops


def info(c, sign=W):
    return fill(c, C(8, 8, 7.2)) + fill(sign, R(7, 6.8, 2, 5.6), C(8, 4.5, 1.25))


def question(c, sign=W):
    return fill(c, C(8, 8, 7.2)) + stroke(sign, 1.9, P("M5.6 6.2 C5.6 4.6 6.7 3.6 8 3.6 C9.4 3.6 10.4 4.6 10.4 5.9 "
                                                        "C10.4 7.6 8 7.8 8 9.8")) + fill(sign, C(8, 12.2, 1.2))


def exclam(c, sign=W):
    return fill(c, C(8, 8, 7.2)) + fill(sign, R(7, 3, 2, 6.5, 0.6), C(8, 12, 1.2))


def warning(c=AMBER, sign=DGREY):
    return fill(c, P("M8 1 L15.4 14.5 H0.6 Z")) + fill(sign, R(7.1, 5, 1.8, 5, 0.5), C(8, 12.2, 1.1))


def book(c, pages=W):
    return fill(c, R(2.5, 1, 11, 14, 1)) + fill(pages, R(4.5, 12, 9, 1.6)) + fill(W, R(5.5, 3.5, 6, 1.4), R(5.5, 6, 4, 1.2))


def chart(c, axis=SLATE):
    return stroke(axis, 1.4, P("M1.5 1.5 V14.5 H14.5")) + fill(c, R(3.5, 9, 2.5, 5), R(7, 5.5, 2.5, 8.5), R(10.5, 2.5, 2.5, 11.5))


def coins(c=AMBER, edge=BROWN):
    ops = []
    for y in (11, 8, 5):
        ops += fill(edge, E(8, y + 1, 6, 2.4)) + fill(c, E(8, y, 6, 2.4))
    return ops + fill(edge, E(8, 5, 3.5, 1.1))


def bank(c):
    return fill(c, P("M8 0.8 L15 4.6 V6 H1 V4.6 Z"), R(1, 13, 14, 2.2), R(2.5, 6.8, 2, 5.6), R(7, 6.8, 2, 5.6), R(11.5, 6.8, 2, 5.6))


def factory(c, win=W):
    return fill(c, P("M1 15 V7 L5 4.5 V7 L9 4.5 V7 L12 5 V1 H14.8 V15 Z")) + fill(win, R(3, 10, 2, 2), R(7, 10, 2, 2), R(11, 10, 2, 2))


def shield(c, mark=None):
    ops = fill(c, P("M8 0.8 L14.5 3 V7.5 C14.5 11.2 11.8 13.8 8 15.4 C4.2 13.8 1.5 11.2 1.5 7.5 V3 Z"))
    return ops + (mark or [])


def archive(c, lid=None):
    return fill(lid or c, R(1, 2, 14, 3.5, 0.6)) + fill(c, R(2, 6, 12, 8.5, 0.6)) + fill(W, R(6, 8, 4, 1.6, 0.6))


def clipboard(c=BROWN, paper=W):
    return fill(c, R(2, 2, 12, 13.5, 1)) + fill(paper, R(3.5, 4, 9, 10)) + fill(SLATE, R(5.5, 0.8, 5, 3, 0.8)) + \
        stroke(SLATE, 1, P("M5 7 H11 M5 9.5 H11 M5 12 H9"))


def copy_(c, back=None):
    return stroke(back or c, 1.4, R(2, 1.5, 8, 9.5, 1)) + fill(W, R(4.3, 3.8, 10.4, 11.9, 1.6)) + \
        fill(c, R(5.5, 5, 9, 10.5, 1)) + stroke(W, 1, P("M7.2 8.5 H12.8 M7.2 11 H12.8"))


def quote(c):
    return fill(c, P("M1.5 8.5 C1.5 5 3 3 6.5 2.5 V4.6 C5 5 4.3 6 4.2 7.2 H7 V13 H1.5 Z"),
                P("M9 8.5 C9 5 10.5 3 14 2.5 V4.6 C12.5 5 11.8 6 11.7 7.2 H14.5 V13 H9 Z"))


def pin(c):
    return fill(c, P("M5 1.2 H11 L10 6 L12.6 9 H8.8 L8 15.2 L7.2 9 H3.4 L6 6 Z"))



def smile(c, face=YELLOW):
    return fill(c, C(8, 8, 7.4)) + fill(face, C(8, 8, 6.2)) + fill(c, C(5.6, 6.2, 1.1), C(10.4, 6.2, 1.1)) + \
        stroke(c, 1.3, P("M4.6 9.4 C6 12.2 10 12.2 11.4 9.4"))


def laugh(c, face=YELLOW):
    return fill(c, C(8, 8, 7.4)) + fill(face, C(8, 8, 6.2)) + stroke(c, 1.2, P("M4.4 6.6 L5.8 5.4 L7.2 6.6 M8.8 6.6 L10.2 5.4 L11.6 6.6")) + \
        fill(c, P("M4 8.8 H12 C12 11.4 10.2 13 8 13 C5.8 13 4 11.4 4 8.8 Z")) + fill(RED, E(8, 11.6, 2, 1))


def keypad(c):
    ops = []
    for row in range(4):
        for col in range(3):
            ops += fill(c, R(2.2 + col * 4.2, 0.8 + row * 3.8, 3.2, 2.8, 0.8))
    return ops


def diode(col, rim=SLATE, lit=True):
    ops = fill(rim, C(8, 8, 5.6)) + fill(col, C(8, 8, 4.4))
    if lit:
        ops += fill(W, C(6.4, 6.4, 1.2))
    return ops


def play(c):
    return fill(c, P("M4 2 L13.5 8 L4 14 Z"))


def stop(c):
    return fill(c, R(3, 3, 10, 10, 1.2))


def floppy(c, label=W):
    return fill(c, P("M1.5 2.5 C1.5 1.9 1.9 1.5 2.5 1.5 H12 L14.5 4 V13.5 C14.5 14.1 14.1 14.5 13.5 14.5 H2.5 "
                     "C1.9 14.5 1.5 14.1 1.5 13.5 Z")) + fill(label, R(4.5, 1.5, 6, 4.2), R(3.5, 8.5, 9, 6)) + \
        fill(c, R(8.3, 2.3, 1.6, 2.6))


def arrow(c, d):
    shapes = {
        "up": "M8 1.5 L14 8 H10.2 V14.5 H5.8 V8 H2 Z",
        "down": "M8 14.5 L14 8 H10.2 V1.5 H5.8 V8 H2 Z",
        "left": "M1.5 8 L8 2 V5.8 H14.5 V10.2 H8 V14 Z",
        "right": "M14.5 8 L8 2 V5.8 H1.5 V10.2 H8 V14 Z",
    }
    return fill(c, P(shapes[d]))


def chevron(c, d, w=2.4):
    shapes = {"up": "M2.5 10.5 L8 5 L13.5 10.5", "down": "M2.5 5.5 L8 11 L13.5 5.5",
              "left": "M10.5 2.5 L5 8 L10.5 13.5", "right": "M5.5 2.5 L11 8 L5.5 13.5"}
    return stroke(c, w, P(shapes[d]))


def double_chevron(c, d):
    shapes = {"up": "M3 8 L8 3 L13 8 M3 13.5 L8 8.5 L13 13.5", "down": "M3 2.5 L8 7.5 L13 2.5 M3 8 L8 13 L13 8",
              "left": "M8 3 L3 8 L8 13 M13.5 3 L8.5 8 L13.5 13", "right": "M2.5 3 L7.5 8 L2.5 13 M8 3 L13 8 L8 13"}
    return stroke(c, 2.1, P(shapes[d]))


def triangle(c, d):
    shapes = {"down": "M2 5 H14 L8 12 Z", "right": "M5 2 V14 L12 8 Z"}
    return fill(c, P(shapes[d]))


def box_sign(c, sign, frame=SLATE):
    ops = fill(frame, R(2, 2, 12, 12, 1.5)) + fill(W, R(3.2, 3.2, 9.6, 9.6, 0.8))
    ops += stroke(c, 1.8, P("M5 8 H11")) if sign == "-" else stroke(c, 1.8, P("M5 8 H11 M8 5 V11"))
    return ops


def expand_arrows(c, out=True):
    if out:
        return stroke(c, 1.8, P("M2 6 V2 H6 M10 2 H14 V6 M14 10 V14 H10 M6 14 H2 V10 M2.5 2.5 L6 6 M13.5 2.5 L10 6 "
                                "M13.5 13.5 L10 10 M2.5 13.5 L6 10"))
    return stroke(c, 1.8, P("M6 2 V6 H2 M10 2 V6 H14 M14 10 H10 V14 M6 14 V10 H2 M1.5 1.5 L6 6 M14.5 1.5 L10 6 "
                            "M14.5 14.5 L10 10 M1.5 14.5 L6 10"))


def door_in(c, arrow_c):
    return fill(c, P("M7 1 H14.5 V15 H7 V12.8 H12.5 V3.2 H7 Z")) + fill(arrow_c, P("M1 6.6 H5 V3.8 L9.6 8 L5 12.2 V9.4 H1 Z"))


def no_entry(c):
    return fill(c, C(8, 8, 7.2)) + fill(W, R(3.2, 6.6, 9.6, 2.8, 0.4))


def block_sign(c):
    return stroke(c, 2, C(8, 8, 6), P("M3.8 3.8 L12.2 12.2"))


def database(c, band=W):
    return fill(c, R(2, 3, 12, 10.5), E(8, 13.5, 6, 2)) + fill(band, E(8, 3, 6, 2)) + fill(c, E(8, 3, 4.6, 1.1)) + \
        stroke(band, 1, P("M2 7 C4 8.6 12 8.6 14 7 M2 10.5 C4 12.1 12 12.1 14 10.5"))


def tag(c):
    return fill(c, P("M1.5 2.5 C1.5 1.9 1.9 1.5 2.5 1.5 H8 L15 8.5 L8.5 15 L1.5 8 Z")) + fill(W, C(5, 5, 1.3))


def certificate(c, seal=RED):
    return doc(PAPER, c) + fill(seal, C(11.5, 11.8, 2.6)) + fill(seal, P("M10 13.5 L9.5 16 L11.5 15 L13.5 16 L13 13.5 Z"))


def map_pin(c, hole=W):
    return fill(c, P("M8 15.5 C8 15.5 2.6 9.6 2.6 6 C2.6 3 5 0.8 8 0.8 C11 0.8 13.4 3 13.4 6 C13.4 9.6 8 15.5 8 15.5 Z")) + \
        fill(hole, C(8, 6, 2.1))


def checkbox(c, mark=GREEN):
    return fill(c, R(1.5, 1.5, 13, 13, 2)) + fill(W, R(3, 3, 10, 10, 1)) + check(mark, 2.2)


def link(c):
    return stroke(c, 1.8, P("M6.6 9.4 L9.4 6.6"), P("M7.6 4.4 L9.2 2.8 C10.5 1.5 12.5 1.5 13.8 2.8 C15 4 15 6 13.8 7.2 L12.2 8.8"),
                  P("M8.4 11.6 L6.8 13.2 C5.5 14.5 3.5 14.5 2.2 13.2 C1 12 1 10 2.2 8.8 L3.8 7.2"))


def hierarchy(c, box=None):
    box = box or c
    return fill(box, R(5.5, 1, 5, 4, 0.8), R(0.8, 11, 4.6, 4, 0.8), R(10.6, 11, 4.6, 4, 0.8), R(5.7, 11, 4.6, 4, 0.8)) + \
        stroke(c, 1.2, P("M8 5 V11 M3.1 11 V8 H12.9 V11"))


def news(c, lines=W):
    return fill(c, R(1.5, 2.5, 13, 11, 1.2)) + stroke(lines, 1.2, P("M3.5 5.5 H12.5 M3.5 8 H12.5 M3.5 10.5 H9"))


def sheet_outline(c, fill_c):
    """The board sheet of the forum indicator: the same outline in every cell."""
    return fill(c, R(1.5, 1.5, 13, 13, 1.5)) + fill(fill_c, R(2.8, 2.8, 10.4, 10.4, 0.8)) + \
        stroke(c, 1.2, P("M4.5 5.5 H11.5 M4.5 8 H11.5 M4.5 10.5 H9"))


def menu_lines(c):
    return stroke(c, 2, P("M2 4 H14 M2 8 H14 M2 12 H14"))


def spinner(c, dim, frame, count, r=5.6, dot=1.5, cx=8, cy=8):
    import math
    ops = []
    for i in range(count):
        a = math.radians(-90 + 360 * i / count)
        col = c if i == frame else dim
        ops += fill(col, C(cx + r * math.cos(a), cy + r * math.sin(a), dot))
    return ops


def double_check(c):
    return stroke(c, 2, P("M0.8 8.5 L4.3 12 L10.5 4.2 M7.6 11.2 L8.4 12 L14.6 4.2"))


def reply_arrow(c):
    return fill(c, P("M6 2.5 L1 7.5 L6 12.5 V9.4 C9.6 9.4 12.2 10.6 14.8 14 C14 9.2 11.4 6 6 5.6 Z"))


def redo_arrow(c):
    return fill(c, P("M10 2.5 L15 7.5 L10 12.5 V9.4 C6.4 9.4 3.8 10.6 1.2 14 C2 9.2 4.6 6 10 5.6 Z"))


def hourglass(c):
    return fill(c, R(3, 1, 10, 1.8, 0.5), R(3, 13.2, 10, 1.8, 0.5)) + \
        stroke(c, 1.4, P("M4.3 2.6 C4.3 6 8 6.4 8 8 C8 9.6 4.3 10 4.3 13.4 M11.7 2.6 C11.7 6 8 6.4 8 8 C8 9.6 11.7 10 11.7 13.4")) + \
        fill(c, P("M5.6 12.6 C6 10.8 8 10.2 8 10.2 C8 10.2 10 10.8 10.4 12.6 Z"))


def card(c, photo):
    return fill(c, R(0.8, 2.5, 14.4, 11, 1.4)) + fill(W, R(2, 3.7, 12, 8.6, 0.6)) + group(1.8, 4.1, 0.5, person(photo)) + \
        stroke(c, 1.2, P("M9.5 6.5 H12.5 M9.5 9 H12.5"))


def keyboard_back(c):
    # Delete the last digit: a key with a cross, pointing left.
    return fill(c, P("M5 3 H14 C14.6 3 15 3.4 15 4 V12 C15 12.6 14.6 13 14 13 H5 L0.8 8 Z")) + \
        stroke(W, 1.6, P("M7.5 5.5 L12 10.5 M12 5.5 L7.5 10.5"))


# Signs of the round corner marks, drawn on the 16-pixel grid itself: one-pixel strokes on
# pixel centres, so that they stay whole in the 16-pixel bitmaps too.
MARK_SIGNS = {
    "plus": fill(W, R(11, 8.8, 1, 5.4), R(8.8, 11, 5.4, 1)),
    "minus": fill(W, R(8.8, 11, 5.4, 1)),
    "bar": fill(W, R(9, 10, 5, 3)),
    "cross": stroke(W, 1.1, P("M9.6 9.6 L13.4 13.4 M13.4 9.6 L9.6 13.4")),
    "right": fill(W, P("M8.6 11 H11.6 V8.8 L14.5 11.5 L11.6 14.2 V12 H8.6 Z")),
    "left": fill(W, P("M14.4 11 H11.4 V8.8 L8.5 11.5 L11.4 14.2 V12 H14.4 Z")),
    "check": stroke(W, 1.2, P("M9.4 11.6 L10.9 13.1 L13.6 9.9")),
    "exclam": fill(W, R(11, 8.6, 1, 3.4), R(11, 13, 1, 1)),
    "clock": fill(W, R(11, 8.8, 1, 3.2), R(11, 11, 2.8, 1)),
    "question": fill(W, R(10, 8.8, 3, 1), R(12.2, 9.6, 1, 1.4), R(11, 10.8, 1.4, 1), R(11, 13, 1, 1)),
    "dots": fill(W, R(9, 11, 1, 1), R(11, 11, 1, 1), R(13, 11, 1, 1)),
}


def mark(bg, sign):
    """A round mark in the bottom-right corner: a coloured disc with a white rim and sign."""
    return fill(W, C(11.5, 11.5, 4.6)) + fill(bg, C(11.5, 11.5, 3.6)) + MARK_SIGNS[sign]


def corner_mark(ops, halo=W, k=0.56, at=(7, 7)):
    """A small mark in the bottom-right corner with a white rim, to be drawn over another image."""
    return group(at[0], at[1], k, ops)


# --- status pictures ----------------------------------------------------------------------

# Presence states in their order: not asked, online, offline, away, not available, do not disturb.
STATUS_COLOURS = [LGREY, GREEN, GREY, AMBER, ORANGE, RED]


def status_mark(state):
    """The sign of a state in the bottom-right corner (none for online, offline, not asked)."""
    if state == 3:
        return mark(AMBER, "clock")
    if state == 4:
        return mark(ORANGE, "minus")
    if state == 5:
        return mark(RED, "bar")
    return []


def status_cells(shape, other_org=False, extra=False):
    """Six (or eight) presence cells of one device shape."""
    cells = []
    colours = list(STATUS_COLOURS)
    for i, col in enumerate(colours):
        body = shape(col)
        if other_org:
            body = body + org_mark(col)
        cells.append(body + status_mark(i))
    if extra:
        # Deleted from the network, and blocked.
        cells.append(shape(LGREY) + mark(RED, "cross"))
        cells.append(shape(GREY) + mark(DRED, "bar"))
    return cells


def org_mark(col):
    """A small building in the top-left corner: a person of another organisation."""
    return group(0, 0, 0.45, fill(W, R(0, 0, 14, 16)) + fill(NAVY, R(2, 1, 10, 14)) + fill(W, R(4, 3, 2, 2), R(8, 3, 2, 2),
                                                                                        R(4, 7, 2, 2), R(8, 7, 2, 2)))


def person_status(col):
    return person(col)


def device_status(kind):
    def draw(col):
        return kind(col)
    return draw


# --- the strips ---------------------------------------------------------------------------


def _strips():
    s = {}
    s["ACT_SOUND_FILE"] = [
        folder(YELLOW, "#D9A520", open_=True),  # open a sound file
        play(GREEN),  # play it
        floppy(BLUE),  # save
        stop(RED),  # stop playing
    ]
    s["DARVO_FORUM_INDICATIONS"] = [sheet_outline(SLATE, W), sheet_outline(SLATE, SKY), sheet_outline(SLATE, ORANGE)]
    s["DARVO_FORUM_INDICATIONS_LARGE"] = s["DARVO_FORUM_INDICATIONS"]
    s["DARVO_HOTBAR"] = [
        bubble(NAVY, W), person(NAVY), folder(YELLOW, "#D9A520"), notepad(), handset(GREEN),
        flag(RED), menu_lines(NAVY), checkbox(NAVY, GREEN),
    ]
    s["DARVO_MAIN_MENU"] = [
        globe(BLUE),  # 0 public pages
        lock(SLATE, AMBER),  # 1 private pages
        bubble(BLUE, W),  # 2 messages
        news(STEEL),  # 3 boards
        person(BLUE),  # 4 contacts
        notepad(),  # 5 notes
        checkbox(SLATE, GREEN),  # 6 tasks
        folder(YELLOW, "#D9A520") + corner_mark(fill(W, C(8, 8, 8)) + people(BLUE, STEEL), k=0.55, at=(7, 6.5)),  # 7 shared files
        handset(GREEN),  # 8 phone
        book(NAVY),  # 9 directory
        magnifier(SLATE, "#DCEBFA"),  # 10 search
        gear(SLATE),  # 11 settings
        question(BLUE),  # 12 help
        info(STEEL),  # 13 about
        door_in(SLATE, RED),  # 14 sign out
        star(YELLOW),  # 15 favourites
        warning(AMBER),  # 16 complain
        pin(SLATE),  # 17 pinned
    ]
    s["DARVO_NOTIFICATIONS"] = [
        info(BLUE), envelope(BLUE), bell(RED, DRED), bell(AMBER, BROWN), alarm(ORANGE), news(STEEL),
    ]
    phone_frames = []
    for i in range(8):
        waves = [0, 1, 2, 3, 3, 2, 1, 0][i]
        col = GREEN if i < 4 else AMBER
        ops = group(0, 2, 0.8, handset(col))
        for w in range(waves):
            ops += stroke(col, 1.3, Arc(9.5, 6.5, 2.4 + 2.2 * w, -85, 5))
        phone_frames.append(ops)
    s["DARVO_PHONE_CONNECTING_STATUSES"] = phone_frames
    s["DARVO_USER_GROUP"] = [people(BLUE, STEEL), people(GREY, LGREY)]
    s["BTN_ABOUT"] = [info(BLUE)]
    s["BTN_ACT_SEND_VIEW_MSG"] = [
        bubble(STEEL, W) + mark(BLUE, "clock"),  # history
        envelope(BLUE) + mark(GREEN, "right"),  # send
        bubble(STEEL, W) + mark(RED, "cross"),  # hide
    ]
    s["BTN_ADD_PHONEUS"] = [card(BLUE, STEEL) + mark(GREEN, "plus")]
    s["BTN_ALARMS"] = [
        alarm(GREY),  # no reminder
        alarm(ORANGE),  # reminder set
        mark(ORANGE, "clock"),  # reminder mark over a note
    ]
    s["BTN_ARHIV"] = [archive(BROWN, "#8A5A2A")]
    s["BTN_ARROWS"] = [
        arrow(BLUE, "down"), arrow(BLUE, "up"), double_chevron(BLUE, "up"), double_chevron(BLUE, "down"),
        chevron(BLUE, "right"), chevron(BLUE, "left"), fill(GREEN, C(8, 8, 7.2)) + plus(W, 2.4),
        fill(RED, C(8, 8, 7.2)) + minus(W, 2.4), double_chevron(BLUE, "right"), double_chevron(BLUE, "left"),
    ]
    attention = []
    for col in (GREY, AMBER, RED, BLUE):
        attention += [flag(col), flag_hollow(col)]
    s["BTN_ATTENTION_ON"] = attention
    s["BTN_ATTENTION_ON_HOTBAR"] = attention
    s["BTN_CATVIEW"] = [
        info(STEEL),
        group(0, 0, 0.85, magnifier(BLUE)) + group(6, 6, 0.6, triangle(DGREY, "down")),
        chevron(DGREY, "down"),
    ]
    s["BTN_CHECK_USSTATUS"] = [person(STEEL) + mark(BLUE, "question")]
    s["BTN_CONTACTLIST_MANAGE"] = [
        person(BLUE) + mark(GREEN, "plus"),  # add to contacts
        person(BLUE) + mark(BLUE, "right"),  # move to another group
        person(BLUE) + mark(RED, "cross"),  # delete from contacts
        person(BLUE) + corner_mark(fill(W, C(8, 8, 8)) + pencil(), k=0.6, at=(6.5, 6.5)),  # rename
        folder(YELLOW, "#D9A520") + mark(GREEN, "plus"),  # new group
        people(BLUE, STEEL),  # groups
        group(-1, 0, 0.7, person(STEEL)) + group(5.8, 4.8, 0.7, person(BLUE)) +
        stroke(GREEN, 1.4, P("M11 2.5 C13 2.5 14.5 3.8 14.5 6 M2 10 C2 12.2 3.5 13.5 5.5 13.5")),  # change user
        person(GREY) + corner_mark(fill(W, C(8, 8, 8)) + block_sign(RED), k=0.6, at=(6.5, 6.5)),  # black list
    ]
    s["BTN_DELETE"] = [cross(RED, 2.8)]
    s["BTN_EXPAND_COLLAPS"] = [
        box_sign(BLUE, "+"), box_sign(BLUE, "-"), chevron(SLATE, "right"), chevron(SLATE, "down"),
        triangle(SLATE, "right"), triangle(SLATE, "down"), double_chevron(SLATE, "down"), double_chevron(SLATE, "up"),
    ]
    s["BTN_FORM_ACT"] = [
        pin(SLATE),  # keep on top: off
        pin(BLUE) + fill(BLUE, R(3, 14.4, 10, 1.2)),  # on
        cross(SLATE, 2.2),  # close
    ]
    s["BTN_GROUP_CHOOSE"] = [folder(YELLOW, "#D9A520"), folder("#F7D774", "#D9A520", open_=True)]
    s["BTN_HELP"] = [question(BLUE)]
    s["BTN_HOT_COMMANDS"] = [
        bubble(BLUE, W), handset(GREEN), envelope(STEEL), doc(), notepad(), checkbox(SLATE, GREEN), link(BLUE),
    ]
    s["BTN_LIST"] = [
        fill(SLATE, R(1.5, 2.5, 2.5, 2.5), R(1.5, 6.8, 2.5, 2.5), R(1.5, 11, 2.5, 2.5)) +
        stroke(SLATE, 1.8, P("M6 3.8 H14.5 M6 8 H14.5 M6 12.2 H14.5")),
        fill(SLATE, R(1, 1.5, 14, 13, 1)) + fill(W, R(2.2, 5, 11.6, 8.3)) + stroke(SLATE, 1, P("M2.2 8.6 H13.8 M2.2 11 H13.8 M6.5 5 V13.3")),
        fill(SLATE, R(1.5, 1.5, 5.5, 5.5, 1), R(9, 1.5, 5.5, 5.5, 1), R(1.5, 9, 5.5, 5.5, 1), R(9, 9, 5.5, 5.5, 1)),
    ]
    s["BTN_MARK_FLAGS"] = [flag_hollow(GREY), flag(YELLOW), flag(RED), flag(BLUE), flag(GREEN)]
    s["BTN_NEWCONTACT"] = [person(BLUE) + mark(GREEN, "plus")]
    s["BTN_SEARCH"] = [magnifier(SLATE, "#DCEBFA")]
    s["BTN_SETTINGS"] = [gear(SLATE), gear(BLUE), gear(LGREY)]
    shared = folder(YELLOW, "#D9A520") + group(4.2, 6.2, 0.55, fill(W, C(8, 8, 7.8)) + people(BLUE, STEEL))
    s["BTN_SHARED_FOLDER"] = [shared]
    # The large one lies over the frames of "VPN_CONNECTING": it keeps the bottom-right corner free.
    s["BTN_SHARED_FOLDER_LARGE"] = [group(0, 0, 0.78, shared)]
    s["BTN_SIPPHONE"] = [handset(GREEN), handset(GREY), handset(AMBER) + fill(AMBER, C(12.5, 3.5, 2))]
    s["BTN_SMILE"] = [smile(BROWN), laugh(BROWN)]
    s["BTN_VOLUME"] = [mic(SLATE), speaker(SLATE, 2), mic(SLATE, True), speaker(SLATE, 0, True)]
    s["CATALOG_BASIS"] = [book(BROWN), database(STEEL), tag(TEAL)]
    s["CATALOG_EMITENTS"] = [factory(SLATE), chart(BLUE), certificate(SLATE), coins(), bank(STEEL)]
    s["CATALOG_MAIN"] = [
        map_pin(RED),  # 0 regions
        building(BLUE),  # 1 organisations
        person("#4A6FA5"),  # 2 users
        people3(TEAL, "#7CC4C4"),  # 3 communities
        news(STEEL),  # 4 boards
        folder(YELLOW, "#D9A520"),  # 5 folders
        doc(),  # 6 files
        notepad(),  # 7 notes
        checkbox(SLATE, GREEN),  # 8 tasks
        person("#4A6FA5") + corner_mark(fill(W, C(8, 8, 8)) + handset(GREEN), k=0.55, at=(7, 7)),  # 9 phone contacts
        hierarchy(NAVY),  # 10 the structure of the organisation
        link(BLUE),  # 11 links
        globe(BLUE),  # 12 web pages
        folder(SKY, "#6FA8DC") + group(4.2, 6, 0.55, fill(W, C(8, 8, 7.8)) + person(NAVY)),  # 13 sections
        people3(NAVY, STEEL),  # 14 departments
    ]
    s["DND"] = [no_entry(RED), no_entry(RED) + mark(AMBER, "clock")]
    s["E_MAIL"] = [envelope(BLUE)]
    s["FLAG_IMPORTANT"] = [flag_hollow(GREY), flag(RED)]
    s["FORUM_IMAGES"] = [
        news(STEEL),  # 0 board
        bubble(STEEL, W),  # 1 thread
        envelope(BLUE),  # 2 unread
        envelope_open(GREY),  # 3 read
        bell(AMBER, BROWN) + mark(GREEN, "plus"),  # 4 subscription
        doc() + mark(GREEN, "plus"),  # 5 new notice
        doc() + corner_mark(fill(W, C(8, 8, 8)) + pencil(), k=0.6, at=(6.5, 6.5)),  # 6 edit notice
        doc() + mark(RED, "cross"),  # 7 delete notice
        reply_arrow(BLUE),  # 8 reply
        stroke(SLATE, 1.6, P("M11 5 L6 10.5 C5.2 11.3 4 11.3 3.3 10.5 C2.6 9.8 2.6 8.6 3.4 7.8 L9.2 2 C10.4 0.8 12.2 0.8 "
                              "13.3 2 C14.4 3.1 14.4 4.9 13.2 6 L7.6 11.6")),  # 9 attachments
    ]
    s["FORUM_IMG_EX"] = [double_check(GREEN), news(BLUE, W) + fill(W, C(12.5, 3.5, 3)) + fill(ORANGE, C(12.5, 3.5, 2.2)),
                         star(ORANGE)]
    s["ZUD_INFORMERS"] = [
        bell(AMBER, BROWN), envelope(BLUE), handset(RED) + group(8, 0, 0.5, arrow(RED, "left")),
        news(RED, W) + mark(RED, "exclam"), double_check(GREEN),
    ]
    s["LINE_CONNECTING_TRAY"] = [stroke(LGREY, 2.2, C(8, 8, 5.6)) + stroke(GREEN, 2.6, Arc(8, 8, 5.6, -90 + 72 * i, -30 + 72 * i))
                                 for i in range(5)]
    s["LINE_STATUSES"] = status_cells(person)
    s["LINE_STATUSES_OTHER_ORG"] = status_cells(person, other_org=True)
    s["LINE_STATUSES_DARVO_HOME"] = status_cells(home)
    s["LINE_STATUSES_DARVO_HOME_OTHER_ORG"] = status_cells(home, other_org=True)
    s["LINE_STATUSES_DARVO_LAPTOP"] = status_cells(laptop)
    s["LINE_STATUSES_DARVO_LAPTOP_OTHER_ORG"] = status_cells(laptop, other_org=True)
    s["LINE_STATUSES_MOBILE"] = status_cells(mobile)
    s["LINE_STATUSES_MOBILE_OTHER_ORG"] = status_cells(mobile, other_org=True)
    s["LINE_STATUSES_WEB"] = status_cells(globe, extra=True)
    s["LINE_STATUSES_WEB_OTHER_ORG"] = status_cells(globe, other_org=True)
    s["LIVE_MESSAGE_INSTATUS"] = [group(7, 0, 0.56, fill(W, C(8, 8, 8)) + bubble(GREEN))]
    s["LIVE_MESSAGE_MAIN"] = [bubble(GREEN, W)]
    # The status menu's "Публичная заметка" asks for the picture under this name.
    s["BM0X5_LIVE_MESSAGE_MAIN"] = [bubble(GREEN, W)]
    halo = lambda ops, k=0.56: corner_mark(fill(W, C(8, 8, 8)) + ops, k=k, at=(7, 7))
    s["MARK_UNDER"] = [
        mark(GREEN, "plus"),  # 0 new
        corner_mark(fill(W, C(8, 8, 8)) + pencil(), k=0.6, at=(6.5, 6.5)),  # 1 edit
        mark(BLUE, "left"),  # 2 reply
        mark(RED, "cross"),  # 3 delete
        mark(RED, "exclam"),  # 4 warning
        halo(star(ORANGE)),  # 5 favourite
        mark(BLUE, "clock"),  # 6 time
        halo(lock(SLATE, AMBER)),  # 7 private
        mark(BLUE, "right"),  # 8 forward
        mark(GREEN, "check"),  # 9 done
        halo(people(BLUE, STEEL)),  # 10 shared
        mark(TEAL, "check"),  # 11 all read
        mark(BLUE, "question"),  # 12 question
        mark(RED, "minus"),  # 13 remove
    ]
    s["MAX_MIN"] = [expand_arrows(SLATE, True), expand_arrows(SLATE, False)]
    s["MSG_STATUS"] = [
        hourglass(GREY),  # waiting to be sent
        check(GREY, 2.2),  # sent
        double_check(GREY),  # delivered
        double_check(BLUE),  # read
        exclam(RED),  # not sent
    ]
    s["PENCIL_INSTATUS"] = [pencil()]
    s["PHONE_ACT_21X21"] = [
        handset(SLATE) + group(7, 0, 0.56, arrow(BLUE, "right")),  # transfer the call
        handset(SLATE) + group(0, -7, 1, mark(GREEN, "plus")),  # conference
        stroke(RED, 2, P("M3 13 L13 3")),  # muted: a bar under the microphone picture
        keyboard_back(SLATE),  # delete a digit
    ]
    s["PHONE_DIOD_24X24"] = [diode(LGREY, SLATE, False), diode(GREY), diode(GREEN), diode(AMBER), diode(RED)]
    s["PHONE_KEYPAD"] = [
        keypad(SLATE),  # show the keys
        gear(SLATE),  # settings
        stroke(DGREY, 2.2, P("M8 3 V13 M3.7 5.5 L12.3 10.5 M12.3 5.5 L3.7 10.5")),  # the "*" key
        triangle(SLATE, "down"),  # drop down
        magnifier(SLATE),  # search
        speaker(SLATE, 2),  # loudspeaker
        mic(SLATE),  # microphone
    ]
    tube_in = lambda col: handset(SLATE) + group(8, 0, 0.5, arrow(col, "left"))
    tube_out = lambda col: handset(SLATE) + group(8, 0, 0.5, arrow(col, "right"))
    s["PHONE_TUBES"] = [
        fill(GREEN, C(8, 8, 7.6)) + group(2.4, 2.4, 0.7, handset(W)),  # 0 accept
        handset(SLATE) + group(8, 0, 0.5, fill(BLUE, R(3, 2, 3.5, 12, 1), R(9.5, 2, 3.5, 12, 1))),  # 1 on hold
        tube_in(RED),  # 2 incoming, missed
        tube_in(GREEN),  # 3 incoming, talked
        tube_out(GREEN),  # 4 outgoing, talked
        tube_out(GREY),  # 5 outgoing, not answered
        fill(RED, C(8, 8, 7.6)) + group(2.2, 2.8, 0.72, handset_down(W)),  # 6 reject
    ]
    # Phone types: other, network service, inner, mobile, work, home, fax.
    def phone_types(c, paper):
        return [
            handset(c),
            bubble(c, paper) if paper else bubble(c),
            building(c, paper or NAVY) if paper else building(c, NAVY),
            mobile(c, paper or NAVY),
            fill(c, R(1, 5, 14, 9.5, 1.2), P("M5.5 5 V3.5 C5.5 2.7 6.1 2 7 2 H9 C9.9 2 10.5 2.7 10.5 3.5 V5 H9.3 V3.3 H6.7 V5 Z"))
            + fill(paper or NAVY, R(1, 8.6, 14, 1.2)),
            home(c, paper or NAVY),
            fill(c, R(4, 1, 8, 5), R(1, 6, 14, 7, 1.2)) + fill(paper or NAVY, R(5.2, 2.2, 5.6, 3.8), R(3, 8, 6, 1.4), R(3, 10.4, 6, 1.4))
            + fill(paper or NAVY, R(11, 8, 2, 3.8)),
        ]
    s["PHONE_TYPES"] = phone_types(STEEL, W)
    s["PHONE_TYPES_W"] = phone_types(W, None)
    s["QUOTE_COPY"] = [quote(STEEL), copy_(SLATE), clipboard()]
    s["REG_ACT"] = [key(AMBER), door_in(SLATE, GREEN)]
    s["REG_RIGHT"] = [
        shield(GREEN, check(W, 2.2)),
        shield(RED, group(2, 2, 0.75, cross(W, 3))),
        shield(AMBER, fill(W, R(7, 4, 2, 5.5, 0.6), C(8, 11.3, 1.1))),
    ]
    s["VOIP_USER_STATUS"] = [handset(GREEN), handset(GREY), fill(BLUE, C(8, 8, 7.6)) + group(2.4, 2.4, 0.7, handset(W)), handset(RED)]
    s["VPNSTATUS"] = [
        shield(GREY),  # off
        shield(AMBER, fill(W, C(5, 8, 1.2), C(8, 8, 1.2), C(11, 8, 1.2))),  # connecting
        shield(GREEN, group(4, 3.5, 0.5, lock(W, W))),  # connected
        shield(RED, fill(W, R(7, 3.5, 2, 6, 0.6), C(8, 11.5, 1.1))),  # failed
        shield(LGREY, stroke(GREY, 1.4, P("M4 12 L12 4"))),  # not available
    ]
    # Frames of a small wheel in the bottom-right corner, under the shared-folder picture.
    s["VPN_CONNECTING"] = [fill(W, C(12, 12, 4)) + spinner(GREEN, LGREY, i, 4, 2.3, 1.2, 12, 12) for i in range(4)]
    # The stages of a task: the stage bar's buttons (not reached, reached, reached by a task
    # that is postponed or closed), then the action row of a par (verification not possible
    # yet, not done, done, to be taken in work, in work).
    s["TASK_STAGES"] = [
        fill(W, C(8, 8, 6.6)) + stroke(GREY, 1.5, C(8, 8, 6.2)),
        fill(GREEN, C(8, 8, 7)) + check(W, 2.2),
        fill(GREY, C(8, 8, 7)) + check(W, 2.2),
        stroke(LGREY, 1.5, C(8, 8, 6.2)) + check(GREY, 1.6),
        fill(W, C(8, 8, 6.6)) + stroke(SLATE, 1.5, C(8, 8, 6.2)),
        fill(DGREEN, C(8, 8, 7)) + check(W, 2.2),
        fill(W, C(8, 8, 6.6)) + stroke(ORANGE, 1.5, C(8, 8, 6.2)) + fill(ORANGE, P("M6.2 4.8 L11.4 8 L6.2 11.2 Z")),
        fill(ORANGE, C(8, 8, 7)) + stroke(W, 1.6, P("M8 4.2 V8.4 L10.8 10")),
    ]
    # The mark on the label of a verified par: a tick in a small disc at the right, green for
    # an open task and grey for a closed one.
    s["TASK_PAR_CHECK"] = [
        group(6, 0, 0.625, fill(W, C(8, 8, 8)) + fill(c, C(8, 8, 6.6)) + check(W, 2.6)) for c in (DGREEN, GREY)
    ]
    # A plain note in each of its five colours, in the order of the note colours (blue,
    # yellow, green, red, white); with attention on, the sheet carries a red dot in its upper
    # right corner.
    note_colours = [(SKY, BLUE), (YELLOW, BROWN), ("#9BD77A", DGREEN), (PINK, DRED), (PAPER, SLATE)]
    for i, (paper, edge) in enumerate(note_colours):
        s["ZZZ_NOTE_C%d" % i] = [notepad(paper, edge)]
        s["ZZZ_NOTE_CA%d" % i] = [notepad(paper, edge) + fill(W, C(12.5, 3.5, 3.4)) + fill(RED, C(12.5, 3.5, 2.5))]
    return s


STRIP_PICTURES = _strips()
