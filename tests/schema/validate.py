#!/usr/bin/env python3
"""Validates JSON documents against one of the published schemas.

    validate.py SCHEMA [FILE]     (the document on standard input without FILE)

Prints every violation, one per line, and exits 1 when there is one; exits 0
and prints nothing for a valid document.
"""
import json
import sys

from jsonschema import Draft202012Validator


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    Draft202012Validator.check_schema(schema)
    if len(sys.argv) > 2:
        with open(sys.argv[2], encoding="utf-8") as f:
            document = json.load(f)
    else:
        document = json.load(sys.stdin)
    errors = sorted(Draft202012Validator(schema).iter_errors(document), key=lambda e: list(e.absolute_path))
    for error in errors:
        where = "/".join(str(p) for p in error.absolute_path) or "(document)"
        print(f"{where}: {error.message}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
