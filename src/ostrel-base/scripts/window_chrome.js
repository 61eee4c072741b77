// Draws the window-control bar of the frameless window inside the page. A
// button press navigates the page to a reserved same-origin path; the native
// navigation policy cancels that navigation and runs the window action. The
// build fills in the bar's height, button width, element id, reserved path
// and debounce from chrome_bar.json.
(function () {
  // Registered for the top-level document only, yet the engine also runs it in
  // sub-frames (the sign-in dialog is one): the bar must never appear there.
  if (window.self !== window.top) return;
  if (window.__ostrelWinChrome) return;
  window.__ostrelWinChrome = true;

  var ROOT_ID = "@CHROME_BAR_ROOT_ID@";
  var STYLE_ID = "ostrel-win-chrome-style";
  var ACTION_PATH = "@CHROME_BAR_ACTION_PATH@";
  var DEBOUNCE_MS = @CHROME_BAR_DEBOUNCE_MS@;
  var OBSERVE_OPTIONS = { childList: true, subtree: true };
  var R = "#" + ROOT_ID;
  var LIGHT = "@media (prefers-color-scheme: light){";

  // Rule order matters: the light rules and the close hover follow the rules of
  // equal specificity they override.
  var BAR_HEIGHT = @CHROME_BAR_HEIGHT@;
  var RESTING = "ostrel-win-chrome--resting";
  var STYLE_MAIN =
    ".cloudos-toolbar-view,header.cloudos-toolbar.app,header.cloudos-toolbar,.cw-toolbar," +
    "header.cloudos-toolbar .toolbar-view,.cloudos-toolbar-view .toolbar-view," +
    '[class*="cloudos-toolbar"]{' +
    "position:absolute!important;top:0!important;left:0!important;width:100%!important;" +
    "height:0!important;min-height:0!important;max-height:0!important;" +
    "margin:0!important;padding:0!important;border:0!important;" +
    "opacity:0!important;visibility:hidden!important;pointer-events:none!important;" +
    "z-index:-1!important;" +
    "}" +
    "html{--ostrel-win-chrome-h:@CHROME_BAR_HEIGHT@px;height:100%!important;overflow:hidden!important;}" +
    "body{height:100%!important;max-height:100%!important;margin:0!important;" +
    "border-top:var(--ostrel-win-chrome-h) solid transparent!important;" +
    "box-sizing:border-box!important;transform:translateZ(0)!important;" +
    "overflow:hidden!important;}" +
    "body > *{max-height:100%!important;box-sizing:border-box!important;}" +
    '[style*="100vh"]{max-height:calc(100vh - var(--ostrel-win-chrome-h))!important;}' +
    R + "{position:fixed;top:0;left:0;right:0;height:" + BAR_HEIGHT + "px;z-index:2147483646;" +
    "display:flex;align-items:stretch;justify-content:flex-end;" +
    "box-sizing:border-box;pointer-events:none;" +
    "background:#121212;color:#b3b3b3;" +
    "border-bottom:1px solid rgba(255,255,255,0.08);" +
    'font-family:"Segoe UI",system-ui,sans-serif;}' +
    R + " .ostrel-win-chrome-drag{flex:1 1 auto;min-width:0;pointer-events:auto;" +
    "-webkit-app-region:drag;app-region:drag;}" +
    R + " .ostrel-win-chrome-controls{display:flex;align-items:stretch;flex:0 0 auto;height:100%;" +
    "pointer-events:auto;-webkit-app-region:no-drag;app-region:no-drag;}" +
    LIGHT + R + "{background:#f5f5f7;color:#6e6e73;" +
    "border-bottom-color:rgba(0,0,0,0.08);}}" +
    R + " .ostrel-win-chrome-btn{width:@CHROME_BAR_BUTTON_WIDTH@px;" +
    "border:0;background:transparent;color:inherit;cursor:default;" +
    "display:inline-flex;align-items:center;justify-content:center;padding:0;" +
    "-webkit-app-region:no-drag;app-region:no-drag;}" +
    R + " .ostrel-win-chrome-btn--refresh svg{width:12px;height:12px;}" +
    R + " .ostrel-win-chrome-btn:hover{background:rgba(255,255,255,0.08);color:#fff;}" +
    LIGHT + R + " .ostrel-win-chrome-btn:hover{background:rgba(0,0,0,0.06);color:#1d1d1f;}}" +
    R + " .ostrel-win-chrome-btn--close:hover{background:#e5484d;color:#fff;}" +
    R + " svg{display:block;pointer-events:none;width:10px;height:10px;}" +
    R + " .ostrel-win-chrome-site{display:flex;align-items:center;flex:0 1 auto;min-width:0;gap:6px;" +
    "padding:0 8px;font-size:12px;pointer-events:auto;-webkit-app-region:no-drag;app-region:no-drag;}" +
    R + " .ostrel-win-chrome-host{overflow:hidden;text-overflow:ellipsis;white-space:nowrap;min-width:0;" +
    "color:#fff;font-weight:600;}" +
    LIGHT + R + " .ostrel-win-chrome-host{color:#1d1d1f;}}" +
    R + " .ostrel-win-chrome-link{flex:0 0 auto;padding:2px 8px;border-radius:4px;white-space:nowrap;" +
    "background:rgba(255,255,255,0.1);color:inherit;text-decoration:none;cursor:default;}" +
    LIGHT + R + " .ostrel-win-chrome-link{background:rgba(0,0,0,0.06);}}" +
    R + " .ostrel-win-chrome-link:hover{background:rgba(255,255,255,0.18);}" +
    LIGHT + R + " .ostrel-win-chrome-link:hover{background:rgba(0,0,0,0.12);}}" +
    // Drawn inside the control: the window's edge would cut a ring outside it.
    R + " .ostrel-win-chrome-btn:focus-visible," + R + " .ostrel-win-chrome-link:focus-visible{" +
    "outline:2px solid #3b8cf0;outline-offset:-2px;}" +
    LIGHT + R + " .ostrel-win-chrome-btn:focus-visible," + R + " .ostrel-win-chrome-link:focus-visible{" +
    "outline-color:#0a64d8;}}" +
    // The window went away under the pointer (to the tray, minimised): no
    // hover is shown until the pointer moves again.
    R + "." + RESTING + " .ostrel-win-chrome-btn," + R + "." + RESTING + " .ostrel-win-chrome-link{" +
    "background:transparent!important;color:inherit!important;}";

  var STYLE_PRINT =
    // On paper there is no window: no bar, no room kept for it, and the page
    // flows over as many sheets as it needs instead of being cut at one.
    "@media print{" + R + "{display:none!important;}" +
    "html{--ostrel-win-chrome-h:0px;height:auto!important;overflow:visible!important;}" +
    "body{height:auto!important;max-height:none!important;border-top:0!important;transform:none!important;" +
    "overflow:visible!important;}}";

  // The page's zoom as the program last said: the bar keeps its size on
  // screen, and the room kept for it shrinks in page pixels to match.
  var barZoom = 1;

  function styleText() {
    var zoom = "";
    if (barZoom !== 1) {
      zoom = "html{--ostrel-win-chrome-h:" + BAR_HEIGHT / barZoom + "px;}" + R + "{zoom:" + 1 / barZoom + ";}";
    }
    return STYLE_MAIN + zoom + STYLE_PRINT;
  }

  // Links, not buttons: where the engine ignores app-region, the window
  // moves from a press on the bar unless the press is on a link.
  var SITE_MARKUP =
    '<span class="ostrel-win-chrome-host"></span>' +
    '<a href="#" role="button" class="ostrel-win-chrome-link" data-action="back-to-mail">Back to mail</a>' +
    '<a href="#" role="button" class="ostrel-win-chrome-link" data-action="open-in-browser">Open in browser</a>';

  function button(action, modifier, label, viewBox, pathData) {
    return (
      '<button type="button" class="ostrel-win-chrome-btn' + (modifier ? " " + modifier : "") +
      '" data-action="' + action + '" title="' + label + '" aria-label="' + label + '">' +
      '<svg viewBox="' + viewBox + '"><path fill="currentColor" d="' + pathData + '"></path></svg>' +
      "</button>"
    );
  }

  var BAR_MARKUP =
    '<div class="ostrel-win-chrome-drag" aria-hidden="true"></div>' +
    '<div class="ostrel-win-chrome-controls">' +
    button("refresh", "ostrel-win-chrome-btn--refresh", "Refresh", "0 0 24 24",
      "M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 6.84-2.55 " +
      "7.73-6h-2.08c-.82 2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 4.22 " +
      "1.78L13 11h7V4l-2.35 2.35z") +
    button("minimize", "", "Minimize", "0 0 10 10", "M1 5h8v1H1z") +
    button("maximize", "", "Maximize", "0 0 10 10", "M1.5 1.5h7v7h-7zm1 1v5h5v-5z") +
    button("close", "ostrel-win-chrome-btn--close", "Close", "0 0 10 10",
      "M1.2 2.1 2.1 1.2 5 4.1 7.9 1.2 8.8 2.1 5.9 5l2.9 2.9-.9.9L5 5.9 2.1 8.8l-.9-.9L4.1 5z") +
    "</div>";

  // Lives as long as this window, across re-created bars.
  var lastActionAt = 0;
  var frameScheduled = false;
  var ownStyleText = null;  // the text node last found or written in the style
  var siteHost = null;  // the foreign site this document is on, as the program said
  var lastPointer = null;  // where the pointer last moved over the bar
  var restingAt = null;  // where it was when the window went away

  // The site's name goes in as text, never as markup.
  function renderSite(root) {
    var site = root.querySelector(".ostrel-win-chrome-site");
    if (!siteHost) {
      if (site) site.parentNode.removeChild(site);
      return;
    }
    if (!site) {
      site = document.createElement("div");
      site.className = "ostrel-win-chrome-site";
      site.innerHTML = SITE_MARKUP;
      root.insertBefore(site, root.firstChild);
    }
    var name = site.querySelector(".ostrel-win-chrome-host");
    if (name.textContent !== siteHost) name.textContent = siteHost;
    if (name.title !== siteHost) name.title = siteHost;
  }

  // Called by the program after each page load; not replaceable by the page.
  try {
    Object.defineProperty(window, "__ostrelSiteBar", {
      value: function (host) {
        siteHost = typeof host === "string" && host ? host : null;
        var root = document.getElementById(ROOT_ID);
        if (root) renderSite(root);
      },
      configurable: false,
      writable: false,
      enumerable: false,
    });
  } catch (e) {
    // Defined already by the page: the bar then names no site.
  }

  // Called by the program with the page's zoom level; not replaceable by the page.
  try {
    Object.defineProperty(window, "__ostrelBarZoom", {
      value: function (level) {
        var value = Number(level);
        barZoom = isFinite(value) && value > 0 ? value : 1;
        ensureStyle();
      },
      configurable: false,
      writable: false,
      enumerable: false,
    });
  } catch (e) {
    // Defined already by the page: the bar then zooms with it.
  }

  function dispatchAction(name) {
    var now = Date.now();
    if (now - lastActionAt < DEBOUNCE_MS) return;
    lastActionAt = now;
    try {
      var url = new URL(window.location.href);
      url.pathname = ACTION_PATH + name;
      url.search = "";
      url.hash = "";
      window.location.href = url.href;
    } catch (e) {
      // The press is lost; there is nowhere to report it.
    }
  }

  // Bound to "pointerdown" and "click": the engine's drag-region handling can
  // swallow the click, and the debounce turns one press into one action.
  function onControl(event) {
    if (typeof event.button === "number" && event.button !== 0) return;
    var target = event.target;
    if (!target || typeof target.closest !== "function") return;
    var control = target.closest("[data-action]");
    if (!control || !event.currentTarget.contains(control)) return;
    event.preventDefault();
    event.stopPropagation();
    dispatchAction(control.getAttribute("data-action"));
  }

  // The observer watches the whole subtree and assigning text content mutates
  // the document even when unchanged: an unconditional write would re-trigger
  // the observer every frame and starve the renderer.
  function ensureStyle() {
    var style = document.getElementById(STYLE_ID);
    if (!style) {
      var parent = document.head || document.documentElement;
      if (!parent) return;
      style = document.createElement("style");
      style.id = STYLE_ID;
      parent.appendChild(style);
    }
    var text = styleText();
    if (style.textContent !== text) style.textContent = text;
    ownStyleText = style.firstChild;
  }

  function ensureBar() {
    ensureStyle();
    if (document.getElementById(ROOT_ID)) return;
    // Not into the body: the body is transformed, which would pin a fixed child
    // to the body instead of the viewport.
    var parent = document.documentElement || document.body;
    if (!parent) return;
    var root = document.createElement("div");
    root.id = ROOT_ID;
    root.setAttribute("role", "banner");
    root.setAttribute("aria-label", "Window");
    root.innerHTML = BAR_MARKUP;
    renderSite(root);
    root.addEventListener("pointerdown", onControl, true);
    root.addEventListener("click", onControl, true);
    root.addEventListener("pointermove", function (event) {
      var moved = !restingAt || event.clientX !== restingAt.x || event.clientY !== restingAt.y;
      lastPointer = { x: event.clientX, y: event.clientY };
      // The engine repeats the last position by itself once the window is
      // back; only a real move ends the rest.
      if (moved && root.classList.contains(RESTING)) {
        root.classList.remove(RESTING);
        restingAt = null;
      }
    });
    parent.appendChild(root);
  }

  // Whether the page may have removed the bar, or removed or altered its
  // style: one of them is gone, or the style's text is no longer the one node
  // last seen there. Anything else the page does needs no check, and so no
  // animation frame: each request for one keeps the engine's display refresh
  // running, a wake-up every frame, on a page that would otherwise draw
  // nothing.
  function barMayHaveChanged() {
    var style = document.getElementById(STYLE_ID);
    if (!style || !ownStyleText || style.firstChild !== ownStyleText || style.lastChild !== ownStyleText) return true;
    return !document.getElementById(ROOT_ID);
  }

  // Hidden to the tray or minimised by a press on the bar, the window comes
  // back with the engine still thinking the pointer is on that button.
  document.addEventListener("visibilitychange", function () {
    var root = document.getElementById(ROOT_ID);
    if (document.visibilityState !== "hidden" || !root) return;
    root.classList.add(RESTING);
    restingAt = lastPointer;
  });

  function start() {
    ensureBar();
    if (window.__ostrelWinChromeObserver) return;
    var watchingDocumentNode = !document.documentElement;
    var observer = new MutationObserver(function () {
      if (frameScheduled) return;
      if (!(watchingDocumentNode && document.documentElement) && !barMayHaveChanged()) return;
      frameScheduled = true;
      window.requestAnimationFrame(function () {
        frameScheduled = false;
        if (watchingDocumentNode && document.documentElement) {
          watchingDocumentNode = false;
          observer.disconnect();
          observer.observe(document.documentElement, OBSERVE_OPTIONS);
        }
        ensureBar();
      });
    });
    window.__ostrelWinChromeObserver = observer;
    observer.observe(document.documentElement || document, OBSERVE_OPTIONS);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
