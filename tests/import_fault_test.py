#!/usr/bin/env python3
"""Kills orvane-invoke (SIGKILL, through strace's fault injection) at each
rename, fsync, fdatasync and unlink, and at a spread of writes, of a tasks CSV
import, a Trello import and a Markdown ZIP import, then starts it again on the
same data folder and checks what is left: the database passes
integrity_check and holds all of the import or none of it; every attachment a
note names is in attachments/; nothing is left in the data folder (an import
takes no copy of the database: its one transaction is its rollback) or in the
private TMPDIR; and the start says nothing of an import.

    import_fault_test.py <orvane-invoke>
"""
import functools
import os
import re
import shutil
import sqlite3
import sys
import tempfile
import time

import fault_runs

INVOKE = sys.argv[1]
run = functools.partial(fault_runs.run, INVOKE)
fresh = functools.partial(fault_runs.fresh, prefix="orvane-ifault-")
drop = fault_runs.drop
failures = []


def counts(data):
    con = sqlite3.connect(os.path.join(data, "orvane.db"))
    try:
        verdict = con.execute("PRAGMA integrity_check").fetchone()[0]
        n = tuple(con.execute(f"SELECT COUNT(*) FROM {t} WHERE deleted_at IS NULL").fetchone()[0]
                  for t in ("projects", "tasks", "notes"))
        bodies = [b for (b,) in con.execute("SELECT body FROM notes")]
    finally:
        con.close()
    named = {m for b in bodies for m in re.findall(r"orvane-attachment://([^)\s]+)", b)}
    return verdict, n, named


def check(sides):
    """sides: {"none": counts before, "all": counts after the whole import}"""
    return lambda label, data, tmp, _answers, _point: settled(label, data, tmp, sides)


def settled(label, data, tmp, sides):
    rc, answers = run(data, tmp, [{"cmd": "db_info"}, {"cmd": "settings_get_all"}])
    if rc != 0 or len(answers) < 2 or "err" in answers[0]:
        failures.append(f"{label}: cannot start again: {answers}")
        return None
    warning = answers[1]["ok"].get("startupWarning", "")
    verdict, n, named = counts(data)
    if verdict != "ok":
        failures.append(f"{label}: integrity_check says {verdict}")
    side = next((s for s, want in sides.items() if n == want), None)
    if side is None:
        failures.append(f"{label}: part of the import: (projects, tasks, notes) = {n}, expected one of {sides}")
    if missing := named - set(os.listdir(os.path.join(data, "attachments"))):
        failures.append(f"{label}: attachments missing from attachments/: {sorted(missing)}")
    if left := set(os.listdir(data)) - fault_runs.DATA_FILES:
        failures.append(f"{label}: left in the data folder: {sorted(left)} (warning {warning!r})")
    if left := os.listdir(tmp):
        failures.append(f"{label}: left in TMPDIR: {left}")
    if "nhập dữ liệu" in warning:
        failures.append(f"{label}: the start speaks of an import: {warning!r}")
    return side


def main():
    fault_runs.need_tools("strace")
    t0 = time.monotonic()
    root = tempfile.mkdtemp(prefix="orvane-ifault-root-")
    try:
        template, tmp = os.path.join(root, "old"), os.path.join(root, "tmp")
        os.makedirs(tmp)
        files = {f"old-{i}.png": 60_000 for i in range(3)}
        project = fault_runs.seed(INVOKE, template, tmp, "base", files, 30)
        csv_path, board_path, zip_path = fault_runs.inputs(os.path.join(root, "in"), card_dues=True)
        _, base, _ = counts(template)
        p, t, n = base
        imports = [
            ("tasks CSV", {"cmd": "import_tasks_csv", "args": {"projectId": project, "path": csv_path}}, (p, t + 300, n)),
            ("Trello", {"cmd": "import_trello", "args": {"path": board_path}}, (p + 1, t + 300, n)),
            ("Markdown ZIP", {"cmd": "import_zip", "args": {"path": zip_path}}, (p, t, n + 40)),
        ]
        # A plain run of each import first: the kill rounds rest on it landing whole.
        for name, req, after in imports:
            data, run_tmp = fresh(template)
            rc, answers = run(data, run_tmp, fault_runs.START + [req])
            assert rc == 0 and "ok" in answers[-1], (name, answers)
            assert counts(data)[1] == after, (name, counts(data)[1], after)
            drop(data, run_tmp)

        # Kill points of the start-up itself are left out: only the import's.
        faults = [fault_runs.kill(s) for s in ("rename", "fsync", "fdatasync", "unlinkat", "rmdir")] + \
            [fault_runs.kill(s, spread=20) for s in ("pwrite64", "write")]
        for name, req, after in imports:
            outcomes = fault_runs.fault_test(INVOKE, lambda: fresh(template), [req],
                                             check({"none": base, "all": after}), faults,
                                             label=name, failures=failures)
            print(f"{name}: outcomes {sorted(map(str, outcomes))}")
            if outcomes != {"none", "all"}:
                failures.append(f"{name}: the kills never ended on both sides: {outcomes}")
        print(f"kill rounds in {time.monotonic() - t0:.0f} s")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
