# SPDX-License-Identifier: ISC
"""korvanel.exe under Wine: the same bulletin, and the Windows ways a file can be refused."""

import contextlib
import datetime
import os
import re
import shutil
import signal
import subprocess
import tempfile
import termios
import unittest
import unittest.mock
import xml.etree.ElementTree as ET

import wine_session
from bulletin_cases import edge_dates
from harness import (BULLETIN, DEADLINE, OLD_BULLETIN, QUESTIONS_EITHER_CASE, BoardTestCase,
                     environment, expected_bulletin, folder_named_at_length, read_terminal,
                     report, run, wait_until, windows_name)

WINE = wine_session.WINE
TASK = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
WHEN = "2026-12-23 12:00:00"
TODAY = datetime.date(2026, 12, 23)


def end_group(proc):
    """Ends PROC's process group: the program and the console host it started."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(proc.pid, signal.SIGKILL)


def wine(cwd, *args, **kwargs):
    return wine_session.checked(subprocess.run(
        [WINE, *args], cwd=cwd, env={**os.environ, **wine_session.errors_kept()},
        stdin=subprocess.DEVNULL, capture_output=True, timeout=120, **kwargs), says_why=False)


def screen_text(output):
    """Terminal output without Wine's cursor sequences and its doubled carriage returns."""
    return re.sub(rb"\x1b\[[?0-9;]*[A-Za-z]", b"", output).replace(b"\r\r\n", b"\r\n")


def setUpModule():
    global EXE, HOLD_OPEN, WINE_ENV  # the suite's settings: importing the module reads none
    EXE = os.environ["KORVANEL_EXE"]
    HOLD_OPEN = os.environ["KORVANEL_HOLD_OPEN"]
    WINE_ENV = wine_session.environment()
    wine_session.start()


class WindowsTestCase(BoardTestCase):
    def run_exe(self, when=WHEN, **kwargs):
        return wine_session.checked(run(self.dir, when=when, wrap=(WINE,), program=EXE,
                                        extra_env=wine_session.errors_kept(), timeout=120,
                                        **kwargs))

    def attrib(self, *flags):
        """Sets FLAGS on the bulletin, or with none, returns the letters of the ones it has."""
        shown = wine(self.dir, "cmd", "/c", "attrib", *flags, BULLETIN).stdout.decode("ascii")
        return set(shown.split(":")[0][:-1].replace(" ", ""))  # the letters before "Z:\..."

    def hold(self, how):
        """Another program holding the bulletin HOW; it lets go when its input is closed."""
        holder = subprocess.Popen([WINE, HOLD_OPEN, how, BULLETIN], cwd=self.dir,
                                  env={**os.environ, **WINE_ENV}, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait, timeout=60)
        self.addCleanup(lambda: holder.stdin.closed or holder.stdin.close())
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        return holder


class Bulletin(WindowsTestCase):
    def test_bulletin_for_each_date(self):
        # The dear edge dates, at noon: the fake clock runs on from the time given, and Wine may
        # take seconds to start.
        for date in edge_dates(dear=True):
            with self.subTest(date=date):
                result = self.run_exe(when=f"{date.iso} 12:00:00")
                self.assert_succeeded(result, datetime.date.fromisoformat(date.iso))

    def test_replaces_an_old_bulletin_whole(self):
        self.write_old(b"\x1a" * 5000)
        self.assert_succeeded(self.run_exe(), TODAY)

    def test_a_board_in_a_deep_folder(self):
        # The deepest folder Wine starts a program in (a Windows name of 258 characters), where
        # the bulletin's and the temporary file's names are past MAX_PATH, and the program itself
        # deeper still.
        board = folder_named_at_length(self.dir, 258)
        program = shutil.copy(EXE, os.path.join(folder_named_at_length(self.dir, 1100 - 13),
                                                "korvanel.exe"))
        self.assertEqual(len(windows_name(program)), 1100)
        with open(os.path.join(board, BULLETIN), "wb") as f:
            f.write(OLD_BULLETIN)
        result = wine_session.checked(run(board, when=WHEN, wrap=(WINE,), program=program,
                                          extra_env=wine_session.errors_kept(), timeout=120))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        with open(os.path.join(board, BULLETIN), "rb") as f:
            self.assertEqual(f.read(), expected_bulletin(TODAY))
        self.assertEqual(os.listdir(board), [BULLETIN])

    def test_a_kill_at_the_new_files_flush_leaves_the_old_bulletin_alone(self):
        # No handler sees a kill: the system removes the new file with the run's handle.
        for signal_name in ("KILL", "TERM"):
            with self.subTest(signal=signal_name):
                self.write_old()
                kill = ("strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                        f"inject=fsync:signal={signal_name}:when=1", WINE)
                result = run(self.dir, when=WHEN, wrap=kill, program=EXE, extra_env=WINE_ENV,
                             timeout=120)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(self.read(), OLD_BULLETIN)
                # Wine handles neither signal: the new file goes once its server has closed the
                # ended run's handles, which may be after the run is reaped.
                wait_until(lambda: os.listdir(self.dir) == [BULLETIN],
                           "Wine's server removing the ended run's new file")


class CommandLine(WindowsTestCase):
    def test_arguments_only_ask_questions(self):
        # As on Linux, in CR LF lines, and the words in either case.
        self.assert_questions_answered(lambda args: self.run_exe(args=args), TODAY, b"\r\n",
                                       QUESTIONS_EITHER_CASE)


class WineSession(WindowsTestCase):
    def test_a_silent_exit_1_is_told_for_wines(self):
        # cmd's "exit 1": a program's own failure without a word, its server up throughout.
        result = wine(self.dir, "cmd", "/c", "exit", "1")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", b""))
        # The same exit where the session's server is found gone (any program on it then exits
        # 1 and says nothing, as one did under wineserver -k) or another is in its place, or
        # where the program is one of korvanel's, which say why before they exit 1.
        server = wine_session.server()
        for case, now, says_why in (("server gone", None, False),
                                    ("server replaced", (1, "0"), False),
                                    ("korvanel's program", server, True)):
            with self.subTest(case), \
                    unittest.mock.patch.object(wine_session, "server", return_value=now):
                with self.assertRaisesRegex(AssertionError, "Wine failed, not the program"):
                    wine_session.checked(result, says_why)


class Refusals(WindowsTestCase):
    def test_directory(self):
        os.mkdir(self.path())
        self.assert_refused(self.run_exe(), "Path/File access error", "0010", old=None)
        self.assertTrue(os.path.isdir(self.path()))

    def test_read_only_attribute(self):
        self.write_old()
        self.attrib("+r")
        self.assert_refused(self.run_exe(), "Path/File access error", "0010")

    def test_hidden_or_system_file_is_left_untouched(self):
        for flag in ("+h", "+s"):
            with self.subTest(attribute=flag):
                self.write_old()
                self.attrib(flag)
                self.assert_refused(self.run_exe(), "File not found", "0010")
                self.assertIn(flag[1].upper(), self.attrib())
                os.unlink(self.path())

    def test_file_held_by_another_program(self):
        for how, location in (("share-none", "0020"), ("lock", "0030")):
            with self.subTest(held=how):
                self.write_old()
                holder = self.hold(how)
                self.assert_refused(self.run_exe(), "Permission denied", location)
                holder.stdin.close()
                holder.wait(timeout=60)

    def run_until_traced(self, channel, seen, then):
        """Runs the program with Wine tracing CHANNEL, calls THEN once SEEN is in the trace,
        and returns the finished run."""
        log, trace = tempfile.mkstemp(prefix="korvanel-trace-")
        self.addCleanup(os.unlink, trace)
        proc = subprocess.Popen([WINE, EXE], cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=log,
                                env=environment(WHEN, extra={**WINE_ENV,
                                                             "WINEDEBUG": "-all," + channel}))
        os.close(log)
        self.addCleanup(lambda: proc.poll() is not None or proc.kill())

        def traced():
            with open(trace, "rb") as f:
                return seen in f.read()
        wait_until(traced, f"{seen!r} in Wine's trace")
        then()
        out, _ = proc.communicate(timeout=60)
        return subprocess.CompletedProcess(proc.args, proc.returncode, out, b"")

    def test_a_reader_that_lets_go_within_seconds_does_not_stop_the_run(self):
        # At the check, one sharing nothing; at the move, a board showing its display file for
        # a moment, sharing reading and writing only. Each lets go once it has held up the run.
        refused_open = b'"quotes.bbs" (status c0000043)'  # a sharing violation
        move = b'MoveFileWithProgressW (L"quotes.bbs.tmp.'
        for how, channel, seen in (("share-none", "warn+file", refused_open),
                                   ("share-rw", "trace+file", move)):
            with self.subTest(held=how):
                self.write_old()
                holder = self.hold(how)

                def let_go():
                    if how == "share-none":  # still checking: nothing written
                        self.assertEqual(os.listdir(self.dir), [BULLETIN])
                    holder.stdin.close()
                self.assert_succeeded(self.run_until_traced(channel, seen, let_go), TODAY)
                holder.wait(timeout=60)

    def test_a_link_to_a_directory_that_wine_follows_is_left_as_it_is(self):
        # Wine opens, renames and removes what such a link points to, whatever it is asked: the
        # run must touch neither, even where what it points to is empty.
        for holding in ((), ("kept",)):
            with self.subTest(holding=holding):
                board = self.path("board")
                os.mkdir(board)
                for name in holding:
                    open(os.path.join(board, name), "wb").close()
                os.symlink("board", self.path())
                self.assert_refused(self.run_exe(), "Path/File access error", "0010", old=None,
                                    names=(BULLETIN, "board"))
                self.assertEqual(os.readlink(self.path()), "board")
                self.assertEqual(os.listdir(board), list(holding))
                os.unlink(self.path())
                shutil.rmtree(board)

    def test_a_reader_that_never_lets_go_leaves_the_old_bulletin(self):
        self.write_old()
        self.hold("share-rw")
        self.assert_refused(self.run_exe(), "Path/File access error", "0090")


class CtrlC(WindowsTestCase):
    """Ctrl-C, as Wine gives it: SIGINT to the program's process, run through the program's
    console handlers on a thread of their own, while another program holds the bulletin."""

    # The Ctrl-C dispatched, the thread that ran the handlers gone, and a refused open.
    CHANNELS = "-all,warn+seh,trace+module,warn+file"
    CONTROL_C_EXIT = 0xC000013A & 0xFF  # as Wine gives it to Linux: 58

    def start(self):
        """The program, with Wine tracing CHANNELS; returns it and a reader of its trace."""
        log, trace = tempfile.mkstemp(prefix="korvanel-trace-")
        self.addCleanup(os.unlink, trace)
        proc = subprocess.Popen([WINE, EXE], cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=log,
                                env=environment(WHEN, extra={**WINE_ENV,
                                                             "WINEDEBUG": self.CHANNELS}))
        os.close(log)
        self.addCleanup(lambda: proc.poll() is not None or proc.kill())

        def traced():
            with open(trace, "rb") as f:
                return f.read()
        return proc, traced

    @staticmethod
    def handled(trace):
        """Whether the handlers have run for a Ctrl-C: the thread Wine raised it on has ended."""
        raised = re.search(rb"^([0-9a-f]+):warn:seh:dispatch_exception DBG_CONTROL_C", trace,
                           re.MULTILINE)
        return raised is not None and re.search(
            rb"^" + raised.group(1) + rb":trace:module:LdrShutdownThread", trace[raised.end():],
            re.MULTILINE) is not None

    def test_ctrl_c_ends_the_run_as_the_exit_status_table_says(self):
        # A holder sharing nothing keeps the run at its check, before the replace: nothing is
        # held there. One sharing reading and writing refuses the move for as long as it holds
        # on: the Ctrl-C comes while the temporary file exists, is held, and the holder lets go
        # once the handlers have seen it (the replace is done) or never (it fails).
        def temporary_file(_):
            return any(name.startswith(BULLETIN + ".tmp.") for name in os.listdir(self.dir))

        def check_refused(traced):
            return b'"quotes.bbs" (status c0000043)' in traced()  # a sharing violation

        rows = (  # holder, the state the Ctrl-C waits for, lets go, then status, output, bulletin
            ("share-none", check_refused, False,
             self.CONTROL_C_EXIT, b"", OLD_BULLETIN),
            ("share-rw", temporary_file, False,
             1, report("Path/File access error", "0090"), OLD_BULLETIN),
            ("share-rw", temporary_file, True,
             self.CONTROL_C_EXIT, b"", expected_bulletin(TODAY)),
        )
        for how, ready, lets_go, status, output, bulletin in rows:
            with self.subTest(held=how, lets_go=lets_go, status=status):
                self.write_old()
                holder = self.hold(how)
                proc, traced = self.start()
                wait_until(lambda: proc.poll() is not None or ready(traced), "the run held up")
                self.assertIsNone(proc.poll(), "the run ended before its Ctrl-C")
                os.kill(proc.pid, signal.SIGINT)
                if how == "share-rw":  # the handlers ran while the replace was held up
                    wait_until(lambda: proc.poll() is not None or self.handled(traced()),
                               "the Ctrl-C handled")
                    if lets_go:
                        holder.stdin.close()
                out, _ = proc.communicate(timeout=60)
                self.assertEqual((proc.returncode, out), (status, output))
                self.assertIn(b"DBG_CONTROL_C", traced(), "no Ctrl-C reached the program")
                self.assertEqual(self.read(), bulletin)
                self.assertEqual(os.listdir(self.dir), [BULLETIN])
                holder.stdin.close()
                holder.wait(timeout=60)


class ConsoleWait(WindowsTestCase):
    """On a terminal Wine gives the program a console, so the key wait runs for real."""

    def setUp(self):
        super().setUp()
        os.mkdir(self.path())  # every run fails
        self.master, self.slave = os.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, self.slave)
        self.settings = termios.tcgetattr(self.slave)
        self.output = b""

    def start(self, stdout_on_terminal=True):
        # Wine's console host traces its requests: when the program empties its input, and when
        # its read finds nothing there and waits.
        log, self.console_log = tempfile.mkstemp(prefix="korvanel-console-")
        self.addCleanup(os.unlink, self.console_log)
        proc = subprocess.Popen([WINE, EXE], cwd=self.dir,
                                env={**os.environ, **WINE_ENV, "WINEDEBUG": "-all,trace+console"},
                                stdin=self.slave,
                                stdout=self.slave if stdout_on_terminal else subprocess.PIPE,
                                stderr=log, start_new_session=True)
        os.close(log)
        self.addCleanup(proc.wait)
        self.addCleanup(end_group, proc)
        return proc

    def reading_a_key(self):
        """Whether the program's read of a key waits, with its input emptied before it."""
        with open(self.console_log, "rb") as f:
            trace = f.read()
        flushed = trace.rfind(b"console_input_ioctl flush\n")
        return flushed >= 0 and b"console_input_ioctl pending read" in trace[flushed:]

    def shown(self, until, timeout=DEADLINE):
        """What the terminal shows, as screen_text, once UNTIL is on it."""
        self.output = read_terminal(self.master, self.output, until, timeout, clean=screen_text)
        return screen_text(self.output)

    def test_key_typed_ahead_is_discarded_and_the_next_one_ends_the_wait(self):
        # Typed before the program runs, so that the terminal's own echo of it is over: Wine's
        # console puts the terminal in its quiet mode only once the program asks for input.
        os.write(self.master, b"a")
        self.shown(b"a")
        self.output = b""
        proc = self.start()
        self.assertIn(b"Hit any key to return to system", self.shown(b"Hit any key"))
        wait_until(lambda: proc.poll() is not None or self.reading_a_key(),
                   "the program reading a key once its input is emptied")
        self.assertIsNone(proc.poll(), "the typed-ahead key ended the wait")
        quiet = termios.tcgetattr(self.slave)
        self.assertFalse(quiet[3] & (termios.ECHO | termios.ICANON))
        os.write(self.master, b"b")
        self.assertEqual(proc.wait(timeout=DEADLINE), 1)
        text = self.shown(b"system\r\n")
        self.assertTrue(text.startswith(report("Path/File access error", "0010")), text)
        self.assertTrue(text.endswith(b"Hit any key to return to system\r\n"), text)  # no echo
        # Wine's console host, a process of its own, puts the terminal back as it ends, which
        # may be a moment after the program's own exit.
        wait_until(lambda: termios.tcgetattr(self.slave) == self.settings,
                   "the terminal as it was found")

    def test_the_documented_tasks_give_no_console_input_so_a_failed_run_never_waits(self):
        # The packaged task's command line and the schtasks one of docs/scheduling.md, both
        # handles on the console as a task may have them.
        task = ET.parse(os.environ["KORVANEL_TASK_XML"]).getroot()
        with open(os.environ["KORVANEL_SCHEDULING"], encoding="utf-8") as f:
            schtasks = re.search(r'schtasks /Create .* /TR "([^"]*)"', f.read()).group(1)
        board = "Z:" + os.path.realpath(self.dir).replace("/", "\\")
        exe = "Z:" + os.path.realpath(EXE).replace("/", "\\")
        elsewhere = tempfile.mkdtemp()  # that line goes to the board itself
        self.addCleanup(shutil.rmtree, elsewhere)
        commands = {
            "task": ("cmd " + task.find(f"{TASK}Actions/{TASK}Exec/{TASK}Arguments").text,
                     self.dir),
            "schtasks": (schtasks.replace("C:\\BBS\\DISPLAY", board), elsewhere),
        }
        for name, (command, start_in) in commands.items():
            with self.subTest(command=name):
                self.output = b""
                proc = subprocess.Popen(
                    [WINE, *command.replace(r"C:\korvanel\korvanel.exe", exe).split()],
                    cwd=start_in, env={**os.environ, **WINE_ENV}, stdin=self.slave,
                    stdout=self.slave, stderr=subprocess.DEVNULL, start_new_session=True)
                self.addCleanup(proc.wait)
                self.addCleanup(end_group, proc)
                self.assertEqual(proc.wait(timeout=60), 1)
                text = self.shown(b"0010")
                self.assertIn(report("Path/File access error", "0010").strip(), text)
                self.assertNotIn(b"Hit any key", text)

    def test_no_wait_when_output_is_redirected(self):
        proc = self.start(stdout_on_terminal=False)
        out, _ = proc.communicate(timeout=30)
        self.assertEqual((proc.returncode, out), (1, report("Path/File access error", "0010")))


if __name__ == "__main__":
    unittest.main()
