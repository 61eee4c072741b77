// The bar's presses for a backend that carries them to the host itself rather
// than by the bar's navigation: trusted primary presses on the bar's buttons in
// the top frame, taken before the bar's own handlers (which would navigate),
// one action per press (pointerdown and click both arrive) with the bar's
// debounce. The build fills in the element id, the names and the debounce from
// chrome_bar.json. The text is a function: the backend calls it with the
// function that sends a name to the host, and a host that any script of the
// page can reach checks the sender.
(function (post) {
  if (window.top !== window || typeof post !== "function") return;
  var names = @CHROME_BAR_ACTION_SET@;
  var last = 0;
  function onPress(event) {
    if (!event.isTrusted) return;
    if (typeof event.button === "number" && event.button !== 0) return;
    var target = event.target;
    if (!target || typeof target.closest !== "function") return;
    var button = target.closest("[data-action]");
    var root = document.getElementById("@CHROME_BAR_ROOT_ID@");
    if (!button || !root || !root.contains(button)) return;
    var name = button.getAttribute("data-action");
    if (!Object.prototype.hasOwnProperty.call(names, name)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    var now = Date.now();
    if (now - last < @CHROME_BAR_DEBOUNCE_MS@) return;
    last = now;
    post(name);
  }
  window.addEventListener("pointerdown", onPress, true);
  window.addEventListener("click", onPress, true);
})
