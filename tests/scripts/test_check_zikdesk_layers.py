#!/usr/bin/env python3
"""The layer check on small trees of its own: it passes a clean tree and fails on an upward include however it is
spelled, on a folder the guide's tiers leave out, and on a tier folder that does not exist."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-zikdesk-layers")

GUIDE = """# zikdesk

## The order of the folders

```
app/                      the top; main.cpp
doc/ views/               the shell
                          (a description carried over)
*.h                       the shell helpers
```
"""


def make_tree(base, guide=GUIDE, files=None):
    root = os.path.join(base, "zikdesk")
    for folder in ("app", "doc", "views"):
        os.makedirs(os.path.join(root, folder))
    with open(os.path.join(root, "README.md"), "w") as f:
        f.write(guide)
    tree = {
        "main.cpp": '#include "zikdesk/app/App.h"\n',
        "Helper.h": "",
        "app/App.h": '#include "zikdesk/doc/Doc.h"\n',
        "doc/Doc.h": '#include "zikdesk/views/View.h"\n#include "zikdesk/Helper.h"\n#include "Local.h"\n',
        "doc/Local.h": "",
        "views/View.h": '#include <vector>\n#include "../doc/Doc.h"\n',
    }
    tree.update(files or {})
    for rel, text in tree.items():
        with open(os.path.join(root, rel), "w") as f:
            f.write(text)
    return root


def run(root):
    result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return result.returncode, result.stdout


def main():
    cases = [
        ("a clean tree", {}, GUIDE, 0, "0 upward includes"),
        ('"zikdesk/..."', {"doc/Up.h": '#include "zikdesk/app/App.h"\n'}, GUIDE, 1, "zikdesk/doc/Up.h:1: zikdesk/app/App.h"),
        ("<zikdesk/...>", {"doc/Up.h": "#include <zikdesk/app/App.h>\n"}, GUIDE, 1, "zikdesk/doc/Up.h:1: zikdesk/app/App.h"),
        ("a relative path", {"doc/Up.h": '#  include "../app/App.h"\n'}, GUIDE, 1, "zikdesk/doc/Up.h:1: zikdesk/app/App.h"),
        ("a top header up", {"Helper.h": '#include "doc/Doc.h"\n'}, GUIDE, 1, "zikdesk/Helper.h:1: zikdesk/doc/Doc.h"),
        ("a folder without a tier", {}, GUIDE.replace("doc/ views/", "doc/      "), 1, "zikdesk/views/ has no tier"),
        ("a tier folder that is gone", {}, GUIDE.replace("doc/ views/", "doc/ views/ gone/"), 1, "lists gone/"),
    ]
    failures = 0
    for name, files, guide, want_rc, want_text in cases:
        with tempfile.TemporaryDirectory() as base:
            rc, out = run(make_tree(base, guide, files))
        if rc != want_rc or want_text not in out:
            failures += 1
            print(f"FAIL {name}: exit {rc}, wanted {want_rc} and {want_text!r} in:\n{out}")
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
