"""The sky box's panorama: sky, clouds and the far ranges beyond the mountain ring, painted as seen from the valley.

The ranges are a height field of their own, traced column by column from the valley centre: every texel gets the
colour of the slope its ray meets, shaded by the valley's sun and sky, snowed by height and slope, and hazed by
distance and height towards the colour the mountain fog gives the ring's far side. Rays are traced four times per
texel row and twice per column, so that ridges against the sky and against each other come out anti-aliased.

Everything goes into one texture, so that the sky box keeps its one material (every map draws from the shared random
sequence as it loads, and the camera tour's picks follow that sequence): the horizon band in four quarters of
90 degrees, two by two, and below them a strip with the sky above the band. The first and last texel columns of a
quarter lie exactly on the quarter lines and the sky box's coordinates run from texel centre to texel centre, so
that neighbouring quarters meet without a seam and no quarter reads its neighbour in the texture.
"""
import math

import numpy as np

from terrain import fbm, ridged, smoothstep

QUARTERS = 4
BAND_W, BAND_H = 2048, 896  # one quarter of the band: 22.75 texels a degree both ways
BAND_LO, BAND_HI = -3.0, 36.0  # elevation (degrees) of the band's bottom and top texel rows
CAP_H = 256  # the strip with the sky above the band, up to the zenith, as wide as the texture
ATLAS_W, ATLAS_H = 2 * BAND_W, 2 * BAND_H + CAP_H
EYE = 600.0  # height of the eye the panorama is painted for: the valley's tour flies about that high
NEAR, FAR = 26000.0, 170000.0  # the traced stretch of every ray, from just beyond the ring's rim
STEP = 0.004  # ray samples grow geometrically by this share of their distance
# The sky box turns from a random start, so its sun cannot stand where the valley's does: a high sun that lights
# the slopes mostly from above reads right whichever way the ranges face.
SUN = np.array([0.5, 0.0, 0.866])

HORIZON = np.array([0.61, 0.74, 0.88])  # the mountain fog's colour: the ring's far side fades into it
ZENITH = np.array([0.22, 0.42, 0.78])
ROCK = np.array([0.43, 0.41, 0.38])
SNOW = np.array([0.93, 0.95, 0.99])
MEADOW = np.array([0.26, 0.34, 0.17])
FOREST = np.array([0.12, 0.19, 0.11])


def band_columns():
    """Azimuth (radians, 0 east, counter-clockwise) of every texel column of every quarter."""
    i = np.arange(BAND_W)
    return [(q + i / (BAND_W - 1)) * (math.pi / 2) for q in range(QUARTERS)]


def band_rows():
    """Elevation (degrees) of every texel row of the band, top row first."""
    return BAND_HI - np.arange(BAND_H) / (BAND_H - 1) * (BAND_HI - BAND_LO)


def band_uv(azimuth, elevation, quarter):
    """Texture coordinates of a direction in a quarter's part of the texture (texel centres on its edges)."""
    x0, y0 = (quarter % 2) * BAND_W, (quarter // 2) * BAND_H
    a = azimuth / (math.pi / 2) - quarter
    u = (x0 + 0.5 + a * (BAND_W - 1)) / ATLAS_W
    v = (y0 + 0.5 + (BAND_HI - elevation) / (BAND_HI - BAND_LO) * (BAND_H - 1)) / ATLAS_H
    return u, v


def cap_uv(azimuth, elevation):
    """Texture coordinates in the strip above the band: around the horizon across the texture's width, from the
    zenith down to the band's top row."""
    s = (90.0 - elevation) / (90.0 - BAND_HI)
    return azimuth / (2 * math.pi), (2 * BAND_H + 0.5 + s * (CAP_H - 1)) / ATLAS_H


def far_height(x, y):
    """The ranges beyond the ring: foothills rising into ridged massifs whose height varies around the valley. The
    sky box turns, and from a random start, so every direction holds mountains worth seeing through the valley's
    ends."""
    r = np.hypot(x, y)
    rise = smoothstep(30000.0, 52000.0, r)
    massif = smoothstep(0.25, 0.70, fbm(x, y, 32000.0, 3, 611))
    crest = ridged(x, y, 24000.0, 6, 613)
    peaks = rise * (8000.0 + 9000.0 * massif) * crest ** 1.2
    foot = 250.0 + 900.0 * fbm(x, y, 7000.0, 4, 617) * smoothstep(26000.0, 40000.0, r)
    return foot + peaks


def far_colour(x, y, h, n, dist):
    """Lit and hazed colour of the far ranges at points with heights, unit normals and distances from the eye."""
    slope = 1.0 - n[..., 2]
    # Steep faces would stretch a pattern laid out over the ground alone: height moves it too.
    v = fbm(x + 0.7 * h, y - 0.5 * h, 1100.0, 3, 621)
    streak = fbm(x * 0.35 - 0.4 * h, y * 0.35 + 0.3 * h, 260.0, 2, 623)
    strata = 0.92 + 0.08 * np.sin(h / 140.0 + 6.0 * v)
    rock = ROCK * (0.78 + 0.45 * v * strata)[..., None] * (0.9 + 0.2 * streak[..., None])
    low = MEADOW * (1 - smoothstep(0.35, 0.65, v))[..., None] + FOREST * smoothstep(0.35, 0.65, v)[..., None]
    rocky = np.clip(smoothstep(0.18, 0.34, slope) + smoothstep(1400.0, 2600.0, h + 500.0 * v), 0, 1)[..., None]
    col = low * (1 - rocky) + rock * rocky
    # Snow above a ragged line, thinning on steep faces, where rock shows through in streaks.
    line = 6200.0 + 2400.0 * (v - 0.5) + 900.0 * (streak - 0.5)
    snow = smoothstep(line - 500.0, line + 500.0, h) * (1.0 - smoothstep(0.30, 0.55, slope + 0.3 * (streak - 0.5)))
    col = col * (1 - snow[..., None]) + SNOW * snow[..., None]
    # The high sun and the sky above.
    sun = np.clip(n @ SUN, 0.0, 1.0)
    sky = 0.55 + 0.45 * n[..., 2]
    light = 0.42 * sky + 0.85 * sun
    col = col * light[..., None]
    # Haze: thick in the valleys and towards the far ranges, thinner around the high summits.
    depth = dist / 24000.0 * (0.55 + 1.30 * np.exp(-np.maximum(h - 300.0, 0.0) / 4000.0))
    # The foothills just beyond the ring lie in the valley fog.
    keep = np.exp(-depth) * smoothstep(NEAR, NEAR + 8000.0, dist)
    # Shade far away fills with the haze's own light sooner than the sunlit snow fades: summits that peek over the
    # fogged ring must not stand out darker than the ring in front of them.
    lum = col @ np.array([0.3, 0.59, 0.11])
    keep = (keep * (0.65 + 0.35 * smoothstep(0.3, 0.8, lum)))[..., None]
    return col * keep + HORIZON * (1 - keep)


def sky_colour(elev):
    """Sky by elevation (degrees): the zenith's blue, paling to the fog's colour at the horizon."""
    top = np.clip(np.sin(np.radians(np.maximum(elev, 0.0))), 0, 1) ** 0.6
    return HORIZON * (1 - top[..., None]) + ZENITH * top[..., None]


def cloud_layer(azimuth, elev):
    """Fair-weather clouds on a layer high above the eye: colour and cover by direction (elevation in degrees).

    Seen towards the horizon the layer foreshortens and sinks into the haze; overhead it thins out, where the
    valley's own cloud layers take over."""
    e = np.radians(np.maximum(elev, 0.3))
    reach = 6500.0 / np.tan(e)
    x, y = reach * np.cos(azimuth), reach * np.sin(azimuth)
    n = fbm(x, y, 14000.0, 6, 631)
    cover = smoothstep(0.47, 0.76, n)
    # Thin edges are lit through; cores are grey below, brighter where their sun side lies.
    sunward = fbm(x + 900.0, y, 14000.0, 6, 631)
    lit = np.clip(0.55 + 3.0 * (n - sunward), 0.0, 1.0)
    shade = 1.0 - 0.18 * smoothstep(0.62, 0.90, n)
    col = np.array([0.80, 0.83, 0.88]) * (1 - lit[..., None]) + np.array([1.0, 0.99, 0.97]) * lit[..., None]
    col = col * shade[..., None]
    alpha = (1.0 - np.exp(-3.2 * cover)) / (1.0 - math.exp(-3.2))
    alpha = alpha * smoothstep(1.5, 9.0, elev) * (1.0 - smoothstep(24.0, 34.0, elev)) * 0.85
    # Far clouds take on the horizon's haze.
    haze = np.exp(-reach / 60000.0)[..., None]
    col = col * haze + HORIZON * (1 - haze)
    return col, alpha


def sky_with_clouds(azimuth, elev):
    col, alpha = cloud_layer(azimuth, elev)
    return sky_colour(elev) * (1 - alpha[..., None]) + col * alpha[..., None]


def ray_distances():
    k = int(math.ceil(math.log(FAR / NEAR) / math.log(1.0 + STEP)))
    return NEAR * (1.0 + STEP) ** np.arange(k + 1)


def trace_columns(azimuths, elevations):
    """What the rays of the given directions meet: azimuths (radians) of evenly spaced columns, elevations (degrees)
    in ascending order. Returns the colour of the ranges per column and elevation, and whether the ray meets them
    at all (where it does not, the sky shows)."""
    d = ray_distances()
    # One column more on either side, for the slope across the columns.
    step = azimuths[1] - azimuths[0]
    az = np.concatenate([[azimuths[0] - step], azimuths, [azimuths[-1] + step]])
    ca, sa = np.cos(az)[:, None], np.sin(az)[:, None]
    x, y = ca * d, sa * d
    h = far_height(x, y)
    dh_dd = np.gradient(h, d, axis=1)
    dh_da = np.gradient(h, axis=0) / step / d
    h, x, y, dh_dd, dh_da = h[1:-1], x[1:-1], y[1:-1], dh_dd[1:-1], dh_da[1:-1]
    ca, sa = ca[1:-1], sa[1:-1]
    gx = dh_dd * ca - dh_da * sa
    gy = dh_dd * sa + dh_da * ca
    n = np.stack([-gx, -gy, np.ones_like(h)], -1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    dist = np.sqrt(d[None, :] ** 2 + (h - EYE) ** 2)
    col = far_colour(x, y, h, n, dist)
    angle = np.degrees(np.arctan2(h - EYE, d[None, :]))
    seen = np.maximum.accumulate(angle, axis=1)
    out = np.zeros((len(azimuths), len(elevations), 3))
    hit = np.zeros((len(azimuths), len(elevations)), bool)
    for c in range(len(azimuths)):
        k = np.searchsorted(seen[c], elevations, side="left")
        inside = k < len(d)
        k = np.minimum(k, len(d) - 1)
        prev = np.maximum(k - 1, 0)
        # The ray crosses the profile between the sample before and the one it meets.
        span = angle[c, k] - angle[c, prev]
        t = np.where(span > 1e-9, np.clip((elevations - angle[c, prev]) / np.maximum(span, 1e-9), 0, 1), 1.0)
        out[c] = col[c, prev] * (1 - t[:, None]) + col[c, k] * t[:, None]
        hit[c] = inside
    return out, hit


def paint_quarter(q, sub_cols=2, sub_rows=4):
    """One quarter of the horizon band, (BAND_H, BAND_W, 3), top row first."""
    cols = band_columns()[q]
    rows = band_rows()
    da = cols[1] - cols[0]
    de = rows[0] - rows[1]
    az_grid, el_grid = np.meshgrid(cols, rows)
    img = sky_with_clouds(az_grid, el_grid)
    # Only rows the ranges can reach are traced: their summits stay below 16 degrees.
    traced = np.flatnonzero(rows <= 20.0)
    r0 = traced[0]
    offs_c = (np.arange(sub_cols) + 0.5) / sub_cols - 0.5
    offs_r = (np.arange(sub_rows) + 0.5) / sub_rows - 0.5
    sub_el = (rows[traced][:, None] - offs_r[None, :] * de).reshape(-1)
    order = np.argsort(sub_el)
    inv = np.empty_like(order)
    inv[order] = np.arange(len(order))
    acc = np.zeros((len(traced), BAND_W, 3))
    chunk = 512
    for c0 in range(0, BAND_W, chunk):
        c1 = min(BAND_W, c0 + chunk)
        for oc in offs_c:
            az = cols[c0:c1] + oc * da
            colour, hit = trace_columns(az, sub_el[order])
            colour, hit = colour[:, inv], hit[:, inv]
            colour = colour.reshape(c1 - c0, len(traced), sub_rows, 3)
            hit = hit.reshape(c1 - c0, len(traced), sub_rows)
            sky = img[r0:, c0:c1].transpose(1, 0, 2)[:, :, None, :]
            mixed = np.where(hit[..., None], colour, sky).mean(axis=2)
            acc[:, c0:c1] += mixed.transpose(1, 0, 2)
    img[r0:] = acc / sub_cols
    return np.clip(img, 0, 1)


def paint_cap():
    """The sky above the band, (CAP_H, ATLAS_W, 3): from the zenith down to the band's top row."""
    el = 90.0 - np.arange(CAP_H) / (CAP_H - 1) * (90.0 - BAND_HI)
    return np.repeat(np.clip(sky_colour(el), 0, 1)[:, None, :], ATLAS_W, axis=1)


def paint_atlas(log=lambda msg: None):
    """The sky box's one texture: the four quarters of the band, two by two, and the strip above them."""
    img = np.zeros((ATLAS_H, ATLAS_W, 3))
    for q in range(QUARTERS):
        x0, y0 = (q % 2) * BAND_W, (q // 2) * BAND_H
        img[y0:y0 + BAND_H, x0:x0 + BAND_W] = paint_quarter(q)
        log("sky box quarter %d" % (q + 1))
    img[2 * BAND_H:] = paint_cap()
    return img
