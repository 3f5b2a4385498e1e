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


def seed(data, tmp, files):
    """A project with tasks, notes, and notes showing the attachment files. Answers the project id."""
    os.makedirs(os.path.join(data, "attachments"), exist_ok=True)
    for name in files:
        with open(os.path.join(data, "attachments", name), "wb") as f:
            f.write(os.urandom(60_000))
    rc, answers = run(data, tmp, [{"cmd": "project_create", "args": {"input": {"name": "Base"}}}])
    assert rc == 0 and "ok" in answers[0], answers
    project = answers[0]["ok"]["project"]["id"]
    reqs = [{"cmd": "task_create", "args": {"projectId": project, "input": {"title": f"base {i}"}}} for i in range(20)]
    reqs += [{"cmd": "note_create", "args": {"input": {"title": f"base {i}", "body": "nội dung " * 30}}}
             for i in range(30)]
    reqs += [{"cmd": "note_create", "args": {"input": {"title": f"base img {n}", "body": f"![](orvane-attachment://{n})"}}}
             for n in files]
    rc, answers = run(data, tmp, reqs)
    assert rc == 0 and all("ok" in a for a in answers), answers[:3]
    return project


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


def calls(template, requests, syscall):
    """How many times one thread of the run makes `syscall` (the most of any thread), and how many
    of them the main thread makes before its first answer (the start-up's)."""
    data, tmp = fresh(template)
    log = data + ".strace"
    try:
        run(data, tmp, requests, strace=[log, "-e", f"trace={syscall},write"])
        per_pid, main, at_answer = {}, None, None
        with open(log) as f:
            for line in f:
                pid, _, rest = line.partition(" ")
                main = main or pid
                rest = rest.lstrip()
                if rest.startswith(syscall + "("):
                    per_pid[pid] = per_pid.get(pid, 0) + 1
                # The start's answer is its last call.
                if pid == main and at_answer is None and rest.startswith("write(1,"):
                    at_answer = per_pid.get(pid, 0)
        return max(per_pid.values(), default=0), at_answer
    finally:
        drop(data, tmp)
        if os.path.exists(log):
            os.remove(log)


def check(label, data, tmp, sides):
    """sides: {"none": counts before, "all": counts after the whole import}"""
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
    t0 = time.monotonic()
    root = tempfile.mkdtemp(prefix="orvane-ifault-root-")
    try:
        template, tmp = os.path.join(root, "old"), os.path.join(root, "tmp")
        os.makedirs(tmp)
        files = [f"old-{i}.png" for i in range(3)]
        project = seed(template, tmp, files)
        csv_path, board_path, zip_path = fault_runs.inputs(os.path.join(root, "in"), card_dues=True)
        _, base, _ = counts(template)
        p, t, n = base
        imports = [
            ("tasks CSV", {"cmd": "import_tasks_csv", "args": {"projectId": project, "path": csv_path}}, (p, t + 300, n)),
            ("Trello", {"cmd": "import_trello", "args": {"path": board_path}}, (p + 1, t + 300, n)),
            ("Markdown ZIP", {"cmd": "import_zip", "args": {"path": zip_path}}, (p, t, n + 40)),
        ]
        start = [{"cmd": "settings_get_all"}]
        # A plain run of each import first: the kill rounds rest on it landing whole.
        for name, req, after in imports:
            data, run_tmp = fresh(template)
            rc, answers = run(data, run_tmp, start + [req])
            assert rc == 0 and "ok" in answers[-1], (name, answers)
            assert counts(data)[1] == after, (name, counts(data)[1], after)
            drop(data, run_tmp)

        rounds = 0
        for name, req, after in imports:
            sides = {"none": base, "all": after}
            outcomes = set()
            for syscall in ("rename", "fsync", "fdatasync", "unlinkat", "rmdir", "pwrite64", "write"):
                # Kill points of the start-up itself are left out: only the import's.
                total, startup = calls(template, start + [req], syscall)
                first = startup + 1
                if syscall in ("pwrite64", "write") and total - first > 20:
                    points = sorted({first + (total - first) * k // 19 for k in range(20)})
                else:
                    points = range(first, total + 1)
                print(f"{name}: {syscall} kills at {list(points)} of {total}")
                for k in points:
                    data, run_tmp = fresh(template)
                    run(data, run_tmp, start + [req], strace=["/dev/null", "-e", f"trace={syscall}",
                                                               "-e", f"inject={syscall}:signal=KILL:when={k}"])
                    outcomes.add(check(f"{name}, killed at {syscall} #{k} of {total}", data, run_tmp, sides))
                    rounds += 1
                    drop(data, run_tmp)
            print(f"{name}: outcomes {sorted(map(str, outcomes))}")
            if outcomes != {"none", "all"}:
                failures.append(f"{name}: the kills never ended on both sides: {outcomes}")
        print(f"{rounds} kill rounds in {time.monotonic() - t0:.0f} s")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
