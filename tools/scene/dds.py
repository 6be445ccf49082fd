"""DDS writer with a small block compressor (DXT1, DXT5) and uncompressed A8R8G8B8, cube maps included."""
import struct

import numpy as np

DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_PITCH = 0x1, 0x2, 0x4, 0x8
DDSD_PIXELFORMAT, DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE = 0x1000, 0x20000, 0x80000
DDPF_ALPHAPIXELS, DDPF_FOURCC, DDPF_RGB = 0x1, 0x4, 0x40
DDSCAPS_COMPLEX, DDSCAPS_TEXTURE, DDSCAPS_MIPMAP = 0x8, 0x1000, 0x400000
DDSCAPS2_CUBEMAP_ALL = 0x200 | 0xFC00


def _keep_coverage(level, coverage, ref):
    """Scales a level's alpha so that as many texels pass the alpha test as in the top level."""
    a = level[..., 3]
    lo, hi = 0.5, 8.0
    for _ in range(14):
        mid = 0.5 * (lo + hi)
        if (np.clip(a * mid, 0, 1) > ref).mean() < coverage:
            lo = mid
        else:
            hi = mid
    level = level.copy()
    level[..., 3] = np.clip(a * hi, 0, 1)
    return level


def mip_chain(img, levels=None, alpha_ref=None):
    """Box-filtered levels of a float image (H, W, C) down to 1x1 or to the given count.

    With an alpha reference, smaller levels keep the alpha-tested coverage of the top level, so that
    distant foliage does not thin out."""
    out = [img]
    coverage = (img[..., 3] > alpha_ref).mean() if alpha_ref is not None else None
    while (levels is None or len(out) < levels) and (img.shape[0] > 1 or img.shape[1] > 1):
        h, w = img.shape[:2]
        if h > 1:
            img = 0.5 * (img[0::2] + img[1::2])
        if w > 1:
            img = 0.5 * (img[:, 0::2] + img[:, 1::2])
        out.append(_keep_coverage(img, coverage, alpha_ref) if coverage is not None else img)
    return out


def _blocks(img):
    """(H, W, C) -> (H/4 * W/4, 16, C); levels below 4 pixels are padded by repetition."""
    h, w, c = img.shape
    ph, pw = max(h, 4), max(w, 4)
    if (ph, pw) != (h, w):
        img = np.pad(img, ((0, ph - h), (0, pw - w), (0, 0)), mode="edge")
    b = img.reshape(ph // 4, 4, pw // 4, 4, c).transpose(0, 2, 1, 3, 4)
    return b.reshape(-1, 16, c)


def _to565(c):
    c = np.clip(np.rint(c * [31.0, 63.0, 31.0]), 0, [31, 63, 31]).astype(np.uint32)
    return (c[..., 0] << 11) | (c[..., 1] << 5) | c[..., 2]


def _from565(v):
    r = ((v >> 11) & 31).astype(np.float32) / 31.0
    g = ((v >> 5) & 63).astype(np.float32) / 63.0
    b = (v & 31).astype(np.float32) / 31.0
    return np.stack([r, g, b], axis=-1)


def _single_colour_ends(mean):
    """End points, channel by channel, whose interpolant two thirds of the way from the second to the first comes
    nearest the block's mean: a nearly flat block then lands within a third of a 5:6:5 step of its colour."""
    ends = []
    for ch, levels in ((0, 31), (1, 63), (2, 31)):
        t = mean[:, ch] * levels
        low = np.floor(t)
        best = None
        for da in (-1, 0, 1, 2):
            for db in (-1, 0, 1, 2):
                a = np.clip(low + da, 0, levels)
                b = np.clip(low + db, 0, levels)
                err = np.abs((2 * a + b) / 3.0 - t)
                if best is None:
                    best = [err, a, b]
                else:
                    m = err < best[0] - 1e-9
                    best = [np.where(m, err, best[0]), np.where(m, a, best[1]), np.where(m, b, best[2])]
        ends.append((best[1].astype(np.uint32), best[2].astype(np.uint32)))
    c0 = (ends[0][0] << 11) | (ends[1][0] << 5) | ends[2][0]
    c1 = (ends[0][1] << 11) | (ends[1][1] << 5) | ends[2][1]
    return c0, c1


def _color_blocks(rgb, gradients=False):
    """DXT1 colour half for blocks (N, 16, 3) in 0..1: returns (N, 8) bytes, always four-colour mode. With
    gradients, blocks that are flat to within a 5:6:5 step take their mean's best pair of end points (see
    `_single_colour_ends`), so that wide, gentle gradients do not fall into bands a whole step apart."""
    n = rgb.shape[0]
    mean = rgb.mean(axis=1, keepdims=True)
    d = rgb - mean
    cov = np.einsum("nki,nkj->nij", d, d)
    axis = np.ones((n, 3), np.float32) / np.sqrt(3.0)
    for _ in range(4):
        axis = np.einsum("nij,nj->ni", cov, axis)
        axis /= np.maximum(np.linalg.norm(axis, axis=1, keepdims=True), 1e-12)
    proj = np.einsum("nki,ni->nk", d, axis)
    lo = mean[:, 0] + axis * proj.min(axis=1, keepdims=True)
    hi = mean[:, 0] + axis * proj.max(axis=1, keepdims=True)
    c0 = _to565(np.clip(hi, 0, 1))
    c1 = _to565(np.clip(lo, 0, 1))
    flat = np.zeros(n, bool)
    if gradients:
        flat = ((rgb.max(axis=1) - rgb.min(axis=1)) * [31.0, 63.0, 31.0] < 1.0).all(axis=1)
        s0, s1 = _single_colour_ends(np.clip(mean[:, 0], 0, 1))
        c0, c1 = np.where(flat, s0, c0), np.where(flat, s1, c1)
    swap = c0 < c1
    c0, c1 = np.where(swap, c1, c0), np.where(swap, c0, c1)
    # Equal end points would select the three-colour mode; nudge one of them.
    eq = c0 == c1
    c0 = np.where(eq & (c0 < 0xFFFF), c0 + 1, c0)
    c1 = np.where(eq & (c0 == 0xFFFF) & (c1 == 0xFFFF), 0xFFFE, c1)
    p0, p1 = _from565(c0), _from565(c1)
    pal = np.stack([p0, p1, (2 * p0 + p1) / 3, (p0 + 2 * p1) / 3], axis=1)  # (N, 4, 3)
    dist = ((rgb[:, :, None, :] - pal[:, None, :, :]) ** 2).sum(axis=3)
    idx = dist.argmin(axis=2).astype(np.uint32)
    # A flat block reads the one entry nearest its mean everywhere.
    pick = ((mean - pal) ** 2).sum(axis=2).argmin(axis=1).astype(np.uint32)
    idx = np.where(flat[:, None], pick[:, None], idx)
    bits = np.zeros(n, np.uint32)
    for k in range(16):
        bits |= idx[:, k] << (2 * k)
    out = np.zeros((n, 8), np.uint8)
    out[:, 0] = c0 & 255
    out[:, 1] = c0 >> 8
    out[:, 2] = c1 & 255
    out[:, 3] = c1 >> 8
    for k in range(4):
        out[:, 4 + k] = (bits >> (8 * k)) & 255
    return out


def _alpha_blocks(a):
    """DXT5 alpha half for blocks (N, 16) in 0..1: (N, 8) bytes, eight-value mode."""
    n = a.shape[0]
    a0 = np.clip(np.rint(a.max(axis=1) * 255), 0, 255).astype(np.int32)
    a1 = np.clip(np.rint(a.min(axis=1) * 255), 0, 255).astype(np.int32)
    eq = a0 == a1
    a0 = np.where(eq & (a0 < 255), a0 + 1, a0)
    a1 = np.where(eq & (a0 == 255) & (a1 == 255), 254, a1)
    f0, f1 = a0[:, None].astype(np.float32), a1[:, None].astype(np.float32)
    pal = np.concatenate([f0, f1] + [((7 - i) * f0 + i * f1) / 7 for i in range(1, 7)], axis=1)
    idx = np.abs(a[:, :, None] * 255 - pal[:, None, :]).argmin(axis=2).astype(np.uint64)
    bits = np.zeros(n, np.uint64)
    for k in range(16):
        bits |= idx[:, k] << np.uint64(3 * k)
    out = np.zeros((n, 8), np.uint8)
    out[:, 0] = a0
    out[:, 1] = a1
    for k in range(6):
        out[:, 2 + k] = ((bits >> np.uint64(8 * k)) & np.uint64(255)).astype(np.uint8)
    return out


def encode_level(img, fmt, gradients=False):
    """One level (H, W, 3 or 4) floats 0..1 into bytes of format 'DXT1', 'DXT5' or 'ARGB'."""
    img = np.clip(img.astype(np.float32), 0.0, 1.0)
    if fmt == "ARGB":
        if img.shape[2] == 3:
            img = np.concatenate([img, np.ones(img.shape[:2] + (1,), np.float32)], axis=2)
        px = np.rint(img * 255).astype(np.uint8)
        return px[..., [2, 1, 0, 3]].tobytes()  # B, G, R, A in memory
    blocks = _blocks(img)
    col = _color_blocks(blocks[:, :, :3], gradients)
    if fmt == "DXT1":
        return col.tobytes()
    alpha = blocks[:, :, 3] if img.shape[2] == 4 else np.ones(blocks.shape[:2], np.float32)
    return np.concatenate([_alpha_blocks(alpha), col], axis=1).tobytes()


def _header(width, height, levels, fmt, cube=False):
    flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT
    if fmt == "ARGB":
        flags |= DDSD_PITCH
        pitch = width * 4
        pf = struct.pack("<8I", 32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF,
                         0xFF000000)
    else:
        flags |= DDSD_LINEARSIZE
        pitch = max(1, (width + 3) // 4) * max(1, (height + 3) // 4) * (8 if fmt == "DXT1" else 16)
        pf = struct.pack("<2I4s5I", 32, DDPF_FOURCC, fmt.encode(), 0, 0, 0, 0, 0)
    caps1 = DDSCAPS_TEXTURE
    if levels > 1:
        flags |= DDSD_MIPMAPCOUNT
        caps1 |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX
    caps2 = 0
    if cube:
        caps1 |= DDSCAPS_COMPLEX
        caps2 = DDSCAPS2_CUBEMAP_ALL
    head = struct.pack("<7I", 124, flags, height, width, pitch, 0, levels) + b"\0" * 44 + pf
    head += struct.pack("<5I", caps1, caps2, 0, 0, 0)
    return b"DDS " + head


def write_texture(img, fmt, levels=None, alpha_ref=None, gradients=False):
    """A 2D texture with a mip chain (levels=None: full chain) as DDS bytes."""
    chain = mip_chain(img.astype(np.float32), levels, alpha_ref)
    h, w = img.shape[:2]
    return _header(w, h, len(chain), fmt) + b"".join(encode_level(lv, fmt, gradients) for lv in chain)


def write_cube(faces, fmt, levels=None):
    """Six faces (+X, -X, +Y, -Y, +Z, -Z), each (S, S, C), as one DDS cube map."""
    chains = [mip_chain(f.astype(np.float32), levels) for f in faces]
    s = faces[0].shape[0]
    data = b"".join(encode_level(lv, fmt) for chain in chains for lv in chain)
    return _header(s, s, len(chains[0]), fmt, cube=True) + data


def decode_dxt1_colors(data, width, height):
    """Top level of a DXT1 texture back to RGB floats, for previews."""
    n = (width // 4) * (height // 4)
    raw = np.frombuffer(data, np.uint8, n * 8).reshape(n, 8).astype(np.uint32)
    c0 = raw[:, 0] | (raw[:, 1] << 8)
    c1 = raw[:, 2] | (raw[:, 3] << 8)
    bits = raw[:, 4] | (raw[:, 5] << 8) | (raw[:, 6] << 16) | (raw[:, 7] << 24)
    p0, p1 = _from565(c0), _from565(c1)
    pal = np.stack([p0, p1, (2 * p0 + p1) / 3, (p0 + 2 * p1) / 3], axis=1)
    idx = np.stack([(bits >> (2 * k)) & 3 for k in range(16)], axis=1)
    px = np.take_along_axis(pal, idx[:, :, None].astype(np.int64), axis=1)
    px = px.reshape(height // 4, width // 4, 4, 4, 3).transpose(0, 2, 1, 3, 4)
    return px.reshape(height, width, 3)
