#!/usr/bin/env python3
"""Checks the generated scene content against what the player expects of it.

Usage: check_scene_content.py CONTENT_DIR PROTO_PY_DIR
Exits with 1 and lists every finding when something is wrong.
"""
import math
import os
import re
import struct
import sys

import numpy as np

CONTENT, PROTO_DIR = sys.argv[1], sys.argv[2]
sys.path.insert(0, PROTO_DIR)
import Scene_pb2 as pb  # noqa: E402

problems = []
summary = {}


def check(cond, msg):
    if not cond:
        problems.append(msg)
    return cond


# Effects shipped with the player, by the maps their condition lists (names as the material presents them).
EFFECTS = [["Alpha", "Projection"], ["Bump", "Environment"], ["Diffuse"], ["Diffuse", "Alpha"],
           ["Diffuse", "Light", "Alpha"], ["Diffuse", "Bump"], ["Diffuse", "Bump", "Light"],
           ["Diffuse", "Bump", "Projection"], ["Diffuse", "Bump", "EnvironmentAlpha"], ["Diffuse", "Environment"],
           ["Diffuse", "Environment", "EnvironmentAlpha"], ["Bump", "Environment", "Diffuse"],
           ["Diffuse", "Environment", "Specular"], ["Bump", "Environment", "Specular", "Diffuse"],
           ["Diffuse", "Light"], ["Diffuse", "Light", "Environment"],
           ["Diffuse", "Environment", "EnvironmentAlpha", "Light"], ["Bump", "Environment", "Diffuse", "Light"],
           ["Diffuse", "Light", "Projection"], ["Diffuse", "Projection"], ["Diffuse", "Bump", "Specular"], [],
           ["Environment"], ["Projection"]]
RIVER_EFFECT = ["Diffuse", "Bump", "Alpha", "Environment"]
SLOT_NAMES = {"Diffuse": (0, "Diffuse"), "Diffuse2": (1, "Diffuse2"), "Diffuse3": (2, "Diffuse3"),
              "Bump": (3, "Bump"), "Environment": (4, "Environment"), "Alpha": (5, "Alpha"), "Light": (6, "Light"),
              "DiffuseAlpha": (7, "Diffuse"), "EnvAlpha": (8, "EnvironmentAlpha")}


def fvf_stride(fvf):
    sets = (fvf >> 8) & 0xF
    return 12 + (12 if fvf & 0x10 else 0) + (4 if fvf & 0x40 else 0) + 8 * sets


def present_maps(mat):
    """Map names the material offers to effect choice, with the Alpha-into-Diffuse merge of the loader."""
    slots = {}
    diffuse_address = None
    for tm in mat.textureMap:
        if tm.typeName not in SLOT_NAMES:
            continue
        slot, name = SLOT_NAMES[tm.typeName]
        if tm.typeName == "Diffuse":
            diffuse_address = tm.addressModes & 0xFFFF
        if tm.typeName == "Alpha" and 0 in slots and diffuse_address is not None and diffuse_address & 2:
            slots.pop(0)
            slots[7] = "Diffuse"
            continue
        slots[slot] = name
    return [slots[k] for k in sorted(slots)]


def chooses_effect(maps, extra=()):
    maps = sorted(list(maps) + list(extra))
    return any(sorted(e) == maps for e in EFFECTS)


def dds_info(data):
    if data[:4] != b"DDS " or len(data) < 128:
        return None
    h, w, _, _, mips = struct.unpack_from("<5I", data, 12)
    caps2 = struct.unpack_from("<I", data, 112)[0]
    return dict(width=w, height=h, mips=max(mips, 1), cube=bool(caps2 & 0x200), fourcc=data[84:88])


def matrix(values):
    return np.array(values, np.float64).reshape(4, 4)


def load(name):
    path = os.path.join(CONTENT, name)
    data = open(path, "rb").read()
    s = pb.Scene()
    s.ParseFromString(data)
    check(s.IsInitialized(), "%s: required fields missing" % name)
    return s, len(data)


def objects_of(s):
    out = {}
    for g in s.geomObject:
        out[g.object.name] = ("geom", g)
    for li in s.light:
        out[li.object.name] = ("light", li)
    for c in s.camera:
        out[c.object.name] = ("camera", c)
    return out


def mesh_arrays(m):
    stride = fvf_stride(m.vertexFormat)
    v = np.frombuffer(m.vertices, np.float32).reshape(m.numVertices, stride // 4)
    idx = np.frombuffer(m.indices, np.uint16)
    return v, idx


def check_package(name, s):
    mats = {m.name: m for m in s.material}
    images = {t.name: t.data for t in s.textureImage}
    check(s.HasField("environment") and s.environment.HasField("ambient"), "%s: no environment ambient" % name)
    for t in s.textureImage:
        check(dds_info(t.data) is not None, "%s: image %s is not a DDS file" % (name, t.name))
    for m in s.material:
        for tm in m.textureMap:
            check(tm.typeName in SLOT_NAMES, "%s: material %s has map type %s" % (name, m.name, tm.typeName))
            check(len(tm.texture) == 1 and tm.texture[0] in images,
                  "%s: material %s map %s names no image of the package" % (name, m.name, tm.typeName))
            info = dds_info(images.get(tm.texture[0], b"")) if tm.texture else None
            if info:
                check((info["width"], info["height"]) == (tm.width, tm.height),
                      "%s: map size of %s differs from its image" % (name, m.name))
        if m.name == "River_Mat":
            check(sorted(present_maps(m) + ["Environment"]) == sorted(RIVER_EFFECT),
                  "%s: river material does not lead to the river effect" % name)
        else:
            check(chooses_effect(present_maps(m)), "%s: material %s (%s) chooses no effect" %
                  (name, m.name, present_maps(m)))
    props = [g.object for g in s.geomObject] + [li.object for li in s.light] + [c.object for c in s.camera]
    for p in props:
        check(len(p.matrixFrame) >= 1, "%s: %s has no transform" % (name, p.name))
        times = [f.time for f in p.matrixFrame]
        check(times[0] == 0 and all(b > a for a, b in zip(times, times[1:])),
              "%s: frame times of %s do not strictly increase from 0" % (name, p.name))
        for f in p.matrixFrame:
            check(len(f.matrix.values) == 16, "%s: a matrix of %s does not hold 16 values" % (name, p.name))
    for c in s.camera:
        check(len(c.projectionMatrix.values) == 16, "%s: projection of %s" % (name, c.object.name))
    names = [p.name for p in props]
    check(len(names) == len(set(names)), "%s: object names repeat" % name)
    for g in s.geomObject:
        for mf in g.meshFrame:
            for m in mf.mesh:
                ok = check(0 < m.numVertices <= 65535, "%s: %s has %d vertices" % (name, g.object.name, m.numVertices))
                ok &= check(len(m.vertices) == m.numVertices * fvf_stride(m.vertexFormat),
                            "%s: vertex bytes of %s" % (name, g.object.name))
                ok &= check(len(m.indices) == 2 * m.numIndices and m.numIndices % 3 == 0,
                            "%s: index bytes of %s" % (name, g.object.name))
                check(m.materialName in mats, "%s: %s names an unknown material" % (name, g.object.name))
                if ok:
                    _, idx = mesh_arrays(m)
                    check(idx.max() < m.numVertices, "%s: %s indexes past its vertices" % (name, g.object.name))
                    mat = mats.get(m.materialName)
                    if mat is not None:
                        for tm in mat.textureMap:
                            check(tm.texCoordChannel < ((m.vertexFormat >> 8) & 0xF),
                                  "%s: %s samples a missing texture set" % (name, g.object.name))
    return mats, images


def world_box(g):
    w = matrix(g.object.matrixFrame[0].matrix.values)
    lo, hi = np.full(3, 1e30), np.full(3, -1e30)
    for m in g.meshFrame[0].mesh:
        v, _ = mesh_arrays(m)
        p = np.c_[v[:, :3], np.ones(len(v))] @ w
        lo, hi = np.minimum(lo, p[:, :3].min(0)), np.maximum(hi, p[:, :3].max(0))
    return lo, hi


def view_triangles(s, eye, target, aspect=16 / 9.0, fov=math.radians(45), far=30000.0):
    """Triangles drawn from one tour position: meshes whose box meets the view, and the mountains always."""
    f = target - eye
    f /= np.linalg.norm(f)
    r = np.cross(f, [0, 0, 1.0])
    r /= np.linalg.norm(r)
    u = np.cross(r, f)
    th, tw = math.tan(fov / 2), math.tan(fov / 2) * aspect
    total = 0
    skip = re.compile(r"River01|Grass_Surface\d+|Grass_Sample\d+|Passenger car_\d+")
    for g in s.geomObject:
        if not len(g.meshFrame) or skip.fullmatch(g.object.name):
            continue
        w = matrix(g.object.matrixFrame[0].matrix.values)
        for m in g.meshFrame[0].mesh:
            tris = m.numIndices // 3
            if g.object.name.startswith("Mountain") or g.object.name in ("Sky01", "Clouds01", "Clouds02"):
                total += tris
                continue
            v, _ = mesh_arrays(m)
            p = np.c_[v[:, :3], np.ones(len(v))] @ w
            lo, hi = p[:, :3].min(0), p[:, :3].max(0)
            corners = np.array([[x, y, z] for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])])
            d = corners - eye
            cz, cx, cy = d @ f, d @ r, d @ u
            outside = ((cz < 0).all() or (cz > far).all() or (cx > cz * tw).all() or (cx < -cz * tw).all()
                       or (cy > cz * th).all() or (cy < -cz * th).all())
            if not outside:
                total += tris
    return total


def check_valley(s, size):
    objs = objects_of(s)
    geoms = {n: o for n, (k, o) in objs.items() if k == "geom"}

    def need(n, kind="geom"):
        return check(n in objs and objs[n][0] == kind, "valley: %s (%s) missing" % (n, kind))

    mats = {m.name: m for m in s.material}
    for pattern in ("Ground.*", "Mountain.*", "Fir.*", "Forest.*", "Trees.*", "River_trees.*"):
        found = [n for n in geoms if re.fullmatch(pattern, n) and len(geoms[n].meshFrame)]
        check(found, "valley: no geometry object matches %s" % pattern)
        for n in found:
            for m in geoms[n].meshFrame[0].mesh:
                mat = mats[m.materialName]
                types = {tm.typeName: tm.texCoordChannel for tm in mat.textureMap}
                if pattern in ("Ground.*", "Mountain.*"):
                    check(m.vertexFormat == 0x212 and types.get("Diffuse") == 0 and types.get("Light") == 1,
                          "valley: %s lacks diffuse on set 0 and light map on set 1" % n)
                else:
                    check("DiffuseAlpha" in types and mat.alphaRef > 0,
                          "valley: %s lacks alpha-tested foliage" % n)
    if need("River01"):
        m = geoms["River01"].meshFrame[0].mesh[0]
        check(any(tm.typeName == "Diffuse" and tm.texture for tm in mats[m.materialName].textureMap),
              "valley: River01's material has no Diffuse texture")
    if need("River02"):
        meshes = geoms["River02"].meshFrame[0].mesh
        check(len(meshes) == 1 and meshes[0].vertexFormat == 0x212, "valley: River02 needs one mesh with two sets")
        v, _ = mesh_arrays(meshes[0])
        along = v[::5, 7]
        check(np.all(np.diff(along) > 0), "valley: River02's v does not run along the flow")
    need("Omni01", "light")
    for n in ("Sky01", "Clouds01", "Clouds02"):
        if need(n):
            t = geoms[n].object.matrixFrame[0].matrix.values
            if n != "Sky01":
                check(abs(t[12]) < 1 and abs(t[13]) < 1, "valley: %s does not turn about the valley centre" % n)
    # Cameras.
    if need("MainCamera01", "camera"):
        p = objs["MainCamera01"][1].projectionMatrix.values
        far = p[14] / (1 - p[10])
        near = (1 - 1 / p[10]) * far
        check(abs(near - 30) < 0.1 and abs(far - 30000) < 1, "valley: MainCamera01 planes %.2f %.2f" % (near, far))
    positions = []
    g = 1
    while "Camera%02i_01" % g in objs:
        i = 1
        while "Camera%02i_%02i" % (g, i) in objs:
            cam = "Camera%02i_%02i" % (g, i)
            check(objs[cam][0] == "camera", "valley: %s is no camera" % cam)
            if check("Camera_dummy%02i_%02i" % (g, i) in objs, "valley: %s has no dummy" % cam):
                positions.append(cam)
            i += 1
        g += 1
    stray = [n for n in objs if re.fullmatch(r"Camera\d\d_\d\d", n) and n not in positions]
    check(not stray, "valley: cameras outside the numbered groups: %s" % stray)
    check(g - 1 >= 4, "valley: camera groups 01 to 04 needed")
    for n in ("Camera02_02", "Camera02_03", "Camera03_01", "Camera03_02", "Camera03_03", "Camera04_02"):
        check(n in positions, "valley: tour position %s missing" % n)
    worst = 0
    eyes = []
    for cam in positions:
        eye = matrix(objs[cam][1].object.matrixFrame[0].matrix.values)[3, :3]
        eyes.append(eye)
        dummy = objs[cam.replace("Camera", "Camera_dummy")][1]
        tgt = matrix(dummy.object.matrixFrame[0].matrix.values)[3, :3]
        worst = max(worst, view_triangles(s, eye, tgt))
    check(worst < 200000, "valley: a tour view draws %d triangles" % worst)
    summary["busiest view"] = worst
    check_inside_far_plane(geoms, eyes, TOUR_FAR_PLANE)
    # Cars and their paths.
    for n in ("Passenger car_08", "Passenger car_04", "Passenger car_03"):
        if need(n) and check(len(geoms[n].meshFrame) == 1, "valley: %s has no mesh" % n):
            lo, hi = np.full(3, 1e30), np.full(3, -1e30)
            for m in geoms[n].meshFrame[0].mesh:
                v, _ = mesh_arrays(m)
                lo, hi = np.minimum(lo, v[:, :3].min(0)), np.maximum(hi, v[:, :3].max(0))
            centre = (lo + hi) / 2
            check(abs(centre[0]) < 5 and abs(centre[1]) < 5 and abs(lo[2]) < 1 and hi[0] - lo[0] > hi[1] - lo[1],
                  "valley: %s is not modelled at its origin along x" % n)
    for n in ("Dummy_Car01", "Dummy_Car02"):
        if need(n):
            o = geoms[n].object
            times = [f.time for f in o.matrixFrame]
            check(len(times) >= 201 and o.animTimeEnd >= 6666 and times[-1] >= 6666,
                  "valley: %s animates %d keys to %d ms" % (n, len(times), times[-1]))
            pts = np.array([matrix(f.matrix.values)[3, :3] for f in o.matrixFrame])
            check(np.linalg.norm(pts[-1] - pts[0]) > 5000, "valley: %s hardly moves" % n)
    # Grass.
    if need("Grass_Surface01"):
        ms = geoms["Grass_Surface01"].meshFrame[0].mesh
        check(len(ms) == 1 and any(tm.typeName == "Light" for tm in mats[ms[0].materialName].textureMap),
              "valley: Grass_Surface01 needs one mesh with a light map")
    for i in range(1, 10):
        n = "Grass_Sample%02i" % i
        if need(n):
            ms = geoms[n].meshFrame[0].mesh
            if check(len(ms) == 1, "valley: %s needs one mesh" % n):
                mat = mats[ms[0].materialName]
                check([tm.typeName for tm in mat.textureMap] == ["DiffuseAlpha"],
                      "valley: %s needs one diffuse-alpha map" % n)
                v, _ = mesh_arrays(ms[0])
                root = v[:, 2] <= v[:, 2].min() + 1e-3
                tip = v[:, 2] >= v[:, 2].max() - 1e-3
                check(v[root, 7].min() > v[tip, 7].max(), "valley: %s has its blade root away from v = 1" % n)
    if need("Dummy_meter01") and need("Dummy_meter02"):
        a = matrix(geoms["Dummy_meter01"].object.matrixFrame[0].matrix.values)[3, :3]
        b = matrix(geoms["Dummy_meter02"].object.matrixFrame[0].matrix.values)[3, :3]
        check(abs(np.linalg.norm(a - b) - 10.0) < 1e-3, "valley: the metre dummies are not one metre apart")
    # Budgets.
    tris = sum(m.numIndices // 3 for g in s.geomObject for mf in g.meshFrame[:1] for m in mf.mesh)
    check(tris < 600000, "valley: %d triangles" % tris)
    summary["triangles"] = tris
    check(size < 40 * 1024 * 1024, "valley: %d bytes" % size)


# The driven camera's far plane, as the shipped values file sets "ControlledCamera.FarPlane".
TOUR_FAR_PLANE = 30000.0


def check_inside_far_plane(geoms, eyes, far):
    """No geometry of the valley lies beyond the far plane of a tour position (the tour glides between them, so
    their farthest corner counts): a cut there would show the sky box through a straight-edged hole."""
    reach = max(np.linalg.norm(e[:2]) for e in eyes)
    for name, g in geoms.items():
        if not len(g.meshFrame) or len(g.object.matrixFrame) != 1:
            continue
        w = matrix(g.object.matrixFrame[0].matrix.values)
        for m in g.meshFrame[0].mesh:
            v, _ = mesh_arrays(m)
            p = (np.c_[v[:, :3], np.ones(len(v))] @ w)[:, :3]
            farthest = max(np.linalg.norm(p - e, axis=1).max() for e in eyes)
            farthest = max(farthest, np.linalg.norm(p[:, :2], axis=1).max() + reach)
            if not check(farthest < far - 200.0, "valley: %s reaches %.0f units from a tour position, beyond the "
                         "far plane" % (name, farthest)):
                break


# The tour's vertical field of view and the widest screen the backdrop is drawn for, 1280 x 1024.
VIEW_FOV_Y = 45.0
VIEW_HEIGHT = 1024


def check_skybox(s):
    check([g.object.name for g in s.geomObject] == ["Skybox01"], "sky box: Skybox01 must be the one object")
    check(len(s.geomObject) == 1 and len(s.geomObject[0].meshFrame) == 1, "sky box: Skybox01 has no mesh")
    for t in s.textureImage:
        info = dds_info(t.data)
        check(info is not None and info["mips"] == 1, "sky box: %s must have one MIP level" % t.name)
    if not problems:
        check_skybox_resolution(s)


def check_skybox_resolution(s):
    """The band around the horizon, where the far ranges stand, has at least as many texels a degree as the screen
    has pixels a degree at the view's centre, both ways, so that the texture is never magnified into steps."""
    sizes = {}
    for t in s.textureImage:
        info = dds_info(t.data)
        sizes[t.name] = (info["width"], info["height"])
    mats = {m.name: m for m in s.material}
    need = VIEW_HEIGHT / 2 / math.tan(math.radians(VIEW_FOV_Y / 2)) * math.pi / 180.0
    worst = None
    for m in s.geomObject[0].meshFrame[0].mesh:
        tm = [t for t in mats[m.materialName].textureMap if t.typeName == "Diffuse"][0]
        w, h = sizes[tm.texture[0]]
        v, idx = mesh_arrays(m)
        p = v[:, :3].astype(np.float64)
        az = np.degrees(np.unwrap(np.arctan2(p[:, 1], p[:, 0])))
        el = np.degrees(np.arcsin(p[:, 2] / np.linalg.norm(p, axis=1)))
        for a, b in ((0, 1), (1, 2), (2, 0)):
            i, j = idx[a::3], idx[b::3]
            mid = 0.5 * (el[i] + el[j])
            band = (mid > -1.0) & (mid < 12.0)
            across = band & (np.abs(az[i] - az[j]) > 1e-3) & (np.abs(el[i] - el[j]) < 1e-3)
            up = band & (np.abs(el[i] - el[j]) > 1e-3) & (np.abs(az[i] - az[j]) < 1e-3)
            for sel, ang, tex, size in ((across, az, 6, w), (up, el, 7, h)):
                if sel.any():
                    rate = np.abs(v[i[sel], tex] - v[j[sel], tex]) * size / np.abs(ang[i[sel]] - ang[j[sel]])
                    worst = rate.min() if worst is None else min(worst, rate.min())
    if check(worst is not None, "sky box: no mesh around the horizon"):
        check(worst >= 0.95 * need, "sky box: %.1f texels a degree around the horizon, a %d-pixel high view shows %.1f"
              % (worst, VIEW_HEIGHT, need))
        summary["sky box texels a degree"] = worst


def check_surface_cache(s):
    """The grass surface net cache: header, grid and the hash of the surface mesh it was cast on."""
    data = open(os.path.join(CONTENT, "Grass_Surface01.bin"), "rb").read()
    if not check(len(data) >= 52 and (len(data) - 52) % 20 == 0, "Grass_Surface01.bin has a bad length"):
        return
    fmt, ver, h0, h1, h2 = struct.unpack_from("<5I", data, 0)
    width, depth, csx, csy, ox, oy, last_col, last_row = struct.unpack_from("<6f2i", data, 20)
    check((fmt, ver) == (0, 1), "Grass_Surface01.bin header %d %d" % (fmt, ver))
    g = [g for g in s.geomObject if g.object.name == "Grass_Surface01"][0]
    v, _ = mesh_arrays(g.meshFrame[0].mesh[0])
    bits = np.ascontiguousarray(v[:, :3]).view(np.uint32)
    want = [seed ^ int(np.bitwise_xor.reduce(bits[:, k])) for k, seed in enumerate((0xAAAAAAAA, 0xBBBBBBBB,
                                                                                      0xCCCCCCCC))]
    check([h0, h1, h2] == want, "Grass_Surface01.bin does not carry the surface mesh's hash")
    recs = np.frombuffer(data, np.dtype([("r", "<i4"), ("c", "<i4"), ("x", "<f4"), ("y", "<f4"), ("z", "<f4")]),
                         offset=52)
    check(len(recs) == (last_col + 1) * (last_row + 1), "Grass_Surface01.bin lacks nodes")
    check((recs["r"] >= 0).all() and (recs["r"] <= last_row).all() and (recs["c"] >= 0).all()
          and (recs["c"] <= last_col).all(), "Grass_Surface01.bin has nodes outside its grid")
    check(abs(ox - v[:, 0].min()) < 0.01 and abs(ox + width - v[:, 0].max()) < 0.01 and abs(oy - v[:, 1].min()) < 0.01,
          "Grass_Surface01.bin does not span the surface")
    check((recs["z"] >= v[:, 2].min() - 0.01).all() and (recs["z"] <= v[:, 2].max() + 0.01).all(),
          "Grass_Surface01.bin heights leave the surface")


def ogg_seconds(path):
    data = open(path, "rb").read()
    if not check(data[:4] == b"OggS", "Music01.ogg is no Ogg stream"):
        return 0
    k = data.find(b"\x01vorbis")
    rate = struct.unpack_from("<I", data, k + 12)[0]
    last = data.rfind(b"OggS")
    granule = struct.unpack_from("<q", data, last + 6)[0]
    return granule / float(rate)


def main():
    valley, vsize = load("Tarnwick.SSS")
    sky, ssize = load("Skybox2048.sss")
    check_package("valley", valley)
    check_package("sky box", sky)
    check_valley(valley, vsize)
    check_skybox(sky)
    check_surface_cache(valley)
    env = dds_info(open(os.path.join(CONTENT, "Environment.dds"), "rb").read())
    check(env is not None and env["cube"], "Environment.dds is no cube map")
    check(dds_info(open(os.path.join(CONTENT, "Bump.dds"), "rb").read()) is not None, "Bump.dds is no DDS file")
    from PIL import Image
    for i in range(1, 10):
        path = os.path.join(CONTENT, "Grass_Surface01_%02i.jpg" % i)
        if check(os.path.exists(path), "%s missing" % path):
            im = Image.open(path)
            check(im.format == "JPEG" and im.mode == "L", "%s is no grey JPEG" % path)
    check(ogg_seconds(os.path.join(CONTENT, "Music01.ogg")) >= 120, "Music01.ogg is shorter than two minutes")
    names = ["Tarnwick.SSS", "Skybox2048.sss", "Environment.dds", "Bump.dds", "Music01.ogg"]
    names += ["Grass_Surface01_%02i.jpg" % i for i in range(1, 10)] + ["Grass_Surface01.bin"]
    total = sum(os.path.getsize(os.path.join(CONTENT, n)) for n in names)
    check(total < 64 * 1024 * 1024, "embedded scene content is %d bytes" % total)
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("scene content checked: %d objects, %d triangles (busiest tour view %d), %d bytes embedded" % (
        len(valley.geomObject) + len(valley.camera) + len(valley.light), summary["triangles"],
        summary["busiest view"], total))


if __name__ == "__main__":
    main()
