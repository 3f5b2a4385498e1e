#!/usr/bin/env python3
"""Kills orvane-invoke (SIGKILL) at many moments of a restore and of a content
reset, starts it again on the same data folder and checks what is left: the
database opens and passes integrity_check, it holds the old or the new
content whole (never a mix, never nothing), every attachment file of the side
the database is on is in attachments/, and a leftover
folder of the interrupted operation is named in the start-up warning.

    restore_kill_test.py <orvane-invoke>
"""
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import fault_runs

INVOKE = sys.argv[1]
LEFTOVER_PREFIXES = (".restore-", "attachments.before-restore-", "attachments.reset-")
failures = []
leftovers_seen = []


def run(data, requests, timeout=60):
    lines = "".join(json.dumps(r) + "\n" for r in requests)
    out = subprocess.run([INVOKE, "--data-dir", data], input=lines, capture_output=True, text=True, timeout=timeout)
    if out.returncode != 0:
        raise RuntimeError(f"orvane-invoke failed ({out.returncode}): {out.stderr}")
    return [json.loads(l) for l in out.stdout.splitlines() if l.strip()]


def seed(data, title, files, notes=1500):
    os.makedirs(os.path.join(data, "attachments"), exist_ok=True)
    for name, size in files.items():
        with open(os.path.join(data, "attachments", name), "wb") as f:
            f.write(os.urandom(size))
    body = " ".join(["nội dung ghi chú"] * 40)
    reqs = [{"cmd": "note_create", "args": {"input": {"title": f"{title} {i}", "body": body}}} for i in range(notes)]
    reqs.append({"cmd": "note_create", "args": {"input": {"title": title, "body": "orvane-attachment://x"}}})
    run(data, reqs)


def titles_and_warning(data):
    """Starts the back end once more (it must open), then reads the notes directly."""
    info, settings = run(data, [{"cmd": "db_info"}, {"cmd": "settings_get_all"}])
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


def kill_during(template, request, delay):
    data = tempfile.mkdtemp(prefix="orvane-kill-")
    shutil.rmtree(data)
    shutil.copytree(template, data)
    proc = subprocess.Popen([INVOKE, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    # Start-up is done once a first answer comes back.
    proc.stdin.write(json.dumps({"cmd": "settings_get_all"}) + "\n")
    proc.stdin.flush()
    proc.stdout.readline()
    proc.stdin.write(json.dumps(request) + "\n")
    proc.stdin.flush()
    time.sleep(delay)
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    return data


def check(label, data, sides):
    """sides: {first word of the titles: (note count, attachment names)}"""
    try:
        words, count, warning = titles_and_warning(data)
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
        old, new = os.path.join(root, "old"), os.path.join(root, "new")
        old_files = {f"old-{i}.png": 400_000 for i in range(6)}
        new_files = {f"new-{i}.png": 400_000 for i in range(6)}
        seed(old, "old", old_files)
        seed(new, "new", new_files, notes=900)
        archive = os.path.join(root, "new.zip")
        assert "ok" in run(new, [{"cmd": "db_backup", "args": {"path": archive}}])[0]

        # How long a whole restore and a whole reset take, to spread the kills over.
        restore = {"cmd": "db_restore", "args": {"path": archive}}
        reset = {"cmd": "db_reset_content"}
        spans = {}
        for name, req in (("restore", restore), ("reset", reset)):
            probe = os.path.join(root, "probe-" + name)
            shutil.copytree(old, probe)
            t0 = time.monotonic()
            run(probe, [req])
            spans[name] = time.monotonic() - t0

        sides_restore = {"old": (1501, old_files), "new": (901, new_files)}
        sides_reset = {"old": (1501, old_files), "": (0, {})}
        seen = {"restore": set(), "reset": set()}
        points = 24
        for name, req, sides in (("restore", restore, sides_restore), ("reset", reset, sides_reset)):
            for k in range(points):
                delay = spans[name] * k / (points - 1)
                data = kill_during(old, req, delay)
                side = check(f"{name} killed after {delay * 1000:.0f} ms", data, sides)
                seen[name].add(side)
                shutil.rmtree(data, ignore_errors=True)
        print(f"restore: {points} kills over {spans['restore'] * 1000:.0f} ms, outcomes {sorted(map(str, seen['restore']))}")
        print(f"reset: {points} kills over {spans['reset'] * 1000:.0f} ms, outcomes {sorted(map(str, seen['reset']))}")
        print(f"{len(leftovers_seen)} kills left a folder behind, each named in the warning")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
