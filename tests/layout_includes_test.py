"""scripts/check-includes: this checkout keeps the room order, and small
folders made here show what it refuses."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1)
ROOT = sys.argv.pop(1)


def run(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", str(root)], capture_output=True, text=True, timeout=60)


def make(root, files):
    for name, text in files.items():
        path = pathlib.Path(root, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class LayoutIncludes(unittest.TestCase):
    def test_this_checkout_keeps_the_order(self):
        out = run(ROOT)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(out.stdout, "")

    def test_an_upward_include_and_its_circle_are_caught(self):
        with tempfile.TemporaryDirectory() as tmp:
            make(tmp, {
                "src/core/clock.h": '#include "repo/tasks.h"\n',
                "src/repo/tasks.h": '#pragma once\n#include "core/clock.h"\n',
            })
            out = run(tmp)
        self.assertEqual(out.returncode, 1, out.stdout)
        lines = out.stdout.splitlines()
        self.assertIn('src/core/clock.h:1: core may not include repo ("repo/tasks.h")', lines)
        self.assertTrue(any(l.startswith("cycle between core, repo: ") for l in lines), out.stdout)
        self.assertEqual(len(lines), 2, out.stdout)

    def test_arrows(self):
        cases = [
            # including file, included header, allowed
            ("src/repo/backup.cpp", "zip/reader.h", True),
            ("src/repo/backup.cpp", "commands/call.h", False),
            ("src/zip/reader.cpp", "core/error.h", True),
            ("src/zip/reader.cpp", "db/sqlite.h", False),
            ("src/db/open.cpp", "zip/writer.h", False),
            ("src/commands/call.h", "shell/shell.h", False),
            ("src/shell/shell.cpp", "commands/dispatch.h", True),
            ("src/shell/shell.cpp", "app/setup.h", False),
            ("src/app/run_app.cpp", "shell/shell.h", True),
            ("src/main.cpp", "app/run_app.h", True),
            ("tools/orvane_invoke.cpp", "app/setup.h", True),
            ("src/core/ids.cpp", "core/clock.h", True),
            # src/ is an include folder, so the angle form reaches the rooms too
            ("src/core/clock.h", "<repo/tasks.h>", False),
            ("src/zip/reader.cpp", "<db/sqlite.h>", False),
            ("src/repo/tasks.cpp", "<core/clock.h>", True),
            ("src/core/clock.h", "<sqlite3.h>", True),
            ("src/db/open.cpp", "<nlohmann/json.hpp>", True),
            # a path relative to the including file is placed by where it leads
            ("src/core/clock.h", '"../repo/tasks.h"', False),
            ("src/db/open.cpp", '"./../commands/call.h"', False),
            ("src/repo/tasks.cpp", '"../core/clock.h"', True),
            ("tools/orvane_invoke.cpp", '"../src/app/setup.h"', True),
            # the written path is normalised first, as the compiler reads it
            ("src/core/clock.h", '"core/../repo/tasks.h"', False),
            ("src/core/clock.h", "<core/../app/setup.h>", False),
            ("src/db/open.cpp", '"db/./../commands/call.h"', False),
            ("src/zip/reader.cpp", "<zip//../db/sqlite.h>", False),
            ("src/repo/tasks.cpp", "<repo/../core/clock.h>", True),
            # any suffix is read
            ("src/core/tables.inc", '"repo/tasks.h"', False),
            ("src/db/rows.ipp", "<commands/call.h>", False),
            ("src/repo/tasks.ipp", '"db/sqlite.h"', True),
        ]
        for source, header, allowed in cases:
            with self.subTest(source=source, header=header), tempfile.TemporaryDirectory() as tmp:
                written = header if header[0] in "<\"" else '"%s"' % header
                make(tmp, {source: "// a line first\n#include %s\n" % written})
                out = run(tmp)
                self.assertEqual(out.returncode, 0 if allowed else 1, out.stdout)
                if not allowed:
                    self.assertTrue(out.stdout.startswith(source + ":2: "), out.stdout)

    def test_forms_it_refuses(self):
        cases = [
            # files, the first line of the report
            ({"src/util.h": "#pragma once\n"}, "src/util.h: a file directly in src/, which is no room"),
            ({"src/core/clock.h": "// a line first\n#include CLOCK_IMPL\n"},
             "src/core/clock.h:2: an include the check cannot read (#include CLOCK_IMPL)"),
            ({"src/core/clock.h": "// a line first\n#  include\n"},
             "src/core/clock.h:2: an include the check cannot read (#include)"),
            ({"src/core/clock.h": '// a line first\n#include \\\n  "repo/tasks.h"\n'},
             'src/core/clock.h:2: core may not include repo ("repo/tasks.h")'),
            ({"src/core/clock.h": '// a line first\n#include_next <repo/tasks.h>\n'},
             "src/core/clock.h:2: core may not include repo (<repo/tasks.h>)"),
            ({"src/core/clock.h": '// a line first\n#include "../../../elsewhere/x.h"\n'},
             'src/core/clock.h:2: an include that climbs out of src/ and tools/ ("../../../elsewhere/x.h")'),
            # a module of one room including another's header, and that one's source its header
            ({"src/repo/awards.h": "#pragma once\n", "src/repo/awards.cpp": '#include "repo/awards.h"\n#include "repo/repairs.h"\n',
              "src/repo/repairs.h": "#pragma once\n", "src/repo/repairs.cpp": '#include "repo/repairs.h"\n#include "awards.h"\n'},
             "cycle between the files src/repo/awards, src/repo/repairs: src/repo/awards -> src/repo/repairs "
             "(src/repo/awards.cpp:2); src/repo/repairs -> src/repo/awards (src/repo/repairs.cpp:2)"),
            ({"src/repo/backup.h": '#pragma once\n#include "repo/files.h"\n', "src/repo/files.h": '#pragma once\n#include "repo/backup.h"\n'},
             "cycle between the files src/repo/backup, src/repo/files: src/repo/backup -> src/repo/files "
             "(src/repo/backup.h:2); src/repo/files -> src/repo/backup (src/repo/files.h:2)"),
        ]
        for files, first in cases:
            with self.subTest(files=sorted(files)), tempfile.TemporaryDirectory() as tmp:
                make(tmp, files)
                out = run(tmp)
                self.assertEqual(out.returncode, 1, out.stdout)
                self.assertEqual(out.stdout.splitlines(), [first])

    def test_one_way_includes_between_the_files_of_a_room_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            make(tmp, {"src/repo/awards.h": "#pragma once\n", "src/repo/awards.cpp": '#include "repo/awards.h"\n',
                       "src/repo/repairs.h": '#pragma once\n#include "repo/awards.h"\n',
                       "src/repo/repairs.cpp": '#include "repo/repairs.h"\n#include "awards.h"\n', "src/main.cpp": ""})
            out = run(tmp)
        self.assertEqual((out.returncode, out.stdout), (0, ""))

    def test_a_folder_missing_from_the_table_fails_closed(self):
        with tempfile.TemporaryDirectory() as tmp:
            make(tmp, {"src/core/clock.h": "#pragma once\n", "src/sync/push.cpp": '#include "core/clock.h"\n'})
            out = run(tmp)
        self.assertEqual(out.returncode, 1, out.stdout)
        self.assertEqual(out.stdout.splitlines(), ["src/sync/: a folder the room table does not know"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
