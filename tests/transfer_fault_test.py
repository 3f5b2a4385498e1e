#!/usr/bin/env python3
"""Kills orvane-invoke (SIGKILL, through strace's fault injection) at each
rename and fsync, and at a spread of writes, of a restore, a content reset and
a backup, then starts it again on the same data folder and checks what is
left: the database passes integrity_check and holds the old or the new
content whole; every attachment of that side is in attachments/; nothing is
left in the data folder or beside the backup that the start did not settle
(without a later backup to the same name);
and the backup's target is always a whole archive, never missing.

    transfer_fault_test.py <orvane-invoke>
"""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import zipfile

import fault_runs

INVOKE = sys.argv[1]
failures = []


def run(data, requests, strace=None, timeout=120):
    lines = "".join(json.dumps(r) + "\n" for r in requests)
    cmd = [INVOKE, "--data-dir", data]
    if strace:
        cmd = ["strace", "-f", "-qq", "-o", strace[0]] + strace[1:] + ["--"] + cmd
    out = subprocess.run(cmd, input=lines, capture_output=True, text=True, timeout=timeout)
    return out.returncode, [json.loads(l) for l in out.stdout.splitlines() if l.strip()]


def seed(data, title, files, notes):
    os.makedirs(os.path.join(data, "attachments"), exist_ok=True)
    for name, size in files.items():
        with open(os.path.join(data, "attachments", name), "wb") as f:
            f.write(os.urandom(size))
    reqs = [{"cmd": "note_create", "args": {"input": {"title": f"{title} {i}", "body": "nội dung " * 30}}}
            for i in range(notes)]
    for name in files:
        reqs.append({"cmd": "note_create", "args": {"input": {"title": f"{title} img", "body": f"![](orvane-attachment://{name})"}}})
    rc, answers = run(data, reqs)
    assert rc == 0 and all("ok" in a for a in answers), answers[:3]


def calls(template, requests, syscall):
    """How many times one thread of the run makes `syscall` (the most of any thread)."""
    data = tempfile.mkdtemp(prefix="orvane-fault-")
    shutil.rmtree(data)
    shutil.copytree(template, data)
    log = data + ".strace"
    try:
        run(data, requests, strace=[log, "-e", f"trace={syscall}"])
        per_pid = {}
        with open(log) as f:
            for line in f:
                pid, _, rest = line.partition(" ")
                if rest.lstrip().startswith(syscall + "("):
                    per_pid[pid] = per_pid.get(pid, 0) + 1
        return max(per_pid.values(), default=0)
    finally:
        shutil.rmtree(data, ignore_errors=True)
        if os.path.exists(log):
            os.remove(log)


def state(data):
    rc, answers = run(data, [{"cmd": "db_info"}, {"cmd": "settings_get_all"}])
    if rc != 0 or "err" in answers[0]:
        raise RuntimeError(f"cannot start again: {answers}")
    con = sqlite3.connect(os.path.join(data, "orvane.db"))
    try:
        verdict = con.execute("PRAGMA integrity_check").fetchone()[0]
        titles = [t for (t,) in con.execute("SELECT title FROM notes WHERE deleted_at IS NULL")]
    finally:
        con.close()
    return verdict, titles, answers[1]["ok"].get("startupWarning", "")


def check(label, data, sides, target=None, target_sides=()):
    try:
        verdict, titles, warning = state(data)
    except Exception as e:  # noqa: BLE001 - a start that fails is the fault looked for
        failures.append(f"{label}: {e}")
        return None
    if verdict != "ok":
        failures.append(f"{label}: integrity_check says {verdict}")
    words = {t.split(" ")[0] for t in titles}
    side = next((s for s, (n, _) in sides.items() if len(titles) == n and (words == {s} or n == 0)), None)
    if side is None:
        failures.append(f"{label}: content is a mix or missing: {sorted(words)} ({len(titles)} notes)")
        return None
    present = set(os.listdir(os.path.join(data, "attachments")))
    if missing := set(sides[side][1]) - present:
        failures.append(f"{label}: attachments missing from attachments/: {sorted(missing)}")
    if left := set(os.listdir(data)) - fault_runs.DATA_FILES:
        failures.append(f"{label}: left in the data folder: {sorted(left)} (warning {warning!r})")
    for folder in (os.path.join(data, "backups"), os.path.join(data, "backups", "safety")):
        if os.path.isdir(folder) and (hidden := [n for n in os.listdir(folder) if n.startswith(".")]):
            failures.append(f"{label}: temporary files left in {folder}: {hidden}")
    if target:
        if not os.path.exists(target):
            failures.append(f"{label}: the backup target is missing")
        else:
            with zipfile.ZipFile(target) as z:
                names = set(z.namelist())
            if not any(set("attachments/" + n for n in files) <= names for files in target_sides):
                failures.append(f"{label}: the backup target is no whole archive: {sorted(names)[:5]}")
    return side


def main():
    root = tempfile.mkdtemp(prefix="orvane-fault-root-")
    try:
        old, new = os.path.join(root, "old"), os.path.join(root, "new")
        old_files = {f"old-{i}.png": 120_000 for i in range(4)}
        new_files = {f"new-{i}.png": 120_000 for i in range(4)}
        seed(old, "old", old_files, 300)
        seed(new, "new", new_files, 200)
        archive = os.path.join(root, "new.zip")
        assert "ok" in run(new, [{"cmd": "db_backup", "args": {"path": archive}}])[1][0]
        n_old, n_new = 300 + len(old_files), 200 + len(new_files)

        out = os.path.join(root, "out")
        os.makedirs(out)
        target = os.path.join(out, "b.zip")
        shutil.copy(archive, target)  # an earlier backup at the target: the new side's files

        ops = [
            ("restore", {"cmd": "db_restore", "args": {"path": archive}},
             {"old": (n_old, old_files), "new": (n_new, new_files)}),
            ("reset", {"cmd": "db_reset_content"}, {"old": (n_old, old_files), "": (0, {})}),
            ("backup", {"cmd": "db_backup", "args": {"path": target}}, {"old": (n_old, old_files)}),
        ]
        start = [{"cmd": "settings_get_all"}]
        rounds = 0
        for name, req, sides in ops:
            outcomes = set()
            for syscall in ("rename", "fsync", "pwrite64", "write"):
                total = calls(old, start + [req], syscall)
                # Every rename and fsync; writes are many, so a spread of them.
                points = range(1, total + 1) if syscall in ("rename", "fsync") else \
                    sorted({1 + (total - 1) * k // 11 for k in range(12)}) if total else []
                for k in points:
                    data = tempfile.mkdtemp(prefix="orvane-fault-")
                    shutil.rmtree(data)
                    shutil.copytree(old, data)
                    if name == "backup":
                        shutil.copy(archive, target)
                    run(data, start + [req], strace=["/dev/null", "-e", f"trace={syscall}",
                                                     "-e", f"inject={syscall}:signal=KILL:when={k}"])
                    label = f"{name}, killed at {syscall} #{k} of {total}"
                    kept = check(label, data, sides, *( (target, (old_files, new_files)) if name == "backup" else ()))
                    if name == "backup" and (beside := [n for n in os.listdir(out) if n != "b.zip"]):
                        # The snapshot lies in the data folder, the archive is unnamed until whole,
                        # and a note in the data folder names it for the start in between.
                        failures.append(f"{label}: after the start, a killed backup left {beside} beside its target")
                    outcomes.add(kept)
                    if name == "backup":
                        # The next run of the same backup removes what a killed one left beside it.
                        run(data, [req])
                        if extra := [n for n in os.listdir(out) if n != "b.zip"]:
                            failures.append(f"{label}: the next backup left {extra}")
                    rounds += 1
                    shutil.rmtree(data, ignore_errors=True)
            print(f"{name}: outcomes {sorted(map(str, outcomes))}")
        print(f"{rounds} kill rounds")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
