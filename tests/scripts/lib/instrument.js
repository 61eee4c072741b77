'use strict';
// Instrumentation of the test page, registered at document creation before
// the page scripts. It counts what the scripts do from the outside: animation
// frame callbacks (grouped by frame through the frame loop of frames(), whose
// step runs first in every frame: a loaded engine can give two frames one
// timestamp), observers
// created, "DOMContentLoaded" listeners, listeners on the bar, navigations
// requested, and writes into the style elements.
const INSTRUMENT = String.raw`(() => {
  const origRAF = window.requestAnimationFrame.bind(window);
  const OrigObserver = window.MutationObserver;
  const origAdd = EventTarget.prototype.addEventListener;
  const probe = {
    atCreation: { documentElement: document.documentElement !== null, head: document.head !== null },
    rafRequests: 0,
    rafRuns: 0,
    runsByFrame: new Map(),
    frameNumber: 0,
    observersCreated: 0,
    domContentLoadedListeners: 0,
    barListeners: 0,
    navigations: [],
    cancelNavigations: true,
    styleWrites: 0,
    inputs: [],
    origRAF,
    OrigObserver,
    frames(n) {
      return new Promise((resolve) => {
        const step = () => {
          probe.frameNumber++;
          return n-- <= 0 ? resolve() : origRAF(step);
        };
        origRAF(step);
      });
    },
    maxRunsPerFrame() {
      let max = 0;
      for (const v of probe.runsByFrame.values()) max = Math.max(max, v);
      return max;
    },
    resetFrames() {
      probe.runsByFrame.clear();
      probe.rafRuns = 0;
    },
    // Writes of text into the elements: a change that adds only empty text
    // (the busy page's) writes nothing.
    watchStyleWrites(ids) {
      const watcher = new OrigObserver((records) => {
        for (const r of records) {
          if (r.type === 'characterData' || [...r.addedNodes].some((n) => n.textContent !== '')) probe.styleWrites++;
        }
      });
      for (const id of ids) {
        const el = document.getElementById(id);
        if (el) watcher.observe(el, { childList: true, characterData: true, subtree: true });
      }
    },
  };
  window.__probe = probe;

  window.requestAnimationFrame = function (callback) {
    probe.rafRequests++;
    return origRAF((time) => {
      probe.rafRuns++;
      probe.runsByFrame.set(probe.frameNumber, (probe.runsByFrame.get(probe.frameNumber) || 0) + 1);
      callback(time);
    });
  };

  window.MutationObserver = function (callback) {
    probe.observersCreated++;
    return new OrigObserver(callback);
  };
  window.MutationObserver.prototype = OrigObserver.prototype;

  EventTarget.prototype.addEventListener = function (type, listener, options) {
    if (type === 'DOMContentLoaded') probe.domContentLoadedListeners++;
    if (this instanceof Element && this.id === 'ostrel-win-chrome') probe.barListeners++;
    return origAdd.call(this, type, listener, options);
  };

  // The native side cancels requests to the reserved path; cancelling here
  // keeps the page in place and makes every request countable.
  if (window.navigation) {
    origAdd.call(window.navigation, 'navigate', (event) => {
      probe.navigations.push(event.destination.url);
      if (probe.cancelNavigations && event.cancelable) event.preventDefault();
    });
  }
  for (const type of ['pointerdown', 'click']) {
    origAdd.call(window, type, (event) => {
      const onBar = event.target instanceof Element && event.target.closest('#ostrel-win-chrome');
      probe.inputs.push(type + ':' + event.button + (onBar ? ':bar' : ''));
    }, true);
  }
})();`;

// A page-side clock for the debounce: the scripts read Date.now().
const FAKE_CLOCK = String.raw`(() => {
  let now = 1700000000000;
  Date.now = () => now;
  window.__setNow = (value) => { now = value; };
})();`;

module.exports = { INSTRUMENT, FAKE_CLOCK };
