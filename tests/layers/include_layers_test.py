#!/usr/bin/python3
"""Every quoted include of a folder's sources names itself or a folder its row of the map in
CONTRIBUTING.md lets it include; only generated headers are included bare."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
GENERATED = {"project_version.h", "platform_assets.h"}
ROW = re.compile(r"^\| `([a-z_/]+)/`(?: \(top\))? \|[^|]*\|([^|]*)\|$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_map():
    allowed = {}
    for line in (ROOT / "CONTRIBUTING.md").read_text(encoding="utf-8").splitlines():
        m = ROW.match(line.strip())
        if m:
            allowed[m.group(1)] = {f.rstrip("/") for f in re.findall(r"`([a-z_/]+)/`", m.group(2))}
    return allowed


def folder_of(path, folders):
    """The deepest mapped folder holding `path` (a path relative to the root)."""
    parent = str(pathlib.PurePosixPath(path).parent)
    while parent not in folders:
        if "/" not in parent:
            return None
        parent = parent.rsplit("/", 1)[0]
    return parent


def main():
    allowed = read_map()
    if not allowed:
        print("no map found in CONTRIBUTING.md")
        return 1
    folders = set(allowed)
    faults = []
    for folder in sorted(folders):
        for source in sorted((ROOT / folder).glob("*")):
            if source.suffix not in (".cpp", ".h"):
                continue
            relative = source.relative_to(ROOT).as_posix()
            for target in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
                if "/" not in target:
                    if target not in GENERATED and not target.endswith(".moc"):
                        faults.append(f"{relative}: \"{target}\" does not name its folder")
                    continue
                to = folder_of(target, folders)
                if to is None or to == folder or to in allowed[folder]:
                    continue
                faults.append(f"{relative}: includes \"{target}\" ({to}/ is not in {folder}/'s row)")
    for fault in faults:
        print(fault)
    print(f"{len(folders)} folders checked, {len(faults)} wrong-way includes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
