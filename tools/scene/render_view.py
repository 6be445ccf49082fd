#!/usr/bin/env python3
"""Draws a rough perspective picture of a scene package from one of its tour positions, for people to look at.

Usage: render_view.py PACKAGE PROTO_DIR CAMERA OUT.png [WIDTH HEIGHT]
Ground and mountains take their colour from their light maps, foliage is drawn as flat cones, fog as in the
player's shipped values. It is a picture of the package's own geometry, not of the player's effects.
"""
import math
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dds  # noqa: E402

FOG = np.array([0.61, 0.74, 0.88])


def main():
    package, proto_dir, cam_name, out = sys.argv[1:5]
    width, height = (int(sys.argv[5]), int(sys.argv[6])) if len(sys.argv) > 6 else (800, 450)
    sys.path.insert(0, proto_dir)
    import Scene_pb2 as pb
    s = pb.Scene()
    s.ParseFromString(open(package, "rb").read())
    images = {t.name: t.data for t in s.textureImage}
    maps = {}
    for m in s.material:
        for tm in m.textureMap:
            if tm.typeName == "Light" and images[tm.texture[0]][84:88] == b"DXT1":
                maps[m.name] = dds.decode_dxt1_colors(images[tm.texture[0]][128:], tm.width, tm.height)
    cams = {c.object.name: c for c in s.camera}
    geoms = {g.object.name: g for g in s.geomObject}
    eye = np.array(cams[cam_name].object.matrixFrame[0].matrix.values).reshape(4, 4)[3, :3]
    tgt = np.array(geoms[cam_name.replace("Camera", "Camera_dummy")].object.matrixFrame[0].matrix.values)
    tgt = tgt.reshape(4, 4)[3, :3]
    f = tgt - eye
    f /= np.linalg.norm(f)
    r = np.cross(f, [0, 0, 1.0])
    r /= np.linalg.norm(r)
    u = np.cross(r, f)
    focal = height / 2 / math.tan(math.radians(45) / 2)

    vy = (np.arange(height)[:, None] - height / 2) / focal
    elev = np.clip(-vy * 1.0 + f[2], -1, 1)
    sky = FOG + (np.array([0.25, 0.45, 0.8]) - FOG) * np.clip(elev, 0, 1) ** 0.6
    img = np.repeat(sky[:, None, :], width, axis=1).astype(np.float64)
    zbuf = np.full((height, width), np.inf)

    for name, g in geoms.items():
        if not len(g.meshFrame) or name.startswith(("Grass_", "Passenger", "River01", "Sky01", "Clouds")):
            continue
        w = np.array(g.object.matrixFrame[0].matrix.values).reshape(4, 4)
        density = 7.2e-5 if name.startswith("Mountain") else 8.0e-5
        for m in g.meshFrame[0].mesh:
            stride = {0x112: 8, 0x212: 10}[m.vertexFormat]
            v = np.frombuffer(m.vertices, np.float32).reshape(-1, stride).astype(np.float64)
            idx = np.frombuffer(m.indices, np.uint16).reshape(-1, 3)
            p = np.c_[v[:, :3], np.ones(len(v))] @ w
            p = p[:, :3]
            foliage = name.startswith(("Fir", "Forest", "Trees", "River_trees"))
            if m.materialName in maps and not foliage:
                lm = maps[m.materialName]
                uu = np.clip((v[:, 8] * lm.shape[1]).astype(int), 0, lm.shape[1] - 1)
                vv = np.clip((v[:, 9] * lm.shape[0]).astype(int), 0, lm.shape[0] - 1)
                col = np.clip(lm[vv, uu] * 1.6, 0, 1)
            elif foliage:
                shade = v[:, 8:9] if stride == 10 else 0.5
                col = np.array([0.10, 0.22, 0.10]) * (0.6 + shade) * np.ones((len(v), 3))
                quads = idx.reshape(-1, 4, 3)[:, [0, 2]].reshape(-1, 6)
                # Each quad becomes a cone: both bottom corners and the middle of the top edge.
                bl, br, tr, tl = quads[:, 0], quads[:, 1], quads[:, 2], quads[:, 5]
                mid = (p[tr] + p[tl]) / 2
                base = len(p)
                p = np.vstack([p, mid])
                col = np.vstack([col, col[tr]])
                idx = np.stack([bl, br, base + np.arange(len(mid))], 1)
            elif name.startswith("River"):
                col = np.tile([0.16, 0.30, 0.33], (len(v), 1))
            else:
                col = np.tile([0.5, 0.5, 0.5], (len(v), 1))
            d = p - eye
            cz, cx, cy = d @ f, d @ r, d @ u
            dist = np.linalg.norm(d, axis=1)
            fog = np.exp(-(dist * density) ** 2)[:, None]
            col = col * fog + FOG * (1 - fog)
            sx = width / 2 + cx / np.maximum(cz, 1e-3) * focal
            sy = height / 2 - cy / np.maximum(cz, 1e-3) * focal
            for a, b, c in idx:
                if cz[a] < 30 or cz[b] < 30 or cz[c] < 30 or min(cz[a], cz[b], cz[c]) > 30000:
                    continue
                x0 = int(max(min(sx[a], sx[b], sx[c]), 0))
                x1 = int(min(max(sx[a], sx[b], sx[c]) + 1, width))
                y0 = int(max(min(sy[a], sy[b], sy[c]), 0))
                y1 = int(min(max(sy[a], sy[b], sy[c]) + 1, height))
                if x0 >= x1 or y0 >= y1:
                    continue
                X, Y = np.meshgrid(np.arange(x0, x1) + 0.5, np.arange(y0, y1) + 0.5)
                den = (sy[b] - sy[c]) * (sx[a] - sx[c]) + (sx[c] - sx[b]) * (sy[a] - sy[c])
                if abs(den) < 1e-9:
                    continue
                l0 = ((sy[b] - sy[c]) * (X - sx[c]) + (sx[c] - sx[b]) * (Y - sy[c])) / den
                l1 = ((sy[c] - sy[a]) * (X - sx[c]) + (sx[a] - sx[c]) * (Y - sy[c])) / den
                l2 = 1 - l0 - l1
                inside = (l0 >= 0) & (l1 >= 0) & (l2 >= 0)
                if not inside.any():
                    continue
                z = l0 * cz[a] + l1 * cz[b] + l2 * cz[c]
                zb = zbuf[y0:y1, x0:x1]
                win = inside & (z < zb)
                zb[win] = z[win]
                cc = l0[..., None] * col[a] + l1[..., None] * col[b] + l2[..., None] * col[c]
                img[y0:y1, x0:x1][win] = cc[win]
    Image.fromarray(np.rint(np.clip(img, 0, 1) * 255).astype(np.uint8)).save(out)


if __name__ == "__main__":
    main()
