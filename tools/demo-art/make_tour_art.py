#!/usr/bin/env python3
"""Writes the art and data of the demo's tour scenes into res/tour/:

- tour.png + tour.plist: a sheet (128 x 96) of widget parts ("button.png", "button_down.png",
  "panel.png", "track.png", "fill.png", "knob.png", "row.png", "check.png", "tick.png") and a crate
  ("crate.png");
- walker.png + walker.plist + walker.ExportJson: an armature of six bones (hip, torso, head, two
  arms, two legs) whose movement "walk" swings the limbs in a loop of 24 frames;
- hopper.png + hopper.atlas + hopper.json: a skeleton (body, eye, two ears, tail) whose animation
  "hop" squashes, lifts and wags it in one second;
- crane.c3t + crane.png: a skinned model of three boxes on a chain of bones, with normals for
  lighting and an animation "swing" that bends the chain back and forth in two seconds;
- figure.c3t + figure.png: a figure of thirteen boxes skinned to seven bones (hip, torso, head,
  arms, legs), its clothes and face in patches of one small texture, and an animation "walk" of
  one stride a second;
- flame.png: a soft round flame, white with alpha falling to the edge, tinted by the fire's colours;
- meadow.tmx + meadow.png: a 30 x 20 tile map of 16 px tiles (water, sand, grass, flowers);
- tick.wav: a 60 ms click (16-bit mono, 22,050 Hz) for contacts;
- hello.txt and server.txt: what the HTTP scene fetches and the address it asks (a local server
  started in this folder, see the README).

Every shape and sample is computed here; nothing is taken from elsewhere. Standard library only:
run it with any Python 3 from the project folder.
"""
import json
import math
import struct
import sys
import wave
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_demo_art import Canvas, bar, disc, frame_plist, ring, write_png  # noqa: E402

OUT = Path(__file__).resolve().parents[2] / "res" / "tour"


def rounded(w, h, r):
    def inside(x, y):
        cx = min(max(x, r), w - r)
        cy = min(max(y, r), h - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def box(canvas, frames, name, left, top, w, h, radius, fill, edge=None):
    if edge:
        canvas.fill(left, top, w, h, rounded(w, h, radius), edge)
        shape = rounded(w - 4, h - 4, max(radius - 2, 1))
        canvas.fill(left, top, w, h, lambda x, y: 2 <= x <= w - 2 and 2 <= y <= h - 2 and shape(x - 2, y - 2), fill)
    else:
        canvas.fill(left, top, w, h, rounded(w, h, radius), fill)
    frames.append((name, left, top, w, h))


# ---------------------------------------------------------------------------------------------
# Widget parts and the crate


def draw_tour_sheet():
    canvas = Canvas(128, 96)
    frames = []
    box(canvas, frames, "button.png", 0, 0, 64, 24, 8, (60, 120, 220, 255), (200, 225, 255, 255))
    box(canvas, frames, "button_down.png", 64, 0, 64, 24, 8, (30, 70, 150, 255), (140, 170, 230, 255))
    box(canvas, frames, "panel.png", 0, 24, 24, 24, 6, (20, 24, 48, 210), (110, 120, 180, 255))
    box(canvas, frames, "track.png", 24, 24, 64, 8, 4, (40, 40, 60, 255))
    box(canvas, frames, "fill.png", 24, 32, 64, 8, 4, (250, 170, 50, 255))
    canvas.fill(88, 24, 16, 16, disc(8, 8, 7.5), (60, 60, 80, 255))
    canvas.fill(88, 24, 16, 16, disc(8, 8, 6), (245, 245, 255, 255))
    frames.append(("knob.png", 88, 24, 16, 16))
    box(canvas, frames, "row.png", 24, 40, 64, 16, 4, (50, 90, 70, 255), (120, 200, 150, 255))
    # A crate: dark planks framed, with a cross brace.
    wood, frame_colour = (170, 110, 50, 255), (100, 60, 25, 255)
    canvas.fill(104, 24, 24, 24, lambda x, y: True, frame_colour)
    canvas.fill(104, 24, 24, 24, lambda x, y: 3 <= x <= 21 and 3 <= y <= 21, wood)
    canvas.fill(104, 24, 24, 24, lambda x, y: 3 <= x <= 21 and 3 <= y <= 21 and abs(x - y) < 1.6, frame_colour)
    canvas.fill(104, 24, 24, 24, lambda x, y: 3 <= x <= 21 and 3 <= y <= 21 and abs(x + y - 24) < 1.6, frame_colour)
    frames.append(("crate.png", 104, 24, 24, 24))
    # A check box and its tick, below the rest and apart from it, so that no filtering mixes them in.
    box(canvas, frames, "check.png", 0, 66, 16, 16, 4, (30, 34, 60, 255), (150, 160, 220, 255))
    canvas.fill(20, 66, 16, 16, lambda x, y: bar(4.5, 10, 50, 5.5, 1.4)(x, y) or bar(9.5, 7.5, -52, 11.4, 1.4)(x, y),
                (250, 170, 50, 255))
    frames.append(("tick.png", 20, 66, 16, 16))
    write_png(OUT / "tour.png", 128, 96, canvas.pixels)
    (OUT / "tour.plist").write_text(frame_plist("tour.png", (128, 96), frames))


# ---------------------------------------------------------------------------------------------
# Armature: a walker


SKIN = (240, 200, 160, 255)
SHIRT = (200, 60, 70, 255)
TROUSERS = (50, 70, 140, 255)


def draw_walker():
    canvas = Canvas(64, 32)
    frames = []
    canvas.fill(0, 0, 16, 16, disc(8, 8, 7.5), SKIN)
    canvas.fill(0, 0, 16, 16, disc(11, 9, 1.3), (30, 30, 30, 255))
    frames.append(("head.png", 0, 0, 16, 16))
    # Two clear pixels between frames: filtering at a frame's edge reads no neighbour.
    canvas.fill(18, 0, 14, 24, rounded(14, 24, 4), SHIRT)
    frames.append(("torso.png", 18, 0, 14, 24))
    canvas.fill(34, 0, 6, 18, rounded(6, 18, 3), SKIN)
    canvas.fill(34, 0, 6, 18, lambda x, y: y < 7 and rounded(6, 18, 3)(x, y), SHIRT)
    frames.append(("arm.png", 34, 0, 6, 18))
    canvas.fill(42, 0, 8, 22, rounded(8, 22, 3), TROUSERS)
    canvas.fill(42, 0, 8, 22, lambda x, y: y > 18 and rounded(8, 22, 3)(x, y), (40, 30, 30, 255))
    frames.append(("leg.png", 42, 0, 8, 22))
    write_png(OUT / "walker.png", 64, 32, canvas.pixels)
    (OUT / "walker.plist").write_text(frame_plist("walker.png", (64, 32), frames))

    def bone(name, parent, x, y, z, display, skin_y):
        return {"name": name, "parent": parent, "x": x, "y": y, "kX": 0, "kY": 0, "cX": 1, "cY": 1, "z": z,
                "display_data": [{"name": display, "displayType": 0,
                                  "skin_data": [{"x": 0, "y": skin_y, "cX": 1, "cY": 1, "kX": 0, "kY": 0}]}]}

    bones = [
        bone("hip", "", 0, 40, 0, "torso.png", 10),
        bone("legB", "hip", 0, 0, -2, "leg.png", -10),
        bone("armB", "hip", 0, 20, -1, "arm.png", -7),
        bone("head", "hip", 0, 28, 3, "head.png", 6),
        bone("legF", "hip", 0, 0, 1, "leg.png", -10),
        bone("armF", "hip", 0, 20, 2, "arm.png", -7),
    ]
    swing = 0.5  # radians either side

    def key(fi, angle=0.0, y=0.0):
        # An angle turns counter-clockwise: skew x is its negative, skew y itself.
        return {"fi": fi, "dI": 0, "x": 0, "y": y, "kX": -angle, "kY": angle, "cX": 1, "cY": 1, "twE": 0}

    def track(name, sign, bob=False):
        if name == "head":
            # A small nod each step; a bone without a track would show nothing.
            keys = [key(0), key(6, 0.08), key(12), key(18, 0.08), key(24)]
        elif bob:
            # The hip dips as each foot passes under it.
            keys = [key(0), key(6, y=3), key(12), key(18, y=3), key(24)]
        else:
            keys = [key(fi, sign * phase * swing) for fi, phase in ((0, 1), (12, -1), (24, 1))]
        return {"name": name, "dl": 0, "frame_data": keys}

    walk = {"name": "walk", "dr": 24, "lp": True, "to": 0, "drTW": 24, "twE": 0, "mov_bone_data": [
        track("hip", 0, bob=True), track("head", 0),
        track("legF", 1), track("legB", -1), track("armF", -0.8), track("armB", 0.8)]}
    document = {"armature_data": [{"name": "walker", "version": 1.2, "bone_data": bones}],
                "animation_data": [{"name": "walker", "mov_data": [walk]}],
                "texture_data": []}
    (OUT / "walker.ExportJson").write_text(json.dumps(document, indent=1) + "\n")


# ---------------------------------------------------------------------------------------------
# Skeleton: a hopper


def draw_hopper():
    canvas = Canvas(64, 32)
    regions = []
    body = (120, 200, 90, 255)
    canvas.fill(0, 0, 32, 24, lambda x, y: ((x - 16) / 15.5) ** 2 + ((y - 12) / 11.5) ** 2 <= 1, body)
    canvas.fill(0, 0, 32, 24, lambda x, y: ((x - 16) / 9) ** 2 + ((y - 17) / 5) ** 2 <= 1, (200, 240, 170, 255))
    regions.append(("body", 0, 0, 32, 24))
    canvas.fill(34, 0, 10, 10, disc(5, 5, 4.8), (255, 255, 255, 255))
    canvas.fill(34, 0, 10, 10, disc(6, 5, 2.2), (20, 20, 40, 255))
    regions.append(("eye", 34, 0, 10, 10))
    # Regions two pixels apart: filtering at a region's edge reads no neighbour.
    canvas.fill(50, 0, 8, 18, lambda x, y: ((x - 4) / 3.8) ** 2 + ((y - 9) / 8.8) ** 2 <= 1, body)
    canvas.fill(50, 0, 8, 18, lambda x, y: ((x - 4) / 1.8) ** 2 + ((y - 10) / 6) ** 2 <= 1, (240, 150, 160, 255))
    regions.append(("ear", 50, 0, 8, 18))
    canvas.fill(34, 12, 14, 6, rounded(14, 6, 3), (90, 160, 70, 255))
    regions.append(("tail", 34, 12, 14, 6))
    write_png(OUT / "hopper.png", 64, 32, canvas.pixels)

    atlas = "hopper.png\nsize: 64, 32\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    for name, x, y, w, h in regions:
        atlas += ("%s\n  rotate: false\n  xy: %d, %d\n  size: %d, %d\n  orig: %d, %d\n  offset: 0, 0\n"
                  "  index: -1\n" % (name, x, y, w, h, w, h))
    (OUT / "hopper.atlas").write_text(atlas)

    skeleton = {
        "bones": [
            {"name": "root"},
            {"name": "body", "parent": "root", "y": 14},
            {"name": "eye", "parent": "body", "x": 6, "y": 4},
            {"name": "earB", "parent": "body", "x": -2, "y": 10, "rotation": 15},
            {"name": "earF", "parent": "body", "x": 4, "y": 10, "rotation": -10},
            {"name": "tail", "parent": "body", "x": -15, "y": -2, "rotation": 160},
        ],
        "slots": [
            {"name": "tail", "bone": "tail", "attachment": "tail"},
            {"name": "earB", "bone": "earB", "attachment": "ear"},
            {"name": "body", "bone": "body", "attachment": "body"},
            {"name": "eye", "bone": "eye", "attachment": "eye"},
            {"name": "earF", "bone": "earF", "attachment": "ear"},
        ],
        "skins": {"default": {
            "body": {"body": {"x": 0, "y": 0, "width": 32, "height": 24}},
            "eye": {"eye": {"width": 10, "height": 10}},
            "earB": {"ear": {"y": 8, "width": 8, "height": 18}},
            "earF": {"ear": {"y": 8, "width": 8, "height": 18}},
            "tail": {"tail": {"x": 6, "width": 14, "height": 6}},
        }},
        "animations": {
            "hop": {"bones": {
                "body": {
                    "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 0.2, "x": 0, "y": -3},
                                  {"time": 0.5, "x": 0, "y": 30, "curve": [0.3, 0.6, 0.6, 1]},
                                  {"time": 0.8, "x": 0, "y": 0}, {"time": 1, "x": 0, "y": 0}],
                    "scale": [{"time": 0, "x": 1, "y": 1}, {"time": 0.2, "x": 1.2, "y": 0.8},
                              {"time": 0.4, "x": 0.9, "y": 1.1}, {"time": 0.8, "x": 1.2, "y": 0.8},
                              {"time": 1, "x": 1, "y": 1}]},
                "earB": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": 40}, {"time": 1, "angle": 0}]},
                "earF": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": 45}, {"time": 1, "angle": 0}]},
                "tail": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.25, "angle": 25}, {"time": 0.5, "angle": -25},
                                    {"time": 0.75, "angle": 25}, {"time": 1, "angle": 0}]},
            }},
        },
    }
    (OUT / "hopper.json").write_text(json.dumps(skeleton, indent=1) + "\n")


# The vertex layout of the tour's skinned models: position, normal, texture coordinates, four
# bone weights and four bone indices.
SKINNED_ATTRIBUTES = [
    {"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_POSITION"},
    {"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_NORMAL"},
    {"size": 2, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_TEX_COORD"},
    {"size": 4, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_BLEND_WEIGHT"},
    {"size": 4, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_BLEND_INDEX"}]


def skinned_mesh(vertices, digits, part, indices, material, texture, image):
    """The mesh and material entries of a one-part model with one diffuse texture, clamped."""
    return {
        "meshes": [{"attributes": SKINNED_ATTRIBUTES, "vertices": [round(v, digits) for v in vertices],
                    "parts": [{"id": part, "type": "TRIANGLES", "indices": indices}]}],
        "materials": [{"id": material, "textures": [{"id": texture, "filename": image, "type": "DIFFUSE",
                                                      "wrapModeU": "CLAMP", "wrapModeV": "CLAMP"}]}],
    }


# ---------------------------------------------------------------------------------------------
# 3D: a skinned crane arm


SEGMENTS = 3


def draw_crane():
    size = 32
    canvas = Canvas(size, size)
    # Stripes of yellow and dark grey, like a machine's warning paint.
    canvas.fill(0, 0, size, size, lambda x, y: True, (60, 60, 70, 255))
    canvas.fill(0, 0, size, size, lambda x, y: ((x + y) // 8) % 2 == 0, (245, 190, 40, 255))
    write_png(OUT / "crane.png", size, size, canvas.pixels)

    vertices = []
    indices = []
    half = 0.3
    # Each segment a box from y = s to s + 1 along its own bone; its faces have their own normals.
    for s in range(SEGMENTS):
        y0, y1 = s + 0.04, s + 0.96
        faces = [
            ((1, 0, 0), [(half, y0, -half), (half, y1, -half), (half, y1, half), (half, y0, half)]),
            ((-1, 0, 0), [(-half, y0, half), (-half, y1, half), (-half, y1, -half), (-half, y0, -half)]),
            ((0, 0, 1), [(half, y0, half), (half, y1, half), (-half, y1, half), (-half, y0, half)]),
            ((0, 0, -1), [(-half, y0, -half), (-half, y1, -half), (half, y1, -half), (half, y0, -half)]),
            ((0, 1, 0), [(half, y1, half), (half, y1, -half), (-half, y1, -half), (-half, y1, half)]),
            ((0, -1, 0), [(half, y0, -half), (half, y0, half), (-half, y0, half), (-half, y0, -half)]),
        ]
        for normal, quad in faces:
            base = len(vertices) // 16
            for (x, y, z), (u, v) in zip(quad, ((0, 1), (0, 0), (1, 0), (1, 1))):
                vertices += [x, y, z, *normal, u, v, 1, 0, 0, 0, s, 0, 0, 0]
            indices += [base, base + 2, base + 1, base, base + 3, base + 2]

    def translation(y):
        return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1]

    def chain(s):
        node = {"id": "bone%d" % s, "transform": translation(0 if s == 0 else 1)}
        if s == 0:
            node["skeleton"] = True
        if s + 1 < SEGMENTS:
            node["children"] = [chain(s + 1)]
        return node

    def rotation_z(degrees):
        h = math.radians(degrees) / 2
        return [0, 0, round(math.sin(h), 6), round(math.cos(h), 6)]

    bones = []
    for s in range(SEGMENTS):
        keys = []
        for t, bend in ((0, -1), (1, 1), (2, -1)):
            angle = bend * (20 if s else 10)
            keys.append({"keytime": t / 2, "translation": [0, 0 if s == 0 else 1, 0], "rotation": rotation_z(angle),
                         "scale": [1, 1, 1]})
        bones.append({"boneId": "bone%d" % s, "keyframes": keys})
    model = {
        "version": "0.3",
        **skinned_mesh(vertices, 4, "arm", indices, "paint", "stripes", "crane.png"),
        "nodes": [
            chain(0),
            {"id": "arm", "skeleton": False, "transform": translation(0),
             "parts": [{"meshpartid": "arm", "materialid": "paint", "bones": [
                 {"node": "bone%d" % s, "transform": translation(-s)} for s in range(SEGMENTS)]}]}],
        # Key times are fractions of the length, which is in seconds.
        "animations": [{"id": "swing", "length": 2, "bones": bones}],
    }
    (OUT / "crane.c3t").write_text(json.dumps(model, separators=(",", ":")) + "\n")


# ---------------------------------------------------------------------------------------------
# 3D: a skinned figure that walks on the spot


# Patches of the figure's texture (left, top, size in texels of a 32 x 32 image).
FIGURE_PATCHES = {
    "shirt": (0, 0, 8), "trousers": (8, 0, 8), "skin": (16, 0, 8), "hair": (24, 0, 8),
    "shoes": (0, 8, 8), "belt": (8, 8, 8), "face": (16, 16, 16),
}

# Each bone: parent, joint in model space (the figure stands on y = 0 and faces +z).
FIGURE_BONES = [
    ("hip", None, (0, 1.6, 0)),
    ("torso", "hip", (0, 1.6, 0)),
    ("head", "torso", (0, 2.95, 0)),
    ("arm_l", "torso", (0.56, 2.85, 0)),
    ("arm_r", "torso", (-0.56, 2.85, 0)),
    ("leg_l", "hip", (0.2, 1.6, 0)),
    ("leg_r", "hip", (-0.2, 1.6, 0)),
]

# Each box: bone, patch, x, y and z ranges; "front" names a patch for the +z face only.
FIGURE_BOXES = [
    ("hip", "belt", (-0.4, 0.4), (1.45, 1.7), (-0.21, 0.21)),
    ("torso", "shirt", (-0.42, 0.42), (1.7, 2.95), (-0.22, 0.22)),
    ("head", "skin", (-0.3, 0.3), (3.0, 3.6), (-0.28, 0.28), "face"),
    ("head", "hair", (-0.32, 0.32), (3.52, 3.72), (-0.31, 0.24)),
    ("head", "skin", (-0.1, 0.1), (2.9, 3.02), (-0.1, 0.1)),
    ("arm_l", "shirt", (0.43, 0.69), (2.25, 2.95), (-0.13, 0.13)),
    ("arm_l", "skin", (0.46, 0.66), (1.8, 2.25), (-0.1, 0.1)),
    ("arm_r", "shirt", (-0.69, -0.43), (2.25, 2.95), (-0.13, 0.13)),
    ("arm_r", "skin", (-0.66, -0.46), (1.8, 2.25), (-0.1, 0.1)),
    ("leg_l", "trousers", (0.05, 0.36), (0.2, 1.5), (-0.15, 0.15)),
    ("leg_l", "shoes", (0.04, 0.37), (0.0, 0.22), (-0.17, 0.32)),
    ("leg_r", "trousers", (-0.36, -0.05), (0.2, 1.5), (-0.15, 0.15)),
    ("leg_r", "shoes", (-0.37, -0.04), (0.0, 0.22), (-0.17, 0.32)),
]


def draw_figure():
    size = 32
    canvas = Canvas(size, size)
    colours = {"shirt": (60, 150, 220, 255), "trousers": (50, 55, 90, 255), "skin": (240, 195, 155, 255),
               "hair": (90, 55, 30, 255), "shoes": (35, 30, 30, 255), "belt": (120, 80, 40, 255)}
    for name, colour in colours.items():
        left, top, n = FIGURE_PATCHES[name]
        canvas.fill(left, top, n, n, lambda x, y: True, colour)
    # The face: skin, two eyes and a smile.
    left, top, n = FIGURE_PATCHES["face"]
    canvas.fill(left, top, n, n, lambda x, y: True, colours["skin"])
    canvas.fill(left, top, n, n, lambda x, y: disc(4.5, 6, 1.6)(x, y) or disc(11.5, 6, 1.6)(x, y), (30, 30, 50, 255))
    canvas.fill(left, top, n, n, lambda x, y: ring(8, 7, 3.6, 4.6)(x, y) and y > 9.2, (170, 60, 60, 255))
    write_png(OUT / "figure.png", size, size, canvas.pixels)

    index = {name: i for i, (name, _, _) in enumerate(FIGURE_BONES)}
    joint = {name: at for name, _, at in FIGURE_BONES}
    vertices, indices = [], []
    for spec in FIGURE_BOXES:
        bone, patch, (x0, x1), (y0, y1), (z0, z1) = spec[:5]
        front = spec[5] if len(spec) > 5 else patch
        faces = [
            ((1, 0, 0), [(x1, y0, z1), (x1, y1, z1), (x1, y1, z0), (x1, y0, z0)], patch),
            ((-1, 0, 0), [(x0, y0, z0), (x0, y1, z0), (x0, y1, z1), (x0, y0, z1)], patch),
            ((0, 0, 1), [(x0, y0, z1), (x0, y1, z1), (x1, y1, z1), (x1, y0, z1)], front),
            ((0, 0, -1), [(x1, y0, z0), (x1, y1, z0), (x0, y1, z0), (x0, y0, z0)], patch),
            ((0, 1, 0), [(x0, y1, z1), (x0, y1, z0), (x1, y1, z0), (x1, y1, z1)], patch),
            ((0, -1, 0), [(x0, y0, z0), (x0, y0, z1), (x1, y0, z1), (x1, y0, z0)], patch),
        ]
        for normal, quad, name in faces:
            left, top, n = FIGURE_PATCHES[name]
            # Half a texel in from the patch's edge, so that filtering never reaches a neighbour;
            # the model's v runs up from the image's last row.
            u0, u1 = (left + 0.5) / size, (left + n - 0.5) / size
            bottom, top_v = 1 - (top + n - 0.5) / size, 1 - (top + 0.5) / size
            base = len(vertices) // 16
            for (x, y, z), (u, v) in zip(quad, ((u0, bottom), (u0, top_v), (u1, top_v), (u1, bottom))):
                vertices += [x, y, z, *normal, u, v, 1, 0, 0, 0, index[bone], 0, 0, 0]
            indices += [base, base + 2, base + 1, base, base + 3, base + 2]

    def translation(x, y, z):
        return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1]

    def local(name):
        parent = dict((n, p) for n, p, _ in FIGURE_BONES)[name]
        at = joint[name]
        if parent is None:
            return at
        return tuple(a - b for a, b in zip(at, joint[parent]))

    def node(name):
        entry = {"id": name, "transform": translation(*local(name))}
        if name == "hip":
            entry["skeleton"] = True
        children = [node(n) for n, p, _ in FIGURE_BONES if p == name]
        if children:
            entry["children"] = children
        return entry

    def quaternion(axis, degrees):
        h = math.radians(degrees) / 2
        q = [0.0, 0.0, 0.0, round(math.cos(h), 6)]
        q["xyz".index(axis)] = round(math.sin(h), 6)
        return q

    # One stride a second: legs and arms swing in opposition, the hip bobs twice, the torso
    # turns a little against the legs.
    steps = 16
    swing = {"leg_l": ("x", 30), "leg_r": ("x", -30), "arm_l": ("x", -24), "arm_r": ("x", 24),
             "torso": ("y", 6), "head": ("x", 4)}
    bones = []
    for name, _, _ in FIGURE_BONES:
        keys = []
        for k in range(steps + 1):
            t = k / steps
            phase = math.sin(2 * math.pi * t)
            x, y, z = local(name)
            if name == "hip":
                y += 0.06 * abs(math.cos(2 * math.pi * t))
            axis, amplitude = swing.get(name, ("x", 0))
            if name == "head":
                phase = math.sin(4 * math.pi * t)
            keys.append({"keytime": round(t, 6), "translation": [round(x, 6), round(y, 6), round(z, 6)],
                         "rotation": quaternion(axis, amplitude * phase), "scale": [1, 1, 1]})
        bones.append({"boneId": name, "keyframes": keys})

    model = {
        "version": "0.3",
        **skinned_mesh(vertices, 5, "body", indices, "clothes", "patches", "figure.png"),
        "nodes": [
            node("hip"),
            {"id": "body", "skeleton": False, "transform": translation(0, 0, 0),
             "parts": [{"meshpartid": "body", "materialid": "clothes", "bones": [
                 {"node": name, "transform": translation(*(-c for c in joint[name]))}
                 for name, _, _ in FIGURE_BONES]}]}],
        "animations": [{"id": "walk", "length": 1, "bones": bones}],
    }
    (OUT / "figure.c3t").write_text(json.dumps(model, separators=(",", ":")) + "\n")


# ---------------------------------------------------------------------------------------------
# A soft flame for the particles' fire


def draw_flame():
    size = 32
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            # Round and soft at the edge, a little taller than wide: a tongue of flame.
            dx, dy = (x + 0.5 - 16) / 15, (y + 0.5 - 17) / 16
            d = min(1.0, math.sqrt(dx * dx + dy * dy))
            a = (1 - d * d) ** 2
            pixels += bytes((255, 255, 255, int(round(255 * a))))
    write_png(OUT / "flame.png", size, size, pixels)


# ---------------------------------------------------------------------------------------------
# Tile map under the particles


WATER = (40, 90, 170, 255)
SAND = (220, 200, 130, 255)
MEADOW = (80, 160, 70, 255)
BLOOM = (250, 120, 170, 255)
MAP_W, MAP_H = 30, 20


def draw_meadow():
    tile = 16
    canvas = Canvas(4 * tile, tile)
    square = lambda x, y: True  # noqa: E731
    canvas.fill(0, 0, tile, tile, square, WATER)
    canvas.fill(0, 0, tile, tile, lambda x, y: abs(y - 5 - math.sin(x * 0.6)) < 0.7, (90, 140, 210, 255))
    canvas.fill(0, 0, tile, tile, lambda x, y: abs(y - 12 - math.sin(x * 0.6 + 2)) < 0.7, (90, 140, 210, 255))
    canvas.fill(tile, 0, tile, tile, square, SAND)
    canvas.fill(tile, 0, tile, tile, disc(5, 6, 1), (190, 170, 110, 255))
    canvas.fill(tile, 0, tile, tile, disc(11, 12, 1), (190, 170, 110, 255))
    canvas.fill(2 * tile, 0, tile, tile, square, MEADOW)
    canvas.fill(2 * tile, 0, tile, tile, lambda x, y: abs(x - 4) < 0.6 and 8 < y < 12, (60, 130, 50, 255))
    canvas.fill(2 * tile, 0, tile, tile, lambda x, y: abs(x - 11) < 0.6 and 3 < y < 7, (60, 130, 50, 255))
    canvas.fill(3 * tile, 0, tile, tile, square, MEADOW)
    for cx, cy in ((5, 5), (11, 11)):
        canvas.fill(3 * tile, 0, tile, tile, disc(cx, cy, 2.2), BLOOM)
        canvas.fill(3 * tile, 0, tile, tile, disc(cx, cy, 0.9), (255, 230, 90, 255))
    write_png(OUT / "meadow.png", 4 * tile, tile, canvas.pixels)

    # A pond in the lower left, sand around it, meadow with flowers elsewhere.
    gids = []
    for row in range(MAP_H):
        for col in range(MAP_W):
            d = math.hypot((col - 7) / 1.3, row - 14)
            if d < 4.5:
                gid = 1
            elif d < 6:
                gid = 2
            else:
                gid = 4 if (col * 7 + row * 13) % 11 == 0 else 3
            gids.append(gid)
    import base64
    data = base64.b64encode(struct.pack("<%dI" % len(gids), *gids)).decode()
    (OUT / "meadow.tmx").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<map version="1.0" orientation="orthogonal" width="%d" height="%d" tilewidth="%d" tileheight="%d">\n'
        ' <tileset firstgid="1" name="meadow" tilewidth="%d" tileheight="%d">\n'
        '  <image source="meadow.png" width="%d" height="%d"/>\n'
        ' </tileset>\n'
        ' <layer name="ground" width="%d" height="%d">\n'
        '  <data encoding="base64">%s</data>\n'
        ' </layer>\n'
        '</map>\n' % (MAP_W, MAP_H, tile, tile, tile, tile, 4 * tile, tile, MAP_W, MAP_H, data))


# ---------------------------------------------------------------------------------------------
# Sound and the HTTP scene's files


def write_tick():
    rate = 22050
    count = int(rate * 0.06)
    samples = []
    for i in range(count):
        t = i / rate
        envelope = math.exp(-t * 70)
        samples.append(int(12000 * envelope * math.sin(2 * math.pi * 880 * t)))
    with wave.open(str(OUT / "tick.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(struct.pack("<%dh" % count, *samples))


def write_http_files():
    (OUT / "hello.txt").write_text("Hello from a local server!\n")
    (OUT / "server.txt").write_text("http://127.0.0.1:8642/hello.txt\n")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    draw_tour_sheet()
    draw_walker()
    draw_hopper()
    draw_crane()
    draw_figure()
    draw_flame()
    draw_meadow()
    write_tick()
    write_http_files()
    print("wrote the tour's art to %s" % OUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
