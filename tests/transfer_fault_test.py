#!/usr/bin/env python3
"""Kills orvane-invoke (SIGKILL, through strace's fault injection) at each
rename and fsync, and at a spread of writes, of a restore, a content reset and
a backup, then starts it again on the same data folder and checks what is
left: the database passes integrity_check and holds the old or the new
content whole; the start-up warning's verdict on an interrupted restore or
reset is that side; every attachment of that side is in attachments/; nothing is
left in the data folder or beside the backup that the start did not settle
(without a later backup to the same name);
and the backup's target is always a whole archive, never missing. Over the
kills of one operation both sides are seen (for the backup, of its target):
otherwise no kill reached the operation's own moments.

The same kills during a Markdown export (into a missing folder and into one
that holds files) and a ZIP export: after the next start nothing hidden is
left beside the target or in the data folder, a ZIP target is the old file
or the whole new archive, and when the folder holding files has only a part
of the new set, the start-up warning names it.

    transfer_fault_test.py <orvane-invoke>
"""
import functools
import os
import shutil
import sqlite3
import sys
import tempfile
import zipfile

import fault_runs

INVOKE = sys.argv[1]
failures = []


run = functools.partial(fault_runs.run, INVOKE)
fresh = functools.partial(fault_runs.fresh, prefix="orvane-fault-")


def state(data, tmp):
    rc, answers = run(data, tmp, [{"cmd": "db_info"}, {"cmd": "settings_get_all"}])
    if rc != 0 or "err" in answers[0]:
        raise RuntimeError(f"cannot start again: {answers}")
    con = sqlite3.connect(os.path.join(data, "orvane.db"))
    try:
        verdict = con.execute("PRAGMA integrity_check").fetchone()[0]
        titles = [t for (t,) in con.execute("SELECT title FROM notes WHERE deleted_at IS NULL")]
    finally:
        con.close()
    return verdict, titles, answers[1]["ok"].get("startupWarning", "")


def check(label, data, tmp, sides, target=None, target_sides=()):
    try:
        verdict, titles, warning = state(data, tmp)
    except Exception as e:  # noqa: BLE001 - a start that fails is the fault looked for
        failures.append(f"{label}: {e}")
        return None
    if verdict != "ok":
        failures.append(f"{label}: integrity_check says {verdict}")
    words = {t.split(" ")[0] for t in titles}
    side = next((s for s, (n, _) in sides.items() if len(titles) == n and (words == {s} or n == 0)), None)
    if side is None:
        failures.append(f"{label}: content is a mix or missing: {sorted(words)} ({len(titles)} notes)")
        return None
    if fault_runs.false_verdict(warning, side):
        failures.append(f"{label}: the data is the {side or 'empty'} side, the warning says otherwise: {warning!r}")
    present = set(os.listdir(os.path.join(data, "attachments")))
    if missing := set(sides[side][1]) - present:
        failures.append(f"{label}: attachments missing from attachments/: {sorted(missing)}")
    if left := set(os.listdir(data)) - fault_runs.DATA_FILES:
        failures.append(f"{label}: left in the data folder: {sorted(left)} (warning {warning!r})")
    for folder in (os.path.join(data, "backups"), os.path.join(data, "backups", "safety")):
        if os.path.isdir(folder) and (hidden := [n for n in os.listdir(folder) if n.startswith(".")]):
            failures.append(f"{label}: temporary files left in {folder}: {hidden}")
    if target:
        if not os.path.exists(target):
            failures.append(f"{label}: the backup target is missing")
        else:
            with zipfile.ZipFile(target) as z:
                names = set(z.namelist())
            if not any(set("attachments/" + n for n in files) <= names for files in target_sides):
                failures.append(f"{label}: the backup target is no whole archive: {sorted(names)[:5]}")
    return side


def target_side(target):
    """Which backup the target holds: the earlier one (the new side's files) or this one."""
    if not os.path.exists(target):
        return None
    with zipfile.ZipFile(target) as z:
        words = {n.split("/")[1].split("-")[0] for n in z.namelist() if n.startswith("attachments/")}
    return {"new": "earlier", "old": "new"}.get(words.pop()) if len(words) == 1 else None


def main():
    fault_runs.need_tools("strace")
    root = tempfile.mkdtemp(prefix="orvane-fault-root-")
    try:
        old, new, tmp = (os.path.join(root, n) for n in ("old", "new", "tmp"))
        os.makedirs(tmp)
        old_files = {f"old-{i}.png": 120_000 for i in range(4)}
        new_files = {f"new-{i}.png": 120_000 for i in range(4)}
        fault_runs.seed(INVOKE, old, tmp, "old", old_files, 300, tasks=0)
        fault_runs.seed(INVOKE, new, tmp, "new", new_files, 200, tasks=0)
        archive = os.path.join(root, "new.zip")
        assert "ok" in run(new, tmp, [{"cmd": "db_backup", "args": {"path": archive}}])[1][0]
        n_old, n_new = 300 + len(old_files), 200 + len(new_files)

        out = os.path.join(root, "out")
        os.makedirs(out)
        target = os.path.join(out, "b.zip")
        backup = {"cmd": "db_backup", "args": {"path": target}}

        def prepare(name):
            def fresh_run():
                if name == "backup":
                    shutil.copy(archive, target)  # an earlier backup at the target: the new side's files
                return fresh(old)
            return fresh_run

        def checked(name, sides):
            def check_run(label, data, tmp, _answers, _point):
                if name != "backup":
                    return check(label, data, tmp, sides)
                kept = check(label, data, tmp, sides, target, (old_files, new_files))
                # the data stays old; what the kills change is the target
                side = target_side(target) if kept is not None else None
                if beside := [n for n in os.listdir(out) if n != "b.zip"]:
                    # The snapshot lies in the data folder, the archive is unnamed until whole,
                    # and a note in the data folder names it for the start in between.
                    failures.append(f"{label}: after the start, a killed backup left {beside} beside its target")
                # The next run of the same backup removes what a killed one left beside it.
                run(data, tmp, [backup])
                if extra := [n for n in os.listdir(out) if n != "b.zip"]:
                    failures.append(f"{label}: the next backup left {extra}")
                return side
            return check_run

        ops = [
            ("restore", {"cmd": "db_restore", "args": {"path": archive}},
             {"old": (n_old, old_files), "new": (n_new, new_files)}),
            ("reset", {"cmd": "db_reset_content"}, {"old": (n_old, old_files), "": (0, {})}),
            ("backup", backup, {"old": (n_old, old_files)}),
        ]
        # Every rename and fsync, the start's too; writes are many, so a spread of them.
        faults = [fault_runs.kill("rename", from_start=True), fault_runs.kill("fsync", from_start=True),
                  fault_runs.kill("pwrite64", spread=12, from_start=True),
                  fault_runs.kill("write", spread=12, from_start=True)]
        for name, req, sides in ops:
            outcomes = fault_runs.fault_test(INVOKE, prepare(name), [req], checked(name, sides), faults,
                                             label=name, failures=failures)
            print(f"{name}: outcomes {sorted(map(str, outcomes))}")
            if outcomes != set(sides if name != "backup" else ("earlier", "new")):
                failures.append(f"{name}: the kills did not end on both sides: {sorted(map(str, outcomes))}")
        removal_fails(archive, old)
        exports(root, tmp)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


def removal_fails(archive, template):
    """A restore or a reset that answered ok while the removal of the folder it had set aside
    failed: the next start removes what is left without telling of an interruption, and the
    sweep of unused attachments runs."""
    aside = ("attachments.before-restore-", "attachments.reset-", ".attachments.removed-")

    def check_run(label, data, tmp, answers, _point):
        if not answers or "ok" not in answers[0]:
            failures.append(f"{label}: the operation answered {answers[:1]}")
        _, _, warning = state(data, tmp)
        if warning:
            failures.append(f"{label}: the next start said {warning!r}")
        if left := set(os.listdir(data)) - fault_runs.DATA_FILES:
            failures.append(f"{label}: left in the data folder after the next start: {sorted(left)}")
        return "ok"

    for name, req in (("restore", {"cmd": "db_restore", "args": {"path": archive}}),
                      ("reset", {"cmd": "db_reset_content"})):
        faults = [fault_runs.error("unlinkat", "EIO", pick=lambda a: any(p in a for p in aside))]
        fault_runs.fault_test(INVOKE, lambda: fresh(template), [req], check_run, faults,
                              label=f"{name}, the set-aside folder's removal failing", failures=failures)


def exports(root, tmp):
    notes = 30
    template = os.path.join(root, "exp")
    fault_runs.seed(INVOKE, template, tmp, "exp", {}, notes, tasks=0, body="dòng ghi chú\n" * 20)
    out = os.path.join(root, "exports")
    kept = {f"kept-{i}.md" for i in range(3)}

    def prepare(name, target):
        def fresh_run():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            if name == "markdown into a folder with files":
                os.makedirs(target)
                for k in kept:
                    with open(os.path.join(target, k), "w") as f:
                        f.write("của người dùng")
            elif name == "ZIP":
                with open(target, "w") as f:
                    f.write("the old file")
            return fresh(template)
        return fresh_run

    def checked(name, target):
        def check_run(label, data, tmp, _answers, _point):
            try:
                verdict, titles, warning = state(data, tmp)
            except Exception as e:  # noqa: BLE001 - a start that fails is the fault looked for
                failures.append(f"{label}: {e}")
                return None
            if verdict != "ok" or len(titles) != notes:
                failures.append(f"{label}: the data changed: {verdict}, {len(titles)} notes")
            if left := set(os.listdir(data)) - fault_runs.DATA_FILES:
                failures.append(f"{label}: left in the data folder: {sorted(left)} (warning {warning!r})")
            if beside := [n for n in os.listdir(out) if n != os.path.basename(target)]:
                failures.append(f"{label}: after the start, left beside the target: {beside} (warning {warning!r})")
            if name == "ZIP":
                if os.path.exists(target) and open(target, "rb").read() != b"the old file":
                    with zipfile.ZipFile(target) as z:
                        if len(z.namelist()) != notes or z.testzip() is not None:
                            failures.append(f"{label}: the ZIP target is no whole archive")
                return "old" if not os.path.exists(target) or open(target, "rb").read() == b"the old file" else "new"
            written = set(os.listdir(target)) - kept if os.path.isdir(target) else set()
            if name == "markdown into a folder with files" and not kept <= set(os.listdir(target)):
                failures.append(f"{label}: the user's files in the target went")
            if 0 < len(written) < notes and target not in warning:
                failures.append(f"{label}: {len(written)} of {notes} notes in {target}, "
                                f"and the warning does not name it: {warning!r}")
            if name == "markdown into a new folder" and len(written) not in (0, notes):
                failures.append(f"{label}: a part of the set in a new folder: {len(written)}")
            return "none" if not written else "whole" if len(written) == notes else "part"
        return check_run

    for name, cmd, target in (
        ("markdown into a new folder", "export_notes_markdown", os.path.join(out, "md")),
        ("markdown into a folder with files", "export_notes_markdown", os.path.join(out, "md")),
        ("ZIP", "export_notes_zip", os.path.join(out, "notes.zip")),
    ):
        req = {"cmd": cmd, "args": {"path": target}}
        faults = [fault_runs.kill("rename"), fault_runs.kill("renameat2", spread=10),
                  fault_runs.kill("write", spread=12), fault_runs.kill("unlinkat", spread=8),
                  fault_runs.kill("linkat"), fault_runs.kill("fsync")]
        outcomes = fault_runs.fault_test(INVOKE, prepare(name, target), [req], checked(name, target), faults,
                                         label=f"export, {name}", failures=failures)
        print(f"export, {name}: outcomes {sorted(map(str, outcomes))}")


if __name__ == "__main__":
    main()
