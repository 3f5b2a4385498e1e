#!/usr/bin/env python3
"""The fault harness's timed kills, against a stand-in for orvane-invoke whose
data can never be found on the new side by a kill inside its operation: it
takes its request only after a pause (a busy start), works a little, answers,
and only then writes. Kills during the pause come before the operation started
and the kill after the answer finds it written, so the two sides show up
without one kill inside the operation that left the new side: the round must
fail, not pass. And a run that cannot test here (a tool missing) ends as
skipped, but fails under CI.

    fault_runs_test.py
"""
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


def skip_problems():
    """A missing tool: skipped (77) outside CI, failed (1) under CI, whatever `CI` is set to."""
    problems = []
    here = os.path.dirname(os.path.abspath(__file__))
    script = "import fault_runs; fault_runs.need_tools('sh', 'orvane-no-such-tool')"
    for ci, status in ((None, 77), ("", 77), ("0", 77), ("false", 77), (" False ", 77), ("1", 1), ("true", 1)):
        env = {k: v for k, v in os.environ.items() if k != "CI"}
        if ci is not None:
            env["CI"] = ci
        out = subprocess.run([sys.executable, "-c", script], cwd=here, env=env, capture_output=True, text=True)
        if out.returncode != status or "orvane-no-such-tool" not in out.stdout:
            problems.append(f"a missing tool with CI={ci!r}: exit {out.returncode}, not {status}: {out.stdout!r}")
    return problems


if __name__ == "__main__":
    sys.exit(main())
