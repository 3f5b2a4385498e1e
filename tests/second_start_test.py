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


def case(name, template, request, syscall, pick, check, prepare=lambda: None):
    """Holds the first process at the first `syscall` whose arguments `pick` accepts, starts a
    second one, lets the first finish and checks the three starts."""
    requests = fault_runs.START + [request]

    def prepared():
        prepare()
        return fresh(template)

    held = fault_runs.hold(INVOKE, prepared, requests, syscall, pick)
    if isinstance(held, str):
        failures.append(f"{name}: {held}")
        return
    proc, pid, data, tmp, n = held
    try:
        try:
            _, second = start(data, tmp)
        finally:
            os.kill(pid, signal.SIGCONT)
        out, _ = proc.communicate(timeout=300)
        answers = fault_runs.answers_in(out)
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
        fault_runs.drop_traced(data, tmp)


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
            # Earlier: the snapshot taken, the archive not yet written from it.
            ("backup, its archive begun", {"cmd": "db_backup", "args": {"path": target}}, "openat",
             lambda a: "/out" in a and "O_TMPFILE" in a, whole_archive(target, with_db)),
            ("ZIP export, its archive begun", {"cmd": "export_notes_zip", "args": {"path": zip_target}}, "openat",
             lambda a: "/out" in a and "O_TMPFILE" in a, whole_archive(zip_target, lambda names: len(names) == 44)),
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
