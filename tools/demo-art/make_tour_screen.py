#!/usr/bin/python3
"""Writes the tour's editor screen into res/tour/ in the engine's binary screen format:

- screen.csb: a panel (a layout with a solid background) holding three crates and a star from the
  sprite sheets, a "TAP" button and a nested file; its timeline (50 frames, speed 1) moves the
  crates and the star and carries the event frames "start", "bounce" and "turn";
- orbit.csb, the nested file: a ball and two knobs whose own timeline (40 frames, looping when
  nested) sends them around a square.

The buffers follow engine/editor-support/studio/layout/CSParseBinary.fbs, field by field (a node's
options hold the table of its kind; a plain node's options hold its common widget options).
Uses Debian's python3-flatbuffers: run it with /usr/bin/python3 from the project folder.
"""
from pathlib import Path

import flatbuffers

OUT = Path(__file__).resolve().parents[2] / "res" / "tour"
SHEETS = [("tour/tour.plist", "tour/tour.png"), ("demo/sheet.plist", "demo/sheet.png")]
FONT = "fonts/DejaVuSans-Bold.ttf"


class Screen:
    """One buffer; each method returns the offset of what it wrote."""

    def __init__(self):
        self.b = flatbuffers.Builder(1024)

    def strings(self, texts):
        return self.vector([self.b.CreateString(t) for t in texts])

    def vector(self, offsets):
        self.b.StartVector(4, len(offsets), 4)
        for offset in reversed(offsets):
            self.b.PrependUOffsetTRelative(offset)
        return self.b.EndVector()

    def floats(self, slot, values):
        self.b.Prep(4, 4 * len(values))
        for v in reversed(values):
            self.b.PrependFloat32(v)
        self.b.PrependStructSlot(slot, self.b.Offset(), 0)

    def colour(self, slot, rgb, alpha=255):
        # struct Color { a, r, g, b }
        self.b.Prep(1, 4)
        for v in reversed((alpha,) + tuple(rgb)):
            self.b.PrependUint8(v)
        self.b.PrependStructSlot(slot, self.b.Offset(), 0)

    def widget(self, node):
        name = self.b.CreateString(node["name"])
        b = self.b
        b.StartObject(20)
        b.PrependUOffsetTRelativeSlot(0, name, 0)
        b.PrependInt32Slot(1, node.get("actionTag", 0), 0)
        b.PrependInt32Slot(6, node.get("tag", 0), 0)
        self.floats(7, node.get("at", (0, 0)))
        scale = node.get("scale", 1)
        self.floats(8, (scale, scale))
        self.floats(9, node.get("anchor", (0.5, 0.5)))
        self.colour(10, node.get("colour", (255, 255, 255)))
        if "size" in node:
            self.floats(11, node["size"])
        return b.EndObject()

    def resource(self, path, kind):
        text = self.b.CreateString(path)
        empty = self.b.CreateString("")
        self.b.StartObject(3)
        self.b.PrependUOffsetTRelativeSlot(0, text, 0)
        self.b.PrependUOffsetTRelativeSlot(1, empty, 0)
        self.b.PrependInt32Slot(2, kind, 0)
        return self.b.EndObject()

    def options(self, node):
        b = self.b
        common = self.widget(node)
        kind = node["kind"]
        if kind == "Node":
            return common
        if kind == "Sprite":
            image = self.resource(node["frame"], 1)
            b.StartObject(2)
            b.PrependUOffsetTRelativeSlot(0, common, 0)
            b.PrependUOffsetTRelativeSlot(1, image, 0)
            return b.EndObject()
        if kind == "ProjectNode":
            file = b.CreateString(node["file"])
            b.StartObject(2)
            b.PrependUOffsetTRelativeSlot(0, common, 0)
            b.PrependUOffsetTRelativeSlot(1, file, 0)
            return b.EndObject()
        if kind == "Button":
            normal = self.resource(node["frame"], 1)
            pressed = self.resource(node["pressed"], 1)
            font = self.resource(FONT, 0)
            text = b.CreateString(node["text"])
            b.StartObject(13)
            b.PrependUOffsetTRelativeSlot(0, common, 0)
            b.PrependUOffsetTRelativeSlot(1, normal, 0)
            b.PrependUOffsetTRelativeSlot(2, pressed, 0)
            b.PrependUOffsetTRelativeSlot(4, font, 0)
            b.PrependUOffsetTRelativeSlot(5, text, 0)
            b.PrependInt32Slot(7, 16, 0)
            self.colour(8, (255, 255, 255))
            return b.EndObject()
        if kind == "Layout":
            b.StartObject(12)
            b.PrependUOffsetTRelativeSlot(0, common, 0)
            self.colour(3, node["background"])
            b.PrependInt32Slot(6, 1, 0)  # a solid colour
            return b.EndObject()
        raise ValueError("no writer for " + kind)

    def tree(self, node):
        children = self.vector([self.tree(child) for child in node.get("children", [])])
        data = self.options(node)
        b = self.b
        b.StartObject(1)
        b.PrependUOffsetTRelativeSlot(0, data, 0)
        options = b.EndObject()
        classname = b.CreateString(node["kind"])
        custom = b.CreateString("")
        b.StartObject(4)
        b.PrependUOffsetTRelativeSlot(0, classname, 0)
        b.PrependUOffsetTRelativeSlot(1, children, 0)
        b.PrependUOffsetTRelativeSlot(2, options, 0)
        b.PrependUOffsetTRelativeSlot(3, custom, 0)
        return b.EndObject()

    def frame(self, slot, inner):
        self.b.StartObject(9)
        self.b.PrependUOffsetTRelativeSlot(slot, inner, 0)
        return self.b.EndObject()

    def position_track(self, tag, keys):
        frames = []
        for index, x, y in keys:
            self.b.StartObject(3)
            self.b.PrependInt32Slot(0, index, 0)
            self.floats(2, (x, y))
            frames.append(self.frame(5, self.b.EndObject()))
        return self.timeline("PositionFrame", tag, frames)

    def event_track(self, tag, keys):
        frames = []
        for index, name in keys:
            value = self.b.CreateString(name)
            self.b.StartObject(3)
            self.b.PrependInt32Slot(0, index, 0)
            self.b.PrependUOffsetTRelativeSlot(2, value, 0)
            frames.append(self.frame(3, self.b.EndObject()))
        return self.timeline("EventFrame", tag, frames)

    def timeline(self, kind, tag, frames):
        frames = self.vector(frames)
        kind = self.b.CreateString(kind)
        self.b.StartObject(3)
        self.b.PrependUOffsetTRelativeSlot(0, kind, 0)
        self.b.PrependInt32Slot(1, tag, 0)
        self.b.PrependUOffsetTRelativeSlot(2, frames, 0)
        return self.b.EndObject()

    def finish(self, root, duration, tracks):
        b = self.b
        plists = self.strings([plist for plist, _ in SHEETS])
        pngs = self.strings([png for _, png in SHEETS])
        tree = self.tree(root)
        timelines = self.vector([make(self) for make in tracks])
        b.StartObject(3)
        b.PrependInt32Slot(0, duration, 0)
        b.PrependFloat32Slot(1, 1.0, 0)
        b.PrependUOffsetTRelativeSlot(2, timelines, 0)
        action = b.EndObject()
        b.StartObject(4)
        b.PrependUOffsetTRelativeSlot(0, plists, 0)
        b.PrependUOffsetTRelativeSlot(1, pngs, 0)
        b.PrependUOffsetTRelativeSlot(2, tree, 0)
        b.PrependUOffsetTRelativeSlot(3, action, 0)
        b.Finish(b.EndObject())
        return bytes(b.Output())


def orbit():
    """A ball and two knobs sent around a square of 160 points, a lap in 40 frames."""
    corners = [(-80, -80), (80, -80), (80, 80), (-80, 80)]
    children, tracks = [], []
    for i, (name, frame, scale) in enumerate([("ball", "ball.png", 2), ("knob_a", "knob.png", 2),
                                              ("knob_b", "knob.png", 1.5)]):
        tag = 21 + i
        children.append({"kind": "Sprite", "name": name, "tag": tag, "actionTag": tag, "frame": frame,
                         "scale": scale, "at": corners[(i * 4) // 3 % 4]})
        keys = []
        for k in range(5):
            x, y = corners[((i * 4) // 3 + k) % 4]
            keys.append((k * 10, x, y))
        tracks.append(lambda s, tag=tag, keys=keys: s.position_track(tag, keys))
    root = {"kind": "Node", "name": "orbit", "children": children}
    return Screen().finish(root, 40, tracks)


def screen():
    """The panel (720 x 440) with its crates, star, button and the nested orbit."""
    crates = []
    for i in range(3):
        crates.append({"kind": "Sprite", "name": "crate_%d" % i, "tag": 11 + i, "actionTag": 11 + i,
                       "frame": "crate.png", "scale": 3, "at": (140 + i * 110, 90)})
    star = {"kind": "Sprite", "name": "star", "tag": 14, "actionTag": 14, "frame": "star.png", "scale": 2.5,
            "at": (80, 360)}
    button = {"kind": "Button", "name": "tap", "tag": 15, "frame": "button.png", "pressed": "button_down.png",
              "text": "TAP", "scale": 2, "at": (620, 70), "size": (64, 24)}
    nested = {"kind": "ProjectNode", "name": "orbit", "tag": 16, "file": "tour/orbit.csb", "at": (540, 270)}
    panel = {"kind": "Layout", "name": "panel", "tag": 10, "anchor": (0.5, 0.5), "size": (720, 440),
             "background": (24, 40, 72), "children": crates + [star, button, nested]}
    root = {"kind": "Node", "name": "screen", "children": [panel]}

    tracks = []
    # The crates jump in turn, ten frames apart.
    for i in range(3):
        x = 140 + i * 110
        start = i * 10
        keys = [(0, x, 90), (start, x, 90), (start + 10, x, 170), (start + 20, x, 90), (50, x, 90)]
        keys = sorted(dict((k[0], k) for k in keys).values())
        tracks.append(lambda s, tag=11 + i, keys=keys: s.position_track(tag, keys))
    # The star crosses the top and comes back.
    tracks.append(lambda s: s.position_track(14, [(0, 80, 360), (25, 360, 360), (50, 80, 360)]))
    tracks.append(lambda s: s.event_track(14, [(0, "start"), (20, "bounce"), (25, "turn")]))
    return Screen().finish(root, 50, tracks)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "orbit.csb").write_bytes(orbit())
    (OUT / "screen.csb").write_bytes(screen())


if __name__ == "__main__":
    main()
