"""Height field, river, road and meadow of the valley, and the baked lighting of the ground.

World units are decimetres (ten units to the metre), z is up. The valley runs north (+y) to south (-y);
the river meanders along it, the road follows its east bank, the meadow lies on the west bank.
"""
import numpy as np

INNER = 8000.0  # half size of the detailed valley floor
OUTER = 24000.0  # half size of the ground including the mountain ring
GRID_STEP = 62.5  # vertex spacing of the valley ground meshes
RING_STEP = 250.0  # vertex spacing of the mountain ring
RING_CREST = 19500.0  # beyond this radius the ring falls away behind its crests...
RING_RIM = 21000.0  # ...to its rim, inside the far plane of every tour position
RIM_LEVEL = -2000.0
PASS_HEIGHT = 1600.0  # the valley floor rises to a pass at both ends of the ring
FINE = 7.8125  # spacing of the height samples behind the valley light maps
COARSE = 31.25  # spacing of the height samples behind the mountain light maps
SUN = np.array([0.707, 0.0, 0.707])  # towards the sun: a morning sun in the east, 45 degrees up
SUN /= np.linalg.norm(SUN)
RIVER_HALF = 130.0
ROAD_OFFSET = 800.0
ROAD_HALF = 40.0


def _hash(ix, iy, seed):
    with np.errstate(over="ignore"):
        return _hash_wrapped(ix, iy, seed)


def _hash_wrapped(ix, iy, seed):
    h = (ix.astype(np.uint32) * np.uint32(374761393) + iy.astype(np.uint32) * np.uint32(668265263)
         + np.uint32(seed * 144665 + 1013904223))
    h = (h ^ (h >> np.uint32(13))) * np.uint32(1274126177)
    h = h ^ (h >> np.uint32(16))
    return h.astype(np.float32) / np.float32(4294967296.0)


def vnoise(x, y, seed):
    """Smooth value noise in 0..1 with unit lattice spacing."""
    xf, yf = np.floor(x), np.floor(y)
    fx, fy = x - xf, y - yf
    fx = fx * fx * (3 - 2 * fx)
    fy = fy * fy * (3 - 2 * fy)
    ix, iy = xf.astype(np.int64), yf.astype(np.int64)
    a = _hash(ix, iy, seed)
    b = _hash(ix + 1, iy, seed)
    c = _hash(ix, iy + 1, seed)
    d = _hash(ix + 1, iy + 1, seed)
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy


def fbm(x, y, scale, octaves, seed, gain=0.5):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        f = (2.0 ** o) / scale
        total = total + amp * vnoise(x * f + 17.3 * o, y * f - 9.1 * o, seed + o)
        norm += amp
        amp *= gain
    return total / norm


def ridged(x, y, scale, octaves, seed):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        f = (2.0 ** o) / scale
        n = 1.0 - np.abs(2.0 * vnoise(x * f + 5.7 * o, y * f + 3.3 * o, seed + o) - 1.0)
        total = total + amp * n * n
        norm += amp
        amp *= 0.5
    return total / norm


def smoothstep(a, b, x):
    t = np.clip((x - a) / (b - a), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def river_x(y):
    return 1400.0 * np.sin(y / 3200.0 + 0.6) + 600.0 * np.sin(y / 1300.0 + 2.0) - 300.0


def river_dxdy(y):
    return 1400.0 / 3200.0 * np.cos(y / 3200.0 + 0.6) + 600.0 / 1300.0 * np.cos(y / 1300.0 + 2.0)


def floor_height(y):
    return 150.0 + 0.012 * y


def ring_floor(y):
    """The valley floor, rising beyond the detailed valley to a pass at either end of the ring."""
    return floor_height(y) + PASS_HEIGHT * smoothstep(12000.0, 20500.0, np.abs(y))


def water_height(y):
    return floor_height(y) - 14.0


def road_x(y):
    return river_x(y) + ROAD_OFFSET


def meadow_rect():
    """x0, y0, x1, y1 of the meadow on the west bank, clear of the river."""
    y0, y1 = 1000.0, 2000.0
    ys = np.linspace(y0 - 200, y1 + 200, 200)
    right = float((river_x(ys) - 360.0 * np.sqrt(1 + river_dxdy(ys) ** 2)).min())
    return right - 1400.0, y0, right, y1


def _perp(d, y, dxdy):
    return d / np.sqrt(1.0 + dxdy ** 2)


def height(x, y):
    """Ground height at world points (arrays)."""
    x = np.asarray(x, np.float64)
    y = np.asarray(y, np.float64)
    slope = river_dxdy(y)
    d = _perp(x - river_x(y), y, slope)
    ad = np.abs(d)
    base = ring_floor(y)
    w = np.maximum(ad - 900.0, 0.0)
    wall = 1900.0 * (1.0 - np.exp(-(w / 3600.0) ** 2)) + 0.05 * w
    hills = (fbm(x, y, 2600.0, 6, 11) - 0.5) * (30.0 + 0.35 * w)
    floor_noise = (fbm(x, y, 700.0, 3, 23) - 0.5) * 30.0
    r = np.sqrt(x * x + y * y)
    env = smoothstep(8500.0, 14000.0, r) * (1.0 - smoothstep(19000.0, 26000.0, r)) * smoothstep(1200, 5000, ad)
    peaks = env * (1000.0 + 3800.0 * ridged(x, y, 9000.0, 6, 31))
    # Moraines and knolls on the passes, so that their crests do not draw a straight line.
    knolls = smoothstep(13000.0, 19000.0, np.abs(y)) * smoothstep(300.0, 1800.0, ad) * 700.0 * fbm(x, y, 1600.0, 4, 29)
    h = base + wall + hills + floor_noise + peaks + knolls
    # River bed, with shallow banks.
    bank = 1.0 - smoothstep(RIVER_HALF, RIVER_HALF * 2.2, ad)
    bed = 48.0 * np.clip(1.0 - (d / (RIVER_HALF * 1.05)) ** 2, 0.0, 1.0)
    h = h - bank * (h - base) - bed - 4.0 * bank
    # Road bed, levelled across its width.
    rd = np.abs(_perp(x - road_x(y), y, slope))
    road_level = base + 10.0
    blend = 1.0 - smoothstep(ROAD_HALF + 10.0, ROAD_HALF + 90.0, rd)
    h = h * (1 - blend) + road_level * blend
    # Behind its crests the ring falls away, so that its rim is never seen from the valley.
    rim = smoothstep(RING_CREST, RING_RIM, r)
    return h * (1 - rim) + RIM_LEVEL * rim


def grid(lo, hi, step):
    n = int(round((hi - lo) / step))
    return lo + step * np.arange(n + 1)


def box_blur(a, r):
    """Separable box blur of radius r samples, edges clamped."""
    if r < 1:
        return a
    for axis in (0, 1):
        p = np.pad(a, [(r + 1, r) if k == axis else (0, 0) for k in range(2)], mode="edge")
        c = np.cumsum(p, axis=axis)
        if axis == 0:
            a = (c[2 * r + 1:] - c[:-2 * r - 1]) / (2 * r + 1)
        else:
            a = (c[:, 2 * r + 1:] - c[:, :-2 * r - 1]) / (2 * r + 1)
    return a


def normals(h, step):
    """Unit normals (rows along y, columns along x) of a height grid."""
    gy, gx = np.gradient(h, step)
    n = np.stack([-gx, -gy, np.ones_like(h)], axis=-1)
    return n / np.linalg.norm(n, axis=-1, keepdims=True)


def sun_shadow(h, step, sun=SUN):
    """1 where the sun is seen, 0 in shadow; the sun stands due east or west (along the columns)."""
    if sun[0] > 0:
        return sun_shadow(h[:, ::-1], step, sun * [-1, 1, 1])[:, ::-1]
    drop = step * sun[2] / np.hypot(sun[0], sun[1])
    lit = np.ones_like(h)
    horizon = np.full(h.shape[0], -1e9)
    for i in range(h.shape[1]):
        lit[:, i] = (h[:, i] >= horizon - 0.5).astype(np.float32)
        horizon = np.maximum(horizon - drop, h[:, i])
    return box_blur(lit, 1)


def shading(h, step, extra_shadow=None):
    """Light reaching the ground: sky light with simple occlusion plus the sun."""
    n = normals(h, step)
    r = max(1, int(round(500.0 / step)))
    cavity = np.clip((box_blur(h, r) - h) / 500.0, -0.3, 0.6)
    sky = np.clip(0.62 - 0.5 * cavity, 0.35, 0.75) * (0.55 + 0.45 * n[..., 2])
    sun = np.clip(n @ SUN, 0.0, 1.0) * sun_shadow(h, step)
    if extra_shadow is not None:
        sun = sun * extra_shadow
        sky = sky * (1.0 - 0.35 * (1.0 - extra_shadow))
    return sky * 0.75 + sun * 0.7, n


def albedo(x, y, h, n, forest):
    """Ground colour at grid points."""
    slope = 1.0 - n[..., 2]
    base = ring_floor(y)
    v = fbm(x, y, 300.0, 4, 41)
    v2 = fbm(x, y, 1500.0, 3, 43)
    grass = np.stack([0.30 + 0.10 * v2, 0.43 + 0.08 * v, 0.17 + 0.05 * v], axis=-1)
    dry = np.stack([0.46, 0.47, 0.28], axis=-1) * np.ones_like(grass)
    col = grass * (1 - 0.4 * v2[..., None]) + dry * (0.4 * v2[..., None])
    forest_floor = np.array([0.13, 0.20, 0.10])
    col = col * (1 - forest[..., None]) + forest_floor * forest[..., None]
    rock = np.stack([0.44 + 0.1 * v, 0.41 + 0.09 * v, 0.37 + 0.08 * v], axis=-1)
    rocky = smoothstep(0.16, 0.32, slope + 0.08 * (v - 0.5)) + smoothstep(2600.0, 3800.0, h - base)
    rocky = np.clip(rocky, 0, 1)[..., None]
    col = col * (1 - rocky) + rock * rocky
    snow = smoothstep(4600.0, 5600.0, h + 900.0 * v) * (1.0 - smoothstep(0.25, 0.45, slope))
    col = col * (1 - snow[..., None]) + np.array([0.93, 0.95, 0.98]) * snow[..., None]
    # Beyond the valley floor the ring's slopes get their alpine zones.
    alpine = smoothstep(INNER, INNER + 2500.0, np.maximum(np.abs(x), np.abs(y)))[..., None]
    if alpine.any():
        col = col * (1 - alpine) + alpine_albedo(x, y, h - base, h, slope, forest, v) * alpine
    # River banks of gravel and the road.
    slope_r = river_dxdy(y)
    d = np.abs(_perp(x - river_x(y), y, slope_r))
    gravel = (1.0 - smoothstep(RIVER_HALF * 1.1, RIVER_HALF * 1.9, d + 25 * (v - 0.5)))[..., None]
    col = col * (1 - gravel) + np.array([0.52, 0.49, 0.43]) * gravel
    inner = (np.abs(x) < INNER + 1) & (np.abs(y) < INNER + 1)
    rd = np.abs(_perp(x - road_x(y), y, slope_r))
    shoulder = ((1.0 - smoothstep(ROAD_HALF + 4, ROAD_HALF + 14, rd)) * inner)[..., None]
    col = col * (1 - shoulder) + np.array([0.50, 0.47, 0.40]) * shoulder
    asphalt = ((1.0 - smoothstep(ROAD_HALF - 6, ROAD_HALF - 2, rd)) * inner)[..., None]
    col = col * (1 - asphalt) + (np.array([0.24, 0.24, 0.25]) + 0.03 * v[..., None]) * asphalt
    line = ((1.0 - smoothstep(1.5, 3.0, rd)) * (np.sin(y / 60.0) > 0) * inner)[..., None]
    col = col * (1 - line) + np.array([0.85, 0.85, 0.80]) * line
    x0, y0, x1, y1 = meadow_rect()
    m = (smoothstep(x0 - 150, x0 + 50, x) * (1 - smoothstep(x1 - 50, x1 + 150, x))
         * smoothstep(y0 - 150, y0 + 50, y) * (1 - smoothstep(y1 - 50, y1 + 150, y)))[..., None]
    col = col * (1 - m) + np.array([0.36, 0.50, 0.18]) * m
    return col


def alpine_albedo(x, y, rise, h, slope, forest, v):
    """Colour of the ring's slopes: forest and meadow below the tree line, then alpine pasture, scree and banded
    rock, snow on the summits and in the gullies, bare on the steep faces."""
    w = fbm(x, y, 700.0, 4, 45)
    g = ridged(x, y, 900.0, 4, 47)  # gullies and ribs
    meadow = np.stack([0.30 + 0.08 * w, 0.42 + 0.06 * v, 0.17 + 0.04 * w], axis=-1)
    pasture = np.stack([0.42 + 0.06 * w, 0.45 + 0.05 * w, 0.26 + 0.04 * v], axis=-1)
    col = meadow + (pasture - meadow) * smoothstep(1800.0, 3200.0, rise + 800.0 * (w - 0.5))[..., None]
    col = col * (1 - forest[..., None]) + np.array([0.12, 0.19, 0.10]) * forest[..., None]
    # Rock in bands of lighter and darker beds, cut by darker gullies.
    beds = 0.94 + 0.06 * np.sin(h / 70.0 + 14.0 * w) + 0.04 * np.sin(h / 23.0 + 20.0 * v)
    grey = np.stack([0.47 + 0.08 * w, 0.45 + 0.07 * w, 0.42 + 0.06 * w], axis=-1)
    brown = np.array([0.46, 0.39, 0.32])
    rock = (grey * (1 - 0.45 * v[..., None]) + brown * 0.45 * v[..., None]) * (beds * (0.78 + 0.3 * g))[..., None]
    scree = np.array([0.56, 0.54, 0.50]) * (0.9 + 0.2 * w)[..., None]
    steep = smoothstep(0.20, 0.34, slope + 0.12 * (w - 0.5))
    high = smoothstep(2600.0, 4200.0, rise + 900.0 * (v - 0.5))
    loose = smoothstep(0.08, 0.18, slope) * (1 - steep) * high
    bare = np.clip(steep + high * (1 - loose) * 0.35, 0, 1)[..., None]
    col = col * (1 - bare) + rock * bare
    col = col * (1 - loose[..., None]) + scree * loose[..., None]
    # Snow: down to a ragged line on the open slopes, lower in the gullies, none on the steep faces.
    line = 5300.0 + 1000.0 * (v - 0.5) - 700.0 * (1 - g)
    snow = smoothstep(line - 250.0, line + 350.0, h) * (1.0 - smoothstep(0.30, 0.46, slope + 0.15 * (g - 0.5)))
    return col * (1 - snow[..., None]) + np.array([0.92, 0.94, 0.98]) * snow[..., None]


def forest_density(x, y, h, n):
    """0..1 cover of fir forest: clusters on the lower slopes, none in the river, road and meadow."""
    slope = 1.0 - n[..., 2]
    base = ring_floor(y)
    slope_r = river_dxdy(y)
    d = np.abs(_perp(x - river_x(y), y, slope_r))
    rd = np.abs(_perp(x - road_x(y), y, slope_r))
    clusters = smoothstep(0.40, 0.56, fbm(x, y, 2200.0, 4, 57))
    ok = (smoothstep(1000.0, 1500.0, d) * smoothstep(150.0, 260.0, rd) * (1.0 - smoothstep(0.30, 0.45, slope))
          * (1.0 - smoothstep(2300.0, 3000.0, h - base)))
    x0, y0, x1, y1 = meadow_rect()
    m = ((x > x0 - 250) & (x < x1 + 250) & (y > y0 - 250) & (y < y1 + 250)).astype(np.float64)
    return clusters * ok * (1 - m)
