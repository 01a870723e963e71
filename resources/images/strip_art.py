"""Pictures of the bitmap strips: small shapes on a 16 x 16 grid per cell, written twice
from the same description: as an SVG document of the whole strip (drawn sharp at any size)
and as the strip bitmap on magenta at its own cell size, rasterised here with hard edges,
since a strip's pixels are either the picture or the magenta background.

Shapes: C circle, E ellipse, R rectangle (rounded), P path (M L H V C Q Z, absolute or
relative), Poly polygon, Arc (stroked only). Paint: fill(colour, shape) or
stroke(colour, width, shape); strokes have round caps and joins. group(dx, dy, k, ops)
places other paint scaled by k and moved by (dx, dy).
"""
import math
import re

# --- shapes -----------------------------------------------------------------------------


def _circle_points(cx, cy, rx, ry, n=64, reverse=False):
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    if reverse:
        pts.reverse()
    return pts


def _num(v):
    s = ("%.3f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


class C:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def svg(self, paint):
        return '<circle cx="%s" cy="%s" r="%s"%s/>' % (_num(self.cx), _num(self.cy), _num(self.r), paint)

    def rings(self):
        return [(_circle_points(self.cx, self.cy, self.r, self.r), True)]


class E:
    def __init__(self, cx, cy, rx, ry):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, ry

    def svg(self, paint):
        return '<ellipse cx="%s" cy="%s" rx="%s" ry="%s"%s/>' % (
            _num(self.cx), _num(self.cy), _num(self.rx), _num(self.ry), paint)

    def rings(self):
        return [(_circle_points(self.cx, self.cy, self.rx, self.ry), True)]


class R:
    def __init__(self, x, y, w, h, rx=0):
        self.x, self.y, self.w, self.h, self.rx = x, y, w, h, min(rx, w / 2, h / 2)

    def svg(self, paint):
        extra = ' rx="%s"' % _num(self.rx) if self.rx > 0 else ""
        return '<rect x="%s" y="%s" width="%s" height="%s"%s%s/>' % (
            _num(self.x), _num(self.y), _num(self.w), _num(self.h), extra, paint)

    def rings(self):
        x, y, w, h, r = self.x, self.y, self.w, self.h, self.rx
        if r <= 0:
            return [([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], True)]
        pts = []
        for cx, cy, a0 in ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90), (x + r, y + r, 180)):
            for i in range(9):
                a = math.radians(a0 + 90 * i / 8)
                pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        return [(pts, True)]


_TOKEN = re.compile(r"[MmLlHhVvCcQqZz]|-?\d*\.?\d+(?:e-?\d+)?")


class P:
    """A path of lines and curves (no arcs)."""

    def __init__(self, d):
        self.d = d

    def svg(self, paint):
        return '<path d="%s"%s/>' % (self.d, paint)

    def rings(self):
        toks = _TOKEN.findall(self.d)
        subs, cur, closed = [], [], False
        x = y = sx = sy = 0.0
        i, cmd = 0, None

        def flush():
            if len(cur) > 1:
                subs.append((list(cur), closed))

        while i < len(toks):
            t = toks[i]
            if t.isalpha():
                cmd = t
                i += 1
                if cmd in "Zz":
                    closed = True
                    flush()
                    cur, closed = [], False
                    x, y = sx, sy
                    continue
            rel = cmd.islower()
            c = cmd.upper()

            def n(k):
                return float(toks[i + k])

            if c == "M":
                flush()
                cur, closed = [], False
                x, y = (x + n(0), y + n(1)) if rel else (n(0), n(1))
                sx, sy = x, y
                cur.append((x, y))
                i += 2
                cmd = "l" if rel else "L"
            elif c == "L":
                x, y = (x + n(0), y + n(1)) if rel else (n(0), n(1))
                cur.append((x, y))
                i += 2
            elif c == "H":
                x = x + n(0) if rel else n(0)
                cur.append((x, y))
                i += 1
            elif c == "V":
                y = y + n(0) if rel else n(0)
                cur.append((x, y))
                i += 1
            elif c == "C":
                ox, oy = (x, y) if rel else (0, 0)
                p1 = (ox + n(0), oy + n(1))
                p2 = (ox + n(2), oy + n(3))
                p3 = (ox + n(4), oy + n(5))
                for k in range(1, 17):
                    u = k / 16
                    a, b, cc, dd = (1 - u) ** 3, 3 * u * (1 - u) ** 2, 3 * u * u * (1 - u), u ** 3
                    cur.append((a * x + b * p1[0] + cc * p2[0] + dd * p3[0], a * y + b * p1[1] + cc * p2[1] + dd * p3[1]))
                x, y = p3
                i += 6
            elif c == "Q":
                ox, oy = (x, y) if rel else (0, 0)
                p1 = (ox + n(0), oy + n(1))
                p2 = (ox + n(2), oy + n(3))
                for k in range(1, 13):
                    u = k / 12
                    a, b, cc = (1 - u) ** 2, 2 * u * (1 - u), u * u
                    cur.append((a * x + b * p1[0] + cc * p2[0], a * y + b * p1[1] + cc * p2[1]))
                x, y = p2
                i += 4
            else:
                raise ValueError("path command " + c)
        flush()
        return subs


class Poly(P):
    def __init__(self, pts):
        P.__init__(self, "M" + " L".join("%s %s" % (_num(a), _num(b)) for a, b in pts) + " Z")


class Arc:
    """An open arc (for strokes), angles in degrees clockwise from three o'clock."""

    def __init__(self, cx, cy, r, a0, a1):
        self.cx, self.cy, self.r, self.a0, self.a1 = cx, cy, r, a0, a1

    def _pt(self, a):
        return (self.cx + self.r * math.cos(math.radians(a)), self.cy + self.r * math.sin(math.radians(a)))

    def svg(self, paint):
        x0, y0 = self._pt(self.a0)
        x1, y1 = self._pt(self.a1)
        large = 1 if abs(self.a1 - self.a0) > 180 else 0
        sweep = 1 if self.a1 > self.a0 else 0
        return '<path d="M%s %s A%s %s 0 %d %d %s %s"%s/>' % (
            _num(x0), _num(y0), _num(self.r), _num(self.r), large, sweep, _num(x1), _num(y1), paint)

    def rings(self):
        n = max(4, int(abs(self.a1 - self.a0) / 6))
        return [([self._pt(self.a0 + (self.a1 - self.a0) * i / n) for i in range(n + 1)], False)]


# --- paint ------------------------------------------------------------------------------


def fill(colour, *shapes):
    return [("fill", colour, 0, s) for s in shapes]


def stroke(colour, width, *shapes):
    return [("stroke", colour, width, s) for s in shapes]


def group(dx, dy, k, ops):
    return [("group", dx, dy, k, ops)]


def _area(pts):
    a = 0.0
    for i in range(len(pts)):
        x0, y0 = pts[i]
        x1, y1 = pts[(i + 1) % len(pts)]
        a += x0 * y1 - x1 * y0
    return a / 2


def _positive(pts):
    return pts if _area(pts) >= 0 else list(reversed(pts))


def _stroke_polys(rings, width):
    """A round-capped, round-joined stroke as a union of quads and discs (all one way round)."""
    h = width / 2
    polys = []
    for pts, closed in rings:
        segs = list(zip(pts, pts[1:]))
        if closed:
            segs.append((pts[-1], pts[0]))
        for (x0, y0), (x1, y1) in segs:
            dx, dy = x1 - x0, y1 - y0
            ln = math.hypot(dx, dy)
            if ln < 1e-9:
                continue
            nx, ny = -dy / ln * h, dx / ln * h
            polys.append(_positive([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]))
        for x, y in pts:
            polys.append(_positive(_circle_points(x, y, h, h, 16)))
    return polys


def flatten(ops, dx=0.0, dy=0.0, k=1.0):
    """(colour, polygons) layers in cell units, transforms applied, in painting order."""
    out = []
    for op in ops:
        if op[0] == "group":
            _, gx, gy, gk, sub = op
            out += flatten(sub, dx + gx * k, dy + gy * k, k * gk)
            continue
        kind, colour, width, shape = op
        rings = shape.rings()
        polys = [p for p, _ in rings] if kind == "fill" else _stroke_polys(rings, width)
        out.append((colour, [[(dx + x * k, dy + y * k) for x, y in p] for p in polys]))
    return out


def to_svg(ops):
    parts = []
    for op in ops:
        if op[0] == "group":
            _, gx, gy, gk, sub = op
            parts.append('<g transform="translate(%s %s) scale(%s)">%s</g>' % (_num(gx), _num(gy), _num(gk), to_svg(sub)))
            continue
        kind, colour, width, shape = op
        if kind == "fill":
            paint = ' fill="%s"' % colour
        else:
            paint = (' fill="none" stroke="%s" stroke-width="%s" stroke-linecap="round" stroke-linejoin="round"'
                     % (colour, _num(width)))
        parts.append(shape.svg(paint))
    return "".join(parts)


# --- rasterising ------------------------------------------------------------------------

SS = 4  # samples per pixel each way


def rasterise(ops, side, background):
    """The cell at side x side pixels: a pixel takes the colour of the last shape covering at
    least half of it, else the background."""
    px = [[background] * side for _ in range(side)]
    scale = side / 16.0
    for colour, polys in flatten(ops, 0, 0, scale):
        rgb = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
        edges = []
        for p in polys:
            for i in range(len(p)):
                x0, y0 = p[i]
                x1, y1 = p[(i + 1) % len(p)]
                if y0 != y1:
                    edges.append((x0, y0, x1, y1))
        if not edges:
            continue
        ymin = max(0, int(min(min(e[1], e[3]) for e in edges) * SS) - 1)
        ymax = min(side * SS, int(max(max(e[1], e[3]) for e in edges) * SS) + 2)
        masks = [0] * (side * SS)
        for sy in range(ymin, ymax):
            y = (sy + 0.5) / SS
            xs = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append((x0 + (y - y0) * (x1 - x0) / (y1 - y0), 1 if y1 > y0 else -1))
            if not xs:
                continue
            xs.sort()
            wind, m = 0, 0
            for j, (x, d) in enumerate(xs):
                before = wind
                wind += d
                if before == 0 and wind != 0:
                    start = x
                elif before != 0 and wind == 0:
                    i0 = max(0, math.ceil(start * SS - 0.5))
                    i1 = min(side * SS, math.ceil(x * SS - 0.5))
                    if i1 > i0:
                        m |= ((1 << (i1 - i0)) - 1) << i0
            masks[sy] = m
        for py in range(side):
            rows = masks[py * SS:(py + 1) * SS]
            if not any(rows):
                continue
            for x in range(side):
                cov = sum(((r >> (x * SS)) & ((1 << SS) - 1)).bit_count() for r in rows)
                if cov * 2 >= SS * SS:
                    px[py][x] = rgb
    return px
