#!/usr/bin/env python3
"""Builds the valley and sky-box scene packages, the environment and river bump maps and the grass height maps.

Usage: scenegen.py --proto-dir DIR --out DIR
DIR of --proto-dir holds Scene_pb2.py generated from the schema. Everything is deterministic.
"""
import argparse
import math
import os
import struct
import sys
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import backdrop  # noqa: E402
import dds  # noqa: E402
import paint  # noqa: E402
import terrain as T  # noqa: E402

FVF_TEX1 = 0x112
FVF_TEX2 = 0x212
IDENTITY = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
CLAMP_UV = (2 << 2) | (2 << 4)  # 40
CLAMP_V = 2 << 4
PARENT = "Scene Root"
# Everything of the valley scene stays this close to its centre, so that no tour position's far plane (30000 units)
# cuts into it.
SKY_RADIUS = 22000.0


def translation(x, y, z):
    m = list(IDENTITY)
    m[12:15] = [float(x), float(y), float(z)]
    return m


class Builder:
    """Collects textures, materials and objects of one package and counts what goes in."""

    def __init__(self, pb):
        self.pb = pb
        self.scene = pb.Scene()
        self.textures = {}
        self.stats = {"texture_bytes": 0, "mesh_bytes": 0, "triangles": 0, "vertices": 0, "meshes": 0}
        self.kind_bytes = {}

    def texture(self, name, img, fmt, levels=None, kind="texture", alpha_ref=None, gradients=False):
        if name not in self.textures:
            data = dds.write_texture(img, fmt, levels, alpha_ref, gradients)
            t = self.scene.textureImage.add()
            t.name = name
            t.data = data
            self.textures[name] = img.shape[:2]
            self.stats["texture_bytes"] += len(data)
            self.kind_bytes[kind] = self.kind_bytes.get(kind, 0) + len(data)
        return name

    def material(self, name, maps, alpha_ref=None, two_sided=True):
        m = self.scene.material.add()
        m.name = name
        for col, val in ((m.diffuse, 1.0), (m.ambient, 1.0), (m.specular, 0.0), (m.emissive, 0.0)):
            col.r = col.g = col.b = val
            col.a = 1.0
        m.power = 0.0
        m.twoSided = two_sided
        if alpha_ref is not None:
            m.alphaRef = alpha_ref
        for type_name, tex, channel, address in maps:
            tm = m.textureMap.add()
            tm.typeName = type_name
            tm.addressModes = address
            tm.texCoordChannel = channel
            h, w = self.textures[tex]
            tm.width, tm.height = w, h
            tm.texture.append(tex)
        return name

    def mesh(self, material, pos, nrm, uv0, uv1=None, tris=None):
        pos = np.asarray(pos, np.float32)
        n = len(pos)
        assert 0 < n <= 65535, n
        cols = [pos, np.asarray(nrm, np.float32), np.asarray(uv0, np.float32)]
        if uv1 is not None:
            cols.append(np.asarray(uv1, np.float32))
        verts = np.concatenate(cols, axis=1)
        idx = np.asarray(tris, np.uint16).reshape(-1)
        assert idx.max() < n
        m = self.pb.Mesh()
        m.materialName = material
        m.vertexFormat = FVF_TEX2 if uv1 is not None else FVF_TEX1
        m.numVertices = n
        m.vertices = verts.tobytes()
        m.numIndices = len(idx)
        m.indices = idx.tobytes()
        self.stats["mesh_bytes"] += len(m.vertices) + len(m.indices)
        self.stats["triangles"] += len(idx) // 3
        self.stats["vertices"] += n
        self.stats["meshes"] += 1
        return m

    def _props(self, props, name, matrix, frames=None, anim_end=None):
        props.name = name
        props.parentName = PARENT
        if frames is None:
            frames = [(0, matrix)]
        if anim_end is not None:
            props.animTimeStart = 0
            props.animTimeEnd = anim_end
        for t, mtx in frames:
            f = props.matrixFrame.add()
            f.time = t
            f.matrix.values.extend([float(v) for v in mtx])

    def geom(self, name, meshes, matrix=IDENTITY, frames=None, anim_end=None):
        g = self.scene.geomObject.add()
        self._props(g.object, name, matrix, frames, anim_end)
        if meshes:
            mf = g.meshFrame.add()
            mf.time = 0
            for m in meshes:
                mf.mesh.add().CopyFrom(m)
        return g

    def camera(self, name, matrix, near=30.0, far=30000.0, fov_y=math.radians(45.0), aspect=4.0 / 3.0):
        c = self.scene.camera.add()
        self._props(c.object, name, matrix)
        yscale = 1.0 / math.tan(fov_y / 2)
        p = [0.0] * 16
        p[0] = yscale / aspect
        p[5] = yscale
        p[10] = far / (far - near)
        p[11] = 1.0
        p[14] = -near * far / (far - near)
        c.projectionMatrix.values.extend(p)

    def light(self, name, pos):
        li = self.scene.light.add()
        self._props(li.object, name, translation(*pos))
        li.type = self.pb.Light.POINT
        for col in (li.diffuse, li.specular, li.ambient):
            col.r = col.g = col.b = 0.3
            col.a = 1.0
        li.range = 800.0
        li.attenConst = 0.01
        li.attenLinear = 0.00005
        li.attenQuad = 0.0000125

    def environment(self):
        amb = self.scene.environment.ambient
        amb.r = amb.g = amb.b = amb.a = 1.0


def grid_mesh_arrays(xs, ys, hgt, nrm):
    """Vertices and triangles of a regular grid (rows along y)."""
    X, Y = np.meshgrid(xs, ys)
    pos = np.stack([X, Y, hgt], -1).reshape(-1, 3)
    rows, cols = hgt.shape
    i = np.arange((rows - 1) * (cols - 1))
    r, c = divmod(i, cols - 1)
    a = r * cols + c
    tris = np.stack([a, a + 1, a + cols + 1, a, a + cols + 1, a + cols], 1).reshape(-1, 3)
    return pos, nrm.reshape(-1, 3), tris


def lightmap_values(alb, shade):
    """Colour light map, meant to be multiplied twice over the 0.8 detail texture."""
    return np.clip(alb * shade[..., None] / 1.6, 0.0, 1.0)


def cell_centres(a):
    return 0.25 * (a[:-1, :-1] + a[1:, :-1] + a[:-1, 1:] + a[1:, 1:])


def image_rows_north_up(a):
    """Grid rows run along +y; pictures and light maps have their first row at the north edge."""
    return a[::-1]


def build_ground(b, log):
    t0 = time.time()
    xs = T.grid(-T.INNER, T.INNER, T.FINE)
    X, Y = np.meshgrid(xs, xs)
    H = T.height(X, Y)
    N = T.normals(H, T.FINE)
    forest = T.forest_density(X, Y, H, N)
    log("fine heights %.1fs" % (time.time() - t0))
    # Trees throw a soft shadow on the forest floor.
    tree_shadow = 1.0 - 0.55 * T.box_blur(forest, 3)
    shade, _ = T.shading(H, T.FINE, tree_shadow)
    alb = T.albedo(X, Y, H, N, forest)
    lm = image_rows_north_up(cell_centres(lightmap_values(alb, shade)))  # 2048 x 2048, north up
    # The valley's own light maps carry twice that detail: the ground colour (road, banks, meadow) is
    # drawn again at half the spacing over the lighting and heights of the coarser grid.
    lm_fine = image_rows_north_up(fine_lightmap(cell_centres(H), cell_centres(N), cell_centres(forest),
                                                cell_centres(shade)))
    log("fine light %.1fs" % (time.time() - t0))

    xc = T.grid(-T.OUTER, T.OUTER, T.COARSE)
    XC, YC = np.meshgrid(xc, xc)
    HC = T.height(XC, YC)
    NC = T.normals(HC, T.COARSE)
    # The same forest cover as the valley's, so that both light maps agree where the meshes meet.
    forest_c = T.forest_density(XC, YC, HC, NC)
    shade_c, _ = T.shading(HC, T.COARSE, 1.0 - 0.55 * forest_c)
    lm_c = image_rows_north_up(cell_centres(lightmap_values(T.albedo(XC, YC, HC, NC, forest_c), shade_c)))
    log("coarse light %.1fs" % (time.time() - t0))

    detail = b.texture("GroundDetail.dds", paint.detail(), "DXT1")
    # Valley floor: four quarters of 8000 x 8000, each 4 x 4 tiles of 32 x 32 cells.
    step = int(round(T.GRID_STEP / T.FINE))
    ratio = int(round(T.RING_STEP / T.GRID_STEP))
    vx = xs[::step]
    Hv = H[::step, ::step].copy()
    Nv = N[::step, ::step]
    # Border vertices follow the coarse ring edges exactly, so the two meshes meet without cracks.
    for edge in (0, -1):
        for line in (Hv[edge, :], Hv[:, edge]):
            coarse = line[::ratio]
            line[:] = np.interp(np.arange(len(line)), np.arange(0, len(line), ratio), coarse)
    quarters = [("Ground01", 0, 1), ("Ground02", 1, 1), ("Ground03", 0, 0), ("Ground04", 1, 0)]  # NW NE SW SE
    n = len(vx) - 1
    half = n // 2
    lm_half = lm_fine.shape[0] // 2
    for name, qx, qy in quarters:
        img = lm_fine[(1 - qy) * lm_half:(2 - qy) * lm_half, qx * lm_half:(qx + 1) * lm_half]
        lmname = b.texture(name + "_Light.dds", img, "DXT1", kind="light maps")
        mat = b.material(name + "_Mat", [("Diffuse", detail, 0, 0), ("Light", lmname, 1, CLAMP_UV)])
        x0, y0 = -T.INNER + qx * T.INNER, -T.INNER + qy * T.INNER
        meshes = []
        for ty in range(4):
            for tx in range(4):
                c0, r0 = qx * half + tx * 32, qy * half + ty * 32
                sl = (slice(r0, r0 + 33), slice(c0, c0 + 33))
                pos, nrm, tris = grid_mesh_arrays(vx[c0:c0 + 33], vx[r0:r0 + 33], Hv[sl], Nv[sl])
                uv0 = pos[:, :2] / 250.0 * [1, -1]
                uv1 = np.stack([(pos[:, 0] - x0) / T.INNER, (y0 + T.INNER - pos[:, 1]) / T.INNER], 1)
                meshes.append(b.mesh(mat, pos, nrm, uv0, uv1, tris))
        b.geom(name, meshes)

    # Mountain ring: eight blocks of 16000 x 16000 around the valley, drawn with their own fog, cut to a disc
    # that ends behind the ring's crests.
    sub = int(round(T.RING_STEP / T.COARSE))
    vc = xc[::sub]
    Hr = HC[::sub, ::sub]
    Nr = NC[::sub, ::sub]
    blocks = [(-1, 1), (0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1), (-1, 0)]
    per = int(round(16000.0 / T.RING_STEP))
    cells_c = lm_c.shape[0] // 3
    for k, (bx, by) in enumerate(blocks):
        name = "Mountain%02i" % (k + 1)
        img = lm_c[(1 - by) * cells_c:(2 - by) * cells_c, (bx + 1) * cells_c:(bx + 2) * cells_c]
        lmname = b.texture(name + "_Light.dds", img, "DXT1", kind="light maps")
        mat = b.material(name + "_Mat", [("Diffuse", detail, 0, 0), ("Light", lmname, 1, CLAMP_UV)])
        c0, r0 = (bx + 1) * per, (by + 1) * per
        sl = (slice(r0, r0 + per + 1), slice(c0, c0 + per + 1))
        pos, nrm, tris = grid_mesh_arrays(vc[c0:c0 + per + 1], vc[r0:r0 + per + 1], Hr[sl], Nr[sl])
        bx0, by1 = vc[c0], vc[r0 + per]
        uv0 = pos[:, :2] / 1000.0 * [1, -1]
        uv1 = np.stack([(pos[:, 0] - bx0) / 16000.0, (by1 - pos[:, 1]) / 16000.0], 1)
        pos, nrm, uv0, uv1, tris = inside_rim(pos, nrm, uv0, uv1, tris)
        b.geom(name, [b.mesh(mat, pos, nrm, uv0, uv1, tris)])
    return dict(xs=xs, H=H, N=N, forest=forest, shade=shade, lm=lm, lm_c=lm_c, detail=detail)


def inside_rim(pos, nrm, uv0, uv1, tris):
    """The triangles that reach inside the ring's rim, with only the vertices they use."""
    r = np.hypot(pos[:, 0], pos[:, 1])
    tris = tris[(r[tris] <= T.RING_RIM).any(axis=1)]
    used = np.unique(tris)
    remap = np.full(len(pos), -1, np.int64)
    remap[used] = np.arange(len(used))
    return pos[used], nrm[used], uv0[used], uv1[used], remap[tris]


def upsample2(a):
    """Bilinear doubling of a cell-centred grid along both axes (edges held)."""
    for axis in (0, 1):
        a = np.moveaxis(a, axis, 0)
        prev = np.concatenate([a[:1], a[:-1]])
        nxt = np.concatenate([a[1:], a[-1:]])
        out = np.empty((2 * len(a),) + a.shape[1:], a.dtype)
        out[0::2] = 0.75 * a + 0.25 * prev
        out[1::2] = 0.75 * a + 0.25 * nxt
        a = np.moveaxis(out, 0, axis)
    return a


def fine_lightmap(h, n, forest, shade):
    """Light map values at half the fine spacing, rows along +y, in bands to bound the memory used."""
    size = 2 * h.shape[0]
    step = 2 * T.INNER / size
    xs = -T.INNER + (np.arange(size) + 0.5) * step
    h2, forest2, shade2 = upsample2(h), upsample2(forest), upsample2(shade)
    n2 = upsample2(n)
    n2 /= np.linalg.norm(n2, axis=-1, keepdims=True)
    out = np.empty((size, size, 3), np.float32)
    band = 512
    for r in range(0, size, band):
        X, Y = np.meshgrid(xs, xs[r:r + band])
        rows = slice(r, r + band)
        alb = T.albedo(X, Y, h2[rows], n2[rows], forest2[rows])
        out[rows] = lightmap_values(alb, shade2[rows])
    return out


def tree_quads(pos, height, width, cell, angle, sun, cells=4):
    """Two crossed quads per tree; texture set 0 from the atlas, set 1 into the tree light map."""
    n = len(pos)
    vp, uv0, uv1 = [], [], []
    for k in range(2):
        a = angle + k * math.pi / 2
        d = np.stack([np.cos(a), np.sin(a), np.zeros(n)], 1) * (width / 2)[:, None]
        up = np.zeros((n, 3))
        up[:, 2] = height
        for corner, (side, top) in enumerate([(-1, 0), (1, 0), (1, 1), (-1, 1)]):
            vp.append(pos + side * d + top * up)
            u = (cell + (0.5 + 0.5 * side) * 0.98 + 0.01) / cells
            uv0.append(np.stack([u, np.full(n, 1.0 - top * 0.999)], 1))
            uv1.append(np.stack([sun, np.full(n, 1.0 - top)], 1))
    vp = np.stack(vp, 1).reshape(-1, 3)
    uv0 = np.stack(uv0, 1).reshape(-1, 2)
    uv1 = np.stack(uv1, 1).reshape(-1, 2)
    base = (np.arange(n) * 8)[:, None]
    quad = np.array([0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7])
    tris = (base + quad).reshape(-1, 3)
    nrm = np.tile([0.0, 0.0, 1.0], (len(vp), 1))
    return vp, nrm, uv0, uv1, tris


def near_views(views, px, py, radius=260.0, lane=140.0, reach=900.0):
    """Points that would stand right in front of a tour position: close to its eye or its line of sight."""
    hit = np.zeros(len(px), bool)
    for _, eye, tgt in views:
        if eye[2] - float(T.height(np.array(eye[0]), np.array(eye[1]))) > 300.0:
            continue  # high above the trees
        d = tgt[:2] - eye[:2]
        d = d / max(np.linalg.norm(d), 1e-6)
        rx, ry = px - eye[0], py - eye[1]
        along = np.clip(rx * d[0] + ry * d[1], 0, reach)
        off = np.hypot(rx - along * d[0], ry - along * d[1])
        hit |= (np.hypot(rx, ry) < radius) | (off < lane)
    return hit


def build_trees(b, ground, rng, views):
    atlas = b.texture("Trees.dds", paint.tree_atlas(), "DXT5", kind="foliage", alpha_ref=100 / 255.0)
    shade_tex = b.texture("TreeShade.dds", paint.tree_shade(), "DXT1", kind="light maps")
    mat = b.material("Fir_Mat", [("DiffuseAlpha", atlas, 0, 0), ("Light", shade_tex, 1, CLAMP_UV)], alpha_ref=100)
    xs = ground["xs"]
    # Candidate points on a jittered 70-unit lattice.
    g = np.arange(-T.INNER + 60, T.INNER - 60, 70.0)
    GX, GY = np.meshgrid(g, g)
    px = (GX + rng.uniform(-30, 30, GX.shape)).ravel()
    py = (GY + rng.uniform(-30, 30, GY.shape)).ravel()
    fx = np.clip((px - xs[0]) / T.FINE, 0, len(xs) - 1.001)
    fy = np.clip((py - xs[0]) / T.FINE, 0, len(xs) - 1.001)
    ix, iy = fx.astype(int), fy.astype(int)

    def at(a):
        ax, ay = fx - ix, fy - iy
        return ((a[iy, ix] * (1 - ax) + a[iy, ix + 1] * ax) * (1 - ay)
                + (a[iy + 1, ix] * (1 - ax) + a[iy + 1, ix + 1] * ax) * ay)
    dens = at(ground["forest"])
    hz = at(ground["H"])
    sun = np.clip(at(ground["shade"]) / 1.2, 0.02, 0.98)
    keep = rng.uniform(0, 1, len(px)) < dens * 0.72
    clear = near_views(views, px, py)
    keep &= ~clear
    stats = {}
    forests = np.flatnonzero(keep)
    quarters = {}
    for i in forests:
        key = (int((px[i] + T.INNER) // 4000), int((py[i] + T.INNER) // 4000))
        quarters.setdefault(key, []).append(i)
    count = 0
    for k, key in enumerate(sorted(quarters)):
        idx = np.array(quarters[key])
        hgt = rng.uniform(140, 260, len(idx))
        pos = np.stack([px[idx], py[idx], hz[idx] - 6], 1)
        vp, nrm, uv0, uv1, tris = tree_quads(pos, hgt, hgt * 0.5, rng.randint(0, 2, len(idx)),
                                             rng.uniform(0, math.pi, len(idx)), sun[idx])
        b.geom("Forest%02i" % (k + 1), [b.mesh(mat, vp, nrm, uv0, uv1, tris)])
        count += len(idx)
    stats["forest trees"] = count
    # Solitary firs on the valley floor, broadleaf trees near the meadow and road, willows along the river.
    free = ~keep & (dens < 0.05) & ~clear
    d = np.abs((px - T.river_x(py)) / np.sqrt(1 + T.river_dxdy(py) ** 2))
    rd = np.abs((px - T.road_x(py)) / np.sqrt(1 + T.river_dxdy(py) ** 2))
    x0, y0, x1, y1 = T.meadow_rect()
    in_meadow = (px > x0 - 60) & (px < x1 + 60) & (py > y0 - 60) & (py < y1 + 60)
    floor_ok = free & (hz - T.floor_height(py) < 600) & (rd > 120) & ~in_meadow
    groups = [
        ("Fir01", floor_ok & (d > 500) & (rng.uniform(0, 1, len(px)) < 0.035), (0, 2), (120, 220)),
        ("Trees01", floor_ok & (d > 450) & (rng.uniform(0, 1, len(px)) < 0.03), (2, 4), (90, 150)),
        ("River_trees01", free & (d > 190) & (d < 420) & (rd > 100) & ~in_meadow
         & (rng.uniform(0, 1, len(px)) < 0.30), (2, 4), (80, 140)),
    ]
    for name, sel, cells, hr in groups:
        idx = np.flatnonzero(sel)
        hgt = rng.uniform(hr[0], hr[1], len(idx))
        pos = np.stack([px[idx], py[idx], hz[idx] - 4], 1)
        w = hgt * (0.5 if cells[0] == 0 else 0.7)
        vp, nrm, uv0, uv1, tris = tree_quads(pos, hgt, w, rng.randint(cells[0], cells[1], len(idx)),
                                             rng.uniform(0, math.pi, len(idx)), sun[idx])
        b.geom(name, [b.mesh(mat, vp, nrm, uv0, uv1, tris)])
        stats[name] = len(idx)
    stats["tree positions"] = (px[keep], py[keep])
    return stats


def build_river(b):
    wc = b.texture("WaterColour.dds", paint.water_colour(), "DXT1", kind="water")
    wa = b.texture("WaterAlpha.dds", paint.water_alpha(), "DXT1", kind="water")
    wb = b.texture("WaterBump.dds", paint.water_bump(64), "ARGB", kind="water")
    src = b.material("RiverSource_Mat", [("Diffuse", wc, 0, 0)])
    water = b.material("River_Mat", [("Diffuse", wc, 0, 0), ("Alpha", wa, 0, CLAMP_UV), ("Bump", wb, 1, 0)])
    # River01: the source of the water colour, never drawn.
    q = np.array([[0, 0, 0], [100, 0, 0], [100, 100, 0], [0, 100, 0]], np.float32) + [0, 0, -500]
    b.geom("River01", [b.mesh(src, q, [[0, 0, 1]] * 4, [[0, 0], [1, 0], [1, 1], [0, 1]],
                              tris=[[0, 1, 2], [0, 2, 3]])])
    # River02: a ribbon over the river bed; v runs with the flow, from north to south.
    ys = np.arange(T.INNER, -T.INNER - 1, -40.0)
    cx = T.river_x(ys)
    t = np.stack([T.river_dxdy(ys), np.ones_like(ys)], 1)
    t /= np.linalg.norm(t, axis=1, keepdims=True)
    nrm2 = np.stack([t[:, 1], -t[:, 0]], 1)
    across = np.linspace(-1, 1, 5)
    width = T.RIVER_HALF * 1.5
    seg = np.concatenate([[0], np.cumsum(np.hypot(np.diff(cx), np.diff(ys)))])
    pos, uv0, uv1 = [], [], []
    for k, a in enumerate(across):
        p = np.stack([cx + nrm2[:, 0] * a * width, ys + nrm2[:, 1] * a * width, T.water_height(ys)], 1)
        pos.append(p)
        u = np.full(len(ys), (a + 1) / 2)
        uv0.append(np.stack([u, seg / 400.0], 1))
        uv1.append(np.stack([u, seg / 800.0], 1))
    pos = np.stack(pos, 1).reshape(-1, 3)
    uv0 = np.stack(uv0, 1).reshape(-1, 2)
    uv1 = np.stack(uv1, 1).reshape(-1, 2)
    m = len(across)
    tris = []
    for r in range(len(ys) - 1):
        for c in range(m - 1):
            a = r * m + c
            tris += [[a, a + 1, a + m + 1], [a, a + m + 1, a + m]]
    b.geom("River02", [b.mesh(water, pos, np.tile([0, 0, 1.0], (len(pos), 1)), uv0, uv1, tris)])
    # The light over the water: high up towards the sun, as the water effect takes it for its highlights.
    b.light("Omni01", (9000.0, 0.0, 9000.0))


def build_grass(b, ground, rng, out_dir):
    x0, y0, x1, y1 = T.meadow_rect()
    xs = np.linspace(x0, x1, 57)
    ys = np.linspace(y0, y1, 41)
    X, Y = np.meshgrid(xs, ys)
    H = T.height(X, Y) + 1.0
    N = T.normals(H, xs[1] - xs[0])
    pos, nrm, tris = grid_mesh_arrays(xs, ys, H, N)
    uv1 = np.stack([(pos[:, 0] - x0) / (x1 - x0), (y1 - pos[:, 1]) / (y1 - y0)], 1)
    # The surface's light map covers exactly its extent, as the grass programs project it.
    u = (np.arange(256) + 0.5) / 256
    LX, LY = np.meshgrid(x0 + u * (x1 - x0), y1 - u * (y1 - y0))
    lm = ground["lm"]
    fx = (LX + T.INNER) / (2 * T.INNER) * lm.shape[1] - 0.5
    fy = (T.INNER - LY) / (2 * T.INNER) * lm.shape[0] - 0.5
    crop = lm[np.clip(fy.astype(int), 0, lm.shape[0] - 1), np.clip(fx.astype(int), 0, lm.shape[1] - 1)]
    lmname = b.texture("Grass_Surface01_Light.dds", crop, "DXT1", kind="light maps")
    mat = b.material("Grass_Surface01_Mat", [("Diffuse", ground["detail"], 0, 0), ("Light", lmname, 1, CLAMP_UV)])
    b.geom("Grass_Surface01", [b.mesh(mat, pos, nrm, pos[:, :2] / 250.0, uv1, tris)])
    write_surface_cache(os.path.join(out_dir, "Grass_Surface01.bin"), pos.astype(np.float32), len(xs), 30, 30)

    atlas = b.texture("GrassSamples.dds", paint.grass_atlas(), "DXT5", kind="foliage", alpha_ref=90 / 255.0)
    sizes = [(14, 9), (13, 8), (12, 10), (12, 9), (12, 9), (11, 10), (15, 11), (12, 9), (16, 11)]
    for i, (w, h) in enumerate(sizes):
        r, c = divmod(i, 3)
        u0, u1 = (c * 340 + 4) / 1024, (c * 340 + 320) / 1024
        v0, v1 = (r * 340 + 4) / 1024, (r * 340 + 321) / 1024
        mat = b.material("Grass_Sample%02i_Mat" % (i + 1), [("DiffuseAlpha", atlas, 0, 0)], alpha_ref=90)
        vp, uv = [], []
        for k in range(3):
            a = k * math.pi / 3
            dx, dy = math.cos(a) * w / 2, math.sin(a) * w / 2
            for sx, top in ((-1, 0), (1, 0), (1, 1), (-1, 1)):
                vp.append([sx * dx, sx * dy, top * h])
                uv.append([u0 if sx < 0 else u1, v0 if top else v1])  # the blade root sits at v = 1 of the cell
        tris = [[4 * k, 4 * k + 1, 4 * k + 2] for k in range(3)] + [[4 * k, 4 * k + 2, 4 * k + 3] for k in range(3)]
        b.geom("Grass_Sample%02i" % (i + 1), [b.mesh(mat, vp, [[0, 0, 1]] * 12, uv, tris=tris)],
               matrix=translation(x0 - 300 - 40 * i, y0 - 300, 0))
    # Grey height maps over the surface: row 0 at the north edge, as the grass generator reads them. Towards the
    # surface's border the grass thins out and shrinks over a wide band with a ragged inner line, so that the meadow
    # fades into the bare ground around it instead of ending along the surface's straight edges. The border itself
    # stays black.
    hu, hv = np.meshgrid((np.arange(256) + 0.5) / 256, (np.arange(256) + 0.5) / 256)
    wx, wy = x0 + hu * (x1 - x0), y1 - hv * (y1 - y0)
    border = np.minimum(np.minimum(hu, 1 - hu) * (x1 - x0), np.minimum(hv, 1 - hv) * (y1 - y0))
    edge = T.smoothstep(5.0, 150.0, border - T.fbm(wx, wy, 150.0, 3, 790) * 40.0)
    # Near the border the grass grows in tufts that part towards it: the placement thins out, not only the blades'
    # size. The tufts' noise is spread evenly over 0..1, so that the share of ground that grows grass follows the
    # edge ramp.
    tufts = T.fbm(wx, wy, 40.0, 3, 797)
    tufts = tufts.ravel().argsort().argsort().reshape(tufts.shape) / tufts.size
    thin = T.smoothstep(-0.08, 0.08, edge * 1.16 - tufts)
    names = []
    for i in range(9):
        n = T.fbm(wx, wy, 260.0 + 40 * i, 4, 800 + i)
        if i in (0, 1, 6, 8):
            g = T.smoothstep(0.25, 0.55, n) * 0.75 + 0.25
        else:
            g = T.smoothstep(0.55, 0.75, n)
        g = np.clip(g * edge * thin, 0, 1)
        name = "Grass_Surface01_%02i.jpg" % (i + 1)
        Image.fromarray(np.rint(g * 255).astype(np.uint8), "L").save(os.path.join(out_dir, name), quality=90)
        names.append(name)
    return (x0, y0, x1, y1), names


def write_surface_cache(path, pos, cols, cells_x, cells_y):
    """The grass surface net as the player would cast it onto the surface mesh, with the mesh's hash."""
    bits = pos.view(np.uint32)
    h = [0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC]
    for k in range(3):
        h[k] ^= int(np.bitwise_xor.reduce(bits[:, k]))
    lo, hi = pos.min(0), pos.max(0)
    width, depth = np.float32(hi[0] - lo[0]), np.float32(hi[1] - lo[1])
    csx, csy = np.float32(width / cells_x), np.float32(depth / cells_y)
    gx = pos[:cols, 0].astype(np.float64)
    gy = pos[::cols, 1].astype(np.float64)
    zs = pos[:, 2].astype(np.float64).reshape(len(gy), cols)
    records = []
    for c in range(cells_x + 1):
        for r in range(cells_y + 1):
            x = float(np.float32(lo[0] + c * csx))
            y = float(np.float32(lo[1] + r * csy))
            i = min(max(int(np.searchsorted(gx, x, side="right")) - 1, 0), cols - 2)
            j = min(max(int(np.searchsorted(gy, y, side="right")) - 1, 0), len(gy) - 2)
            fx = (x - gx[i]) / (gx[i + 1] - gx[i])
            fy = (y - gy[j]) / (gy[j + 1] - gy[j])
            z00, z10, z01, z11 = zs[j, i], zs[j, i + 1], zs[j + 1, i], zs[j + 1, i + 1]
            # The cells are split along the diagonal from their low corner to their high corner.
            z = z00 + (z10 - z00) * fx + (z11 - z10) * fy if fx >= fy else z00 + (z11 - z01) * fx + (z01 - z00) * fy
            records.append(struct.pack("<2i3f", r, c, x, y, z))
    head = struct.pack("<5I", 0, 1, *h) + struct.pack("<6f2i", width, depth, csx, csy, lo[0], lo[1], cells_x, cells_y)
    with open(path, "wb") as f:
        f.write(head + b"".join(records))


def dome(radius, rings, segs, elev_lo, elev_hi, center=(0, 0, 0), flat=None):
    pos, uv = [], []
    for r in range(rings + 1):
        t = r / rings
        e = elev_hi + (elev_lo - elev_hi) * t
        for s in range(segs + 1):
            a = 2 * math.pi * s / segs
            if flat is None:
                p = (radius * math.cos(e) * math.cos(a), radius * math.cos(e) * math.sin(a), radius * math.sin(e))
            else:
                rr = radius * t
                p = (rr * math.cos(a), rr * math.sin(a), -flat * t * t)
            pos.append([p[0] + center[0], p[1] + center[1], p[2] + center[2]])
            uv.append([s / segs, t])
    tris = []
    for r in range(rings):
        for s in range(segs):
            a = r * (segs + 1) + s
            tris += [[a, a + segs + 2, a + 1], [a, a + segs + 1, a + segs + 2]]
    return np.array(pos), np.array(uv), np.array(tris)


def build_sky(b):
    """The sun's glow and the haze (Sky01) and two cloud layers high above the ring's summits, all inside the far
    plane of every tour position."""
    glow = b.texture("SkyGlow.dds", paint.sky_glow(), "DXT5", kind="sky")
    mat = b.material("Sky01_Mat", [("DiffuseAlpha", glow, 0, CLAMP_V)])
    radius = SKY_RADIUS
    pos, uv, tris = dome(radius, 12, 48, math.radians(-4), math.radians(90))
    uv[:, 1] = np.clip(1.0 - (np.degrees(np.arcsin(np.clip(pos[:, 2] / radius, -1, 1)))) / 90.0, 0, 1)
    nrm = -pos / np.linalg.norm(pos, axis=1, keepdims=True)
    b.geom("Sky01", [b.mesh(mat, pos, nrm, uv, tris=tris)])
    for k, (name, hgt, rad, size, cover, scale, seed) in enumerate(
            [("Clouds01", 9200.0, 21000.0, 1024, 0.35, 24.0, 901),
             ("Clouds02", 10600.0, 21500.0, 512, 0.75, 12.0, 907)]):
        tex = b.texture(name + ".dds", paint.clouds(size, seed, cover, scale), "DXT5", kind="sky")
        mat = b.material(name + "_Mat", [("DiffuseAlpha", tex, 0, CLAMP_UV)])
        pos, _, tris = dome(rad, 16, 48, 0, 0, flat=800.0)
        uv = pos[:, :2] / (2 * rad) * [1, -1] + 0.5
        # The layer's pivot is the valley centre; it turns about its own z axis.
        b.geom(name, [b.mesh(mat, pos, np.tile([0, 0, -1.0], (len(pos), 1)), uv, tris=tris)],
               matrix=translation(0, 0, hgt))


def car_mesh(b, mat, colour):
    """A small saloon: body, cabin and four wheels, 45 long, facing +x, standing on z = 0."""
    def box(x0, x1, y0, y1, z0, z1, u, v):
        c = np.array([[x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0],
                      [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]], float)
        faces = [(0, 1, 2, 3, (0, 0, -1)), (4, 7, 6, 5, (0, 0, 1)), (0, 4, 5, 1, (0, -1, 0)),
                 (2, 6, 7, 3, (0, 1, 0)), (1, 5, 6, 2, (1, 0, 0)), (3, 7, 4, 0, (-1, 0, 0))]
        out = []
        for a, bb, cc, d, n in faces:
            out.append(([c[a], c[bb], c[cc], c[d]], n, u, v))
        return out
    quads = []
    bu = (colour * 64 + 32) / 256.0
    quads += box(-22, 22, -9, 9, 4, 11, bu, 0.25)
    quads += box(-12, 9, -8, 8, 11, 17, 0.25, 0.62)
    quads[-5] = (quads[-5][0], quads[-5][1], bu, 0.25)  # cabin roof in body colour
    for wx in (-14, 14):
        for wy in (-9.5, 7.5):
            quads += box(wx - 4, wx + 4, wy, wy + 2, 0, 8, 0.75, 0.62)
    quads += box(22, 22.5, -8, 8, 6, 9, 0.25, 0.87)
    quads += box(-22.5, -22, -8, 8, 6, 9, 0.75, 0.87)
    pos, nrm, uv, tris = [], [], [], []
    for corners, n, u, v in quads:
        base = len(pos)
        for c in corners:
            pos.append(c)
            nrm.append(n)
            uv.append([u, v])
        tris += [[base, base + 1, base + 2], [base, base + 2, base + 3]]
    return b.mesh(mat, pos, nrm, uv, tris=tris)


def road_path(y_from, y_to, lane):
    """Arc-length sampled road: 201 positions and headings from y_from to y_to, keeping to the given lane."""
    ys = np.linspace(y_from, y_to, 4000)
    xs = T.road_x(ys)
    seg = np.concatenate([[0], np.cumsum(np.hypot(np.diff(xs), np.diff(ys)))])
    s = np.linspace(0, seg[-1], 201)
    y = np.interp(s, seg, ys)
    x = T.road_x(y)
    dy = np.sign(y_to - y_from)
    f = np.stack([T.river_dxdy(y) * dy, np.full_like(y, dy)], 1)
    f /= np.linalg.norm(f, axis=1, keepdims=True)
    right = np.stack([f[:, 1], -f[:, 0]], 1)
    x = x + right[:, 0] * lane
    y = y + right[:, 1] * lane
    return x, y, T.floor_height(y) + 10.0, f


def build_cars(b):
    tex = b.texture("Cars.dds", paint.car_paint(), "DXT1", kind="cars")
    mat = b.material("Cars_Mat", [("Diffuse", tex, 0, 0)])
    for name, colour in (("Passenger car_08", 0), ("Passenger car_04", 1), ("Passenger car_03", 2)):
        b.geom(name, [car_mesh(b, mat, colour)], matrix=translation(0, 0, -2000))
    times = [int(round(i * 1000 / 30)) for i in range(201)]
    paths = {}
    for name, (y0, y1) in (("Dummy_Car01", (-T.INNER + 100, T.INNER - 100)),
                           ("Dummy_Car02", (T.INNER - 100, -T.INNER + 100))):
        x, y, z, f = road_path(y0, y1, 17.0)
        frames = []
        for i in range(201):
            fx, fy = f[i]
            m = [fx, fy, 0.0, 0.0, -fy, fx, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, x[i], y[i], z[i], 1.0]
            frames.append((times[i], m))
        b.geom(name, [], frames=frames, anim_end=6666)
        paths[name] = (x, y)
    return paths


def look_at(eye, target):
    eye, target = np.asarray(eye, float), np.asarray(target, float)
    f = target - eye
    f /= np.linalg.norm(f)
    r = np.cross(f, [0, 0, 1.0])
    r /= np.linalg.norm(r)
    u = np.cross(r, f)
    # Cameras look along the negative z axis of their world matrix.
    return [r[0], r[1], r[2], 0, u[0], u[1], u[2], 0, -f[0], -f[1], -f[2], 0, eye[0], eye[1], eye[2], 1]


FORBIDDEN = [("Camera02_03", "Camera03_03"), ("Camera02_02", "Camera03_03"), ("Camera02_02", "Camera03_01"),
             ("Camera02_02", "Camera03_02"), ("Camera02_03", "Camera04_02")]


def camera_views(meadow):
    """Tour positions: (name, eye, target); heights are above the ground below the eye."""
    x0, y0, x1, y1 = meadow
    mx, my = (x0 + x1) / 2, (y0 + y1) / 2
    rx = T.river_x
    v = {
        "01_01": ((rx(-6800) + 700, -6800, 900), (rx(0), 0, 0)),
        "01_02": ((rx(6800) - 600, 6800, 1000), (rx(-500), -500, 0)),
        "01_03": ((rx(-1500) - 2600, -1500, 700), (rx(-800) + 800, -800, 50)),
        "01_04": ((rx(3500) + 2600, 3500, 650), (rx(2500) - 600, 2500, 40)),
        "02_01": ((x0 - 120, y0 - 150, 45), (x1 + 200, y1 + 250, 30)),
        "02_02": ((x0 - 100, y1 + 150, 50), (x1 + 700, y0 - 900, 20)),
        "02_03": ((mx, y1 + 150, 55), (x1 + 300, y0 - 700, 10)),
        "02_04": ((x0 - 400, my + 600, 160), (mx + 300, my - 200, 0)),
        "03_01": ((rx(-3000) - 60, -3000, 90), (rx(-4500), -4500, 20)),
        "03_02": ((rx(4800) + 250, 4800, 140), (rx(3600), 3600, 0)),
        "03_03": ((rx(-5200) - 350, -5200, 200), (rx(-4000), -4000, 0)),
        "03_04": ((rx(600) + 200, 600, 110), (rx(-700), -700, 10)),
        "04_01": ((T.road_x(-2000) + 90, -2000, 45), (T.road_x(-800), -800, 15)),
        "04_02": ((T.road_x(2600) + 300, 2600, 220), (T.road_x(1200), 1200, 0)),
        "04_03": ((T.road_x(5800) - 120, 5800, 60), (T.road_x(4400), 4400, 20)),
        "04_04": ((T.road_x(-4800) + 420, -4800, 300), (T.road_x(-6000), -6000, 0)),
    }
    out = []
    for key, (eye, tgt) in v.items():
        ez = float(T.height(np.array(eye[0]), np.array(eye[1]))) + eye[2]
        tz = float(T.height(np.array(tgt[0]), np.array(tgt[1]))) + tgt[2]
        out.append(["Camera" + key, np.array([eye[0], eye[1], ez]), np.array([tgt[0], tgt[1], tz])])
    return out


def clear_paths(views, margin=25.0):
    """Raise eyes until the straight glide between any two allowed positions stays above the ground."""
    forbidden = {frozenset(p) for p in FORBIDDEN}
    worst = None
    for _ in range(30):
        worst = (1e9, None)
        for i in range(len(views)):
            for j in range(i + 1, len(views)):
                if frozenset((views[i][0], views[j][0])) in forbidden:
                    continue
                t = np.linspace(0.02, 0.98, 200)[:, None]
                p = views[i][1] * (1 - t) + views[j][1] * t
                gap = p[:, 2] - T.height(p[:, 0], p[:, 1])
                k = int(gap.argmin())
                if gap[k] < worst[0]:
                    worst = (gap[k], (i, j, t[k, 0]))
        if worst[0] >= margin:
            break
        i, j, t = worst[1]
        lift = margin - worst[0] + 10.0
        views[i][1][2] += lift * (1 - t) * 1.5
        views[j][1][2] += lift * t * 1.5
    return worst[0]


def build_cameras(b, views):
    clearance = clear_paths(views)
    for name, eye, tgt in views:
        b.camera(name, look_at(eye, tgt))
        b.geom(name.replace("Camera", "Camera_dummy"), [], matrix=translation(*tgt))
    name, eye, tgt = views[0]
    # The driven camera comes first so that it is the scene's current camera from the start.
    b.camera("MainCamera01", look_at(eye, tgt))
    cams = list(b.scene.camera)
    del b.scene.camera[:]
    b.scene.camera.extend([cams[-1]] + cams[:-1])
    return views, clearance


def build_valley(pb, out_dir, log):
    rng = np.random.RandomState(20240611)
    b = Builder(pb)
    b.environment()
    ground = build_ground(b, log)
    log("ground done")
    views = camera_views(T.meadow_rect())
    trees = build_trees(b, ground, rng, views)
    log("trees done")
    build_river(b)
    meadow, hmaps = build_grass(b, ground, rng, out_dir)
    build_sky(b)
    paths = build_cars(b)
    views, clearance = build_cameras(b, views)
    b.geom("Dummy_meter01", [], matrix=translation(0, 0, 1000))
    b.geom("Dummy_meter02", [], matrix=translation(10, 0, 1000))
    log("objects done")
    return b, dict(ground=ground, trees=trees, meadow=meadow, paths=paths, views=views, clearance=clearance,
                   heightmaps=hmaps)


def build_skybox(pb, log):
    """Skybox01 with its one texture: the horizon band in four quarters, each a mesh of its own with a skirt below
    that repeats the band's lowest row, and the cap above the band."""
    b = Builder(pb)
    b.environment()
    # The sky's wide, gentle gradients would fall into steps of the compressed format's colours.
    tex = b.texture("Skybox.dds", backdrop.paint_atlas(log), "DXT1", levels=1, kind="sky box", gradients=True)
    mat = b.material("Skybox_Mat", [("Diffuse", tex, 0, CLAMP_V)])
    radius = 60000.0
    meshes = []
    per_quarter = 24
    for q in range(backdrop.QUARTERS):
        az = (q + np.arange(per_quarter + 1) / per_quarter) * (math.pi / 2)
        elev = np.concatenate([[-25.0, -12.0], np.linspace(backdrop.BAND_LO, backdrop.BAND_HI, 14)])
        A, E = np.meshgrid(az, elev)
        u, v = backdrop.band_uv(A, np.maximum(E, backdrop.BAND_LO), q)
        meshes.append(sky_mesh(b, mat, radius, A, E, u, v))
    az = np.arange(4 * per_quarter + 1) / (4 * per_quarter) * 2 * math.pi
    A, E = np.meshgrid(az, np.linspace(backdrop.BAND_HI, 90.0, 12))
    meshes.append(sky_mesh(b, mat, radius, A, E, *backdrop.cap_uv(A, E)))
    b.geom("Skybox01", meshes)
    return b


def sky_mesh(b, mat, radius, azimuth, elevation, u, v):
    pos = sphere_points(radius, azimuth, elevation)
    return b.mesh(mat, pos, -pos / radius, np.stack([u.ravel(), v.ravel()], 1), tris=grid_triangles(*azimuth.shape))


def sphere_points(radius, azimuth, elevation):
    e = np.radians(elevation)
    return np.stack([radius * np.cos(e) * np.cos(azimuth), radius * np.cos(e) * np.sin(azimuth),
                     radius * np.sin(e)], -1).reshape(-1, 3)


def grid_triangles(rows, cols):
    """Triangles of a grid of points in rows of rising elevation, wound as `dome` winds its own."""
    i = np.arange((rows - 1) * (cols - 1))
    r, c = divmod(i, cols - 1)
    a = r * cols + c
    return np.stack([a, a + 1, a + cols + 1, a, a + cols + 1, a + cols], 1).reshape(-1, 3)


def preview(valley, info, path):
    """Top-down picture: light maps with river, road, forests, meadow, car paths and camera positions."""
    ground = info["ground"]
    ring = np.clip(ground["lm_c"] * 1.6 * 0.8 * 1.25, 0, 1)
    size = 1536
    img = np.array(Image.fromarray(np.rint(ring * 255).astype(np.uint8)).resize((size, size)), np.float64) / 255
    inner = np.clip(ground["lm"] * 1.6 * 0.8 * 1.25, 0, 1)
    isz = size // 3
    inner_small = np.array(Image.fromarray(np.rint(inner * 255).astype(np.uint8)).resize((isz, isz)),
                           np.float64) / 255
    img[isz:2 * isz, isz:2 * isz] = inner_small

    def px(x, y):
        return ((x + T.OUTER) / (2 * T.OUTER) * size, (T.OUTER - y) / (2 * T.OUTER) * size)
    ys = np.arange(-T.INNER, T.INNER, 20.0)
    for x, y, col in ((T.river_x(ys), ys, (0.1, 0.3, 0.6)),):
        cx, cy = px(x, y)
        img[np.clip(cy.astype(int), 0, size - 1), np.clip(cx.astype(int), 0, size - 1)] = col
    tx, ty = info["trees"]["tree positions"]
    cx, cy = px(tx, ty)
    img[cy.astype(int), cx.astype(int)] = img[cy.astype(int), cx.astype(int)] * 0.55
    pim = Image.fromarray(np.rint(np.clip(img, 0, 1) * 255).astype(np.uint8))
    from PIL import ImageDraw
    d = ImageDraw.Draw(pim)
    x0, y0, x1, y1 = info["meadow"]
    a, bb = px(x0, y1), px(x1, y0)
    d.rectangle([a, bb], outline=(255, 255, 0))
    for name, (x, y) in info["paths"].items():
        pts = [px(x[i], y[i]) for i in range(0, 201, 5)]
        d.line(pts, fill=(255, 60, 60) if name.endswith("1") else (255, 160, 60), width=1)
    for name, eye, tgt in info["views"]:
        e, t = px(eye[0], eye[1]), px(tgt[0], tgt[1])
        d.line([e, t], fill=(255, 255, 255))
        d.ellipse([e[0] - 3, e[1] - 3, e[0] + 3, e[1] + 3], fill=(255, 0, 255))
        d.text((e[0] + 4, e[1] - 4), name[6:], fill=(255, 255, 255))
    pim.save(path)


def write_stats(path, packages, info, extra):
    lines = []
    for name, b, size in packages:
        s = b.stats
        geo = len(b.scene.geomObject)
        lines.append("%s: %d bytes" % (name, size))
        lines.append("  objects: %d geometry (%d with meshes), %d cameras, %d lights" % (
            geo, sum(1 for g in b.scene.geomObject if len(g.meshFrame)), len(b.scene.camera), len(b.scene.light)))
        lines.append("  meshes: %d, vertices: %d, triangles: %d" % (s["meshes"], s["vertices"], s["triangles"]))
        lines.append("  materials: %d, textures: %d" % (len(b.scene.material), len(b.scene.textureImage)))
        lines.append("  bytes: textures %d, mesh data %d" % (s["texture_bytes"], s["mesh_bytes"]))
        for kind, n in sorted(b.kind_bytes.items()):
            lines.append("    %-12s %d" % (kind, n))
    trees = info["trees"]
    lines.append("trees: " + ", ".join("%s %d" % (k, v) for k, v in trees.items() if k != "tree positions"))
    lines.append("lowest glide clearance between tour positions: %.0f units" % info["clearance"])
    for name, size in extra:
        lines.append("%s: %d bytes" % (name, size))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--proto-dir", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    sys.path.insert(0, args.proto_dir)
    import Scene_pb2 as pb  # noqa: E402
    os.makedirs(args.out, exist_ok=True)
    start = time.time()

    def log(msg):
        print("[scene %5.1fs] %s" % (time.time() - start, msg), flush=True)

    valley, info = build_valley(pb, args.out, log)
    data = valley.scene.SerializeToString()
    with open(os.path.join(args.out, "Tarnwick.SSS"), "wb") as f:
        f.write(data)
    sky = build_skybox(pb, log)
    sky_data = sky.scene.SerializeToString()
    with open(os.path.join(args.out, "Skybox2048.sss"), "wb") as f:
        f.write(sky_data)
    env = dds.write_cube(paint.cube_faces(256), "DXT1")
    with open(os.path.join(args.out, "Environment.dds"), "wb") as f:
        f.write(env)
    bump = dds.write_texture(paint.water_bump(256), "ARGB")
    with open(os.path.join(args.out, "Bump.dds"), "wb") as f:
        f.write(bump)
    log("packages written")
    extra = [("Environment.dds", len(env)), ("Bump.dds", len(bump))]
    extra += [(n, os.path.getsize(os.path.join(args.out, n))) for n in info["heightmaps"] + ["Grass_Surface01.bin"]]
    write_stats(os.path.join(args.out, "SceneStats.txt"), [("Tarnwick.SSS", valley, len(data)),
                                                         ("Skybox2048.sss", sky, len(sky_data))], info, extra)
    preview(valley, info, os.path.join(args.out, "ScenePreview.png"))
    log("done")


if __name__ == "__main__":
    main()
