#!/usr/bin/env python3
"""The hostile faces through the real program, under load, watched from outside.

run_table.py BIN FACES_DIR DISPLAY [--load N] [--only NAME,...] [--setup-only] [--watch S] [--preload LIB]

For every face in FACES_DIR (bench/hostile/make_faces.py writes them), BIN runs on DISPLAY (an X
server already running; xdotool sends the key and the resize) while N processes (8) keep every
core busy. A first run watches set-up: how long until the window shows or the face is refused,
the refusal's line (or the log's first warning, S s (12) after the first frame), the peak memory
of the whole process tree (the program and its drawing processes: PSS, shared pages counted once,
and RSS), the most CPU any one drawing process took, and the most CPU one of the renderer's jobs
took in drawing processes (as it logs it). Then, for faces that reach a window,
one run per moment sends a key and times the exit: while loading, after the first frame, right
after a style change starts, and right after a resize; each once the window shows and has the
keyboard (a key sent before reaches no window of the program's). LIB (build/bench/libinput_gaps.so)
preloaded reports the longest time the main thread went without reading input once the window
had the keyboard.

Prints one line per run and a table at the end.
"""
import json
import multiprocessing
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from compare_programs import tree  # the whole process tree of a program

PAGE = os.sysconf('SC_PAGE_SIZE')
TICK = os.sysconf('SC_CLK_TCK')
# A run that shows no window, no refusal and no exit within this long is cut.
SETUP_LIMIT = 40.0
# The first frame may wait on a drawing up to its wall-clock limit (60 s), and more.
FIRST_FRAME_LIMIT = 75.0
WATCH_AFTER_SETUP = 12.0


def pss_of(pid):
    """Proportional memory in bytes: pages shared between the processes count once."""
    try:
        with open(f'/proc/{pid}/smaps_rollup') as f:
            for line in f:
                if line.startswith('Pss:'):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def stat(pid):
    with open(f'/proc/{pid}/stat') as f:
        s = f.read()
    fields = s[s.rindex(')') + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICK, int(fields[21]) * PAGE, int(fields[1])


class Run:
    def __init__(self, binary, face, display, preload):
        self.cfg = tempfile.mkdtemp(prefix='run-table-')
        self.log = os.path.join(self.cfg, 'log')
        self.gaps = os.path.join(self.cfg, 'gaps')
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=self.cfg,
                   MORVELANT_LOG='info,morvelant_core::svg::drawing=debug',
                   MORVELANT_LOG_FILE=self.log, INPUT_GAPS_OUT=self.gaps)
        if preload:
            env['LD_PRELOAD'] = preload
        self.env = env
        self.start = time.monotonic()
        self.focused_at = None  # when the window first had the keyboard
        self.proc = subprocess.Popen([binary, face], env=env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.cfg, 'stderr'), 'w'), start_new_session=True)
        self.peak = 0
        self.peak_pss = 0
        self.job_cpu = {}
        self.drawing = set()  # the drawing processes seen, which must end with the program
        self.exit_at = None

    def now(self):
        return time.monotonic() - self.start

    def logtext(self):
        try:
            with open(self.log, errors='replace') as f:
                return f.read()
        except OSError:
            return ''

    def sample(self):
        rss = 0
        pss = 0
        for p in tree(self.proc.pid):
            try:
                cpu, mem, _ = stat(p)
            except (OSError, ValueError, IndexError):
                continue
            rss += mem
            pss += pss_of(p)
            try:
                with open(f'/proc/{p}/comm') as f:
                    if f.read().strip() == 'zembrant-draw':
                        self.job_cpu[p] = max(self.job_cpu.get(p, 0), cpu)
                        self.drawing.add(p)
            except OSError:
                pass
        self.peak = max(self.peak, rss)
        self.peak_pss = max(self.peak_pss, pss)

    def most_job_cpu_s(self):
        """The most CPU one job of the renderer took in drawing processes, as it logs it."""
        taken = [int(m) for m in re.findall(r'took (\d+) ms of CPU in drawing processes', self.logtext())]
        return round(max(taken, default=0) / 1000, 1)

    def ended(self):
        if self.exit_at is None and self.proc.poll() is not None:
            self.exit_at = time.monotonic()
        return self.exit_at is not None

    def wait_for(self, words, limit):
        """Samples until a log line holds one of `words`, the program ends, or `limit` s pass."""
        while self.now() < limit:
            self.sample()
            if self.ended():
                return None
            text = self.logtext()
            for w in words:
                if w in text:
                    return w
            time.sleep(0.05)
        return None

    def xdotool(self, *words):
        return subprocess.run(['xdotool', *words], env=self.env, capture_output=True, text=True).stdout.split()

    def window(self):
        ids = self.xdotool('search', '--onlyvisible', '--pid', str(self.proc.pid))
        return ids[-1] if ids else None

    def wait_focused(self, limit):
        """Until the window is shown and has the keyboard: a key sent before goes
        to no window of the program's."""
        while self.now() < limit and not self.ended():
            self.sample()
            window = self.window()
            if window and self.xdotool('getwindowfocus') == [window]:
                if self.focused_at is None:
                    self.focused_at = time.monotonic()
                return window
            time.sleep(0.02)
        return None

    def key(self):
        sent = time.monotonic()
        subprocess.run(['xdotool', 'key', 'space'], env=self.env)
        while time.monotonic() - sent < 10:
            self.sample()
            if self.ended():
                return self.exit_at - sent
            time.sleep(0.01)
        return None

    def finish(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait()
        # The drawing processes go with the program; one left behind is a fault.
        deadline = time.monotonic() + 5
        while self.alive_drawing() and time.monotonic() < deadline:
            time.sleep(0.05)
        left = self.alive_drawing()
        for p in left:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        return left

    def alive_drawing(self):
        out = []
        for p in self.drawing:
            try:
                with open(f'/proc/{p}/stat') as f:
                    if f.read().split(') ', 1)[1][0] != 'Z':
                        out.append(p)
            except OSError:
                pass
        return out

    def gaps_ms(self, since):
        """The longest the main thread went without reading input after `since`
        (a time.monotonic()), in ms; 0 when no gap passed 50 ms."""
        longest = 0.0
        try:
            with open(self.gaps) as f:
                for line in f:
                    gap, end = (float(w) for w in line.split())
                    if end - gap / 1e3 >= since:
                        longest = max(longest, gap)
        except (OSError, ValueError):
            return None
        return longest

    def refusal(self):
        for line in self.logtext().splitlines():
            if ' ERROR ' in line or ' WARN ' in line:
                return line.split('] ', 1)[-1][:160]
        return None


def busy():
    while True:
        pass


def setup_run(binary, face, display, preload):
    run = Run(binary, face, display, preload)
    shown = run.wait_for(['renderer setup took', 'Renderer preparation failed', 'Error'], SETUP_LIMIT)
    setup = run.now()
    if shown == 'renderer setup took':
        run.wait_focused(setup + SETUP_LIMIT)
        run.wait_for(['First frame rendered', 'Renderer preparation failed'], setup + FIRST_FRAME_LIMIT)
        limit = run.now() + WATCH_AFTER_SETUP
        while run.now() < limit and not run.ended():
            run.sample()
            time.sleep(0.05)
    code = run.proc.poll()
    left = run.finish()
    return {
        'setup_s': round(setup, 2),
        'window': shown == 'renderer setup took',
        'refused': run.refusal(),
        'exit_by_itself': code,
        'peak_tree_mib': run.peak >> 20,
        'peak_tree_pss_mib': run.peak_pss >> 20,
        'max_drawing_cpu_s': round(max(run.job_cpu.values(), default=0), 1),
        'max_job_cpu_s': run.most_job_cpu_s(),
        'input_max_ms': run.gaps_ms(run.focused_at) if run.focused_at else None,
        'left_behind': len(left),
    }


def moment_run(binary, face, display, preload, moment):
    run = Run(binary, face, display, preload)
    shown = run.wait_for(['renderer setup took'], SETUP_LIMIT)
    if shown is None or run.wait_focused(SETUP_LIMIT) is None:
        run.finish()
        return None
    note = None
    if moment == 'loading':
        if 'First frame rendered' in run.logtext():
            note = 'the first frame came with the window'
    elif moment == 'first frame':
        if run.wait_for(['First frame rendered'], run.now() + SETUP_LIMIT) is None:
            run.finish()
            return None
        time.sleep(1.0)
    elif moment == 'style change':
        before = run.logtext().count('The style of the clock changed')
        limit = run.now() + SETUP_LIMIT
        while run.now() < limit and not run.ended() and run.logtext().count('The style of the clock changed') < before + 2:
            run.sample()
            time.sleep(0.02)
        if run.ended() or run.now() >= limit:
            run.finish()
            return None
    elif moment == 'resize':
        if run.wait_for(['First frame rendered'], run.now() + SETUP_LIMIT) is None:
            run.finish()
            return None
        window = run.window()
        if window is None:
            run.finish()
            return None
        run.xdotool('windowsize', window, '1500', '900')
        run.wait_for(['Resizing to'], run.now() + 5)
    if run.ended():
        run.finish()
        return {'key_exit_s': None, 'exit': run.proc.returncode, 'note': 'ended before the key'}
    seconds = run.key()
    code = run.proc.poll()
    left = run.finish()
    return {'key_exit_s': None if seconds is None else round(seconds, 2), 'exit': code,
            'input_max_ms': run.gaps_ms(run.focused_at), 'left_behind': len(left), 'note': note}


def main():
    args = sys.argv[1:]
    binary, folder, display = args[0], args[1], args[2]
    load = 8
    only = None
    moments = ('loading', 'first frame', 'style change', 'resize')
    preload = None
    i = 3
    while i < len(args):
        if args[i] == '--load':
            load = int(args[i + 1])
        elif args[i] == '--only':
            only = set(args[i + 1].split(','))
        elif args[i] == '--watch':
            global WATCH_AFTER_SETUP
            WATCH_AFTER_SETUP = float(args[i + 1])
        elif args[i] == '--setup-only':
            moments = ()
            i -= 1
        elif args[i] == '--preload':
            preload = os.path.realpath(args[i + 1])
        i += 2
    faces = sorted(f for f in os.listdir(folder) if f.endswith('.svg'))
    if only:
        faces = [f for f in faces if f[:-4] in only]
    loaders = [multiprocessing.Process(target=busy, daemon=True) for _ in range(load)]
    for p in loaders:
        p.start()
    rows = []
    try:
        for name in faces:
            face = os.path.join(folder, name)
            setup = setup_run(binary, face, display, preload)
            print(json.dumps({'face': name, 'run': 'setup', **setup}), flush=True)
            rows.append((name, 'set-up', setup))
            if not setup['window']:
                continue
            for moment in moments:
                result = moment_run(binary, face, display, preload, moment)
                if result is None:
                    continue
                print(json.dumps({'face': name, 'run': moment, **result}), flush=True)
                rows.append((name, moment, result))
    finally:
        for p in loaders:
            p.terminate()
    print()
    print('| face | set-up or refusal (s) | refusal, or the first warning | peak tree PSS MiB | peak tree RSS MiB | '
          'most CPU of a drawing process (s) | most CPU of a job (s) |')
    print('|---|---|---|---|---|---|---|')
    for name, what, r in rows:
        if what == 'set-up':
            print(f"| {name} | {r['setup_s']} | {r['refused'] or '-'} | {r['peak_tree_pss_mib']} | {r['peak_tree_mib']} | "
                  f"{r['max_drawing_cpu_s']} | {r['max_job_cpu_s']} |")
    print()
    print('| face | moment | key to exit (s) | exit status | longest without input (ms) | note |')
    print('|---|---|---|---|---|---|')
    for name, what, r in rows:
        if what != 'set-up':
            print(f"| {name} | {what} | {r['key_exit_s']} | {r['exit']} | {r.get('input_max_ms')} | "
                  f"{r.get('note') or ''} |")


if __name__ == '__main__':
    main()
