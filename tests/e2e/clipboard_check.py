#!/usr/bin/python3
"""End-to-end check of the counter's clipboard with another program: a 50 MB text pasted from
xclip, all of it selected and copied, the box typed over, and xclip pasting what was copied.

It runs inside e2e.py's session (its Xvfb, buses and running charcount), just before the main
window is closed, so that the close is tried with a 50 MB clipboard owned by the counter.
"""

import hashlib
import os
import random
import subprocess
import tempfile
import time

from drop_check import _e2e

MEGABYTES = 50
WORDS = ["слово", "текст", "hello", "world", "пример", "счётчик", "ёж", "символ", "Привет,",
         "мир!", "2026", "naïve"]


def big_text():
    rng = random.Random(28)
    lines, size = [], 0
    while size < MEGABYTES * 1024 * 1024:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 14)))
        lines.append(line)
        size += len(line.encode()) + 1
    return "\n".join(lines)


def clipboard(*args, **kw):
    return subprocess.run(["xclip", "-selection", "clipboard", *args], **kw)


def check_big_copy_reaches_another_program(ctx):
    """What another program pastes is the text as it stood when it was copied, whatever is typed
    after; counted by the SHA-256 of the 50 MB."""
    e2e = _e2e()
    ui = ctx.ui
    text = big_text()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "big.txt")
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i", path],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=ctx.session.env)
        try:
            e2e.wait_until(lambda: (clipboard("-o", "-t", "TARGETS", capture_output=True,
                                              env=ctx.session.env).returncode == 0, "no owner"),
                           "xclip owns the clipboard")
            ui.clear_text()
            e2e.xdo("key", "ctrl+v")
            # Line breaks count one each or none, as the option was left.
            counts = {str(len(text)), str(len(text) - text.count("\n"))}
            label = ui.count_label()
            e2e.wait_until(lambda: (e2e.fresh(label).name in counts, e2e.fresh(label).name),
                           f"count label after a paste of 50 MB should be one of {counts}",
                           timeout=60)
            e2e.xdo("key", "ctrl+a", "ctrl+c")
            # The counter owns the clipboard now, and xclip, having lost it, ends.
            owner.wait(10)
        finally:
            if owner.poll() is None:
                owner.kill()
                owner.wait()
    e2e.xdo("type", "x")
    ui.wait_count("1", "after typing over the selection")
    started = time.monotonic()
    pasted = clipboard("-o", capture_output=True, env=ctx.session.env, timeout=60).stdout
    took = time.monotonic() - started
    e2e.expect(hashlib.sha256(pasted).hexdigest() == hashlib.sha256(text.encode()).hexdigest(),
               f"another program pasted {len(pasted)} bytes in {took:.1f}s, not the "
               f"{len(text.encode())} bytes copied")


CHECKS = [check_big_copy_reaches_another_program]
