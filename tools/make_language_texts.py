#!/usr/bin/env python3
"""Builds the language texts document (UTF-8 XML with a byte-order mark) from its text source.

Source format: "@languages" followed by lines "<tag> <code page> <name>"; "[Block tag]" opens a
text block; an entry is an "en = <key>" line followed by "<tag> = <text>" lines for the other
languages, entries separated by empty lines; "#" lines are comments. "\\n" is a line break, "\\s" a
space and "\\\\" a backslash.

usage: make_language_texts.py <source.txt> <out.xml>
"""
import re
import sys

DIRECTIVE = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|I64|I32|I)?[diouxXeEfgGaAcspn%]")


class SourceError(ValueError):
    pass


def directives(text):
    return DIRECTIVE.findall(text)


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            nxt = text[i + 1 : i + 2]
            if nxt == "n":
                out.append("\n")
            elif nxt == "s":
                out.append(" ")
            elif nxt == "\\":
                out.append("\\")
            else:
                raise SourceError(f"{where}: unknown escape \\{nxt}")
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def parse(lines):
    """Returns (languages, blocks): languages as (tag, code page, name), blocks as (tag, entries),
    each entry a dict from language tag to text (the "en" text being the key)."""
    languages = []
    blocks = []
    mode = None
    entry = None

    def close_entry(where):
        nonlocal entry
        if entry is None:
            return
        missing = [tag for tag, _, _ in languages if tag not in entry]
        if missing:
            raise SourceError(f"{where}: entry {entry['en']!r} lacks {', '.join(missing)}")
        blocks[-1][1].append(entry)
        entry = None

    for number, raw in enumerate(lines, 1):
        where = f"line {number}"
        line = raw.rstrip("\r\n")
        if line.startswith("#"):
            continue
        if line.strip() == "":
            close_entry(where)
            continue
        if line == "@languages":
            mode = "languages"
            continue
        if line.startswith("[") and line.endswith("]"):
            close_entry(where)
            blocks.append((line[1:-1], []))
            mode = "block"
            continue
        if mode == "languages":
            tag, codepage, name = line.split(" ", 2)
            languages.append((tag, int(codepage), name))
            continue
        if mode != "block":
            raise SourceError(f"{where}: text outside a block")
        m = re.match(r"^([a-z]{2}) =(?: (.*))?$", line)
        if not m:
            raise SourceError(f"{where}: expected '<tag> = <text>'")
        tag, text = m.group(1), unescape(m.group(2) or "", where)
        if tag == "en":
            if entry is not None:
                raise SourceError(f"{where}: entry starts before the previous one ended")
            entry = {"en": text}
            continue
        if entry is None:
            raise SourceError(f"{where}: translation without an 'en' key")
        if tag not in [t for t, _, _ in languages] or tag in entry:
            raise SourceError(f"{where}: unexpected or repeated language {tag}")
        if directives(text) != directives(entry["en"]):
            raise SourceError(f"{where}: the directives of {text!r} differ from its key")
        entry[tag] = text
    close_entry("end")

    for tag, entries in blocks:
        keys = [e["en"] for e in entries]
        if len(keys) != len(set(keys)):
            raise SourceError(f"block {tag}: repeated key")
    return languages, blocks


def attr(text):
    out = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    return out.replace("\r", "&#13;").replace("\n", "&#10;").replace("\t", "&#9;")


def to_xml(languages, blocks):
    out = ['<?xml version="1.0" encoding="utf-8"?>', "<Root>", "  <Languages>"]
    for tag, codepage, name in languages:
        out.append(f'    <Language Tag="{attr(tag)}" Codepage="{codepage}" Name="{attr(name)}" />')
    out.append("  </Languages>")
    for block, entries in blocks:
        out.append(f'  <TextBlock Tag="{attr(block)}">')
        for entry in entries:
            out.append(f'    <Var Tag="{attr(entry["en"])}">')
            for tag, _, _ in languages:
                out.append(f'      <String Lang="{attr(tag)}" Text="{attr(entry[tag])}" />')
            out.append("    </Var>")
        out.append("  </TextBlock>")
    out.append("</Root>")
    return ("\ufeff" + "\r\n".join(out) + "\r\n").encode("utf-8")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        try:
            languages, blocks = parse(f.readlines())
        except SourceError as e:
            raise SystemExit(f"{sys.argv[1]}: {e}")
    with open(sys.argv[2], "wb") as f:
        f.write(to_xml(languages, blocks))


if __name__ == "__main__":
    main()
