#!/usr/bin/env python3
"""Kills orvane-invoke (SIGKILL) at many moments of a restore and of a content
reset, starts it again on the same data folder and checks what is left: the
database opens and passes integrity_check, it holds the old or the new
content whole (never a mix, never nothing), every attachment file of the side
the database is on is in attachments/, and a leftover
folder of the interrupted operation is named in the start-up warning. Over
the kills of one operation both sides are seen, and some kills land before
its answer: otherwise no kill reached the operation at all.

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


def main():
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

        n_old, n_new = 1500 + len(old_files), 900 + len(new_files)
        ops = [
            ("restore", {"cmd": "db_restore", "args": {"path": archive}},
             {"old": (n_old, old_files), "new": (n_new, new_files)}),
            ("reset", {"cmd": "db_reset_content"}, {"old": (n_old, old_files), "": (0, {})}),
        ]
        for name, req, sides in ops:
            # Kills spread over how long a whole run takes.
            outcomes = fault_runs.fault_test(INVOKE, lambda: fresh(old), [req], check(sides),
                                             [fault_runs.timed(24)], label=name, failures=failures)
            print(f"{name}: outcomes {sorted(map(str, outcomes))}")
            # Kills before the swap keep the old side and the one after the answer the new: a
            # round that saw only one side did not reach the operation's moments at all.
            if outcomes != set(sides):
                failures.append(f"{name}: the kills did not end on both sides: {sorted(map(str, outcomes))}")
        print(f"{len(leftovers_seen)} kills left a folder behind, each named in the warning")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
