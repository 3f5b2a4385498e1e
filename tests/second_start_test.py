#!/usr/bin/env python3
"""A second start while a first process runs a transfer. The first orvane-invoke
is held inside its restore, reset, backup or export (strace stops it with
SIGSTOP at a named system call, after the files that the next start cleans up
exist); a second one starts on the same data folder and ends; then the first
goes on. The first's answer is ok, the data is what the transfer makes, the
second start said nothing (no warning) and left the first's files alone, and a
third start afterwards finds nothing left to settle or to tell.

    second_start_test.py <orvane-invoke>
"""
import functools
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import zipfile

import fault_runs

INVOKE = sys.argv[1]
failures = []
fresh = functools.partial(fault_runs.fresh, prefix="orvane-second-")


def start(data, tmp, requests=({"cmd": "settings_get_all"},)):
    """One whole run of the back end: (its answers, the warnings it printed at start)."""
    out = subprocess.run([INVOKE, "--data-dir", data], input="".join(json.dumps(r) + "\n" for r in requests),
                         capture_output=True, text=True, timeout=120, env=dict(os.environ, TMPDIR=tmp))
    if out.returncode != 0:
        raise RuntimeError(f"orvane-invoke ended with {out.returncode}: {out.stderr}")
    return [json.loads(l) for l in out.stdout.splitlines() if l.strip()], out.stderr.strip()


def held_at(data, tmp, requests, syscall, n):
    """The back end with `requests`, stopped (SIGSTOP) by strace at its `n`-th `syscall`:
    (the strace process, the stopped back end's pid, strace's log)."""
    log = data + ".strace"
    proc = subprocess.Popen(["strace", "-f", "-qq", "-y", "-s", "256", "-o", log, "-e", f"trace={syscall}",
                             "-e", f"inject={syscall}:signal=STOP:when={n}", "--", INVOKE, "--data-dir", data],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, TMPDIR=tmp))
    proc.stdin.write("".join(json.dumps(r) + "\n" for r in requests))
    proc.stdin.close()
    proc.stdin = None
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        lines = []
        if os.path.exists(log):
            with open(log) as f:
                lines = f.read().splitlines()
        stopped = [l for l in lines if "--- stopped by SIGSTOP ---" in l]
        if stopped:
            return proc, int(stopped[0].split()[0]), lines
        if proc.poll() is not None:
            break
        time.sleep(0.02)
    proc.kill()
    proc.communicate()
    raise RuntimeError(f"the back end was not held at {syscall} #{n}")


def case(name, template, request, syscall, pick, check, prepare=lambda: None):
    """Holds the first process at the first `syscall` whose arguments `pick` accepts, starts a
    second one, lets the first finish and checks the three starts."""
    requests = fault_runs.START + [request]

    def prepared():
        prepare()
        return fresh(template)

    t = fault_runs.trace(INVOKE, prepared, requests, [syscall])
    at = next(i for i, (c, a) in enumerate(t.calls) if c == syscall and pick(a))
    # Counts can differ a little from run to run: the neighbouring numbers when the hold met another call.
    first = t.nth(syscall, at) + 1
    for n in [m for m in (first, first - 1, first + 1, first - 2, first + 2) if m >= 1]:
        data, tmp = prepared()
        proc, pid, lines = held_at(data, tmp, requests, syscall, n)
        calls = [l for l in lines if f" {syscall}(" in l]
        if calls and pick(calls[-1]):
            break
        os.kill(pid, signal.SIGKILL)
        proc.communicate()
        fault_runs.drop(data, tmp)
        os.remove(data + ".strace")
    else:
        failures.append(f"{name}: no hold met the call meant; the last met {calls[-1:]}")
        return
    try:
        try:
            _, second = start(data, tmp)
        finally:
            os.kill(pid, signal.SIGCONT)
        out, _ = proc.communicate(timeout=300)
        answers = [a for a in map(json.loads, filter(str.strip, out.splitlines())) if "ok" in a or "err" in a]
        if len(answers) != 2 or "ok" not in answers[1]:
            failures.append(f"{name}: the first process's answer is {answers[1:]}")
        if second:
            failures.append(f"{name}: the second start, during the transfer, said: {second!r}")
        _, third = start(data, tmp)
        if third:
            failures.append(f"{name}: the start after the transfer said: {third!r}")
        if left := set(os.listdir(data)) - fault_runs.DATA_FILES:
            failures.append(f"{name}: left in the data folder: {sorted(left)}")
        for problem in check(data):
            failures.append(f"{name}: {problem}")
        print(f"{name}: held at {syscall} #{n}, then a second start")
    finally:
        fault_runs.drop(data, tmp)
        if os.path.exists(data + ".strace"):
            os.remove(data + ".strace")


def notes_and_files(data):
    con = sqlite3.connect(os.path.join(data, "orvane.db"))
    try:
        titles = [t for (t,) in con.execute("SELECT title FROM notes WHERE deleted_at IS NULL")]
    finally:
        con.close()
    return {t.split(" ")[0] for t in titles}, len(titles), set(os.listdir(os.path.join(data, "attachments")))


def main():
    fault_runs.need_tools("strace")
    root = tempfile.mkdtemp(prefix="orvane-second-root-")
    try:
        old, new, tmp = (os.path.join(root, n) for n in ("old", "new", "tmp"))
        os.makedirs(tmp)
        old_files = {f"old-{i}.png": 50_000 for i in range(4)}
        new_files = {f"new-{i}.png": 50_000 for i in range(4)}
        fault_runs.seed(INVOKE, old, tmp, "old", old_files, 40, tasks=0)
        fault_runs.seed(INVOKE, new, tmp, "new", new_files, 30, tasks=0)
        archive = os.path.join(root, "new.zip")
        assert "ok" in start(new, tmp, [{"cmd": "db_backup", "args": {"path": archive}}])[0][0]
        out = os.path.join(root, "out")

        def is_new(data):
            words, count, files = notes_and_files(data)
            if words != {"new"} or count != 30 + len(new_files) or files != set(new_files):
                yield f"the data is not the backup's: {sorted(words)}, {count} notes, {sorted(files)}"

        def is_empty(data):
            words, count, files = notes_and_files(data)
            if count or files:
                yield f"the reset left {count} notes and the files {sorted(files)}"

        def whole_archive(path, entries):
            def checked(data):
                yield from is_old(data)
                if not os.path.isfile(path):
                    yield f"{path} is missing"
                    return
                with zipfile.ZipFile(path) as z:
                    if z.testzip() is not None or not entries(set(z.namelist())):
                        yield f"{path} is no whole archive: {sorted(z.namelist())[:4]}"
                if beside := [n for n in os.listdir(os.path.dirname(path)) if n != os.path.basename(path)]:
                    yield f"left beside {path}: {beside}"
            return checked

        def is_old(data):
            words, count, files = notes_and_files(data)
            if words != {"old"} or files != set(old_files):
                yield f"the data changed: {sorted(words)}, {sorted(files)}"

        def markdown(folder):
            def checked(data):
                yield from is_old(data)
                names = os.listdir(folder) if os.path.isdir(folder) else []
                if len(names) != 40 + len(old_files):
                    yield f"{folder} holds {len(names)} notes"
                if beside := [n for n in os.listdir(out) if n != os.path.basename(folder)]:
                    yield f"left beside {folder}: {beside}"
            return checked

        def empty_out():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)

        restore = {"cmd": "db_restore", "args": {"path": archive}}
        target = os.path.join(out, "b.zip")
        zip_target = os.path.join(out, "notes.zip")
        md = os.path.join(out, "md")
        with_db = lambda names: "orvane.db" in names and {"attachments/" + f for f in old_files} <= names  # noqa: E731
        cases = [
            # The safety archive, named beside its final name for the rename.
            ("restore, its safety archive being named", restore, "linkat", lambda a: "/backups/safety/." in a, is_new),
            # The staging folder while the archive is unpacked, no marker yet.
            ("restore, unpacking", restore, "openat",
             lambda a: "/.restore-" in a and "/attachments/new-1.png" in a and "O_CREAT" in a, is_new),
            # The swap: the live folder set aside, the marker naming it.
            ("restore, in its swap", restore, "rename", lambda a: "attachments.before-restore-" in a, is_new),
            ("reset, in its swap", {"cmd": "db_reset_content"}, "rename", lambda a: "attachments.reset-" in a,
             is_empty),
            # The snapshot and the publish note in the data folder, the named archive beside the target.
            ("backup", {"cmd": "db_backup", "args": {"path": target}}, "linkat", lambda a: "/out/.b.zip.bundle-" in a,
             whole_archive(target, with_db)),
            ("ZIP export", {"cmd": "export_notes_zip", "args": {"path": zip_target}}, "linkat",
             lambda a: "/out/.notes.zip.bundle-" in a, whole_archive(zip_target, lambda names: len(names) == 44)),
            ("Markdown export", {"cmd": "export_notes_markdown", "args": {"path": md}}, "openat",
             lambda a: "/out/.md.export-" in a and "O_CREAT" in a, markdown(md)),
        ]
        for name, request, syscall, pick, check in cases:
            case(name, old, request, syscall, pick, check, prepare=empty_out)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
