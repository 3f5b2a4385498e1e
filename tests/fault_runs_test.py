#!/usr/bin/env python3
"""The fault harness's timed kills, against a stand-in for orvane-invoke whose
data can never be found on the new side by a kill inside its operation: it
takes its request only after a pause (a busy start), works a little, answers,
and only then writes. Kills during the pause come before the operation started
and the kill after the answer finds it written, so the two sides show up
without one kill inside the operation that left the new side: the round must
fail, not pass. And a run that cannot test here (a tool missing) ends as
skipped, but fails under CI, for each value of CI in tool_fixture_ci.txt.

    fault_runs_test.py
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import fault_runs

STAND_IN = r'''#!/bin/sh
# called as: stand-in --data-dir DATA
read -r line
echo '{"ok":{}}'
sleep 0.15  # not reading yet: the operation has not started
read -r line
sleep 0.05  # the operation, the data still as before
echo '{"ok":null}'
: > "$2/done"
cat > /dev/null
'''


def main():
    root = tempfile.mkdtemp(prefix="orvane-harness-")
    try:
        invoke = os.path.join(root, "stand-in")
        with open(invoke, "w") as f:
            f.write(STAND_IN)
        os.chmod(invoke, 0o755)
        template = os.path.join(root, "data")
        os.makedirs(template)

        def check(_label, data, _tmp, _answers, _point):
            return "new" if os.path.exists(os.path.join(data, "done")) else "old"

        failures = []
        outcomes = fault_runs.fault_test(invoke, lambda: fault_runs.fresh(template, "orvane-harness-run-"),
                                         [{"cmd": "db_reset_content"}], check, [fault_runs.timed(12)],
                                         failures, label="written after its answer")
        print(f"outcomes {sorted(outcomes)}; the harness said {failures}")
        problems = [] if failures else ["timed kills passed with no kill inside the operation on the new side"]
        if "new" in outcomes:
            problems.append("a kill that came after the answer counted as one inside the operation")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    problems += skip_problems()
    fault_runs.finish(problems)


def ci_table():
    """The rows of tool_fixture_ci.txt, which every language's test of the rule reads: (a value of
    CI, None for unset; whether it means a CI run)."""
    rows = []
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "tool_fixture_ci.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            value, _, verdict = line.rpartition(" ")
            if verdict not in ("ci", "not"):
                raise ValueError(f"unreadable line of tool_fixture_ci.txt: {line!r}")
            rows.append((json.loads(value), verdict == "ci"))
    return rows


def skip_problems():
    """A missing tool: skipped (77) outside CI, failed (1) under CI, for every value of the table."""
    problems = []
    here = os.path.dirname(os.path.abspath(__file__))
    script = "import fault_runs; fault_runs.need_tools('sh', 'orvane-no-such-tool')"
    rows = ci_table()
    if len(rows) < 8:
        problems.append(f"tool_fixture_ci.txt holds only {len(rows)} values")
    for ci, is_ci in rows:
        status = 1 if is_ci else 77
        env = {k: v for k, v in os.environ.items() if k != "CI"}
        if ci is not None:
            env["CI"] = ci
        if fault_runs.under_ci(env) != is_ci:
            problems.append(f"under_ci with CI={ci!r} is {not is_ci}")
        out = subprocess.run([sys.executable, "-c", script], cwd=here, env=env, capture_output=True, text=True)
        if out.returncode != status or "orvane-no-such-tool" not in out.stdout:
            problems.append(f"a missing tool with CI={ci!r}: exit {out.returncode}, not {status}: {out.stdout!r}")
    return problems


if __name__ == "__main__":
    sys.exit(main())
