"""Line grammar of the tuning values file, as the player's loader reads it.

`check_text` parses a whole values text the way the embedded resource is loaded (split at LF,
each piece keeping its CR) and returns a list of problems: lines the loader would stop at, and
lines it would accept but complain about in the log (a second value without "[]", an unknown
type word, text after a value line, a path given twice).
"""
import re

BLANKS = " \t\r\n\v\f"
NAME = re.compile(r"[A-Za-z0-9_]+")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
REAL = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")
INTEGER = re.compile(r"[+-]?\d+")


class Line:
    """What one line holds once parsed: kind is "empty", "value", "open", "selection" or "comment"."""

    def __init__(self, kind):
        self.kind = kind
        self.path = []
        self.commented = False
        self.vector = False
        self.values = []
        self.step = None
        self.range = None
        self.type = None
        self.precision = None
        self.named = []
        self.messages = []


class _Cursor:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def skip(self):
        while self.pos < len(self.text) and self.text[self.pos] in BLANKS:
            self.pos += 1

    def literal(self, s):
        self.skip()
        if self.text.startswith(s, self.pos):
            self.pos += len(s)
            return True
        return False

    def token(self, pattern):
        self.skip()
        m = pattern.match(self.text, self.pos)
        if not m:
            return None
        self.pos = m.end()
        return m.group(0)

    def path(self):
        first = self.token(NAME)
        if first is None:
            return None
        parts = [first]
        while True:
            mark = self.pos
            if self.literal("."):
                name = self.token(NAME)
                if name is not None:
                    parts.append(name)
                    continue
            self.pos = mark
            return parts

    def at_end(self):
        self.skip()
        return self.pos >= len(self.text)


def _value_line(text):
    c = _Cursor(text)
    line = Line("value")
    line.commented = c.literal("#")
    line.path = c.path()
    if line.path is None:
        return None
    line.vector = c.literal("[]")
    if c.literal("inf"):
        first = 0.0
    else:
        number = c.token(REAL)
        if number is None:
            return None
        first = float(number)
    line.values.append(first)
    while True:
        mark = c.pos
        if c.literal(";"):
            number = c.token(REAL)
            if number is not None:
                if not line.vector:
                    line.messages.append("a second value on a line without []")
                    line.values.clear()
                line.values.append(float(number))
                continue
        c.pos = mark
        break
    step = c.token(REAL)
    if step is not None:
        line.step = float(step)
    if c.literal("<"):
        low = c.token(REAL)
        if not c.literal(","):
            line.messages.append("range without ','")
        high = c.token(REAL)
        if not c.literal(">"):
            line.messages.append("range without '>'")
        line.range = (None if low is None else float(low), None if high is None else float(high))
    if c.literal("("):
        word = c.token(IDENTIFIER)
        if word is not None:
            if word not in ("float", "int", "bool"):
                line.messages.append(f"unknown type word {word}")
            line.type = word
        else:
            number = c.token(INTEGER)
            if number is None:
                line.messages.append("'(' without a type or precision")
            else:
                line.precision = int(number)
        if not c.literal(")"):
            line.messages.append("type without ')'")
    while c.literal("{"):
        name = c.token(IDENTIFIER)
        ok = name is not None and c.literal("=")
        number = c.token(REAL) if ok else None
        if number is None or not c.literal("}"):
            line.messages.append("incomplete named value")
            break
        line.named.append((name, float(number)))
    if not c.at_end():
        line.messages.append(f"text after the value line at column {c.pos + 1}")
    return line


def _open_line(text):
    c = _Cursor(text)
    if not c.literal("%"):
        return None
    line = Line("open")
    line.path = c.path()
    if line.path is None:
        return None
    line.vector = c.literal("[]")
    return line


def _selection_line(text):
    c = _Cursor(text)
    if not c.literal("("):
        return None
    line = Line("selection")
    line.path = c.path()
    if line.path is None or not c.literal(")"):
        return None
    return line


def _comment_line(text):
    c = _Cursor(text)
    c.skip()
    if c.pos < len(text) and text[c.pos] in "\\/;":
        return Line("comment")
    return None


def parse_line(text):
    """The parsed line, or None when no line kind matches (the loader stops there)."""
    if text == "" or text[0] in "\r\n":
        return Line("empty")
    for kind in (_value_line, _open_line, _selection_line, _comment_line):
        line = kind(text)
        if line is not None:
            return line
    return None


def check_text(data):
    """Problems of a whole values text (bytes), each as (line number, line, problem); and the
    parsed value lines by dotted path."""
    problems = []
    values = {}
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as e:
        return [(0, "", f"not ASCII: {e}")], values
    for number, piece in enumerate(text.split("\n"), 1):
        line = parse_line(piece)
        if line is None:
            problems.append((number, piece, "no line kind matches; the loader stops here"))
            continue
        for message in line.messages:
            problems.append((number, piece, message))
        if line.kind == "value":
            path = ".".join(line.path)
            if path in values:
                problems.append((number, piece, f"path {path} given twice"))
            values[path] = line
    return problems, values
