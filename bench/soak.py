#!/usr/bin/env python3
"""Weeks of background reception in a few minutes: the real program (varnel-kasjer /silent,
offscreen window, its own log and a throw-away data folder) receives REPORTS counting reports
of a KX-30 over a pseudo-terminal, each sent as soon as the one before is committed. Every
1,000 reports it prints the program's resident memory, the user-interface thread's CPU time per
report, and the time from the last byte of a report's end sequence to the commit of its row
(p50/p90/max). Prints figures only.

    bench/soak.py [--reports N] [--serials N] [--syncs] [--program PATH] [--sample FILE] [--keep]

Each report carries --serials banknote serial numbers of its own (40 unless told), so the
serial-number index grows as at a real desk and the stores pass the bound of documents left
unindexed; the end prints how many numbers the index holds and how far it lags. With --syncs
the program runs under strace, which times its fsync and fdatasync calls: each block then also
shows the longest sync call, how much of its slowest report's time went on syncs, and that
report's time without them.

The commit is the moment SQLite deletes the rollback journal of the transaction that made the
report's row visible (the program keeps its database in DELETE journal mode), seen through
inotify; the newest row id is read only after such a moment, not in a loop beside the program's
writes.
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EOT = b"\r\n" * 6  # the KX-30's end-of-transmission sequence
IN_DELETE = 0x00000200
libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


def log_text(folder):
    text = ""
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.endswith(".mjf"):
            with open(os.path.join(folder, name), "rb") as f:
                text += f.read().decode("utf-16-le", "replace")
    return text


def wait_for(what, condition, seconds, proc):
    end = time.monotonic() + seconds
    while not condition():
        if proc is not None and proc.poll() is not None:
            sys.exit(f"soak: the program ended ({proc.returncode}) while waiting for {what}")
        if time.monotonic() > end:
            sys.exit(f"soak: no {what} after {seconds} s")
        time.sleep(0.05)


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def ui_thread_ns(pid):
    # The main thread's id is the process id; schedstat's first field is its time on a CPU.
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * len(ordered)))]


class Desk:
    """The throw-away program folder, data folder, line and the running program."""

    def __init__(self, program, keep):
        self.work = tempfile.mkdtemp(prefix="vk-soak-")
        self.keep = keep
        self.bin = os.path.join(self.work, "bin")
        self.data = os.path.join(self.work, "data")
        for d in (self.bin, self.data, "run", "tmp", "config"):
            os.makedirs(os.path.join(self.work, d), exist_ok=True)
        os.chmod(os.path.join(self.work, "run"), 0o700)
        # A copy beside its own data.path: the log and the data stay in the throw-away folder.
        self.exe = os.path.join(self.bin, "varnel-kasjer")
        shutil.copy2(program, self.exe)
        with open(os.path.join(self.bin, "data.path"), "w") as f:
            f.write(self.data + "\n")
        self.db = os.path.join(self.data, "data.dbs")
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                        TMPDIR=os.path.join(self.work, "tmp"),
                        XDG_RUNTIME_DIR=os.path.join(self.work, "run"),
                        XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        self.proc = None

    def create_database(self):
        # The first start makes the file and stops at the add-administrator window.
        shot = os.path.join(self.work, "first.png")
        subprocess.run([self.exe, "--screenshot=" + shot], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        if not os.path.exists(self.db):
            sys.exit("soak: the program made no database")
        with sqlite3.connect(self.db) as db:
            db.execute("INSERT INTO users (id_group, name, surname, password, dt_add, active, "
                       "id_softnet) VALUES (1, 'Anna', 'Kowalska', 'X', '2024-01-02 08:00:00', 1, '')")
        shutil.rmtree(os.path.join(self.bin, "log"), ignore_errors=True)

    def start(self, port, syncs):
        with open(os.path.join(self.data, "tallomat3.ini"), "w") as f:
            f.write(f"[GENERAL]\ndevice=1\nport={port}\ntask=1\nautoconnect=0\n"
                    "enableBackgroundMode=1\n")
        # Debug entries say when the line is open; the marker goes before the measured run.
        marker = self.exe + ".DEBUG"
        open(marker, "w").close()
        command = [self.exe, "/silent"]
        self.sync_log = None
        if syncs:
            # Only the traced calls stop the program; the rest run at full speed.
            self.sync_log = os.path.join(self.work, "syncs")
            command = ["strace", "-f", "--seccomp-bpf", "-ttt", "-T", "-e",
                       "trace=fsync,fdatasync", "-o", self.sync_log] + command
        self.proc = subprocess.Popen(command, env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.work, "stderr"), "w"))
        wait_for("open line in background mode",
                 lambda: "run in background mode: ok" in log_text(os.path.join(self.bin, "log")),
                 60, self.proc)
        os.remove(marker)
        self.pid = self.proc.pid
        if syncs:
            with open(f"/proc/{self.pid}/task/{self.pid}/children") as f:
                self.pid = int(f.read().split()[0])

    def syncs(self):
        """(start, seconds) of every sync call so far, in wall-clock time."""
        calls = []
        with open(self.sync_log) as f:
            for line in f:
                parts = line.split()
                if len(parts) > 2 and "sync(" in line and line.rstrip().endswith(">"):
                    calls.append((float(parts[1]), float(line.rsplit("<", 1)[1].rstrip(">\n"))))
        return calls

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.keep:
            print(f"soak: kept {self.work}")
        else:
            shutil.rmtree(self.work, ignore_errors=True)


class CommitWatch:
    """Journal deletions in the data folder, with the moment each was seen."""

    def __init__(self, folder, db):
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, folder.encode(), IN_DELETE) < 0:
            sys.exit("soak: inotify is not available")
        self.db = db
        self.reader = None

    def rows(self):
        if self.reader is None:
            self.reader = sqlite3.connect(f"file:{self.db}?mode=ro", uri=True, timeout=10)
        return self.reader.execute("SELECT COALESCE(MAX(id), 0) FROM reports").fetchone()[0]

    def wait_rows(self, wanted, timeout, proc):
        """The moment of the journal deletion after which the table holds wanted rows."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0 or proc.poll() is not None:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                continue
            seen = time.monotonic()
            buf = os.read(self.fd, 65536)
            committed = False
            pos = 0
            while pos < len(buf):
                _, mask, _, length = struct.unpack_from("iIII", buf, pos)
                name = buf[pos + 16:pos + 16 + length].rstrip(b"\0")
                pos += 16 + length
                committed |= name == b"data.dbs-journal"
            if committed and self.rows() >= wanted:
                return seen


def with_serials(report, first, count):
    """The report with its serial-number block replaced by count numbers from first on."""
    head, marker, rest = report.partition(b"Nominal  Numer seryjny\r\n")
    if not marker:
        sys.exit("soak: the sample has no serial-number block")
    tail = rest[rest.index(b"---"):]
    def number(n):
        letters = bytes([65 + n // 10**7 % 26, 65 + n // 10**7 // 26 % 26])
        return b"PLN 100 %s%07d\r\n" % (letters, n % 10**7)
    lines = b"".join(number(n) for n in range(first, first + count))
    return head + marker + lines + tail


def sync_share(calls, start, end):
    """The longest sync call in [start, end] and the seconds syncs took in it."""
    inside = [d for t, d in calls if start <= t <= end]
    return (max(inside) if inside else 0.0), sum(inside)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reports", type=int, default=20000)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "bin", "varnel-kasjer"))
    parser.add_argument("--sample", default=os.path.join(ROOT, "samples", "kx30", "cash.txt"))
    parser.add_argument("--serials", type=int, default=40)
    parser.add_argument("--syncs", action="store_true", help="time the program's sync calls")
    parser.add_argument("--keep", action="store_true", help="keep the throw-away folder")
    args = parser.parse_args()
    with open(args.sample, "rb") as f:
        sample = f.read().rstrip(b"\r\n") + EOT

    desk = Desk(args.program, args.keep)
    master, slave = os.openpty()
    tty.setraw(slave)
    port = os.path.join(desk.work, "ttyKX30")
    os.symlink(os.ttyname(slave), port)
    try:
        desk.create_database()
        watch = CommitWatch(desk.data, desk.db)
        desk.start(port, args.syncs)
        pid = desk.pid
        os.set_blocking(master, False)
        base = watch.rows()
        sync_head = f" {'sync max':>9} {'worst: sync':>12} {'rest':>6}" if args.syncs else ""
        print(f"{'reports':>13} {'RSS MB':>8} {'UI ms/report':>13} {'p50 ms':>8} "
              f"{'p90 ms':>8} {'max ms':>8}{sync_head}")
        latencies = []
        windows = []
        ui_before = ui_thread_ns(pid)
        for i in range(1, args.reports + 1):
            report = with_serials(sample, i * args.serials, args.serials) if args.serials else sample
            os.write(master, report)  # a pseudo-terminal takes far more than one report
            sent = time.monotonic()
            sent_wall = time.time()
            committed = watch.wait_rows(base + i, 30, desk.proc)
            if committed is None:
                sys.exit(f"soak: report {i} not committed within 30 s")
            latencies.append((committed - sent) * 1000)
            windows.append((sent_wall, sent_wall + (committed - sent)))
            try:
                os.read(master, 65536)  # nothing should come back; never let it fill
            except BlockingIOError:
                pass
            if i % 1000 == 0:
                ui_now = ui_thread_ns(pid)
                sync_text = ""
                if args.syncs:
                    calls = desk.syncs()
                    longest, _ = sync_share(calls, windows[0][0], windows[-1][1])
                    worst = max(range(len(latencies)), key=latencies.__getitem__)
                    _, in_worst = sync_share(calls, *windows[worst])
                    rest = latencies[worst] - in_worst * 1000
                    sync_text = f" {longest * 1000:9.1f} {in_worst * 1000:12.1f} {rest:6.1f}"
                print(f"{i - 999:>6}-{i:<6} {rss_kb(pid) / 1024:8.1f} "
                      f"{(ui_now - ui_before) / 1e6 / 1000:13.2f} "
                      f"{statistics.median(latencies):8.1f} {percentile(latencies, 0.9):8.1f} "
                      f"{max(latencies):8.1f}{sync_text}", flush=True)
                latencies = []
                windows = []
                ui_before = ui_now
        if args.serials:
            indexed = watch.reader.execute("SELECT COUNT(*) FROM report_serials").fetchone()[0]
            mark = watch.reader.execute("SELECT id_report FROM report_serials_mark").fetchone()[0]
            print(f"serial numbers indexed: {indexed}; reports stored after the index's mark: "
                  f"{watch.rows() - mark}")
    finally:
        desk.stop()
        os.close(master)
        os.close(slave)


if __name__ == "__main__":
    main()
