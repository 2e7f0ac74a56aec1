#!/usr/bin/env python3
"""Keeps the host's include arrows pointing down. The host's units stand on floors (FLOORS, from the bottom); a unit
may include its own headers and those of units on lower floors, and of those only the ones that ALLOWED lists.
Every `#include "..."` of host/src and host/config is checked, written from the source root; each include that
runs up or sideways, or that the list does not allow, is printed, and the check exits 1.

Usage: scripts/check-layering.py [host folder, host/ of this checkout by default]"""
import pathlib
import re
import sys

# The floors, from the bottom. A unit is a folder of host/src, or a file of the source root by its stem.
FLOORS = [
    ["common"],
    ["config", "process", "db", "native_state", "native_application", "native_error"],
    ["workspace_access"],
    ["workspace_security"],
    ["secure_storage"],
    # The subsystems, and the database and workspace folder commands.
    ["document_foundation", "repositories", "native_services", "context_assembler", "http_plugin", "updater",
     "commands"],
    ["run_outbox", "extractor"],
    # The composition root: the table of every subsystem's commands, the dispatcher and the start routine.
    ["command_table"],
    ["dispatcher", "app_shell"],
    ["lib"],
    ["desktop"],
    ["main"],
]
# Headers that stand on another floor than their folder: the protocol types of a command sit with the process,
# below every unit that registers commands.
PLACED = {"commands/command_types.h": "process"}

ROOT_UNITS = ["common/", "native_state.h", "native_application.h", "native_error.h"]
PROCESS = ["process/", "commands/command_types.h"]
# Who may include what: the including unit to the prefixes of the headers it may name.
ALLOWED = {
    "common": [],
    "config": ["common/"],
    "process": ["common/"],
    "db": ["common/"],
    "native_state": ["common/"],
    "native_application": [],
    "native_error": ["common/"],
    "workspace_access": [*ROOT_UNITS, *PROCESS],
    "workspace_security": [*ROOT_UNITS, *PROCESS, "workspace_access/"],
    "secure_storage": [*ROOT_UNITS, *PROCESS, "config/", "db/", "workspace_access/", "workspace_security.h"],
    "document_foundation": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/", "workspace_access/",
                            "workspace_security.h"],
    "repositories": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/", "workspace_access/", "workspace_security.h",
                     "config/trust_bundle.h", "config/build_flavor.h"],
    "native_services": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/", "workspace_access/"],
    # The outbox's inputs are read and written by the generic record codec (common/record_codec.h) with the
    # member types of the repository's catalogue.
    "run_outbox": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/", "repositories/repository_command.h"],
    "http_plugin": ["common/", "config/", *PROCESS],
    "updater": ["common/", "config/"],
    "context_assembler": [*ROOT_UNITS, *PROCESS, "db/", "secure_storage/"],
    "commands": [*ROOT_UNITS, *PROCESS, "config/build_flavor.h", "db/", "secure_storage/", "workspace_access/",
                 "workspace_security.h"],
    "extractor": ["common/", "document_foundation/extraction.h", "document_foundation/extraction_answer.h",
                  "document_foundation/extraction_limits.h"],
    "command_table": [*PROCESS, "commands/", "document_foundation/document_foundation_commands.h",
                      "repositories/", "native_services/native_service_commands.h", "run_outbox/run_outbox.h",
                      "secure_storage/auth_commands.h", "secure_storage/provider_key_commands.h",
                      "context_assembler/assembler.h"],
    "dispatcher": ["common/", *PROCESS, "command_table.h"],
    "app_shell": [*ROOT_UNITS, *PROCESS, "secure_storage/", "workspace_access/", "workspace_security.h"],
    "lib": [*ROOT_UNITS, *PROCESS, "config/", "app_shell/", "dispatcher.h"],
    "desktop": ["common/", *PROCESS, "config/", "dispatcher.h", "http_plugin/", "updater/", "lib.h"],
    "main": ["lib.h", "desktop/"],
}
FLOOR_OF = {unit: number for number, units in enumerate(FLOORS) for unit in units}


def unit_of(relative: str) -> str:
    if relative in PLACED:
        return PLACED[relative]
    head, _, rest = relative.partition("/")
    return head if rest else pathlib.PurePath(head).stem


def offence(unit: str, target: str) -> str | None:
    """Why the unit may not include the header, or None when it may."""
    to = unit_of(target)
    if unit not in FLOOR_OF or unit not in ALLOWED:
        return f"{unit} stands on no floor of scripts/check-layering.py"
    if to == unit:
        return None
    if to not in FLOOR_OF:
        return f"\"{target}\" is of no unit on a floor"
    if FLOOR_OF[to] >= FLOOR_OF[unit]:
        way = "up" if FLOOR_OF[to] > FLOOR_OF[unit] else "sideways"
        return f"{unit} may not include \"{target}\": the include runs {way}, to {to}"
    if not any(target.startswith(prefix) for prefix in ALLOWED[unit]):
        return f"{unit} may not include \"{target}\""
    return None


def check(host: pathlib.Path) -> list[str]:
    wrong = []
    for base, prefix in ((host / "src", ""), (host / "config", "config/")):
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".in"):
                continue
            unit = unit_of(prefix + path.relative_to(base).as_posix())
            for number, line in enumerate(path.read_text().splitlines(), 1):
                match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if match and (why := offence(unit, match.group(1))):
                    wrong.append(f"{path.relative_to(host.parent)}:{number}: {why}")
    return wrong


def main() -> int:
    host = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "host"
    wrong = check(host.resolve())
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} include(s) break the host's layering (scripts/check-layering.py lists the floors)")
        return 1
    print("The host's includes keep the layering: every arrow points down a floor")
    return 0


if __name__ == "__main__":
    sys.exit(main())
