#!/usr/bin/env python3
"""Two processes on one data folder. The first orvane-invoke runs a restore (from an archive
and from a database file) or a content reset and is held (strace stops it) at a call inside
it; meanwhile a third process starts and ends, and a second one creates a note and a task and
imports an image that a note shows. Then the first goes on, and the second's requests that
were still waiting get their answers. Afterwards every write that the second was told was
saved is in the live data or in the restore's safety copy, every image link of either has its
file, the first answered ok, the third started, and every refusal is one of ours in Vietnamese.
One case has no tool in the way: a restore over about 1,500 notes and 30 images while another
process writes notes and tasks in a loop.

    two_process_test.py <orvane-invoke>
"""
import functools
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

import fault_runs

INVOKE = sys.argv[1]
failures = []
fresh = functools.partial(fault_runs.fresh, prefix="orvane-two-")
LINK = re.compile(r"orvane-attachment://([A-Za-z0-9._-]+)")
# What the other process may be told while the data is being replaced.
# What the other process may be told, by what the first is doing.
BUSY = {"db_restore": "Một cửa sổ Orvane khác đang phục hồi dữ liệu; hãy thử lại sau",
        "db_reset_content": "Một cửa sổ Orvane khác đang xóa dữ liệu; hãy thử lại sau"}
# A PNG's first bytes are all the import looks at.
PNG = b"\x89PNG\r\n\x1a\n" + b"\0" * 2000


class Writer:
    """A second back end on the data folder, sent one request at a time; its answers are read
    on a thread of their own."""

    def __init__(self, data, tmp):
        self.proc = subprocess.Popen([INVOKE, "--data-dir", data], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     env=dict(os.environ, TMPDIR=tmp))
        self.answers, self.cond = [], threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.ask({"cmd": "settings_get_all"})
        self.wait(1, 60)

    def _read(self):
        for line in self.proc.stdout:
            if line.strip():
                with self.cond:
                    self.answers.append(json.loads(line))
                    self.cond.notify_all()

    def ask(self, request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()

    def wait(self, count, seconds):
        """Whether `count` answers came within `seconds`."""
        with self.cond:
            return self.cond.wait_for(lambda: len(self.answers) >= count, seconds)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=120)
        return self.answers[1:]


def writes(w, image, word, release):
    """A note, a project with a task, an imported image and the note that shows it, each sent
    once the one before has its answer. One that has none after two seconds is waiting for the
    first process: `release()` lets that one go on, and the rest follow its answer. Answers what
    was asked, to be matched with the answers."""
    asked = []

    def send(request):
        asked.append(request)
        w.ask(request)
        if not w.wait(len(asked) + 1, 2):
            release()
            w.wait(len(asked) + 1, 60)
        got = w.answers[len(asked)]
        return got.get("ok")

    send({"cmd": "note_create", "args": {"input": {"title": f"{word} note", "body": "x"}}})
    if project := send({"cmd": "project_create", "args": {"input": {"name": f"{word} project"}}}):
        send({"cmd": "task_create", "args": {"projectId": project["project"]["id"], "input": {"title": f"{word} task"}}})
    if link := send({"cmd": "note_import_attachment", "args": {"source": image}}):
        send({"cmd": "note_create", "args": {"input": {"title": f"{word} image", "body": f"![]({link})"}}})
    return asked


def content(db_path):
    """(the titles of notes and tasks and the names of projects, [(note title, linked file)])
    of a database file."""
    con = sqlite3.connect(db_path)
    try:
        notes = con.execute("SELECT title, body FROM notes WHERE deleted_at IS NULL").fetchall()
        names = {n for (n,) in con.execute("SELECT name FROM projects WHERE deleted_at IS NULL UNION ALL "
                                            "SELECT title FROM tasks WHERE deleted_at IS NULL")}
    finally:
        con.close()
    return {t for t, _ in notes} | names, [(t, f) for t, b in notes for f in LINK.findall(b)]


def sides(data, safety):
    """The live data and the safety copy (when there is one): [(label, content, files)]."""
    out = [("the live data", content(os.path.join(data, "orvane.db")), set(os.listdir(os.path.join(data, "attachments"))))]
    if safety and safety.endswith(".zip"):
        folder = safety[:-4] + ".unpacked"
        with zipfile.ZipFile(safety) as z:
            z.extractall(folder)
        files = {n[len("attachments/"):] for n in zipfile.ZipFile(safety).namelist() if n.startswith("attachments/")}
        out.append(("the safety copy", content(os.path.join(folder, "orvane.db")), files))
        shutil.rmtree(folder)
    elif safety:
        out.append(("the safety copy", content(os.path.join(safety, "orvane.db")), set(os.listdir(os.path.join(safety, "attachments")))))
    return out


def judged(name, asked, answers, found, refusal):
    """Every write told saved is on one side; every link of each side has its file; every
    refusal is `refusal`, which tells what the first process was doing."""
    for request, answer in zip(asked, answers):
        if "err" in answer:
            if answer["err"] != refusal:
                failures.append(f"{name}: {request['cmd']} was refused with {answer['err']!r}")
            continue
        if request["cmd"] == "note_import_attachment":
            continue
        title = request["args"]["input"].get("title") or request["args"]["input"]["name"]
        kept = [label for label, (titles, _), _ in found if title in titles]
        if not kept:
            failures.append(f"{name}: {title!r} was told saved and is in no data")
    # The links the other process wrote: a database file restores no attachments, so the
    # restored notes' own links are the restored file's business.
    mine = {r["args"]["input"]["title"] for r in asked if r["cmd"] == "note_create"}
    for label, (_, links), files in found:
        if missing := sorted({f for t, f in links if t in mine} - files):
            failures.append(f"{name}: in {label} notes show the files {missing}, which are not there")


def operation_answer(name, proc, w):
    """Waits for the first process and closes the second: (the first's answer to its operation,
    the second's answers), or None when the operation did not answer ok."""
    out, _ = proc.communicate(timeout=300)
    answers = w.close()
    told = fault_runs.answers_in(out)
    if len(told) != 2 or "ok" not in told[1]:
        failures.append(f"{name}: the first process answered {told[1:]}")
        return None
    return told[1]["ok"], answers


def still_old(data):
    """While the swap sets the old folder aside, the new database has not committed: a reader
    sees the old notes, whose links all have their files."""
    (titles, links) = content(os.path.join(data, "orvane.db"))
    if {t.split(" ")[0] for t in titles} != {"old"}:
        yield f"the database committed before the folders were swapped: {sorted(titles)[:4]}"


def held(name, template, request, syscall, pick, image, through=False, view=None):
    """The first process held at the first `syscall` that `pick` accepts, a third start, the
    second's writes; then the first goes on (`through`: only once every write is answered, so
    that those that wait are refused). `view(data)` says what is wrong with what a reader sees
    while the first is held."""
    requests = fault_runs.START + [request]
    got = fault_runs.hold(INVOKE, lambda: fresh(template), requests, syscall, pick)
    if isinstance(got, str):
        failures.append(f"{name}: {got}")
        return
    proc, pid, data, tmp, n = got
    released, waited = [], []
    for problem in view(data) if view else ():
        failures.append(f"{name}: {problem}")

    def release(waiting=True):
        if through and waiting:
            return
        waited.extend([True] if waiting and not released else [])
        if not released:
            released.append(True)
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                failures.append(f"{name}: the first process ended while it was held")

    try:
        try:
            third = subprocess.run([INVOKE, "--data-dir", data], input=json.dumps(fault_runs.START[0]) + "\n",
                                   capture_output=True, text=True, timeout=120, env=dict(os.environ, TMPDIR=tmp))
            if third.returncode != 0 or '"ok"' not in third.stdout:
                failures.append(f"{name}: the third start failed ({third.returncode}): {third.stderr.strip()}")
            w = Writer(data, tmp)
            asked = writes(w, image, "second", release)
        finally:
            release(waiting=False)
        outcome = operation_answer(name, proc, w)
        if outcome is None:
            return
        first, answers = outcome
        if through and not any("err" in a for a in answers):
            failures.append(f"{name}: nothing was refused while the first held the data: {answers}")
        safety = first if request["cmd"] == "db_restore" else None
        judged(name, asked, answers, sides(data, safety), BUSY[request["cmd"]])
        print(f"{name}: held at {syscall} #{n}; the second was told {[next(iter(a)) for a in answers]}"
              f"{', one of them waited for the first' if waited else ''}", flush=True)
    finally:
        fault_runs.drop_traced(data, tmp)


def free_running(template, archive):
    """A restore while another process writes in a loop, no tool in the way."""
    data, tmp = fresh(template)
    try:
        w = Writer(data, tmp)
        first = subprocess.Popen([INVOKE, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, env=dict(os.environ, TMPDIR=tmp))
        first.stdin.write(json.dumps(fault_runs.START[0]) + "\n" + json.dumps(
            {"cmd": "db_restore", "args": {"path": archive}}) + "\n")
        first.stdin.close()
        first.stdin = None
        asked, k, after = [], 0, 0
        # Until the restore has answered, and a few more after that.
        while after < 10:
            k += 1
            after += first.poll() is not None
            request = ({"cmd": "note_create", "args": {"input": {"title": f"loop {k}", "body": "x"}}} if k % 2
                       else {"cmd": "project_create", "args": {"input": {"name": f"loop {k}"}}})
            asked.append(request)
            w.ask(request)
            if not w.wait(len(asked) + 1, 30):
                failures.append("free running: a write had no answer in 30 s")
                break
        outcome = operation_answer("free running", first, w)
        if outcome is None:
            return
        safety, answers = outcome
        judged("free running", asked, answers, sides(data, safety), BUSY["db_restore"])
        print(f"free running: {len(asked)} writes, {sum('ok' in a for a in answers)} told saved")
    finally:
        fault_runs.drop(data, tmp)


def main():
    fault_runs.need_tools("strace")
    root = tempfile.mkdtemp(prefix="orvane-two-root-")
    try:
        old, new, big, tmp = (os.path.join(root, n) for n in ("old", "new", "big", "tmp"))
        os.makedirs(tmp)
        fault_runs.seed(INVOKE, old, tmp, "old", {f"old-{i}.png": 50_000 for i in range(4)}, 40)
        fault_runs.seed(INVOKE, new, tmp, "new", {f"new-{i}.png": 50_000 for i in range(4)}, 30)
        archive = os.path.join(root, "new.zip")
        fault_runs.run(INVOKE, new, tmp, [{"cmd": "db_backup", "args": {"path": archive}}])
        db_file = os.path.join(root, "new.db")
        con = sqlite3.connect(os.path.join(new, "orvane.db"))
        con.execute("VACUUM INTO ?", (db_file,))
        con.close()
        image = os.path.join(root, "photo.png")
        with open(image, "wb") as f:
            f.write(PNG)

        restore = {"cmd": "db_restore", "args": {"path": archive}}
        from_file = {"cmd": "db_restore", "args": {"path": db_file}}
        reset = {"cmd": "db_reset_content"}
        cases = [
            ("archive, its safety copy being named", restore, "linkat", lambda a: "/backups/safety/." in a),
            ("archive, unpacking", restore, "openat",
             lambda a: "/.restore-" in a and "/attachments/new-1.png" in a and "O_CREAT" in a),
            ("archive, the old folder set aside", restore, "rename", lambda a: "attachments.before-restore-" in a),
            ("archive, the new folder put in place", restore, "rename",
             lambda a: "/.restore-" in a and a.split(", ")[0].endswith('/attachments"')),
            ("database file, its safety copy being named", from_file, "linkat", lambda a: "/backups/safety/." in a),
            ("database file, its copy staged", from_file, "openat",
             lambda a: "/.restore-" in a and "orvane.db" in a and "O_CREAT" in a),
            ("reset, the old folder set aside", reset, "rename", lambda a: "attachments.reset-" in a),
            ("reset, its marker being written", reset, "rename", lambda a: ".swap-marker.json.tmp" in a),
            ("reset, done, the old folder going", reset, "rename", lambda a: ".attachments.removed-" in a),
        ]
        for name, request, syscall, pick in cases:
            held(name, old, request, syscall, pick, image, view=still_old if "old folder set aside" in name else None)
        # Held until the second has its answers: what waited is refused, in our words.
        for name, request, syscall, pick in (cases[2], cases[6]):
            held(name + ", held through", old, request, syscall, pick, image, through=True)

        fault_runs.seed(INVOKE, big, tmp, "big", {f"big-{i}.png": 20_000 for i in range(30)}, 1500, tasks=50,
                        body="nội dung " * 10)
        big_archive = os.path.join(root, "big.zip")
        fault_runs.run(INVOKE, big, tmp, [{"cmd": "db_backup", "args": {"path": big_archive}}])
        free_running(old, big_archive)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    fault_runs.finish(failures)


if __name__ == "__main__":
    main()
