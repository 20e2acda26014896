#!/usr/bin/env python3
"""The published schemas refuse what the plugin must never answer.

    check_schemas.py SCHEMA_DIR CONFIG_SAMPLE [EMULATOR...] PLUGIN

Takes a real full inventory from the plugin, checks that it conforms, then
that each kind of fault (a missing always-written key, a wrong type, an
unknown key, a null where none is allowed) is refused; and that the sample
configuration conforms while a mistyped one is refused.
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

from jsonschema import Draft202012Validator

schema_dir, config_sample, command = sys.argv[1], sys.argv[2], sys.argv[3:]


def validator(name):
    with open(os.path.join(schema_dir, name), encoding="utf-8") as f:
        schema = json.load(f)
    Draft202012Validator.check_schema(schema)
    return Draft202012Validator(schema)


failures = []


def expect(valid, v, document, what):
    errors = list(v.iter_errors(document))
    if valid and errors:
        failures.append(f"{what}: refused: {errors[0].message}")
    if not valid and not errors:
        failures.append(f"{what}: accepted")


with tempfile.TemporaryDirectory() as work:
    request = b"GET /asset HTTP/1.1\r\nHost: h\r\nX-Request-Id: schema\r\n\r\n"
    answer = subprocess.run(command, input=request, capture_output=True, cwd=work, timeout=300).stdout
head, _, body = answer.partition(b"\r\n\r\n")
if not head.startswith(b"HTTP/1.1 200 OK"):
    sys.exit(f"no inventory: {head[:200]!r}")
inventory = json.loads(body)

collection = validator("asset-collection.schema.json")
expect(True, collection, inventory, "the full inventory")
faults = {
    "without createTimeUTC": lambda d: d.pop("createTimeUTC"),
    "name as a number": lambda d: d.__setitem__("name", 5),
    "an unknown key": lambda d: d.__setitem__("unexpected", True),
    "createdBy null": lambda d: d.__setitem__("createdBy", None),
    "a time that is no time": lambda d: d.__setitem__("createTimeUTC", "yesterday"),
    "a processor without product": lambda d: d.__setitem__("processors", [{}]),
}
for what, spoil in faults.items():
    document = copy.deepcopy(inventory)
    spoil(document)
    expect(False, collection, document, what)
expect(True, collection, dict(inventory, rolesFeatures=None, references=None), "lists that may be null")

accounts = validator("user-account-collection.schema.json")
zero = "0001-01-01T00:00:00Z"
account = {"userName": "root", "createdAt": zero, "updatedAt": zero}
expect(True, accounts, {"createTimeUTC": "2024-01-02T03:04:05.123Z", "users": [account]}, "accounts")
expect(False, accounts, {"users": []}, "accounts without createTimeUTC")

configuration = validator("plugin-configuration.schema.json")
with open(config_sample, encoding="utf-8") as f:
    expect(True, configuration, json.load(f), "the sample configuration")
expect(False, configuration, {"ignoreSoftwares": "bash"}, "ignoreSoftwares as a text")
expect(False, configuration, {"pluginPath": {"drive": 7}}, "a route path as a number")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
