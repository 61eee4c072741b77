// Maps the service's font names onto Windows fonts and forces one Windows font
// stack on text. Runs in every frame, at document creation, when the document
// has been parsed and again at each page-load evaluation; never from an
// observer.
(function () {
  var STYLE_ID = "ostrel-win-font-fix";
  var UI_FONTS = 'local("Segoe UI"),local("Arial")';
  var EMOJI_FONTS = 'local("Segoe UI Emoji"),local("Segoe UI Symbol")';

  function fontFace(family, sources) {
    return '@font-face{font-family:"' + family + '";src:' + sources + ";}";
  }

  var STYLE_TEXT =
    fontFace("-apple-system", UI_FONTS) +
    fontFace("BlinkMacSystemFont", UI_FONTS) +
    fontFace("SF Pro Text", UI_FONTS) +
    fontFace("SF Pro Display", UI_FONTS) +
    fontFace("SF Pro", UI_FONTS) +
    fontFace("SFNS Text", UI_FONTS) +
    fontFace("SFNSDisplay", UI_FONTS) +
    fontFace(".SF NS Text", UI_FONTS) +
    fontFace(".SF NS Display", UI_FONTS) +
    fontFace("Helvetica Neue", UI_FONTS) +
    fontFace("Apple Color Emoji", EMOJI_FONTS) +
    "html,body,p,span,div,li,td,th,input,textarea,[contenteditable],.ck-content,.ProseMirror{" +
    'font-family:"Segoe UI","Helvetica Neue",Arial,sans-serif !important;}';

  function insertOrUpdateStyle() {
    var style = document.getElementById(STYLE_ID);
    if (!style) {
      // At document creation there is no element yet; the DOMContentLoaded
      // run inserts the style then.
      var parent = document.head || document.documentElement;
      if (!parent) return;
      style = document.createElement("style");
      style.id = STYLE_ID;
      parent.appendChild(style);
    }
    // Written only when the text differs: a write, even of the same text,
    // replaces the style sheet and its font faces, and the engine then styles,
    // shapes and lays out every text of the page again. On a page of 10,000
    // elements that costs about a third of a second each time.
    if (style.textContent !== STYLE_TEXT) style.textContent = STYLE_TEXT;
  }

  insertOrUpdateStyle();
  if (!window.__ostrelWinFontFix) {
    window.__ostrelWinFontFix = true;
    document.addEventListener("DOMContentLoaded", insertOrUpdateStyle);
  }
})();
