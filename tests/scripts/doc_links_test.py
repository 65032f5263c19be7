#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md resolves: the file or folder it names
exists, and its #anchor is a heading of the Markdown file it points into, slugged as
GitHub does. Links in code (fenced or indented blocks, `spans`) are text, not links.

  doc_links_test.py ROOT         checks ROOT/README.md and ROOT/docs/*.md
  doc_links_test.py --self-test  checks the checker on a small tree of its own
"""
import os
import re
import sys
import tempfile

# [text](target) and ![alt](target); the target may carry a "title".
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")


def prose_lines(text):
    """(number, line) of every line outside code blocks."""
    fence = None
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.splitlines(), 1):
        opened = FENCE.match(line)
        if fence:
            if opened and opened.group(1)[0] == fence[0] and len(opened.group(1)) >= len(fence):
                fence = None
            continue
        if opened:
            fence = opened.group(1)
            continue
        blank = not line.strip()
        # An indented block starts after a blank line and goes on while lines stay indented
        # (a list item's continuation follows its item directly, so it is prose).
        if line.startswith("    ") and (previous_blank or in_indented) and not blank:
            in_indented = True
            previous_blank = False
            continue
        if not blank:
            in_indented = False
        previous_blank = blank
        yield number, line


def without_code_spans(line):
    return re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), line)


def slug(heading):
    """GitHub's anchor of a heading: its text as shown, lower case, without punctuation,
    spaces as hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link shows its text
    text = text.replace("`", "").replace("*", "")
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


_anchors = {}


def anchors(path, cache=_anchors):
    if path not in cache:
        found = set()
        with open(path, encoding="utf-8") as f:
            text = f.read()
        seen = {}
        for _, line in prose_lines(text):
            m = HEADING.match(line)
            if not m:
                continue
            base = slug(m.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        # Explicit anchors of HTML elements.
        found.update(re.findall(r"<a\s+(?:name|id)=\"([^\"]+)\"", text))
        cache[path] = found
    return cache[path]


def broken_links(path):
    """Sentences naming each broken link of one Markdown file."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    faults = []
    for number, line in prose_lines(text):
        for m in LINK.finditer(without_code_spans(line)):
            target = m.group(1)
            if not target or re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                continue  # a web address or mail: not ours to check
            where = f"{path}:{number}: ({target})"
            file_part, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(resolved):
                faults.append(f"{where}: {resolved} does not exist")
                continue
            if not anchor:
                continue
            if os.path.isdir(resolved) or not resolved.endswith(".md"):
                faults.append(f"{where}: #{anchor} points into {resolved}, which is no Markdown file")
            elif anchor not in anchors(resolved):
                faults.append(f"{where}: {resolved} has no heading whose anchor is #{anchor}")
    return faults


def documents(root):
    docs = os.path.join(root, "docs")
    names = [os.path.join(root, "README.md")]
    if os.path.isdir(docs):
        names += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    return names


def check(root):
    faults = []
    for path in documents(root):
        faults += broken_links(path)
    return faults


def self_test():
    """The checker finds what is broken and passes what is not."""
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, "docs"))
        files = {
            "README.md": (
                "# Front\n\n"
                "![a picture](docs/shot.png) [levels](docs/levels.md#limits) [same file](#front)\n"
                "[folder](docs) [gone](docs/gone.md) [no such heading](docs/levels.md#nowhere)\n"
                "`[in a span](nowhere.md)` [web](https://example.org/x.md)\n\n"
                "    [in an indented block](nowhere.md)\n\n"
                "```\n[in a fence](nowhere.md)\n```\n"
            ),
            "docs/levels.md": (
                "# Levels\n\n## Limits\n\n## `config.lua` keys\n\n## Level authoring: the player's view\n\n"
                "## Limits\n\n"
                "[up](../README.md#front) [code heading](#configlua-keys) "
                "[punctuation](#level-authoring-the-players-view) [second limits](#limits-1)\n"
                "[into a picture](shot.png#top) [a bad anchor](../README.md#levels)\n"
            ),
            "docs/shot.png": "",
        }
        for name, text in files.items():
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        found = [fault.replace(root + os.sep, "") for fault in check(root)]
        expected = [
            "README.md:4: (docs/gone.md): docs/gone.md does not exist",
            "README.md:4: (docs/levels.md#nowhere): docs/levels.md has no heading whose anchor is #nowhere",
            "docs/levels.md:12: (shot.png#top): #top points into docs/shot.png, which is no Markdown file",
            "docs/levels.md:12: (../README.md#levels): README.md has no heading whose anchor is #levels",
        ]
        if found != expected:
            print("The checker found:", *found, "instead of:", *expected, sep="\n  ")
            return 1
    print("The checker finds the four broken links of its own tree and nothing else.")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} broken link(s)")
        return 1
    print(f"Every relative link of {', '.join(os.path.relpath(p, argv[1]) for p in documents(argv[1]))} resolves.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
