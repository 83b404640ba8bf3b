#!/usr/bin/env python3
"""End-to-end tests of the demo: the real program, run as a process on a virtual X display.

Usage: demo_test.py [--emulator EMULATOR... --] DEMO EXPECTED_TEXT CASE

DEMO is the built program; the folder it lies in holds the sserife.fon that the build put
there. EXPECTED_TEXT is the helper that renders a line of a bitmap font through FreeType
alone, which the window must match pixel for pixel. Each case starts an Xvfb of its own on a
free display number and stops it at the end, so cases run in parallel and on machines without
a display. A capture of the screen is kept as demo.CASE.png in the working directory for a
person to look at.

With --emulator, DEMO and EXPECTED_TEXT are Windows programs that the emulator runs, which is
cmake/wine-emulator.sh PREFIX: Wine, with the prefix it gives. The driver itself runs here.
Wine there leaves the window unmanaged (its prefix says Managed=N, which spares the two
seconds it otherwise waits for a window manager as the window closes) and so draws a frame
around the client area; the client area is what is checked, the frame left out.
"""

import contextlib
import grp
import os
import pwd
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "test_support"))
import craft_fonts  # noqa: E402


def demo_constant(name):
    """A constant that demo_text.h gives the demo (a number or a string), so that the tests
    follow it."""
    with open(os.path.join(HERE, "demo_text.h"), encoding="utf-8") as header:
        value = re.search(rf"\b{name} = ([^;]+);", header.read()).group(1)
    if value.startswith('"'):
        return value[1:-1]
    return float(value.rstrip("F")) if "." in value else int(value)


WINDOW = (demo_constant("kWindowWidth"), demo_constant("kWindowHeight"))
TEXT_ORIGIN = (int(demo_constant("kTextX")), int(demo_constant("kTextY")))
FONT_SIZE = demo_constant("kFontSize")
SHOWN_FOR = demo_constant("kShownSeconds")
WHITE = (demo_constant("kTextRed"), demo_constant("kTextGreen"), demo_constant("kTextBlue"))
TEXT = demo_constant("kText")
FONT = demo_constant("kFontName")
# Each refusal names where the file is and what to do.
REPLACE = f": replace it with the {FONT} that came with the demo"
HERE_FONT = f'demo: "{FONT}" in the current folder'
FONT_MESSAGE = f"{HERE_FONT} is not a font the demo can show{REPLACE}"
NOT_WINDOWS_MESSAGE = f"{HERE_FONT} is not a Windows bitmap font (.fon or .fnt){REPLACE}"
NOT_REGULAR_MESSAGE = (f"{HERE_FONT} is not a file: remove it, or replace it with the {FONT} "
                       "that came with the demo")
UNREADABLE_MESSAGE = (f"{HERE_FONT} cannot be read: allow reading it, or replace it with the "
                      f"{FONT} that came with the demo")
TOO_LARGE_MESSAGE = f"{HERE_FONT} is too large for a font{REPLACE}"
NO_GLYPH_MESSAGE = f'{HERE_FONT} has no glyph to draw "{TEXT}" with{REPLACE}'
DISPLAY_MESSAGE = f"demo: the {WINDOW[0]}x{WINDOW[1]} display could not be created"
# Where the installed demo's font lies, from the program's folder (POSIX; on Windows beside it).
FONT_FOLDER = os.environ.get("WIREKIT_DEMO_FONT_FOLDER", "../share/wirekit")
WINE_FONTS = "/usr/share/wine/fonts"
WINE_SSERIFE = os.path.join(WINE_FONTS, "sserife.fon")
OUTLINE_FONT = "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf"
# The largest font file the demo reads.
FONT_FILE_LIMIT = 16 << 20
# Runs of the demo while the name is swapped under it.
RACE_RUNS = 12
# Generous, for sanitizer builds on a loaded machine; never a measure of speed.
PROCESS_LIMIT = 60.0
# A failing run that has not ended by then hangs.
FAILURE_LIMIT = 20.0
# A font refused for what it would cost keeps the demo's peak resident memory below this many
# times the genuine font's.
MEMORY_BOUND = 1.5
# The exit status of a case that cannot run here.
SKIPPED = 77
# The emulator's command that runs a Windows program (empty: the programs run natively), and
# the line end of what they print.
EMULATOR = []
LINE_END = "\n"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def tool(name):
    path = shutil.which(name)
    check(path is not None, f"{name} is not installed (scripts/install-deps.sh installs it)")
    return path


def start_xvfb(number):
    """Starts Xvfb on display number; returns it once it is ready, or None if it gave up."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [tool("Xvfb"), f":{number}", "-displayfd", str(write_end), "-screen", "0",
         "1024x768x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        ready = pipe.readline().strip() == str(number).encode()
    if not ready:
        server.wait()
        return None
    return server


@contextlib.contextmanager
def virtual_display():
    """Yields the DISPLAY value of a fresh Xvfb on a display number that no other server holds.

    The number is picked here, at random, and Xvfb given it: then it takes the display's lock
    before its sockets, which -displayfd alone does not. -noreset, because the probes that
    wait for the window connect and leave before the demo is up, and a server that resets
    as its last client leaves can drop the demo's connection while the display is made."""
    for number in random.sample(range(100, 900), 40):
        server = start_xvfb(number)
        if server is not None:
            break
    check(server is not None, "Xvfb did not start on any of 40 display numbers")
    try:
        yield f":{number}"
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def unused_display():
    """A display name that no X server answers to."""
    for number in range(999, 900, -1):
        if not (os.path.exists(f"/tmp/.X11-unix/X{number}")
                or os.path.exists(f"/tmp/.X{number}-lock")):
            return f":{number}"
    raise Failure("no unused display number between 901 and 999")


def wine_client_area(display):
    """The client area of the demo's unmanaged window under Wine, the 640x480 child of a
    top-level window, and that window, each as (id, x, y, width, height) on the screen; None
    until both are mapped."""
    env = dict(os.environ, DISPLAY=display)
    # Wine makes and drops windows of its own as it starts: one can be gone before the walk
    # of the tree reaches it, which fails that walk, and the next poll walks again.
    query = subprocess.run([tool("xwininfo"), "-root", "-tree"], env=env, capture_output=True,
                           text=True)
    if query.returncode != 0:
        return None
    tree = query.stdout
    windows = re.findall(
        r"^( +)(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)$", tree,
        re.MULTILINE)
    for at, (indent, window_id, width, height, x, y) in enumerate(windows):
        # A child is listed right below its parent, indented further.
        if (int(width), int(height)) != WINDOW or at == 0 or \
                len(windows[at - 1][0]) >= len(indent):
            continue
        parent = windows[at - 1]
        viewable = all("Map State: IsViewable" in subprocess.run(
            [tool("xwininfo"), "-id", shown], env=env, capture_output=True, text=True).stdout
                       for shown in (parent[1], window_id))
        if viewable:
            return ((window_id, int(x), int(y), int(width), int(height)),
                    (parent[1], *(int(parent[n]) for n in (4, 5, 2, 3))))
    return None


def without_frame(image, frame, client):
    """The capture with the frame around the client area painted as the screen around it."""
    _, fx, fy, fw, fh = frame
    _, cx, cy, cw, ch = client
    screen = bytes(image.pixel(0, 0))
    data = bytearray(image.data)
    for y in range(max(fy, 0), min(fy + fh, image.height)):
        for x in range(max(fx, 0), min(fx + fw, image.width)):
            if not (cx <= x < cx + cw and cy <= y < cy + ch):
                at = (y * image.width + x) * 3
                data[at:at + 3] = screen
    image.data = bytes(data)
    return image


def demo_window(display):
    """The demo's top-level window as (id, x, y, width, height), once it is mapped."""
    env = dict(os.environ, DISPLAY=display)
    tree = subprocess.run([tool("xwininfo"), "-root", "-children"], env=env,
                          capture_output=True, text=True, check=True).stdout
    ids = re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.MULTILINE)
    for window_id in ids:
        # A window can be gone by the time it is asked about.
        query = subprocess.run([tool("xwininfo"), "-id", window_id], env=env,
                               capture_output=True, text=True)
        if query.returncode != 0:
            continue
        info = query.stdout
        if "Map State: IsViewable" not in info:
            continue
        fields = {key: int(value) for key, value in re.findall(
            r"^\s+(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)",
            info, re.MULTILINE)}
        return (window_id, fields["Absolute upper-left X"], fields["Absolute upper-left Y"],
                fields["Width"], fields["Height"])
    return None


class Image:
    """A screen capture as rows of (r, g, b), read from the binary PPM that import writes."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        check(match and match.group(3) == b"255", "import did not give an 8-bit PPM")
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self.data = ppm[match.end():]
        check(len(self.data) == self.width * self.height * 3, "truncated PPM from import")

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])


def capture(display):
    env = dict(os.environ, DISPLAY=display)
    ppm = subprocess.run([tool("import"), "-window", "root", "-depth", "8", "ppm:-"], env=env,
                         capture_output=True, check=True).stdout
    return Image(ppm), ppm


def background_of(image, window):
    """The window's most common colour: the demo draws the text and clears nothing."""
    _, wx, wy, ww, wh = window
    counts = {}
    for y in range(wy, wy + wh, 4):
        for x in range(wx, wx + ww, 4):
            colour = image.pixel(x, y)
            counts[colour] = counts.get(colour, 0) + 1
    return max(counts, key=counts.get)


def text_pixels(image, background):
    """Every pixel of the screen that differs from the window's background."""
    return [(x, y, image.pixel(x, y)) for y in range(image.height) for x in range(image.width)
            if image.pixel(x, y) != background]


def is_white_over(colour, background):
    """Whether colour is white laid over background at one coverage for all three channels,
    as an antialiased edge of white text is."""
    coverage = [(c - b) / (255 - b) for c, b in zip(colour, background) if b != 255]
    return not coverage or (max(coverage) - min(coverage) <= 2 / 255 and min(coverage) >= 0)


def check_text_shown(image, window):
    """White text of about the font size at (10, 10)."""
    window_id, wx, wy, ww, wh = window
    check((ww, wh) == WINDOW, f"window {window_id} is {ww}x{wh}, not {WINDOW[0]}x{WINDOW[1]}")
    background = background_of(image, window)
    pixels = text_pixels(image, background)
    check(pixels, "no text on the screen")

    outside = [(x, y) for x, y, _ in pixels if not (wx <= x < wx + ww and wy <= y < wy + wh)]
    check(not outside, f"{len(outside)} pixels changed outside the window, first {outside[:3]}")
    xs = [x - wx for x, _, _ in pixels]
    ys = [y - wy for _, y, _ in pixels]
    left, top, right, bottom = min(xs), min(ys), max(xs), max(ys)
    box = f"text spans ({left},{top})-({right},{bottom}) in the window"
    # The first glyph's ink starts just right of x = 10; y = 10 is the top of the line,
    # and the tallest glyph starts below it by the font's ascent less its cap height.
    check(TEXT_ORIGIN[0] <= left <= TEXT_ORIGIN[0] + FONT_SIZE // 10,
          box + ": not at x = 10")
    check(TEXT_ORIGIN[1] <= top <= TEXT_ORIGIN[1] + FONT_SIZE * 3 // 10,
          box + ": not at y = 10")
    # Not cut off: a margin to every edge of the window.
    check(right < ww - 1 and bottom < wh - 1, box + ": runs into the window's edge")
    check(FONT_SIZE // 2 <= bottom - top + 1 <= FONT_SIZE, box + f": not size {FONT_SIZE}")

    colours = [colour for _, _, colour in pixels]
    check(max(colours, key=sum) == WHITE, f"brightest text pixel is {max(colours, key=sum)}")
    white = sum(1 for colour in colours if colour == WHITE)
    check(white * 2 >= len(colours),
          f"only {white} of {len(colours)} text pixels are pure white")
    tinted = [colour for colour in colours if not is_white_over(colour, background)]
    check(not tinted, f"{len(tinted)} text pixels are not white over the background "
                      f"{background}, e.g. {tinted[:3]}")


def check_text_exact(image, window, expected):
    """The window's ink is exactly the expected image's, and all of it pure white."""
    window_id, wx, wy, ww, wh = window
    check((ww, wh) == WINDOW, f"window {window_id} is {ww}x{wh}, not {WINDOW[0]}x{WINDOW[1]}")
    background = background_of(image, window)
    check(background != WHITE, "the window's background is white")
    pixels = text_pixels(image, background)
    outside = [(x, y) for x, y, _ in pixels if not (wx <= x < wx + ww and wy <= y < wy + wh)]
    check(not outside, f"{len(outside)} pixels changed outside the window, first {outside[:3]}")
    ink = {(x - wx, y - wy) for x, y, _ in pixels}
    missing = sorted(expected - ink)
    extra = sorted(ink - expected)
    check(not missing and not extra,
          f"{len(missing)} expected ink pixels missing (first {missing[:3]}), {len(extra)} "
          f"pixels inked that should not be (first {extra[:3]}); {len(expected)} expected")
    off_white = [colour for _, _, colour in pixels if colour != WHITE]
    check(not off_white, f"{len(off_white)} ink pixels are not pure white, e.g. {off_white[:3]}")


def strike_for(ppems):
    """The strike (ppem, k) that the loader draws a font with strikes of these ppems in, at
    FONT_SIZE: the largest em height ppem x k not above the size, the larger strike on a tie."""
    return max((p * (FONT_SIZE // p), p, FONT_SIZE // p) for p in ppems if 0 < p <= FONT_SIZE)[1:]


def expected_ink(helper, font, ppem, k):
    """The pixels of the window that the line inks, rendered by the helper."""
    pbm = subprocess.run([*EMULATOR, helper, font, str(ppem), str(k), str(TEXT_ORIGIN[0]),
                          str(TEXT_ORIGIN[1]), str(WINDOW[0]), str(WINDOW[1]), TEXT],
                         capture_output=True, text=True, check=True).stdout.split("\n")
    check(pbm[0] == "P1" and pbm[1] == f"{WINDOW[0]} {WINDOW[1]}", "bad PBM from the helper")
    ink = {(x, y) for y, row in enumerate(pbm[2:2 + WINDOW[1]])
           for x, bit in enumerate(row) if bit == "1"}
    check(ink, "the helper rendered no ink")
    right = max(x for x, _ in ink)
    check(right < WINDOW[0] - 1, f"the expected line runs to x = {right}, out of the window")
    return ink


def packaged_font_folder(demo):
    """The folder where the demo looks for its font after the working directory."""
    here = os.path.dirname(demo)
    return here if EMULATOR else os.path.normpath(os.path.join(here, FONT_FOLDER))


def shown_as(path, folder=False):
    """A path as the demo names it in a message: a Windows path under Wine (whose drive Z: is
    the root), a folder of the program's ending in its separator."""
    if not EMULATOR:
        return path + ("/" if folder else "")
    return "Z:" + path.replace("/", "\\") + ("\\" if folder else "")


def missing_message(demo, folder):
    """The line for a font in neither the working directory (folder) nor the demo's package."""
    packaged = packaged_font_folder(demo)
    if EMULATOR:
        place, todo = "beside demo.exe", f"extract the whole ZIP, or put {FONT} beside demo.exe"
    else:
        place = "in the demo's installed folder"
        todo = f"install the demo with its font, or put {FONT} in the current folder"
    return (f'demo: "{FONT}" is neither in the current folder ({shown_as(folder)}) nor '
            f'{place} ({shown_as(packaged, folder=True)}): {todo}')


def run_shown(demo, folder, arguments, case, font_in_folder=True):
    """Runs the demo from folder and returns the capture and window once the text is up."""
    if font_in_folder:
        check(os.path.isfile(os.path.join(folder, FONT)), f"no {FONT} in {folder}")
    with virtual_display() as display:
        started = time.monotonic()
        process = subprocess.Popen([*EMULATOR, demo, *arguments], cwd=folder,
                                   env=dict(os.environ, DISPLAY=display),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Capture until the text is up: the window maps before the font has loaded,
            # and the text then stays for two seconds.
            shown = None
            while process.poll() is None and time.monotonic() - started < PROCESS_LIMIT:
                if EMULATOR:
                    window, frame = wine_client_area(display) or (None, None)
                else:
                    window = demo_window(display)
                if window is not None:
                    image, ppm = capture(display)
                    if EMULATOR:
                        image = without_frame(image, frame, window)
                    if text_pixels_in(image, window):
                        shown = (image, ppm, window)
                        break
                time.sleep(0.05)
            out, err = process.communicate(timeout=PROCESS_LIMIT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        elapsed = time.monotonic() - started

    check(process.returncode >= 0, f"demo was killed by signal {-process.returncode}")
    check(process.returncode == 0,
          f"demo exited {process.returncode}; stderr: {err.decode(errors='replace')}")
    check(not out and not err, f"demo printed: {out!r} {err!r}")
    check(elapsed >= SHOWN_FOR, f"demo exited after {elapsed:.2f} s, before {SHOWN_FOR} s")
    check(shown is not None, "the text never appeared in the demo's window")
    image, ppm, window = shown
    subprocess.run([tool("convert"), "ppm:-", f"demo.{case}.png"], input=ppm, check=True)
    return image, window


def text_pixels_in(image, window):
    _, wx, wy, ww, wh = window
    background = background_of(image, window)
    return any(image.pixel(x, y) != background
               for y in range(wy, wy + wh, 2) for x in range(wx, wx + ww, 2))


# Runs a command (argv[3:]) with a limit in seconds (argv[2]) and writes its exit status, or
# "hung", and the peak resident memory in KiB of the processes it waited for to a file
# (argv[1]). A fresh interpreter for each command: the figure covers every child a process
# has waited for, and this one waits for nothing else.
PEAK_RSS = """
import resource, subprocess, sys
try:
    status = subprocess.run(sys.argv[3:], timeout=float(sys.argv[2])).returncode
except subprocess.TimeoutExpired:
    status = "hung"
with open(sys.argv[1], "w") as out:
    out.write(f"{status} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
"""


def run_measured(command, limit, **options):
    """Runs the command as subprocess.run would, capturing its output; returns the completed
    process, its exit status, and its peak resident memory in KiB. A hang fails."""
    with tempfile.TemporaryDirectory(prefix="demo-rss-") as scratch:
        figures = os.path.join(scratch, "peak")
        process = subprocess.run([sys.executable, "-c", PEAK_RSS, figures, str(limit), *command],
                                 capture_output=True, timeout=limit + 30, **options)
        with open(figures) as file:
            status, peak = file.read().split()
    check(status != "hung", f"{command[-1]} did not end within {limit} s")
    return process, int(status), int(peak)


def genuine_peak(demo, display):
    """The demo's peak resident memory in KiB as it shows the line with the font the build put
    beside it."""
    _, status, peak = run_measured([*EMULATOR, demo], PROCESS_LIMIT, cwd=os.path.dirname(demo),
                                   env=dict(os.environ, DISPLAY=display))
    check(status == 0, f"with the genuine font, demo exited {status}")
    return peak


def run_failing(demo, folder, display, message, identity=None, peak_bound=None):
    """Runs the demo, which must fail with its one line on stderr; then again with stderr
    closed, where it must still end with exit 1 and not hang. With a peak bound (KiB), the
    first run's peak resident memory must stay below it. identity: the user, group and
    supplementary groups to run it as (subprocess's keywords), or None for this process's."""
    identity = identity or {}
    env = dict(os.environ, DISPLAY=display)
    if peak_bound is not None:
        process, returncode, peak = run_measured([*EMULATOR, demo], FAILURE_LIMIT, cwd=folder,
                                                 env=env, **identity)
        check(peak < peak_bound, f"demo's peak resident memory was {peak} KiB, not below "
                                 f"{peak_bound:.0f} KiB")
        print(f"peak resident memory {peak} KiB (bound {peak_bound:.0f} KiB)")
    else:
        try:
            process = subprocess.run([*EMULATOR, demo], cwd=folder, env=env,
                                     capture_output=True, timeout=FAILURE_LIMIT, **identity)
        except subprocess.TimeoutExpired:
            raise Failure(f"demo did not end within {FAILURE_LIMIT} s") from None
        returncode = process.returncode
    err = process.stderr.decode(errors="replace")
    check(returncode >= 0, f"demo was killed by signal {-returncode}: {err}")
    check(returncode == 1, f"demo exited {returncode}, not 1; stderr: {err}")
    check(err == message + LINE_END, f"stderr is {err!r}, not the one line {message!r}")
    check(not process.stdout, f"demo printed on stdout: {process.stdout!r}")

    if EMULATOR:
        # Output thrown away is the NUL device on Windows: the demo shows its line in a message
        # box instead, at the front, which the probe reads and closes.
        # Built beside the demo; a copy of the demo has a copy of it beside it.
        probe = os.path.join(os.path.dirname(demo), "message_box_probe.exe")
        try:
            boxed = subprocess.run([*EMULATOR, probe, "--nul", demo], cwd=folder, env=env,
                                   capture_output=True, timeout=PROCESS_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure(f"with NUL as its output, demo did not end within {PROCESS_LIMIT} s") \
                from None
        out = boxed.stdout.decode(errors="replace").replace("\r\n", "\n")
        if message == DISPLAY_MESSAGE:
            # Without a display there is nowhere to show a box either: the demo still ends.
            check(boxed.returncode == 1 and b"the program ended, status 1" in boxed.stderr,
                  f"with NUL as its output and no display: {boxed.stderr!r}")
            return
        expected = f"box: {message}\nforeground: yes\nexit: 1\n"
        check(boxed.returncode == 0 and out == expected,
              f"with NUL as its output: {out!r} (probe exit {boxed.returncode}, "
              f"{boxed.stderr.decode(errors='replace')!r}), not {expected!r}")
        return
    closed = subprocess.Popen([demo], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                              preexec_fn=lambda: os.close(2), **identity)
    try:
        status = closed.wait(timeout=FAILURE_LIMIT)
    except subprocess.TimeoutExpired:
        closed.kill()
        closed.wait()
        raise Failure(f"with stderr closed, demo did not end within {FAILURE_LIMIT} s")
    check(status == 1, f"with stderr closed, demo ended with {status}, not exit 1")


def truncated(fraction):
    def write(path):
        with open(OUTLINE_FONT, "rb") as whole:
            data = whole.read()
        with open(path, "wb") as cut:
            cut.write(data[:len(data) * fraction // 100])
    return write


def sparse_file(size):
    def write(path):
        with open(path, "wb") as file:
            file.truncate(size)
    return write


def not_a_font(path):
    with open(path, "w") as fake:
        fake.write("This is a test, not a font.\n" * 40)


def unreadable(path):
    shutil.copy(WINE_SSERIFE, path)
    os.chmod(path, 0)


class Skip(Exception):
    """The case cannot be run here; the message says why."""


def readable(path, identity):
    """Whether a process with that identity (none: this one's) can open the file to read."""
    # The system's shell, which any user may run (this interpreter may be in a home of root's).
    probe = subprocess.run(["/bin/sh", "-c", 'exec 3<"$1"', "sh", path], capture_output=True,
                           **identity)
    return probe.returncode == 0


def traversable_by_anyone(folder):
    """Whether every folder from the root down to this one lets any user pass through."""
    folder = os.path.realpath(folder)
    while True:
        if not os.stat(folder).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(folder)
        if parent == folder:
            return True
        folder = parent


def unreadable_setup(demo, folder):
    """Who runs the unreadable case, so that the font (mode 0) is unreadable to it, and which
    demo: (identity, demo). This process's user, if the file is unreadable to it; as root
    (who reads every file) the user nobody with a group of no rights (nogroup) and no
    supplementary groups, running a copy of the demo in a folder that anyone can pass
    through (the build folder may lie under a home that nobody cannot enter). Skip otherwise."""
    font = os.path.join(folder, FONT)
    if not readable(font, {}):
        return {}, demo
    if os.geteuid() != 0:
        raise Skip(f"the file of mode 0 is readable to this user (uid {os.geteuid()}), who "
                   "reads files whatever their mode (CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH), "
                   "and is not root, so cannot run the demo as another user")
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        raise Skip("root reads every file, and there is no user nobody to run the demo as") \
            from None
    group = None
    for name in ("nogroup", "nobody"):
        try:
            group = grp.getgrnam(name)
            break
        except KeyError:
            continue
    if user.pw_uid == 0 or group is None or group.gr_gid == 0:
        raise Skip("root reads every file, and there is no unprivileged user nobody with a "
                   "group nogroup (or nobody) to run the demo as")
    identity = {"user": user.pw_uid, "group": group.gr_gid, "extra_groups": []}
    if not traversable_by_anyone(folder):
        raise Skip(f"the folder {folder} cannot be entered by every user (TMPDIR is "
                   f"{os.environ.get('TMPDIR', 'unset')})")
    program = os.path.join(folder, "program")
    os.mkdir(program)
    os.chmod(program, 0o755)
    copy = os.path.join(program, os.path.basename(demo))
    shutil.copy(demo, copy)
    os.chmod(copy, 0o755)
    try:
        if readable(font, identity):
            raise Skip(f"the file of mode 0 is readable to {user.pw_name}:{group.gr_name} too")
    except (OSError, subprocess.SubprocessError) as error:
        raise Skip(f"cannot run a program as {user.pw_name}:{group.gr_name}: {error}") from None
    return identity, copy


# Cases that show the line: the font copied in as sserife.fon (None: the one the build put
# beside the demo), and the ppems of its strikes, or None for an outline font, which is
# checked for white text of about the right size.
SHOWN = {
    "shows_text": (None, [], None),
    "ignores_arguments": (None, ["--help", "-v", FONT, ""], None),
    "wine_sserife": (WINE_SSERIFE, [], (11, 13, 16)),
    "wine_smalle": (os.path.join(WINE_FONTS, "smalle.fon"), [], (9,)),
    # Started from another folder, the font where the demo's package puts it.
    "elsewhere": ("packaged", [], None),
}

# Cases that must fail: what stands as sserife.fon, and the one line the demo prints.
FAILING = {
    # Neither in the working directory nor where the package puts it (missing_message).
    "no_font": (lambda path: None, None),
    "directory": (os.mkdir, NOT_REGULAR_MESSAGE),
    "fifo": (os.mkfifo, NOT_REGULAR_MESSAGE),
    "device": (lambda path: os.symlink("/dev/zero", path), NOT_REGULAR_MESSAGE),
    "unreadable": (unreadable, UNREADABLE_MESSAGE),
    "not_a_font": (not_a_font, NOT_WINDOWS_MESSAGE),
    "empty_file": (lambda path: open(path, "wb").close(), NOT_WINDOWS_MESSAGE),
    # An outline font, whole or cut: no Windows bitmap font, refused before FreeType sees it.
    "outline_font": (lambda path: shutil.copy(OUTLINE_FONT, path), NOT_WINDOWS_MESSAGE),
    "truncated_quarter": (truncated(25), NOT_WINDOWS_MESSAGE),
    "truncated_half": (truncated(50), NOT_WINDOWS_MESSAGE),
    "truncated_80_percent": (truncated(80), NOT_WINDOWS_MESSAGE),
    "too_large": (sparse_file(FONT_FILE_LIMIT + 1), TOO_LARGE_MESSAGE),
}

# Fonts that test_support/craft_fonts.py makes, each as the font's name: the ppems of a sound
# one's strikes, which it is drawn in pixel for pixel, or the line the demo fails with. The
# outline fonts, which the demo drew before it took Windows bitmap fonts only, are refused.
CRAFTED = {
    "dejavu_sans": NOT_WINDOWS_MESSAGE,
    "dejavu_upem_1024": NOT_WINDOWS_MESSAGE,
    "blank_default_char": NO_GLYPH_MESSAGE,
    "bare_fnt_3": (16,),
    "bare_fnt_2": (16,),
    "ne_three_strikes": (11, 13, 16),
    "pe_two_strikes": (11, 19),
    "ne_64_fonts": (16,),
    "ne_largest_glyph": (19,),
    "ne_most_pixels": (19,),
    "ne_count_past_end": FONT_MESSAGE,
    "ne_type_count_past_table": FONT_MESSAGE,
    "ne_fonts_past_names_table": FONT_MESSAGE,
    "ne_font_past_end": FONT_MESSAGE,
    "ne_font_longer_than_resource": FONT_MESSAGE,
    "ne_65_fonts": FONT_MESSAGE,
    "pe_root_65536_entries": FONT_MESSAGE,
    "pe_65535_by_65535_fonts": FONT_MESSAGE,
    "pe_20000_fonts": FONT_MESSAGE,
    "pe_65_fonts": FONT_MESSAGE,
    "pe_name_directory_outside": FONT_MESSAGE,
    "shared_glyph_2048": FONT_MESSAGE,
    "shared_glyph_4096": FONT_MESSAGE,
    "shared_glyph_8192": FONT_MESSAGE,
    "one_ppem_strike": FONT_MESSAGE,
    "ne_glyph_past_limit": FONT_MESSAGE,
    "ne_glyph_too_wide": FONT_MESSAGE,
    "ne_too_many_pixels": FONT_MESSAGE,
    "face_name_to_end_15mb": FONT_MESSAGE,
    "face_name_to_end_100mb": TOO_LARGE_MESSAGE,
    "default_char_outside": FONT_MESSAGE,
}


# Crafted fonts that would cost the demo far more than a font it can draw: each must be refused
# with its line, its peak resident memory below MEMORY_BOUND times the genuine font's, measured
# in the same case.
BOUNDED = {
    "bdf_bomb_1mib": NOT_WINDOWS_MESSAGE,
    "bdf_bomb_4mib": NOT_WINDOWS_MESSAGE,
    "dejavu_upem_256": NOT_WINDOWS_MESSAGE,
    "dejavu_upem_64": NOT_WINDOWS_MESSAGE,
    "dejavu_upem_32": NOT_WINDOWS_MESSAGE,
    "dejavu_ascent_32767": NOT_WINDOWS_MESSAGE,
    "dejavu_collection": NOT_WINDOWS_MESSAGE,
}


# Puts a FIFO and the genuine font in turn under the name, each by one rename over it, as fast
# as it can; says so on stdout once it has swapped both in.
RACER = """
import os, sys
folder = sys.argv[1]
name, step = os.path.join(folder, sys.argv[2]), os.path.join(folder, "racer.next")
sources = [os.path.join(folder, source) for source in ("racer.fifo", "racer.fon")]
swaps = 0
while True:
    for source in sources:
        os.link(source, step)
        os.rename(step, name)
    swaps += 1
    if swaps == 1:
        print("racing", flush=True)
"""


def run_race(demo, folder, display):
    """Runs the demo again and again while a racer swaps a FIFO and the genuine font under the
    name. Each run must end: showing the line, or refusing the FIFO with its one line."""
    os.mkfifo(os.path.join(folder, "racer.fifo"))
    shutil.copy(WINE_SSERIFE, os.path.join(folder, "racer.fon"))
    env = dict(os.environ, DISPLAY=display)
    racer = subprocess.Popen([sys.executable, "-c", RACER, folder, FONT], stdout=subprocess.PIPE)
    outcomes = {"shown": 0, "refused": 0}
    hung = []
    try:
        check(racer.stdout.readline() == b"racing\n", "the racer did not start")
        for run in range(RACE_RUNS):
            started = time.monotonic()
            process = subprocess.Popen([demo], cwd=folder, env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            try:
                out, err = process.communicate(timeout=FAILURE_LIMIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                hung.append(run + 1)
                continue
            elapsed = time.monotonic() - started
            err = err.decode(errors="replace")
            check(process.returncode >= 0,
                  f"run {run + 1}: demo was killed by signal {-process.returncode}: {err}")
            check(not out, f"run {run + 1}: demo printed on stdout: {out!r}")
            if process.returncode == 0:
                check(not err, f"run {run + 1}: demo exited 0 and printed {err!r}")
                check(elapsed >= SHOWN_FOR, f"run {run + 1}: demo exited 0 after {elapsed:.2f} s")
                outcomes["shown"] += 1
            else:
                check(process.returncode == 1 and err == NOT_REGULAR_MESSAGE + "\n",
                      f"run {run + 1}: demo exited {process.returncode}; stderr: {err!r}")
                outcomes["refused"] += 1
            check(racer.poll() is None, f"the racer stopped with {racer.returncode}")
    finally:
        racer.kill()
        racer.wait()
    check(not hung, f"{len(hung)} of {RACE_RUNS} runs did not end within {FAILURE_LIMIT} s "
                    f"(runs {hung}); of the others {outcomes}")
    print(f"demo.race: {outcomes['shown']} runs showed the line, {outcomes['refused']} refused "
          f"the FIFO")


def run_freetype_use(demo, display):
    """Runs the demo once with its font, FreeType's entry points counted by the preloaded
    counter beside it: at most two libraries (the TrueType addon's and the loader's) and the
    font's face opened once."""
    counter = os.path.join(os.path.dirname(demo), "libdemo_freetype_count.so")
    check(os.path.isfile(counter), f"no {counter}")
    with tempfile.TemporaryDirectory(prefix="demo-freetype-") as scratch:
        counts = os.path.join(scratch, "counts")
        # LD_PRELOAD splits its list at spaces and colons, with no escape: the counter is
        # preloaded from a copy in the scratch folder, whatever folder the build is in.
        preload = os.path.join(scratch, os.path.basename(counter))
        shutil.copy(counter, preload)
        if " " in preload or ":" in preload:
            raise Skip(f"LD_PRELOAD cannot name {preload}: its path has a space or a colon")
        # A sanitizer's runtime would otherwise insist on coming first.
        env = dict(os.environ, DISPLAY=display, LD_PRELOAD=preload, WIREKIT_FREETYPE_COUNT=counts,
                   ASAN_OPTIONS="verify_asan_link_order=0")
        process = subprocess.run([demo], cwd=os.path.dirname(demo), env=env, capture_output=True,
                                 timeout=PROCESS_LIMIT)
        check(process.returncode == 0, f"demo exited {process.returncode}: {process.stderr!r}")
        with open(counts) as file:
            figures = file.read().split()
    libraries, faces = int(figures[1]), int(figures[3])
    print(f"FreeType libraries made: {libraries}, faces opened: {faces}")
    check(libraries <= 2, f"{libraries} FreeType libraries made, more than 2")
    check(faces == 1, f"{faces} faces opened, not 1")


def main():
    global LINE_END
    arguments = sys.argv[1:]
    if arguments[:1] == ["--emulator"]:
        end = arguments.index("--")
        EMULATOR.extend(arguments[1:end])
        arguments = arguments[end + 1:]
        LINE_END = "\r\n"
    demo, helper, case = os.path.abspath(arguments[0]), os.path.abspath(arguments[1]), arguments[2]
    font = os.path.join(os.path.dirname(demo), FONT)
    # The unreadable case as root runs the demo as nobody, who must be able to reach the folder.
    base = None
    if case == "unreadable" and os.geteuid() == 0 and \
            not traversable_by_anyone(tempfile.gettempdir()):
        base = next((d for d in ("/tmp", "/var/tmp", "/dev/shm")
                     if os.path.isdir(d) and traversable_by_anyone(d)), None)
    with tempfile.TemporaryDirectory(prefix="demo-test-", dir=base) as folder:
        if case == "elsewhere":
            packaged = os.path.join(packaged_font_folder(demo), FONT)
            check(os.path.isfile(packaged), f"no {FONT} in {packaged}")
            image, window = run_shown(demo, "/", [], case, font_in_folder=False)
            check_text_shown(image, window)
        elif case in SHOWN:
            source, arguments, strikes = SHOWN[case]
            if source is not None:
                shutil.copy(source, os.path.join(folder, FONT))
            image, window = run_shown(demo, folder if source else os.path.dirname(demo),
                                      arguments, case)
            if strikes is None:
                check_text_shown(image, window)
            else:
                check_text_exact(image, window,
                                 expected_ink(helper, source, *strike_for(strikes)))
        elif case == "no_font":
            # A copy of the program laid out as its package lays it out, without the font, run
            # from an empty folder.
            program = os.path.join(folder, "program" if EMULATOR else "bin")
            os.mkdir(program)
            copy = os.path.join(program, os.path.basename(demo))
            shutil.copy(demo, copy)
            if EMULATOR:
                shutil.copy(os.path.join(os.path.dirname(demo), "message_box_probe.exe"), program)
            work = os.path.join(folder, "work")
            os.mkdir(work)
            with virtual_display() as display:
                run_failing(copy, work, display, missing_message(copy, work))
        elif case in FAILING:
            make, message = FAILING[case]
            make(os.path.join(folder, FONT))
            identity, program = {}, demo
            if case == "unreadable":
                os.chmod(folder, 0o755)
                identity, program = unreadable_setup(demo, folder)
            with virtual_display() as display:
                run_failing(program, folder, display, message, identity)
        elif case in CRAFTED:
            path = os.path.join(folder, FONT)
            craft_fonts.write(case, path)
            expected = CRAFTED[case]
            if isinstance(expected, tuple):
                image, window = run_shown(demo, folder, [], case)
                check_text_exact(image, window,
                                 expected_ink(helper, path, *strike_for(expected)))
            else:
                with virtual_display() as display:
                    run_failing(demo, folder, display, expected)
        elif case in BOUNDED:
            craft_fonts.write(case, os.path.join(folder, FONT))
            with virtual_display() as display:
                bound = genuine_peak(demo, display) * MEMORY_BOUND
                run_failing(demo, folder, display, BOUNDED[case], peak_bound=bound)
        elif case == "race":
            with virtual_display() as display:
                run_race(demo, folder, display)
        elif case == "freetype_use":
            with virtual_display() as display:
                run_freetype_use(demo, display)
        elif case == "no_display":
            shutil.copy(font, os.path.join(folder, FONT))
            run_failing(demo, folder, unused_display(), DISPLAY_MESSAGE)
        else:
            raise Failure(f"unknown case {case}")
    print(f"demo.{case}: passed")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    except Skip as skip:
        # CTest reads this exit status as a skip (SKIP_RETURN_CODE).
        print(f"skipped: {skip}")
        sys.exit(SKIPPED)
