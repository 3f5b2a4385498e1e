#!/usr/bin/env python3
"""Kills orvane-invoke (SIGKILL) at many moments of a restore (from an archive
and from a safety folder) and of a content reset, starts it again on the same
data folder and checks what is left: the database opens and passes
integrity_check, it holds the old or the new content whole (never a mix, never
nothing), every attachment file of the side the database is on is in
attachments/, the start-up warning's verdict (finished or undone) is the side
the data is on, and a leftover folder of the interrupted operation is named in
the warning. The kills are spread over the operation's time, and one lands at
the entry of each system call of its last step (the swap and what removes it).
Among the timed kills that landed inside the operation both sides are seen:
otherwise no kill reached the operation's moments at all.

    restore_kill_test.py <orvane-invoke>
"""
import functools
import os
import shutil
import sqlite3
import sys
import tempfile

import fault_runs

INVOKE = sys.argv[1]
LEFTOVER_PREFIXES = (".restore-", "attachments.before-restore-", "attachments.reset-")
fresh = functools.partial(fault_runs.fresh, prefix="orvane-kill-")
failures = []
leftovers_seen = []


def run(data, tmp, requests):
    rc, answers = fault_runs.run(INVOKE, data, tmp, requests, timeout=60)
    if rc != 0:
        raise RuntimeError(f"orvane-invoke failed ({rc})")
    return answers


def titles_and_warning(data, tmp):
    """Starts the back end once more (it must open), then reads the notes directly."""
    info, settings = run(data, tmp, [{"cmd": "db_info"}, {"cmd": "settings_get_all"}])
    if "err" in info:
        raise RuntimeError(info["err"])
    con = sqlite3.connect(os.path.join(data, "orvane.db"))
    try:
        rows = con.execute("SELECT title FROM notes WHERE deleted_at IS NULL").fetchall()
    finally:
        con.close()
    return {t.split(" ")[0] for (t,) in rows}, len(rows), settings["ok"].get("startupWarning", "")


def integrity(data):
    con = sqlite3.connect(os.path.join(data, "orvane.db"))
    try:
        return con.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        con.close()


def check(sides):
    """sides: {first word of the titles: (note count, attachment names)}"""
    return lambda label, data, tmp, _answers, _point: settled(label, data, tmp, sides)


def settled(label, data, tmp, sides):
    try:
        words, count, warning = titles_and_warning(data, tmp)
        verdict = integrity(data)
    except Exception as e:  # noqa: BLE001 - any failure to open is the fault looked for
        failures.append(f"{label}: cannot open again: {e}")
        return None
    if verdict != "ok":
        failures.append(f"{label}: integrity_check says {verdict}")
    side = next((s for s, (n, _) in sides.items() if words == {s} and count == n), None)
    if side is None and not (count == 0 and "" in sides):
        failures.append(f"{label}: content is a mix or missing: {sorted(words)} ({count} notes)")
        return None
    side = side if side is not None else ""
    if fault_runs.false_verdict(warning, side):
        failures.append(f"{label}: the data is the {side or 'empty'} side, the warning says otherwise: {warning!r}")
    # In attachments/ itself: a file set aside is a broken image to the notes.
    missing = set(sides[side][1]) - set(os.listdir(os.path.join(data, "attachments")))
    if missing:
        failures.append(f"{label}: attachment files not in attachments/: {sorted(missing)}")
    left = [n for n in os.listdir(data) if n.startswith(LEFTOVER_PREFIXES)]
    if left:
        leftovers_seen.append(label)
    for n in left:
        if n not in warning:
            failures.append(f"{label}: leftover {n} not named in the start-up warning {warning!r}")
    return side


def safety_folder(data, folder):
    """A folder as a restore's safety copy is: orvane.db (no log beside it) and attachments/."""
    os.makedirs(folder)
    src, dst = sqlite3.connect(os.path.join(data, "orvane.db")), sqlite3.connect(os.path.join(folder, "orvane.db"))
    try:
        src.backup(dst)
        dst.execute("PRAGMA journal_mode=DELETE")
    finally:
        src.close()
        dst.close()
    shutil.copytree(os.path.join(data, "attachments"), os.path.join(folder, "attachments"))
    return folder


def swap_start(calls):
    """The restore's last step begins where the live attachments folder is set aside; the
    database copy commits after the swap."""
    return next(i for i, (c, a) in enumerate(calls) if c == "rename" and "attachments.before-restore-" in a)


def commit_writes(name, args):
    """The pages the restore's commit writes to the log: many, and each like the next."""
    return name == "pwrite64" and "orvane.db-wal" in args


def reset_commit(calls):
    """The reset's last step begins at the sync of its commit, before the old folder goes."""
    removal = next(i for i, (c, a) in enumerate(calls)
                   if c == "openat" and ("attachments.reset-" in a or ".attachments.removed-" in a)
                   and "O_DIRECTORY" in a)
    return max(i for i, (c, a) in enumerate(calls[:removal]) if c in ("fsync", "fdatasync") and "orvane.db-wal" in a)


def main():
    fault_runs.need_tools("strace")
    root = tempfile.mkdtemp(prefix="orvane-kill-root-")
    try:
        old, new, tmp = (os.path.join(root, n) for n in ("old", "new", "tmp"))
        os.makedirs(tmp)
        old_files = {f"old-{i}.png": 400_000 for i in range(6)}
        new_files = {f"new-{i}.png": 400_000 for i in range(6)}
        body = " ".join(["nội dung ghi chú"] * 40)
        fault_runs.seed(INVOKE, old, tmp, "old", old_files, 1500, tasks=0, body=body)
        fault_runs.seed(INVOKE, new, tmp, "new", new_files, 900, tasks=0, body=body)
        archive = os.path.join(root, "new.zip")
        assert "ok" in run(new, tmp, [{"cmd": "db_backup", "args": {"path": archive}}])[0]
        folder = safety_folder(new, os.path.join(root, "orvane-before-restore-new"))

        n_old, n_new = 1500 + len(old_files), 900 + len(new_files)
        restored = {"old": (n_old, old_files), "new": (n_new, new_files)}
        ops = [
            ("restore", {"cmd": "db_restore", "args": {"path": archive}}, restored, swap_start),
            ("restore from a safety folder", {"cmd": "db_restore", "args": {"path": folder}}, restored, swap_start),
            ("reset", {"cmd": "db_reset_content"}, {"old": (n_old, old_files), "": (0, {})}, reset_commit),
        ]
        for name, req, sides, last_step in ops:
            # Kills spread over how long a whole run takes, and one at each call of the last step.
            faults = [fault_runs.timed(24), fault_runs.each_call(last_step, skip=commit_writes)]
            outcomes = fault_runs.fault_test(INVOKE, lambda: fresh(old), [req], check(sides),
                                             faults, label=name, failures=failures)
            print(f"{name}: outcomes {sorted(map(str, outcomes))}")
            if outcomes != set(sides):
                failures.append(f"{name}: the kills did not end on both sides: {sorted(map(str, outcomes))}")
        print(f"{len(leftovers_seen)} kills left a folder behind, each named in the warning")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
