#!/usr/bin/python3
"""Two builds of the program side by side in one run: what one costs against the other.

compare_programs.py NEW BASE [--runs N] [--seconds S] [FACE.svg ...]

NEW and BASE are zembrant executables (a build of this tree and one of an older commit, say).
For the built-in face and each face named (docs/faces/*.svg when none is):
  first   ms from process start to "First frame rendered", full screen at 1920x1080, the
          median of N fresh runs of each, interleaved; "tool" is rsvg-convert drawing the face
          at the size the clock draws it, from its start to its exit, for the ratio;
  peak    the largest memory of the whole process tree (the program, its drawing service and
          drawing processes) from start to 12 s in, at 3840x2160: PSS (pages shared between
          the processes count once, split between them) and RSS (counted in each);
  idle    CPU seconds a minute of the whole tree and of its X server, both programs running at
          once, each on an X server of its own at 1920x1080, over S seconds after a warm-up.
Then "restyle": analog.svg with a fill that changes every second (a new style every second),
idle CPU as above, and the median of "New style drawn in" (from a changed value to the
new style's pictures ready).
Needs Xvfb and rsvg-convert.
"""
import os, re, signal, statistics, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICK = os.sysconf('SC_CLK_TCK')
PAGE = os.sysconf('SC_PAGE_SIZE')


def builtin_face():
    with open(os.path.join(ROOT, 'core/src/builtin_face/builtin_face.cpp')) as f:
        text = re.search(r'R"svg\((.*?)\)svg"', f.read(), re.S).group(1)
    # As shown by default: the dome hidden.
    return text.replace('<g id="glass"', '<g id="glass" display="none"', 1)


def restyle_face():
    with open(os.path.join(ROOT, 'docs/faces/analog.svg')) as f:
        text = f.read()
    rule = '<fill id="accent" value="mix(#00ff00, #ff0000, $second / 59.0)"/>'
    return text.replace('</morvelant>', rule + '\n    </morvelant>', 1)


class XServer:
    def __init__(self, size):
        read, write = os.pipe()
        self.proc = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', size + 'x24',
                                      '-nolisten', 'tcp', '-noreset'], pass_fds=[write],
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        number = b''
        while not number.endswith(b'\n'):
            number += os.read(read, 16)
        os.close(read)
        self.display = ':' + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def tree(root):
    kids = {}
    for p in os.listdir('/proc'):
        if p.isdigit():
            try:
                with open(f'/proc/{p}/stat') as f:
                    s = f.read()
                kids.setdefault(int(s[s.rindex(')') + 2:].split()[1]), []).append(int(p))
            except (OSError, ValueError):
                pass
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def cpu_seconds(pids):
    """The CPU time of the processes and of their children that have ended (the drawing
    processes, whose time goes to the service that reaps them)."""
    total = 0.0
    for p in pids:
        try:
            with open(f'/proc/{p}/stat') as f:
                s = f.read()
            fields = s[s.rindex(')') + 2:].split()
            total += sum(int(fields[i]) for i in (11, 12, 13, 14)) / TICK
        except (OSError, ValueError):
            pass
    return total


def memory(pids):
    """(PSS, RSS) of the processes, in MiB."""
    pss = rss = 0
    for p in pids:
        try:
            with open(f'/proc/{p}/smaps_rollup') as f:
                for line in f:
                    if line.startswith('Pss:'):
                        pss += int(line.split()[1])
                    elif line.startswith('Rss:'):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss / 1024, rss / 1024


def start(program, face, display, config):
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config, MORVELANT_LOG='info')
    env.pop('MORVELANT_LOG_FILE', None)
    return subprocess.Popen([program, face], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def first_frame_ms(program, face, display, config):
    began = time.monotonic()
    proc = start(program, face, display, config)
    try:
        for line in proc.stderr:
            if b'First frame rendered' in line:
                return (time.monotonic() - began) * 1000
        raise SystemExit(f'{program} ended before its first frame on {face}')
    finally:
        stop(proc)


def peak_memory(program, face, display, config, seconds=12):
    proc = start(program, face, display, config)
    os.set_blocking(proc.stderr.fileno(), False)
    peak_pss = peak_rss = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end and proc.poll() is None:
        try:
            proc.stderr.read()
        except (OSError, TypeError):
            pass
        pss, rss = memory(tree(proc.pid))
        peak_pss, peak_rss = max(peak_pss, pss), max(peak_rss, rss)
        time.sleep(0.1)
    stop(proc)
    return peak_pss, peak_rss


def idle_cpu(programs, face, config, seconds, size='1920x1080'):
    """CPU seconds a minute of each program's tree and X server, all at once."""
    servers = [XServer(size) for _ in programs]
    procs = [start(p, face, s.display, config) for p, s in zip(programs, servers)]
    for proc in procs:
        os.set_blocking(proc.stderr.fileno(), False)
    logs = [b'' for _ in procs]

    def read_logs():
        for i, proc in enumerate(procs):
            try:
                logs[i] += proc.stderr.read() or b''
            except (OSError, TypeError):
                pass
    for _ in range(16):  # past the start: the face prepared, the full-size layers drawn
        read_logs()
        time.sleep(0.5)
    logs = [b'' for _ in procs]
    before = [(cpu_seconds(tree(p.pid)), cpu_seconds([s.proc.pid])) for p, s in zip(procs, servers)]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        read_logs()
        time.sleep(0.5)
    after = [(cpu_seconds(tree(p.pid)), cpu_seconds([s.proc.pid])) for p, s in zip(procs, servers)]
    for proc in procs:
        stop(proc)
    for server in servers:
        server.close()
    scale = 60 / seconds
    styles = [[float(m.group(1)) / (1 if m.group(2) == b'ms' else 1000 if m.group(2) == b'\xc2\xb5s' else 0.001)
               for m in re.finditer(rb'New style drawn in ([0-9.]+)(ms|s|\xc2\xb5s)', log)] for log in logs]
    return [((a[0] - b[0]) * scale, (a[1] - b[1]) * scale, statistics.median(t) if t else None)
            for a, b, t in zip(after, before, styles)]


def drawn_size(face, box=(1728, 972)):
    with open(face) as f:
        head = f.read(4096)
    w = float(re.search(r'<svg[^>]*?\swidth="([0-9.]+)', head, re.S).group(1))
    h = float(re.search(r'<svg[^>]*?\sheight="([0-9.]+)', head, re.S).group(1))
    scale = min(box[0] / w, box[1] / h)
    return int(w * scale), int(h * scale)


def tool_ms(face):
    w, h = drawn_size(face)
    with tempfile.NamedTemporaryFile(suffix='.png') as out:
        began = time.monotonic()
        subprocess.run(['rsvg-convert', '-w', str(w), '-h', str(h), '-o', out.name, face], check=True)
        return (time.monotonic() - began) * 1000


def main():
    args = sys.argv[1:]
    runs, seconds = 7, 30
    for flag in ('--runs', '--seconds'):
        if flag in args:
            i = args.index(flag)
            value = int(args[i + 1])
            del args[i:i + 2]
            runs, seconds = (value, seconds) if flag == '--runs' else (runs, value)
    new, base = args[0], args[1]
    names = args[2:] or sorted(os.path.join(ROOT, 'docs/faces', f) for f in os.listdir(os.path.join(ROOT, 'docs/faces')))
    work = tempfile.mkdtemp(prefix='compare-')
    config = os.path.join(work, 'config')
    os.mkdir(config)
    faces = []
    for name, text in (('built-in', builtin_face()), ('restyle', restyle_face())):
        path = os.path.join(work, name + '.svg')
        with open(path, 'w') as f:
            f.write(text)
        faces.append((name, path))
    faces[1:1] = [(os.path.basename(n), n) for n in names]
    programs = (('new', new), ('base', base))

    print(f'first frame at 1920x1080: median of {runs} fresh runs each, interleaved, ms from process start')
    print(f'{"face":<14} {"tool":>7} {"new":>8} {"base":>8} {"new/base":>9} {"new/tool":>9} {"base/tool":>9}')
    screen = XServer('1920x1080')
    for name, face in faces[:-1]:
        times = {'new': [], 'base': [], 'tool': []}
        for _ in range(runs):
            times['tool'].append(tool_ms(face))
            for label, program in programs:
                times[label].append(first_frame_ms(program, face, screen.display, config))
        t, n, b = (statistics.median(times[k]) for k in ('tool', 'new', 'base'))
        print(f'{name:<14} {t:7.1f} {n:8.1f} {b:8.1f} {n / b:8.3f}x {n / t:8.2f}x {b / t:8.2f}x', flush=True)
    screen.close()

    print('\npeak memory of the whole process tree from start to 12 s, at 3840x2160, MiB')
    print(f'{"face":<14} {"new PSS":>9} {"base PSS":>9} {"PSS +":>7} {"new RSS":>9} {"base RSS":>9}')
    screen = XServer('3840x2160')
    for name, face in faces[:-1]:
        (np, nr), (bp, br) = (peak_memory(program, face, screen.display, config) for _, program in programs)
        print(f'{name:<14} {np:9.1f} {bp:9.1f} {np - bp:+7.1f} {nr:9.1f} {br:9.1f}', flush=True)
    screen.close()

    print(f'\nidle CPU, seconds a minute over {seconds} s, both at once at 1920x1080 (tree / X server)')
    print(f'{"face":<14} {"new":>13} {"base":>13} {"new/base":>9} {"new style ms":>17}')
    for name, face in faces:
        (nt, nx, ns), (bt, bx, bs) = idle_cpu([new, base], face, config, seconds)
        ratio = (nt + nx) / (bt + bx) if bt + bx > 0 else float('nan')
        styles = f'{ns:7.1f} / {bs:7.1f}' if ns and bs else ''
        print(f'{name:<14} {nt:6.2f}/{nx:6.2f} {bt:6.2f}/{bx:6.2f} {ratio:8.3f}x {styles:>17}', flush=True)


if __name__ == '__main__':
    main()
