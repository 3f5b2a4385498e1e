#!/usr/bin/env python3
"""Double faults: a restore (from an archive and from a safety folder) or a content reset is
killed (SIGKILL) at a state-changing system call while a second window, open since before it
began, goes on: it writes a note, a project with a task, imports an image that a new note shows,
and makes a backup. Then a new start. Every write the second was told was saved is in the live
data, every image link of the live notes has its file in attachments/, the second's backup holds
every file its notes link, and the start's verdict (finished or undone) is the side the data is
on.

The calls are those of the operation's main thread from its request to its answer (renames,
removals, syncs, writes, creations), in three phases: before the attachments are set aside,
between that and the commit (the sync of the database's log), and after it. Every call of the
swap and its commit is killed at, and a sample of the others drawn with a fixed seed
(ORVANE_DOUBLE_FAULT_SEED sets another); each phase must be met by some kill.

    transfer_double_fault_test.py <orvane-invoke>
"""
import functools
import os
import random
import re
import shutil
import sqlite3
import sys
import tempfile
import zipfile

import fault_runs
from two_process_test import LINK, PNG, Writer, content

INVOKE = sys.argv[1]
SEED = int(os.environ.get("ORVANE_DOUBLE_FAULT_SEED", "7401"))
SAMPLED = 5  # kills drawn from each phase's other calls
failures = []
fresh = functools.partial(fault_runs.fresh, prefix="orvane-double-")

CHANGING = {"rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat", "linkat",
            "fsync", "fdatasync", "pwrite64", "ftruncate", "fallocate"}


def changes(name, args):
    """Whether the call changes what is on disk (a write to stdout is the answer, not a change)."""
    if name in CHANGING:
        return True
    if name == "openat":
        return "O_CREAT" in args or "O_TMPFILE" in args
    return name == "write" and not fault_runs.ANSWER.match(args)


def phases(calls, first, last, aside):
    """{phase: [index]} of the changing calls in calls[first..last]: before the rename that sets
    the live attachments aside (`aside` in its arguments), up to the commit (the last sync of the
    database's log before the old folder is retired) and after it."""
    swap = next(i for i in range(first, last + 1) if calls[i][0] == "rename" and aside in calls[i][1])
    retire = next(i for i in range(swap, last + 1) if calls[i][0] == "rename" and ".attachments.removed-" in calls[i][1])
    commit = max(i for i in range(swap, retire)
                 if calls[i][0] in ("fsync", "fdatasync") and "orvane.db-wal" in calls[i][1])
    out = {"before the swap": [], "between the swap and the commit": [], "after the commit": []}
    for i in range(first, last + 1):
        if changes(*calls[i]):
            out["before the swap" if i < swap else "between the swap and the commit" if i <= commit
                else "after the commit"].append(i)
    return out


def chosen(calls, by_phase, rng):
    """Every call from the swap to the commit but the pages it writes (the copy's, a
    checkpoint's: many, and each like the next), the two after it, and a sample of the rest:
    SAMPLED of each phase, twice that of those pages."""
    between = by_phase["between the swap and the commit"]
    keep = {i for i in between if calls[i][0] not in ("pwrite64", "write")}
    keep |= set(by_phase["after the commit"][:2])
    for name, phase in by_phase.items():
        rest = [i for i in phase if i not in keep]
        keep |= set(rng.sample(rest, min(SAMPLED * (2 if phase is between else 1), len(rest))))
    return sorted(keep)


def side_of(titles):
    words = {t.split(" ")[0] for t in titles if not t.startswith("second")}
    return "old" if words == {"old"} else "new" if words == {"new"} else "" if not words else None


def archive_links_whole(path):
    """The links of the archive's notes that have no file in it (None: no archive)."""
    if not os.path.isfile(path):
        return None
    folder = path + ".unpacked"
    with zipfile.ZipFile(path) as z:
        z.extractall(folder)
        files = {n[len("attachments/"):] for n in z.namelist() if n.startswith("attachments/")}
    try:
        _, links = content(os.path.join(folder, "orvane.db"))
    finally:
        shutil.rmtree(folder)
    return sorted({f for _, f in links} - files)


def one(label, template, request, call, image, root):
    """The operation killed at `call` (name, number) beside a second window; then the checks.
    Answers the side the data is on."""
    data, tmp = fresh(template)
    try:
        second = Writer(data, tmp)
        hit, _ = fault_runs._killed_at(INVOKE, data, tmp, fault_runs.START + [request], *call)
        asked, told = [], []

        def ask(req):
            asked.append(req)
            second.ask(req)
            if not second.wait(len(asked) + 1, 60):
                failures.append(f"{label}: {req['cmd']} had no answer in 60 s")
                return None
            answer = second.answers[len(asked)]
            told.append((req, answer))
            return answer.get("ok")

        ask({"cmd": "note_create", "args": {"input": {"title": "second note", "body": "x"}}})
        if project := ask({"cmd": "project_create", "args": {"input": {"name": "second project"}}}):
            ask({"cmd": "task_create", "args": {"projectId": project["project"]["id"],
                                                "input": {"title": "second task"}}})
        if link := ask({"cmd": "note_import_attachment", "args": {"source": image}}):
            ask({"cmd": "note_create", "args": {"input": {"title": "second image", "body": f"![]({link})"}}})
        backup = os.path.join(root, "second-backup.zip")
        ask({"cmd": "db_backup", "args": {"path": backup}})
        second.close()

        rc, answers = fault_runs.run(INVOKE, data, tmp, [{"cmd": "settings_get_all"}])
        if rc != 0 or "ok" not in answers[0]:
            failures.append(f"{label}: the new start failed: {answers}")
            return None
        warning = answers[0]["ok"].get("startupWarning") or ""
        names, links = content(os.path.join(data, "orvane.db"))
        for req, answer in told:
            if "err" in answer:
                failures.append(f"{label}: {req['cmd']} was refused: {answer['err']!r}")
            elif req["cmd"] in ("note_create", "project_create", "task_create"):
                title = req["args"]["input"].get("title") or req["args"]["input"]["name"]
                if title not in names:
                    failures.append(f"{label}: {title!r} was told saved and is not in the live data")
        files = set(os.listdir(os.path.join(data, "attachments")))
        if missing := sorted({f for _, f in links} - files):
            failures.append(f"{label}: the live notes show files that are not there: {missing}")
        lacking = archive_links_whole(backup)
        if lacking is None:
            failures.append(f"{label}: the second window's backup was not written")
        elif lacking:
            failures.append(f"{label}: the second window's backup lacks files its notes link: {lacking}")
        side = side_of(names)
        if side is None:
            failures.append(f"{label}: the content is a mix: {sorted(names)[:6]}")
        elif fault_runs.false_verdict(warning, side):
            failures.append(f"{label}: the data is the {side or 'empty'} side, the verdict says {warning!r}")
        if os.path.exists(backup):
            os.remove(backup)
        return side if hit is not None else "no kill"
    finally:
        fault_runs.drop(data, tmp)


def main():
    fault_runs.need_tools("strace")
    root = tempfile.mkdtemp(prefix="orvane-double-root-")
    rng = random.Random(SEED)
    try:
        old, new, tmp = (os.path.join(root, n) for n in ("old", "new", "tmp"))
        os.makedirs(tmp)
        fault_runs.seed(INVOKE, old, tmp, "old", {f"old-{i}.png": 30_000 for i in range(4)}, 60, tasks=5)
        fault_runs.seed(INVOKE, new, tmp, "new", {f"new-{i}.png": 30_000 for i in range(4)}, 40, tasks=5)
        archive = os.path.join(root, "new.zip")
        assert "ok" in fault_runs.run(INVOKE, new, tmp, [{"cmd": "db_backup", "args": {"path": archive}}])[1][0]
        folder = os.path.join(root, "orvane-before-restore-new")
        os.makedirs(folder)
        src, dst = sqlite3.connect(os.path.join(new, "orvane.db")), sqlite3.connect(os.path.join(folder, "orvane.db"))
        src.backup(dst)
        dst.execute("PRAGMA journal_mode=DELETE")
        src.close()
        dst.close()
        shutil.copytree(os.path.join(new, "attachments"), os.path.join(folder, "attachments"))
        image = os.path.join(root, "photo.png")
        with open(image, "wb") as f:
            f.write(PNG)

        ops = [
            ("restore", {"cmd": "db_restore", "args": {"path": archive}}, "attachments.before-restore-"),
            ("restore from a safety folder", {"cmd": "db_restore", "args": {"path": folder}},
             "attachments.before-restore-"),
            ("reset", {"cmd": "db_reset_content"}, "attachments.reset-"),
        ]
        for name, request, aside in ops:
            requests = fault_runs.START + [request]
            t = fault_runs.trace(INVOKE, lambda: fresh(old), requests, ["all"])
            first, last = t.answer(1) + 1, t.answer(len(requests))
            by_phase = phases(t.calls, first, last, aside)
            picks = chosen(t.calls, by_phase, rng)
            met = {p: 0 for p in by_phase}
            sides = set()
            for i in picks:
                call_name, _ = t.calls[i]
                phase = next(p for p, calls in by_phase.items() if i in calls)
                label = f"{name}, killed at {call_name} #{t.nth(call_name, i) + 1} ({phase})"
                side = one(label, old, request, (call_name, t.nth(call_name, i) + 1), image, root)
                if side not in (None, "no kill"):
                    met[phase] += 1
                sides.add(side)
            print(f"{name}: {len(picks)} kills of {sum(map(len, by_phase.values()))} changing calls, "
                  f"met by phase {met}, sides {sorted(map(str, sides))} (seed {SEED})", flush=True)
            for phase, n in met.items():
                if n == 0 and by_phase[phase]:
                    failures.append(f"{name}: no kill met a call {phase} (seed {SEED})")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
