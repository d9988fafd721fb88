#!/usr/bin/env python3
"""Cold start of the window against a bare WebKitGTK page, both under the same X display.

usage: window_start.py PROGRAM BARE_WINDOW UI_BUILD_FOLDER [--runs N] [--cold-shaders] [--keep-page DIR]

Run it under a display, e.g. `xvfb-run -a -s "-screen 0 1366x768x24" python3 bench/window_start.py …`.

Each run starts the program (tarvel-nova) or the bare program (bench/bare_window) from cold: fresh data
and cache folders, so the program creates and migrates a new "pos.db". The two alternate, run by run.
A run is timed from just before exec to the moment the sign-in page is ready for typing: the user field
focused and the frame holding it drawn, seen by a script the window runs once its page has loaded
(TARVEL_TEST_PAGE_SCRIPT) and printed on its standard output. At that moment the proportional set size
(PSS) of the program and of every process it started (the WebKit web and network processes) is summed.

The graphics driver's shader cache is machine state, like the page cache that holds both programs'
libraries: it is shared by all runs and warmed by one untimed start of each program, as on a machine that
has run the program before. Under Xvfb the driver is Mesa's llvmpipe, which compiles every shader on the
CPU; --cold-shaders gives each run an empty cache instead (a first start on a new machine).

The bare page holds as many bytes of HTML, scripts and styles as the program's sign-in page loads (the
resources it loads are listed by a first run of the program) and a form with a focused user field; it
loads no web font, so the fonts the program's page loads count as the program's own cost.
"""

import argparse
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

READY_TIMEOUT_SECONDS = 60
QUANTILES = (0.5, 0.95, 0.99)

# The body of an async function: resolves once the sign-in user field has focus and a frame has been
# drawn since, then returns the expression substituted for RESULT.
READY_SCRIPT = """
const ready = () => {
    const field = document.activeElement;
    return field instanceof HTMLInputElement && field.autocomplete === 'username';
};
await new Promise((resolve) => {
    const check = () => (ready() ? resolve() : requestAnimationFrame(check));
    check();
});
await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
return RESULT;
"""

# The page's files: the scripts and styles its elements name (the module loader adds an element for every
# module and style sheet it fetches) and the font files of the faces in use, paired with their @font-face
# rules (the document's font set lists the faces of its style sheets in the rules' order).
LOADED_RESOURCES = """(() => {
    const paths = [...document.querySelectorAll('link[href], script[src]')]
        .map((element) => new URL(element.href || element.src).pathname);
    const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
        .filter((rule) => rule instanceof CSSFontFaceRule);
    const faces = [...document.fonts];
    const family = (text) => text.replace(/["']/g, '');
    if (rules.length === faces.length) {
        faces.forEach((face, index) => {
            const rule = rules[index];
            const source = /url\\(["']?([^"')]+)/.exec(rule.style.getPropertyValue('src'));
            if (face.status !== 'unloaded' && source &&
                family(face.family) === family(rule.style.getPropertyValue('font-family'))) {
                paths.push(new URL(source[1], location.href).pathname);
            }
        });
    }
    return paths;
})()"""


def children_of():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: the fields follow the last ")".
        fields = stat[stat.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def process_tree(root):
    children = children_of()
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def memory_kib(pid):
    """The process's PSS and the PSS of its anonymous and shared memory (no file pages), in KiB."""
    fields = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
            name, value = line.split(":", 1)
            fields[name] = int(value.split()[0])
    except (OSError, ValueError):
        pass
    return fields.get("Pss", 0), fields.get("Pss_Anon", 0) + fields.get("Pss_Shmem", 0)


def wait_gone(pids, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not any(Path(f"/proc/{pid}").exists() for pid in pids):
            return True
        time.sleep(0.02)
    return False


class Run:
    def __init__(self, command, result_expression, shader_cache):
        self.scratch = Path(tempfile.mkdtemp(prefix="tarvel-window-start."))
        run_env = dict(os.environ)
        run_env.update({
            "MESA_SHADER_CACHE_DIR": str(shader_cache or self.scratch / "shaders"),
            "XDG_DATA_HOME": str(self.scratch / "data"),
            "XDG_CACHE_HOME": str(self.scratch / "cache"),
            "TARVEL_TEST_PAGE_SCRIPT": READY_SCRIPT.replace("RESULT", result_expression),
            "TARVEL_TEST_KEEP_OPEN": "1",
        })
        self.started = time.monotonic_ns()
        self.process = subprocess.Popen(command, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        start_new_session=True)

    def wait_ready(self):
        """The result line and the milliseconds from exec to it."""
        pending = b""
        deadline = time.monotonic() + READY_TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.process.stdout], [], [], 0.5)
            if not readable:
                if self.process.poll() is not None:
                    break
                continue
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                break
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line.startswith(b"TARVEL_TEST_RESULT"):
                    elapsed_ms = (time.monotonic_ns() - self.started) / 1e6
                    return line.decode(), elapsed_ms
        raise RuntimeError("the window never reported its page ready")

    def memory_mib(self):
        """PSS and its part without file pages, summed over the process and every process it started, and
        how many processes that was."""
        per_process = [memory_kib(pid) for pid in process_tree(self.process.pid)]
        pss = sum(whole for whole, _ in per_process) / 1024
        return pss, sum(own for _, own in per_process) / 1024, len(per_process)

    def stop(self):
        tree = process_tree(self.process.pid)
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.process.wait()
        # The next run must not share pages with this one's leftovers.
        if not wait_gone(tree, 10):
            for pid in tree:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            wait_gone(tree, 5)
        shutil.rmtree(self.scratch, ignore_errors=True)


def loaded_by_the_program(program, shader_cache):
    run = Run([program], LOADED_RESOURCES, shader_cache)
    try:
        line, _ = run.wait_ready()
    finally:
        run.stop()
    return json.loads(line.split("=", 1)[1])


def page_sizes(ui_build, paths):
    sizes = {"html": (ui_build / "index.html").stat().st_size, "js": 0, "css": 0, "font": 0}
    kinds = {".js": "js", ".css": "css", ".woff2": "font", ".woff": "font"}
    for path in sorted(set(paths)):
        kind = kinds.get(Path(path).suffix)
        if kind and path.startswith("/_app/"):
            sizes[kind] += (ui_build / path.lstrip("/")).stat().st_size
    return sizes


def padded(text, size, filler):
    """The text followed by as many filler lines as fit in size bytes, then spaces up to it."""
    body = text
    index = 0
    while len(body.encode()) + len(filler(index).encode()) <= size:
        body += filler(index)
        index += 1
    return body + " " * max(0, size - len(body.encode()))


def write_bare_page(folder, sizes):
    folder.mkdir(parents=True, exist_ok=True)
    html = """<!doctype html>
<html lang="es">
<head>
<meta charset="utf-8" />
<meta name="viewport" content="width=device-width, initial-scale=1" />
<title>TARVEL NOVA</title>
<link href="/app.css" rel="stylesheet">
<script type="module" src="/app.js"></script>
</head>
<body>
<main class="card"><h1>Iniciar sesión</h1>
<form><label>Usuario <input id="user" autocomplete="username"></label>
<label>Contraseña <input type="password" autocomplete="current-password"></label>
<button type="submit">Ingresar</button></form></main>
</body>
</html>
"""
    (folder / "index.html").write_text(padded(html, sizes["html"], lambda i: f"<!-- {i:08d} -->\n"))
    script = "document.getElementById('user').focus();\n"
    (folder / "app.js").write_text(
        padded(script, sizes["js"], lambda i: f"export function f{i}(a) {{ return a * {i} + {i % 7}; }}\n"))
    style = "body { font-family: system-ui, sans-serif; margin: 0; }\n.card { margin: 80px auto; width: 360px; }\n"
    (folder / "app.css").write_text(
        padded(style, sizes["css"], lambda i: f".c{i} {{ margin: {i % 40}px; color: #{i % 4096:03x}; }}\n"))


def percentile(values, fraction):
    ordered = sorted(values)
    rank = max(1, round(fraction * len(ordered) + 0.5 - 1e-9))
    return ordered[min(rank, len(ordered)) - 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("bare")
    parser.add_argument("ui_build", type=Path)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("TARVEL_BENCH_WINDOW_RUNS", "20")))
    parser.add_argument("--cold-shaders", action="store_true", help="an empty shader cache for every run")
    parser.add_argument("--keep-page", type=Path, help="write the bare page here and keep it")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("window_start: no display; run it under xvfb-run")

    shaders = Path(tempfile.mkdtemp(prefix="tarvel-window-shaders."))
    shader_cache = None if args.cold_shaders else shaders
    loaded = loaded_by_the_program(args.program, shader_cache)
    sizes = page_sizes(args.ui_build, loaded)
    page = args.keep_page or Path(tempfile.mkdtemp(prefix="tarvel-bare-page."))
    write_bare_page(page, sizes)
    print(f"sign-in page: html {sizes['html']} B, scripts {sizes['js']} B, styles {sizes['css']} B "
          f"(bare page the same); fonts {sizes['font']} B (program only); {len(loaded)} resources loaded")

    commands = {"program": [args.program], "bare": [args.bare, str(page)]}
    times = {name: [] for name in commands}
    memory = {name: [] for name in commands}
    anonymous = {name: [] for name in commands}
    processes = {name: set() for name in commands}
    for index in range(-1, args.runs):
        order = ["program", "bare"] if index % 2 == 0 else ["bare", "program"]
        for name in order:
            run = Run(commands[name], "true", shader_cache)
            try:
                _, elapsed_ms = run.wait_ready()
                if index >= 0:
                    pss, own, count = run.memory_mib()
                    times[name].append(elapsed_ms)
                    memory[name].append(pss)
                    anonymous[name].append(own)
                    processes[name].add(count)
            finally:
                run.stop()
    if not args.keep_page:
        shutil.rmtree(page, ignore_errors=True)
    shutil.rmtree(shaders, ignore_errors=True)

    shader_state = "an empty shader cache each" if args.cold_shaders else "a warm shader cache"
    print(f"{args.runs} cold starts each, alternating, with {shader_state}; processes at ready: " +
          ", ".join(f"{name} {sorted(counts)}" for name, counts in processes.items()))
    print(f"{'':34}{'p50':>10}{'p95':>10}{'p99':>10}")
    # PSS splits a shared library's page among every process that maps it, other programs' included; its
    # anonymous part beside it does not move with what else runs on the machine.
    for label, values in (("start to ready (ms)", times), ("PSS at ready (MiB)", memory),
                          ("  of it anonymous (MiB)", anonymous)):
        for name in commands:
            row = values[name]
            print(f"{label + ' ' + name:34}" + "".join(f"{percentile(row, q):10.1f}" for q in QUANTILES))
        ratios = [percentile(values["program"], q) / percentile(values["bare"], q) for q in QUANTILES]
        print(f"{label + ' ratio':34}" + "".join(f"{ratio:9.2f}x" for ratio in ratios))


if __name__ == "__main__":
    main()
