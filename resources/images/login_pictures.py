"""The sign-in window's two pictures, drawn from shapes given by their distance fields.

JPG_LOGIN is the window's background: a blue band with the umbrella mark over the top, the
rest a quiet pale ground on which the sign-in rows stand. JPG_LOGO is the mark alone, for the
plain layout. Both are drawn at twice their size in the window (SCALE), so they stay sharp on
screens of 144 and 192 dpi; the window shows them at half their pixel size. The names say
JPG because the window asks for them by those names; the data are PNG, which Qt reads the
same way.
"""
import math

SCALE = 2
LOGIN_W, LOGIN_H = 441, 223   # the window's picture, in window units
LOGO_SIDE = 48

BAND_TOP = (33, 94, 168)      # the band: deep blue at the top ...
BAND_LOW = (74, 139, 214)     # ... lighter at its wavy edge
GROUND_TOP = (233, 241, 250)  # the ground under the rows
GROUND_LOW = (252, 253, 255)
MARK_BLUE = (38, 104, 182)
WHITE = (255, 255, 255)


def _mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(len(a)))


def _cover(d, px):
    """Coverage of a shape at signed distance d (negative inside), edges one pixel soft."""
    return max(0.0, min(1.0, 0.5 - d / px))


def _segment(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def umbrella(x, y, cx, cy, r):
    """Signed distance to the umbrella mark: a canopy (upper half disk with three scallops cut
    from its rim), a shaft and a hooked handle; r is the canopy's radius."""
    canopy = max(math.hypot(x - cx, y - cy) - r, y - cy)
    # the rim's scallops: three disks that bite into the canopy's straight edge
    sr = r / 3.0
    for i in range(3):
        sx = cx - r + sr + 2 * sr * i
        canopy = max(canopy, -(math.hypot(x - sx, y - cy) - sr))
    # the canopy's ribs, thin gaps from the top down to the scallops' meeting points
    w = r * 0.055
    for sx in (cx - r / 3.0, cx + r / 3.0):
        canopy = max(canopy, -(_segment(x, y, cx, cy - r, sx, cy - sr * 0.55) - w))
    stroke = r * 0.085
    shaft = _segment(x, y, cx, cy - r * 0.9, cx, cy + r * 0.72) - stroke
    # the handle: the lower half of a ring to the left of the shaft's foot
    hr = r * 0.22
    hx, hy = cx - hr, cy + r * 0.72
    ring = abs(math.hypot(x - hx, y - hy) - hr) - stroke
    handle = max(ring, hy - y)
    return min(canopy, shaft, handle)


def login_background():
    W, H = LOGIN_W * SCALE, LOGIN_H * SCALE
    px = 1.0
    rows = []
    for yy in range(H):
        y = yy / SCALE
        row = []
        for xx in range(W):
            x = xx / SCALE
            ground = _mix(GROUND_TOP, GROUND_LOW, (y - 40) / (H / SCALE - 40))
            # a soft second wave low on the right, so the ground is not quite bare
            swell = 196 + 10 * math.sin(x / 70.0 + 0.8) - 0.08 * (x - 220)
            low = _cover((swell - y) * SCALE, px)
            colour = _mix(ground, (224, 235, 248), low * min(1.0, x / 441.0 + 0.2))
            # the band's wavy lower edge, between about 30 and 42 window units
            edge = 36 + 5 * math.sin(x / 55.0) + 2 * math.sin(x / 19.0 + 1.3)
            band = _cover((y - edge) * SCALE, px)
            if band > 0:
                fill = _mix(BAND_TOP, BAND_LOW, y / 42.0)
                # light round patches in the band
                for bx, by, br in ((330, 4, 26), (385, 30, 18), (250, 32, 14)):
                    v = max(0.0, 1 - math.hypot(x - bx, y - by) / br)
                    fill = _mix(fill, WHITE, v * 0.16)
                colour = _mix(colour, fill, band)
                mark = _cover(umbrella(x, y, 34, 18, 12.5) * SCALE, px)
                colour = _mix(colour, WHITE, mark * band)
            row.append(tuple(int(round(c)) for c in colour) + (255,))
        rows.append(row)
    return W, H, rows


def login_logo():
    S = LOGO_SIDE * SCALE
    rows = []
    for yy in range(S):
        y = yy / SCALE
        row = []
        for xx in range(S):
            x = xx / SCALE
            disk = _cover((math.hypot(x - 24, y - 24) - 23) * SCALE, 1.0)
            fill = _mix(BAND_TOP, BAND_LOW, y / 48.0)
            mark = _cover(umbrella(x, y, 24, 21, 15) * SCALE, 1.0)
            colour = _mix(fill, WHITE, mark)
            row.append(tuple(int(round(c)) for c in colour) + (int(round(255 * disk)),))
        rows.append(row)
    return S, S, rows
