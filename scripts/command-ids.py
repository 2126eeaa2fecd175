#!/usr/bin/env python3
"""Writes each command-table row's numeric id as a trailing comment, so that
grepping an id lands on its row:

    r.Add(proto::ReqUserData, &HallEngine::OnGetUserData, kFromClients);  // 1145

The ids come from the `cmd` enumerations of the schemas in Common/*.proto.
With --check nothing is written and the exit status is 1 when a row's comment
is missing or wrong. Run clang-format on the files it changes.
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCHEMAS = ROOT / "Common"
TABLES = [ROOT / "Kesto" / "src" / "handlers"]

PACKAGE = re.compile(r"^\s*package\s+([\w.]+)\s*;", re.M)
CMD_ENUM = re.compile(r"\benum\s+cmd\s*\{(.*?)\}", re.S)
ENUM_VALUE = re.compile(r"^\s*(\w+)\s*=\s*(-?\d+)\s*;", re.M)
# One registration statement, possibly over several lines, and the id comment
# that may end its last line.
ROW = re.compile(r"\br\s*\.\s*(?:Add|AddBodiless|AddWithSource)\s*\(\s*(\w+)::(\w+)\s*,[^;]*?\)\s*;"
                 r"([ \t]*//[ \t]*\d+[ \t]*(?=\n))?")

ID_COMMENT = re.compile(r"[ \t]*//[ \t]*\d+[ \t]*(?=\n)")


def command_ids():
    ids = {}
    for schema in sorted(SCHEMAS.glob("*.proto")):
        text = schema.read_text(encoding="utf-8")
        package = PACKAGE.search(text)
        enum = CMD_ENUM.search(text)
        if not package or not enum:
            continue
        for name, value in ENUM_VALUE.findall(enum.group(1)):
            ids[package.group(1).replace(".", "::") + "::" + name] = int(value)
    return ids


def annotate(text, ids, path, problems):
    def replace(match):
        key = match.group(1) + "::" + match.group(2)
        if key not in ids:
            problems.append(f"{path}: {key} is no value of a schema's cmd")
            return match.group(0)
        statement = match.group(0)[: match.end(0) - match.start(0) - len(match.group(3) or "")]
        statement = ID_COMMENT.sub("", statement)
        # A row clang-format wrapped keeps its id on its first line.
        first, newline, rest = statement.partition("\n")
        return f"{first}  // {ids[key]}{newline}{rest}"

    return ROW.sub(replace, text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="change nothing; fail when a comment is off")
    args = parser.parse_args()

    ids = command_ids()
    problems, changed = [], []
    for folder in TABLES:
        for path in sorted(folder.glob("*.cpp")):
            text = path.read_text(encoding="utf-8")
            new = annotate(text, ids, path.relative_to(ROOT), problems)
            # Whitespace before the comment is clang-format's to decide.
            if re.sub(r"[ \t]+//", " //", new) == re.sub(r"[ \t]+//", " //", text):
                continue
            changed.append(path)
            if not args.check:
                path.write_text(new, encoding="utf-8")
    for p in problems:
        print(p, file=sys.stderr)
    for path in changed:
        print(("stale: " if args.check else "updated: ") + str(path.relative_to(ROOT)))
    if problems or (args.check and changed):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
