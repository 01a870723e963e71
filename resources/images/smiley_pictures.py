"""The smiley strip ("SMILES": 44 cells of 19 x 19 on magenta, a face or sign per smiley
at the cell its table entry names, the other cells empty) and the emoji sheet ("EMOJI":
600 x 600 on white, 20 x 20 cells column by column, 30 to a column, one cell per emoji in
table order): drawn faces for the face emoji, a key with its character for a keycap, and
for every other emoji a drawn pictogram of what it stands for (emoji_pictures.py), so every
cell differs. White is the sheet's clear colour, so the pictures use an almost-white instead.
Both are also written as vector strips (SMILES.svg, EMOJI.svg: one row of 16 x 16 unit cells
in table order) from the same shapes, for drawing them sharp at other sizes.
"""
from strip_art import C, E, R, P, fill, stroke, rasterise, to_svg
from emoji_pictures import pictogram

MAGENTA = (255, 0, 255, 255)
WHITE = (255, 255, 255, 255)
INK = "#3A2A10"
FACE = "#F6C624"
LIGHT = "#FEFEFE"
RED = "#E03C31"
BLUE = "#3A8DDE"
PINK = "#F08080"

# --- faces on a 16 x 16 grid ---------------------------------------------------------------


def eyes(kind, ink=INK):
    if kind == "dots":
        return fill(ink, C(5.6, 6.2, 1.1), C(10.4, 6.2, 1.1))
    if kind == "wink":
        return fill(ink, C(10.4, 6.2, 1.1)) + stroke(ink, 1.1, P("M4.4 6.4 H6.8"))
    if kind == "happy":
        return stroke(ink, 1.1, P("M4.4 6.8 L5.6 5.4 L6.8 6.8 M9.2 6.8 L10.4 5.4 L11.6 6.8"))
    if kind == "hearts":
        return fill(RED, P("M5.6 8 L3.9 6.1 C3.4 5.3 4 4.4 4.8 4.4 C5.2 4.4 5.5 4.7 5.6 5 C5.7 4.7 6 4.4 6.4 4.4 C7.2 4.4 7.8 5.3 7.3 6.1 Z"),
                         P("M10.4 8 L8.7 6.1 C8.2 5.3 8.8 4.4 9.6 4.4 C10 4.4 10.3 4.7 10.4 5 C10.5 4.7 10.8 4.4 11.2 4.4 C12 4.4 12.6 5.3 12.1 6.1 Z"))
    if kind == "cross":
        return stroke(ink, 1, P("M4.6 5.2 L6.6 7.2 M6.6 5.2 L4.6 7.2 M9.4 5.2 L11.4 7.2 M11.4 5.2 L9.4 7.2"))
    if kind == "wide":
        return fill(LIGHT, C(5.6, 6.2, 1.8), C(10.4, 6.2, 1.8)) + fill(ink, C(5.6, 6.4, 0.9), C(10.4, 6.4, 0.9))
    if kind == "shades":
        return fill(ink, R(3.4, 5, 4, 2.6, 1), R(8.6, 5, 4, 2.6, 1)) + stroke(ink, 0.8, P("M7.2 5.8 H8.8"))
    if kind == "sleepy":
        return stroke(ink, 1.1, P("M4.4 6.2 C5 7 6.2 7 6.8 6.2 M9.2 6.2 C9.8 7 11 7 11.6 6.2"))
    if kind == "tears":
        return fill(ink, C(5.6, 6.2, 1.1), C(10.4, 6.2, 1.1)) + fill(BLUE, E(4.2, 9, 0.9, 1.4), E(11.8, 9, 0.9, 1.4))
    if kind == "down":
        return stroke(ink, 1.1, P("M4.4 6.6 C5 5.8 6.2 5.8 6.8 6.6 M9.2 6.6 C9.8 5.8 11 5.8 11.6 6.6"))
    if kind == "angry":
        return fill(ink, C(5.8, 7, 1), C(10.2, 7, 1)) + stroke(ink, 1.1, P("M4 4.6 L7.2 6 M12 4.6 L8.8 6"))
    raise ValueError(kind)


def mouth(kind, ink=INK):
    if kind == "smile":
        return stroke(ink, 1.3, P("M4.6 9.4 C6 12.2 10 12.2 11.4 9.4"))
    if kind == "grin":
        return fill(ink, P("M4 8.8 H12 C12 11.4 10.2 13 8 13 C5.8 13 4 11.4 4 8.8 Z")) + fill(RED, E(8, 11.6, 2, 1))
    if kind == "teeth":
        return fill(LIGHT, R(4.4, 9, 7.2, 3, 1.2)) + stroke(ink, 0.8, R(4.4, 9, 7.2, 3, 1.2), P("M4.4 10.5 H11.6"))
    if kind == "flat":
        return stroke(ink, 1.3, P("M5 10.8 H11"))
    if kind == "sad":
        return stroke(ink, 1.3, P("M4.8 12 C6.2 9.6 9.8 9.6 11.2 12"))
    if kind == "o":
        return fill(ink, E(8, 11, 1.2, 1.4))
    if kind == "big_o":
        return fill(ink, E(8, 11, 2.2, 2.4))
    if kind == "tongue":
        return stroke(ink, 1.3, P("M4.6 9.4 C6 11.6 10 11.6 11.4 9.4")) + fill(RED, P("M7 10.6 H10 V12 C10 13.6 7 13.6 7 12 Z"))
    if kind == "kiss":
        return stroke(ink, 1.2, P("M7.2 9.2 C9 9.6 9 10.6 7.6 10.8 C9 11 9 12 7.2 12.4")) + fill(RED, P("M12.2 12.6 L10.9 11.2 C10.5 10.6 11 9.9 11.6 9.9 C11.9 9.9 12.1 10.1 12.2 10.3 C12.3 10.1 12.5 9.9 12.8 9.9 C13.4 9.9 13.9 10.6 13.5 11.2 Z"))
    if kind == "wavy":
        return stroke(ink, 1.1, P("M4.4 11.2 C5.3 10 6.1 10 7 11.2 C7.9 12.4 8.7 12.4 9.6 11.2 C10.3 10.2 11 10.2 11.6 11"))
    if kind == "slant":
        return stroke(ink, 1.3, P("M5 11.6 L11 9.8"))
    raise ValueError(kind)


def face(eye, mth, colour=FACE, extra=()):
    return fill(INK, C(8, 8, 7.4)) + fill(colour, C(8, 8, 6.5)) + eyes(eye) + mouth(mth) + list(extra)


def sun():
    rays = []
    for i in range(8):
        import math
        a = math.pi * i / 4
        rays.append(P("M%.2f %.2f L%.2f %.2f" % (8 + 5 * math.cos(a), 8 + 5 * math.sin(a), 8 + 7.3 * math.cos(a), 8 + 7.3 * math.sin(a))))
    return stroke("#E89A10", 1.4, *rays) + fill("#E89A10", C(8, 8, 4.6)) + fill(FACE, C(8, 8, 3.8)) + \
        fill(INK, C(6.7, 7.3, 0.6), C(9.3, 7.3, 0.6)) + stroke(INK, 0.8, P("M6.3 9 C7.2 10.3 8.8 10.3 9.7 9"))


def important():
    return fill(RED, C(8, 8, 7.4)) + fill(LIGHT, R(7, 3, 2, 6.5, 0.6), C(8, 12, 1.2))


def sign(plus):
    colour = "#2BB24C" if plus else "#B3261E"
    ops = fill(colour, C(8, 8, 7.4))
    ops += fill(LIGHT, R(3.6, 7, 8.8, 2, 0.5))
    if plus:
        ops += fill(LIGHT, R(7, 3.6, 2, 8.8, 0.5))
    return ops


def beer():
    return fill("#8A5A1C", R(3, 3.6, 8.4, 11, 1)) + fill("#F2A900", R(4, 5.4, 6.4, 8.4, 0.6)) + \
        fill(LIGHT, E(5, 3.8, 2.2, 1.8), E(8.2, 3.4, 2.4, 2), E(10.2, 4.2, 1.6, 1.4)) + \
        stroke("#8A5A1C", 1.4, P("M11.4 6.4 H13.4 V11.2 H11.4"))


def flower():
    ops = stroke("#1E8C3A", 1.2, P("M8 9 V15.4")) + fill("#2BB24C", E(10.4, 12.6, 2, 1))
    for cx, cy in ((8, 2.8), (11.4, 5.6), (10.2, 9.4), (5.8, 9.4), (4.6, 5.6)):
        ops += fill(PINK, C(cx, cy, 2.3))
    return ops + fill("#F2C230", C(8, 6.4, 1.8))


# image index -> picture (the smileys' cells; the rest of the strip stays empty)
SMILEY_CELLS = {
    0: face("dots", "smile"),                      # :-) smile
    14: face("wink", "smile"),                     # ;-) wink
    2: face("happy", "grin"),                      # :-D laugh
    8: face("dots", "tongue"),                     # :-P tongue
    7: face("happy", "kiss"),                      # :-* kiss
    1: face("dots", "sad"),                        # :-( sad
    5: face("tears", "sad"),                       # ;-( cry
    16: face("angry", "teeth", "#F07840"),         # :-E angry, red in the face
    20: face("angry", "flat", "#F07840",
             fill(INK, R(3.6, 9.2, 8.8, 3.2, 1)) + fill(LIGHT, C(5.4, 10.8, 0.6), C(8, 10.8, 0.6), C(10.6, 10.8, 0.6))),  # :-X swearing
    11: face("down", "wavy", FACE, fill(PINK, E(3.8, 9, 1.4, 0.9), E(12.2, 9, 1.4, 0.9))),  # :-[ sorry, blushing
    6: face("dots", "flat"),                       # :-| indifferent
    38: face("dots", "slant"),                     # :-/ puzzled
    4: face("dots", "o"),                          # :-o a little surprised
    3: face("wide", "big_o"),                      # :-O much surprised
    25: sun(),                                     # @>> sun
    39: important(),                               # :^! important
    42: sign(True),                                # :^+ support
    43: sign(False),                               # :^- against
    30: beer(),                                    # :^# beer
    27: flower(),                                  # @-> flower
}
SMILEY_COUNT = 44
SMILEY_SIDE = 19


def smiley_strip():
    """(width, height, rows) of the strip on magenta."""
    rows = [[] for _ in range(SMILEY_SIDE)]
    for k in range(SMILEY_COUNT):
        ops = SMILEY_CELLS.get(k)
        cell = rasterise(ops, SMILEY_SIDE, MAGENTA) if ops else [[MAGENTA] * SMILEY_SIDE for _ in range(SMILEY_SIDE)]
        for y in range(SMILEY_SIDE):
            rows[y].extend(cell[y])
    return SMILEY_COUNT * SMILEY_SIDE, SMILEY_SIDE, rows


# --- the emoji sheet -----------------------------------------------------------------------

EMOJI_GROUPS = [
    ("faces", "1F601-1F606 1F609-1F60D 1F60F 1F612-1F614 1F616 1F618 1F61A 1F61C-1F61E 1F620-1F625 "
              "1F628-1F62B 1F62D 1F630-1F633 1F635 1F637-1F640 1F645-1F64F"),
    ("#2F6DB5", "2702 2705 2708-270C 270F 2712 2714 2716 2728 2733-2734 2744 2747 274C 274E 2753-2755 2757 2764 "
                "2795-2797 27A1 27B0"),
    ("#1E8C3A", "1F680 1F683-1F685 1F687 1F689 1F68C 1F68F 1F691-1F693 1F695 1F697 1F699-1F69A 1F6A2 "
                "1F6A4-1F6A5 1F6A7-1F6AD 1F6B2 1F6B6 1F6B9-1F6BE 1F6C0"),
    ("#7360F2", "24C2 1F170-1F171 1F17E-1F17F 1F18E 1F191-1F19A 1F1E9+1F1EA 1F1EC+1F1E7 1F1E8+1F1F3 1F1EF+1F1F5 "
                "1F1F0+1F1F7 1F1EB+1F1F7 1F1EA+1F1F8 1F1EE+1F1F9 1F1FA+1F1F8 1F1F7+1F1FA 1F201-1F202 1F21A 1F22F "
                "1F232-1F23A 1F250-1F251"),
    ("#5A6B85", "00A9 00AE 203C 2049 0038+20E3 0039+20E3 0037+20E3 0036+20E3 0031+20E3 0030+20E3 0032+20E3 0033+20E3 "
                "0035+20E3 0034+20E3 0023+20E3 2122 2139 2194-2199 21A9-21AA 231A-231B 23E9-23EC 23F0 23F3 25AA-25AB 25B6 "
                "25C0 25FB-25FE 2600-2601 260E 2611 2614-2615 261D 263A 2648-2653 2660 2663 2665-2666 2668 267B 267F 2693 "
                "26A0-26A1 26AA-26AB 26BD-26BE 26C4-26C5 26CE 26D4 26EA 26F2-26F3 26F5 26FA 26FD 2934-2935 2B05-2B07 "
                "2B1B-2B1C 2B50 2B55 3030 303D 3297 3299 1F004 1F0CF 1F300-1F30C 1F30F 1F311 1F313-1F315 1F319 1F31B "
                "1F31F-1F320 1F330-1F331 1F334-1F335 1F337-1F34A 1F34C-1F34F 1F351-1F37B 1F380-1F393 1F3A0-1F3C4 1F3C6 "
                "1F3C8 1F3CA 1F3E0-1F3E3 1F3E5-1F3F0 1F40C-1F40E 1F411-1F412 1F414 1F417-1F429 1F42B-1F43E 1F440 "
                "1F442-1F464 1F466-1F46B 1F46E-1F4AC 1F4AE-1F4B5 1F4B8-1F4EB 1F4EE 1F4F0-1F4F4 1F4F6-1F4F7 1F4F9-1F4FC "
                "1F503 1F50A-1F514 1F516-1F52B 1F52E-1F53D 1F550-1F55B 1F5FB-1F5FF"),
    ("faces", "1F600 1F607-1F608 1F60E 1F610-1F611 1F615 1F617 1F619 1F61B 1F61F 1F626-1F627 1F62C "
              "1F62E-1F62F 1F634 1F636"),
    ("#0E7C7B", "1F681-1F682 1F686 1F688 1F68A 1F68D-1F68E 1F690 1F694 1F696 1F698 1F69B-1F6A1 1F6A3 "
                "1F6A6 1F6AE-1F6B1 1F6B3-1F6B5 1F6B7-1F6B8 1F6BF 1F6C1-1F6C5"),
    ("#A0703C", "1F30D-1F30E 1F310 1F312 1F316-1F318 1F31A 1F31C-1F31E 1F332-1F333 1F34B 1F350 1F37C 1F3C7 1F3C9 1F3E4 "
                "1F400-1F40B 1F40F-1F410 1F413 1F415-1F416 1F42A 1F465 1F46C-1F46D 1F4AD 1F4B6-1F4B7 1F4EC-1F4ED 1F4EF "
                "1F4F5 1F500-1F502 1F504-1F507 1F509 1F515 1F52C-1F52D 1F55C-1F566"),
]

# 3 x 5 letters for the tiles
FONT = {
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111", "3": "111001111001111",
    "4": "101101111001001", "5": "111100111001111", "6": "111100111101111", "7": "111001010010010",
    "8": "111101111101111", "9": "111101111001111", "A": "010101111101101", "B": "110101110101110",
    "C": "011100100100011", "D": "110101101101110", "E": "111100110100111", "F": "111100110100100",
    "G": "011100101101011", "H": "101101111101101", "I": "111010010010111", "J": "001001001101010",
    "K": "101101110101101", "L": "100100100100111", "M": "101111111101101", "N": "110101101101101",
    "O": "010101101101010", "P": "110101110100100", "Q": "010101101110011", "R": "110101110101101",
    "S": "011100010001110", "T": "111010010010010", "U": "101101101101111", "V": "101101101101010",
    "W": "101101111111101", "X": "101101010101101", "Y": "101101010010010", "Z": "111001010100111",
    "#": "101111101111101", "!": "010010010000010", "?": "111001011000010",
}

EYES = ["dots", "wink", "happy", "hearts", "cross", "wide", "shades", "sleepy", "tears", "down", "angry"]
MOUTHS = ["smile", "grin", "teeth", "flat", "sad", "o", "big_o", "tongue", "kiss", "wavy", "slant"]
FACE_COLOURS = [FACE, "#F4A93A", "#F6D86A"]


def emoji_entries():
    """(group colour or "faces", codes) per entry, in table order."""
    out = []
    for colour, codes in EMOJI_GROUPS:
        for token in codes.split():
            if "+" in token:
                out.append((colour, token.split("+")))
                continue
            a, _, b = token.partition("-")
            for code in range(int(a, 16), int(b or a, 16) + 1):
                out.append((colour, ["%04X" % code]))
    return out


def hexrgb(h):
    return tuple(int(h[i:i + 2], 16) for i in (1, 3, 5)) + (255,)


def put_text(cell, text, x0, y0, colour):
    for n, ch in enumerate(text):
        bits = FONT[ch]
        for i, b in enumerate(bits):
            if b == "1":
                cell[y0 + i // 3][x0 + n * 4 + i % 3] = colour


def tile(colour, codes):
    bg = hexrgb(colour)
    ink = hexrgb(LIGHT)
    cell = [[WHITE] * 20 for _ in range(20)]
    for y in range(1, 19):
        for x in range(1, 19):
            corner = (x in (1, 18)) and (y in (1, 18))
            if not corner:
                cell[y][x] = bg
    if len(codes) == 2 and codes[1] == "20E3":
        # a keycap: the key's character in a light key
        for y in range(4, 16):
            for x in range(4, 16):
                cell[y][x] = ink
        ch = chr(int(codes[0], 16))
        put_text(cell, ch, 9, 8, bg)
    elif len(codes) == 2:
        # a flag: the two regional letters
        letters = "".join(chr(ord("A") + int(c, 16) - 0x1F1E6) for c in codes)
        for y in range(3, 17):
            for x in range(3, 17):
                cell[y][x] = hexrgb("#F7F9FC") if y < 10 else hexrgb("#D3DCE8")
        put_text(cell, letters, 6, 7, bg)
    else:
        text = codes[0][-4:]
        put_text(cell, text[:2], 6, 3, ink)
        put_text(cell, text[2:], 6, 11, ink)
    return cell


def lettered(text, colour, bg):
    """A tile in bg with its letters (at most four) in colour."""
    cell = [[WHITE] * 20 for _ in range(20)]
    for y in range(1, 19):
        for x in range(1, 19):
            if not ((x in (1, 18)) and (y in (1, 18))):
                cell[y][x] = hexrgb(bg)
    width = 4 * len(text) - 1
    put_text(cell, text, (20 - width) // 2, 8, hexrgb(colour))
    return cell


def emoji_drawings():
    """Per table entry, in table order: its shapes on the 16 x 16 grid, or for a tile of
    letters (a keycap, a lettered sign) its 20 x 20 pixels."""
    out = []
    faces = 0
    for colour, codes in emoji_entries():
        if colour == "faces":
            k = faces
            faces += 1
            eye, mth = EYES[k % len(EYES)], MOUTHS[(k // len(EYES) + k) % len(MOUTHS)]
            out.append(face(eye, mth, FACE_COLOURS[(k // len(EYES)) % len(FACE_COLOURS)]))
        elif len(codes) == 2 and codes[1] == "20E3":
            out.append(tile("#5A6B85", codes))
        else:
            ops = pictogram(codes, len(out))
            if isinstance(ops, tuple):
                _, text, colour, bg = ops
                ops = lettered(text, colour, bg)
            out.append(ops)
    return out


def is_pixels(drawing):
    return bool(drawing) and isinstance(drawing[0], list)


def emoji_sheet():
    """(width, height, rows) of the 600 x 600 sheet on white."""
    side, size = 20, 600
    rows = [[WHITE] * size for _ in range(size)]
    cells = [d if is_pixels(d) else rasterise(d, side, WHITE) for d in emoji_drawings()]
    seen = set()
    for k, cell in enumerate(cells):
        key = tuple(tuple(r) for r in cell)
        if key in seen:
            raise ValueError("emoji cell %d repeats another" % k)
        seen.add(key)
        cx, cy = (k // 30) * side, (k % 30) * side
        for y in range(side):
            rows[cy + y][cx:cx + side] = cell[y]
    return size, size, rows


# --- the same pictures as vector strips ------------------------------------------------------


def pixels_svg(cell, clear):
    """A cell of pixels as one path a colour (20 pixels to the 16 units of a cell): runs of a
    row joined, so no seam shows between neighbouring pixels when drawn larger."""
    runs = {}
    for y, row in enumerate(cell):
        x = 0
        while x < len(row):
            colour = row[x]
            end = x
            while end < len(row) and row[end] == colour:
                end += 1
            if colour != clear:
                runs.setdefault(colour, []).append("M%d %dh%dv1h-%dz" % (x, y, end - x, end - x))
            x = end
    paths = "".join('<path fill="#%02X%02X%02X" d="%s"/>' % (c[0], c[1], c[2], "".join(d))
                    for c, d in sorted(runs.items()))
    return '<g transform="scale(0.8)">%s</g>' % paths


def strip_svg(drawings, side, clear):
    """The cells side by side, 16 units each, as one SVG document of side-pixel cells."""
    body = "".join('<g transform="translate(%d 0)">%s</g>\n'
                   % (16 * i, pixels_svg(d, clear) if is_pixels(d) else to_svg(d))
                   for i, d in enumerate(drawings) if d)
    n = len(drawings)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d 16">\n%s</svg>\n'
            % (n * side, side, 16 * n, body))


def smiley_svg():
    return strip_svg([SMILEY_CELLS.get(k) for k in range(SMILEY_COUNT)], SMILEY_SIDE, MAGENTA)


def emoji_svg():
    return strip_svg(emoji_drawings(), 20, WHITE)
