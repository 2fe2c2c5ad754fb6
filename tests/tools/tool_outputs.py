"""Every build tool refuses, loudly, to report success when it cannot write its output.

A tool whose output cannot be written must end with a non-zero exit code and say why on standard
error (naming the output), and must leave no temporary file behind: otherwise the build goes on
with a stale or missing file. Each tool is run on good inputs with one output put where it cannot be written:
  below_a_file       the output's folder would have to be made inside a regular file;
  missing_folder     the output's folder does not exist (for tools that do not make folders);
  onto_a_folder      the output path is an existing folder.

Run by CTest with the tools' paths in BRIVEL_ICON, BRIVEL_EMBED, BRIVEL_PACK and the source tree
in BRIVEL_SOURCE_DIR.
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE = Path(os.environ["BRIVEL_SOURCE_DIR"])
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")


def make_inputs(root):
    """Small, valid inputs for every tool."""
    inputs = root / "inputs"
    (inputs / "dist").mkdir(parents=True)
    (inputs / "dist" / "index.html").write_text("<!doctype html><p>hello</p>\n")
    (inputs / "page.html").write_text('<script type="module">start the client</script>\n')
    (inputs / "client.wasm").write_bytes(b"\0asm\1\0\0\0")
    (inputs / "text.js").write_text("window.answer = 42;\n")
    return inputs


def locations(root):
    """Where an output cannot be written, by kind: a function of the file name."""
    a_file = root / "a-file"
    a_file.write_text("not a folder\n")

    def onto_a_folder(name):
        folder = root / "a-folder" / name
        folder.mkdir(parents=True)
        return folder

    return {
        "below_a_file": lambda name: a_file / "out" / name,
        "missing_folder": lambda name: root / "missing" / name,
        "onto_a_folder": onto_a_folder,
    }


# tool -> (kinds of bad location it is tried with, argv given the inputs folder and the output path
#          [, the output's file name when it matters]).
# The tools that make their output folder themselves (brivel-embed, brivel-pack, the CMake scripts)
# are not tried with a missing folder: for them that is no fault.
TOOLS = {
    "brivel-icon": (["below_a_file", "missing_folder", "onto_a_folder"],
                    lambda i, out: [os.environ["BRIVEL_ICON"], SOURCE / "desktop/icons/32x32.png", out]),
    "brivel-embed": (["below_a_file"],
                     lambda i, out: [os.environ["BRIVEL_EMBED"], "--dist", i / "dist", "--out", out]),
    # Its output folder is there, but the table's place in it is taken by a folder.
    "brivel-embed.table": (["onto_a_folder"],
                           lambda i, out: [os.environ["BRIVEL_EMBED"], "--dist", i / "dist", "--out", out.parent],
                           "assets_table.cpp"),
    "brivel-pack.out": (["below_a_file"],
                        lambda i, out: [os.environ["BRIVEL_PACK"], "--page", SOURCE / "app/page",
                                        "--wasm", i / "client.wasm", "--node-modules", SOURCE / "node_modules",
                                        "--out", out]),
    "brivel-pack.stamp": (["below_a_file", "onto_a_folder"],
                          lambda i, out: [os.environ["BRIVEL_PACK"], "--page", SOURCE / "app/page",
                                          "--wasm", i / "client.wasm", "--node-modules", SOURCE / "node_modules",
                                          "--out", i.parent / "pack-dist", "--stamp", out]),
    "TextToHeader.cmake": (["below_a_file", "onto_a_folder"],
                           lambda i, out: [CMAKE, f"-DINPUT={i / 'text.js'}", f"-DOUTPUT={out}", "-DNAME=text",
                                           "-P", SOURCE / "cmake/TextToHeader.cmake"]),
    "TamperPage.cmake": (["below_a_file", "onto_a_folder"],
                         lambda i, out: [CMAKE, f"-DINPUT={i / 'page.html'}", f"-DOUTPUT={out}",
                                         "-P", SOURCE / "cmake/TamperPage.cmake"]),
}


def files_below(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*"))


def run_case(tool, kind):
    _, argv, *name = TOOLS[tool]
    with tempfile.TemporaryDirectory(prefix="brivel-tool-") as tmp:
        root = Path(tmp)
        inputs = make_inputs(root)
        out = locations(root)[kind](name[0] if name else "output")
        before = files_below(root)
        result = subprocess.run([str(a) for a in argv(inputs, out)], capture_output=True, text=True, timeout=120)
        after = files_below(root)
        problems = []
        if result.returncode == 0:
            problems.append("exited with 0")
        if str(out) not in result.stderr and str(out.parent) not in result.stderr:
            problems.append(f"did not name {out} (or its folder) on stderr")
        # Outputs that were written whole may stay (and brivel-pack's marker); a temporary one may not.
        left = [p for p in after if p not in before and Path(p).name != ".brivel-pack.lock"
                and (".tmp" in Path(p).name or Path(p).name.startswith("."))]
        if left:
            problems.append(f"left temporary files behind: {left}")
        if kind == "onto_a_folder" and not out.is_dir():
            problems.append("replaced the folder")
        return problems, result


def main():
    failures = 0
    for tool, (kinds, *_) in TOOLS.items():
        for kind in kinds:
            problems, result = run_case(tool, kind)
            if problems:
                failures += 1
                print(f"FAIL {tool} {kind}: {'; '.join(problems)} (exit {result.returncode})\n"
                      f"  stderr: {result.stderr.strip()!r}")
            else:
                message = result.stderr.strip().splitlines()[-1] if result.stderr.strip() else ""
                print(f"PASS {tool} {kind}: exit {result.returncode}: {message}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
