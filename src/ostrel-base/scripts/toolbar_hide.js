// Collapses the service's toolbar to zero height, keeping it laid out at full
// width because the service measures it and rebuilds a partial toolbar when it
// disappears. Runs in every frame.
(function () {
  var STYLE_ID = "ostrel-win-toolbar-hide";
  var STYLE_TEXT =
    ".cloudos-toolbar-view,header.cloudos-toolbar.app,header.cloudos-toolbar,.cw-toolbar," +
    "header.cloudos-toolbar .toolbar-view,.cloudos-toolbar-view .toolbar-view," +
    '[class*="cloudos-toolbar"]{' +
    "position:absolute!important;top:0!important;left:0!important;width:100%!important;" +
    "height:0!important;min-height:0!important;max-height:0!important;" +
    "margin:0!important;padding:0!important;border:0!important;" +
    "opacity:0!important;visibility:hidden!important;pointer-events:none!important;" +
    "z-index:-1!important;" +
    "}";
  var OBSERVE_OPTIONS = { childList: true, subtree: true };

  // The text node this copy of the script last found or wrote in the style.
  var ownText = null;

  // The observer below watches the whole subtree, and assigning text content
  // mutates the document even when the value is unchanged: write only when the
  // text differs, or every check would trigger the next one forever.
  function insertOrUpdateStyle() {
    var style = document.getElementById(STYLE_ID);
    if (!style) {
      var parent = document.head || document.documentElement;
      if (!parent) return;
      style = document.createElement("style");
      style.id = STYLE_ID;
      parent.appendChild(style);
    }
    if (style.textContent !== STYLE_TEXT) style.textContent = STYLE_TEXT;
    ownText = style.firstChild;
  }

  // Whether the page may have removed or altered the style: it is gone, or
  // its text is no longer the one node last seen there. Anything else the
  // page does needs no check, and so no animation frame: each request for
  // one keeps the engine's display refresh running, a wake-up every frame,
  // on a page that would otherwise draw nothing.
  function styleMayHaveChanged() {
    var style = document.getElementById(STYLE_ID);
    return !style || !ownText || style.firstChild !== ownText || style.lastChild !== ownText;
  }

  insertOrUpdateStyle();
  if (!window.__ostrelBaseToolbarObserver) {
    // At document creation the document has no element yet: watch the document
    // node until it has one, then the document element.
    var watchingDocumentNode = !document.documentElement;
    var observer = new MutationObserver(function () {
      if (window.__ostrelBaseToolbarPending) return;
      if (!(watchingDocumentNode && document.documentElement) && !styleMayHaveChanged()) return;
      window.__ostrelBaseToolbarPending = true;
      window.requestAnimationFrame(function () {
        window.__ostrelBaseToolbarPending = false;
        if (watchingDocumentNode && document.documentElement) {
          watchingDocumentNode = false;
          observer.disconnect();
          observer.observe(document.documentElement, OBSERVE_OPTIONS);
        }
        insertOrUpdateStyle();
      });
    });
    window.__ostrelBaseToolbarObserver = observer;
    observer.observe(document.documentElement || document, OBSERVE_OPTIONS);
  }
})();
