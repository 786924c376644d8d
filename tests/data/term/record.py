#!/usr/bin/env python3
"""Records what real programs print into an 80x24 pseudo-terminal, for the
terminal fixtures: writes <case>/input (the bytes) and <case>/size.

  tests/data/term/record.py [case ...]     (all cases when none is named)

Keystrokes go in after the program has been quiet for a moment; a case ends
when the program exits or after its last step (then it is killed). The
expected screens are written afterwards by the reference tool
(term_golden, built where libvterm is installed)."""
import os, pty, select, signal, sys, time, struct, fcntl, termios, tempfile, subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLS = 24, 80

def colour_table():
    out = []
    for i in range(256):
        out.append(f"\x1b[48;5;{i}m{i:4d}\x1b[0m" + ("\r\n" if i % 16 == 15 else ""))
    return "".join(out)

def truecolour_table():
    out = []
    for r in range(0, 20):
        line = []
        for c in range(78):
            line.append(f"\x1b[38;2;{c*3};{255-r*12};{(r*c)%256}m\x1b[48;2;{255-c*3};{r*12};{c}m#")
        out.append("".join(line) + "\x1b[0m\r\n")
    return "".join(out)

SYNTH = {
    "cjk-combining": "中文字符 テスト 한국어\r\ne\u0301 a\u0308\u0323 n\u0303 \u00e9\r\nwide at edge:" + "x" * 66 + "中中\r\n"
                     "emoji \U0001F600 ok\r\n\u4e2d\b\b\u0301z\r\n",
    "scroll-regions": "".join(f"line {i}\r\n" for i in range(24)) + "\x1b[5;15r\x1b[15;1H" +
                      "".join(f"in region {i}\r\n" for i in range(12)) + "\x1b[5;1H\x1bM\x1bMtop\x1b[r\x1b[24;1Hend",
    "alt-screen-switch": "primary text\r\n\x1b[?1049h\x1b[Halternate\x1b[10;10Hmiddle\x1b[?1049lback\r\n"
                         "\x1b[?47hsecond alt\x1b[?47l after",
    "tabs": "a\tb\tc\td\r\n\x1b[3g\x1b[5G\x1bH\x1b[15G\x1bH\r\tx\ty\tz\r\n1234567\t8\r\n\x1b[3I|\x1b[2Z<",
    "insert-delete": "".join(f"row {i:02d} abcdefghijklmnopqrstuvwxyz\r\n" for i in range(20)) +
                     "\x1b[3;5H\x1b[3@INS\x1b[5;5H\x1b[4P\x1b[7;1H\x1b[2L\x1b[12;1H\x1b[3M\x1b[15;10H\x1b[5X"
                     "\x1b[17;10H\x1b[1K\x1b[18;10H\x1b[0K\x1b[4h\x1b[19;3HIRM\x1b[4l",
    "dec-line-drawing": "\x1b(0lqqqqqqqwqqqqqqqk\r\nx       x       x\r\ntqqqqqqqnqqqqqqqu\r\nx       x       x\r\n"
                        "mqqqqqqqvqqqqqqqj\x1b(B\r\n\x1b)0\x0e`afgjklmnopqrstuvwxyz{|}~\x0f plain\r\n",
    "colour-256": colour_table(),
    "truecolour": truecolour_table(),
    "sgr-attributes": "\x1b[1mbold\x1b[0m \x1b[2mfaint\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munder\x1b[0m "
                      "\x1b[7minverse\x1b[0m \x1b[9mstrike\x1b[0m \x1b[1;3;4;31;42mall\x1b[0m\r\n"
                      "\x1b[38:2::1:2:3mcolon rgb\x1b[0m \x1b[38:5:100mcolon idx\x1b[0m \x1b[91;104mbright\x1b[0m\r\n",
}

def cases():
    tmp = tempfile.mkdtemp(prefix="qm-record-")
    repo = os.path.join(tmp, "repo")
    os.makedirs(repo)
    git = lambda *a: subprocess.run(["git", "-C", repo, *a], check=True, capture_output=True,
                                    env={**os.environ, "GIT_AUTHOR_NAME": "A", "GIT_AUTHOR_EMAIL": "a@b",
                                         "GIT_COMMITTER_NAME": "A", "GIT_COMMITTER_EMAIL": "a@b",
                                         "GIT_AUTHOR_DATE": "2026-01-01T00:00:00", "GIT_COMMITTER_DATE": "2026-01-01T00:00:00"})
    git("init", "-q", "-b", "main")
    for i in range(6):
        open(os.path.join(repo, f"f{i}"), "w").write(str(i))
        git("add", ".")
        git("commit", "-q", "-m", f"commit {i}")
        if i == 2:
            git("checkout", "-q", "-b", "side")
        if i == 4:
            git("checkout", "-q", "main")
    git("merge", "-q", "--no-ff", "-m", "merge side", "side")
    src = os.path.join(tmp, "demo.c")
    open(src, "w").write("#include <stdio.h>\n\n/* a comment */\nint main(void) {\n  printf(\"hello %d\\n\", 42);\n"
                          "  return 0;\n}\n" + "".join(f"int v{i} = {i};\n" for i in range(30)))
    vim = f"vim -u NONE -i NONE -N -n -c 'syntax on' -c 'set number' {src}"
    yield "vim-edit", vim, [(1.0, "5Go  // added line\x1b"), (0.5, ":%s/hello/HELLO/\r"), (0.5, "")]
    yield "vim-quit", vim, [(1.0, "dd"), (0.5, ":q!\r")]
    yield "less", "less -+F -+X /etc/services", [(0.8, " "), (0.5, "/tcp\r"), (0.5, "")]
    yield "top", "top -n 1", []
    yield "htop", "htop", [(1.5, "")]
    yield "ls-color", "ls --color=always -la /etc | head -60", []
    yield "git-log-graph", f"git -C {repo} log --graph --color=always --oneline --all --decorate", []
    yield "man", "MANPAGER='less -+F -+X' man ls", [(1.5, "")]
    yield "tmux-split", f"tmux -L qm-record -f /dev/null new-session 'printf \"left pane\\n\"; sleep 30' \\; " \
                        f"split-window -h 'printf \"right pane\\n\"; sleep 30'", [(1.5, "")]
    for name, text in SYNTH.items():
        path = os.path.join(tmp, name)
        open(path, "w", encoding="utf-8").write(text)
        yield name, f"stty raw -echo; cat {path}", []

def record(cmd, steps):
    pid, fd = pty.fork()
    if pid == 0:
        env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES", "TMUX")}
        env.update(TERM="xterm-256color", LANG="C.UTF-8", COLORTERM="truecolor", PS1="$ ")
        os.execvpe("sh", ["sh", "-c", cmd], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    out = bytearray()
    def drain(quiet):
        last = time.time()
        while time.time() - last < quiet:
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    return False
                if not data:
                    return False
                out.extend(data)
                last = time.time()
        return True
    alive = drain(0.5 if steps else 3.0)
    for quiet, keys in steps:
        if not alive:
            break
        alive = drain(quiet)
        if keys:
            os.write(fd, keys.encode())
        alive = drain(0.5)
    if alive:
        os.kill(pid, signal.SIGKILL)
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    os.close(fd)
    return bytes(out)

def main():
    only = set(sys.argv[1:])
    for name, cmd, steps in cases():
        if only and name not in only:
            continue
        data = record(cmd, steps)
        d = os.path.join(HERE, name)
        os.makedirs(d, exist_ok=True)
        open(os.path.join(d, "input"), "wb").write(data)
        open(os.path.join(d, "size"), "w").write(f"{ROWS} {COLS}\n")
        print(f"{name}: {len(data)} bytes")
    subprocess.run(["tmux", "-L", "qm-record", "kill-server"], capture_output=True)

if __name__ == "__main__":
    main()
