"""Procedural pictures: foliage and grass sprites, clouds, sky, water, bump and detail maps."""
import numpy as np

from terrain import fbm, smoothstep, vnoise

FOG = np.array([0.61, 0.74, 0.88])


def uv(w, h):
    u = (np.arange(w) + 0.5) / w
    v = (np.arange(h) + 0.5) / h
    return np.meshgrid(u, v)


def tileable_noise(w, h, period, octaves, seed):
    """Noise that wraps at the picture's edges: a blend of four shifted copies."""
    u, v = uv(w, h)
    x, y = u * period, v * period
    a = fbm(x, y, period / 4.0, octaves, seed)
    b = fbm(x + period, y, period / 4.0, octaves, seed)
    c = fbm(x, y + period, period / 4.0, octaves, seed)
    d = fbm(x + period, y + period, period / 4.0, octaves, seed)
    return (a * (1 - u) + b * u) * (1 - v) + (c * (1 - u) + d * u) * v


def detail(size=512):
    """Neutral ground detail around 0.8, tiled on texture set 0."""
    n = tileable_noise(size, size, 64.0, 5, 101)
    m = tileable_noise(size, size, 16.0, 3, 103)
    g = 0.8 + 0.28 * (n - 0.5) + 0.12 * (m - 0.5)
    return np.stack([g * 1.0, g * 1.01, g * 0.97], axis=-1)


def fir(w, h, seed, tint):
    """A fir sprite: tiers of drooping branches around a thin trunk; root at the bottom edge."""
    u, v = uv(w, h)
    x = (u - 0.5) * 2.0
    t = 1.0 - v  # 0 at the root, 1 at the tip
    tiers = 11.0
    phase = (t * tiers) % 1.0  # 0 at the lower edge of a tier
    width = (1.0 - t) ** 1.05 * (0.60 + 0.40 * (1.0 - phase) ** 1.6) * 0.97
    jag = (vnoise(u * 48, v * 110, seed) - 0.5) * 0.35 * np.abs(x) / np.maximum(width, 1e-3)
    inside = (np.abs(x) < width * (1.0 + jag)) & (t > 0.07)
    trunk = (np.abs(x) < 0.04) & (t < 0.25)
    alpha = (inside | trunk).astype(np.float64)
    depth = np.clip(1.0 - np.abs(x) / np.maximum(width, 1e-3), 0, 1)
    shade = 0.55 + 0.35 * (1.0 - phase) + 0.15 * (1 - depth) + 0.25 * (vnoise(u * 30, v * 70, seed + 1) - 0.5)
    side = 0.85 + 0.2 * (-x)  # one side of the crown a little brighter
    col = np.stack([tint[0] * shade * side, tint[1] * shade * side, tint[2] * shade * side], axis=-1)
    col[trunk & ~inside] = [0.25, 0.17, 0.10]
    return np.concatenate([col, alpha[..., None]], axis=-1)


def broadleaf(w, h, seed, tint):
    """A round deciduous tree sprite."""
    u, v = uv(w, h)
    x = (u - 0.5) * 2.0
    t = 1.0 - v
    rng = np.random.RandomState(seed)
    crown = np.zeros_like(u)
    for k in range(9):
        cx = rng.uniform(-0.45, 0.45)
        cy = rng.uniform(0.45, 0.8)
        r = rng.uniform(0.25, 0.38)
        crown = np.maximum(crown, 1.0 - ((x - cx) ** 2 + ((t - cy) * 2.0) ** 2) / r ** 2)
    n = vnoise(u * 36, v * 72, seed)
    leaves = (crown > 0.02) & (crown > 0.12 + 0.45 * (n - 0.5))
    trunk = (np.abs(x) < 0.05) & (t < 0.5)
    alpha = (leaves | trunk).astype(np.float64)
    shade = 0.6 + 0.45 * np.clip(crown, 0, 1) + 0.35 * (vnoise(u * 60, v * 120, seed + 3) - 0.5)
    side = 0.85 + 0.2 * (-x)
    col = np.stack([tint[0] * shade * side, tint[1] * shade * side, tint[2] * shade * side], axis=-1)
    col[trunk & ~leaves] = [0.30, 0.22, 0.14]
    return np.concatenate([col, alpha[..., None]], axis=-1)


def tree_atlas():
    """1024 x 512: two firs, two broadleaf trees, each in a 256 x 512 cell."""
    cells = [fir(256, 512, 1, (0.16, 0.30, 0.15)), fir(256, 512, 2, (0.13, 0.27, 0.17)),
             broadleaf(256, 512, 3, (0.28, 0.42, 0.16)), broadleaf(256, 512, 4, (0.36, 0.44, 0.18))]
    return np.concatenate(cells, axis=1)


def tree_shade():
    """Light map of the trees: u is the sun reaching the tree's foot, v runs from the tip (0) to the root."""
    u, v = uv(64, 64)
    return np.repeat((0.30 + 0.22 * u + 0.08 * (1 - v))[..., None], 3, axis=2)


def blades(w, h, seed, count, tint, flower=None):
    """Blades whose alpha falls from the middle of the stem to its edges and its tip: the alpha test cuts them out,
    and as the grass programs fade it with distance the blades grow thinner and shorter instead of vanishing at
    once. Where there is no blade the texture still holds the grass colour, so that filtering darkens no edge."""
    u, v = uv(w, h)
    t = 1.0 - v
    alpha = np.zeros_like(u)
    col = np.zeros(u.shape + (3,)) + np.array(tint) * 0.85
    rng = np.random.RandomState(seed)
    for _ in range(count):
        x0 = rng.uniform(0.15, 0.85)
        lean = rng.uniform(-0.35, 0.35)
        top = rng.uniform(0.55, 0.98)
        wid = rng.uniform(0.012, 0.03)
        cx = x0 + lean * t ** 1.5
        half = wid * (1.0 - t / top)
        m = (np.abs(u - cx) < half) & (t < top)
        across = np.abs(u - cx)[m] / half[m]
        along = t[m] / top
        a = np.clip((1.0 - across ** 2) * 1.6, 0.0, 1.0) * np.clip((1.0 - along) * 3.0, 0.0, 1.0)
        alpha[m] = np.maximum(alpha[m], a)
        g = rng.uniform(0.8, 1.2)
        col[m] = np.array(tint) * g * (0.55 + 0.6 * t[m, None])
    if flower is not None:
        for _ in range(6):
            fx, ft = rng.uniform(0.25, 0.75), rng.uniform(0.55, 0.9)
            m = (u - fx) ** 2 + ((t - ft) * 0.5) ** 2 < 0.004
            alpha[m] = 1.0
            col[m] = flower
    return np.concatenate([col, alpha[..., None]], axis=-1)


def grass_atlas():
    """1024 x 1024, 3 x 3 cells of 320 pixels: nine grass samples, root at the bottom of each cell."""
    specs = [(40, (0.32, 0.50, 0.16), None), (30, (0.36, 0.52, 0.18), None), (24, (0.40, 0.50, 0.20), None),
             (20, (0.30, 0.46, 0.15), (0.95, 0.85, 0.20)), (20, (0.30, 0.46, 0.15), (0.95, 0.95, 0.95)),
             (16, (0.34, 0.48, 0.18), (0.60, 0.35, 0.75)), (35, (0.45, 0.50, 0.24), None),
             (18, (0.30, 0.44, 0.16), (0.90, 0.30, 0.20)), (50, (0.28, 0.44, 0.14), None)]
    # The gutters between the cells hold the grass colour as well: the smaller MIP levels mix them into the blades.
    img = np.zeros((1024, 1024, 4))
    img[..., :3] = np.mean([tint for _, tint, _ in specs], axis=0) * 0.85
    for i, (count, tint, flower) in enumerate(specs):
        r, c = divmod(i, 3)
        img[r * 340 + 2:r * 340 + 322, c * 340 + 2:c * 340 + 322] = blades(320, 320, 200 + i, count, tint, flower)
    return img


def clouds(size, seed, cover, scale):
    """A cloud layer seen from below: soft-edged, thin and bright at the rims, grey in the thick cores, lighter on
    the sun's side (east, +u); it fades out towards the layer's rim."""
    u, v = uv(size, size)
    n = fbm(u * scale, v * scale, scale / 4.0, 6, seed)
    n = (n - n.mean()) / n.std()
    # The same noise a little towards the sun: where it is thinner there, the cloud is lit from that side.
    sunward = np.roll(n, -max(1, size // 256), axis=1)
    r = np.sqrt((u - 0.5) ** 2 + (v - 0.5) ** 2) * 2.0
    body = smoothstep(cover, cover + 1.4, n)
    a = (1.0 - np.exp(-2.6 * body)) / (1.0 - np.exp(-2.6))
    a = a * (1.0 - smoothstep(0.70, 1.0, r))
    core = smoothstep(cover + 0.5, cover + 2.0, n)
    lit = np.clip(0.5 + 1.5 * (n - sunward), 0.0, 1.0)
    bright = (0.97 - 0.22 * core) * (0.92 + 0.10 * lit)
    col = np.stack([bright * 0.99, bright, bright * 1.02], axis=-1)
    return np.concatenate([np.clip(col, 0, 1), (a * 0.85)[..., None]], axis=-1)


def sky_glow(w=512, h=256):
    """Sky01: glow around the sun and haze along the horizon; u around the dome, v from zenith to horizon."""
    u, v = uv(w, h)
    sun_u = 0.0  # u 0 faces east (+x), where the sun stands
    du = np.minimum(np.abs(u - sun_u), 1 - np.abs(u - sun_u)) * 2 * np.pi
    elev = (1.0 - v) * np.pi / 2
    cosang = np.cos(elev) * np.cos(0.785) * np.cos(du) + np.sin(elev) * np.sin(0.785)
    glow = np.clip(cosang, 0, 1) ** 24 * 0.8 + np.clip(cosang, 0, 1) ** 400
    haze = smoothstep(0.55, 1.0, v) * 0.25
    a = np.clip(glow + haze, 0, 1)
    col = np.stack([1.0 * glow + FOG[0] * haze, 0.95 * glow + FOG[1] * haze, 0.85 * glow + FOG[2] * haze], -1)
    col = col / np.maximum(a[..., None], 1e-3)
    return np.concatenate([np.clip(col, 0, 1), a[..., None]], axis=-1)


def environment(direction):
    """Colour seen along world directions (..., 3), z up: sky above, hazy horizon, dark valley below."""
    d = direction / np.linalg.norm(direction, axis=-1, keepdims=True)
    z = d[..., 2]
    zen = np.array([0.25, 0.45, 0.80])
    top = np.clip(z, 0, 1) ** 0.5
    sky = FOG * (1 - top[..., None]) + zen * top[..., None]
    sun = np.array([0.707, 0.0, 0.707])
    s = np.clip(d @ sun, 0, 1)
    sky = sky + (s ** 60 * 1.2 + s ** 8 * 0.15)[..., None] * np.array([1.0, 0.95, 0.8])
    ground = np.array([0.20, 0.28, 0.18]) * (0.6 + 0.4 * (1 + z[..., None]))
    ridge = 0.08 * (0.6 + 0.4 * np.sin(np.arctan2(d[..., 1], d[..., 0]) * 5) ** 2)
    hill = (z < ridge)[..., None]
    out = np.where(hill, ground * 0.6 + FOG * 0.4, sky)
    return np.clip(out, 0, 1)


def cube_faces(size):
    """Direction of every texel of the six faces in Direct3D's face order and orientation."""
    a = (np.arange(size) + 0.5) / size * 2 - 1
    s, t = np.meshgrid(a, a)
    one = np.ones_like(s)
    dirs = [np.stack([one, -t, -s], -1), np.stack([-one, -t, s], -1), np.stack([s, one, t], -1),
            np.stack([s, -one, -t], -1), np.stack([s, -t, one], -1), np.stack([-s, -t, -one], -1)]
    return [environment(d) for d in dirs]


def water_bump(size=256):
    """Tileable normal map of small waves, normals in RGB as 0.5 + 0.5 n. The slopes are scaled to a steady
    strength whatever the size: the water effect weakens them again by its bump strength and averages three layers,
    so the map itself must hold the waves' full tilt."""
    hgt = tileable_noise(size, size, 32.0, 5, 501) + 0.5 * tileable_noise(size, size, 8.0, 3, 503)
    gy, gx = np.gradient(np.pad(hgt, 1, mode="wrap"))
    gx, gy = gx[1:-1, 1:-1], gy[1:-1, 1:-1]
    scale = 0.9 / max(float(np.sqrt(np.mean(gx * gx + gy * gy))), 1e-9)
    gx, gy = gx * scale, gy * scale
    n = np.stack([-gx, -gy, np.ones_like(gx)], -1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    return np.concatenate([0.5 + 0.5 * n, np.ones((size, size, 1))], -1)


def water_colour(w=64, h=256):
    """River01's diffuse: across the river (u) shallow green at the banks, deep blue-green in the middle."""
    u, v = uv(w, h)
    depth = np.sin(u * np.pi)
    n = tileable_noise(w, h, 8.0, 3, 601)
    shallow = np.array([0.30, 0.38, 0.28])
    deep = np.array([0.06, 0.16, 0.18])
    c = shallow * (1 - depth[..., None]) + deep * depth[..., None]
    return c * (0.9 + 0.2 * n[..., None])


def water_alpha(w=64, h=64):
    u, v = uv(w, h)
    a = smoothstep(0.0, 0.12, u) * (1 - smoothstep(0.88, 1.0, u))
    return np.repeat((0.35 + 0.65 * a)[..., None], 3, axis=2)


def car_paint():
    """256 x 256: four body colours in the upper half, glass, tyres and lights below."""
    img = np.zeros((256, 256, 3))
    for i, c in enumerate([(0.70, 0.08, 0.07), (0.12, 0.25, 0.55), (0.85, 0.85, 0.82), (0.20, 0.45, 0.25)]):
        img[0:128, i * 64:(i + 1) * 64] = c
    img[128:192, 0:128] = (0.10, 0.13, 0.16)  # glass
    img[128:192, 128:256] = (0.06, 0.06, 0.06)  # tyres
    img[192:256, 0:128] = (0.95, 0.92, 0.75)  # head lights
    img[192:256, 128:256] = (0.70, 0.05, 0.05)  # tail lights
    n = tileable_noise(256, 256, 8.0, 2, 701)
    return img * (0.92 + 0.16 * n[..., None])
