#!/usr/bin/env python3
"""End-to-end tests of the demo: the real program, run as a process on a virtual X display.

Usage: demo_test.py DEMO CASE

DEMO is the built program; the folder it lies in holds the sserife.fon that the build put
there. Each case starts an Xvfb of its own on a free display number and stops it at the end,
so cases run in parallel and on machines without a display. A capture of the screen is kept
as demo.CASE.png in the working directory for a person to look at.
"""

import contextlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

WINDOW = (640, 480)
TEXT_ORIGIN = (10, 10)
FONT_SIZE = 114
SHOWN_FOR = 2.0
WHITE = (255, 255, 255)
FONT_MESSAGE = 'demo: "sserife.fon" could not be loaded from the current working directory'
DISPLAY_MESSAGE = "demo: the 640x480 display could not be created"
# Generous, for sanitizer builds on a loaded machine; never a measure of speed.
PROCESS_LIMIT = 60.0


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


def demo_window(display):
    """The demo's top-level window as (id, x, y, width, height), once it is mapped."""
    env = dict(os.environ, DISPLAY=display)
    tree = subprocess.run([tool("xwininfo"), "-root", "-children"], env=env,
                          capture_output=True, text=True, check=True).stdout
    ids = re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.MULTILINE)
    for window_id in ids:
        info = subprocess.run([tool("xwininfo"), "-id", window_id], env=env,
                              capture_output=True, text=True, check=True).stdout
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
    check(TEXT_ORIGIN[0] <= left <= TEXT_ORIGIN[0] + FONT_SIZE // 10, box + ": not at x = 10")
    check(TEXT_ORIGIN[1] <= top <= TEXT_ORIGIN[1] + FONT_SIZE * 3 // 10, box + ": not at y = 10")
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


def run_shown(demo, arguments, case):
    folder = os.path.dirname(os.path.abspath(demo))
    check(os.path.isfile(os.path.join(folder, "sserife.fon")), f"no sserife.fon in {folder}")
    with virtual_display() as display:
        started = time.monotonic()
        process = subprocess.Popen([demo, *arguments], cwd=folder,
                                   env=dict(os.environ, DISPLAY=display),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Capture until the text is up: the window maps before the font has loaded,
            # and the text then stays for two seconds.
            shown = None
            while process.poll() is None and time.monotonic() - started < PROCESS_LIMIT:
                window = demo_window(display)
                if window is not None:
                    image, ppm = capture(display)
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
    check_text_shown(image, window)


def text_pixels_in(image, window):
    _, wx, wy, ww, wh = window
    background = background_of(image, window)
    return any(image.pixel(x, y) != background
               for y in range(wy, wy + wh, 2) for x in range(wx, wx + ww, 2))


def run_failing(demo, folder, display, message):
    process = subprocess.run([demo], cwd=folder, env=dict(os.environ, DISPLAY=display),
                             capture_output=True, timeout=PROCESS_LIMIT)
    err = process.stderr.decode(errors="replace")
    check(process.returncode >= 0, f"demo was killed by signal {-process.returncode}: {err}")
    check(process.returncode == 1, f"demo exited {process.returncode}, not 1; stderr: {err}")
    check(err == message + "\n", f"stderr is {err!r}, not the one line {message!r}")
    check(not process.stdout, f"demo printed on stdout: {process.stdout!r}")


def main():
    demo, case = sys.argv[1], sys.argv[2]
    demo = os.path.abspath(demo)
    font = os.path.join(os.path.dirname(demo), "sserife.fon")
    with tempfile.TemporaryDirectory(prefix="demo-test-") as folder:
        if case == "shows_text":
            run_shown(demo, [], case)
        elif case == "ignores_arguments":
            run_shown(demo, ["--help", "-v", "sserife.fon", ""], case)
        elif case == "no_font":
            with virtual_display() as display:
                run_failing(demo, folder, display, FONT_MESSAGE)
        elif case == "not_a_font":
            with open(os.path.join(folder, "sserife.fon"), "w") as fake:
                fake.write("This is a test, not a font.\n" * 40)
            with virtual_display() as display:
                run_failing(demo, folder, display, FONT_MESSAGE)
        elif case == "no_display":
            shutil.copy(font, os.path.join(folder, "sserife.fon"))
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
