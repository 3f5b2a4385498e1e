#!/usr/bin/env python3
"""Transfers that meet a failing system call (strace's error injection) and
must leave the data as it was, with a clear error in the answer:

- a full disk (every pwrite64 from the Nth on fails with ENOSPC, for a spread
  of N) during a tasks CSV, a Trello and a Markdown ZIP import, and during a
  restore up to the moment its database copy lands: the answer is an error
  that says the disk is full, never a rollback failure (nothing needed one);
- a restore whose first or second folder swap fails (EIO at that rename),
  after its database copy has landed: it rolls back from its safety archive,
  and the answer is the error of the swap;
- a content reset whose rename of the attachments folder fails (EIO): the
  answer names the folder, in the user's words, and the data is whole;
- a restore syncs every staged attachment file before its swap and the new
  attachments folder after it (seen in a trace), and a failure of either
  sync (EIO) fails it with the old data whole;
- a backup and a ZIP export whose target folder's sync fails after the
  rename (EIO): the answer says the file was replaced but may not be
  durable, and the target is the new, whole archive; where no file was
  there (a new target, the automatic backup, the restore's safety archive)
  it says the file was written, never that one was replaced;
- a Markdown export into a folder that holds files, whose move of the sixth
  note fails (EIO): the answer names the folder and says that some notes may
  be in it, as the start-up does after a kill; no hidden name of ours in it;
- a backup, a ZIP and a Markdown export refused the permission to create
  their file or folder (EACCES): the answer says write, not read.

Every answer is in Vietnamese: no text of the system, libzip or SQLite.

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
import zipfile

import fault_runs

INVOKE = sys.argv[1]
run = functools.partial(fault_runs.run, INVOKE)
fresh = functools.partial(fault_runs.fresh, prefix="orvane-terr-")
drop = fault_runs.drop
FULL = ("ổ đĩa đã đầy",)
# What the system, libzip and SQLite would say: never in an answer.
LIBRARY = ("database or disk is full", "No space left on device", "Input/output error", "Not a zip archive",
           "No such file or directory", "File name too long", "disk I/O error")
ROLLBACK_FAILED = "rollback cũng thất bại"
NOT_DURABLE = "đã được ghi đè bằng bản mới đầy đủ nhưng chưa chắc đã được lưu bền vững"
NEW_NOT_DURABLE = "đã được ghi đầy đủ nhưng chưa chắc đã được lưu bền vững"
REPLACED = ("ghi đè", "file cũ")
HIDDEN = re.compile(r"\.(exporting|publishing)-")
failures = []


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


def library_text(answer):
    """The library text an error answer carries, or None."""
    return next((t for t in LIBRARY if t in answer.get("err", "")), None)


def full_disk(template, label, req, answered_at, points):
    """Every pwrite64 from the Nth on fails with ENOSPC, for N in a spread from
    the request's first write to the last one before `answered_at(trace)`."""
    before = snapshot(template)

    def check(at, data, tmp, answers, _point):
        answer = answers[0] if answers else {}
        if "err" not in answer or not any(f in answer["err"] for f in FULL) or library_text(answer):
            failures.append(f"{at}: answered {answer}, not the full disk in the user's words")
        elif ROLLBACK_FAILED in answer["err"]:
            failures.append(f"{at}: reports a failed rollback where none was needed: {answer['err']}")
        if len(answers) < 2 or "ok" not in answers[1]:
            failures.append(f"{at}: the next command was refused: {answers[1:]}")
        after(at, data, tmp, before)

    fault = fault_runs.error("pwrite64", "ENOSPC", spread=points, onward=True,
                             last=lambda t: t.nth("pwrite64", answered_at(t)))
    fault_runs.fault_test(INVOKE, lambda: fresh(template), [req], check, [fault], after=[{"cmd": "db_info"}],
                          label=f"{label}, disk full", failures=failures)


def failed_step(template, label, req, syscall, pick, error, text):
    """The first `syscall` whose arguments `pick` accepts fails with `error`; the answer must carry `text`."""
    before = snapshot(template)

    def check(at, data, tmp, answers, _point):
        answer = answers[0] if answers else {}
        if "err" not in answer or text not in answer["err"] or ROLLBACK_FAILED in answer["err"] or library_text(answer):
            failures.append(f"{at}: answered {answer}")
        if len(answers) < 2 or "ok" not in answers[1]:
            failures.append(f"{at}: the next command was refused: {answers[1:]}")
        after(at, data, tmp, before)

    fault_runs.fault_test(INVOKE, lambda: fresh(template), [req], check, [fault_runs.error(syscall, error, pick=pick)],
                          after=[{"cmd": "db_info"}], label=label, failures=failures)


def synced_restore(template, archive, req):
    """A traced restore: each staged attachment file is synced before the swap's
    renames, the new attachments folder after them."""
    with zipfile.ZipFile(archive) as z:
        staged = {n.split("/", 1)[1] for n in z.namelist() if n.startswith("attachments/")}
    t = fault_runs.trace(INVOKE, lambda: fresh(template), fault_runs.START + [req], ["fsync", "rename"])
    swap = next((i for i, (c, a) in enumerate(t.calls) if c == "rename" and "/.restore-" in a and
                 re.search(r'/attachments", ', a)), None)
    if swap is None:
        failures.append("restore trace: no swap rename")
        return
    synced = {m.group(1) for c, a in t.calls[:swap] if c == "fsync"
              for m in [re.search(r"/\.restore-[^/]*/attachments/([^>/]+)>", a)] if m}
    if missing := staged - synced:
        failures.append(f"restore trace: staged attachments not synced before the swap: {sorted(missing)}")
    if not any(c == "fsync" and re.search(r"/attachments>", a) and ".restore-" not in a for c, a in t.calls[swap:]):
        failures.append("restore trace: the new attachments folder is not synced after the swap")


def replaced_not_durable(template, out, label, req):
    """EIO at the sync of the target's folder after the rename: the answer says
    the file was replaced and may not be durable; the target is the new archive."""
    target = req["args"]["path"]
    before = snapshot(template)

    def prepare():
        with open(target, "w") as f:
            f.write("the old file")
        return fresh(template)

    def check(at, data, tmp, answers, _point):
        answer = answers[0] if answers else {}
        if "err" not in answer or NOT_DURABLE not in answer["err"] or library_text(answer):
            failures.append(f"{at}: answered {answer}")
        try:
            with zipfile.ZipFile(target) as z:
                if z.testzip() is not None:
                    failures.append(f"{at}: the target is a damaged archive")
        except zipfile.BadZipFile:
            failures.append(f"{at}: the target is not the new archive")
        if len(answers) < 2 or "ok" not in answers[1]:
            failures.append(f"{at}: the next command was refused: {answers[1:]}")
        after(at, data, tmp, before)
        if left := [n for n in os.listdir(out) if n != os.path.basename(target)]:
            failures.append(f"{at}: left beside the target: {left}")

    pick = lambda a: re.search(r"/out>", a)  # noqa: E731
    fault_runs.fault_test(INVOKE, prepare, [req], check, [fault_runs.error("fsync", "EIO", pick=pick)],
                          after=[{"cmd": "db_info"}], label=f"{label}, the folder's sync", failures=failures)


def new_not_durable(template, label, req, folder, target=None):
    """EIO at the sync of `folder` after a new file was renamed into it: the
    answer says it was written and may not be durable, and names nothing
    replaced; a given `target` is the new, whole archive."""

    def prepare():
        if target and os.path.exists(target):
            os.remove(target)
        return fresh(template)

    def check(at, data, tmp, answers, _point):
        answer = answers[0] if answers else {}
        err = answer.get("err", "")
        if NEW_NOT_DURABLE not in err or any(r in err for r in REPLACED) or library_text(answer) or \
                HIDDEN.search(err):
            failures.append(f"{at}: answered {answer}")
        if target:
            try:
                with zipfile.ZipFile(target) as z:
                    if z.testzip() is not None:
                        failures.append(f"{at}: the target is a damaged archive")
            except (zipfile.BadZipFile, FileNotFoundError):
                failures.append(f"{at}: the target is not the new archive")
        if len(answers) < 2 or "ok" not in answers[1]:
            failures.append(f"{at}: the next command was refused: {answers[1:]}")

    pick = lambda a: re.search(rf"/{folder}>", a)  # noqa: E731
    fault_runs.fault_test(INVOKE, prepare, [req], check, [fault_runs.error("fsync", "EIO", pick=pick)],
                          after=[{"cmd": "db_info"}], label=f"{label}, the folder's sync", failures=failures)


def part_moved(template, root):
    """EIO at the move of the sixth note into a folder that holds files."""
    target = os.path.join(root, "part", "md")
    before = snapshot(template)

    def prepare():
        shutil.rmtree(os.path.dirname(target), ignore_errors=True)
        os.makedirs(target)
        with open(os.path.join(target, "của tôi.md"), "w") as f:
            f.write("của người dùng")
        return fresh(template)

    def check(at, data, tmp, answers, _point):
        answer = answers[0] if answers else {}
        err = answer.get("err", "")
        if target not in err or "có thể đã chứa một phần các ghi chú" not in err or library_text(answer) or \
                HIDDEN.search(err):
            failures.append(f"{at}: answered {answer}")
        moved = set(os.listdir(target)) - {"của tôi.md"}
        if len(moved) != 5:
            failures.append(f"{at}: {len(moved)} notes in the folder, not the 5 moved before the failure")
        if len(answers) < 2 or "ok" not in answers[1]:
            failures.append(f"{at}: the next command was refused: {answers[1:]}")
        after(at, data, tmp, before)

    pick = lambda a: re.search(r'"old 5-[^"]*\.md"', a)  # noqa: E731
    fault_runs.fault_test(INVOKE, prepare, [{"cmd": "export_notes_markdown", "args": {"path": target}}], check,
                          [fault_runs.error("renameat2", "EIO", pick=pick)], after=[{"cmd": "db_info"}],
                          label="Markdown export into a folder with files, a move", failures=failures)


def main():
    fault_runs.need_tools("strace")
    t0 = time.monotonic()
    root = tempfile.mkdtemp(prefix="orvane-terr-root-")
    try:
        old, new, tmp = (os.path.join(root, n) for n in ("old", "new", "tmp"))
        os.makedirs(tmp)
        project = fault_runs.seed(INVOKE, old, tmp, "old", {f"old-{i}.png": 60_000 for i in range(3)}, 40)
        fault_runs.seed(INVOKE, new, tmp, "new", {f"new-{i}.png": 60_000 for i in range(3)}, 25)
        archive = os.path.join(root, "new.zip")
        assert "ok" in run(new, tmp, [{"cmd": "db_backup", "args": {"path": archive}}])[1][0]
        csv_path, board_path, zip_path = fault_runs.inputs(os.path.join(root, "in"), card_dues=False)

        for label, req in (
            ("tasks CSV import", {"cmd": "import_tasks_csv", "args": {"projectId": project, "path": csv_path}}),
            ("Trello import", {"cmd": "import_trello", "args": {"path": board_path}}),
            ("Markdown ZIP import", {"cmd": "import_zip", "args": {"path": zip_path}}),
        ):
            full_disk(old, label, req, lambda t: t.answer(2), 24)

        # The restore up to its first swap: its database copy has landed by then.
        def first_swap(t):
            return next(i for i, (c, args) in enumerate(t.calls)
                        if c == "rename" and "attachments.before-restore-" in args)
        full_disk(old, "restore", {"cmd": "db_restore", "args": {"path": archive}}, first_swap, 24)

        # The folder swaps come after the database copy: each failure needs the rollback.
        restore = {"cmd": "db_restore", "args": {"path": archive}}
        for label, pick in (
            ("restore, the old attachments set aside", lambda a: re.search(r'/attachments", ".*/attachments\.before-restore-', a)),
            ("restore, the new attachments put in place", lambda a: re.search(r'/\.restore-[^/"]*/attachments", ".*/attachments"', a)),
        ):
            failed_step(old, label, restore, "rename", pick, "EIO", "lỗi đọc ghi của ổ đĩa")

        # The reset's first rename: refused with the old data whole, the folder named.
        failed_step(old, "reset, the attachments set aside", {"cmd": "db_reset_content"}, "rename",
                    lambda a: re.search(r'/attachments", ".*/attachments\.reset-', a), "EIO",
                    "Lỗi tệp attachments: lỗi đọc ghi của ổ đĩa")

        synced_restore(old, archive, restore)
        for label, pick in (
            ("restore, a staged attachment's sync", lambda a: re.search(r"/\.restore-[^/]*/attachments/new-1\.png>", a)),
            ("restore, the new attachments folder's sync", lambda a: re.search(r"/orvane-terr-\w+/attachments>", a)),
        ):
            failed_step(old, label, restore, "fsync", pick, "EIO", "lỗi đọc ghi của ổ đĩa")

        out = os.path.join(root, "out")
        os.makedirs(out)
        for label, req in (
            ("backup", {"cmd": "db_backup", "args": {"path": os.path.join(out, "b.zip")}}),
            ("ZIP export", {"cmd": "export_notes_zip", "args": {"path": os.path.join(out, "b.zip")}}),
        ):
            replaced_not_durable(old, out, label, req)
        fresh_out = os.path.join(root, "fresh")
        os.makedirs(fresh_out)
        for label, req, folder in (
            ("backup to a new file", {"cmd": "db_backup", "args": {"path": os.path.join(fresh_out, "b.zip")}}, "fresh"),
            ("ZIP export to a new file", {"cmd": "export_notes_zip", "args": {"path": os.path.join(fresh_out, "b.zip")}},
             "fresh"),
            ("automatic backup", {"cmd": "db_auto_backup", "args": {"force": True}}, "backups"),
            ("the restore's safety archive", restore, "safety"),
        ):
            new_not_durable(old, label, req, folder, req["args"].get("path") if folder == "fresh" else None)
        part_moved(old, root)
        denied = os.path.join(root, "denied")
        in_denied = f'"{denied}"'
        for label, req, syscall, pick in (
            ("backup", {"cmd": "db_backup", "args": {"path": os.path.join(denied, "b.zip")}}, "openat",
             lambda a: "O_TMPFILE" in a and in_denied in a),
            ("ZIP export", {"cmd": "export_notes_zip", "args": {"path": os.path.join(denied, "n.zip")}}, "openat",
             lambda a: "O_TMPFILE" in a and in_denied in a),
            ("Markdown export", {"cmd": "export_notes_markdown", "args": {"path": os.path.join(denied, "md")}}, "mkdir",
             lambda a: "/denied/.md.export-" in a),
        ):
            os.makedirs(denied, exist_ok=True)
            failed_step(old, f"{label}, no permission to write", req, syscall, pick, "EACCES", "không có quyền ghi")
        print(f"done in {time.monotonic() - t0:.0f} s")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
