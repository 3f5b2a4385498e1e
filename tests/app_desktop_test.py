#!/usr/bin/python3
# The real program on a private X display and session bus: the files of a
# first start, a data folder that cannot be made, SIGTERM, and the tray menu
# driven over D-Bus through a small fake StatusNotifierWatcher.
#
#   dbus-run-session -- /usr/bin/python3 tests/app_desktop_test.py build/orvane
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from gi.repository import Gio, GLib

ORVANE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
WATCHER_NAME = 'org.kde.StatusNotifierWatcher'
WATCHER_XML = '''<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>'''


def pump(until, timeout):
    """Runs the GLib main context until `until()` holds or `timeout` seconds pass."""
    ctx = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while not until() and time.monotonic() < deadline:
        if not ctx.iteration(False):
            time.sleep(0.02)
    return until()


class FakeWatcher:
    """Owns the tray host's name and records the items that register."""

    def __init__(self, bus):
        self.bus = bus
        self.items = []  # (sender, object path)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.reg = bus.register_object('/StatusNotifierWatcher', info, self._call, self._prop, None)
        self.owned = None
        self.name = Gio.bus_own_name_on_connection(bus, WATCHER_NAME, Gio.BusNameOwnerFlags.NONE,
                                                   lambda *a: setattr(self, 'owned', True),
                                                   lambda *a: setattr(self, 'owned', False))
        pump(lambda: self.owned is not None, 5)

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == 'RegisterStatusNotifierItem':
            item = params.unpack()[0]
            self.items.append((sender, item if item.startswith('/') else '/StatusNotifierItem'))
        invocation.return_value(None)

    def _prop(self, conn, sender, path, iface, name):
        return {
            'RegisteredStatusNotifierItems': GLib.Variant('as', [s + p for s, p in self.items]),
            'IsStatusNotifierHostRegistered': GLib.Variant('b', True),
            'ProtocolVersion': GLib.Variant('i', 0),
        }[name]

    def close(self):
        Gio.bus_unown_name(self.name)
        self.bus.unregister_object(self.reg)
        pump(lambda: False, 0.2)


class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        r, w = os.pipe()
        cls.xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(w), '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'],
                                    pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            cls.display = ':' + f.readline().strip()
        cls.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait(10)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix='orvane-desktop-')
        self.data = os.path.join(self.home, 'com.kelmora.orvane')
        self.proc = None
        self.others = []
        self.err_path = os.path.join(self.home, 'stderr.txt')

    def tearDown(self):
        for proc in [self.proc] + self.others:
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait(10)
        shutil.rmtree(self.home, ignore_errors=True)

    def spawn(self, xdg, err_path):
        runtime = os.path.join(self.home, 'run')
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, DISPLAY=self.display, XDG_DATA_HOME=xdg, XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE='1',
                   GSETTINGS_BACKEND='memory', WEBKIT_DISABLE_DMABUF_RENDERER='1')
        with open(err_path, 'w') as err:
            return subprocess.Popen([ORVANE], env=env, stdout=subprocess.DEVNULL, stderr=err)

    def start(self, xdg=None):
        self.proc = self.spawn(xdg or self.home, self.err_path)

    def stderr(self):
        with open(self.err_path, encoding='utf-8', errors='replace') as f:
            return f.read()

    def wait_exit(self, timeout=60):
        return self.proc.wait(timeout)

    def wait_for(self, cond, timeout=60):
        ok = pump(lambda: cond() or self.proc.poll() is not None, timeout) and cond()
        self.assertTrue(ok, 'condition not reached; stderr:\n' + self.stderr())

    def test_first_start_creates_the_listed_files_and_sigterm_ends_with_0(self):
        self.start()
        # The marker is written after the open; the attachments folder after that.
        self.wait_for(lambda: os.path.isdir(os.path.join(self.data, 'attachments')))
        self.wait_for(lambda: 'Không thể tạo biểu tượng khay hệ thống: ' in self.stderr())
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(), 0, self.stderr())
        names = set(os.listdir(self.data))
        # "webkit" holds the web view's own storage.
        self.assertEqual(names, {'orvane.db', '.orvane-app-data-v1', 'attachments', 'webkit'}, self.stderr())
        self.assertEqual(os.listdir(os.path.join(self.data, 'attachments')), [])

    def test_unused_attachments_are_swept_after_the_page_loads(self):
        # A note that links one old file; another old file and a fresh one link nowhere.
        invoke = os.path.join(os.path.dirname(ORVANE), 'orvane-invoke')
        request = '{"cmd":"note_create","args":{"input":{"title":"ảnh","body":"![](orvane-attachment://kept.png)"}}}\n'
        out = subprocess.run([invoke, '--data-dir', self.data], input=request, capture_output=True, text=True, timeout=30)
        self.assertIn('"ok"', out.stdout, out.stderr)
        folder = os.path.join(self.data, 'attachments')
        old = time.time() - 30 * 86400
        for name in ('kept.png', 'unused.png', 'fresh.png'):
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(b'png')
            if name != 'fresh.png':
                os.utime(os.path.join(folder, name), (old, old))
        env = dict(os.environ, DISPLAY=self.display, XDG_DATA_HOME=self.home, XDG_RUNTIME_DIR=self.home,
                   NO_AT_BRIDGE='1', GSETTINGS_BACKEND='memory', ORVANE_BENCH_MARKS='1',
                   WEBKIT_DISABLE_DMABUF_RENDERER='1')
        with open(self.err_path, 'w') as err:
            self.proc = subprocess.Popen([ORVANE], env=env, stdout=subprocess.DEVNULL, stderr=err)
        self.wait_for(lambda: not os.path.exists(os.path.join(folder, 'unused.png')), 60)
        self.assertIn('orvane-mark page-loaded', self.stderr())
        self.assertEqual(sorted(os.listdir(folder)), ['fresh.png', 'kept.png'])
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(), 0, self.stderr())

    def test_commands_sent_before_the_state_exists_wait_for_it(self):
        # The open is held back until the page has sent its first command,
        # however long the window takes to load it.
        invoke = os.path.join(os.path.dirname(ORVANE), 'orvane-invoke')
        request = '{"cmd":"settings_set","args":{"key":"startupWarning","value":""}}\n'
        out = subprocess.run([invoke, '--data-dir', self.data], input=request, capture_output=True, text=True, timeout=30)
        self.assertIn('"ok"', out.stdout, out.stderr)
        db = os.path.join(self.data, 'orvane.db')
        gate = os.path.join(self.home, 'open-gate')
        env = dict(os.environ, DISPLAY=self.display, XDG_DATA_HOME=self.home, XDG_RUNTIME_DIR=self.home,
                   NO_AT_BRIDGE='1', GSETTINGS_BACKEND='memory', ORVANE_BENCH_MARKS='1',
                   WEBKIT_DISABLE_DMABUF_RENDERER='1', ORVANE_TEST_OPEN_GATE=gate)
        with open(self.err_path, 'w') as err:
            self.proc = subprocess.Popen([ORVANE], env=env, stdout=subprocess.DEVNULL, stderr=err)
        self.wait_for(lambda: 'orvane-mark first-invoke' in self.stderr(), 120)
        time.sleep(0.3)
        self.assertNotIn('orvane-mark state-ready', self.stderr())
        self.assertNotIn('orvane-mark first-answer', self.stderr())
        with open(gate, 'w'):
            pass
        self.wait_for(lambda: 'orvane-mark first-answer' in self.stderr(), 30)
        marks = [line for line in self.stderr().splitlines() if line.startswith('orvane-mark ')]
        self.assertLess(marks.index('orvane-mark first-invoke'), marks.index('orvane-mark state-ready'))
        self.assertLess(marks.index('orvane-mark state-ready'), marks.index('orvane-mark first-answer'))

        # The notice of the missing tray host was stored, and the page, whose
        # commands were answered and not refused, read it and cleared it.
        def setting(key):
            with sqlite3.connect('file:' + db + '?mode=ro', uri=True) as c:
                row = c.execute("SELECT value FROM settings WHERE key = ?", (key,)).fetchone()
            return row[0] if row else None
        self.wait_for(lambda: setting('startupNotice') == '', 30)
        self.assertEqual(setting('desktopNoticeSeen'), 'tray')
        self.assertIn('Không thể tạo biểu tượng khay hệ thống: ', self.stderr())
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(), 0, self.stderr())

    def test_data_folder_that_cannot_be_made_ends_with_101(self):
        blocker = os.path.join(self.home, 'file')
        with open(blocker, 'w') as f:
            f.write('x')
        self.start(xdg=blocker)
        self.assertEqual(self.wait_exit(), 101)
        self.assertTrue(self.stderr().startswith('Failed to setup app: Lỗi tệp: '), self.stderr())
        # The folder is named, and why in the user's words, not the system's.
        self.assertIn(blocker, self.stderr())
        self.assertIn(': đường dẫn có phần không phải thư mục', self.stderr())
        self.assertNotIn('Not a directory', self.stderr())

    def test_shortcut_held_by_another_program_is_a_warning(self):
        first_home = os.path.join(self.home, 'first')
        first = self.spawn(first_home, os.path.join(self.home, 'first.txt'))
        self.others.append(first)
        # The window (and its web view's folder) comes before the setup; the desktop's lacks are
        # told after the tray and the grab, so the first one holds the shortcut once it told them.
        first_err = os.path.join(self.home, 'first.txt')

        def first_told():
            with open(first_err, encoding='utf-8', errors='replace') as f:
                return 'Không thể tạo biểu tượng khay hệ thống: ' in f.read()
        self.assertTrue(pump(lambda: first_told() or first.poll() is not None, 60) and first_told())
        self.start()
        self.wait_for(lambda: 'Không thể đăng ký phím tắt Ctrl+Alt+N: ' in self.stderr())
        self.assertIsNone(self.proc.poll())
        self.proc.send_signal(signal.SIGTERM)
        first.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(), 0, self.stderr())
        self.assertEqual(first.wait(15), 0)

    def test_tray_menu_over_dbus(self):
        watcher = FakeWatcher(self.bus)
        try:
            self.assertTrue(watcher.owned)
            self.start()
            self.wait_for(lambda: watcher.items)
            sender, path = watcher.items[0]

            def prop(name):
                reply = self.bus.call_sync(sender, path, 'org.freedesktop.DBus.Properties', 'Get',
                                           GLib.Variant('(ss)', ('org.kde.StatusNotifierItem', name)),
                                           GLib.VariantType('(v)'), Gio.DBusCallFlags.NONE, 5000, None)
                return reply.unpack()[0]

            self.assertEqual(prop('Id'), 'orvane-tray')
            self.assertEqual(prop('Title'), 'Orvane')
            self.assertEqual(prop('Status'), 'Active')
            icon = os.path.join(prop('IconThemePath'), prop('IconName') + '.png')
            with open(icon, 'rb') as f:
                self.assertEqual(f.read(8), b'\x89PNG\r\n\x1a\n')
            menu_path = prop('Menu')
            layout = self.bus.call_sync(sender, menu_path, 'com.canonical.dbusmenu', 'GetLayout',
                                        GLib.Variant('(iias)', (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000,
                                        None).unpack()[1]
            items = [(child[0], child[1]) for child in layout[2]]
            visible = [(i, p) for i, p in items if p.get('visible', True) and p.get('type') != 'separator']
            labels = [p.get('label') for _, p in visible]
            self.assertEqual(labels, ['Hiện Orvane', 'Ghi nhanh (Ctrl+Alt+N)', 'Thoát'])
            self.assertTrue(all(p.get('enabled', True) for _, p in visible))
            self.assertNotIn('Không thể tạo biểu tượng khay hệ thống', self.stderr())

            # "show" leaves the program running; "quit" ends it with 0.
            def click(item_id):
                self.bus.call_sync(sender, menu_path, 'com.canonical.dbusmenu', 'Event',
                                   GLib.Variant('(isvu)', (item_id, 'clicked', GLib.Variant('i', 0), 0)), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)

            click(visible[0][0])
            pump(lambda: False, 0.5)
            self.assertIsNone(self.proc.poll(), self.stderr())
            click(visible[2][0])
            self.assertEqual(self.wait_exit(), 0, self.stderr())
            # The connection was closed (and checkpointed) before the process ended.
            self.assertFalse(os.path.exists(os.path.join(self.data, 'orvane.db-wal')))
        finally:
            watcher.close()


if __name__ == '__main__':
    if not ORVANE or not os.path.exists(ORVANE):
        sys.exit('usage: app_desktop_test.py PATH/TO/orvane')
    unittest.main(verbosity=2)
