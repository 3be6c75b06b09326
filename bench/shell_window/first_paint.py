#!/usr/bin/env python3
"""The window's first paint: the desktop program against a bare WebKitGTK
window showing a static page.

Each start is timed from the moment the process is launched until the page's
first contentful paint (the page's own paint timing, on the same wall clock),
and for the program also until the first frame with a work card in the works
grid. The program runs on a generated catalogue of 10,000 works and 100,000
audio and image items (nothing for the start-up pass to probe) in folders of its own (XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME
under a temporary folder); the first start of each makes the catalogue and
warms the caches and is not counted, so the figures are of later starts.
Needs a display: run under xvfb-run. FIRST_PAINT_TRACE=1 also prints, for
each start, the page's marks and its first paint and first card times.

  xvfb-run -a python3 bench/shell_window/first_paint.py \\
      --program build/test/src/main/corvale \\
      --bare build/test/bench/ui_fling/bench_ui_fling_webkit [--starts 5]
"""
import argparse
import json
import os
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

WORKS = 10_000
MEDIA = 100_000
START_LIMIT_S = 90

# Runs in the program's page once it has loaded (CORVALE_TEST_PAGE_SCRIPT):
# waits for the first work card and answers the page's clock readings.
PAGE_SCRIPT = """
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const deadline = performance.now() + 60000;
let cards = null;
while (performance.now() < deadline) {
  if (document.querySelector('[data-grid="works"] .work-card')) { cards = performance.now(); break; }
  await frame();
}
const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
// The page's own marks (a build with performance.mark calls) and when its
// document became interactive, for FIRST_PAINT_TRACE.
const marks = Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, Math.round(m.startTime)]));
const nav = performance.getEntriesByType('navigation')[0];
return { origin: performance.timeOrigin, fcp: paint ? paint.startTime : null, cards, marks: { ...marks, dom: nav ? Math.round(nav.domInteractive) : null },
         count: document.querySelectorAll('[data-grid="works"] .work-card').length };
"""

# The floor's page: a heading and a few lines, no script but the one that
# reports its first contentful paint through the title.
STATIC_PAGE = """<!doctype html><html lang="en"><head><meta charset="utf-8"><title>static</title></head>
<body><h1>Library</h1><p>A static page of a few lines.</p><p>Nothing on it runs.</p>
<script>
new PerformanceObserver((list) => {
  for (const e of list.getEntries())
    if (e.name === 'first-contentful-paint')
      document.title = 'fling:' + JSON.stringify({ origin: performance.timeOrigin, fcp: e.startTime });
}).observe({ type: 'paint', buffered: true });
</script></body></html>
"""


def generate(catalogue):
    """Fills the catalogue the program made with works, items and files."""
    db = sqlite3.connect(catalogue)
    # Paths are kept as UTF-16 text, as the program writes them.
    db.create_function("utf16", 1, lambda text: text.encode("utf-16-le"), deterministic=True)
    if db.execute("SELECT count(*) FROM work").fetchone()[0] >= WORKS:
        db.close()
        return
    count = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{}) "
    with db:
        db.execute("INSERT INTO library_root(id,native_path,path_key,display_name) "
                   "VALUES(1,utf16('/l'),utf16('/l'),'lib')")
        db.execute(count.format(WORKS) + "INSERT INTO work(id,title) SELECT i, 'work ' || i FROM n")
        db.execute(count.format(MEDIA) +
                   "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms,work_id,"
                   "favorite) SELECT i, CASE i%5 WHEN 3 THEN 'image' ELSE 'audio' END,"
                   " 'track ' || i, 'track ' || i, 1600000000000 + i*1000, 1600000000000 + i*1000,"
                   f" 1 + i%{WORKS}, i%20 = 0 FROM n")
        db.execute(count.format(MEDIA) +
                   "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
                   "mtime_ns,state,duration_ms) SELECT i, 1, utf16('f/' || i || '.mp3'),"
                   " utf16('f/' || i || '.mp3'), 'f/' || i || '.mp3', 1000, 0, 'present', 60000 FROM n")
    db.close()


def start_program(program, env):
    """One start of the program: ms to first paint and to the first work card."""
    launched = time.time() * 1000
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    result = None
    deadline = time.time() + START_LIMIT_S
    try:
        for line in proc.stderr:
            if line.startswith("corvale: page script: ") and "running" not in line:
                result = json.loads(line[len("corvale: page script: "):])
                if os.environ.get("FIRST_PAINT_TRACE"):
                    print("trace", json.dumps({k: result.get(k) for k in ("marks", "fcp", "cards")}), file=sys.stderr)
                break
            if time.time() > deadline:
                break
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if not isinstance(result, dict):
        raise RuntimeError(f"the program's page answered {result!r}")
    paint = result["origin"] + result["fcp"] - launched if result.get("fcp") is not None else None
    cards = result["origin"] + result["cards"] - launched if result.get("cards") is not None else None
    return paint, cards, result.get("count", 0)


def start_bare(bare, page, env):
    launched = time.time() * 1000
    run = subprocess.run([bare, page], env=env, capture_output=True, text=True, timeout=START_LIMIT_S)
    if run.returncode != 0:
        raise RuntimeError(f"the bare window failed: {run.stderr.strip()}")
    result = json.loads(run.stdout)
    return result["origin"] + result["fcp"] - launched


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "none"
    return f"median {statistics.median(values):.0f} ms, least {min(values):.0f}, most {max(values):.0f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare", required=True, help="the bench_ui_fling_webkit driver")
    parser.add_argument("--starts", type=int, default=5)
    args = parser.parse_args()

    # Left-over web processes may still write their caches while the folder
    # goes: its removal ignores what they leave.
    with tempfile.TemporaryDirectory(prefix="corvale-first-paint-", ignore_cleanup_errors=True) as folder:
        env = dict(os.environ)
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            env[name] = os.path.join(folder, name.lower())
            os.makedirs(env[name])
        script = os.path.join(folder, "page-script.js")
        with open(script, "w") as out:
            out.write(PAGE_SCRIPT)
        env["CORVALE_TEST_PAGE_SCRIPT"] = script
        page = os.path.join(folder, "static.html")
        with open(page, "w") as out:
            out.write(STATIC_PAGE)

        start_program(args.program, env)  # makes the catalogue
        catalogue = os.path.join(env["XDG_DATA_HOME"], "com.quillory.organizer", "catalog.sqlite")
        generate(catalogue)
        start_program(args.program, env)  # the first start on the full catalogue
        start_bare(args.bare, page, env)

        paints, cards, bare = [], [], []
        counts = set()
        for _ in range(args.starts):
            bare.append(start_bare(args.bare, page, env))
            paint, card, count = start_program(args.program, env)
            paints.append(paint)
            cards.append(card)
            counts.add(count)
        print(f"bare WebKitGTK window, static page, first paint: {summary(bare)}")
        print(f"program, first paint:                          {summary(paints)}")
        print(f"program, first work card:                      {summary(cards)} (cards drawn: {sorted(counts)})")
        floor = statistics.median(bare)
        if all(p is not None for p in paints):
            print(f"first paint / floor: {statistics.median(paints) / floor:.2f}x; "
                  f"first card / floor: {statistics.median([c for c in cards if c is not None] or [0]) / floor:.2f}x")


if __name__ == "__main__":
    sys.exit(main())
