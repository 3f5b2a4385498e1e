#!/usr/bin/env python3
"""The user's writes outlive a failed import, and a failed fsync fails the
operation it guards:

- on a small file system (tmpfs, size=40m) left nearly full, each import kind
  (tasks CSV, Trello, Notion CSV, Markdown files, Markdown ZIP) fails for the
  full disk, a note is written after it in the same run, space is freed, and
  the next start shows that note with none of the import, and no warning;
- with the data folder's disk full after the start: a note too large for it
  and the content reset answer the full disk in the user's words (no text
  of SQLite or the system), and a ZIP and a Markdown export (into a new
  folder and into one that holds files) to another disk succeed, their
  answers and the next start naming no hidden file of ours;
- reset and restore with EIO injected at each fsync they make (strace
  `inject=fsync:error=EIO:when=N`): every fsync up to the commit (reset) or the
  folder sync after the swap (restore) fails the operation with the old data
  whole; a later one may leave the new data, whole.

Mounting needs root. Without it the parts on a small file system cannot run: the
run then ends as skipped (77), and fails under CI, which runs as root.

    full_disk_test.py <orvane-invoke>
"""
import functools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import fault_runs

INVOKE = sys.argv[1]
run = functools.partial(fault_runs.run, INVOKE)
FULL = ("database or disk is full", "No space left on device", "ổ đĩa đã đầy")
failures = []
# Why a part could not run here.
skipped = []
# The folders a traced run syncs (its data folder is <operation>-<run>), by the name in strace's "-y" form.
DIRECTORY = re.compile(r'/((?:reset|restore)-\d+|\.restore-[0-9a-f-]+|safety|attachments)>')


def seed(data, tmp, notes=30):
    return fault_runs.seed(INVOKE, data, tmp, "old", {f"old-{i}.png": 30_000 for i in range(3)}, notes,
                           tasks=0, body="nội dung " * 40)


def counts(data):
    out = subprocess.run(["sqlite3", os.path.join(data, "orvane.db"),
                          "PRAGMA integrity_check; SELECT COUNT(*) FROM projects; SELECT COUNT(*) FROM tasks; "
                          "SELECT group_concat(title, '|') FROM (SELECT title FROM notes ORDER BY title);"],
                         capture_output=True, text=True)
    lines = out.stdout.splitlines()
    return lines[0], int(lines[1]), int(lines[2]), sorted(lines[3].split("|")) if len(lines) > 3 and lines[3] else []


def start_clean(label, data, tmp):
    """The next start: answered, with no warning."""
    rc, answers = run(data, tmp, [{"cmd": "settings_get_all"}])
    if rc != 0 or not answers or "ok" not in answers[0]:
        failures.append(f"{label}: the next start failed: {answers}")
        return False
    if warning := answers[0]["ok"].get("startupWarning", ""):
        failures.append(f"{label}: the next start warns {warning!r}")
    return True


def mount_small(folder):
    os.makedirs(folder)
    out = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=40m", "tmpfs", folder], capture_output=True, text=True)
    return out.returncode == 0, out.stderr.strip()


def fill(folder, leave):
    """Fills the file system of `folder` up to `leave` free bytes with a filler file."""
    filler = os.path.join(folder, "filler")
    st = os.statvfs(folder)
    free = st.f_bavail * st.f_frsize
    with open(filler, "wb") as f:
        f.truncate(0)
        chunk = b"\0" * (1 << 20)
        left = free - leave
        while left > 0:
            n = min(left, len(chunk))
            try:
                f.write(chunk[:n])
                f.flush()
            except OSError:
                break
            left -= n
    return filler


def full_disk_imports(root):
    mnt = os.path.join(root, "small")
    ok, why = mount_small(mnt)
    if not ok:
        skipped.append(f"the nearly full file system: mounting a tmpfs is not permitted here ({why})")
        return 0
    rounds = 0
    try:
        tmp = os.path.join(root, "tmp")
        os.makedirs(tmp, exist_ok=True)
        inputs = os.path.join(root, "in")
        # Each import writes well over a copy of the seeded database.
        csv_path, board_path, zip_path = fault_runs.inputs(inputs, card_dues=True, rows=3000, notes=300)
        notion_path = os.path.join(inputs, "notion.csv")
        with open(notion_path, "w", encoding="utf-8") as f:
            f.write("Name,Tags,Notes\n")
            for i in range(400):
                f.write(f"Trang {i},việc,{'ghi chép dài ' * 30}\n")
        md_dir = os.path.join(inputs, "md")
        os.makedirs(md_dir)
        for i in range(200):
            with open(os.path.join(md_dir, f"{i}.md"), "w", encoding="utf-8") as f:
                f.write(f"# Tệp {i}\n\n" + "dòng văn bản dài\n" * 80)
        template = os.path.join(root, "template")
        project = seed(template, tmp)
        kinds = [
            ("tasks CSV", {"cmd": "import_tasks_csv", "args": {"projectId": project, "path": csv_path}}),
            ("Trello", {"cmd": "import_trello", "args": {"path": board_path}}),
            ("Notion CSV", {"cmd": "import_notion_csv", "args": {"path": notion_path}}),
            ("Markdown files", {"cmd": "import_markdown", "args": {"paths": [md_dir]}}),
            ("Markdown ZIP", {"cmd": "import_zip", "args": {"path": zip_path}}),
        ]
        before = counts(template)
        # Room for a whole copy of the database and a little more: what a copy
        # taken before the import would fill, leaving the import to fail.
        db_bytes = sum(os.path.getsize(os.path.join(template, n)) for n in os.listdir(template) if n.startswith("orvane.db"))
        for label, req in kinds:
            # Free space from a little to more: the import must fail for the
            # disk and the note after it must land at some size.
            landed = False
            for leave in (db_bytes + (96 << 10), db_bytes + (160 << 10), db_bytes + (256 << 10), db_bytes + (400 << 10)):
                data = os.path.join(mnt, "data")
                shutil.copytree(template, data)
                filler = fill(mnt, leave)
                _, answers = run(data, tmp, [{"cmd": "settings_get_all"}, req,
                                             {"cmd": "note_create", "args": {"input": {"title": "viết sau", "body": "x"}}}])
                os.remove(filler)
                at = f"{label} import with {leave >> 10} KiB free"
                imported, wrote = (answers[1:2] or [{}])[0], (answers[2:3] or [{}])[0]
                if "ok" in imported:
                    shutil.rmtree(data)
                    failures.append(f"{at}: the import fitted; the file system is not full enough")
                    landed = True
                    break
                if not any(f in imported.get("err", "") for f in FULL):
                    failures.append(f"{at}: answered {imported}, not the full disk")
                if "ok" in wrote and start_clean(at, data, tmp):
                    verdict, projects, tasks, titles = counts(data)
                    if verdict != "ok":
                        failures.append(f"{at}: integrity_check says {verdict}")
                    if (projects, tasks) != before[1:3] or titles != sorted(before[3] + ["viết sau"]):
                        failures.append(f"{at}: after the restart (projects, tasks) {(projects, tasks)} and "
                                        f"{len(titles)} notes, 'viết sau' {'viết sau' in titles}")
                    landed = True
                    print(f"{at}: {imported.get('err', '')[:90]!r}; the note after it kept")
                shutil.rmtree(data)
                rounds += 1
                if landed:
                    break
            if not landed:
                failures.append(f"{label} import: no note could be written after the failed import")
    finally:
        subprocess.run(["umount", mnt])
    return rounds


def full_data_disk(root):
    mnt = os.path.join(root, "full")
    ok, why = mount_small(mnt)
    if not ok:
        skipped.append(f"the full data disk: mounting a tmpfs is not permitted here ({why})")
        return
    filler = None
    try:
        tmp = os.path.join(root, "tmp")
        os.makedirs(tmp, exist_ok=True)
        data = os.path.join(mnt, "data")
        seed(data, tmp)
        elsewhere = os.path.join(root, "elsewhere")
        kept = os.path.join(elsewhere, "có sẵn")
        os.makedirs(kept)
        with open(os.path.join(kept, "của tôi.md"), "w") as f:
            f.write("của người dùng")
        proc = subprocess.Popen([INVOKE, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, env=dict(os.environ, TMPDIR=tmp))

        def ask(req):
            proc.stdin.write(json.dumps(req) + "\n")
            proc.stdin.flush()
            return json.loads(proc.stdout.readline())

        ask({"cmd": "settings_get_all"})
        filler = fill(mnt, 0)
        steps = [
            ("a note too large", {"cmd": "note_create", "args": {"input": {"title": "lớn", "body": "chữ " * 400_000}}},
             "err"),
            ("the ZIP export", {"cmd": "export_notes_zip", "args": {"path": os.path.join(elsewhere, "notes.zip")}},
             "ok"),
            ("the Markdown export to a new folder",
             {"cmd": "export_notes_markdown", "args": {"path": os.path.join(elsewhere, "md")}}, "ok"),
            ("the Markdown export to a folder with files", {"cmd": "export_notes_markdown", "args": {"path": kept}},
             "ok"),
            ("the reset", {"cmd": "db_reset_content"}, "err"),
        ]
        for label, req, side in steps:
            answer = ask(req)
            text = answer.get("err", "")
            if side not in answer:
                failures.append(f"full data disk, {label}: answered {answer}")
            elif side == "err" and ("ổ đĩa đã đầy" not in text or any(t in text for t in FULL[:2])):
                failures.append(f"full data disk, {label}: answered {answer}, not the full disk in the user's words")
            if ".exporting-" in text or ".publishing-" in text:
                failures.append(f"full data disk, {label}: the answer names a hidden file: {answer}")
        proc.stdin.close()
        proc.wait(60)
        os.remove(filler)
        filler = None
        if set(os.listdir(kept)) - {"của tôi.md"} == set() or len(os.listdir(os.path.join(elsewhere, "md"))) == 0:
            failures.append("full data disk: an export wrote no notes")
        if left := [n for n in os.listdir(elsewhere) if n.startswith(".")]:
            failures.append(f"full data disk: left beside the exports: {left}")
        start_clean("full data disk, the next start", data, tmp)
        print("full data disk: the writes answered the full disk, the exports to another disk landed")
    finally:
        if filler and os.path.exists(filler):
            os.remove(filler)
        subprocess.run(["umount", "-l", mnt])


def fsync_failures(root):
    tmp = os.path.join(root, "tmp")
    os.makedirs(tmp, exist_ok=True)
    old, new = os.path.join(root, "old"), os.path.join(root, "new")
    seed(old, tmp, 30)
    seed(new, tmp, 5)
    archive = os.path.join(root, "new.zip")
    assert "ok" in run(new, tmp, [{"cmd": "db_backup", "args": {"path": archive}}])[1][0]
    old_state, new_state = counts(old), counts(new)
    ops = [
        # The reset's commit syncs the log; the restore's last guarded sync is
        # the data folder's after the new attachments are in place (and their
        # folder synced).
        ("reset", {"cmd": "db_reset_content"}, (0, 0, []), lambda calls: next(
            i for i, (c, a) in enumerate(calls) if c == "fdatasync" and "orvane.db-wal>" in a and i > reset_rename(calls))),
        ("restore", {"cmd": "db_restore", "args": {"path": archive}}, new_state[1:], lambda calls: next(
            i for i, (c, a) in enumerate(calls)
            if c == "fsync" and re.search(r"/restore-\d+>", a) and i > swap_rename(calls))),
    ]
    for name, req, new_side, guarded in ops:
        errors = []

        def check(at, data, tmp, answers, point):
            calls = point.trace.calls
            seen = [i for i, (c, _) in enumerate(calls) if c == point.syscall]
            index = seen[point.n - 1] if point.n <= len(seen) else len(calls)
            args = point.args or ""
            # SQLite ignores a failed sync of a folder by design, and the
            # backup snapshot is read back into its archive at once (the
            # archive is synced itself): neither guards what is kept.
            ignored = (point.syscall == "fdatasync" and DIRECTORY.search(args)) or ".backup-snapshot-" in args
            is_guarded = index <= guarded(calls) and not ignored
            at = f"{at} ({args[:60]})" + (" before the commit" if is_guarded else " after the commit")
            answer = (answers[0:1] or [{}])[0]
            if is_guarded and "err" not in answer:
                failures.append(f"{at}: answered {answer}")
            if start_clean(at, data, tmp):
                verdict, projects, tasks, titles = counts(data)
                if verdict != "ok":
                    failures.append(f"{at}: integrity_check says {verdict}")
                side = (projects, tasks, len(titles))
                wanted = (old_state[1], old_state[2], len(old_state[3])) if "err" in answer else \
                    (new_side[0], new_side[1], len(new_side[2]))
                if side != wanted:
                    failures.append(f"{at}: answered {'err' if 'err' in answer else 'ok'}, data is {side}, not {wanted}")
                if "err" in answer:
                    errors.append(at)
                    if sorted(os.listdir(os.path.join(data, "attachments"))) != [f"old-{i}.png" for i in range(3)]:
                        failures.append(f"{at}: the old attachments are not whole")

        n = [0]

        def prepare():
            n[0] += 1
            data = os.path.join(root, f"{name}-{n[0]}")
            shutil.copytree(old, data)
            os.makedirs(data + ".tmp")
            return data, data + ".tmp"

        fault_runs.fault_test(INVOKE, prepare, [req], check,
                              [fault_runs.error("fsync", "EIO"), fault_runs.error("fdatasync", "EIO")],
                              label=name, failures=failures)
        if not errors:
            failures.append(f"{name}: no injected sync failure failed it")
        print(f"{name}: {len(errors)} injected sync failures failed it")


def reset_rename(calls):
    return next(i for i, (c, a) in enumerate(calls) if c == "rename" and "attachments.reset-" in a)


def swap_rename(calls):
    return next(i for i, (c, a) in enumerate(calls) if c == "rename" and re.search(r'/\.restore-[^/"]*/attachments"', a))


def main():
    fault_runs.need_tools("strace", "sqlite3", "mount", "umount")
    root = tempfile.mkdtemp(prefix="orvane-full-root-")
    try:
        print(f"{full_disk_imports(root)} rounds on the small file system")
        full_data_disk(root)
        fsync_failures(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures, skipped)


if __name__ == "__main__":
    main()
