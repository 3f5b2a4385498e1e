#!/usr/bin/env python3
"""A backup and a restore of a data folder of about 200 MiB while another window commits a
write every 50 ms: both answer, and what they made is whole (the archive opens, its database
passes integrity_check and holds every row; the restored data is the archive's). A copy of the
database taken in steps restarts at each commit of the other window and never ends; one taken in
one read transaction does not. Each is timed alone first and beside the writer; the figures are
printed. The wait for an answer gives up (and fails) after ten times its time alone, and never
before a minute: far beyond what a copy that is not restarted needs on a slow machine.

    transfer_beside_writer_test.py <orvane-invoke>
"""
import os
import shutil
import sqlite3
import sys
import tempfile
import threading
import time
import zipfile

import fault_runs
from two_process_test import Writer

INVOKE = sys.argv[1]
FILLER_ROWS, FILLER_BYTES = 200, 1 << 20
failures = []


def filled(data, tmp):
    """A data folder of ours with about 200 MiB of rows (settings a test owns)."""
    fault_runs.seed(INVOKE, data, tmp, "big", {f"big-{i}.png": 50_000 for i in range(4)}, 30, tasks=5)
    con = sqlite3.connect(os.path.join(data, "orvane.db"))
    with con:
        con.executemany("INSERT INTO settings (key, value, updated_at) VALUES (?, ?, 1)",
                        ((f"filler-{i}", (f"{i:08d} " * (FILLER_BYTES // 9))) for i in range(FILLER_ROWS)))
    con.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    con.close()


def timed(window, request, limit):
    """Sends `request` and waits at most `limit` s: (its answer or None, the seconds it took)."""
    t0 = time.monotonic()
    count = len(window.answers) + 1
    window.ask(request)
    if not window.wait(count, limit):
        return None, time.monotonic() - t0
    return window.answers[count - 1], time.monotonic() - t0


class Writes(threading.Thread):
    """Another window committing a note every 50 ms; counts the writes told saved."""

    def __init__(self, data, tmp):
        super().__init__(daemon=True)
        self.window = Writer(data, tmp)
        self.stop, self.saved, self.refused = threading.Event(), 0, []

    def run(self):
        k = 0
        while not self.stop.is_set():
            k += 1
            note = {"cmd": "note_create", "args": {"input": {"title": f"loop {k}", "body": "x"}}}
            answer, _ = timed(self.window, note, 60)
            if answer is None:
                self.refused.append("no answer in 60 s")
                return
            if "ok" in answer:
                self.saved += 1
            else:
                self.refused.append(answer["err"])
            self.stop.wait(0.05)


def whole_archive(path):
    """What is wrong with the archive at `path` (empty: nothing)."""
    problems = []
    folder = path + ".unpacked"
    try:
        with zipfile.ZipFile(path) as z:
            if z.testzip() is not None:
                problems.append("a damaged entry")
            z.extract("orvane.db", folder)
        con = sqlite3.connect(os.path.join(folder, "orvane.db"))
        try:
            if (verdict := con.execute("PRAGMA integrity_check").fetchone()[0]) != "ok":
                problems.append(f"integrity_check: {verdict}")
            rows = con.execute("SELECT COUNT(*) FROM settings WHERE key LIKE 'filler-%'").fetchone()[0]
            if rows != FILLER_ROWS:
                problems.append(f"{rows} of {FILLER_ROWS} rows")
        finally:
            con.close()
    except (OSError, KeyError, zipfile.BadZipFile, sqlite3.Error) as e:
        problems.append(str(e))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return problems


def main():
    root = tempfile.mkdtemp(prefix="orvane-beside-")
    try:
        data, tmp = os.path.join(root, "data"), os.path.join(root, "tmp")
        os.makedirs(tmp)
        filled(data, tmp)
        alone_archive, beside_archive = os.path.join(root, "alone.zip"), os.path.join(root, "beside.zip")
        # Each operation in a window of its own: a restore leaves its window locked until the
        # page reloads.
        def operation(request, limit):
            window = Writer(data, tmp)
            answer, took = None, 0.0
            try:
                answer, took = timed(window, request, limit)
                return answer, took
            finally:
                if answer is None:
                    window.proc.kill()
                window.close()

        answer, backup_alone = operation({"cmd": "db_backup", "args": {"path": alone_archive}}, 600)
        if answer is None or "ok" not in answer:
            failures.append(f"the backup alone answered {answer}")
            return
        answer, restore_alone = operation({"cmd": "db_restore", "args": {"path": alone_archive}}, 600)
        if answer is None or "ok" not in answer:
            failures.append(f"the restore alone answered {answer}")
            return

        writes = Writes(data, tmp)
        writes.start()
        try:
            saved_before = writes.saved
            limit = max(60.0, 10 * backup_alone)
            answer, backup_beside = operation({"cmd": "db_backup", "args": {"path": beside_archive}}, limit)
            saved_during_backup = writes.saved - saved_before
            if answer is None:
                failures.append(f"the backup beside the writer had no answer in {limit:.0f} s")
            elif "ok" not in answer:
                failures.append(f"the backup beside the writer answered {answer}")
            elif problems := whole_archive(beside_archive):
                failures.append(f"the backup beside the writer is not whole: {problems}")
            limit = max(60.0, 10 * restore_alone)
            answer, restore_beside = operation({"cmd": "db_restore", "args": {"path": alone_archive}}, limit)
            if answer is None:
                failures.append(f"the restore beside the writer had no answer in {limit:.0f} s")
            elif "ok" not in answer:
                failures.append(f"the restore beside the writer answered {answer}")
        finally:
            writes.stop.set()
            writes.join(120)
            writes.window.close()
        # The writer kept writing while the backup ran: otherwise nothing was tested.
        if saved_during_backup == 0:
            failures.append("no write of the other window was saved while the backup ran")
        busy = [r for r in writes.refused if r != "Một cửa sổ Orvane khác đang phục hồi dữ liệu; hãy thử lại sau"]
        if busy:
            failures.append(f"the writer was refused with {busy[:3]}")
        con = sqlite3.connect(os.path.join(data, "orvane.db"))
        try:
            rows = con.execute("SELECT COUNT(*) FROM settings WHERE key LIKE 'filler-%'").fetchone()[0]
            verdict = con.execute("PRAGMA integrity_check").fetchone()[0]
        finally:
            con.close()
        if rows != FILLER_ROWS or verdict != "ok":
            failures.append(f"the restored data: {rows} rows, integrity_check {verdict}")
        size = os.path.getsize(os.path.join(data, "orvane.db")) / 1048576
        print(f"database {size:.0f} MiB; backup alone {backup_alone:.2f} s, beside the writer {backup_beside:.2f} s "
              f"({backup_beside / backup_alone:.2f}x, {saved_during_backup} writes saved meanwhile); "
              f"restore alone {restore_alone:.2f} s, beside the writer {restore_beside:.2f} s "
              f"({restore_beside / restore_alone:.2f}x); {writes.saved} writes saved, {len(writes.refused)} refused")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
