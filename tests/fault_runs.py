"""What the fault runs share: running orvane-invoke (under strace when asked)
with a private TMPDIR, fresh copies of a template data folder, what a data
folder may hold, the files the imports read, and the run's verdict."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

# What a data folder holds after a clean start; anything else is a leftover.
DATA_FILES = {"orvane.db", "orvane.db-wal", "orvane.db-shm", "attachments", "backups", ".orvane-app-data-v1"}


def finish(failures):
    """Prints each failure and ends the run: 1 when there was any."""
    for f in failures:
        print("FAIL", f)
    sys.exit(1 if failures else 0)


def run(invoke, data, tmp, requests, strace=None, timeout=120):
    lines = "".join(json.dumps(r) + "\n" for r in requests)
    cmd = [invoke, "--data-dir", data]
    if strace:
        cmd = ["strace", "-f", "-qq", "-o", strace[0]] + strace[1:] + ["--"] + cmd
    out = subprocess.run(cmd, input=lines, capture_output=True, text=True, timeout=timeout,
                         env=dict(os.environ, TMPDIR=tmp))
    return out.returncode, [json.loads(l) for l in out.stdout.splitlines() if l.strip()]


def fresh(template, prefix):
    """A copy of the template's data folder and an empty private TMPDIR."""
    data = tempfile.mkdtemp(prefix=prefix)
    shutil.rmtree(data)
    shutil.copytree(template, data)
    tmp = data + ".tmp"
    os.makedirs(tmp)
    return data, tmp


def drop(data, tmp):
    shutil.rmtree(data, ignore_errors=True)
    shutil.rmtree(tmp, ignore_errors=True)


def inputs(folder, card_dues, rows=300, notes=40):
    """A tasks CSV of `rows` rows, a Trello board of `rows` cards (every other one
    due when `card_dues`) and a Markdown ZIP of `notes` notes."""
    os.makedirs(folder)
    csv_path = os.path.join(folder, "tasks.csv")
    with open(csv_path, "w", encoding="utf-8") as f:
        f.write("Title,Due,Done\n")
        for i in range(rows):
            f.write(f"Việc {i},2026-{1 + i % 12:02d}-{1 + i % 28:02d},{'x' if i % 3 == 0 else ''}\n")
    board_path = os.path.join(folder, "board.json")
    lists = [{"id": f"L{k}", "name": n} for k, n in enumerate(["Cần làm", "Đang làm", "Xong"])]
    cards = [{"name": f"Thẻ {i}", "idList": f"L{i % 3}", "desc": "mô tả " * 10,
              **({"due": f"2026-03-{1 + i % 28:02d}T10:30:00Z"} if card_dues and i % 2 else {})} for i in range(rows)]
    with open(board_path, "w", encoding="utf-8") as f:
        json.dump({"name": "Bảng Trello", "lists": lists, "cards": cards}, f, ensure_ascii=False)
    zip_path = os.path.join(folder, "notes.zip")
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(notes):
            z.writestr(f"ghi chú/{i}.md", f"# Ghi chú {i}\n\n" + "dòng văn bản\n" * 40)
    return csv_path, board_path, zip_path
