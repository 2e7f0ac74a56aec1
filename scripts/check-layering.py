#!/usr/bin/env python3
"""Keeps the host's include arrows pointing down: every `#include "..."` of host/src and host/config must be
one of the arrows listed below, written from the source root. Prints each other arrow and exits 1."""
import pathlib
import re
import sys

HOST = pathlib.Path(__file__).resolve().parent.parent / "host"
ROOT_UNITS = ["common/", "native_state.h", "native_application.h", "native_error.h"]
PROCESS = ["process/", "commands/command_types.h"]
# Who may include what: the including unit (a folder, or a file of the source root by its stem) to the
# prefixes of the headers it may name. Everything of a unit may include the unit itself.
ALLOWED = {
    "common": ["common/"],
    "config": ["common/"],
    "process": ["common/", *PROCESS[1:]],
    "db": ["common/"],
    "native_state": ["common/"],
    "native_application": [],
    "native_error": ["common/"],
    "workspace_access": [*ROOT_UNITS, "process/"],
    "workspace_security": [*ROOT_UNITS, "process/", "workspace_access/"],
    "secure_storage": [*ROOT_UNITS, *PROCESS, "config/", "db/", "workspace_access/", "workspace_security.h"],
    "document_foundation": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/", "workspace_access/",
                            "workspace_security.h"],
    "repositories": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/", "config/trust_bundle.h",
                     "config/build_flavor.h"],
    "native_services": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/", "workspace_access/"],
    # The outbox's inputs are read and written by the generic record codec (common/record_codec.h) with the
    # member types of the repository's catalogue.
    "run_outbox": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/", "repositories/repository_command.h"],
    "http_plugin": ["common/", "config/", *PROCESS],
    "updater": ["common/", "config/"],
    "context_assembler": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/"],
    "commands": [*ROOT_UNITS, *PROCESS, "config/", "db/", "secure_storage/", "workspace_access/",
                 "workspace_security.h", "document_foundation/", "repositories/", "native_services/", "run_outbox/",
                 "context_assembler/assembler.h"],
    "dispatcher": ["common/", *PROCESS, "commands/"],
    "app_shell": [*ROOT_UNITS, *PROCESS, "secure_storage/", "workspace_access/", "workspace_security.h"],
    "lib": [*ROOT_UNITS, *PROCESS, "config/", "app_shell/", "dispatcher.h", "lib.h"],
    "desktop": ["common/", *PROCESS, "config/", "dispatcher.h", "http_plugin/", "updater/", "lib.h"],
    "main": ["lib.h", "desktop/"],
    "extractor": ["common/", "document_foundation/extraction.h", "document_foundation/extraction_answer.h",
                  "document_foundation/extraction_limits.h"],
}


def unit_of(relative: str) -> str:
    head, _, rest = relative.partition("/")
    return head if rest else pathlib.PurePath(head).stem


def main() -> int:
    wrong = []
    for base, prefix in ((HOST / "src", ""), (HOST / "config", "config/")):
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".in"):
                continue
            unit = unit_of(prefix + path.relative_to(base).as_posix())
            allowed = ALLOWED.get(unit)
            for number, line in enumerate(path.read_text().splitlines(), 1):
                match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not match:
                    continue
                target = match.group(1)
                own = target.startswith(unit + "/") or unit_of(target) == unit
                if allowed is None or not (own or any(target.startswith(p) for p in allowed)):
                    wrong.append(f"{path.relative_to(HOST.parent)}:{number}: {unit} may not include \"{target}\"")
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} include(s) break the host's layering (scripts/check-layering.py lists the arrows)")
        return 1
    print("The host's includes keep the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
