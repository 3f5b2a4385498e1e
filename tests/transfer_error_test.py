#!/usr/bin/env python3
"""Transfers that meet a failing system call (strace's error injection) and
must leave the data as it was, with a clear error in the answer:

- a full disk (every pwrite64 from the Nth on fails with ENOSPC, for a spread
  of N) during a tasks CSV, a Trello and a Markdown ZIP import, and during a
  restore up to the moment its database copy lands: the answer is an error
  that says the disk is full, never a rollback failure (nothing needed one);
- a restore whose first or second folder swap fails (EIO at that rename),
  after its database copy has landed: it rolls back from its safety archive,
  and the answer is the error of the swap.

After each run the back end starts again on the same data folder, cleanly (no
warning), and the database passes integrity_check, holds the rows it held
before, every attachment a note names is in attachments/, and nothing is left
in the data folder or the private TMPDIR.

    transfer_error_test.py <orvane-invoke>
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
fresh = functools.partial(fault_runs.fresh, prefix="orvane-terr-")
drop = fault_runs.drop
FULL = ("database or disk is full", "No space left on device")
ROLLBACK_FAILED = "rollback cũng thất bại"
failures = []


def seed(data, tmp, word, files, notes):
    """A project with tasks, notes titled `word ...`, and notes showing the attachment files."""
    os.makedirs(os.path.join(data, "attachments"), exist_ok=True)
    for name in files:
        with open(os.path.join(data, "attachments", name), "wb") as f:
            f.write(os.urandom(60_000))
    rc, answers = run(data, tmp, [{"cmd": "project_create", "args": {"input": {"name": word}}}])
    assert rc == 0 and "ok" in answers[0], answers
    project = answers[0]["ok"]["project"]["id"]
    reqs = [{"cmd": "task_create", "args": {"projectId": project, "input": {"title": f"{word} {i}"}}} for i in range(20)]
    reqs += [{"cmd": "note_create", "args": {"input": {"title": f"{word} {i}", "body": "nội dung " * 30}}}
             for i in range(notes)]
    reqs += [{"cmd": "note_create", "args": {"input": {"title": f"{word} img", "body": f"![](orvane-attachment://{n})"}}}
             for n in files]
    rc, answers = run(data, tmp, reqs)
    assert rc == 0 and all("ok" in a for a in answers), answers[:3]
    return project


def snapshot(data):
    """(integrity verdict, row counts, note titles, attachment names the notes show, files in attachments/)"""
    con = sqlite3.connect(os.path.join(data, "orvane.db"))
    try:
        verdict = con.execute("PRAGMA integrity_check").fetchone()[0]
        n = tuple(con.execute(f"SELECT COUNT(*) FROM {t} WHERE deleted_at IS NULL").fetchone()[0]
                  for t in ("projects", "tasks", "notes"))
        rows = con.execute("SELECT title, body FROM notes").fetchall()
    finally:
        con.close()
    named = {m for _, b in rows for m in re.findall(r"orvane-attachment://([^)\s]+)", b)}
    return verdict, n, sorted(t for t, _ in rows), named, sorted(os.listdir(os.path.join(data, "attachments")))


def trace(template, requests, syscalls):
    """The main thread's calls of `syscalls` in one run: [(name, argument text)]."""
    data, tmp = fresh(template)
    log = data + ".strace"
    try:
        run(data, tmp, requests, strace=[log, "-s", "256", "-e", "trace=" + ",".join(syscalls)])
        out, main = [], None
        with open(log) as f:
            for line in f:
                pid, _, rest = line.partition(" ")
                main = main or pid
                m = re.match(r"\s*(\w+)\((.*)", rest)
                if pid == main and m and m.group(1) in syscalls:
                    out.append((m.group(1), m.group(2)))
        return out
    finally:
        drop(data, tmp)
        if os.path.exists(log):
            os.remove(log)


def nth(calls, name, upto):
    """How many `name` calls come before the call at index `upto`."""
    return sum(1 for c, _ in calls[:upto] if c == name)


def after(label, data, tmp, before):
    """The next start on the same folder: clean, and the data as `before` holds it."""
    rc, answers = run(data, tmp, [{"cmd": "settings_get_all"}])
    if rc != 0 or not answers or "err" in answers[0]:
        failures.append(f"{label}: the next start failed: {answers}")
        return
    if warning := answers[0]["ok"].get("startupWarning", ""):
        failures.append(f"{label}: the next start warns {warning!r}")
    verdict, n, titles, named, files = snapshot(data)
    if verdict != "ok":
        failures.append(f"{label}: integrity_check says {verdict}")
    if (n, titles) != before[1:3]:
        failures.append(f"{label}: the data changed: (projects, tasks, notes) {before[1]} -> {n}")
    if missing := named - set(files):
        failures.append(f"{label}: attachments missing from attachments/: {sorted(missing)}")
    if files != before[4]:
        failures.append(f"{label}: attachments/ holds {files}, not {before[4]}")
    if left := set(os.listdir(data)) - fault_runs.DATA_FILES:
        failures.append(f"{label}: left in the data folder: {sorted(left)}")
    if left := os.listdir(tmp):
        failures.append(f"{label}: left in TMPDIR: {left}")


def spread(first, last, count):
    return sorted({first + (last - first) * k // (count - 1) for k in range(count)}) if last >= first else []


def full_disk(template, label, req, answered_at, points):
    """Every pwrite64 from the Nth on fails with ENOSPC, for N in a spread from
    the request's first write to the `answered_at`-th call of the trace."""
    start = [{"cmd": "settings_get_all"}]
    calls = trace(template, start + [req], ["pwrite64", "write", "rename"])
    first = nth(calls, "pwrite64", answer_index(calls, 1)) + 1
    last = nth(calls, "pwrite64", answered_at(calls))
    before = snapshot(template)
    rounds = 0
    for k in spread(first, last, points):
        data, tmp = fresh(template)
        _, answers = run(data, tmp, start + [req, {"cmd": "db_info"}],
                         strace=["/dev/null", "-e", "trace=pwrite64", "-e", f"inject=pwrite64:error=ENOSPC:when={k}+"])
        at = f"{label}, disk full from pwrite64 #{k} (writes {first}..{last})"
        answer = answers[1] if len(answers) > 1 else {}
        if "err" not in answer or not any(f in answer["err"] for f in FULL):
            failures.append(f"{at}: answered {answer}, not the full disk")
        elif ROLLBACK_FAILED in answer["err"]:
            failures.append(f"{at}: reports a failed rollback where none was needed: {answer['err']}")
        if len(answers) < 3 or "ok" not in answers[2]:
            failures.append(f"{at}: the next command was refused: {answers[2:]}")
        after(at, data, tmp, before)
        drop(data, tmp)
        rounds += 1
    return rounds


def failed_step(template, label, req, syscall, pick, error, text):
    """The first `syscall` whose arguments `pick` accepts fails with `error`; the answer must carry `text`."""
    start = [{"cmd": "settings_get_all"}]
    calls = trace(template, start + [req], [syscall])
    at = next(i for i, (c, args) in enumerate(calls) if pick(args))
    k = nth(calls, syscall, at) + 1
    before = snapshot(template)
    data, tmp = fresh(template)
    log = data + ".strace"
    _, answers = run(data, tmp, start + [req, {"cmd": "db_info"}],
                     strace=[log, "-s", "256", "-e", f"trace={syscall}", "-e", f"inject={syscall}:error={error}:when={k}"])
    with open(log) as f:
        injected = [l for l in f if "(INJECTED)" in l]
    os.remove(log)
    label = f"{label} ({syscall} #{k} fails with {error})"
    if len(injected) != 1 or not pick(injected[0].partition("(")[2]):
        failures.append(f"{label}: the failure met another call: {injected}")
    answer = answers[1] if len(answers) > 1 else {}
    if "err" not in answer or text not in answer["err"] or ROLLBACK_FAILED in answer["err"]:
        failures.append(f"{label}: answered {answer}")
    if len(answers) < 3 or "ok" not in answers[2]:
        failures.append(f"{label}: the next command was refused: {answers[2:]}")
    after(label, data, tmp, before)
    drop(data, tmp)


def answer_index(calls, which=2):
    """The index of the `which`-th write to stdout."""
    seen = 0
    for i, (c, args) in enumerate(calls):
        if c == "write" and args.startswith("1,"):
            seen += 1
            if seen == which:
                return i
    raise AssertionError("no answer written")


def main():
    t0 = time.monotonic()
    root = tempfile.mkdtemp(prefix="orvane-terr-root-")
    try:
        old, new, tmp = (os.path.join(root, n) for n in ("old", "new", "tmp"))
        os.makedirs(tmp)
        project = seed(old, tmp, "old", [f"old-{i}.png" for i in range(3)], 40)
        seed(new, tmp, "new", [f"new-{i}.png" for i in range(3)], 25)
        archive = os.path.join(root, "new.zip")
        assert "ok" in run(new, tmp, [{"cmd": "db_backup", "args": {"path": archive}}])[1][0]
        csv_path, board_path, zip_path = fault_runs.inputs(os.path.join(root, "in"), card_dues=False)

        rounds = 0
        for label, req in (
            ("tasks CSV import", {"cmd": "import_tasks_csv", "args": {"projectId": project, "path": csv_path}}),
            ("Trello import", {"cmd": "import_trello", "args": {"path": board_path}}),
            ("Markdown ZIP import", {"cmd": "import_zip", "args": {"path": zip_path}}),
        ):
            rounds += full_disk(old, label, req, answer_index, 24)

        # The restore up to its first swap: its database copy has landed by then.
        def first_swap(calls):
            return next(i for i, (c, args) in enumerate(calls)
                        if c == "rename" and "attachments.before-restore-" in args)
        rounds += full_disk(old, "restore", {"cmd": "db_restore", "args": {"path": archive}}, first_swap, 24)
        print(f"full disk: {rounds} rounds")

        # The folder swaps come after the database copy: each failure needs the rollback.
        restore = {"cmd": "db_restore", "args": {"path": archive}}
        for label, pick in (
            ("restore, the old attachments set aside", lambda a: re.search(r'/attachments", ".*/attachments\.before-restore-', a)),
            ("restore, the new attachments put in place", lambda a: re.search(r'/\.restore-[^/"]*/attachments", ".*/attachments"', a)),
        ):
            failed_step(old, label, restore, "rename", pick, "EIO", "Input/output error")
            rounds += 1
        print(f"{rounds} rounds in {time.monotonic() - t0:.0f} s")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
