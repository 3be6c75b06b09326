// The fling of the works-grid benchmark, as plain JavaScript so that the
// same text runs in the built interface, in its plain-HTML floor page and
// in both browsers: `window.flingRun()` waits for a work card, scrolls the
// works grid's scroll area by a fixed step every animation frame and
// answers the frame times. With `auto` set it runs once the page has
// loaded and puts the answer into the document title ("fling:" and JSON),
// which is how the WebKitGTK driver reads it.
(function installFling(options) {
  'use strict';
  const FRAMES = options.frames || 600;
  const STEP_PX = options.stepPx || 500;
  const LONG_TASK_MS = 50;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const percentile = (values, p) => {
    const sorted = values.slice().sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] || 0;
  };
  const round = (value) => Math.round(value * 10) / 10;

  async function flingRun() {
    const started = performance.now();
    while (!document.querySelector('[data-grid="works"] .work-card')) {
      if (performance.now() - started > 60000) throw new Error('no work card within 60 s');
      await frame();
    }
    // A few frames for the first cards' pictures and the grid to settle.
    for (let at = 0; at < 10; at += 1) await frame();
    const scroller = document.querySelector('[data-grid="works"] .grid-scroll');
    const deltas = [];
    let last = await frame();
    for (let at = 0; at < FRAMES; at += 1) {
      scroller.scrollTop += STEP_PX;
      const now = await frame();
      deltas.push(now - last);
      last = now;
    }
    return {
      scenario: options.scenario,
      frames: deltas.length,
      p50FrameMs: round(percentile(deltas, 50)),
      p95FrameMs: round(percentile(deltas, 95)),
      maxFrameMs: round(Math.max.apply(null, deltas)),
      over50Ms: deltas.filter((d) => d > LONG_TASK_MS).length,
      cards: document.querySelectorAll('[data-grid="works"] .work-card').length,
      scrolledPx: scroller.scrollTop,
    };
  }
  window.flingRun = flingRun;
  if (options.auto) {
    const go = () =>
      flingRun().then(
        (result) => {
          document.title = 'fling:' + JSON.stringify([result]);
        },
        (error) => {
          document.title = 'fling-error:' + String(error);
        },
      );
    if (document.readyState === 'complete') go();
    else window.addEventListener('load', go);
  }
})
