"""The fault harness of the fault runs: one operation of orvane-invoke, again
and again on a fresh data folder, with a fault at call number N of a chosen
system call, and a check of what is left after each run.

    fault_test(invoke, prepare, operation, check, faults, failures)

- `prepare()` gives a fresh (data folder, private TMPDIR) for one run.
- `operation` is the requests of the operation. Each run sends a first
  `settings_get_all` (the start-up is done once it is answered), then these,
  then `after` (requests whose answers the check wants, say a later write).
- `check(label, data, tmp, answers, point)` looks at what is left and answers
  the side the data is on (or None). `answers` are those of the operation and
  of `after`; `point` says which fault the run met (syscall, n, the traced
  call's arguments). The harness gathers the sides.
- `faults` is a list of `kill(...)`, `error(...)` and `timed(...)`; what goes
  wrong is appended to `failures`, the script's list.

How the N are walked, as SQLite's fault simulation does: N runs from the first
call of the operation (the start-up's own calls, counted in one traced run
before its first answer, are left out unless `from_start`) upwards, and the
walk ends at the first run that meets no fault. That run is a whole
operation, so every call the operation makes has had its fault.

What bounds the time: every N is walked for the calls an operation makes a few
of (rename, fsync, fdatasync, unlinkat, rmdir). Writes are counted in
hundreds, and each run takes a start of the back end, so `spread=M` walks M
numbers spread evenly over the operation's calls of that traced run, and then
N one past the last, which must meet no fault (the walk covered the operation
to its end). `last=` (the trace -> the last N) ends the range earlier, where
only a part of the operation is meant, and `pick=` takes the one call whose
arguments it accepts (descriptors shown with their paths, strace's "-y"). `error(..., onward=True)` fails the call N and every
later one (a full disk). `timed(points)` kills at moments spread over a measured run
instead of at call numbers, which also reaches the moments between calls (see
`_timed` for how it makes sure some land inside the operation). `each_call(start)`
kills at the entry of every system call of the main thread from the call that
`start` (the traced calls -> an index) names up to the operation's answer: each
moment of a last step, whatever the call.

Counts are per thread, as strace's `when=` counts them; the traced run gives
the most calls of any thread.
"""
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile
from dataclasses import dataclass, field

# What a data folder holds after a clean start; anything else is a leftover.
DATA_FILES = {"orvane.db", "orvane.db-wal", "orvane.db-shm", "attachments", "backups", ".orvane-app-data-v1"}
START = [{"cmd": "settings_get_all"}]


# The start-up's verdicts on an interrupted restore or reset: the swap finished (the data is
# the new side) or undone (the data is as before).
FINISHED = "bị gián đoạn đã được hoàn tất"
UNDONE = "bị gián đoạn đã được hoàn tác"


def claimed(warning):
    """What the start-up warning says of an interrupted restore or reset: "new", "old" or None."""
    if FINISHED in warning and UNDONE in warning:
        return "both"
    return "new" if FINISHED in warning else "old" if UNDONE in warning else None


def false_verdict(warning, side):
    """Whether the warning's verdict misreads the data, which is on `side` ("old": as before the
    operation). No verdict is no claim."""
    said = claimed(warning)
    return said is not None and (said == "both" or (said == "old") != (side == "old"))


# The exit status of a run that could not test here (CTest's SKIP_RETURN_CODE for these runs).
SKIPPED = 77


def under_ci(env=os.environ):
    """A CI run: `CI` set to anything but "", "0" or "false" (any case, spaces around ignored)."""
    return env.get("CI", "").strip().lower() not in ("", "0", "false")


def skip_status(reasons, env=os.environ):
    """The status of a run that could not test what `reasons` say: skipped, or under CI (where
    scripts/setup --test installs every tool and the run is root) failed, as a skip there would
    pass unseen. Prints why."""
    for reason in reasons:
        print("FAIL" if under_ci(env) else "SKIP", reason + (" (under CI this test must run)" if under_ci(env) else ""))
    return 1 if under_ci(env) else SKIPPED


def need_tools(*tools):
    """Ends the run as skipped (failed under CI) when one of `tools` is not on the PATH."""
    if missing := [t for t in tools if shutil.which(t) is None]:
        sys.exit(skip_status([f"{', '.join(missing)} not installed (scripts/setup --test installs it)"]))


def finish(failures, skipped=()):
    """Prints each failure and ends the run: 1 when there was any; else, when a part could not
    run (`skipped`: why), skipped as `skip_status` says."""
    for f in failures:
        print("FAIL", f)
    if failures:
        sys.exit(1)
    sys.exit(skip_status(skipped) if skipped else 0)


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


def drop_traced(data, tmp):
    """drop(), and the ".strace" log a traced run left beside the folder."""
    drop(data, tmp)
    if os.path.exists(data + ".strace"):
        os.remove(data + ".strace")


def answers_in(out):
    """The answers (ok or err) among the back end's output lines."""
    return [a for a in map(json.loads, filter(str.strip, out.splitlines())) if "ok" in a or "err" in a]


def seed(invoke, data, tmp, word, files, notes, tasks=20, body="nội dung " * 30):
    """A project `word` with `tasks` tasks, `notes` notes titled `word N`, and a note
    `word img` showing each attachment file (`files`: name -> size), which is written
    into attachments/. Answers the project id."""
    os.makedirs(os.path.join(data, "attachments"), exist_ok=True)
    for name, size in files.items():
        with open(os.path.join(data, "attachments", name), "wb") as f:
            f.write(os.urandom(size))
    rc, answers = run(invoke, data, tmp, [{"cmd": "project_create", "args": {"input": {"name": word}}}])
    assert rc == 0 and "ok" in answers[0], answers
    project = answers[0]["ok"]["project"]["id"]
    reqs = [{"cmd": "task_create", "args": {"projectId": project, "input": {"title": f"{word} {i}"}}}
            for i in range(tasks)]
    reqs += [{"cmd": "note_create", "args": {"input": {"title": f"{word} {i}", "body": body}}} for i in range(notes)]
    reqs += [{"cmd": "note_create", "args": {"input": {"title": f"{word} img", "body": f"![](orvane-attachment://{n})"}}}
             for n in files]
    rc, answers = run(invoke, data, tmp, reqs)
    assert rc == 0 and all("ok" in a for a in answers), answers[:3]
    return project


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


@dataclass
class Fault:
    syscall: str
    action: str                 # strace's inject action: "signal=KILL", "error=EIO"
    spread: int | None = None   # None: every N; M: M numbers spread over the traced calls
    onward: bool = False        # the Nth call and every later one fail
    from_start: bool = False    # the start-up's calls too
    pick: object = None         # only the first call whose arguments this accepts
    last: object = None         # trace -> the last N (default: the most calls of a thread)
    timed: int = 0              # kills at this many moments instead (syscall unused)
    each_from: object = None    # kills at every call from the one this names (syscall unused)
    skip: object = None         # each_from: (name, args) -> whether no kill lands at that call


def kill(syscall, spread=None, from_start=False):
    return Fault(syscall, "signal=KILL", spread=spread, from_start=from_start)


def error(syscall, errno, spread=None, onward=False, pick=None, last=None):
    return Fault(syscall, f"error={errno}", spread=spread, onward=onward, pick=pick, last=last)


def timed(points):
    return Fault("", "", timed=points)


def each_call(start, skip=None):
    """`skip(name, args)`: calls left to the timed kills (a commit's many page writes)."""
    return Fault("", "signal=KILL", each_from=start, skip=skip)


@dataclass
class Trace:
    """One traced run: the main thread's calls [(name, arguments)], the most calls
    of each syscall by any thread, and the main thread's before its first answer."""
    calls: list = field(default_factory=list)
    most: dict = field(default_factory=dict)
    startup: dict = field(default_factory=dict)
    data: str = ""

    def nth(self, name, upto):
        """How many `name` calls of the main thread come before its call at index `upto`."""
        return sum(1 for c, _ in self.calls[:upto] if c == name)

    def answer(self, which):
        """The index of the main thread's `which`-th write to stdout."""
        seen = 0
        for i, (c, args) in enumerate(self.calls):
            if c == "write" and ANSWER.match(args):
                seen += 1
                if seen == which:
                    return i
        raise AssertionError("no answer written")

    def args(self, name, n):
        """The arguments of the main thread's `n`-th `name` call (None past its last)."""
        seen = [a for c, a in self.calls if c == name]
        return seen[n - 1] if 0 < n <= len(seen) else None


@dataclass
class Point:
    """The fault one run met: the `n`-th `syscall` (of `total` in the traced run)."""
    syscall: str
    n: int
    total: int
    args: str | None = None
    trace: Trace | None = None
    delay: float = 0.0


ANSWER = re.compile(r"1[<,]")
LINE = re.compile(r"(\d+)\s+(\w+)\((.*)")


def trace(invoke, prepare, requests, syscalls):
    data, tmp = prepare()
    log = data + ".strace"
    try:
        run(invoke, data, tmp, requests, strace=[log, "-y", "-s", "256", "-e", "trace=" + ",".join(syscalls)])
        t, main, per, answered = Trace(data=data), None, {}, False
        with open(log) as f:
            for line in f:
                m = LINE.match(line)
                if not m:
                    continue
                pid, name, args = m.groups()
                main = main or pid
                per.setdefault(name, {})
                per[name][pid] = per[name].get(pid, 0) + 1
                if pid == main:
                    t.calls.append((name, args))
                    if name == "write" and ANSWER.match(args) and not answered:
                        answered = True
                        t.startup = {s: t.nth(s, len(t.calls)) for s in syscalls}
        t.most = {s: max(per.get(s, {}).values(), default=0) for s in syscalls}
        return t
    finally:
        drop(data, tmp)
        if os.path.exists(log):
            os.remove(log)


def _numbers(fault, t):
    """The N to walk: (first, the N list or None for "until no fault", total)."""
    total = fault.last(t) if fault.last else t.most.get(fault.syscall, 0)
    first = 1 if fault.from_start else t.startup.get(fault.syscall, 0) + 1
    if fault.pick:
        at = next(i for i, (c, a) in enumerate(t.calls) if c == fault.syscall and fault.pick(a))
        return first, [t.nth(fault.syscall, at) + 1], total
    if fault.last and not (fault.spread and total - first + 1 > fault.spread):
        return first, list(range(first, total + 1)), total
    if fault.spread and total - first + 1 > fault.spread:
        spread = sorted({first + (total - first) * k // (fault.spread - 1) for k in range(fault.spread)})
        # One past the last, to show the spread reached the operation's end.
        return first, spread + ([] if fault.last else [total + 1]), total
    return first, None, total


def fault_test(invoke, prepare, operation, check, faults, failures, after=(), label=""):
    """Runs the operation once for each N of each fault (see the module's text) and
    answers the set of sides the checks named. A run that meets no fault where one
    was expected, or a walk that never ends, goes into `failures`."""
    requests = START + list(operation) + list(after)
    outcomes = set()
    syscalls = sorted({f.syscall for f in faults if f.syscall} | {"write", "rename"})
    t = trace(invoke, prepare, requests, syscalls) if any(f.syscall for f in faults) else None
    # Kills that landed inside the operation: the timed ones that did, and every kill at a call
    # of its last step. Together they must leave the data on both sides; the timed kills alone
    # may miss a short last step on a loaded machine, the kills at each call cannot.
    inside = None
    for fault in faults:
        if fault.timed:
            sides = _timed(invoke, prepare, requests, check, fault.timed, label, failures)
            outcomes |= sides
            inside = (inside or set()) | sides
            continue
        if fault.each_from:
            sides = _each_call(invoke, prepare, requests, check, fault.each_from, label, failures, fault.skip)
            outcomes |= sides
            inside = (inside or set()) | sides
            continue
        first, numbers, total = _numbers(fault, t)
        walking = numbers is None
        walked = []
        for n in itertools.count(first) if walking else numbers:
            at = f"{label}, {fault.action} at {fault.syscall} #{n} of {total}"
            if walking and n > 2 * total + 50:
                failures.append(f"{at}: the walk never reached a run without the fault")
                break
            data, tmp = prepare()
            met, answers = _injected_run(invoke, data, tmp, requests, fault, n)
            past_end = not walking and n > total
            if not met and (walking or past_end):
                # A whole run: the walk has passed the operation's last call.
                if walking and n == first and total >= first:
                    failures.append(f"{at}: the first run met no fault")
                drop(data, tmp)
                break
            if not met:
                failures.append(f"{at}: the run met no fault")
            elif past_end:
                failures.append(f"{at}: a run past the operation's last call still met a fault")
            elif fault.pick and (len(met) != 1 or not fault.pick(met[0].partition("(")[2])):
                failures.append(f"{at}: the fault met another call: {met}")
            outcomes.add(check(at, data, tmp, answers[1:], Point(fault.syscall, n, total, t.args(fault.syscall, n), t)))
            walked.append(n)
            drop(data, tmp)
        print(f"{label}: {fault.action} at {fault.syscall} #{walked[:1]}..{walked[-1:]} ({len(walked)} runs) of {total}")
    if inside is not None and len({s for s in inside if s is not None}) < 2:
        failures.append(f"{label}: the kills inside the operation left only {sorted(map(str, inside))}")
    return outcomes


def _injected_run(invoke, data, tmp, requests, fault, n):
    """One run with the fault at call `n`: (strace's lines of the faults it met, the answers)."""
    log = data + ".strace"
    when = f"{n}+" if fault.onward else f"{n}"
    _, answers = run(invoke, data, tmp, requests,
                     strace=[log, "-y", "-s", "256", "-e", f"trace={fault.syscall}",
                             "-e", f"inject={fault.syscall}:{fault.action}:when={when}"])
    with open(log) as f:
        met = [l for l in f if "(INJECTED)" in l or "+++ killed by SIGKILL" in l]
    os.remove(log)
    return met, answers


def _each_call(invoke, prepare, requests, check, start, label, failures, skip=None):
    """SIGKILL at the entry of each call of the main thread from `start` to the operation's answer.
    Call counts can differ a little from run to run (another thread's, a listing's order, more so on
    a loaded machine), so a kill that met another call is tried again at the neighbouring numbers,
    nearest first."""
    t = trace(invoke, prepare, requests, ["all"])
    first, last = start(t.calls), t.answer(len(requests))
    outcomes, missed = set(), []
    skipped = 0
    for i in range(first, last + 1):
        name, args = t.calls[i]
        if skip and skip(name, args):
            skipped += 1
            continue
        n = t.nth(name, i) + 1
        at = f"{label}, kill at call {i - first + 1} of {last - first + 1} of the last step, {name} #{n}"
        met = None
        for m in [n] + [n + d * s for d in range(1, 7) for s in (-1, 1)]:
            if m < 1:
                continue
            data, tmp = prepare()
            hit, answers = _killed_at(invoke, data, tmp, requests, name, m)
            # a neighbour past this run's last such call meets none: still a run to check, and
            # only a miss of every neighbour fails (below)
            outcomes.add(check(f"{at} (#{m})", data, tmp, answers[1:], Point(name, m, last - first + 1, args, t)))
            drop(data, tmp)
            met = hit if hit is not None else met
            if hit is not None and _shape(hit, data) == _shape(args, t.data):
                break
        else:
            if met is None:
                failures.append(f"{at}: no kill met a {name} call near #{n}")
            else:
                # The order of a few calls on other files (the journal's, a folder's) differs
                # between runs; the kills near it each met one of the step and were checked.
                missed.append(f"{at}: met only other {name} calls near it, the last {str(met).strip()[:120]}")
    for line in missed:
        print(f"note: {line}")
    print(f"{label}: {last - first + 1 - skipped} kills, one at each call of the last step but {skipped} left to the "
          f"timed kills ({len(missed)} met a neighbour of the same call)")
    return outcomes


def _killed_at(invoke, data, tmp, requests, name, n):
    """One run killed at the entry of its `n`-th `name`: (the killed call's arguments or None, answers)."""
    log = data + ".strace"
    _, answers = run(invoke, data, tmp, requests,
                     strace=[log, "-y", "-s", "256", "-e", f"trace={name}",
                             "-e", f"inject={name}:signal=KILL:when={n}"])
    with open(log) as f:
        lines = f.read().splitlines()
    os.remove(log)
    if not any("+++ killed by SIGKILL" in l for l in lines):
        return None, answers
    # The killed call is the last one strace saw begin before the kill.
    calls = [m for m in map(LINE.match, lines) if m and m.group(2) == name]
    return (calls[-1].group(3) if calls else None), answers


def _shape(args, data):
    """What a call works on, less what differs between runs (the folders, ids, numbers): its
    first path, that of a descriptor or a named one; None when it names none."""
    m = re.search(r'<(/[^>]*)>|"(/[^"]*)"', args)
    if not m:
        return None
    text = (m.group(1) or m.group(2)).replace(data + ".tmp", "TMP").replace(data, "DATA")
    text = re.sub(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", "ID", text)
    return re.sub(r"\d+", "9", text)


def _timed(invoke, prepare, requests, check, points, label, failures):
    """SIGKILL at `points` moments spread from the operation's requests to a while past its
    answer, as long as the slower of two measured runs took, and once more right after the answer.
    A kill lands inside the operation when the back end had taken its requests (it no longer
    waited on its input) and had not answered yet; only those count. When they did not leave the
    data on two sides, more kills halve the time between the last one that left the first side and
    the first one that came after the answer, until one does. A round in which the kills inside
    saw only one side has tested nothing of the operation's moments and is a failure."""
    span = max(_answer_time(invoke, prepare, requests) for _ in range(2))
    delays = [span * 1.25 * k / (points - 1) for k in range(points)] + [None]
    inside_sides, seen, after = {}, 0, 0

    def one(delay, k, total):
        nonlocal seen, after
        data, tmp = prepare()
        proc = _started(invoke, data, tmp, requests)
        if delay is None:
            _read_answers(proc, len(requests) - 1)
        else:
            time.sleep(delay)
        started = delay is None or not _waiting_for_input(proc.pid)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        answered = delay is None or _answers_in(proc.stdout.read()) >= len(requests) - 1
        proc.stdout.close()
        at = "after its answer" if delay is None else f"after {delay * 1000:.1f} ms"
        point = Point("time", k, total, delay=span if delay is None else delay)
        side = check(f"{label} killed {at}", data, tmp, [], point)
        drop(data, tmp)
        if started and not answered:
            seen += 1
            inside_sides.setdefault(side, delay)
            inside_sides[side] = max(inside_sides[side], delay)
        after += answered
        return "before" if not started else "answered" if answered else side

    results = [(d, one(d, k, len(delays))) for k, d in enumerate(delays)]
    answered_at = [d for d, r in results if r == "answered" and d is not None]
    first_side = next((r for _, r in results if r not in ("before", "answered")), None)
    lo = inside_sides.get(first_side, 0.0) if first_side is not None else 0.0
    hi = min(answered_at, default=span * 1.25)
    for extra in range(24):
        if len({s for s in inside_sides if s is not None}) >= 2:
            break
        mid = (lo + hi) / 2
        r = one(mid, len(delays) + extra, len(delays) + 24)
        if r == "answered":
            hi = mid
        else:
            lo = mid
    print(f"{label}: {len(results)}+ kills over {span * 1250:.0f} ms, {seen} inside the operation, "
          f"{after} after its answer; sides inside: {sorted(map(str, inside_sides))}")
    if seen == 0:
        failures.append(f"{label}: no timed kill landed inside the operation")
    return set(inside_sides)


def _waiting_for_input(pid):
    """Whether the back end's main thread sits in read() on its standard input."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return False
    return len(fields) > 1 and fields[0] == READ_SYSCALL and fields[1] == "0x0"


READ_SYSCALL = {"x86_64": "0", "aarch64": "63"}.get(os.uname().machine, "0")


def _started(invoke, data, tmp, requests):
    """The back end on `data`, its start-up done (a first answer came back and it waits on its
    input again), the rest sent."""
    proc = subprocess.Popen([invoke, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env=dict(os.environ, TMPDIR=tmp))
    proc.stdin.write(json.dumps(requests[0]) + "\n")
    proc.stdin.flush()
    proc.stdout.readline()
    deadline = time.monotonic() + 60
    while not _waiting_for_input(proc.pid) and time.monotonic() < deadline:
        time.sleep(0.001)
    proc.stdin.write("".join(json.dumps(r) + "\n" for r in requests[1:]))
    proc.stdin.flush()
    return proc


def _answers_in(text):
    return sum(1 for line in text.splitlines() if line.startswith(('{"ok"', '{"err"')))


def _read_answers(proc, count):
    seen = 0
    while seen < count:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError("the back end ended before answering")
        seen += _answers_in(line)


def _answer_time(invoke, prepare, requests):
    """How long the operation takes from its requests to its answers, start-up left out."""
    data, tmp = prepare()
    proc = _started(invoke, data, tmp, requests)
    t0 = time.monotonic()
    _read_answers(proc, len(requests) - 1)
    span = time.monotonic() - t0
    proc.stdin.close()
    proc.wait()
    proc.stdout.close()
    drop(data, tmp)
    return span


def held_at(invoke, data, tmp, requests, syscall, n):
    """The back end with `requests`, stopped (SIGSTOP) by strace at its `n`-th `syscall`:
    (the strace process, the stopped back end's pid, strace's log)."""
    log = data + ".strace"
    proc = subprocess.Popen(["strace", "-f", "-qq", "-y", "-s", "256", "-o", log, "-e", f"trace={syscall}",
                             "-e", f"inject={syscall}:signal=STOP:when={n}", "--", invoke, "--data-dir", data],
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


def hold(invoke, prepared, requests, syscall, pick):
    """The back end on a fresh `prepared()` data folder, stopped at the first `syscall` whose
    arguments `pick` accepts: (the strace process, the stopped pid, data, tmp, the call's number),
    or a text saying why no hold met that call. The caller sends SIGCONT, waits for the strace
    process and drops the folder and its log (drop_traced)."""
    t = trace(invoke, prepared, requests, [syscall])
    at = next((i for i, (c, a) in enumerate(t.calls) if c == syscall and pick(a)), None)
    if at is None:
        return f"the operation made no {syscall} call of the kind meant"
    # Counts can differ a little from run to run: the neighbouring numbers when the hold met another call.
    first = t.nth(syscall, at) + 1
    calls = []
    for n in [m for m in (first, first - 1, first + 1, first - 2, first + 2) if m >= 1]:
        data, tmp = prepared()
        proc, pid, lines = held_at(invoke, data, tmp, requests, syscall, n)
        calls = [l for l in lines if f" {syscall}(" in l]
        if calls and pick(calls[-1]):
            return proc, pid, data, tmp, n
        os.kill(pid, signal.SIGKILL)
        proc.communicate()
        drop_traced(data, tmp)
    return f"no hold met the call meant; the last met {calls[-1:]}"
